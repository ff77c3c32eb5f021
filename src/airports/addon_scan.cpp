#include "airports/addon_scan.h"

#include "airports/addon_scan_log.h"
#include "airports/bgl_airport.h"
#include "airports/scan_written_files.h"
#include "airports/scenery_airport_file.h"
#include "airports/tblo.h"
#include "foundation/error.h"
#include "foundation/files.h"
#include "foundation/folder_walk.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/stop.h"
#include "foundation/text_encoding.h"
#include "foundation/text_file.h"
#include "foundation/version.h"
#include "foundation/window_state.h"
#include "liveries/scan_pool.h"
#include "liveries/scan_reports.h"
#include "platform/ui/controls.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <condition_variable>
#include <cwctype>
#include <deque>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace qrv {

namespace fs = std::filesystem;

namespace {

constexpr int kStockFolderError = 42;
constexpr int kNoAfolderError = 49;
constexpr std::size_t kMaxAfolders = 10;
// Livery tasks still running and stop requests do not notify; a wait for a free worker looks again
// this often.
constexpr std::chrono::milliseconds kWorkerRecheck{100};
constexpr std::size_t kRedirectLineLimit = 4096;

// The tasks this scan started and that have not ended yet; g_activeWorkers changes under the same lock
// so that a waiter is woken by every end.
std::mutex g_workersMutex;
std::condition_variable g_workersChanged;
int g_sceneryTasks = 0;

void lf_taskEnded()
{
    {
        std::lock_guard lock(g_workersMutex);
        --g_sceneryTasks;
        g_activeWorkers.fetch_sub(1);
    }
    g_workersChanged.notify_all();
}

class TaskEnd {
public:
    TaskEnd() = default;
    ~TaskEnd() { lf_taskEnded(); }
    TaskEnd(const TaskEnd&) = delete;
    TaskEnd& operator=(const TaskEnd&) = delete;
};

// Waits until fewer than g_workerLimit tasks run; false when a stop was requested meanwhile.
bool lf_waitForFreeWorker()
{
    std::unique_lock lock(g_workersMutex);
    while (g_activeWorkers.load() >= g_workerLimit) {
        if (gf_stopping())
            return false;
        g_workersChanged.wait_for(lock, kWorkerRecheck);
    }
    return !gf_stopping();
}

std::string lf_lower(const std::string& text)
{
    try {
        std::wstring wide = utf8_to_wide(text);
        for (wchar_t& c : wide)
            c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
        return wide_to_utf8(wide);
    } catch (const std::exception&) {
        return gf_asciiLower(text);
    }
}

// The path's absolute, normal text without a trailing separator: the form in which folders are compared.
std::string lf_folderText(const fs::path& path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    std::string text = path_to_utf8((ec ? path : absolute).lexically_normal());
    while (text.size() > 1 && text.back() == fs::path::preferred_separator)
        text.pop_back();
    return text;
}

// The stock scenery as the scan compares it: "" unless it is a real folder. Without a simulator install
// there is none, and its bare name would otherwise name some folder of the current one.
std::string lf_stockFolderText(const fs::path& stockSceneryPath)
{
    std::error_code ec;
    if (stockSceneryPath.empty() || !fs::is_directory(stockSceneryPath, ec))
        return {};
    return lf_folderText(stockSceneryPath);
}

// The path is the folder itself or lies below it (texts as lf_folderText gives them).
bool lf_isAtOrBelow(const std::string& path, const std::string& folder)
{
    if (folder.empty() || !path.starts_with(folder))
        return false;
    return path.size() == folder.size() || folder.back() == fs::path::preferred_separator ||
           path[folder.size()] == fs::path::preferred_separator;
}

// lowerStock: lf_stockFolderText lower-cased; folders are compared in any letter case.
bool lf_inStockFolder(const fs::path& path, const std::string& lowerStock)
{
    return !lowerStock.empty() && lf_isAtOrBelow(lf_lower(lf_folderText(path)), lowerStock);
}

bool lf_hasExtension(const fs::path& path, std::string_view lowerExtension)
{
    return gf_asciiLower(path.extension().string()) == lowerExtension;
}

using TaskFuture = std::future<void>;

// Takes the oldest task's outcome (at most kScanFutureWait) and drops its future however that goes;
// the error's text, or "" when it ended well.
std::string lf_takeOldest(std::deque<TaskFuture>& futures)
{
    std::string error;
    try {
        TaskFuture& oldest = futures.front();
        if (gf_waitForTask(oldest, kScanFutureWait) != std::future_status::ready)
            throw std::runtime_error("Future wait timed out after 10 seconds");
        oldest.get();
    } catch (const std::exception& e) {
        error = e.what();
    }
    futures.pop_front();
    return error;
}

// Hands the task to the scans' worker threads (made once, as many as the worker limit: a thread made
// and freed per file cost more than decoding the file), counted before the hand-over; false when a stop
// was requested while waiting for a free worker. A task whose result is given up keeps its thread and
// its count until it ends, as a task on a thread of its own would.
bool lf_startTask(const fs::path& path, const SceneryTask& task, std::deque<TaskFuture>& futures)
{
    if (!lf_waitForFreeWorker())
        return false;
    gf_ensureScanThreads(static_cast<std::size_t>(std::max(g_workerLimit, 1)));
    auto packaged = std::make_shared<std::packaged_task<void()>>([task, path] {
        const TaskEnd end;
        task(path);
    });
    TaskFuture future = packaged->get_future();
    {
        std::lock_guard lock(g_workersMutex);
        ++g_sceneryTasks;
        g_activeWorkers.fetch_add(1);
    }
    try {
        gf_postScanTask([packaged] { (*packaged)(); });
    } catch (...) {
        lf_taskEnded();
        throw;
    }
    futures.push_back(std::move(future));
    return true;
}

// One entry of the walk.
WalkStep lf_examineEntry(const fs::directory_entry& entry, const std::string& stock, const SceneryTask& task,
                         std::deque<TaskFuture>& futures)
{
    const fs::path& path = entry.path();
    if (lf_inStockFolder(path, stock))
        return WalkStep::dontEnter;
    std::error_code ec;
    if (!entry.is_regular_file(ec) || !lf_hasExtension(path, ".bgl"))
        return WalkStep::next;
    const std::string text = path_to_utf8(path);
    if (text.find("statics") != std::string::npos || text.find("_heliports") != std::string::npos)
        return WalkStep::next;
    if (!lf_hasAirportSection(path))
        return WalkStep::next;
    if (gf_stopping() || !lf_startTask(path, task, futures))
        return WalkStep::stop;
    if (futures.size() > static_cast<std::size_t>(std::max(g_workerLimit, 0))) {
        const std::size_t pending = futures.size();
        if (const std::string error = lf_takeOldest(futures); !error.empty())
            gf_scanLog(
                fmt::format("{} airports search aborted, futs inner,\n{}\n{}\n{}", "===> ", error, pending, text));
    }
    return WalkStep::next;
}

void lf_waitForTasksToEnd()
{
    std::unique_lock lock(g_workersMutex);
    if (!g_workersChanged.wait_for(lock, kScanWorkersEndWait, [] { return g_sceneryTasks <= 0; }))
        gf_logError("Add-on airports scan: {} worker task{} still running after {} seconds, not waited for",
                    g_sceneryTasks, g_sceneryTasks == 1 ? "" : "s", kScanWorkersEndWait.count());
}

// The first line of a small text file, without its trailing white space.
std::string lf_firstLine(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string line(kRedirectLineLimit, '\0');
    in.read(line.data(), static_cast<std::streamsize>(line.size()));
    line.resize(static_cast<std::size_t>(in.gcount()));
    if (const auto end = line.find('\n'); end != std::string::npos)
        line.resize(end);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.pop_back();
    return line;
}

bool lf_isRedirectToArchive(const fs::path& path)
{
    const std::string line = lf_firstLine(path);
    return line.starts_with("archive/") && lf_hasExtension(fs::path(line), ".xml");
}

bool lf_isGeneratedAirportFile(const fs::path& path)
{
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str()))
        return false;
    const pugi::xml_node root = doc.child("root");
    const pugi::xml_node author = root.child("meta").find_child_by_attribute("info", "name", "author");
    const pugi::xml_node count = root.child("parameters").find_child_by_attribute("parameter", "name", "num_parkpos");
    return std::string_view(author.attribute("value").as_string()) == "Marelby_P3D" && count;
}

