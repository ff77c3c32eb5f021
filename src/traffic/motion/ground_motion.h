// The ground half of the motion model: taxi corners rounded into quadratic Bezier curves in a local
// plane, midway samples where the speed changes strongly, a turn rate adapted to the time available,
// retiming so that the speed stays plausible, and throttle, flaps and spoilers on the ground including
// the end of a landing run. The moves at a stand are the stand code's; this file calls them.
#pragma once

#include "foundation/geodesy.h"
#include "traffic/engine/aircraft.h"

namespace qrv {

// Metres per degree of latitude in the curve's local plane.
inline constexpr double kMetresPerDegree = 111132.95;

// Ground pre-step of the per-sample step (in groundMode).
void nextPosGround(LiveAc& ac);
// Ground step after the per-tick position increments are set.
void groundStep(LiveAc& ac);
// Retimes sample 1 and adapts the ground turn rate to the ticks available.
void groundRetime(LiveAc& ac);

// Rounds the corner at sample 1 into a curve from the pose through sample 1 to sample 2, which then
// becomes sample 1.
void buildCurve(LiveAc& ac);
// The point and direction (radians, [0, 2 pi)) of the curve at t; false when no curve is in use or t
// lies outside it.
bool evaluateCurve(const TaxiCurve& curve, double t, LatLon& point, double& direction);
// Inserts a sample halfway between samples 0 and 1.
void insertMidSample(LiveAc& ac);
// Inserts a midway sample when the speed changes by more than 5 kt over 100 m or more.
void speedChangeCheck(LiveAc& ac);
// The curve part of the per-tick advance.
void curveAdvance(LiveAc& ac);

} // namespace qrv
