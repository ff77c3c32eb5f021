// Encrypted data sets ("dbase.enc", "airports.enc", "AIG-regcodes.enc"): a libsodium secret stream
// (XChaCha20-Poly1305). Layout: a 24-byte stream header, then one chunk per 4096 plain bytes, each
// 4096 + 17 bytes; the last chunk is shorter (possibly 0 plain bytes) and carries the tag FINAL.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <string>
#include <utility>

namespace pugi {
class xml_document;
}

namespace qrv {

inline constexpr std::size_t kDatasetKeyBytes = 32;
inline constexpr std::size_t kDatasetHeaderBytes = 24;
inline constexpr std::size_t kDatasetPlainChunkBytes = 4096;
inline constexpr std::size_t kDatasetChunkOverheadBytes = 17;
inline constexpr std::size_t kDatasetCipherChunkBytes = kDatasetPlainChunkBytes + kDatasetChunkOverheadBytes;

using DatasetKey = std::array<unsigned char, kDatasetKeyBytes>;

// 64 hex digits -> key. Throws std::invalid_argument (whose text never contains the digits).
DatasetKey gf_datasetKeyFromHex(std::string_view hex);
// The key this build was configured with (MARELBY_DATASET_KEY_HEX).
DatasetKey gf_configuredDatasetKey();

// Decrypts encrypted into plain; true on success. On failure the reason is logged and the (partial)
// plain file is removed. A stream that ends before its FINAL chunk counts as a failure.
bool gf_streamDecrypt(const std::filesystem::path& encrypted, const std::filesystem::path& plain);
bool gf_streamDecrypt(const std::filesystem::path& encrypted, const std::filesystem::path& plain,
                      const DatasetKey& key);

// A downloaded data set checked before it may replace the working one: decrypted into a plain file
// beside it (removed again) and parsed into document. "" when both worked, else why not.
std::string gf_decryptAndParse(const std::filesystem::path& encrypted, pugi::xml_document& document);

// Removes a decrypted plain file however the reading of it ends; a failing removal is logged, never
// thrown from here.
class PlainFileGuard {
public:
    explicit PlainFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
    ~PlainFileGuard();
    PlainFileGuard(const PlainFileGuard&) = delete;
    PlainFileGuard& operator=(const PlainFileGuard&) = delete;

private:
    std::filesystem::path path_;
};

// The decryption itself; throws std::runtime_error on every failure and leaves cleaning up to the caller.
void lf_decryptFile(const DatasetKey& key, const std::filesystem::path& encrypted,
                    const std::filesystem::path& plain);

// The writer of the same framing (tools/dataset and tests): plain cut into 4096-byte chunks, the last
// one (0..4095 bytes) tagged FINAL. Throws std::runtime_error; a partial encrypted file is removed.
void gf_streamEncrypt(const std::filesystem::path& plain, const std::filesystem::path& encrypted,
                      const DatasetKey& key);

} // namespace qrv
