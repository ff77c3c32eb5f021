// The read-only zip archive over libzip's C API.
#include "app/zip_archive.h"

#include <zip.h>

#include <array>
#include <limits>

namespace qrv {

// The header repeats the number to stay free of zip.h; the build stops here should the two ever
// differ.
static_assert(ZipArchive::kWriteError == ZIP_ER_WRITE);

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;

zip_t* lf_zip(void* archive)
{
    return static_cast<zip_t*>(archive);
}

// Closes the entry on the early returns of extract, where the result of closing no longer matters;
// the successful path releases the pointer and closes it itself to get that result.
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

} // namespace

// ZIP_CHECKCONS makes libzip refuse an archive whose directory records disagree. The error code is
// not kept: a failed open shows only as a null archive_.
ZipArchive::ZipArchive(const std::filesystem::path& path)
{
    int error = 0;
    archive_ = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
}

ZipArchive::~ZipArchive()
{
    if (archive_ != nullptr)
        zip_discard(lf_zip(archive_));
}

// Each entry keeps its index in the archive, which extract needs: with a folder at 0 and a file at
// 1, the first element returned has index 1.
std::vector<ZipEntry> ZipArchive::fileEntries() const
{
    std::vector<ZipEntry> entries;
    if (archive_ == nullptr)
        return entries;
    const zip_int64_t count = zip_get_num_entries(lf_zip(archive_), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(lf_zip(archive_), static_cast<zip_uint64_t>(i), 0, &st) != 0)
            continue;
        // libzip fills only the fields it marks as valid, so name and size must not be read before
        // this test.
        if ((st.valid & ZIP_STAT_NAME) == 0 || (st.valid & ZIP_STAT_SIZE) == 0)
            continue;
        std::string name = st.name;
        if (name.empty() || name.back() == '/')
            continue;
        entries.push_back({static_cast<std::uint64_t>(i), std::move(name), st.size});
    }
    return entries;
}

std::uint64_t ZipArchive::totalSize(const std::vector<ZipEntry>& entries)
{
    std::uint64_t total = 0;
    for (const ZipEntry& e : entries) {
        // Tested before adding, because a wrapped sum would look small and pass a limit.
        if (e.size > std::numeric_limits<std::uint64_t>::max() - total)
            return std::numeric_limits<std::uint64_t>::max();
        total += e.size;
    }
    return total;
}

int ZipArchive::extract(const ZipEntry& entry, std::ostream& out, std::uint64_t maxBytes) const
{
    if (archive_ == nullptr)
        return ZIP_ER_INVAL;
    if (entry.size > maxBytes)
        return ZIP_ER_INCONS;
    std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(lf_zip(archive_), entry.index, 0));
    if (!file) {
        const int code = zip_error_code_zip(zip_get_error(lf_zip(archive_)));
        // A failure without a code must not be returned as 0, which means success.
        return code != 0 ? code : ZIP_ER_READ;
    }
    std::array<char, kReadBlock> block;
    std::uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), block.data(), block.size());
        if (n < 0) {
            const int code = zip_error_code_zip(zip_file_get_error(file.get()));
            return code != 0 ? code : ZIP_ER_READ;
        }
        if (n == 0)
            break;
        total += static_cast<std::uint64_t>(n);
        // Counted before writing, so out never receives more than the declared size; bytes of
        // earlier blocks stay in it after a failure.
        if (total > entry.size || total > maxBytes)
            return ZIP_ER_INCONS;
        out.write(block.data(), static_cast<std::streamsize>(n));
        if (!out)
            return ZIP_ER_WRITE;
    }
    if (total != entry.size)
        return ZIP_ER_INCONS;
    // zip_fclose reports a CRC mismatch found at the end of the entry.
    const int closed = zip_fclose(file.release());
    return closed;
}

} // namespace qrv
