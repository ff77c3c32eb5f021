// The ground half of the motion model: taxi corners rounded into quadratic Bezier curves in a local
// plane, midway samples where the speed changes strongly, a turn rate adapted to the time available,
// retiming so that the speed stays plausible, and throttle, flaps and spoilers on the ground including
// the end of a landing run. The moves at a stand are the stand code's; this file calls them.
#pragma once

#include <optional>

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

// The speed along a ground leg of n ticks, in the leg's mean speed: from v0, rising by at most up and
// falling by at most down per tick (more only where the leg leaves no other way to reach its end on
// time), ending standing when stop is set. nullopt: the leg is flown at one speed.
std::optional<LegRamp> gf_planRamp(double n, double v0, double up, double down, bool stop);
// The way along a planned leg after t ticks and the speed at t, in the leg's mean speed.
double gf_rampWay(const LegRamp& r, double t);
double gf_rampSpeed(const LegRamp& r, double t);
// The share of the leg's mean step the aircraft moves this tick; the ramp moves on by a tick.
double gf_rampStep(LegRamp& r);
// A taxiing aircraft moving at 5 kt or more whose reports stand for less than 4 s before they move on
// goes on to the report after them: the feed repeated a position (the standing samples are erased).
void gf_skipShortStand(LiveAc& ac);
// A taxiing aircraft whose next sample stands where it is while it still moves brakes to a stop on its
// heading.
void gf_coastToAStop(LiveAc& ac);
// The ground speed the aircraft moves at now, knots.
double gf_groundSpeedNowKt(const LiveAc& ac);

} // namespace qrv
