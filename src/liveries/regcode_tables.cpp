// Registration codes and special liveries, applied to the livery tables in the order in-line (the ATC
// ids of the scanned liveries), AIG data set, user files; a later source overrides an earlier one.
#include "liveries/regcode_tables.h"

#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "foundation/decrypt.h"
#include "foundation/files.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/text_file.h"
#include "foundation/window_state.h"
#include "liveries/livery_data.h"
#include "liveries/livery_tables.h"
#include "traffic/engine/aircraft.h"

namespace qrv {

namespace fs = std::filesystem;

// Maps registration codes to livery titles and collects the special liveries, writing clashes and
// replacements to report files. Each source resolves its title text through lf_liveryTitleView, so
// what is stored are views into airlineTable, which must be built before and outlive these tables.
// lf_applyInlineRegcodes runs first and never replaces a code. lf_applyOfflineRegcodes then feeds
// the AIG entries and the user's entries through lf_applyRegcodeEntries, where a later entry wins.
std::unordered_map<std::string, std::string_view> regcodeTitles;
std::set<std::string> uniqueLiveryRegcodes;
std::vector<std::string_view> specialLiveries;
std::vector<std::string> offlineRegcodeReport;

namespace {

std::string lf_countText(std::size_t count, const char* what)
{
    return fmt::format("{} {}{}", count, what, gf_plural(static_cast<unsigned long long>(count)));
}

} // namespace

void lf_applyInlineRegcodes()
{
    std::vector<std::string> lines;
    for (const LiveryData& livery : liveryList) {
        if (livery.atcid.empty())
            continue;
        // Exchanges the list's own string for the view in airlineTable; liveryList is cleared
        // after the build, so a view of its text would dangle.
        const std::string_view view = lf_liveryTitleView(livery.title);
        if (view.empty()) {
            lines.push_back(fmt::format("==> [{}] {} '{}' not available, system error, should not happen?",
                                        airlTypeText(livery), livery.atcid, livery.title));
            continue;
        }
        const auto [it, inserted] = regcodeTitles.try_emplace(livery.atcid, view);
        // The first title keeps the code. If 'X' holds a code and 'Y' claims it, the clash is
        // reported and 'X' stays. Views compare by text, so a repeat of the same title is no
        // clash.
        if (!inserted && it->second != view)
            lines.push_back(fmt::format("{} '{}' => already in use by '{}'", livery.atcid, livery.title, it->second));
    }
    // Without clashes no file is written, and one from an earlier run is left as it is.
    if (lines.empty())
        return;
    fs::create_directories(g_inlineRegcodesPath.parent_path());
    if (!gf_writeLines(lines, g_inlineRegcodesPath))
        gf_logError("Could not write {}", g_inlineRegcodesPath.string());
    gf_log("{} in-line regcode clashes, see '{}'", lines.size(), g_inlineRegcodesPath.string());
}

// Entries apply in list order, so within one source, too, the last title for a code wins. A code
// that already has the same title counts neither as added nor as replaced.
void lf_applyRegcodeEntries(const std::list<RegcodeEntry>& entries)
{
    std::size_t added = 0;
    std::size_t replaced = 0;
    std::size_t special = 0;
    for (const RegcodeEntry& entry : entries) {
        const std::string_view view = lf_liveryTitleView(entry.title);
        if (view.empty())
            continue; // not installed here
        for (const std::string& reg : entry.regs) {
            const auto [it, inserted] = regcodeTitles.try_emplace(reg, view);
            if (inserted) {
                ++added;
            } else if (it->second != view) {
                // Reported before the assignment below, while the old title is still there to be
                // named.
                offlineRegcodeReport.push_back(
                    fmt::format("   regcode {} for '{}', instead of the same for '{}'", reg, view, it->second));
                it->second = view;
                ++replaced;
            }
            // A code counts as unique only if its special entry names no other. A special entry
            // with three codes adds one special livery and no unique code.
            if (entry.special && entry.regs.size() == 1)
                uniqueLiveryRegcodes.insert(reg);
        }
        // Outside the loop over the codes, so a title is added once per entry, however many codes
        // it has.
        if (entry.special) {
            specialLiveries.push_back(view);
            ++special;
        }
    }
    std::string summary = fmt::format("{} added", lf_countText(added, "new regcode"));
    if (replaced != 0)
        summary += fmt::format(", {} replaced", lf_countText(replaced, "regcode"));
    if (special != 0)
        summary += fmt::format(", {} defined as special", lf_countText(special, "regcode"));
    // Added even when nothing changed, so every source that is applied leaves a line in the
    // report.
    offlineRegcodeReport.push_back(std::move(summary));
}

void lf_applyAigRegcodes()
{
    const std::string path = g_aigRegcodesXmlPath.string();
    offlineRegcodeReport.push_back(fmt::format("Processing file {}", path));
    std::list<RegcodeEntry> entries;
    // A result of 0 is only noted in the report; whatever entries were read are still applied.
    if (gf_readAigRegcodes(entries) == 0)
        offlineRegcodeReport.push_back(
            fmt::format("There were errors processing the AIG-regcode file '{}', see Log.txt", path));
    lf_applyRegcodeEntries(entries);
}

void lf_applyMyRegcodes()
{
    // An empty folder leaves no trace in the report.
    if (gf_countFilesInDirectory(g_myRegcodesFolder) == 0)
        return;
    const std::string folder = g_myRegcodesFolder.string();
    offlineRegcodeReport.push_back(fmt::format("Processing files in {}", folder));
    std::list<RegcodeEntry> entries;
    // A failure is shown in the status and does not stop the entries already read from being
    // applied.
    if (!gf_readMyRegcodes(g_myRegcodesFolder, entries))
        gf_setStatus(fmt::format("There were errors processing the regcode files in folder '{}', see Log.txt", folder),
                     true);
    lf_applyRegcodeEntries(entries);
}

void lf_applyOfflineRegcodes()
{
    offlineRegcodeReport.clear();
    try {
        // A data set that cannot be decrypted (the reason is logged) leaves the user's own files.
        if (gf_streamDecrypt(g_aigRegcodesEncPath, g_aigRegcodesXmlPath)) {
            // The guard lives until the end of this block and so spans all reading of the
            // decrypted file.
            const PlainFileGuard plain(g_aigRegcodesXmlPath);
            lf_applyAigRegcodes();
        }
        // Runs after the AIG data, so that the user's own codes replace it.
        lf_applyMyRegcodes();

        // Removed before the test for an empty report, so that a run with nothing to say does not
        // leave the previous results behind.
        gf_removeFile(g_offlineRegcodesPath);
        if (offlineRegcodeReport.empty())
            return;
        std::error_code ec;
        // With the error code a failure does not throw; it shows up as the failed write below.
        fs::create_directories(g_offlineRegcodesPath.parent_path(), ec);
        if (!gf_writeLines(offlineRegcodeReport, g_offlineRegcodesPath))
            gf_logError("Could not write {}", g_offlineRegcodesPath.string());
        gf_log("Offline regcode files processed, results can be found in '{}'",
               g_offlineRegcodesPath.string());
        if (!specialLiveries.empty())
            gf_log("{} special liveries", specialLiveries.size());
        if (!uniqueLiveryRegcodes.empty())
            gf_log("{} unique liveries", uniqueLiveryRegcodes.size());
    } catch (const std::exception& e) {
        // Codes applied before the exception stay in the tables, and the start-up goes on with
        // them.
        gf_logError("exception: {}", e.what());
    }
}

} // namespace qrv
