// The parameters step at the start of every run: load "parameters.xml", and convert a file that an
// earlier version wrote (obsolete keys and files removed; a file before 11.0.2 replaced by defaults).
#pragma once

#include "foundation/parameters.h"
#include "foundation/version.h"

#include <array>
#include <string_view>

namespace qrv {

// Files written by versions before this one are not converted but replaced with the defaults.
inline const VersionData kOldestConvertibleVersion{11, 0, 2};

inline constexpr std::array<std::string_view, 14> kObsoleteParameterKeys = {
    "CALLSIGN_OBJECTIDS", "PARK_FAKE",      "SUPPRESS_STUB", "LOG",         "LEARN_SOFT",
    "PROGRAM_INSTALL_PATH", "LATERAL_RANGE", "CUSTOM_MAX_PARK", "MAX_LIVE",  "AIRPORT_RANGE",
    "AUTO_RANGE_ABOVE_HEIGHT", "AIRPORT_HEIGHT", "MSFS_2020",  "AI_PACKAGE_ORDER",
};

void gf_setupParameters();
// True when the stored version is older than 11.0.2 (the caller replaces the file with defaults).
// Raises std::filesystem::filesystem_error when cleaning the program's folder fails.
bool gf_upgradeParameters();
// Removes the first element of the item's name from "parameters.xml"; true when one was removed.
bool gf_removeParameter(const NamedItem& item);
bool gf_removeParameter(std::string_view name);

} // namespace qrv
