// Data-set decryption of "input/*.enc" files. The first byte chooses what the rest is:
//   even: the encrypted file itself (foreign or damaged files: never a plain file left behind);
//   odd:  a plain text that is encrypted with the build's key, then cut at a place the next two bytes
//         give (or not cut), and decrypted again: an uncut file gives back exactly the plain text.
#include "fuzz_support.h"

#include "foundation/decrypt.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace qrv;

namespace {

namespace fs = std::filesystem;

std::string lf_read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::gf_programFolder();
    fs::create_directories("input");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return -1;
    const fs::path encrypted = "input/data.enc";
    const fs::path plain = "input/data.xml";
    const auto rest = fuzz::gf_bytes(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        fuzz::gf_writeInput(encrypted, rest);
        if (!gf_streamDecrypt(encrypted, plain) && fs::exists(plain))
            fuzz::gf_fail("a failed decryption left its plain file");
        fs::remove(plain);
        return 0;
    }
    if (rest.size() < 2)
        return -1;
    const std::size_t cutCode = static_cast<unsigned char>(rest[0]) << 8 | static_cast<unsigned char>(rest[1]);
    const auto text = rest.substr(2);
    fuzz::gf_writeInput("plain.tmp", text);
    gf_streamEncrypt("plain.tmp", encrypted, gf_configuredDatasetKey());
    const auto whole = fs::file_size(encrypted);
    // cutCode 0: not cut; else cut to a length below the whole.
    if (cutCode != 0)
        fs::resize_file(encrypted, cutCode % whole);
    const bool ok = gf_streamDecrypt(encrypted, plain);
    if (cutCode == 0 && (!ok || lf_read(plain) != text))
        fuzz::gf_fail("an intact data set did not decrypt to its plain text");
    if (cutCode != 0 && ok)
        fuzz::gf_fail("a cut data set was taken for a whole one");
    if (!ok && fs::exists(plain))
        fuzz::gf_fail("a failed decryption left its plain file");
    fs::remove(plain);
    return 0;
}
