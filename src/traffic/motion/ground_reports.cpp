// Ground reports as they come in: excursions of the feed held back and dropped, stale speeds replaced.
#include "traffic/motion/ground_reports.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "foundation/geodesy.h"
#include "foundation/log.h"
#include "traffic/motion/motion_common.h"

namespace qrv {

namespace {

constexpr double kMpsPerKt = 1852.0 / 3600.0;
constexpr double kTaxiLimitKt = 45.0;     // faster than any aircraft taxis
constexpr double kRollLimitFactor = 1.4;  // times the lift-off speed: faster than any take-off or landing run
constexpr double kRollLimitRotorKt = 60.0;
constexpr double kSlackM = 25.0;          // the positions' own noise on the ground
constexpr double kTaxiAccelMps2 = 1.0;    // from where it was, an aircraft gets no faster than this
constexpr double kRollAccelMps2 = 2.5;
constexpr double kHeldMaxS = 20.0;        // reports that stay away this long are where the aircraft is
constexpr double kFixMaxAgeS = 60.0;      // an older ground report says nothing about this one
constexpr double kJustLandedS = 60.0;     // after an airborne report the ground reports may still roll fast
constexpr double kImpliedMinSpanS = 3.0;  // the positions' speed is taken over at least this time ...
constexpr double kImpliedMaxSpanS = 12.0; // ... and at most this
constexpr double kStaleMinKt = 15.0;      // a reported speed this far from the positions' speed ...
constexpr double kStaleRatio = 0.5;       // ... and this share of it is stale
constexpr double kRecentFactor = 1.5;     // a taxiing aircraft may speed up to this much ...
constexpr double kRecentMarginKt = 20.0;  // ... plus this within a few seconds

double lf_metres(double lat1, double lon1, double lat2, double lon2)
{
    return gf_distanceNm({lat1, lon1}, {lat2, lon2}) * kMetresPerNm;
}

// The speed between the oldest recorded report within the span before `time` and (lat, lon), knots.
std::optional<double> lf_impliedKt(const GroundReports& g, double lat, double lon, double time, std::size_t skipNewest)
{
    const GroundFix* oldest = nullptr;
    for (std::size_t k = skipNewest; k < g.count; ++k) {
        const GroundFix& f = g.fixes[(g.next + GroundReports::kFixes - 1 - k) % GroundReports::kFixes];
        const double span = time - f.time;
        if (span > kImpliedMaxSpanS) break;
        if (span >= kImpliedMinSpanS) oldest = &f;
    }
    if (oldest == nullptr) return std::nullopt;
    return lf_metres(oldest->lat, oldest->lon, lat, lon) / (time - oldest->time) / kMpsPerKt;
}

void lf_record(GroundReports& g, const StreamSample& s, double time)
{
    g.fixes[g.next] = {s.lat, s.lon, time, s.gs};
    g.next = static_cast<std::uint8_t>((g.next + 1) % GroundReports::kFixes);
    if (g.count < GroundReports::kFixes) ++g.count;
}

void lf_take(GroundReports& g, StreamSample& s, double time)
{
    lf_record(g, s, time);
    // Over a few seconds the positions tell the speed better than a reported one that contradicts them.
    if (const auto implied = lf_impliedKt(g, s.lat, s.lon, time, 1)) {
        if (std::fabs(s.gs - *implied) > std::max(kStaleMinKt, kStaleRatio * *implied)) s.gs = *implied;
    }
}

} // namespace

std::optional<double> gf_groundImpliedKt(const LiveAc& ac)
{
    const GroundReports& g = ac.groundReports;
    if (g.count < 2) return std::nullopt;
    const GroundFix& last = g.last();
    return lf_impliedKt(g, last.lat, last.lon, last.time, 1);
}

double gf_taxiLimitKt() { return kTaxiLimitKt; }

double gf_rollLimitKt(AcCategory category)
{
    const double liftOff = liftOffSpeedKt(category);
    return liftOff > 0.0 ? kRollLimitFactor * liftOff : kRollLimitRotorKt;
}

bool gf_checkGroundReport(LiveAc& ac, StreamSample& s, double dataTime)
{
    GroundReports& g = ac.groundReports;
    if (s.airborne) {
        g.count = 0;
        g.next = 0;
        g.heldSince = 0.0;
        g.airborneUntil = dataTime;
        return true;
    }
    if (ac.category == AcCategory::Rotorcraft) return true;
    if (g.count == 0 || dataTime - g.last().time > kFixMaxAgeS || dataTime <= g.last().time) {
        g.count = 0;
        g.next = 0;
        g.heldSince = 0.0;
        lf_record(g, s, dataTime);
        return true;
    }
    const GroundFix ref = g.last();
    const double dt = dataTime - ref.time;
    const double d = lf_metres(ref.lat, ref.lon, s.lat, s.lon);
    // How fast the aircraft has been going, from the reports taken (without this one).
    const std::optional<double> recent = lf_impliedKt(g, ref.lat, ref.lon, ref.time, 1);
    const double rollLimit = gf_rollLimitKt(ac.category);
    const bool justLanded = g.airborneUntil > 0.0 && dataTime - g.airborneUntil < kJustLandedS;
    const bool runState = ac.takeOffRoll || ac.landingRoll || justLanded;
    // Without a few seconds of ground reports yet, the speed the last one gave stands in for theirs: for
    // the first of them, and on a take-off or landing run (not after an excursion was taken: that
    // report's speed is the jump's).
    const double recentKt = recent.value_or(g.count == 1 || runState ? ref.gs : 0.0);
    const double limitKt = runState
                               ? rollLimit
                               : std::clamp(recentKt * kRecentFactor + kRecentMarginKt, kTaxiLimitKt, rollLimit);
    const bool rolling = limitKt > kTaxiLimitKt;
    const double reachM = limitKt * kMpsPerKt * dt + kSlackM;

    bool take = false;
    bool reanchored = false;
    if (g.heldSince == 0.0) {
        take = d <= reachM;
        if (!take) g.heldSince = dataTime;
    } else {
        // An excursion is held back: a report is taken again where a start from the last report taken
        // could have brought the aircraft, or once the reports have stayed away for long.
        const double v0 = recentKt * kMpsPerKt;
        const double accel = rolling ? kRollAccelMps2 : kTaxiAccelMps2;
        const double startReachM = std::min(v0 * dt + 0.5 * accel * dt * dt, limitKt * kMpsPerKt * dt) + kSlackM;
        take = d <= startReachM;
        if (!take && dataTime - g.heldSince >= kHeldMaxS) {
            // The reports stayed there: that is where the aircraft is. Its ground record starts afresh
            // from here, so that the jump does not count as a speed of its own.
            g.count = 0;
            g.next = 0;
            take = true;
            reanchored = true;
        }
    }
    if (!take) {
        if (!g.outlierLogged) {
            g.outlierLogged = 1;
            gf_log("{} hexid:{}: a ground report {:.0f} m from the last one {:.0f} s before cannot be "
                   "reached on the ground, dropped with the reports there (once per aircraft)",
                   acText(ac), ac.hexid, d, dt);
        }
        return false;
    }
    g.heldSince = 0.0;
    lf_take(g, s, dataTime);
    if (reanchored) g.fixes[(g.next + GroundReports::kFixes - 1) % GroundReports::kFixes].gs = 0.0;
    return true;
}

} // namespace qrv