class ScopeExit {
public:
    explicit ScopeExit(void (*action)()) : action_(action) {}
    ~ScopeExit() { action_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    void (*action_)();
};

void lf_info(std::string_view text)
{
    gf_log(text);
    gf_flushLog();
}

void lf_runAirportsScan(const std::vector<fs::path>& folders, const fs::path& stock, const SceneryTask& task)
{
    const bool found = lf_scanAndWriteLog(folders, stock, task);
    // A stopped scan saw only part of the folders: the next start scans again.
    if (gf_stopping()) {
        lf_info("The airports scan was stopped, SCAN_AIRPORTS stays on");
        return;
    }
    // Only "my_thirdparty" counts: simaddon redirects alone are no add-on airports found.
    if (!found)
        gf_setStatus("Warning: Scan has not found any add-on airports", true);
    SCAN_AIRPORTS.value = false;
    SCAN_AIRPORTS.save();
    ui::setChecked(SCAN_AIRPORTS.window.load(), false);
    gf_repaintPanel();
}

} // namespace

void gf_scanAddonAirports(const fs::path& stockSceneryPath, int metaSimNumber)
{
    gf_setStatus("Scanning for addon airports ...");
    lf_info(fmt::format("\n++++++++++++++++++++++++ airports scan {} starts +++++++++++++++++++++++++++++", "manual "));
    gf_emptyTbloForScan();
    // However the scan ends, the last scan's zip does not outlive it unless it is this scan's too.
    const ScopeExit dropLastZip([] { gf_dropLastTbloZip(); });
    std::vector<fs::path> folders;
    folders.reserve(kMaxAfolders);
    lf_collectAfolders(folders, stockSceneryPath);
    if (folders.empty()) {
        gf_openManual();
        gf_openParametersFolder();
        throw UserErrorException(
            kNoAfolderError,
            fmt::format(
                "Exit {} first!   Then set one or more afolder parameters to your add-on airports, see Manual 6.2",
                kProgramName));
    }
    lf_runAirportsScan(folders, stockSceneryPath,
                       [metaSimNumber](const fs::path& bgl) { lf_processBGLfile(bgl, metaSimNumber); });
    if (g_tbloCount.load() == 0 && !g_tbloFilesKept.load())
        fs::remove_all(g_tbloFolder);
    gf_repaintPanel();
    lf_info("-------------------------- airports scan ends    ----------------------------\n");
}

