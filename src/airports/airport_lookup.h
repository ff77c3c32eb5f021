// Where an airport's file is: in the user's folders "airports/my_thirdparty" and "airports/my_ORBX"
// (the airport file "<ICAO>.xml" or a redirect file "<ICAO>.txt" naming it), or in the maker's archive
// on the download site, from which it is fetched into a local working file.
//
// A redirect file's first line names the file, either under "airports" or in the archive:
//   airports/my_thirdparty/LSZH.xml
//   archive/thirdparty/Some%20Publisher/LSZH.xml
// Lines from these files never name anything outside those two places (see gf_localAirportPath and
// gf_isArchivePath).
#pragma once

#include "foundation/files.h" // g_myThirdpartyFolder

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qrv {

// Relative to the program's folder (the current folder).
inline const std::filesystem::path g_airportsFolder{"airports"};
inline const std::filesystem::path g_learnedFolder = g_airportsFolder / "learned";
inline const std::filesystem::path g_myOrbxFolder = g_airportsFolder / "my_ORBX";
// The archived file of the park airport is fetched into this file.
inline const std::filesystem::path g_parkAirportWorkFile = g_airportsFolder / "park_airport.xml";

// "LSZH" -> "LSZH.xml", "LSZH.txt".
std::filesystem::path gf_icaoXml(const std::string& icao);
std::filesystem::path gf_icaoTxt(const std::string& icao);

// Any file for the airport: one of its files or redirect files in "my_thirdparty" or "my_ORBX" (a redirect
// counts by its existence alone), else an airports-table entry with a stand class of 1 or more. A file
// system error other than "not there" is raised.
bool gf_hasAirportFile(const std::string& icao);
// The airport's file: a valid redirect line or the airport file in "my_thirdparty", then in "my_ORBX",
// then "archive/stock/<ICAO>.xml" for an airports-table entry of stand class 1 or more; "" for none. A file
// system error other than "not there" is raised.
std::string gf_resolveParkFile(const std::string& icao);

// The largest archived airport file fetched (the biggest airports are a few megabytes); the fetch runs on
// the run thread, so it is also given up soon when the site stalls or dribbles.
inline constexpr std::uint64_t kMaxAirportFileBytes = 32ull << 20;
inline constexpr std::chrono::seconds kAirportFileTotalTimeout{30};
inline constexpr std::chrono::seconds kAirportFileLowSpeedTime{10};
inline constexpr long kAirportFileLowSpeedBytesPerSecond = 512;

// Fetches the archive path (below "<base>P3D/") into the target in text mode, at most kMaxAirportFileBytes.
// "" on success; otherwise no target file is left and the result (also logged) is "failed to download:
// '<the whole address>'".
std::string gf_downloadAirportFile(const std::string& archivePath, const std::filesystem::path& target);

// A local airport file's text ("airports/..." with '/' or '\' between the names) as a path: none, with a
// log line, unless its first name is "airports" and no name is "..", a root or a drive.
std::optional<std::filesystem::path> gf_localAirportPath(std::string_view text);
// A path below the site's archive folder (the add-on scan writes "archive/<folder>/.../<ICAO>.xml"; a
// hand-written redirect may name any file there): no name "." or ".." (also written with "%2e"), no
// empty name (so no root), no drive, no '?', '#', "://" or control character. False with a log line
// otherwise.
bool gf_isArchivePath(std::string_view text);

} // namespace qrv
