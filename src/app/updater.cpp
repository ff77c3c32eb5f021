// The update check against the maker's download site. Everything it fetches comes over HTTPS only
// (redirects too), lands under a temporary name and is renamed once its size is right, with caps on
// what is downloaded and unpacked. The site publishes no signature, so the installer is not verified:
// the program never runs it, it only unpacks it for the user.
//
// versions.json, as the site serves it:
//   {"p3d": {"major": 11, "minor": 10, "patch": 8}, "airports": {"major": 1, "minor": 0, "patch": 0}, ...}
#include "app/updater.h"

#include "airports/airports_table.h"
#include "app/zip_archive.h"
#include "dbase/dbase.h"
#include "foundation/decrypt.h"
#include "foundation/durable_save.h"
#include "foundation/downloader.h"
#include "foundation/files.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/parameter_controls.h"
#include "foundation/parameter_table.h"
#include "foundation/stop.h"
#include "foundation/text_file.h"
#include "foundation/window_state.h"
#include "platform/os/os.h"
#include "platform/ui/controls.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace qrv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMessageCaption = "MRLB";
constexpr const char* kManualUpdateText =
    "The downloading/unzipping of the new version failed? Try manually via the Verrocan website.";
constexpr const char* kExplorerFailedText =
    "Opening file explorer at the new version failed? Try manually via the Verrocan website.";

const fs::path kVersionsJson{"versions.json"};
const fs::path kNewVersionFolder{"new_version"};
const fs::path kInstallerName{"install_new_version.exe"};
const fs::path kReleaseNotesName{"ReleaseNotes.pdf"};
const fs::path kReadmeName{"README.txt"};

// Why a downloaded data set may not replace the working one, "" when it may.
using DataSetCheck = std::string (*)(const fs::path& downloaded);

std::string lf_aigDataSetProblem(const fs::path& downloaded)
{
    pugi::xml_document doc;
    return gf_decryptAndParse(downloaded, doc);
}

// A data set newer on the site, or missing here, is downloaded beside the working one; it takes that
// one's place, and its version is kept, only once it decrypts and reads. Otherwise the old file and its
// version stay, and the log says why.
void lf_dataItem(Downloader& downloader, const nlohmann::json& list, const char* name,
                 Parameter<std::string>& versionParameter, const fs::path& localFile, DataSetCheck check)
{
    const auto web = gf_webVersion(list, name);
    if (!web)
        return;
    if (*web > VersionData(versionParameter.value()) || !fs::exists(localFile)) {
        downloader.setMaxBytes(kMaxDataSetBytes);
        downloader.setTotalTimeout(kDataSetTimeout);
        fs::path downloaded = localFile;
        downloaded += ".download";
        std::error_code ec;
        if (!gf_downloadDataFile(downloader, localFile.filename(), downloaded)) {
            fs::remove(downloaded, ec);
            return;
        }
        const std::string problem = check(downloaded);
        std::string error;
        if (!problem.empty() || !gf_moveFileDurably(downloaded, localFile, error)) {
            fs::remove(downloaded, ec);
            gf_logError("{} {} not taken, {} and version {} kept: {}", name, web->toString(),
                        localFile.string(), versionParameter.value(), problem.empty() ? error : problem);
            return;
        }
        versionParameter.setAndSave(web->toString());
        gf_log("{} updated to {}", name, web->toString());
        return;
    }
    gf_log("{} version up-to-date", name);
}

// Newer scan data switches its scan on for this start-up; the version is kept before the scan runs.
void lf_scanItem(const nlohmann::json& list, const char* name, CheckboxParameter& scan,
                 Parameter<std::string>& versionParameter, const fs::path* mustExist)
{
    const auto web = gf_webVersion(list, name);
    if (!web)
        return;
    if (*web > VersionData(versionParameter.value()) || (mustExist != nullptr && !fs::exists(*mustExist))) {
        scan.value = true;
        scan.save();
        ui::setChecked(scan.window.load(), true);
        gf_repaintPanel();
        versionParameter.setAndSave(web->toString());
        gf_log("{} updated to {}", name, web->toString());
        return;
    }
    gf_log("{} version up-to-date", name);
}