bool lf_scanAndWriteLog(const std::vector<fs::path>& folders, const fs::path& stockSceneryPath, const SceneryTask& task)
{
    lf_info(fmt::format("The scan will search {} folder{}", folders.size(),
                        gf_plural(static_cast<unsigned long long>(folders.size()))));
    std::error_code ec;
    fs::remove(g_scanLogPath, ec);
    if (ec)
        lf_info("problems with removing previous files (maybe still open?): " + ec.message());
    g_tbloCount = 0;
    g_tbloFilesKept = false;
    {
        std::lock_guard lock(g_scanLogMutex);
        g_scanLogLines.reserve(kScanLogReserve);
    }
    // The files of the last scan are replaced or removed at the end, the user's own stay.
    gf_beginScanRecord();
    lf_scanAirportFolders(folders, stockSceneryPath, task);
    {
        std::lock_guard lock(g_scanLogMutex);
        fs::create_directories(g_scanLogPath.parent_path(), ec);
        gf_writeLines(g_scanLogLines, g_scanLogPath);
        g_scanLogLines.clear();
    }
    lf_info(path_to_utf8(g_scanLogPath) + " written");
    gf_clearStatus();
    lf_copyToTblo(gf_listThirdpartyAirportFiles());
    gf_endScanRecord(!gf_stopping());
    return gf_countFilesInDirectory(g_myThirdpartyFolder) != 0;
}

