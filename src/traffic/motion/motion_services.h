// What the live engine's intake, spawn, update and simulator events call of the motion model: stream
// playback, new samples, ghosts and stand conflicts, collisions, respawn and removal reports. The motion
// subsystem defines everything declared here.
#pragma once

#include <cstdint>
#include <string>

#include "airports/stand_services.h"
#include "traffic/engine/aircraft.h"

namespace qrv {

// Stream playback: the per-sample step (when the front sample's play tick has come) and the per-tick
// advance of the pose (while the front sample is not standing).
void nextPosMain(LiveAc& ac);
void advancePose(LiveAc& ac);

// A new report's sample for an aircraft already in the table (after lastDataTime was set); may change
// the sample, the stream and the motion state, or remove the aircraft.
void decodeExisting(LiveAc& ac, StreamSample& sample);

// Ghosts: removes the live aircraft whose callsign is cs + '_'; whether the callsign without its
// trailing '_' belongs to a live aircraft that is not being removed.
void removeGhostOf(const std::string& cs);
bool baseCallsignLive(const std::string& cs);
// Birth on a stand: whether a new aircraft with the callsign may take the stand (an aircraft holding it
// may be removed), and whether the neighbour stand leaves room for it.
bool standClaim(std::uint32_t standId, const std::string& cs);
bool adjacentStandClear(std::int32_t neighbourId, const LiveAc& ac, const Stand& target);
// The limit on parked live aircraft; oneMore when an aircraft is about to be born parked.
void enforceMaxPark(bool oneMore);

// User collisions: the user-path conflict test of box row index (removes the aircraft when it holds).
bool userPathConflict(LiveAc& ac, std::uint32_t index);
// Removes the active live aircraft farthest from the user beyond minDistanceNm (+0.1 nm); true when
// nothing was removed.
bool gf_removeFarthestLiveAc(double minDistanceNm);
// Takes the object out of the simulator so that the aircraft comes back with another livery.
void liveryRespawn(LiveAc& ac);
// The simulator reported the object removed.
void gf_removeFlightPlan(std::uint32_t objectId);

} // namespace qrv
