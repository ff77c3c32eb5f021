#include "traffic/motion/motion_common.h"

#include <array>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include <gsl/gsl>

#include "traffic/engine/traffic_queue.h"

namespace qrv {

namespace {

// Lift-off speed (kt), largest bank, bank change per tick and pitch change per tick (degrees).
struct MotionRow {
    AcCategory category;
    double liftOffKt;
    double maxBankDeg;
    double bankPerTickDeg;
    double pitchPerTickDeg;
};

constexpr std::array<MotionRow, kAcCategoryCount> kMotionRows{{
    {AcCategory::Light, 90.0, 40.0, 0.035, 0.01},
    {AcCategory::Buzjets, 110.0, 35.0, 0.0275, 0.0085},
    {AcCategory::Large, 140.0, 30.0, 0.02, 0.0075},
    {AcCategory::Heavy, 150.0, 20.0, 0.015, 0.005},
    {AcCategory::HighPerf, 220.0, 90.0, 0.1, 0.03},
    {AcCategory::Rotorcraft, 0.0, 75.0, 0.06, 0.03},
}};

using CategoryMap = std::unordered_map<std::uint32_t, double>;

template <class F> CategoryMap lf_buildMap(F column)
{
    CategoryMap map;
    for (const MotionRow& row : kMotionRows) map.emplace(static_cast<std::uint32_t>(row.category), column(row));
    return map;
}

double lf_lookup(const CategoryMap& map, AcCategory category)
{
    auto it = map.find(static_cast<std::uint32_t>(category));
    if (it == map.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
    return it->second;
}

} // namespace

std::int32_t gf_nowTick() { return g_tickCounter.load(std::memory_order_relaxed); }

std::int32_t gf_roundToI32(double v)
{
    // A cast of NaN or of a value out of range is undefined, so the check comes first.
    if (!std::isfinite(v)) throw gsl::narrowing_error();
    const double r = std::round(v);
    if (r < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        r > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        throw gsl::narrowing_error();
    return static_cast<std::int32_t>(r);
}

double liftOffSpeedKt(AcCategory category)
{
    static const CategoryMap map = lf_buildMap([](const MotionRow& r) { return r.liftOffKt; });
    return lf_lookup(map, category);
}

double maxBankRad(AcCategory category)
{
    static const CategoryMap map = lf_buildMap([](const MotionRow& r) { return r.maxBankDeg * kDeg2Rad; });
    return lf_lookup(map, category);
}

double bankChangePerTickRad(AcCategory category)
{
    static const CategoryMap map = lf_buildMap([](const MotionRow& r) { return r.bankPerTickDeg * kDeg2Rad; });
    return lf_lookup(map, category);
}

double pitchChangePerTickRad(AcCategory category)
{
    static const CategoryMap map = lf_buildMap([](const MotionRow& r) { return r.pitchPerTickDeg * kDeg2Rad; });
    return lf_lookup(map, category);
}

void gf_widenLimits(LiveAc& ac)
{
    ac.maxAdvance = kWideLimitTicks;
    ac.maxDelay = ac.takeOffRoll ? kWideDelayTakeOffTicks : kWideLimitTicks;
}

void gf_decayLimits(LiveAc& ac)
{
    if (ac.maxAdvance > kLimitTicks) ac.maxAdvance = std::max(ac.maxAdvance - kLimitDecayTicks, kLimitTicks);
    if (ac.maxDelay > kLimitTicks) ac.maxDelay = std::max(ac.maxDelay - kLimitDecayTicks, kLimitTicks);
}

std::int32_t ticksLeft(const StreamSample& e)
{
    const std::int32_t n = tickDiff(e.playTick, gf_nowTick());
    return n >= kMinLegTicks ? n : kMinLegTicks;
}

void gf_turnTowards(LiveAc& ac, double targetRad)
{
    const double h = ac.heading * kRad2Deg;
    const double t = targetRad * kRad2Deg;
    if (std::fabs(h - t) <= 0.5) return;
    const bool right = (h <= 180.0 && h < t && t < h + 180.0) || (h > 180.0 && (t >= h || t <= h - 180.0));
    ac.heading = normalisedHeading(ac.heading + (right ? 1.0 : -1.0) * ac.groundTurnRateNow);
}

} // namespace qrv
