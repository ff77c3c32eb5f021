#include "airports/tblo.h"

#include "airports/addon_scan.h"
#include "airports/airports_table.h"
#include "airports/scan_written_files.h"
#include "foundation/files.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/text_encoding.h"
#include "foundation/window_state.h"
#include "platform/ui/controls.h"

#include <fmt/format.h>
#include <zip.h>

#include <fstream>
#include <limits>
#include <list>
#include <memory>
#include <system_error>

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

// Closes the archive (it reads the added bytes only now) and says what came of it.
bool lf_closeZipAndReport(ZipArchive archive, const fs::path& target, std::size_t added)
{
    const bool closed = zip_close(archive.get()) == 0;
    if (closed)
        archive.release();
    std::error_code ec;
    const bool exists = fs::exists(target, ec);
    std::uint64_t size = 0;
    if (exists) {
        size = fs::file_size(target, ec);
        if (ec)
            size = std::numeric_limits<std::uint64_t>::max();
    }
    lf_info(fmt::format("[zip] Added {} files, ok_close={}, exists={}, size={} bytes", added, closed, exists, size));
    return added != 0 && exists && size != 0;
}

} // namespace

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
    if (fs::exists(absoluteTarget, ec)) {
        lf_info(fmt::format("[zip] Removing old zip {}", path_to_utf8(absoluteTarget)));
        fs::remove(absoluteTarget, ec);
    }
    // The archive reads these bytes when it is closed; they outlive it.
    std::list<std::vector<char>> kept;
    int error = 0;
    ZipArchive archive(zip_open(path_to_utf8(absoluteTarget).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) {
        lf_info("[zip] Could not open archive for writing");
        return false;
    }
    std::size_t added = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
        if (!entry.is_regular_file(ec) || fs::equivalent(entry.path(), absoluteTarget, ec))
            continue;
        std::optional<std::vector<char>> bytes = lf_readFileBytes(entry.path());
        if (!bytes) {
            lf_info(fmt::format("[zip] READ FAIL: {}", path_to_utf8(entry.path())));
            continue;
        }
        const std::vector<char>& data = kept.emplace_back(std::move(*bytes));
        const std::string name = path_to_utf8(entry.path().filename());
        lf_info(fmt::format("[zip] Adding (data) {} -> {} ({} bytes)", path_to_utf8(entry.path()), name, data.size()));
        zip_source_t* bytesSource = zip_source_buffer(archive.get(), data.data(), data.size(), 0);
        if (bytesSource == nullptr ||
            zip_file_add(archive.get(), name.c_str(), bytesSource, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            if (bytesSource != nullptr)
                zip_source_free(bytesSource);
            lf_info(fmt::format("[zip] ERROR addData({})", name));
            return lf_closeZipAndReport(std::move(archive), absoluteTarget, added);
        }
        ++added;
    }
    return lf_closeZipAndReport(std::move(archive), absoluteTarget, added);
}

void lf_copyToTblo(const std::vector<std::string>& stems)
{
    if (stems.empty())
        return;
    for (const std::string& stem : stems) {
        const fs::path source = g_myThirdpartyFolder / lf_icaoXml(stem);
        // The user's own files in the folder are theirs, not the scan's to send away.
        if (!gf_isRtAirport(stem) || !gf_scanWroteFile(source))
            continue;
        const fs::path target = g_tbloFolder / lf_icaoXml(stem);
        std::error_code ec;
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
        if (ec) {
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
    const std::int64_t n = gf_countFilesInDirectory(g_tbloFolder);
    if (n == 0) {
        g_tbloCount = 0;
        lf_info("All your third party airports are recognised, no off line learning needed.");
        return;
    }
    const fs::path zipPath = g_tbloFolder / g_tbloZipPath;
    if (!lf_zipTbloFolder(zipPath)) {
        // Without a zip there is nothing to mail: the copies stay for the user.
        gf_logError("Zippen TBLO folder failed");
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
