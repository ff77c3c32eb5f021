// dataset: encrypts a plain data set into the ".enc" framing the program reads, or decrypts one.
//
//   dataset encrypt [--key-hex HEX] IN OUT
//   dataset decrypt [--key-hex HEX] IN OUT
//
// The key (64 hex digits) is taken from --key-hex, else from the environment variable
// MARELBY_DATASET_KEY_HEX, else the key this build was configured with. The key is never printed.
// Prefer the environment variable over --key-hex on shared machines: arguments are visible to others.
// Exit status: 0 done, 1 the operation failed (OUT is then removed), 2 bad command line.
#include "foundation/decrypt.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <fmt/format.h>
#include <optional>
#include <stdexcept>
#include <sodium.h>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr const char* kKeyEnv = "MARELBY_DATASET_KEY_HEX";

int lf_usage(const char* why)
{
    fmt::print(stderr,
               "dataset: {}\n"
               "usage: dataset encrypt|decrypt [--key-hex HEX] IN OUT\n"
               "  key: --key-hex, else ${}, else the build's configured key\n",
               why, kKeyEnv);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty())
        return lf_usage("no command");
    const std::string_view command = args.front();
    if (command != "encrypt" && command != "decrypt")
        return lf_usage("the command is encrypt or decrypt");

    std::optional<std::string> keyHex;
    std::vector<std::string_view> files;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--key-hex") {
            if (i + 1 >= args.size())
                return lf_usage("--key-hex needs a value");
            keyHex = std::string(args[++i]);
        } else if (args[i].starts_with("--")) {
            return lf_usage("unknown option");
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2)
        return lf_usage("IN and OUT are needed");
    if (!keyHex)
        if (const char* env = std::getenv(kKeyEnv); env && *env)
            keyHex = env;

    const std::filesystem::path in(files[0]);
    const std::filesystem::path out(files[1]);
    qrv::DatasetKey key{};
    int status = 0;
    try {
        key = keyHex ? qrv::gf_datasetKeyFromHex(*keyHex) : qrv::gf_configuredDatasetKey();
        if (command == "encrypt") {
            qrv::gf_streamEncrypt(in, out, key);
        } else {
            // OUT is removed after a failure, so never touch it when IN cannot even be read.
            if (!std::ifstream(in, std::ios::binary).is_open())
                throw std::runtime_error("Could not open input file: " + in.string());
            try {
                qrv::lf_decryptFile(key, in, out);
            } catch (...) {
                std::error_code ec;
                std::filesystem::remove(out, ec);
                throw;
            }
        }
    } catch (const std::exception& e) {
        fmt::print(stderr, "dataset: {}\n", e.what());
        status = 1;
    }
    sodium_memzero(key.data(), key.size());
    if (keyHex)
        sodium_memzero(keyHex->data(), keyHex->size());
    return status;
}
