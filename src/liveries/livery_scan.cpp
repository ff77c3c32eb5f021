// The livery scan: the folder list, the walk of each folder with its worker tasks, and what is done
// with the records once every folder has been walked.
#include "liveries/livery_scan.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <future>
#include <list>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "foundation/decrypt.h"
#include "foundation/error.h"
#include "foundation/files.h"
#include "foundation/folder_walk.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/stop.h"
#include "foundation/version.h"
#include "foundation/window_state.h"
#include "liveries/cfg_file_scan.h"
#include "liveries/dont_use_titles.h"
#include "liveries/ivao.h"
#include "liveries/livery_data.h"
#include "liveries/scan_pool.h"
#include "liveries/scan_reports.h"
#include "liveries/scan_summary.h"
#include "platform/ui/controls.h"

namespace qrv {

namespace fs = std::filesystem;

namespace {

// This scan's list replaced LiveriesScanned.xml (run thread only).
bool g_scanResultSaved = false;

// A task's failure comes back as its text, not as the exception: an exception object handed from the
// worker thread through the future is freed by whichever thread lets go of it last, by reference counts
// the thread sanitizer cannot see, so each read of its text on the scanning thread looked like a race.
struct TaskResult {
    std::list<LiveryData> liveries;
    bool failed = false;
    std::string failure;
};
using LiveryFuture = std::future<TaskResult>;
using TaskBody = std::list<LiveryData> (*)(std::uint32_t, fs::path);

constexpr std::size_t kMaxLfolders = 10;
constexpr std::uint32_t kMaxOrdinal = 10;
constexpr std::chrono::seconds kFutureWait{10};
// Deeper paths come near the system's path limit; their files are still examined, their folders not.
constexpr std::size_t kMaxDescendPathBytes = 250;

// Panel rectangles, given as left, top, right, bottom.
constexpr ui::Rect kLiveryCountRect{0, 28, 880, 112 - 28};
constexpr ui::Rect kControlAreaRect{0, 112, 880, 392 - 112};

// Stem "aircraft" or "sim" and extension ".cfg": the file name is one of the two, letters in any case.
bool lf_isLiveryFile(const fs::path& path)
{
    const std::string_view native = path.native();
    const std::size_t slash = native.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? native : native.substr(slash + 1);
    return gf_asciiEqualsNoCase(name, "aircraft.cfg") || gf_asciiEqualsNoCase(name, "sim.cfg");
}

// Moves the oldest task's liveries to the end of liveryList; the future is dropped however that goes.
void lf_collectOldest(std::deque<LiveryFuture>& futures, std::string_view failurePrefix)
{
    try {
        LiveryFuture& oldest = futures.front();
        if (gf_waitForTask(oldest, kFutureWait) != std::future_status::ready) {
            throw std::runtime_error("Future wait timed out after 10 seconds");
        }
        TaskResult result = oldest.get();
        if (result.failed) {
            gf_logError("{}{}", failurePrefix, result.failure);
        } else {
            liveryList.splice(liveryList.end(), result.liveries);
        }
    } catch (const std::exception& e) {
        gf_logError("{}{}", failurePrefix, e.what());
    }
    futures.pop_front();
}

void lf_startTask(std::uint32_t ordinal, const fs::path& path, std::deque<LiveryFuture>& futures)
{
    const std::string& text = path.native();
    const bool ivao = text.find("ivao_x-csl") != std::string::npos || text.find("IVAO_MTL") != std::string::npos;
    const TaskBody body = ivao ? lf_searchLiveriesinIVAOFile : lf_searchLiveriesinFile;
    gf_ensureScanThreads(static_cast<std::size_t>(std::max(g_workerLimit, 1)));

    // Busy on purpose: a new file starts the moment a slot frees.
    while (g_activeWorkers.load() >= g_workerLimit) {
        std::this_thread::yield();
    }
    auto task = std::make_shared<std::packaged_task<TaskResult()>>([body, ordinal, path] {
        TaskResult result;
        try {
            result.liveries = body(ordinal, path);
        } catch (const std::exception& e) {
            result.failed = true;
            result.failure = e.what();
        }
        return result;
    });
    LiveryFuture future = task->get_future();
    // Counted before the hand-over, so the count never runs behind the tasks handed over; the body
    // takes it back when it ends.
    g_activeWorkers.fetch_add(1);
    try {
        gf_postScanTask([task] { (*task)(); });
    } catch (...) {
        g_activeWorkers.fetch_sub(1);
        throw;
    }
    futures.push_back(std::move(future));

    if (futures.size() > static_cast<std::size_t>(std::max(g_workerLimit, 0))) {
        lf_collectOldest(futures, "liveries inner search aborted: ");
    }
}

WalkStep lf_examineEntry(const fs::directory_entry& entry, std::uint32_t ordinal, std::deque<LiveryFuture>& futures)
{
    const fs::path& path = entry.path();
    const std::string& text = path.native();
    const WalkStep step = text.find("airport") != std::string::npos || text.size() >= kMaxDescendPathBytes
                              ? WalkStep::dontEnter
                              : WalkStep::next;
    // The name first: the entry's type comes from the folder listing, only a link costs a status call.
    if (!lf_isLiveryFile(path)) {
        return step;
    }
    std::error_code ec;
    if (!entry.is_regular_file(ec)) {
        return step;
    }
    lf_startTask(ordinal, path, futures);
    return step;
}

void lf_readDontUseTitles()
{
    try {
        if (gf_streamDecrypt(g_aigRegcodesEncPath, g_aigRegcodesXmlPath)) {
            const PlainFileGuard plain(g_aigRegcodesXmlPath);
            lf_readAigDontUseTitles();
        }
        if (gf_countFilesInDirectory(g_myRegcodesFolder) > 0) {
            lf_readMyDontUseTitles();
        }
    } catch (const std::exception& e) {
        gf_logError("exception: {}", e.what());
    }
}

// For each airline and type, only the liveries of the lowest-numbered folder that has the pair stay.
void lf_keepPrioritizedFolders()
{
    std::map<std::pair<std::string, std::string>, std::uint32_t> lowest;
    for (const LiveryData& livery : liveryList) {
        const auto [entry, inserted] = lowest.try_emplace({livery.airl, livery.type}, livery.lfolderOrdinal);
        if (!inserted) {
            entry->second = std::min(entry->second, livery.lfolderOrdinal);
        }
    }
    liveryList.remove_if(
        [&](const LiveryData& livery) { return livery.lfolderOrdinal > lowest.at({livery.airl, livery.type}); });
}

// Whichever way a scan ends, the next one in this process starts from empty collections: titles
// left in scannedTitles would be refused as already taken.
class ScanCleanup {
public:
    ScanCleanup() = default;
    ~ScanCleanup()
    {
        liveryList.clear();
        lf_clearScanCollections();
    }
    ScanCleanup(const ScanCleanup&) = delete;
    ScanCleanup& operator=(const ScanCleanup&) = delete;
};

} // namespace

void lf_searchLiveriesInFolder(std::uint32_t ordinal, const fs::path& folder)
{
    std::deque<LiveryFuture> futures;
    // A folder that cannot be read is logged and passed over; the rest of the tree is still searched.
    gf_walkFolder(folder, [&](const fs::directory_entry& entry) {
        try {
            return lf_examineEntry(entry, ordinal, futures);
        } catch (const std::exception& e) {
            gf_logError("liveries search in {} aborted, cause: {}", lf_pathUtf8(entry.path()), e.what());
            return WalkStep::next;
        }
    });
    while (!futures.empty()) {
        lf_collectOldest(futures, "liveries search aborted, futs outer, ");
    }
}

void lf_checkLfolders(std::vector<fs::path>& folders)
{
    for (const Parameter<std::string>& parameter : lfolder) {
        const std::string value = parameter.value();
        if (value.empty()) {
            continue;
        }
        const fs::path path(value);
        std::error_code ec;
        if (!fs::exists(path, ec) || ec) {
            gf_logError("{}: '{}' does not exist", parameter.name, value);
            throw UserErrorException(
                243, fmt::format("the path pointed to by parameter '{}' does not exist, see Log.txt!", parameter.name));
        }
        folders.push_back(path);
    }
}

bool lf_scanAllLfolders(const std::vector<fs::path>& folders)
{
    g_scanResultSaved = false;
    liveryList.clear();
    const ScanCleanup cleanup;
    lf_removePreviousScanFiles();
    lf_readDontUseTitles();

    std::uint32_t ordinal = 0;
    unsigned long long total = 0;
    std::size_t remembered = 0;
    for (const fs::path& path : folders) {
        if (path.empty()) {
            continue;
        }
        // Throws when the status cannot be read: the start-up shows that.
        const fs::file_status status = fs::status(path);
        if (!fs::exists(status)) {
            gf_log(path.string() + " does not exist, skipped!");
            continue;
        }
        if (!fs::is_directory(status)) {
            gf_log(path.string() + " is not a folder name, skipped!");
            continue;
        }
        ordinal = std::min(ordinal + 1, kMaxOrdinal);
        if (gf_stopping())
            return true;
        lf_searchLiveriesInFolder(ordinal, path);
        const unsigned long long n = liveryList.size() - remembered;
        const std::string foundIn = fmt::format("found in {}", path.string());
        if (n == 0) {
            gf_log("No liveries {}", foundIn);
        } else {
            gf_log("{} liverie{} {}", n, gf_plural(n), foundIn);
            total += n;
            remembered = liveryList.size();
        }
    }
    if (gf_stopping())
        return true;
    if (liveryList.empty()) {
        g_mainWindow.liveryCount = 0;
        ui::invalidate(g_mainWindow.hWnd.load(), kLiveryCountRect, true);
        return false;
    }
    if (folders.size() > 1) {
        gf_log("{} in total", total);
    }
    lf_applyDbaseToLiveries();
    if (LIG_PRIORITIZE.value.load()) {
        lf_keepPrioritizedFolders();
    }
    // list::sort is stable: records with equal keys stay in the order found.
    liveryList.sort([](const LiveryData& a, const LiveryData& b) {
        return std::tie(a.airl, a.type, a.title) < std::tie(b.airl, b.type, b.title);
    });
    liveryList.unique();
    g_scanResultSaved = lf_writeLiveriesScanned();
    liveryList.clear();
    lf_logScanSummary(); // the collections are emptied by the clean-up on the way out
    gf_clearStatus();
    return true;
}

void gf_scanLiveries()
{
    gf_setStatus(fmt::format("Scanning {}for liveries ...", LIG_PRIORITIZE.value.load() ? "prioritized " : ""));
    gf_log("\n++++++++++++++++++++++++ liveries scan {} starts ++++++++++++++++++++++++++++++++",
           "manual");
    std::vector<fs::path> folders;
    folders.reserve(kMaxLfolders);
    lf_checkLfolders(folders);
    if (folders.empty()) {
        gf_openManual();
        gf_openParametersFolder();
        throw UserErrorException(
            48, fmt::format("Exit {} first!   Then set one or more lfolder parameters to your liveries, see Manual 5.3",
                            kProgramName));
    }
    if (!lf_scanAllLfolders(folders)) {
        throw UserErrorException(53, "no liveries found");
    }
    // A stopped scan, or one whose result could not be saved, kept the old file: the next start-up has
    // to scan again.
    if (g_scanResultSaved) {
        SCAN_LIVERIES.value = false;
        SCAN_LIVERIES.save();
        ui::setChecked(SCAN_LIVERIES.window.load(), false);
        ui::invalidate(g_mainWindow.hWnd.load(), kLiveryCountRect, true);
        ui::invalidate(g_mainWindow.hWnd.load(), kControlAreaRect, true);
    }
    gf_log("\n++++++++++++++++++++++++ liveries scan ends ++++++++++++++++++++++++++++++++\n");
    gf_flushLog();
}

} // namespace qrv
