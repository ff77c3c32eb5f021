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
constexpr double kFrozenM = 0.5;          // (this close: repeated exactly, the feed did not update it)
constexpr double kStaleRepeatS = 5.0;     // a rolling aircraft's position repeated this soon is stale
// A standing aircraft stays at its anchor while its reports stay within the noise, hop round it or go
// back and forth; it leaves when they move away from it step by step, in one direction, far enough and
// for long enough (the play delay leaves the time to look), or when they stay at another place.
constexpr double kStillS = 20.0;          // taxiing with no new place for this long: standing
constexpr double kStillM = 10.0;
constexpr double kLeaveS = 8.0;           // the reports move away for this long ...
constexpr double kLeaveM = 40.0;          // ... to this far from the anchor ...
constexpr double kLeaveAfterHopM = 150.0; // (after a hop: this far from where they hopped to, ...
constexpr double kSteadyMps = 15.0;       // ... at no more than this from each place to the next)
constexpr double kLeaveBearingDeg = 45.0; // ... within this of the bearing they left in ...
constexpr double kLeaveBearingFromM = 10.0; // (taken once they are this far)
constexpr double kLeaveBackM = 20.0;      // ... and never this much back towards it
constexpr double kLeaveBackShare = 0.15;  // (or this share of their way, on a long one)
constexpr double kLeaveOnM = 25.0;        // ... having moved on this far from where they first were away
constexpr std::uint8_t kRunPlaces = 4;    // reports at this many places in one direction, this far, ...
constexpr double kRunM = 200.0;           // ... faster than taxiing over a few seconds: a take-off run
constexpr double kTakeBackMaxS = 25.0;    // samples of at most this long ago are not played yet
constexpr double kLeaveFarthestM = 5.0;   // the report that starts the departure is the farthest so far
constexpr double kAwayS = 30.0;           // away from the anchor this long ...
constexpr double kStayS = 20.0;           // ... and at one place this long: the aircraft stands there
constexpr double kCameBackS = 5.0;        // reports back at a place this old, after going away: standing
constexpr std::uint8_t kStepByStep = 1;   // how the departure window's first report left the anchor
constexpr std::uint8_t kCaughtUp = 2;
constexpr std::uint8_t kRunStart = 3;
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
    g.nearSince = time;
    g.awaySince = 0.0;
    g.leavingSince = 0.0;
    g.staySince = 0.0;
}

