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
constexpr double kMinFixSpanS = 1.0;      // two places this far apart in time tell a speed
constexpr double kImpliedFallbackSpanS = 30.0; // with no report in the span, an older one up to this
constexpr double kSamePlaceM = 5.0;       // a report this close to the last one taken is at the same place
constexpr double kSeenSameM = 3.0;        // ... and to the one seen before: its position was repeated
// A standing aircraft stays at its anchor while its reports stay within the noise, hop round it or go
// back and forth; it leaves when they move away from it step by step, in one direction, far enough and
// for long enough (the play delay leaves the time to look), or when they stay at another place.
constexpr double kStandingKt = 5.0;       // a first report this slow is of a standing aircraft
constexpr double kStillS = 20.0;          // taxiing with no new place for this long: standing
constexpr double kStillM = 10.0;
constexpr double kLeaveS = 8.0;           // the reports move away for this long ...
constexpr double kLeaveM = 40.0;          // ... to this far from the anchor ...
constexpr double kLeaveAfterHopM = 150.0; // (after a hop: this far from where they hopped to, ...
constexpr double kSteadyMps = 15.0;       // ... at no more than this from each place to the next)
constexpr double kLeaveBearingDeg = 45.0; // ... within this of the bearing they left in ...
constexpr double kLeaveBearingFromM = 10.0; // (taken once they are this far)
constexpr double kLeaveBackM = 20.0;      // ... and never this much back towards it
constexpr double kLeaveFarthestM = 5.0;   // the report that starts the departure is the farthest so far
constexpr double kAwayS = 30.0;           // away from the anchor this long ...
constexpr double kStayS = 20.0;           // ... and at one place this long: the aircraft stands there
constexpr double kCameBackS = 5.0;        // reports back at a place this old, after going away: standing
constexpr std::uint8_t kLoggedExcursion = 1;
constexpr std::uint8_t kLoggedHops = 2;

double lf_metres(double lat1, double lon1, double lat2, double lon2)
{
    return gf_distanceNm({lat1, lon1}, {lat2, lon2}) * kMetresPerNm;
}

// The speed between the oldest recorded report within the span before `time` and (lat, lon), knots (or,
// when a position was repeated for long, the one before it).
std::optional<double> lf_impliedKt(const GroundReports& g, double lat, double lon, double time, std::size_t skipNewest)
{
    const GroundFix* oldest = nullptr;
    for (std::size_t k = skipNewest; k < g.count; ++k) {
        const GroundFix& f = g.fixes[(g.next + GroundReports::kFixes - 1 - k) % GroundReports::kFixes];
        const double span = time - f.time;
        if (span > kImpliedMaxSpanS) {
            if (oldest == nullptr && span <= kImpliedFallbackSpanS) oldest = &f;
            break;
        }
        if (span >= kImpliedMinSpanS) oldest = &f;
    }
    if (oldest == nullptr) return std::nullopt;
    return lf_metres(oldest->lat, oldest->lon, lat, lon) / (time - oldest->time) / kMpsPerKt;
}

// A fix per place: a report at the place of the last fix (a repeated or jittering position) keeps the
// time the aircraft came there, so that the next move is judged from it.
void lf_record(GroundReports& g, const StreamSample& s, double time)
{
    if (g.count > 0 && lf_metres(g.last().lat, g.last().lon, s.lat, s.lon) < kSamePlaceM) return;
    g.fixes[g.next] = {s.lat, s.lon, time, s.gs};
    g.next = static_cast<std::uint8_t>((g.next + 1) % GroundReports::kFixes);
    if (g.count < GroundReports::kFixes) ++g.count;
}

void lf_restart(GroundReports& g)
{
    g.count = 0;
    g.next = 0;
    g.heldSince = 0.0;
}

void lf_stand(GroundReports& g, double lat, double lon, double time)
{
    g.standing = 1;
    g.anchorLat = lat;
    g.anchorLon = lon;
    g.nearTime = time;
    g.awaySince = 0.0;
    g.leavingSince = 0.0;
    g.staySince = 0.0;
}

void lf_move(GroundReports& g, double time)
{
    g.standing = 0;
    g.movingSince = time;
    g.heldSince = 0.0;
}

// The report says where the standing aircraft is: at its anchor, standing.
void lf_pin(const GroundReports& g, StreamSample& s)
{
    s.lat = g.anchorLat;
    s.lon = g.anchorLon;
    s.gs = 0.0;
}

// The time of a place the reports have come back to, after going farther away in between (newest
// first: the place a few seconds back within the noise of this report), or 0: reports that go back and
// forth between places are of a standing aircraft, not one taxiing, which would have moved on.
double lf_cameBackFrom(const GroundReports& g, const StreamSample& s, double time)
{
    bool wentAway = false;
    for (std::size_t k = 0; k < g.count; ++k) {
        const GroundFix& f = g.fixes[(g.next + GroundReports::kFixes - 1 - k) % GroundReports::kFixes];
        const double m = lf_metres(f.lat, f.lon, s.lat, s.lon);
        if (m > kLeaveM) wentAway = true;
        else if (wentAway && m <= kSlackM && time - f.time >= kCameBackS) return f.time;
    }
    return 0.0;
}

