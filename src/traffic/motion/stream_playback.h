// Stream playback: every live aircraft is flown along its stream of samples 30 s behind the reports.
// Once per sample (nextPosMain) the per-tick increments that bring the pose to the next sample at its
// play tick are worked out; every tick (advancePose) only adds them. A stream that runs dry is held
// (on the ground) or extrapolated, and the aircraft is removed when that is no longer allowed.
#pragma once

#include <cstdint>

#include "traffic/engine/aircraft.h"

namespace qrv {

// The per-sample step; called when the stream is not empty and the counter has reached the front
// sample's play tick. Exceptions are logged and thrown on; the record stays intact.
void nextPosMain(LiveAc& ac);
// Steps 2 to 7 of the per-sample step (after the stream holds at least two samples).
void nextPosSample(LiveAc& ac);
// The per-tick advance of the pose; only additions and comparisons (plus a curve evaluation).
void advancePose(LiveAc& ac);

// Knots between samples 0 and 1.
double speedEstimate(const LiveAc& ac);
// Heading change from the current heading to the leg from sample 1 to sample 2, radians.
double turnToNext(const LiveAc& ac);
// The leg to sample 1 in ticks, aimed at the tick at which the sample is due (its report's arrival +
// 30 s): at most a quarter shorter or half longer than the two reports were apart (than the n ticks its
// distance and speed give when sample 0 is no report), so that a late aircraft catches up and an early
// one waits without jumps. n when sample 1 has no due tick or the aircraft is extrapolated.
std::int32_t gf_legTowardsDue(const LiveAc& ac, std::int32_t n);
// Retimes sample 1 to now + n ticks within the limits.
void retimeNext(LiveAc& ac, std::int32_t n);
// Retimes sample 1 to the wanted tick within the limits (and never before now).
void gf_retimeSecondTo(LiveAc& ac, std::int64_t wantedOffsetFromNow);
// Adds a sample to a stream of fewer than two; false when the aircraft is to be removed.
bool extendStream(LiveAc& ac);
// Appends one extrapolated sample, n extrapolations left.
void extrapolateOne(LiveAc& ac, std::int32_t n);

} // namespace qrv
