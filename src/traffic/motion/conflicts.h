// One aircraft per flight, one aircraft per stand, no live aircraft standing in a static one, and no more
// parked aircraft than the limit: which aircraft has to go in each case. Every removal goes through
// removeAircraftFromSim, and every check removes at most one aircraft per call so that removals reach the
// simulator spread out. Run thread only.
#pragma once

#include <cstdint>
#include <string>

#include "traffic/engine/aircraft.h"
#include "traffic/engine/stand_table.h"

namespace qrv {

// Ghosts: a live aircraft whose callsign is another live aircraft's followed by '_'.
// Removes the ghost of cs (a callsign without the trailing '_') and remembers its callsign for the run.
void removeGhostOf(const std::string& cs);
// cs ends in '_': whether the aircraft without the '_' is live and not being removed.
bool baseCallsignLive(const std::string& cs);

// Static twins: a static parked aircraft that stands for a flight now present as a live aircraft.
void gf_removeStaticTwinOf(LiveAc& live);
void gf_removeOneStaticTwin();

// The stand with that id (binary search of standTable by id), or nullptr for an id below 1 or not there.
const Stand* gf_standById(std::int32_t standId);

// Whether a new live aircraft with callsign cs may be born on the stand (an aircraft holding it may be
// removed on the way).
bool standClaim(std::uint32_t standId, const std::string& cs);
// Whether the live aircraft at neighbour stand neighbourId leaves room for ac at the target stand.
bool adjacentStandClear(std::int32_t neighbourId, const LiveAc& ac, const Stand& target);
// parker takes target: the live aircraft at that neighbour stand goes when the two would touch.
void removeAtAdjacentStand(std::int32_t neighbourId, const LiveAc& parker, const Stand& target);

// Half hours since Monday 00:00 of a weekday-and-slot value, 0..335; -48 for the value 0 (no arrival);
// another out-of-week value for a value with an invalid part.
std::int32_t gf_weekIndex(std::uint64_t timeSlot);
inline constexpr std::int32_t kHalfHoursPerWeek = 336;

// The active parked live aircraft; withAverage also refreshes the average parked time on the panel.
std::int64_t gf_countLiveParked(bool withAverage);
// The limit on parked aircraft at the park airport; oneMore when an aircraft is about to be born parked.
void enforceMaxPark(bool oneMore);

} // namespace qrv
