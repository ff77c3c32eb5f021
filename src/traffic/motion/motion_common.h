// Small shared pieces of the motion model: tick arithmetic that survives the wrap of the tick counter,
// angle normalisation, sample comparisons, the per-category constants of the motion model and the
// retiming limits.
//
// The tick counter is an i32 that wraps after about 248 days of running. Every comparison of two ticks
// goes through tickDiff, which subtracts modulo 2^32 and reads the result as signed: correct as long as
// the two ticks lie less than 2^31 ticks (about 248 days) apart, which holds for every pair of ticks the
// model compares (a parked aircraft's sample lies at most 7 days ahead).
#pragma once

#include <cmath>
#include <cstdint>

#include "foundation/geodesy.h"
#include "traffic/engine/aircraft.h"

namespace qrv {

// Knots <-> nautical miles per tick (3600 s x 100 ticks).
inline constexpr double kTicksPerHourNm = 360000.0;
// The fewest ticks a leg may take.
inline constexpr std::int32_t kMinLegTicks = 25;
// Two positions closer than this in latitude and in longitude are the same place.
inline constexpr double kSamePlaceDeg = 1e-8;
// ... and closer than this are near each other.
inline constexpr double kNearPlaceDeg = 0.00015;
inline constexpr std::int32_t kLimitTicks = 1000;
inline constexpr std::int32_t kLimitDecayTicks = 100;
inline constexpr std::int32_t kWideLimitTicks = 3000;
inline constexpr std::int32_t kWideDelayTakeOffTicks = 5000;

// a - b in ticks, wrap-safe.
inline std::int32_t tickDiff(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
// t + n ticks, wrapping like the counter does.
inline std::int32_t tickAdd(std::int32_t t, std::int64_t n)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(t) + static_cast<std::uint32_t>(n));
}
// The later of two ticks.
inline std::int32_t tickMax(std::int32_t a, std::int32_t b) { return tickDiff(a, b) >= 0 ? a : b; }
// The counter has reached t.
inline bool tickReached(std::int32_t now, std::int32_t t) { return tickDiff(now, t) >= 0; }

std::int32_t gf_nowTick();

// round(v) as an i32; NaN, infinities and values outside the i32 range throw gsl::narrowing_error
// before any cast is made.
std::int32_t gf_roundToI32(double v);

// Above pi subtract 2 pi, below -pi add 2 pi (one step).
inline double normalisedAngle(double d)
{
    if (d > kPi) return d - kTwoPi;
    if (d < -kPi) return d + kTwoPi;
    return d;
}
// Into [0, 2 pi).
inline double normalisedHeading(double h)
{
    // Every tick of every aircraft comes here with a heading already in range: fmod would give it back
    // unchanged, so the comparison is enough.
    if (!(h >= 0.0 && h < kTwoPi)) h = std::fmod(h, kTwoPi);
    if (h < 0.0) h += kTwoPi;
    if (h > 6.283185307178586) h = 0.0;
    return h;
}

inline LatLon posOf(const StreamSample& s) { return {s.lat, s.lon}; }
inline LatLon posOf(const LiveAc& ac) { return {ac.lat, ac.lon}; }
inline bool samePlace(double lat1, double lon1, double lat2, double lon2)
{
    return std::fabs(lat1 - lat2) < kSamePlaceDeg && std::fabs(lon1 - lon2) < kSamePlaceDeg;
}
inline bool samePlace(const StreamSample& a, const StreamSample& b) { return samePlace(a.lat, a.lon, b.lat, b.lon); }
inline bool nearPlace(const StreamSample& a, const StreamSample& b)
{
    return std::fabs(a.lat - b.lat) < kNearPlaceDeg && std::fabs(a.lon - b.lon) < kNearPlaceDeg;
}

// Per-category constants of the motion model (std::out_of_range for a category without a row).
double liftOffSpeedKt(AcCategory category);
double maxBankRad(AcCategory category);
double bankChangePerTickRad(AcCategory category);
double pitchChangePerTickRad(AcCategory category);

// The retiming limits: widened for turns and transitions, decaying back by 100 ticks per sample.
void gf_widenLimits(LiveAc& ac);
void gf_decayLimits(LiveAc& ac);

// n(e): ticks left until the sample's play tick, at least 25 (also when it has passed).
std::int32_t ticksLeft(const StreamSample& e);

// Turns the heading towards target at the full ground turn rate, with a dead band of half a degree.
void gf_turnTowards(LiveAc& ac, double targetRad);

} // namespace qrv