// A standing aircraft's report. The reports away from the anchor were pinned to it: when they turn out
// to be a departure, the standing samples made of them are taken back (those not played yet), so that
// the aircraft leaves when its reports left.
bool lf_standingReport(LiveAc& ac, StreamSample& s, double time, const LatLon& seen, double seenPlaceSince)
{
    GroundReports& g = ac.groundReports;
    const double d = lf_metres(g.anchorLat, g.anchorLon, s.lat, s.lon);
    if (d <= kSlackM) {
        g.nearTime = time;
        g.awaySince = 0.0;
        g.leavingSince = 0.0;
        g.staySince = 0.0;
        lf_pin(g, s);
        return true;
    }
    if (g.awaySince == 0.0) g.awaySince = time;
    // The departure window: from the anchor when its first report left it step by step, else from
    // that report (after a hop only a long way in one direction is a departure).
    double fromStartM = lf_metres(g.leavingLat, g.leavingLon, s.lat, s.lon);
    if (g.leavingSince != 0.0 && g.leavingBearingSet) {
        const double bearing = gf_bearing({g.leavingLat, g.leavingLon}, posOf(s));
        if (std::fabs(normalisedAngle(bearing - g.leavingBearing)) > kLeaveBearingDeg * kDeg2Rad ||
            fromStartM < g.leavingFarthestM - kLeaveBackM)
            g.leavingSince = 0.0; // back, or off to another side: not one departure
    }
    if (g.leavingSince == 0.0) {
        // A departure's first report lies where a start from the last report's place could have brought
        // the aircraft; a hop lies farther.
        const double age = std::max(time - seenPlaceSince, 0.0);
        const double startM =
            std::min(0.5 * kTaxiAccelMps2 * age * age, kTaxiLimitKt * kMpsPerKt * age) + kSlackM;
        g.leavingSince = time;
        g.leavingFromAnchor = g.awaySince == time && lf_metres(seen.lat, seen.lon, s.lat, s.lon) <= startM ? 1 : 0;
        g.leavingLat = g.leavingFromAnchor ? g.anchorLat : s.lat;
        g.leavingLon = g.leavingFromAnchor ? g.anchorLon : s.lon;
        g.leavingBearingSet = 0;
        g.leavingSteady = 1;
        g.leavingFarthestM = 0.0;
        fromStartM = lf_metres(g.leavingLat, g.leavingLon, s.lat, s.lon);
    } else {
        // Every step of a taxiing aircraft, from when the last position came, at taxiing speed.
        const double age = std::max(time - seenPlaceSince, 0.0);
        if (lf_metres(seen.lat, seen.lon, s.lat, s.lon) > kSteadyMps * age + kSlackM) g.leavingSteady = 0;
    }
    if (!g.leavingBearingSet && fromStartM >= kLeaveBearingFromM) {
        g.leavingBearing = gf_bearing({g.leavingLat, g.leavingLon}, posOf(s));
        g.leavingBearingSet = 1;
    }
    g.leavingFarthestM = std::max(g.leavingFarthestM, fromStartM);
    if (g.staySince == 0.0 || lf_metres(g.stayLat, g.stayLon, s.lat, s.lon) > kSlackM) {
        g.stayLat = s.lat;
        g.stayLon = s.lon;
        g.staySince = time;
    }
    const bool leaves = time - g.leavingSince >= kLeaveS &&
                        (g.leavingFromAnchor ? fromStartM >= kLeaveM : g.leavingSteady && fromStartM >= kLeaveAfterHopM) &&
                        fromStartM >= g.leavingFarthestM - kLeaveFarthestM;
    const bool standsElsewhere = time - g.awaySince >= kAwayS && time - g.staySince >= kStayS;
    if (leaves) {
        const std::int32_t leftTick = tickAdd(s.playTick, -gf_roundToI32((time - g.nearTime) * 100.0));
        // (The leg being played and its start stay.)
        while (ac.stream.size() > 2 && samePlace(ac.stream.back().lat, ac.stream.back().lon, g.anchorLat, g.anchorLon) &&
               tickDiff(ac.stream.back().playTick, leftTick) > 0)
            ac.stream.pop_back();
        s.gs = d / std::max(time - g.nearTime, 1.0) / kMpsPerKt;
        // Waiting where it stood (its standing samples were too alike to be taken), it leaves from
        // there: no reappearance far from where it waits.
        ac.holding = 0;
        ac.holdStartTick = 0;
        lf_move(g, time);
        lf_record(g, s, time);
        return true;
    }
    if (standsElsewhere) {
        // The reports have stayed at another place: the aircraft stands there now.
        lf_restart(g);
        lf_record(g, s, time);
        lf_stand(g, s.lat, s.lon, time);
        return true;
    }
    if (!(g.outlierLogged & kLoggedHops) && d > kLeaveM) {
        g.outlierLogged |= kLoggedHops;
        gf_log("{} hexid:{}: standing, its ground reports hop {:.0f} m from where it stands; it stays there "
               "until they move away (once per aircraft)",
               acText(ac), ac.hexid, d);
    }
    lf_pin(g, s);
    return true;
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
        lf_restart(g);
        g.standing = 0;
        g.seenTime = 0.0;
        g.airborneUntil = dataTime;
        return true;
    }
    if (ac.category == AcCategory::Rotorcraft) return true;
    const bool justLanded = g.airborneUntil > 0.0 && dataTime - g.airborneUntil < kJustLandedS;
    const bool runState = ac.takeOffRoll || ac.landingRoll || justLanded;
    const bool fresh = g.count == 0 || g.seenTime == 0.0 || dataTime - g.seenTime > kFixMaxAgeS || dataTime <= g.seenTime;
    // The report seen before this one, and since when its position was there (a repeated position is
    // an old one: the aircraft may have moved on meanwhile).
    const LatLon seen{g.seenLat, g.seenLon};
    const double seenPlaceSince = g.seenPlaceSince;
    if (fresh || lf_metres(g.seenLat, g.seenLon, s.lat, s.lon) > kSeenSameM) g.seenPlaceSince = dataTime;
    g.seenLat = s.lat;
    g.seenLon = s.lon;
    g.seenTime = dataTime;
    if (fresh) {
        lf_restart(g);
        lf_record(g, s, dataTime);
        // (A report moving at more than a crawl starts a moving aircraft.)
        if (runState || s.gs > kStandingKt) lf_move(g, dataTime);
        else lf_stand(g, s.lat, s.lon, dataTime);
        return true;
    }
    if (g.standing && runState) lf_move(g, dataTime);
    if (g.standing) return lf_standingReport(ac, s, dataTime, seen, seenPlaceSince);

    const GroundFix ref = g.last();
    const double dt = dataTime - ref.time;
    const double d = lf_metres(ref.lat, ref.lon, s.lat, s.lon);
    // How fast the aircraft has been going, from the reports taken (without this one).
    const std::optional<double> recent = lf_impliedKt(g, ref.lat, ref.lon, ref.time, 1);
    const double rollLimit = gf_rollLimitKt(ac.category);
    // Without a few seconds of ground reports yet, the speed the last one gave stands in for theirs: for
    // the first of them, and on a take-off or landing run (not after an excursion was taken: that
    // report's speed is the jump's).
    double recentKt = recent.value_or(g.count == 1 || runState ? ref.gs : 0.0);
    if (!recent && g.count >= 2) {
        // Two places only a moment apart: the speed between them.
        const GroundFix& before = g.fixes[(g.next + GroundReports::kFixes - 2) % GroundReports::kFixes];
        if (ref.time - before.time >= kMinFixSpanS)
            recentKt = lf_metres(before.lat, before.lon, ref.lat, ref.lon) / (ref.time - before.time) / kMpsPerKt;
    }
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
        if (!(g.outlierLogged & kLoggedExcursion)) {
            g.outlierLogged |= kLoggedExcursion;
            gf_log("{} hexid:{}: a ground report {:.0f} m from the last one {:.0f} s before cannot be "
                   "reached on the ground, dropped with the reports there (once per aircraft)",
                   acText(ac), ac.hexid, d, dt);
        }
        return false;
    }
    g.heldSince = 0.0;
    if (!runState && !reanchored) {
        if (const double since = lf_cameBackFrom(g, s, dataTime); since != 0.0) {
            // The samples made of the reports since they were last here are not played yet (the play
            // delay): taken back, the aircraft stands where they came back to.
            const std::int32_t backTick = tickAdd(s.playTick, -gf_roundToI32((dataTime - since) * 100.0));
            while (ac.stream.size() > 2 && tickDiff(ac.stream.back().playTick, backTick) > 0) ac.stream.pop_back();
            lf_restart(g);
            lf_record(g, s, dataTime);
            lf_stand(g, s.lat, s.lon, dataTime);
            lf_pin(g, s);
            return true;
        }
    }
    lf_take(g, s, dataTime);
    if (reanchored) g.fixes[(g.next + GroundReports::kFixes - 1) % GroundReports::kFixes].gs = 0.0;
    // No new place for a while: the aircraft stands.
    if (!runState && dataTime - g.movingSince >= kStillS && dataTime - g.last().time >= kStillS &&
        lf_metres(g.last().lat, g.last().lon, s.lat, s.lon) <= kStillM)
        lf_stand(g, g.last().lat, g.last().lon, dataTime);
    return true;
}

} // namespace qrv
