// Scan reports and data-base corrections of the livery scan.
#include "liveries/scan_summary.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dbase/dbase_queries.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/text_file.h"
#include "liveries/livery_data.h"
#include "liveries/scan_reports.h"

namespace qrv {

namespace fs = std::filesystem;

namespace {

// Brackets a livery scan: old report files are deleted before it, and afterwards the liveries are
// corrected from the data base and the findings written out and summed up in the log. The worker
// tasks fill the shared collections of scan_reports.h, and the summary works on snapshots of them.
// lf_applyDbaseToLiveries must run before lf_logScanSummary, which reports the dbaseConversions it
// adds, and both must run before lf_clearScanCollections empties everything. Report files are
// written only for collections that hold something.
std::vector<std::string> lf_sorted(std::list<std::string> lines)
{
    // std::list needs its own sort, as std::sort wants random-access iterators. Equal lines stay;
    // a caller that wants them once removes them itself.
    lines.sort();
    return {lines.begin(), lines.end()};
}

// Makes the folder on demand because lf_removePreviousScanFiles tries to delete it. An exception
// from here leaves lf_logScanSummary too, so the later reports are not written.
void lf_writeErrorsReport(const std::vector<std::string>& lines, const fs::path& path)
{
    // A folder that cannot be made is a file-system error for the start-up to show.
    fs::create_directories(g_scanErrorsFolder);
    gf_writeLines(lines, path);
}

} // namespace

// The errors folder must stay last in the array: fs::remove deletes a directory only when it is
// empty. Placed earlier it would throw on the reports still inside, and since the try encloses the
// whole loop, the remaining files would be kept.
void lf_removePreviousScanFiles()
{
    // LiveriesScanned.xml stays: the scan's save replaces it whole once the new list is complete, so a
    // scan that is stopped, fails or is killed leaves the last one.
    const fs::path inOrder[] = {
        g_noFltsimSectionPath,                                     g_inlineRegcodesPath,
        g_invalidAirlineCodesPath,    g_invalidAircraftCodesPath,  g_fixesPath,
        g_invalidAircraftCfgFilesPath, g_incompleteFltsimSectionsPath, g_scanErrorsFolder,
    };
    try {
        for (const fs::path& path : inOrder) {
            // A missing entry counts as removed; a folder that still holds other files fails here.
            fs::remove(path);
        }
    } catch (const std::exception& e) {
        gf_log("problems with removing previous files: {}", e.what());
    }
}

// Compares cargo, airline and type separately, so one livery adds between zero and three lines. It
// changes liveryList and dbaseConversions without a lock and therefore belongs on the run thread,
// after the worker tasks.
void lf_applyDbaseToLiveries()
{
    for (LiveryData& livery : liveryList) {
        if (livery.atcid.empty()) {
            continue;
        }
        const std::optional<DbaseRecord> record = gf_dbaseRecord(livery.atcid);
        if (!record) {
            continue;
        }
        if (livery.cargo != record->cargo) {
            // The line is built before the assignment because it shows the old value next to the
            // new one. The title is padded to 80 columns, and a longer one is not cut.
            dbaseConversions.push_back(
                fmt::format("{:80} {} cargo {} => {}", livery.title, livery.atcid, livery.cargo, record->cargo));
            livery.cargo = record->cargo;
        }
        // The operator flies the aircraft; the airline may only own it.
        const std::string& airline = record->opr.empty() ? record->airl : record->opr;
        // With opr "KLC" and airl "KLM" the livery gets "KLC"; with an empty opr it gets "KLM".
        if (livery.airl != airline) {
            dbaseConversions.push_back(
                fmt::format("{:80} {} airl {} => {}", livery.title, livery.atcid, livery.airl, airline));
            livery.airl = airline;
        }
        if (livery.type != record->type) {
            dbaseConversions.push_back(
                fmt::format("{:80} {} model {} => {}", livery.title, livery.atcid, livery.type, record->type));
            livery.type = record->type;
        }
    }
}

// Keeps the lines in arrival order instead of sorting them. Unlike lf_writeErrorsReport it catches
// its exceptions, so a failure here does not stop the rest of the summary.
void lf_writeFixes()
{
    try {
        fs::create_directories(g_fixesPath.parent_path());
        // A snapshot of its own, taken later than the one in lf_logScanSummary: a line that a late
        // worker adds in between is in the file but not in the logged count.
        const std::vector<std::string> lines = fixLines.snapshot();
        gf_writeLines(lines, g_fixesPath);
    } catch (const std::exception& e) {
        gf_log("Error writing file {}: {}", g_fixesPath.string(), e.what());
    }
}

void lf_logScanSummary()
{
    // Snapshots under each collection's lock: a worker whose result was given up may still append.
    const std::list<std::string> airlines = invalidAirlineCodes.snapshot();
    const std::list<std::string> models = invalidModelCodes.snapshot();
    const std::vector<std::string> fixes = fixLines.snapshot();
    const std::list<std::string> cfgFiles = invalidCfgFiles.snapshot();
    const std::list<std::string> incomplete = incompleteSections.snapshot();
    const std::list<std::string> empties = emptyCfgFiles.snapshot();

    // Empty aircraft.cfg files and data-base conversions are left out on purpose: they appear
    // under "Information" and do not turn the heading into "Errors:".
    const bool noErrors =
        airlines.empty() && models.empty() && fixes.empty() && cfgFiles.empty() && incomplete.empty();
    gf_log(noErrors ? "\nNo errors" : "\nErrors:");

    if (!airlines.empty()) {
        lf_writeErrorsReport(lf_sorted(airlines), g_invalidAirlineCodesPath);
        const auto n = static_cast<long long>(airlines.size());
        gf_log("{} invalid airline code{}, see {}", n, gf_plural(n), g_invalidAirlineCodesPath.string());
    }
    if (!models.empty()) {
        lf_writeErrorsReport(lf_sorted(models), g_invalidAircraftCodesPath);
        const auto n = static_cast<long long>(models.size());
        gf_log("{} invalid model code{}, see {}", n, gf_plural(n), g_invalidAircraftCodesPath.string());
    }
    if (!fixes.empty()) {
        lf_writeFixes();
        gf_log("{} code fixes, see {}", fixes.size(), g_fixesPath.string());
    }
    if (!cfgFiles.empty()) {
        lf_writeErrorsReport(lf_sorted(cfgFiles), g_invalidAircraftCfgFilesPath);
        gf_log("{} invalid aircraft.cfg files, see {}", cfgFiles.size(),
               g_invalidAircraftCfgFilesPath.string());
    }
    if (!incomplete.empty()) {
        std::vector<std::string> lines = lf_sorted(incomplete);
        // std::unique drops only neighbouring repeats, so the sort has to come first: B, A, B is
        // sorted to A, B, B and written as A, B.
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        lf_writeErrorsReport(lines, g_incompleteFltsimSectionsPath);
        // Counts the findings before repeats were dropped, so it can exceed the number of lines in
        // the file.
        gf_log("{} incomplete [fltsim.x] sections, see {}", incomplete.size(),
               g_incompleteFltsimSectionsPath.string());
    }

    gf_log("\nInformation:");
    if (!empties.empty()) {
        gf_writeLines(lf_sorted(empties), g_noFltsimSectionPath);
        gf_log("{} empty aircraft.cfg files, see {}", empties.size(), g_noFltsimSectionPath.string());
    }
    // Written unsorted, which keeps the order of liveryList and the changes of one livery
    // together.
    if (!dbaseConversions.empty()) {
        gf_writeLines(dbaseConversions, g_airlineModelConversionsPath);
        gf_log("{} liveries updated with real live data from dbase, see {}", dbaseConversions.size(),
               g_airlineModelConversionsPath.string());
    }
}

} // namespace qrv