void lf_move(GroundReports& g, double time)
{
    g.standing = 0;
    g.visitedCount = 0;
    g.visitedNext = 0;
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

// Places the reports of a standing aircraft went to and left again: reports that come back to one
// go back and forth between places, and show no departure.
void lf_visit(GroundReports& g, double lat, double lon)
{
    g.visitedLat[g.visitedNext] = lat;
    g.visitedLon[g.visitedNext] = lon;
    g.visitedNext = static_cast<std::uint8_t>((g.visitedNext + 1) % GroundReports::kVisited);
    if (g.visitedCount < GroundReports::kVisited) ++g.visitedCount;
}

bool lf_visited(const GroundReports& g, const StreamSample& s)
{
    for (std::size_t k = 0; k < g.visitedCount; ++k)
        if (lf_metres(g.visitedLat[k], g.visitedLon[k], s.lat, s.lon) <= kSlackM) return true;
    return false;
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

// The report before this one, and since when its position was there: the last one checked, or one the
// intake dropped after it.
struct lf_Place {
    double lat, lon, placeSince, frozenSince;
};
lf_Place lf_before(const GroundReports& g)
{
    if (g.notedTime > g.seenTime) return {g.notedLat, g.notedLon, g.notedPlaceSince, g.notedFrozenSince};
    return {g.seenLat, g.seenLon, g.seenPlaceSince, g.seenFrozenSince};
}

// The ring of fixes holds the anchor alone, where the standing aircraft is, since it was last there.
void lf_ringAtAnchor(GroundReports& g)
{
    lf_restart(g);
    g.fixes[0] = {g.anchorLat, g.anchorLon, g.nearTime, 0.0};
    g.count = 1;
    g.next = 1;
}

// A standing aircraft's report. The reports away from the anchor were pinned to it: when they turn out
// to be a departure, the standing samples made of them are taken back (those not played yet), so that
// the aircraft leaves when its reports left. The ring of fixes holds the reports of the departure
// window: when the aircraft leaves, the taxiing rules go on from them.
// (seenFrozenSince: since when the last report's position was repeated exactly; a position that
// changes, if by a little, is where the aircraft is.)
bool lf_standingReport(LiveAc& ac, StreamSample& s, double time, const LatLon& seen, double seenFrozenSince)
{
    GroundReports& g = ac.groundReports;
    const double d = lf_metres(g.anchorLat, g.anchorLon, s.lat, s.lon);
    if (d <= kSlackM) {
        if (g.staySince != 0.0) lf_visit(g, g.stayLat, g.stayLon);
        g.nearTime = time;
        g.nearSince = g.seenFrozenSince;
        if (g.leavingSince != 0.0) lf_ringAtAnchor(g);
        g.awaySince = 0.0;
        g.leavingSince = 0.0;
        g.staySince = 0.0;
        lf_pin(g, s);
        return true;
    }
    if (g.awaySince == 0.0) g.awaySince = time;
    // Each step from when the last report's place came: at taxiing speed, at a run's speed at most, or
    // a hop, from which the departure window starts again.
    const double age = std::max(time - seenFrozenSince, 0.0);
    const double stepM = lf_metres(seen.lat, seen.lon, s.lat, s.lon);
    if (g.leavingSince != 0.0) {
        const double fromStartM = lf_metres(g.leavingLat, g.leavingLon, s.lat, s.lon);
        bool off = stepM > gf_rollLimitKt(ac.category) * kMpsPerKt * age + kSlackM;
        if (g.leavingBearingSet) {
            const double bearing = gf_bearing({g.leavingLat, g.leavingLon}, posOf(s));
            off = off || std::fabs(normalisedAngle(bearing - g.leavingBearing)) > kLeaveBearingDeg * kDeg2Rad ||
                  fromStartM < g.leavingFarthestM - std::max(kLeaveBackM, kLeaveBackShare * g.leavingFarthestM);
        }
        if (off) g.leavingSince = 0.0; // back, off to another side or a hop: not one departure
        else if (stepM > kSteadyMps * age + kSlackM) g.leavingSteady = 0;
    }
    if (g.leavingSince == 0.0) {
        // The window's first report. A departure's first report lies where a start from the last
        // report's place could have brought the aircraft; a hop lies farther.
        // A long jump after a position repeated for long is a feed catching up with an aircraft that
        // has moved meanwhile: it goes on from there, in any direction. A start faster than taxiing
        // is a take-off run's, if its reports go on as one.
        const double startM =
            std::min(0.5 * kTaxiAccelMps2 * age * age, kTaxiLimitKt * kMpsPerKt * age) + kSlackM;
        const double runStartM = std::min(0.5 * kRollAccelMps2 * age * age,
                                          gf_rollLimitKt(ac.category) * kMpsPerKt * age) + kSlackM;
        g.leavingSince = time;
        g.leavingFromAnchor = g.awaySince != time ? 0
                              : stepM <= startM   ? (stepM > kLeaveM && age >= kStillS ? kCaughtUp : kStepByStep)
                              : stepM <= runStartM ? kRunStart
                                                   : 0;
        // (From the anchor when its first report left it step by step, else from that report.)
        const bool fromAnchor = g.leavingFromAnchor == kStepByStep || g.leavingFromAnchor == kRunStart;
        g.leavingLat = fromAnchor ? g.anchorLat : s.lat;
        g.leavingLon = fromAnchor ? g.anchorLon : s.lon;
        g.leavingFirstM = fromAnchor ? d : 0.0;
        g.leavingBearingSet = 0;
        g.leavingSteady = 1;
        g.leavingFarthestM = 0.0;
        lf_restart(g);
    }
    lf_record(g, s, g.seenPlaceSince);
    const double fromStartM = lf_metres(g.leavingLat, g.leavingLon, s.lat, s.lon);
    if (!g.leavingBearingSet && fromStartM >= kLeaveBearingFromM) {
        g.leavingBearing = gf_bearing({g.leavingLat, g.leavingLon}, posOf(s));
        g.leavingBearingSet = 1;
    }
    g.leavingFarthestM = std::max(g.leavingFarthestM, fromStartM);
    if (g.staySince == 0.0 || lf_metres(g.stayLat, g.stayLon, s.lat, s.lon) > kSlackM) {
        if (g.staySince != 0.0) lf_visit(g, g.stayLat, g.stayLon);
        g.stayLat = s.lat;
        g.stayLon = s.lon;
        g.staySince = time;
    }
    // It leaves when the reports have moved away step by step and moved on from where they first
    // were away (reports that go to another place and stay there, or come back, are no departure), or
    // after a hop have gone a long way steadily; at once when they move at a run's speed (a take-off).
    const bool farthest = fromStartM >= g.leavingFarthestM - kLeaveFarthestM;
    const bool departs = time - g.leavingSince >= kLeaveS && g.leavingSteady && farthest &&
                         g.leavingFromAnchor != kRunStart && !lf_visited(g, s) &&
                         fromStartM >= (g.leavingFromAnchor == kStepByStep ? std::max(kLeaveM, g.leavingFirstM + kLeaveOnM)
                                        : g.leavingFromAnchor == kCaughtUp ? kLeaveOnM
                                                                           : kLeaveAfterHopM) &&
                         (g.leavingFromAnchor != 0 || g.count >= kRunPlaces);
    const std::optional<double> windowKt =
        g.count >= kRunPlaces ? lf_impliedKt(g, s.lat, s.lon, time, 1) : std::nullopt;
    const bool runs = g.leavingFromAnchor && farthest && fromStartM >= kRunM && windowKt && *windowKt >= kTaxiLimitKt;
    const bool standsElsewhere = time - g.awaySince >= kAwayS && time - g.staySince >= kStayS && !lf_visited(g, s);
    if (departs || runs) {
        // (The leg being played and its start stay; a position frozen at the anchor counts from when it
        // came, as far back as samples are not played yet.)
        const double leftTime = std::min(g.nearTime, std::max(g.nearSince, time - kTakeBackMaxS));
        const std::int32_t leftTick = tickAdd(s.playTick, -gf_roundToI32((time - leftTime) * 100.0));
        const auto atAnchor = [&g](const StreamSample& x) {
            return lf_metres(x.lat, x.lon, g.anchorLat, g.anchorLon) <= kSlackM;
        };
        while (ac.stream.size() > 2 && atAnchor(ac.stream.back()) &&
               tickDiff(ac.stream.back().playTick, leftTick) > 0)
            ac.stream.pop_back();
        // Standing samples at the anchor that are left are due no later than when it left.
        const std::int32_t soonest = tickAdd(gf_nowTick(), 1);
        for (std::size_t i = 0; i < ac.stream.size(); ++i) {
            StreamSample& x = ac.stream[i];
            if (!atAnchor(x) || tickDiff(x.playTick, leftTick) <= 0) continue;
            x.playTick = tickMax(leftTick, i > 0 ? ac.stream[i - 1].playTick : soonest);
            x.dueTick = x.playTick;
        }
        // It stands there until then: the leg away starts when the reports left.
        if (!ac.stream.empty() && atAnchor(ac.stream.back()) &&
            tickDiff(leftTick, ac.stream.back().playTick) >= kMinLegTicks && tickDiff(leftTick, soonest) > 0) {
            StreamSample still = ac.stream.back();
            still.playTick = leftTick;
            still.dueTick = leftTick;
            still.gs = 0.0;
            still.noMove = 1;
            ac.stream.push_back(still);
        }
        // (From standing, the speed it has reached is twice its mean speed since: taxiing at most,
        // unless its reports move faster.)
        const bool fast = windowKt && *windowKt > kTaxiLimitKt;
        s.gs = std::min(2.0 * d / std::max(time - leftTime, 1.0) / kMpsPerKt,
                        fast ? gf_rollLimitKt(ac.category) : kTaxiLimitKt);
        // Waiting where it stood (its standing samples were too alike to be taken), it leaves from
        // there: no reappearance far from where it waits.
        ac.holding = 0;
        ac.holdStartTick = 0;
        lf_move(g, time);
        return true;
    }
    if (standsElsewhere) {
        // The reports have stayed at another place: the aircraft stands there now (and where it stood
        // is one of the places they may go back to).
        lf_visit(g, g.anchorLat, g.anchorLon);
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

// (placeSince: when the report's position first came, a repeated one an old one.)
void lf_take(GroundReports& g, StreamSample& s, double placeSince)
{
    lf_record(g, s, placeSince);
    // Over a few seconds the positions tell the speed better than a reported one that contradicts them.
    if (const auto implied = lf_impliedKt(g, s.lat, s.lon, placeSince, 1)) {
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

void gf_noteGroundReport(LiveAc& ac, const StreamSample& s, double dataTime)
{
    GroundReports& g = ac.groundReports;
    if (s.airborne || g.seenTime == 0.0 || !(dataTime > std::max(g.seenTime, g.notedTime))) return;
    const lf_Place before = lf_before(g);
    const double m = lf_metres(before.lat, before.lon, s.lat, s.lon);
    g.notedPlaceSince = m > kSeenSameM ? dataTime : before.placeSince;
    g.notedFrozenSince = m > kFrozenM ? dataTime : before.frozenSince;
    g.notedLat = s.lat;
    g.notedLon = s.lon;
    g.notedTime = dataTime;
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
    const double seenFrozenSince = g.seenFrozenSince;
    const lf_Place before = lf_before(g);
    const double beforeM = lf_metres(before.lat, before.lon, s.lat, s.lon);
    g.seenPlaceSince = fresh || beforeM > kSeenSameM ? dataTime : before.placeSince;
    g.seenFrozenSince = fresh || beforeM > kFrozenM ? dataTime : before.frozenSince;
    g.seenLat = s.lat;
    g.seenLon = s.lon;
    g.seenTime = dataTime;
    if (fresh) {
        lf_restart(g);
        lf_record(g, s, dataTime);
        // (A report at taxiing speed does not show an aircraft moving: its next ones do. One faster is
        // of a run, or its speed is stale and the rules of a moving aircraft find it standing.)
        g.visitedCount = 0;
        g.visitedNext = 0;
        if (runState || s.gs > kTaxiLimitKt) lf_move(g, dataTime);
        else lf_stand(g, s.lat, s.lon, dataTime);
        return true;
    }
    if (g.standing && runState) {
        lf_ringAtAnchor(g);
        lf_move(g, dataTime);
    }
    if (g.standing) return lf_standingReport(ac, s, dataTime, seen, seenFrozenSince);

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

    // A rolling aircraft's position repeated exactly a moment after it came is the feed not updating
    // it: the report tells nothing new, and as a sample it would stop the aircraft on its run.
    if (g.heldSince == 0.0 && d <= kFrozenM && dt <= kStaleRepeatS && recent && *recent > kTaxiLimitKt) return false;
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
            const GroundReports before = g;
            lf_restart(g);
            lf_record(g, s, dataTime);
            lf_stand(g, s.lat, s.lon, dataTime);
            // (The places it went to meanwhile are ones the reports alternate between.)
            for (std::size_t k = before.count; k-- > 0;) {
                const GroundFix& f = before.fixes[(before.next + GroundReports::kFixes - 1 - k) % GroundReports::kFixes];
                if (lf_metres(f.lat, f.lon, s.lat, s.lon) > kSlackM) lf_visit(g, f.lat, f.lon);
            }
            lf_pin(g, s);
            return true;
        }
    }
    const bool newPlace = lf_metres(g.last().lat, g.last().lon, s.lat, s.lon) >= kSamePlaceM;
    lf_take(g, s, g.seenPlaceSince);
    const std::size_t n = ac.stream.size();
    if (newPlace && g.seenPlaceSince < dataTime && n > 0 &&
        (n < 2 || lf_metres(ac.stream[n - 2].lat, ac.stream[n - 2].lon, ac.stream[n - 1].lat, ac.stream[n - 1].lon) > kFrozenM)) {
        // The position came with a report the intake dropped (too soon after the last one): that is
        // when the aircraft was there, so that the legs go by the positions' own times (unless the
        // last sample repeats a position: it is no earlier than its report, and the leg from it would
        // be shorter than the positions' own).
        const std::int32_t back = gf_roundToI32((dataTime - g.seenPlaceSince) * 100.0);
        const std::int32_t soonest = tickAdd(ac.stream.back().playTick, 1);
        s.playTick = tickMax(tickAdd(s.playTick, -back), soonest);
        if (s.hasDue) s.dueTick = tickMax(tickAdd(s.dueTick, -back), soonest);
    }
    if (reanchored) g.fixes[(g.next + GroundReports::kFixes - 1) % GroundReports::kFixes].gs = 0.0;
    // No new place for a while: the aircraft stands.
    if (!runState && dataTime - g.movingSince >= kStillS && dataTime - g.last().time >= kStillS &&
        lf_metres(g.last().lat, g.last().lon, s.lat, s.lon) <= kStillM)
        lf_stand(g, g.last().lat, g.last().lon, dataTime);
    return true;
}

} // namespace qrv
