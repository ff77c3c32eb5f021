// What the live traffic engine uses of the livery matching. The livery subsystem defines everything
// declared here; the titles are views of texts owned by the livery tables, valid until the tables are
// rebuilt (only between runs).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace qrv {

struct LiveAc;
struct StaticAc;

// Registration mark -> livery title: the scanned liveries' ATC ids first, then the registration-code lists.
extern std::unordered_map<std::string, std::string_view> regcodeTitles;

// Matches a livery for a live aircraft in up to MATCHING_DEPTH steps (registration, airline and type,
// similar types, generic). Sets title and fsltl when one is found; leaves title empty otherwise. Never
// takes a title of notCreatedLiveries.
void gf_matchLiveryLive(LiveAc& ac);
// The acceptance step of the live matching: true when the title is taken for the aircraft.
bool lf_acceptMatch(LiveAc& ac, std::string_view title);
// The matching for a static parked aircraft; same rules for notCreatedLiveries.
void gf_matchLiveryStatic(StaticAc& ac);
// Writes the matching summary to the log, with one "  "-indented line per entry of notCreatedAircraft.
void gf_logLiveryMatchingSummary();

} // namespace qrv