// The unpacked installer goes into "new_version" through a temporary name, its size checked on the way.
bool lf_moveInstaller(const fs::path& installer)
{
    const fs::path final = kNewVersionFolder / installer.filename();
    const fs::path part = kNewVersionFolder / (installer.filename().string() + ".part");
    std::error_code ec;
    fs::remove(part, ec);
    fs::remove(final, ec);

    const auto size = fs::file_size(installer, ec);
    if (ec) {
        gf_log("file_size({}) failed: {}", installer.string(), ec.message());
        return false;
    }
    fs::rename(installer, part, ec);
    if (ec) {
        gf_log("could not rename {} => {}: {}", installer.string(), part.string(), ec.message());
        return false;
    }
    const auto partSize = fs::file_size(part, ec);
    if (ec) {
        gf_log("file_size({}) failed: {}", part.string(), ec.message());
        return false;
    }
    if (partSize != size) {
        gf_log("rename {} => {} suspicious: size {} != {}", installer.string(), part.string(), partSize,
               size);
        fs::remove(part, ec);
        return false;
    }
    fs::rename(part, final, ec);
    if (ec) {
        gf_log("could not finalize rename {} => {}: {}", part.string(), final.string(), ec.message());
        return false;
    }
    fs::remove(installer, ec);
    if (ec)
        gf_logError("Warning: could not remove extracted: {}", ec.message());
    return true;
}

} // namespace

// Every file entry is written to the installer's fixed name (the entry's own name is never used as a
// path); the archive holds one, and with several the last one written remains. A failed entry leaves
// no half-written installer behind.
void gf_unzipInstaller(const fs::path& archivePath, const fs::path& installer, std::uint64_t maxBytes)
{
    const ZipArchive archive(archivePath);
    if (!archive.isOpen()) {
        gf_logError("Could not open {}", archivePath.string());
        return;
    }
    const std::vector<ZipEntry> entries = archive.fileEntries();
    const std::uint64_t declared = ZipArchive::totalSize(entries);
    if (declared > maxBytes) {
        gf_logError("{} unpacks to {} bytes, more than {}: not unpacked", archivePath.string(), declared,
                    maxBytes);
        return;
    }
    // Each entry is held to its declared size, so together they stay within the cap.
    for (const ZipEntry& entry : entries) {
        std::error_code ec;
        fs::remove(installer, ec);
        if (ec)
            gf_logError("Warning: could not remove old installer: {}", ec.message());
        std::ofstream out(installer, std::ios::out | std::ios::binary | std::ios::trunc);
        if (!out.is_open()) {
            gf_logError("Could not create output file {}", installer.string());
            continue;
        }
        int result = archive.extract(entry, out, maxBytes);
        out.close();
        if (result == 0 && !out)
            result = ZipArchive::kWriteError;
        if (result != 0) {
            gf_logError("Unzipping error code: {}", result);
            fs::remove(installer, ec);
            continue;
        }
        gf_log("{} unzipped to {}", archivePath.string(), installer.string());
    }
}

namespace {
// A version member of versions.json: an integer that fits a version field.
std::optional<std::int32_t> lf_versionField(const nlohmann::json& item, const char* name)
{
    const auto it = item.find(name);
    if (it == item.end() || !it->is_number_integer())
        return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return std::nullopt;
        return static_cast<std::int32_t>(u);
    }
    const auto v = it->get<std::int64_t>();
    if (v < 0 || v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}
} // namespace

std::optional<VersionData> gf_webVersion(const nlohmann::json& list, const char* name)
{
    if (!list.is_object() || !list.contains(name)) {
        gf_logError("{} version not found", name);
        return std::nullopt;
    }
    const nlohmann::json& item = list[name];
    if (item.is_object()) {
        const auto major = lf_versionField(item, "major");
        const auto minor = lf_versionField(item, "minor");
        const auto patch = lf_versionField(item, "patch");
        if (major && minor && patch)
            return VersionData(*major, *minor, *patch);
    }
    // Only the start of what the site sent: the item may be as large as the whole list.
    gf_logError("{} version in versions.json is invalid: {}", name, gf_logExcerpt(item.dump()));
    return std::nullopt;
}