void lf_collectAfolders(std::vector<fs::path>& folders, const fs::path& stockSceneryPath)
{
    folders.clear();
    const std::string stock = lf_stockFolderText(stockSceneryPath);
    for (const Parameter<std::string>& parameter : afolder) {
        const std::string value = parameter.value();
        if (value.empty())
            continue;
        fs::path path(value);
        if (lf_isAtOrBelow(lf_folderText(path), stock))
            throw UserErrorException(
                kStockFolderError,
                fmt::format("parameter {} points to stock airports instead of add-on airports!", parameter.name));
        gf_log("From parameter {}: {}", parameter.name, path_to_utf8(path));
        folders.push_back(std::move(path));
    }
}

bool lf_isInStockScenery(const fs::path& path, const fs::path& stockSceneryPath)
{
    return lf_inStockFolder(path, lf_lower(lf_stockFolderText(stockSceneryPath)));
}

namespace {

void lf_searchFolder(const fs::path& folder, const std::string& lowerStock, const SceneryTask& task)
{
    const std::string folderText = path_to_utf8(folder);
    gf_scanLog(fmt::format("Scanning for {} airports in {}", "addon ", folderText));
    std::deque<TaskFuture> futures;
    // A folder that cannot be read is logged and passed over; the rest of the tree is still searched.
    gf_walkFolder(folder, [&](const fs::directory_entry& entry) {
        try {
            return lf_examineEntry(entry, lowerStock, task, futures);
        } catch (const std::exception& e) {
            gf_scanLog(
                fmt::format("{} airports search in folder {} aborted, cause: {}", "===> ", folderText, e.what()));
            return WalkStep::next;
        }
    });
    while (!futures.empty()) {
        if (const std::string error = lf_takeOldest(futures); !error.empty())
            gf_scanLog(
                fmt::format("{} airports search in {} aborted, futs outer error: {}", "===> ", folderText, error));
    }
}

} // namespace

void lf_scanAirportFolder(const fs::path& folder, const fs::path& stockSceneryPath, const SceneryTask& task)
{
    lf_searchFolder(folder, lf_lower(lf_stockFolderText(stockSceneryPath)), task);
}

void lf_scanAirportFolders(const std::vector<fs::path>& folders, const fs::path& stockSceneryPath,
                           const SceneryTask& task)
{
    const std::string lowerStock = lf_lower(lf_stockFolderText(stockSceneryPath));
    for (const fs::path& path : folders) {
        if (path.empty())
            continue;
        const fs::file_status status = fs::status(path);
        if (!fs::exists(status)) {
            gf_setStatus(path_to_utf8(path) + " does not exist, skipped!", true);
        } else if (!fs::is_directory(status)) {
            gf_setStatus(path_to_utf8(path) + " is not a folder name, skipped!", true);
        } else if (!lf_inStockFolder(path, lowerStock)) {
            lf_searchFolder(path, lowerStock, task);
        }
    }
    lf_waitForTasksToEnd();
}

bool gf_isScanWrittenFile(const fs::path& path)
{
    if (lf_hasExtension(path, ".txt"))
        return lf_isRedirectToArchive(path);
    if (lf_hasExtension(path, ".xml"))
        return lf_isGeneratedAirportFile(path);
    return false;
}

int gf_runningSceneryTasks()
{
    std::lock_guard lock(g_workersMutex);
    return g_sceneryTasks;
}

} // namespace qrv
