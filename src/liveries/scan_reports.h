// Shared state of one livery scan: the report collections that the worker tasks fill, the paths of the
// report files they end up in, and the count of running worker tasks.
//
// Each collection has its own lock, held for one append and never together with another lock; nothing
// is logged while one is held.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/files.h"

namespace qrv {

// A list of report lines that several worker tasks append to at once.
template <class Container>
struct ReportCollection {
    std::mutex mutex;
    Container lines;

    void add(const std::string& line)
    {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        lines.clear();
    }
    // A copy taken under the lock.
    Container snapshot()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
};

using ReportList = ReportCollection<std::list<std::string>>;
using ReportVector = ReportCollection<std::vector<std::string>>;

inline const std::filesystem::path g_scanInfoFolder = g_outputFolder / "info";
inline const std::filesystem::path g_scanErrorsFolder = g_outputFolder / "errors";
inline const std::filesystem::path g_noFltsimSectionPath = g_scanInfoFolder / "AircraftCfgWithNoFltsimSection.txt";
inline const std::filesystem::path g_invalidAirlineCodesPath = g_scanErrorsFolder / "InvalidAirlineCodes.txt";
inline const std::filesystem::path g_invalidAircraftCodesPath = g_scanErrorsFolder / "InvalidAircraftCodes.txt";
inline const std::filesystem::path g_fixesPath = g_scanErrorsFolder / "Fixes.txt";
inline const std::filesystem::path g_invalidAircraftCfgFilesPath = g_scanErrorsFolder / "InvalidAircraftCfgFiles.txt";
inline const std::filesystem::path g_incompleteFltsimSectionsPath = g_scanErrorsFolder / "IncompleFltsimSections.txt";
inline const std::filesystem::path g_airlineModelConversionsPath = g_scanInfoFolder / "AirlineModelConversions.txt";
inline const std::filesystem::path g_inlineRegcodesPath = g_scanErrorsFolder / "InlineRegcodes.txt";

extern ReportList emptyCfgFiles;        // "AircraftCfgWithNoFltsimSection.txt"
extern ReportList invalidAirlineCodes;  // "InvalidAirlineCodes.txt"
extern ReportList invalidModelCodes;    // "InvalidAircraftCodes.txt"
extern ReportVector fixLines;           // "Fixes.txt", kept in arrival order
extern ReportList invalidCfgFiles;      // "InvalidAircraftCfgFiles.txt"
extern ReportList incompleteSections;   // "IncompleFltsimSections.txt"
// "AirlineModelConversions.txt": filled on the run thread after the worker tasks, so never locked.
extern std::vector<std::string> dbaseConversions;

// Scan worker tasks: the most that may run at once (set by the start-up) and the number running now.
// The launcher increments the count before a task starts; the task decrements it on every way out.
extern std::int32_t g_workerLimit;
extern std::atomic<std::int32_t> g_activeWorkers;

void lf_addFixesLine(const std::string& line);
void lf_addInvalidAircraftCfgFile(const std::string& line);
void lf_addIncompleteFltsimSection(const std::string& line);

// A scan's end waits at most this long for its given-up worker tasks, as the scan waits for a result.
inline constexpr std::chrono::milliseconds kWorkersEndWait{10'000};

// The end of a scan: empties every collection, scannedTitles and dontUseTitles (not liveryList).
// Waits first until no worker task runs any more (a task whose result was given up may still be
// appending), but at most kWorkersEndWait: a task that hangs (a file on a network share that does not
// answer) must not hang the start-up. Past the bound it logs how many still run and empties the
// collections under their locks; what such a task adds later is dropped at the next scan's end.
void lf_clearScanCollections();

} // namespace qrv