bool lf_downloadAndUnzipInstaller(Downloader& downloader, const VersionData& webVersion)
{
    const std::string version = webVersion.toString();
    const fs::path archive = fmt::format("setup_{}_d_v{}.zip", kProgramName, version);
    downloader.setMaxBytes(kMaxArchiveBytes);
    downloader.setTotalTimeout(kArchiveTimeout);
    if (!downloader.download(gf_downloadBase() + "release/" + gf_urlEscape(archive.string()), archive, true)) {
        gf_setStatus(fmt::format("Downloading program installer file version {} failed", version), true);
        return false;
    }
    gf_log("Downloaded {}", archive.string());

    const fs::path installer = kInstallerName;
    gf_unzipInstaller(archive, installer);

    if (!fs::is_directory(kNewVersionFolder))
        fs::create_directories(kNewVersionFolder);
    else
        gf_removeFilesFromDirectory(kNewVersionFolder);

    std::error_code ec;
    fs::remove(archive, ec);
    if (ec)
        gf_logError("Warning: could not remove downloaded zip: {}", ec.message());

    if (!fs::exists(installer)) {
        gf_logError("{} does not exists?", installer.string());
        return false;
    }
    return lf_moveInstaller(installer);
}

std::size_t gf_jsonNestingDepth(std::string_view text)
{
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

bool gf_readVersionsJson(const fs::path& file, nlohmann::json& list)
{
    std::string text;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in.is_open()) {
            gf_logError("Cannot open versions.json");
            return false;
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Nesting is refused before the parser sees it: the list is two levels deep, and a deep one would
    // only cost stack wherever a JSON value is walked.
    if (const std::size_t depth = gf_jsonNestingDepth(text); depth > kMaxVersionsJsonDepth) {
        fs::remove(file);
        gf_logError("versions.json is nested {} deep (at most {}), no update check", depth,
                    kMaxVersionsJsonDepth);
        return false;
    }
    try {
        list = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        fs::remove(file);
        gf_logError("versions.json is not valid JSON, no update check: {}", gf_logExcerpt(e.what()));
        return false;
    }
    fs::remove(file);
    return true;
}

bool gf_checkForUpdates()
{
    const std::string base = gf_downloadBase();
    if (base.empty()) {
        gf_log("No download address in this build (MARELBY_DOWNLOAD_BASE): no update check");
        return true;
    }
    // One handle for the whole check.
    Downloader downloader;
    downloader.setHttpsOnly(true);
    downloader.setMaxBytes(kMaxVersionListBytes);
    downloader.setTotalTimeout(kVersionListTimeout);
    if (!downloader.download(base + kVersionsJson.string(), kVersionsJson, false)) {
        gf_logError("Downloading version info from my web site failed!");
        return true;
    }

    nlohmann::json list;
    if (!gf_readVersionsJson(kVersionsJson, list))
        return true;

    if (const auto web = gf_webVersion(list, "p3d")) {
        gf_log("{} program version at web = {}", "p3d", web->toString());
        if (!(*web > g_programVersion)) {
            gf_log("{} version up-to-date", "p3d");
        } else if (!lf_downloadAndUnzipInstaller(downloader, *web)) {
            gf_setStatus(kManualUpdateText, true);
        } else {
            const fs::path notes = kNewVersionFolder / kReleaseNotesName;
            downloader.setMaxBytes(kMaxReleaseNotesBytes);
            downloader.setTotalTimeout(kReleaseNotesTimeout);
            if (!downloader.download(base + "docs/" + kReleaseNotesName.string(), notes, true))
                gf_logError("could not download {} to {}", kReleaseNotesName.string(),
                            kNewVersionFolder.string());
            const std::string advice = gf_installerAdvice(os::currentFolder());
            gf_log(advice);
            gf_flushLog();
            gf_writeTextFile(advice, kNewVersionFolder / kReadmeName);
            if (!gf_openExplorerAt(kNewVersionFolder / kInstallerName)) {
                ui::messageBox(kMessageCaption, "Could not open File Explorer at new version",
                               ui::MessageBoxIcon::Exclamation);
                gf_setStatus(kExplorerFailedText, true);
            } else {
                gf_flushLog();
            }
            gf_requestStop(ExitReason::NewVersion, 0);
            return false;
        }
    }

    lf_dataItem(downloader, list, "airports", AIRPORTS_VERSION, g_airportsEncPath, gf_airportsDataSetProblem);
    lf_dataItem(downloader, list, "aig", AIG_VERSION, g_aigRegcodesEncPath, lf_aigDataSetProblem);
    lf_scanItem(list, "liveries", SCAN_LIVERIES, LIV_SCAN_VERSION, &g_liveriesScannedPath);
    lf_scanItem(list, "addons", SCAN_AIRPORTS, ADDONS_SCAN_VERSION, nullptr);
    lf_dataItem(downloader, list, "dbase", DBASE_VERSION, g_dbaseEncPath, gf_dbaseDataSetProblem);
    return true;
}

} // namespace qrv
