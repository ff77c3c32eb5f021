#include "airports/tblo.h"

#include "airports/addon_scan.h"
#include "airports/airports_table.h"
#include "airports/scan_written_files.h"
#include "foundation/durable_save.h"
#include "foundation/files.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/text_encoding.h"
#include "foundation/text_file.h"
#include "foundation/window_state.h"
#include "liveries/scan_pool.h"
#include "platform/ui/controls.h"

#include <fmt/format.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace qrv {

namespace fs = std::filesystem;

std::atomic<std::int64_t> g_tbloCount{0};
std::atomic<bool> g_tbloFilesKept{false};

namespace {

void lf_info(std::string_view text)
{
    gf_log(text);
    gf_flushLog();
}

fs::path lf_icaoXml(const std::string& icao)
{
    return icao + ".xml";
}
fs::path lf_icaoTxt(const std::string& icao)
{
    return icao + ".txt";
}

// An archive that was not closed is discarded: an error while the folder is listed leaves no zip.
struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

// A generated file's bytes as read (or kept) before the copy step needs them, with their CRC-32.
struct ReadCopy {
    std::string bytes;
    std::uint32_t crc = 0;
    std::error_code error;
    bool read = false;
};

// The generated files the scan's tasks kept, by path.
std::mutex g_keptMutex;
std::unordered_map<std::string, ReadCopy> g_keptCopies;

// The zip the last scan left in "tblo", kept by the start of this scan (run thread only): when this
// scan has the same files to be learned it stays as it is, otherwise it goes as the rest of the folder.
bool g_lastZipKept = false;

// What goes into the zip: a regular file of "tblo", or a copy of a generated file held in memory.
struct ZipEntry {
    fs::path path;    // a file's, as the folder's listing names it; a copy's is "tblo" / name
    fs::path source;  // a copy's generated file
    std::string name; // the entry's name, the file's name
    std::string bytes;
    bool readFailed = false;
    std::optional<std::uint32_t> crc; // of the bytes, when taken as they were read
};
using ZipEntries = std::vector<const ZipEntry*>;

// The copies held in memory, in the order they were made, one per name.
struct Copies {
    std::vector<ZipEntry> entries;
    std::unordered_map<std::string, std::size_t> byName;
};

void lf_report(const fs::path& target, std::size_t added, bool closed)
{
    std::error_code ec;
    const bool exists = fs::exists(target, ec);
    std::uint64_t size = 0;
    if (exists) {
        size = fs::file_size(target, ec);
        if (ec)
            size = std::numeric_limits<std::uint64_t>::max();
    }
    lf_info(fmt::format("[zip] Added {} files, ok_close={}, exists={}, size={} bytes", added, closed, exists, size));
}

// Closes the archive (it reads the added bytes only now) and says what came of it.
bool lf_closeZipAndReport(ZipArchive archive, const fs::path& target, std::size_t added)
{
    const bool closed = zip_close(archive.get()) == 0;
    if (closed)
        archive.release();
    lf_report(target, added, closed);
    std::error_code ec;
    return added != 0 && fs::exists(target, ec) && fs::file_size(target, ec) != 0 && !ec;
}

std::uint32_t lf_crc32(std::string_view bytes)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    while (!bytes.empty()) {
        const auto piece = static_cast<uInt>(std::min<std::size_t>(bytes.size(), std::size_t(1) << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), piece);
        bytes.remove_prefix(piece);
    }
    return static_cast<std::uint32_t>(crc);
}

// A zip entry as the zip's central directory tells it.
struct Held {
    std::uint64_t size;
    std::uint32_t crc;
};

template <typename T>
T lf_le(std::string_view bytes, std::size_t at)
{
    T value = 0;
    for (std::size_t k = sizeof(T); k-- > 0;)
        value = static_cast<T>((value << 8) | static_cast<unsigned char>(bytes[at + k]));
    return value;
}

