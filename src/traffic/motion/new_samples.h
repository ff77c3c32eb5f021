// New samples in the stream: decides, state by state, whether a report of a known aircraft is taken
// into its stream, how it is changed on the way, which older samples it makes obsolete and which
// transitions it starts (end of a hold or an extrapolation, leaving a stand, a take-off run, a touch and
// go). Reports that do not fit are dropped silently.
#pragma once

#include "traffic/engine/aircraft.h"

namespace qrv {

// Offers the sample of a report to a known aircraft (after the intake has set lastDataTime).
void decodeExisting(LiveAc& ac, StreamSample& s);
// True when s is to be appended.
bool checkExtendingSituations(LiveAc& ac, StreamSample& s);
// The same while landing.
bool checkNewPosDuringLanding(LiveAc& ac, StreamSample& s);
// The plausibility rules against the last sample.
bool filterSample(LiveAc& ac, StreamSample& s);
// The aircraft leaves its stand.
void leaveStand(LiveAc& ac, StreamSample& s);

} // namespace qrv
