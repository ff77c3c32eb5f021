// Learned and handmade airport files: what the program learned at an airport on earlier visits (stand
// options, enlarged stands, corrected cargo marks, stands the user added, the airport's settings), kept
// under "airports/learned" in the airport file format and laid over the park airport's stands. A learned
// file with the parameter "handmade" replaces the stands altogether.
//
// Where the file lies is one rule for the reader and the writer (gf_learnedFilePath): by the publisher of
// the park airport's file, "stock", "simaddon" or "thirdparty/<publisher>", named "<ICAO>.xml". Files of
// earlier versions may lie where gf_learnedPath names them; the reader looks there when the first is
// missing.
#pragma once

#include "airports/stands.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace qrv {

// The text without leading and trailing blanks.
std::string gf_trimBlanks(std::string_view text);
// A publisher as one folder name: '/' and '\' become blanks, blanks trimmed; "" (logged) when nothing or
// only dots are left.
std::string gf_publisherFolderName(std::string_view publisher);

// The learned file of the park airport: "airports/learned/" + "stock" for the publisher "stock",
// "simaddon" for "simaddon", else "thirdparty" followed by the publisher's folder (none for an empty
// publisher), then "<ICAO>.xml".
std::filesystem::path gf_learnedFilePath(const std::string& icao, const std::string& publisher);
// Where earlier versions looked for the learned file of a park airport file (as gf_resolveParkFile gave
// it) and its publisher; empty when they looked nowhere.
std::filesystem::path gf_learnedPath(const std::string& parkFile, const std::string& publisher);

// Lays the learned or handmade file over the stand table (see above); sets or clears g_handmade and the
// airport-level parameters it holds. Never throws: a file that cannot be loaded is kept as "*0.xml" and
// ignored, other errors are logged and what was applied stays.
void lf_readLearned(const std::filesystem::path& path, const std::string& airportName);

// A learned `parkpos` over standTable[index]: false when the stand has another name. Takes its radius and
// cargo corrections and, unless the file is older, its options not yet there.
bool lf_applyLearnedStand(const pugi::xml_node& parkpos, const std::string& id, bool older, std::size_t index);
// The same use: same day, kind, registration, airline and type, and at least one half-hour in common.
bool lf_sameOption(const StandOption& added, const StandOption& existing);

} // namespace qrv
