// Read-only questions asked of the aircraft data base tables. None changes a table or takes a lock, so
// any thread may ask once gf_readDbase has returned.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbase/ac_category.h"
#include "dbase/dbase.h"

namespace qrv {

// The separator put into registration variants.
inline constexpr std::string_view kRegSeparator = "-";

// Large, Heavy, Buzjets, Rotorcraft, HighPerf in that order of precedence; Light for anything else.
AcCategory gf_aircraftCategory(const std::string& type);
bool gf_isKnownType(const std::string& type);
bool gf_isIcaoAirline(const std::string& code);
// Nautical miles: the type's own value, else the average of its category.
double gf_halfWingspan(const std::string& type);

// The keys under which a registration is looked up, in the order of trial: "PHBXA" -> PH-BXA, P-HBXA,
// PHBXA. Marks beginning with "N", holding a "-" or shorter than 5 characters: only themselves.
std::vector<std::string> gf_regcodeVariants(const std::string& reg);
std::optional<DbaseRecord> gf_dbaseRecord(const std::string& reg);
std::string gf_dbaseAirl(const std::string& reg);
std::string gf_dbaseOpr(const std::string& reg);

// A registration of the data base (shorter than 6 characters) that occurs in the text.
std::optional<std::string> gf_regcodeInText(const std::string& text);
// The publisher (the first name of its list) one of whose names occurs in the path.
std::optional<std::string> gf_publisherInPath(const std::filesystem::path& path);
bool gf_containsNoCase(const std::filesystem::path& path, std::string_view text);

// Predicate over the arpts list of a ThirdpartyAirports: true for an entry that begins with the ICAO
// code, whose count (the digits after the first four characters) it writes into the caller's count.
struct thirdpartyEntryMatches {
    const std::string& publisher;
    const std::string& icao;
    int& count;
    bool operator()(const std::string& entry) const;
};

} // namespace qrv