// The entries of the zip's central directory by name, read from the file's end (the library's reading
// of the whole directory cost more than the rest of the check); none for a file that is no zip as this
// program writes them (damaged, several disks, the 64-bit extension, a name given twice, a name of an
// old code page).
std::optional<std::unordered_map<std::string, Held>> lf_zipDirectory(const fs::path& zip)
{
    constexpr std::size_t kEndRecord = 22;
    constexpr std::size_t kMaxComment = 0xFFFF;
    constexpr std::size_t kEntryHeader = 46;
    constexpr std::uint16_t kUtf8Name = 0x0800;
    std::ifstream in(zip, std::ios::binary | std::ios::ate);
    const std::streamoff fileSize = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (fileSize < static_cast<std::streamoff>(kEndRecord))
        return std::nullopt;
    const auto size = static_cast<std::uint64_t>(fileSize);
    std::string tail(static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndRecord + kMaxComment)), '\0');
    in.seekg(static_cast<std::streamoff>(size - tail.size()));
    if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size())))
        return std::nullopt;
    std::size_t end = tail.size() - kEndRecord + 1;
    while (end-- > 0)
        if (lf_le<std::uint32_t>(tail, end) == 0x06054b50 &&
            lf_le<std::uint16_t>(tail, end + 20) == tail.size() - end - kEndRecord)
            break;
    if (end == std::string::npos)
        return std::nullopt;
    const auto count = lf_le<std::uint16_t>(tail, end + 10);
    const auto directorySize = lf_le<std::uint32_t>(tail, end + 12);
    const auto directoryAt = lf_le<std::uint32_t>(tail, end + 16);
    const std::uint64_t endAt = size - tail.size() + end;
    if (lf_le<std::uint16_t>(tail, end + 4) != 0 || lf_le<std::uint16_t>(tail, end + 6) != 0 ||
        lf_le<std::uint16_t>(tail, end + 8) != count || count == 0xFFFF || directorySize == 0xFFFFFFFF ||
        directoryAt == 0xFFFFFFFF || std::uint64_t{directoryAt} + directorySize > endAt)
        return std::nullopt;
    std::string directory(directorySize, '\0');
    in.seekg(directoryAt);
    if (!in.read(directory.data(), static_cast<std::streamsize>(directory.size())))
        return std::nullopt;
    std::unordered_map<std::string, Held> held;
    std::size_t at = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        if (at + kEntryHeader > directory.size() || lf_le<std::uint32_t>(directory, at) != 0x02014b50)
            return std::nullopt;
        const auto flags = lf_le<std::uint16_t>(directory, at + 8);
        const auto crc = lf_le<std::uint32_t>(directory, at + 16);
        const auto packed = lf_le<std::uint32_t>(directory, at + 20);
        const auto unpacked = lf_le<std::uint32_t>(directory, at + 24);
        const std::size_t nameBytes = lf_le<std::uint16_t>(directory, at + 28);
        const std::size_t rest = nameBytes + lf_le<std::uint16_t>(directory, at + 30) + lf_le<std::uint16_t>(directory, at + 32);
        if (at + kEntryHeader + rest > directory.size() || packed == 0xFFFFFFFF || unpacked == 0xFFFFFFFF)
            return std::nullopt;
        std::string name = directory.substr(at + kEntryHeader, nameBytes);
        if ((flags & kUtf8Name) == 0 && !gf_isValidUtf8(name))
            return std::nullopt;
        if (!held.emplace(std::move(name), Held{unpacked, crc}).second)
            return std::nullopt;
        at += kEntryHeader + rest;
    }
    return held;
}

// The zip holds exactly the entries, each under its name with its bytes (told by size and CRC-32, as the
// zip itself tells them).
bool lf_zipHolds(const fs::path& zip, const ZipEntries& entries)
{
    const std::optional<std::unordered_map<std::string, Held>> held = lf_zipDirectory(zip);
    if (!held)
        return false;
    std::size_t added = 0;
    for (const ZipEntry* entry : entries) {
        if (entry->readFailed)
            continue;
        ++added;
        const auto it = held->find(entry->name);
        if (it == held->end() || it->second.size != entry->bytes.size() ||
            it->second.crc != (entry->crc ? *entry->crc : lf_crc32(entry->bytes)))
            return false;
    }
    return added != 0 && added == held->size();
}

