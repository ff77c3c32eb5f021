#include "traffic/motion/motion_common.h"

#include <array>
#include <limits>
#include <stdexcept>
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

static_assert(
    [] {
        for (std::size_t i = 0; i < kMotionRows.size(); ++i)
            if (static_cast<std::size_t>(kMotionRows[i].category) != i) return false;
        return true;
    }(),
    "the rows are in the categories' order");

// Looked up at every leg end: the category's value is the row's index, so a lookup reads a line or two
// of read-only memory and nothing else (a hashed table's buckets and nodes are lines of their own, cold
// after the tick's sleep).
const MotionRow& lf_row(AcCategory category)
{
    const auto i = static_cast<std::size_t>(category);
    if (i >= kMotionRows.size()) throw std::out_of_range("invalid unordered_map<K, T> key");
    return kMotionRows[i];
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
    return lf_row(category).liftOffKt;
}

double maxBankRad(AcCategory category)
{
    return lf_row(category).maxBankDeg * kDeg2Rad;
}

double bankChangePerTickRad(AcCategory category)
{
    return lf_row(category).bankPerTickDeg * kDeg2Rad;
}

double pitchChangePerTickRad(AcCategory category)
{
    return lf_row(category).pitchPerTickDeg * kDeg2Rad;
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
