// Keeping live and static aircraft out of the user's way, the removal of the live aircraft farthest from
// the user, the respawn of a live aircraft with another livery, the end of a record when the simulator
// reports its object removed, and the list of live callsigns that the window offers for blocking.
//
// Everything here runs on the run thread. The window thread never calls into these tables: it raises
// requests (gf_requestCallsignListReset, gf_requestCallsignListFill, and g_trimLiveRequest of the main
// loop for a lowered MAX_LIVE_SEL) that the run thread carries out on its next second.
#pragma once

#include <array>
#include <cstdint>

#include "traffic/engine/aircraft.h"

namespace qrv {

// The box ahead of a live aircraft in which the user's aircraft must not be.
struct UserPathBox {
    double rangeNm;        // at most this far from the user
    double heightDiffFt;   // height difference below this
    double offTrackFt;     // at most this far off the aircraft's line of flight
};
inline constexpr std::uint32_t kPathBoxAir = 0;     // the per-second check in the air
inline constexpr std::uint32_t kPathBoxWaiting = 1; // an aircraft still waiting to be created
inline constexpr std::array<UserPathBox, 2> kUserPathBoxes{{{4.0, 1000.0, 700.0}, {6.0, 3000.0, 4000.0}}};

// The user's aircraft (g_userAcSnapshot) lies behind ac, inside the box of that row: ac is removed.
bool userPathConflict(LiveAc& ac, std::uint32_t index);
// The per-second checks: the user in the air, the user on the ground, live against static aircraft.
void gf_avoidUserAirCollisions();
void gf_avoidUserGroundCollisions();
void gf_avoidLiveParkedCollisions();
// Where the user stood at the last static check of gf_avoidUserGroundCollisions (lives for the process).
extern double g_lastStaticCheckLat;
extern double g_lastStaticCheckLon;

// Removes the active live aircraft farthest from the user among those farther than minDistanceNm + 0.1
// (any distance when negative); true when nothing was removed.
bool gf_removeFarthestLiveAc(double minDistanceNm);
// The run thread's answer to g_trimLiveRequest: farthest live aircraft removed until no more than
// MAX_LIVE_SEL are active.
void lf_trimLiveAircraft();

// Takes the object out of the simulator so that the spawn creates the aircraft again, where it is now,
// with the livery the intake has just chosen.
void liveryRespawn(LiveAc& ac);
// The simulator reported the object removed: the record ends (or, after a respawn, goes back to the
// buffer).
void gf_removeFlightPlan(std::uint32_t objectId);

// The callsign list of CALLSIGN_2_OBJECTID. gf_fillCallsignList is the run thread's answer to
// g_callsignListRequest: it carries out a reset requested since the last request instead of filling
// (and then returns false), else fills the list; true when the list is not empty.
bool gf_fillCallsignList();
void gf_resetCallsignList();
// Window thread: ask the run thread to empty the list (after "Block"), or to fill it ("cs->oid:").
void gf_requestCallsignListReset();
void gf_requestCallsignListFill();

} // namespace qrv