// The regular files of "tblo" but the target, read (a copy in memory stands for the file of its name).
std::list<ZipEntry> lf_folderEntries(const fs::path& source, const fs::path& target, const Copies& copies)
{
    std::list<ZipEntry> entries;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
        if (!entry.is_regular_file(ec) || fs::equivalent(entry.path(), target, ec))
            continue;
        ZipEntry file;
        file.path = entry.path();
        file.name = path_to_utf8(entry.path().filename());
        if (copies.byName.contains(file.name))
            continue;
        if (std::optional<std::vector<char>> bytes = lf_readFileBytes(entry.path()))
            file.bytes.assign(bytes->begin(), bytes->end());
        else
            file.readFailed = true;
        entries.push_back(std::move(file));
    }
    return entries;
}

// An entry's bytes deflated before the archive is closed, so that many entries are deflated on the scan
// threads at once and the archive only copies them. They are deflated as the archive would deflate them
// itself (raw deflate at level 9, the largest memory level, the "maximum" flag), so that the zip is the
// same; an entry that would not come out smaller stays with the archive, which stores it.
struct Deflated {
    std::string bytes;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::time_t mtime = 0;
    std::size_t readAt = 0;
    zip_error_t error{};
};

constexpr zip_uint16_t kDeflateMaximumFlag = 0x2;
constexpr zip_uint16_t kDeflateLevelFlags = 0x6;
constexpr zip_uint8_t kVersionForDeflate = 20;

// False when zlib would not, or when the deflated bytes are no fewer than the entry's.
bool lf_deflate(std::string_view in, std::string& out)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    const std::size_t total = in.size();
    out.resize(deflateBound(&stream, static_cast<uLong>(total)));
    std::size_t done = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        // zlib counts in 32 bits: the bytes go in by pieces.
        const auto inPiece = static_cast<uInt>(std::min<std::size_t>(in.size(), std::size_t(1) << 30));
        const auto outPiece = static_cast<uInt>(std::min<std::size_t>(out.size() - done, std::size_t(1) << 30));
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        stream.avail_in = inPiece;
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + done);
        stream.avail_out = outPiece;
        result = deflate(&stream, inPiece == in.size() ? Z_FINISH : Z_NO_FLUSH);
        in.remove_prefix(inPiece - stream.avail_in);
        done += outPiece - stream.avail_out;
    }
    deflateEnd(&stream);
    out.resize(done);
    out.shrink_to_fit();
    return result == Z_STREAM_END && done < total;
}

