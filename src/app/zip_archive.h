// A zip archive opened read-only with libzip: its file entries and the bytes of one entry, nothing else.
// Entry names are only reported; nothing here turns them into paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qrv {

struct ZipEntry {
    std::uint64_t index = 0;
    std::string name;
    std::uint64_t size = 0; // uncompressed, as the archive declares it
};

class ZipArchive {
public:
    // libzip's code for a write error (ZIP_ER_WRITE), for callers that write the bytes themselves.
    static constexpr int kWriteError = 6;

    explicit ZipArchive(const std::filesystem::path& path);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool isOpen() const { return archive_ != nullptr; }

    // The entries that are files (not folders), in archive order.
    std::vector<ZipEntry> fileEntries() const;
    // What the entries unpack to together, as they declare it (the largest number when that overflows).
    static std::uint64_t totalSize(const std::vector<ZipEntry>& entries);

    // Writes the entry's bytes to out: 0 on success, else a libzip error code (ZIP_ER_*). An entry that
    // delivers more than maxBytes or another size than it declares fails with ZIP_ER_INCONS.
    int extract(const ZipEntry& entry, std::ostream& out, std::uint64_t maxBytes) const;

private:
    void* archive_ = nullptr; // zip_t*, kept out of this header
};

} // namespace qrv
