// When a new live object starts moving: what the simulator's answer to a creation takes, measured from
// the run's own creations.
#pragma once

#include "traffic/engine/aircraft.h"

namespace qrv {

// Ticks a creation waits for the simulator beyond its turn in the create queue and the activation
// hold: the next range answer that shows the new object (one a second) and the frames on the way.
double gf_simAnswerTicks();
// The created object starts moving now: what its creation really took against what its placement
// expected (plannedStartTick) teaches the estimate.
void gf_noteLiveStarted(LiveAc& ac);
void gf_resetStartEstimate();

} // namespace qrv
