// Report collections of the livery scan and the count of running worker tasks.
#include "liveries/scan_reports.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "foundation/helpers.h"
#include "foundation/log.h"
#include "liveries/livery_data.h"

namespace qrv {

ReportList emptyCfgFiles;
ReportList invalidAirlineCodes;
ReportList invalidModelCodes;
ReportVector fixLines;
ReportList invalidCfgFiles;
ReportList incompleteSections;
std::vector<std::string> dbaseConversions;

std::int32_t g_workerLimit = 2;
std::atomic<std::int32_t> g_activeWorkers{0};

void lf_addFixesLine(const std::string& line)
{
    fixLines.add(line);
}

void lf_addInvalidAircraftCfgFile(const std::string& line)
{
    invalidCfgFiles.add(line);
}

void lf_addIncompleteFltsimSection(const std::string& line)
{
    incompleteSections.add(line);
}

void lf_clearScanCollections()
{
    // A task whose future the scan gave up on runs on and may still append; clearing under it would
    // leave its lines in the next scan's reports. A task that never ends is not waited for.
    const auto deadline = std::chrono::steady_clock::now() + kWorkersEndWait;
    while (g_activeWorkers.load() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (const std::int32_t running = g_activeWorkers.load(); running > 0) {
        gf_logError("Scan clean-up: {} worker task{} still running after {} seconds, not waited for",
                    running, gf_plural(running),
                    std::chrono::duration_cast<std::chrono::seconds>(kWorkersEndWait).count());
    }
    dbaseConversions.clear();
    emptyCfgFiles.clear();
    invalidAirlineCodes.clear();
    invalidModelCodes.clear();
    invalidCfgFiles.clear();
    incompleteSections.clear();
    fixLines.clear();
    {
        std::lock_guard lock(scannedTitlesMutex);
        scannedTitles.clear();
    }
    std::lock_guard lock(dontUseTitlesMutex);
    dontUseTitles.clear();
}

} // namespace qrv
