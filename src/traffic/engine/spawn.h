// Spawn, creation and update of a live aircraft.
#pragma once

#include <cstdint>
#include <optional>

#include "traffic/engine/aircraft.h"
#include "traffic/engine/sim_events.h"
#include "traffic/engine/stand_table.h"

namespace qrv {

// The per-tick step of one live aircraft; true when the record carries eraseMark or eraseQueued.
bool updateLiveAc(LiveAc& ac);
void lf_bufferToSpawn(LiveAc& ac);
// True when the aircraft waits because of the user's aircraft (its front sample was dropped).
bool lf_holdForUser(LiveAc& ac);
// Livery, birth state, initial pose; puts the aircraft on the adding stack.
void spawnLiveAc(LiveAc& ac);
std::optional<Stand> lf_standAtBirth(LiveAc& ac);
void lf_makeWay(LiveAc& ac, const Stand& stand);
void lf_makeWayAtNeighbour(LiveAc& ac, std::int32_t neighbourId, const Stand& stand);
void lf_initialPose(LiveAc& ac);
// For a created live object; true when the object is to be activated.
bool lf_attachCreatedObject(LiveAc& ac, const SimEvent& event);
void lf_createdOnGround(LiveAc& ac);
void lf_giveFlightPlan(LiveAc& ac);

} // namespace qrv
