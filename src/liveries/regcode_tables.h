// Registration codes and special liveries: which installed livery the aircraft of a registration wears,
// from three sources applied in this order, each later one overriding the earlier ones: the ATC ids of
// the scanned liveries, the shipped AIG data set, and the user's files in "input/my_regcodes".
// Run thread only, built with the livery tables; the titles are views into the airline table.
#pragma once

#include <filesystem>
#include <list>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "liveries/regcodes.h"
#include "liveries/scan_reports.h"

namespace qrv {

inline const std::filesystem::path g_offlineRegcodesPath = g_scanInfoFolder / "OfflineRegcodes.txt";

// Registration -> the title of its livery.
extern std::unordered_map<std::string, std::string_view> regcodeTitles;
// Registrations that a special entry names as its only registration (matched at step 0).
extern std::set<std::string> uniqueLiveryRegcodes;
// Titles of the special entries in the order applied (repeats possible); the title pick avoids them.
extern std::vector<std::string_view> specialLiveries;
// The lines of "output/info/OfflineRegcodes.txt" of the last offline step.
extern std::vector<std::string> offlineRegcodeReport;

// The ATC ids of liveryList; clashes go to "output/errors/InlineRegcodes.txt" (the first title in list
// order keeps its registration).
void lf_applyInlineRegcodes();
// The AIG data set, then the user's files; the report goes to OfflineRegcodes.txt. Never throws.
void lf_applyOfflineRegcodes();
// Entries whose title is installed override the stored title of each of their registrations; a summary
// line goes to offlineRegcodeReport.
void lf_applyRegcodeEntries(const std::list<RegcodeEntry>& entries);
// "input/AIG-regcodes.xml" (already decrypted) / the files of "input/my_regcodes".
void lf_applyAigRegcodes();
void lf_applyMyRegcodes();

} // namespace qrv
