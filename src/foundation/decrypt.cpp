// Decryption (and, for the data-set tool, encryption) of the shipped data sets with libsodium's
// crypto_secretstream_xchacha20poly1305.
#include "foundation/decrypt.h"

#include "foundation/files.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "marelby_config.h"

#include <fmt/format.h>
#include <pugixml.hpp>
#include <fstream>
#include <sodium.h>
#include <stdexcept>
#include <vector>

namespace qrv {

PlainFileGuard::~PlainFileGuard()
{
    // An exception leaving a destructor would end the process through std::terminate, so a failed
    // removal stops here.
    try {
        gf_removeFile(path_);
    } catch (const std::exception& e) {
        gf_logError("Warning: could not remove {}, errorcode: {}", path_.string(), e.what());
    }
}

namespace fs = std::filesystem;

// The header spells these sizes out so that its users need not include sodium.h. If libsodium's
// values differed, the buffers and chunk arithmetic below would be wrong, so the build stops
// instead.
static_assert(kDatasetHeaderBytes == crypto_secretstream_xchacha20poly1305_HEADERBYTES);
static_assert(kDatasetKeyBytes == crypto_secretstream_xchacha20poly1305_KEYBYTES);
static_assert(kDatasetChunkOverheadBytes == crypto_secretstream_xchacha20poly1305_ABYTES);

namespace {

void lf_initSodium()
{
    // sodium_init is safe to call repeatedly, but a failure must be seen by every caller.
    static const int result = sodium_init();
    // sodium_init returns 1 when the library was already initialised, so only a negative result is
    // a failure. The static keeps that result, and each later call throws again if it was
    // negative.
    if (result < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

// Wipes a key copy when it goes out of scope, also on the way out of an exception.
struct KeyWiper {
    // A reference, so the key must be declared before its wiper and outlive it.
    DatasetKey& key;
    ~KeyWiper() { sodium_memzero(key.data(), key.size()); }
};

} // namespace

DatasetKey gf_datasetKeyFromHex(std::string_view hex)
{
    // Checked first because the loop reads up to hex[63] without a bounds check of its own.
    if (hex.size() != 2 * kDatasetKeyBytes)
        throw std::invalid_argument(
            fmt::format("invalid data-set key: {} hex digits expected, got {}", 2 * kDatasetKeyBytes, hex.size()));
    DatasetKey key{};
    for (std::size_t i = 0; i < kDatasetKeyBytes; ++i) {
        const int hi = gf_hexDigitValue(hex[2 * i]);
        const int lo = gf_hexDigitValue(hex[2 * i + 1]);
        // The bytes converted so far are part of a key, so they are wiped before the exception
        // leaves.
        if (hi < 0 || lo < 0) {
            sodium_memzero(key.data(), key.size());
            throw std::invalid_argument("invalid data-set key: not a hex text");
        }
        // Two digits make one byte, high half first: "3f" gives 3 * 16 + 15 = 63.
        key[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return key;
}

DatasetKey gf_configuredDatasetKey()
{
    // Throws when the configured text is not 64 hex digits, so callers that report failure by a
    // bool have to catch it.
    return gf_datasetKeyFromHex(MARELBY_DATASET_KEY_HEX);
}

void lf_decryptFile(const DatasetKey& key, const fs::path& encrypted, const fs::path& plain)
{
    lf_initSodium();
    std::ifstream in(encrypted, std::ios::binary);
    if (!in.is_open())
        throw std::runtime_error("Could not open input file: " + encrypted.string());
    // The output is created or emptied before anything has been authenticated. A later throw
    // therefore leaves a partial file, which gf_streamDecrypt removes.
    std::ofstream out(plain, std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        throw std::runtime_error("Could not open output file: " + plain.string());

    unsigned char header[kDatasetHeaderBytes];
    in.read(reinterpret_cast<char*>(header), sizeof header);
    if (static_cast<std::size_t>(in.gcount()) != sizeof header)
        throw std::runtime_error("Truncated data set: the stream header is incomplete");

    crypto_secretstream_xchacha20poly1305_state state;
    if (crypto_secretstream_xchacha20poly1305_init_pull(&state, header, key.data()) != 0)
        throw std::runtime_error("Invalid header or key");

    std::vector<unsigned char> cipherBuf(kDatasetCipherChunkBytes);
    std::vector<unsigned char> plainBuf(kDatasetPlainChunkBytes);
    bool final = false;
    while (!final) {
        // The reads must fall on the chunk borders used when writing. 10000 plain bytes are stored
        // as 24 header bytes and chunks of 4113, 4113 and 1825 bytes (1808 + 17). The last read
        // comes up short and sets the stream's fail bit, so gcount is what counts here, not the
        // stream state.
        in.read(reinterpret_cast<char*>(cipherBuf.data()), static_cast<std::streamsize>(cipherBuf.size()));
        const auto n = static_cast<unsigned long long>(in.gcount());
        if (n == 0)
            break;
        unsigned long long plainLen = 0;
        unsigned char tag = 0;
        // Each chunk is authenticated before its text is written. A wrong key, a changed byte or a
        // chunk out of order fails here, because the state advances from one chunk to the next.
        // The output is 17 bytes shorter than the input, so it fits plainBuf.
        if (crypto_secretstream_xchacha20poly1305_pull(&state, plainBuf.data(), &plainLen, &tag, cipherBuf.data(),
                                                       n, nullptr, 0) != 0)
            throw std::runtime_error("Decryption failed");
        out.write(reinterpret_cast<const char*>(plainBuf.data()), static_cast<std::streamsize>(plainLen));
        if (!out)
            throw std::runtime_error("Could not write output file: " + plain.string());
        final = tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
    }
    sodium_memzero(&state, sizeof state);
    sodium_memzero(plainBuf.data(), plainBuf.size());
    // A stream cut at a chunk boundary authenticates up to the cut; only the FINAL tag proves it whole.
    if (!final)
        throw std::runtime_error("Truncated data set: the final chunk is missing");
    // Closing flushes what the stream still buffers, so a full disk may show only now; hence the
    // second check.
    out.close();
    if (!out)
        throw std::runtime_error("Could not write output file: " + plain.string());
}

bool gf_streamDecrypt(const fs::path& encrypted, const fs::path& plain, const DatasetKey& key)
{
    // Turns each exception of lf_decryptFile into a logged false. The plain path is cleared even
    // when the encrypted file could not be opened, so a file left there earlier does not pass for
    // a fresh result.
    try {
        lf_decryptFile(key, encrypted, plain);
        return true;
    } catch (const std::exception& e) {
        gf_log("{} exception: {}", "gf_streamDecrypt", e.what());
        gf_removeFile(plain);
        return false;
    }
}

bool gf_streamDecrypt(const fs::path& encrypted, const fs::path& plain)
{
    DatasetKey key{};
    // Declared before the key is filled, so the copy is wiped on each return below; in the last
    // one the decryption has finished by then.
    KeyWiper wiper{key};
    try {
        key = gf_configuredDatasetKey();
    } catch (const std::exception& e) {
        gf_log("{} exception: {}", "gf_streamDecrypt", e.what());
        gf_removeFile(plain);
        return false;
    }
    return gf_streamDecrypt(encrypted, plain, key);
}

void gf_streamEncrypt(const fs::path& plain, const fs::path& encrypted, const DatasetKey& key)
{
    lf_initSodium();
    std::ifstream in(plain, std::ios::binary);
    if (!in.is_open())
        throw std::runtime_error("Could not open input file: " + plain.string());
    // Both files are opened ahead of the try block, so an encrypted file that could not be opened
    // for writing is not deleted by the cleanup.
    std::ofstream out(encrypted, std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        throw std::runtime_error("Could not open output file: " + encrypted.string());
    try {
        crypto_secretstream_xchacha20poly1305_state state;
        unsigned char header[kDatasetHeaderBytes];
        // Generates a random header, so the same text encrypts differently each time. It must come
        // first in the file, since init_pull needs it before any chunk.
        crypto_secretstream_xchacha20poly1305_init_push(&state, header, key.data());
        out.write(reinterpret_cast<const char*>(header), sizeof header);

        std::vector<unsigned char> plainBuf(kDatasetPlainChunkBytes);
        std::vector<unsigned char> cipherBuf(kDatasetCipherChunkBytes);
        bool final = false;
        while (!final) {
            in.read(reinterpret_cast<char*>(plainBuf.data()), static_cast<std::streamsize>(plainBuf.size()));
            const auto n = static_cast<unsigned long long>(in.gcount());
            // A read error also gives a short count. Without this check the text so far would be
            // tagged FINAL and pass as a complete data set.
            if (in.bad())
                throw std::runtime_error("Could not read input file: " + plain.string());
            // A short read is the end: a text of 4096 * k bytes ends with an empty FINAL chunk.
            final = n < kDatasetPlainChunkBytes;
            unsigned long long cipherLen = 0;
            // 8192 plain bytes become chunks of 4113, 4113 and 17 bytes. Even the empty last chunk
            // has its 17 bytes of overhead, so the decrypting loop reads it and finds the tag.
            crypto_secretstream_xchacha20poly1305_push(
                &state, cipherBuf.data(), &cipherLen, plainBuf.data(), n, nullptr, 0,
                final ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
            out.write(reinterpret_cast<const char*>(cipherBuf.data()), static_cast<std::streamsize>(cipherLen));
            if (!out)
                throw std::runtime_error("Could not write output file: " + encrypted.string());
        }
        sodium_memzero(&state, sizeof state);
        sodium_memzero(plainBuf.data(), plainBuf.size());
        out.close();
        if (!out)
            throw std::runtime_error("Could not write output file: " + encrypted.string());
    } catch (...) {
        // Closed first because some platforms refuse to delete an open file. The error_code
        // overload keeps a failed removal from replacing the exception that is rethrown.
        out.close();
        std::error_code ec;
        fs::remove(encrypted, ec);
        throw;
    }
}

std::string gf_decryptAndParse(const fs::path& encrypted, pugi::xml_document& document)
{
    fs::path plain = encrypted;
    // Appends rather than replacing the extension: "dbase.enc" is decrypted to "dbase.enc.xml",
    // not to the "dbase.xml" that gf_readDbase uses.
    plain += ".xml";
    // Set up before decrypting, so the plain file goes on each return. The document stays usable
    // afterwards because pugixml has loaded the text into memory.
    const PlainFileGuard guard(plain);
    if (!gf_streamDecrypt(encrypted, plain))
        return "it does not decrypt";
    const pugi::xml_parse_result loaded = document.load_file(plain.c_str());
    // pugixml can keep the part of the tree it parsed before the error, so the document is only
    // meaningful when the returned text is empty.
    if (!loaded)
        return fmt::format("it does not read: {} at byte {}", loaded.description(), loaded.offset);
    return "";
}

} // namespace qrv
