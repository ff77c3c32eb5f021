// Static parked aircraft: made one at a time from the plan's candidates through the engine's creation
// queue, removed all at once or from the user's reserved stand, counted for the window; and the parked
// live aircraft as the adjustments see them. Run thread only.
#pragma once

#include "airports/static_parking.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qrv {

// One static aircraft from the last candidate (checks, livery, static table, creation queue).
void lf_detcs();
// Trailing "_" dropped, "*" appended unless it ends in one.
std::string lf_staticCallsign(std::string cs);
void gf_removeAllStatic();
// At most one aircraft per call: the active static one on the stand, else an active parked live one.
void gf_clearReservedStand(std::string_view standName);
// The static aircraft active or being removed; refresh: the window's average parked hours too.
std::int64_t gf_countStaticParked(bool refresh);
// Appends the active parked live aircraft to g_liveParkedList (ascending minutes); unless
// INITIAL_LOAD_ONLY, one parked over 90 minutes (180 for a heavy) is removed instead.
void lf_listParkedLive();
void lf_removeLongestParkedLive(std::uint64_t n);

} // namespace qrv