// The archive's source of a deflated entry.
zip_int64_t lf_deflatedSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    Deflated& entry = *static_cast<Deflated*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        entry.readAt = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const std::size_t n = std::min<std::size_t>(length, entry.bytes.size() - entry.readAt);
        std::memcpy(data, entry.bytes.data() + entry.readAt, n);
        entry.readAt += n;
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        if (length < sizeof(zip_stat_t))
            return -1;
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_MTIME |
                      ZIP_STAT_ENCRYPTION_METHOD;
        stat->size = entry.size;
        stat->comp_size = entry.bytes.size();
        stat->crc = entry.crc;
        stat->comp_method = ZIP_CM_DEFLATE;
        stat->encryption_method = ZIP_EM_NONE;
        stat->mtime = entry.mtime;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        if (length < sizeof(zip_file_attributes_t))
            return -1;
        auto* attributes = static_cast<zip_file_attributes_t*>(data);
        attributes->valid |= ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS | ZIP_FILE_ATTRIBUTES_VERSION_NEEDED;
        attributes->general_purpose_bit_flags = kDeflateMaximumFlag;
        attributes->general_purpose_bit_mask = kDeflateLevelFlags;
        attributes->version_needed = kVersionForDeflate;
        return sizeof(zip_file_attributes_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&entry.error, data, length);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default:
        zip_error_set(&entry.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// The entries deflated on the scan threads; an empty one where the archive is to take the bytes as they are.
std::vector<std::optional<Deflated>> lf_deflateEntries(const ZipEntries& entries)
{
    std::vector<std::optional<Deflated>> deflated(entries.size());
    const std::time_t now = std::time(nullptr);
    gf_forEachOnScanThreads(entries.size(), [&](std::size_t k) {
        const ZipEntry& entry = *entries[k];
        if (entry.readFailed)
            return;
        try {
            Deflated packed;
            if (!lf_deflate(entry.bytes, packed.bytes))
                return;
            packed.size = entry.bytes.size();
            packed.crc = entry.crc ? *entry.crc : lf_crc32(entry.bytes);
            packed.mtime = now;
            zip_error_init(&packed.error);
            deflated[k] = std::move(packed);
        } catch (const std::bad_alloc&) {
            // Left to the archive, which deflates it as it writes.
        }
    });
    return deflated;
}

bool lf_zip(const fs::path& target, const Copies& copies)
{
    if (!fs::is_directory(fs::status(g_tbloFolder))) {
        lf_info(fmt::format("[zip] Not a directory: {}", path_to_utf8(g_tbloFolder)));
        return false;
    }
    std::error_code ec;
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    const fs::path absoluteTarget = fs::absolute(target);
    const fs::path source = fs::absolute(g_tbloFolder);
    lf_info(fmt::format("[zip] Target file: {}", path_to_utf8(absoluteTarget)));
    lf_info(fmt::format("[zip] Source dir : {}", path_to_utf8(source)));
    // The archive reads these bytes when it is closed; they outlive it.
    const std::list<ZipEntry> files = lf_folderEntries(source, absoluteTarget, copies);
    ZipEntries entries;
    for (const ZipEntry& file : files)
        entries.push_back(&file);
    for (const ZipEntry& copy : copies.entries)
        entries.push_back(&copy);
    // Logs the entry as it goes into the zip; false for a file that could not be read.
    const auto logEntry = [&](const ZipEntry& entry) {
        const std::string path = path_to_utf8(entry.path.empty() ? source / entry.name : entry.path);
        if (entry.readFailed) {
            lf_info(fmt::format("[zip] READ FAIL: {}", path));
            return false;
        }
        lf_info(fmt::format("[zip] Adding (data) {} -> {} ({} bytes)", path, entry.name, entry.bytes.size()));
        return true;
    };
    const bool lastZip = std::exchange(g_lastZipKept, false) && fs::equivalent(absoluteTarget, source / g_tbloZipPath, ec);
    if (lastZip && lf_zipHolds(absoluteTarget, entries)) {
        // The last scan's zip holds these very files: it is the zip this scan would write.
        std::size_t added = 0;
        for (const ZipEntry* entry : entries)
            if (logEntry(*entry)) ++added;
        lf_report(absoluteTarget, added, true);
        return true;
    }
    if (lastZip) {
        fs::remove(absoluteTarget, ec);
    } else if (fs::exists(absoluteTarget, ec)) {
        lf_info(fmt::format("[zip] Removing old zip {}", path_to_utf8(absoluteTarget)));
        fs::remove(absoluteTarget, ec);
    }
    int error = 0;
    ZipArchive archive(zip_open(path_to_utf8(absoluteTarget).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) {
        lf_info("[zip] Could not open archive for writing");
        return false;
    }
    // The archive reads these when it is closed, as it reads the entries' bytes.
    std::vector<std::optional<Deflated>> deflated = lf_deflateEntries(entries);
    std::size_t added = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const ZipEntry* entry = entries[k];
        if (!logEntry(*entry))
            continue;
        zip_source_t* bytesSource =
            deflated[k] ? zip_source_function(archive.get(), lf_deflatedSource, &*deflated[k])
                        : zip_source_buffer(archive.get(), entry->bytes.data(), entry->bytes.size(), 0);
        if (bytesSource == nullptr ||
            zip_file_add(archive.get(), entry->name.c_str(), bytesSource, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            if (bytesSource != nullptr)
                zip_source_free(bytesSource);
            lf_info(fmt::format("[zip] ERROR addData({})", entry->name));
            return lf_closeZipAndReport(std::move(archive), absoluteTarget, added);
        }
        ++added;
    }
    return lf_closeZipAndReport(std::move(archive), absoluteTarget, added);
}


// A copy into "tblo" held in memory: "tblo" is there and the target name free, so the file would only be
// written to be zipped and removed again. Otherwise the file is copied (overwriting what is there).
// inTblo: the names in "tblo" (listed once), or none when they could not be listed. readCopy: the
// source's bytes, read already.
bool lf_copy(const fs::path& source, const fs::path& target, const std::optional<std::unordered_set<std::string>>& inTblo,
             ReadCopy& readCopy, Copies& copies, std::error_code& ec)
{
    const std::string name = path_to_utf8(target.filename());
    const auto held = copies.byName.find(name);
    std::error_code statusEc;
    const auto taken = [&] {
        return inTblo ? inTblo->contains(name) : fs::symlink_status(target, statusEc).type() != fs::file_type::not_found;
    };
    if (!inTblo && !fs::is_directory(g_tbloFolder, statusEc)) {
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
        return !ec;
    }
    if (held == copies.byName.end() && taken()) {
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
        return !ec;
    }
    ZipEntry copy;
    if (!readCopy.read) {
        ec = readCopy.error;
        return false;
    }
    copy.bytes = std::move(readCopy.bytes);
    copy.crc = readCopy.crc;
    copy.source = source;
    copy.name = name;
    if (held != copies.byName.end()) {
        copies.entries[held->second] = std::move(copy);
    } else {
        copies.byName.emplace(name, copies.entries.size());
        copies.entries.push_back(std::move(copy));
    }
    return true;
}

// The zip could not be made: the copies held in memory go into "tblo" for the user after all.
void lf_writeCopies(const Copies& copies)
{
    for (const ZipEntry& copy : copies.entries) {
        const fs::path target = g_tbloFolder / fs::path(copy.name);
        std::string error;
        if (!gf_replaceFileAtomically(target, copy.bytes, error))
            gf_logError("'{}' failed to copy '{}': {}", path_to_utf8(copy.source), path_to_utf8(target), error);
    }
}

} // namespace

void gf_keepGeneratedCopy(const fs::path& path, std::string bytes)
{
    ReadCopy copy;
    copy.crc = lf_crc32(bytes);
    copy.bytes = std::move(bytes);
    copy.read = true;
    const std::lock_guard lock(g_keptMutex);
    g_keptCopies.insert_or_assign(path.generic_string(), std::move(copy));
}

void gf_emptyTbloForScan()
{
    {
        const std::lock_guard lock(g_keptMutex);
        g_keptCopies.clear();
    }
    g_lastZipKept = false;
    if (!fs::exists(g_tbloFolder)) {
        fs::create_directories(g_tbloFolder);
        return;
    }
    const fs::path zip = g_tbloFolder / g_tbloZipPath;
    std::error_code ec;
    const bool keep = fs::is_regular_file(fs::symlink_status(zip, ec));
    // As gf_removeFilesFromDirectory empties a folder, the last zip aside.
    try {
        for (const auto& entry : fs::directory_iterator(g_tbloFolder, fs::directory_options::skip_permission_denied)) {
            if (!entry.is_regular_file() || (keep && entry.path().filename() == g_tbloZipPath))
                continue;
            std::error_code rec;
            fs::remove(entry.path(), rec);
            if (rec)
                gf_logError("Failed to remove {} ({})", entry.path().string(), rec.message());
        }
    } catch (const std::exception& e) {
        gf_logError("{} exception: {}", "gf_removeFilesFromDirectory", e.what());
    }
    g_lastZipKept = keep;
}

void gf_dropLastTbloZip()
{
    {
        // (Held until the copy step takes them: a scan that ended before it holds them no longer.)
        const std::lock_guard lock(g_keptMutex);
        g_keptCopies.clear();
    }
    if (!std::exchange(g_lastZipKept, false))
        return;
    std::error_code ec;
    fs::remove(g_tbloFolder / g_tbloZipPath, ec);
}

std::optional<std::vector<char>> lf_readFileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0)
        return std::nullopt;
    std::vector<char> bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size) && !in.eof())
        return std::nullopt;
    return bytes;
}

