// The stand search of the static parking plan: one pass over the stand table for the free stands with
// an option in use at one half-hour, and the option tests of the adjustments. Run thread only.
#pragma once

#include "airports/stands.h"
#include "airports/static_parking.h"
#include "traffic/engine/aircraft.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qrv {

// Kind of option wanted by a search.
inline constexpr std::uint32_t kRealOptions = 1;
inline constexpr std::uint32_t kSoftOptions = 0;

// Appends one candidate per free stand that has a fitting option at the slot moved back by offset
// (todayOnly 1: options of that weekday only). The stands taken become chosen, their neighbours adjacent;
// an option whose aircraft is already in use is withdrawn (id 0).
void lf_searchStands(std::uint64_t timeSlot, std::uint32_t kind, std::uint32_t todayOnly, std::uint32_t offset,
                     std::vector<StaticCandidate>& candidates);
// RANDOM on: the option of a static aircraft already standing here first, else a shuffle.
void lf_orderOptionIds(std::vector<std::int32_t>& ids, const Stand& stand);
// standId: the stand the option belongs to; the static aircraft standing there does not take it.
// searchCandidates: those the running search found so far, not yet among g_staticCandidates.
// An option's flights (cs, cs2) are taken by any flight of another static aircraft, candidate or
// parked live aircraft, a trailing "_" or "*" aside.
bool lf_optionTaken(const StandOption& option, std::int64_t standId = 0,
                    std::span<const StaticCandidate> searchCandidates = {});
// The call sign, or it with "_", came in live traffic.
bool lf_callsignInUse(const std::string& cs);

struct SeenInWindow {
    const FlightInfo& ac;
    std::uint32_t weekday = 0;
    std::int32_t halfHour = 0;
    std::int32_t window = 0; // half-hours back
    std::int32_t reach = -1; // out: half-hours the window reaches into the previous day, -1 none
};
// The aircraft used the stand that weekday from max(0, h - w) to h.
bool lf_optionSeenInWindow(SeenInWindow& context, const StandOption& option);

struct SeenLateYesterday {
    const FlightInfo& ac;
    std::uint32_t weekday = 0; // the previous day
    std::int32_t count = 0;
};
// The aircraft used the stand that weekday from max(0, 47 - n) to 47.
bool lf_optionSeenLateYesterday(const SeenLateYesterday& context, const StandOption& option);

} // namespace qrv
