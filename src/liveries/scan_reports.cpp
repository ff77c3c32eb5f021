// Report collections of the livery scan and the count of running worker tasks.
#include "liveries/scan_reports.h"

#include <chrono>
#include <thread>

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
    // leave its lines in the next scan's reports.
    while (g_activeWorkers.load() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    dbaseConversions.clear();
    emptyCfgFiles.lines.clear();
    invalidAirlineCodes.lines.clear();
    invalidModelCodes.lines.clear();
    invalidCfgFiles.lines.clear();
    incompleteSections.lines.clear();
    fixLines.lines.clear();
    scannedTitles.clear();
    dontUseTitles.clear();
}

} // namespace qrv