bool lf_zipTbloFolder(const fs::path& target)
{
    return lf_zip(target, Copies{});
}

void lf_copyToTblo(const std::vector<std::string>& stems)
{
    if (stems.empty())
        return;
    std::error_code ec;
    // What "tblo" holds, asked once: a copy whose name is free there is held in memory.
    std::optional<std::unordered_set<std::string>> inTblo;
    if (fs::is_directory(g_tbloFolder, ec)) {
        inTblo.emplace();
        for (fs::directory_iterator it(g_tbloFolder, ec), end; !ec && it != end; it.increment(ec))
            inTblo->insert(path_to_utf8(it->path().filename()));
        if (ec)
            inTblo.reset();
    }
    // The user's own files in the folder are theirs, not the scan's to send away.
    std::vector<fs::path> sources;
    std::vector<const std::string*> sourceStems;
    for (const std::string& stem : stems) {
        fs::path source = g_myThirdpartyFolder / lf_icaoXml(stem);
        if (gf_isRtAirport(stem) && gf_scanWroteFile(source)) {
            sources.push_back(std::move(source));
            sourceStems.push_back(&stem);
        }
    }
    // As the tasks kept them, or else read on the scan threads at once (one after the other, the reads
    // were most of this step); the steps below take them in order.
    std::unordered_map<std::string, ReadCopy> kept;
    {
        const std::lock_guard lock(g_keptMutex);
        kept.swap(g_keptCopies);
    }
    std::vector<ReadCopy> read(sources.size());
    std::vector<std::size_t> toRead;
    for (std::size_t k = 0; k < sources.size(); ++k) {
        if (const auto it = kept.find(sources[k].generic_string()); it != kept.end())
            read[k] = std::move(it->second);
        else
            toRead.push_back(k);
    }
    kept.clear();
    gf_forEachOnScanThreads(toRead.size(), [&](std::size_t i) {
        ReadCopy& r = read[toRead[i]];
        r.read = gf_readFileBytes(sources[toRead[i]], r.bytes, r.error);
        if (r.read)
            r.crc = lf_crc32(r.bytes);
    });
    Copies copies;
    for (std::size_t k = 0; k < sources.size(); ++k) {
        const std::string& stem = *sourceStems[k];
        const fs::path& source = sources[k];
        const fs::path target = g_tbloFolder / lf_icaoXml(stem);
        if (!lf_copy(source, target, inTblo, read[k], copies, ec)) {
            gf_logError(
                "'{}' failed to copy '{}': {}", path_to_utf8(source), path_to_utf8(target), ec.message());
            continue;
        }
        lf_info(fmt::format("{} copied to {}", stem, path_to_utf8(target)));
        // The generated file takes the place of the scan's redirect; a redirect of the user's stays.
        const fs::path redirect = g_myThirdpartyFolder / lf_icaoTxt(stem);
        if (!gf_isScanFile(redirect))
            continue;
        const bool exists = fs::exists(redirect, ec);
        if (ec) {
            gf_logError("exists({}) failed: {}", path_to_utf8(redirect), ec.message());
        } else if (exists && !fs::remove(redirect, ec) && ec) {
            gf_logError("remove({}) failed: {}", path_to_utf8(redirect), ec.message());
        } else {
            gf_forgetScanFile(redirect);
        }
    }
    // The files in "tblo", the copies held in memory with them; the last scan's zip is no file of this one.
    const fs::path zipPath = g_tbloFolder / g_tbloZipPath;
    const bool lastZipThere = g_lastZipKept && fs::is_regular_file(fs::symlink_status(zipPath, ec));
    const std::int64_t n = gf_countFilesInDirectory(g_tbloFolder) - (lastZipThere ? 1 : 0) +
                           static_cast<std::int64_t>(copies.entries.size());
    if (n == 0) {
        g_tbloCount = 0;
        lf_info("All your third party airports are recognised, no off line learning needed.");
        return;
    }
    if (!lf_zip(zipPath, copies)) {
        // Without a zip there is nothing to mail: the copies stay for the user.
        gf_logError("Zippen TBLO folder failed");
        lf_writeCopies(copies);
        gf_logError("{} airport file{} to be learned kept in {}", n, gf_plural(static_cast<long long>(n)),
                    path_to_utf8(g_tbloFolder));
        g_tbloCount = 0;
        g_tbloFilesKept = true;
        return;
    }
    gf_removeXMLFilesFromDirectory();
    g_tbloCount = n;
    ui::enable(g_tbloButton.window.load(), true);
    lf_info(fmt::format("\n! Mail {} to {}\n", path_to_utf8(zipPath), kSupportMailAddress));
    gf_repaintPanel();
}

} // namespace qrv
