// Ground movement and taxi curves.
#include "traffic/motion/ground_motion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <mutex>

#include <fmt/format.h>

#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/units.h"
#include "traffic/engine/ac_controls.h"
#include "traffic/engine/removal.h"
#include "traffic/engine/stand_table.h"
#include "traffic/motion/air_motion.h"
#include "traffic/motion/ground_reports.h"
#include "traffic/motion/motion_common.h"
#include "traffic/motion/stands.h"
#include "traffic/motion/stream_playback.h"
#include "traffic/simconnect/sim_ids.h"
#include "traffic/simconnect/sim_queue.h"
#include "traffic/simconnect/sim_queue_api.h"

namespace qrv {

namespace {

constexpr double kSpeedChangeKt = 5.0;
constexpr double kSpeedChangeMinMetres = 100.0;
constexpr double kSharpCornerMinNm = 50.0 * kNmPerMetre;
constexpr double kSlowCornerKt = 43.0;
constexpr std::int32_t kSplitCornerTicks = 600;
constexpr double kParkApproachNm = 35.0 * kNmPerMetre;
constexpr double kRunwayTurnOffDeg = 15.0;
constexpr double kTakeOffClimbFpm = 256.0;
constexpr double kTakeOffMinKt = 43.0;
constexpr double kLiftOffShareOfSpeed = 0.8;
constexpr double kTaxiKtPerSecond = 2.0;      // a taxiing aircraft speeds up this much
constexpr double kTaxiBrakeKtPerSecond = 3.0; // and brakes this much
constexpr double kRollKtPerSecond = 5.0;      // one on its take-off or landing run speeds up
constexpr double kRollBrakeKtPerSecond = 8.0; // and brakes
constexpr double kRampLeastKt = 0.05;       // a leg slower than this on average is not planned
constexpr double kRampEvenShare = 0.02;     // nor one whose start is this close to its mean speed
constexpr double kCoastLeastKt = 1.0;       // slower than this an aircraft stops at once
constexpr double kOwnDirectionMetres = 5.0; // a leg shorter than this has no direction of its own
constexpr std::int32_t kShortStandTicks = 400; // a moving aircraft's reports standing shorter than
                                               // this repeat a position: no stop
constexpr double kThroughStandKt = 5.0;        // (at this speed or more)
constexpr double kSlowCurveShare = 0.25;       // a curve's rate of way below this share of its length is slow
constexpr double kBehindNoiseMetres = 30.0; // a report closer than this behind the aircraft is noise
constexpr double kTicksPerSecond = 100.0;
constexpr double kCurveTMax = 0.999999;
constexpr double kPushTurnDeg = 90.0;

constexpr LightSet kTaxiLights{1, 1, 0, 1, 0, 1, 1};

bool lf_rotorcraft(const LiveAc& ac) { return ac.category == AcCategory::Rotorcraft; }

// A lift-off needs reports in the air: made-up samples (an extrapolation of the run, whose table climbs)
// never lift an aircraft off, unless its last report was already at lift-off speed.
bool lf_reportsLeaveTheGround(const LiveAc& ac)
{
    // On the ground only reports are airborne: a made-up sample of a take-off run stays on the ground.
    if (std::any_of(ac.stream.begin() + 1, ac.stream.end(), [](const StreamSample& s) { return s.airborne != 0; }))
        return true;
    return ac.extrapolations > 0 && ac.lastReportGs >= kLiftOffShareOfSpeed * liftOffSpeedKt(ac.category);
}

double lf_originLatRad(double originLat)
{
    if (originLat > 180.0) originLat -= 360.0;
    return originLat * kDeg2Rad;
}

// Spoilers handle and both throttle levers to zero (not for Light aircraft, which have no such data).
void lf_zeroControls(const LiveAc& ac)
{
    if (ac.category == AcCategory::Light || ac.oid == 0) return;
    const std::array<double, 3> zeros{0.0, 0.0, 0.0};
    std::lock_guard lock(g_simConnectMutex);
    if (sim::failed(sim::setDataOnSimObject(g_simConnectHandle, kDefControls, ac.oid, 0, 0,
                                            static_cast<std::uint32_t>(sizeof zeros), zeros.data())))
        gf_logError("groundStep: setting the controls of {} fails", ac.oid);
}

void lf_groundEngine(LiveAc& ac)
{
    const StreamSample& f = ac.stream[0];
    const StreamSample& e = ac.stream[1];
    if (ac.takeOffRoll) {
        std::uint32_t index = 4;
        if (!lf_rotorcraft(ac) && f.gs < 25.0 && e.gs < 30.0) {
            if (f.gs >= 20.0 || e.gs >= 25.0) index = 2;
            else if (f.gs >= 15.0 || e.gs >= 20.0) index = 1;
            else index = 0;
        }
        gf_setThrottle(ac, index);
    } else if (!ac.landingRoll) {
        gf_setThrottle(ac, lf_rotorcraft(ac) ? 4 : 0);
    } else {
        const double d = normalisedAngle(ac.heading - ac.runwayHeading) * kRad2Deg;
        if (std::fabs(d) >= kRunwayTurnOffDeg) {
            // Turned off the runway: the landing run is over.
            gf_setFlaps(ac, 0);
            ac.landingRoll = 0;
            ac.runwayHeading = 0.0;
            gf_setThrottle(ac, lf_rotorcraft(ac) ? 4 : 0);
            gf_setSpoilers(ac, 0);
            lf_zeroControls(ac);
            gf_setAcLights(ac, kTaxiLights);
        } else if (f.gs <= 90.0) {
            gf_setSpoilers(ac, 0);
            lf_zeroControls(ac);
            gf_setFlaps(ac, 1);
        }
    }
}

// The speed of the leg the aircraft is finishing, knots, from its steps.
double lf_playedKt(const LiveAc& ac)
{
    const double north = ac.stepLat * kMetresPerDegree;
    const double east = ac.stepLon * kMetresPerDegree * std::cos(ac.lat * kDeg2Rad);
    return std::hypot(north, east) * kTicksPerSecond / kMetresPerNm * 3600.0;
}

// On a take-off or landing run, or faster than taxiing (the samples' speeds are the positions' own where
// the reported ones were stale: an aircraft created on its landing run).
bool lf_rolling(const LiveAc& ac)
{
    return ac.takeOffRoll || ac.landingRoll || std::max(ac.stream[0].gs, ac.stream[1].gs) > gf_taxiLimitKt();
}

// Knots per tick the aircraft speeds up and brakes at.
struct SpeedRates {
    double up = 0.0;
    double down = 0.0;
};
SpeedRates lf_speedRates(const LiveAc& ac)
{
    const bool rolling = lf_rolling(ac);
    return {(rolling ? kRollKtPerSecond : kTaxiKtPerSecond) / kTicksPerSecond,
            (rolling ? kRollBrakeKtPerSecond : kTaxiBrakeKtPerSecond) / kTicksPerSecond};
}

// Standing at the place of `before` (a repeated position, or a standing sample made there).
bool lf_standsAt(const StreamSample& before, const StreamSample& x)
{
    return samePlace(before, x) || (x.noMove && std::fabs(x.lat - before.lat) < kNearPlaceDeg &&
                                    std::fabs(x.lon - before.lon) < kNearPlaceDeg);
}

// The index of the first moving sample after the standing run that begins at sample `from`, when the
// run is short (the feed repeated a position for a second or two while the aircraft moved on); 0 when
// it is a stop.
std::size_t lf_shortStandEnd(const LiveAc& ac, std::size_t from)
{
    const StreamSample& before = ac.stream[from - 1];
    for (std::size_t j = from; j < ac.stream.size(); ++j) {
        const StreamSample& x = ac.stream[j];
        if (lf_standsAt(before, x)) continue;
        return j > from && tickDiff(x.playTick, before.playTick) < kShortStandTicks ? j : 0;
    }
    return 0;
}

// The leg to sample 1 ends standing: the next sample stands there (for longer than a repeated
// position's second or two), or the stream ends (a taxiing aircraft then holds; a run goes on as its
// extrapolation).
bool lf_endsStanding(const LiveAc& ac)
{
    if (ac.stream.size() < 3) return !ac.landingRoll && !ac.takeOffRoll;
    if (!lf_standsAt(ac.stream[1], ac.stream[2])) return false;
    return lf_shortStandEnd(ac, 2) == 0;
}

// Ticks for a leg of d nm so that the aircraft gets there speeding up or braking evenly from the speed it
// has, no faster than it can on the ground, and below what it can reach there; with the least and the
// most ticks that allows (0 where no bound holds), which the retiming limits do not override.
struct BoundedLeg {
    std::int32_t n = 0;
    std::int32_t least = 0;
    std::int32_t most = 0;
};
BoundedLeg lf_boundedLeg(const LiveAc& ac, double d, std::int32_t n)
{
    // A take-off run follows its reports as they come: smooth, and at a replay faster than real time
    // faster than any aircraft.
    if (ac.takeOffRoll) return {n, 0, 0};
    const double now = ac.legStartKt;
    const double limitKt = std::max(lf_rolling(ac) ? gf_rollLimitKt(ac.category) : gf_taxiLimitKt(), now);
    const SpeedRates rates = lf_speedRates(ac);
    const double up = rates.up;
    const double down = rates.down;
    const double way = d * kTicksPerHourNm; // knot-ticks
    const double stopWay = now * now / (2.0 * down);
    // (Rounded up: a tick less would leave the plan short of the rates.)
    const auto ticksOf = [](double t) { return std::max(gf_roundToI32(std::ceil(t - 1e-9)), kMinLegTicks); };
    BoundedLeg out{n, 0, 0};
    if (lf_endsStanding(ac)) {
        // Speeding up as far as it can and braking to a stop at the end takes at least this long.
        double least = now / down; // (where it cannot stop at the sample: it stops beyond it)
        if (way >= stopWay && way > 0.0) {
            const double half = (1.0 / up + 1.0 / down) / 2.0;
            const double peak = std::min(std::sqrt((way + now * now / (2.0 * up)) / half), limitKt);
            const double ramps = (peak - now) / up + peak / down;
            const double rampWay = (peak * peak - now * now) / (2.0 * up) + peak * peak / (2.0 * down);
            least = ramps + (peak > 0.0 ? std::max(way - rampWay, 0.0) / peak : 0.0);
        }
        out.least = ticksOf(least);
    } else {
        // The farthest it gets in t ticks, speeding up to the limit and holding it.
        const double toLimit = (limitKt - now) / up;
        const auto farthest = [&](double t) {
            const double s = std::min(t, toLimit);
            return now * s + up * s * s / 2.0 + limitKt * std::max(t - toLimit, 0.0);
        };
        // The nearest it gets, braking all along (and standing once stopped).
        const auto nearest = [&](double t) { return now <= down * t ? stopWay : now * t - down * t * t / 2.0; };
        if (way > farthest(n)) {
            const double limitWay = farthest(toLimit);
            out.least = ticksOf(way <= limitWay ? (std::sqrt(now * now + 2.0 * up * way) - now) / up
                                                : toLimit + (way - limitWay) / limitKt);
        } else if (way < nearest(n)) {
            // Too fast for the leg even braking all along it: it gets there sooner, still braking.
            out.most = ticksOf((now - std::sqrt(std::max(now * now - 2.0 * down * way, 0.0))) / down);
        }
    }
    if (out.least > 0) out.n = std::max(out.n, out.least);
    if (out.most > 0) out.n = std::min(out.n, out.most);
    return out;
}

// The curve's rate of way at parameter u, metres per unit of u.
double lf_curveRate(const TaxiCurve& c, double u)
{
    const double north = 2.0 * (1.0 - u) * c.p1North + 2.0 * u * (c.p2North - c.p1North);
    const double east = 2.0 * (1.0 - u) * c.p1East + 2.0 * u * (c.p2East - c.p1East);
    return std::sqrt(north * north + east * east);
}

// The curve's length, metres (Simpson's rule over its rate of way).
double lf_curveLengthMetres(const TaxiCurve& c)
{
    constexpr int kParts = 16;
    double sum = lf_curveRate(c, 0.0) + lf_curveRate(c, 1.0);
    for (int i = 1; i < kParts; ++i) sum += (i % 2 != 0 ? 4.0 : 2.0) * lf_curveRate(c, static_cast<double>(i) / kParts);
    return sum / (3.0 * kParts);
}

// Plans the speed along the leg just set (n ticks): it starts at the speed the aircraft has.
void lf_rampLeg(LiveAc& ac, double n, double wayNm)
{
    ac.ramp = LegRamp{};
    const SpeedRates rates = lf_speedRates(ac);
    const bool stop = lf_endsStanding(ac);
    const double now = ac.legStartKt;
    double way = wayNm * kTicksPerHourNm; // knot-ticks
    const double stopWay = now * now / (2.0 * rates.down);
    if (stop && !ac.curve.inUse() && way > 0.0 && stopWay > way && ac.flightState == FlightState::taxi) {
        // Braking as hard as it can it does not stop at the sample (its reports braked harder than any
        // aircraft can): it stops beyond it, on the leg's line (on its heading where the sample is too
        // near for a direction), and waits there.
        const StreamSample& e = ac.stream[1];
        const double direction = way / kTicksPerHourNm * kMetresPerNm >= kOwnDirectionMetres
                                     ? gf_bearing(posOf(ac), posOf(e))
                                     : ac.heading;
        const LatLon end = gf_destination(posOf(ac), direction, stopWay / kTicksPerHourNm * kFeetPerNm);
        ac.stepLat = (end.lat - ac.lat) / n;
        ac.stepLon = (end.lon - ac.lon) / n;
        way = stopWay;
    }
    if (ac.curve.inUse() && ac.flightState == FlightState::taxi) {
        // Along a curve the aircraft moves by its length, not by its parameter (which runs slow where
        // the control point lies near an end).
        const double metres = lf_curveLengthMetres(ac.curve);
        ac.ramp.curveMetres = metres;
        ac.ramp.curveMetresPerTick = metres / n;
        way = metres / kMetresPerNm * kTicksPerHourNm;
    }
    const double meanKt = way / n;
    ac.ramp.meanKt = meanKt;
    if (ac.flightState != FlightState::taxi || !(meanKt > kRampLeastKt)) return;
    if (const std::optional<LegRamp> r = gf_planRamp(n, now / meanKt, rates.up / meanKt, rates.down / meanKt, stop)) {
        const LegRamp planned = ac.ramp;
        ac.ramp = *r;
        ac.ramp.meanKt = meanKt;
        ac.ramp.curveMetres = planned.curveMetres;
        ac.ramp.curveMetresPerTick = planned.curveMetresPerTick;
        ac.ramp.inUse = 1;
    }
}

// The one plan for a leg whose speed rises by at most up and falls by at most down per tick from v0 (in
// the leg's mean speed), or nullopt when these are too little for it.
std::optional<LegRamp> lf_tryRamp(double n, double v0, double up, double down, bool stop)
{
    LegRamp r;
    r.from = v0;
    if (!stop) {
        // Speeding up or braking evenly to the cruise speed, then holding it: the way is n when the
        // change x solves x^2 / 2a - x n + n |1 - v0| = 0 (the smaller root: the change is over in time).
        const double a = v0 <= 1.0 ? up : down;
        const double disc = a * a * n * n - 2.0 * a * n * std::fabs(1.0 - v0);
        if (disc < 0.0) return std::nullopt;
        const double x = a * n - std::sqrt(disc);
        if (v0 <= 1.0) {
            r.cruise = v0 + x;
        } else if (x <= v0) {
            r.cruise = v0 - x;
        } else if (v0 >= 2.0) {
            // Braking at once, it would stop short of the end: it brakes harder, to a stop at the end.
            r.cruise = 0.0;
            r.cruiseAt = 2.0 * n / v0;
            return r;
        } else {
            return std::nullopt;
        }
        r.cruiseAt = x / a;
        return r;
    }
    // Ending standing: to the cruise speed c, holding it, and braking to a stop at the end.
    const auto ending = [&](double c, double cruiseAt) {
        r.cruise = c;
        r.cruiseAt = cruiseAt;
        r.stopAt = n;
        r.brakeAt = std::max(n - c / down, cruiseAt);
        return r;
    };
    // Speeding up first: A c^2 - (n + v0 / up) c + v0^2 / 2 up + n = 0, A = (1 / up + 1 / down) / 2.
    const double qa = (1.0 / up + 1.0 / down) / 2.0;
    const double qb = n + v0 / up;
    const double disc = qb * qb - 4.0 * qa * (v0 * v0 / (2.0 * up) + n);
    if (disc >= 0.0) {
        const double c = (qb - std::sqrt(disc)) / (2.0 * qa);
        if (c >= v0 && (c - v0) / up + c / down <= n * (1.0 + 1e-12)) return ending(c, (c - v0) / up);
    }
    // Braking to a slower cruise first: c = (n - v0^2 / 2 down) / (n - v0 / down).
    if (n > v0 / down) {
        const double c = (n - v0 * v0 / (2.0 * down)) / (n - v0 / down);
        if (c >= 0.0 && c <= v0) return ending(c, (v0 - c) / down);
    }
    return std::nullopt;
}

// The way along a taxi curve, at most: from its start through the control point to its end, nm.
double lf_curveWayNm(const TaxiCurve& c)
{
    return (std::hypot(c.p1North, c.p1East) + std::hypot(c.p2North - c.p1North, c.p2East - c.p1East)) / kMetresPerNm;
}

// A report a few metres behind the aircraft is the positions' noise, not a move backwards: the aircraft
// waits where it is instead of sliding back (only a push-back moves tail first).
void lf_noSlideBack(LiveAc& ac)
{
    StreamSample& e = ac.stream[1];
    if (e.noMove || ac.curve.inUse()) return;
    const double d = gf_distanceNm(posOf(ac), posOf(e)) * kMetresPerNm;
    if (d >= kBehindNoiseMetres) return;
    if (std::fabs(normalisedAngle(gf_bearing(posOf(ac), posOf(e)) - ac.heading)) <= kPi / 2.0) return;
    e.lat = ac.lat;
    e.lon = ac.lon;
    e.gs = 0.0;
    e.noMove = 1;
}

void lf_taxiPreStep(LiveAc& ac)
{
    if (ac.flightState == FlightState::taxi || ac.flightState == FlightState::parking ||
        ac.flightState == FlightState::flying)
        lf_noSlideBack(ac);
    const StreamSample& f = ac.stream[0];
    const StreamSample& e = ac.stream[1];
    if (!e.noMove) {
        if (ac.stream.size() < 3) {
            if (ac.extrapolations < 1) speedChangeCheck(ac);
        } else if (ac.stream[2].noMove) {
            speedChangeCheck(ac);
        } else {
            const double a = std::fabs(turnToNext(ac)) * kRad2Deg;
            const std::int32_t dt = tickDiff(e.playTick, f.playTick);
            if (a <= 3.0) {
                speedChangeCheck(ac);
            } else if (a > 45.0 && gf_distanceNm(posOf(f), posOf(e)) > kSharpCornerMinNm && f.gs <= kSlowCornerKt &&
                       dt >= 0 && std::max(dt, kMinLegTicks) >= kSplitCornerTicks) {
                insertMidSample(ac); // a slow sharp corner with time to spare is split first
            } else if (a <= 160.0 && !samePlace(ac.stream[0], ac.stream[2])) {
                buildCurve(ac);
                ac.curveAngle = a;
            } else {
                speedChangeCheck(ac);
            }
        }
        if (ac.curve.inUse()) {
            ac.turnNeeded = 0;
        } else {
            ac.headingError = std::fabs(normalisedAngle(ac.targetHeading - ac.heading)) * kRad2Deg;
            ac.turnNeeded = ac.headingError > 3.0 ? 1 : 0;
        }
    }

    const StreamSample& last = ac.stream.back();
    if (last.noMove && ac.flightState == FlightState::taxi && g_airportFileLoaded.load() &&
        (ac.towed || (ac.prevFlightState != FlightState::parked && ac.prevFlightState != FlightState::pushing_back &&
                      ac.prevFlightState != FlightState::pushed_back))) {
        if (ac.extrapolations > 0)
            try2Park(ac, ac.landedHere != 0);
        else if (ac.stream[1].gs <= 5.0 && gf_distanceNm(posOf(ac), posOf(last)) <= kParkApproachNm)
            try2Park(ac, false);
    }
    if (ac.stream.size() >= 2) groundRetime(ac);
}

void lf_parkedPreStep(LiveAc& ac)
{
    gf_widenLimits(ac);
    if (ac.leavingStand && !ac.stream.empty()) {
        const double d = std::round(
            normalisedAngle(gf_bearing({ac.standLat, ac.standLon}, posOf(ac.stream.back())) - ac.standHeading) *
            kRad2Deg);
        if (std::fabs(d) < 90.0) pullOut(ac);
        else pushBack(ac);
    }
    if (ac.stream.size() >= 2) groundRetime(ac);
}

void lf_pushingBackPreStep(LiveAc& ac)
{
    ac.pushBackCountdown -= 1;
    if (ac.pushBackCountdown == 1) {
        if (ac.pushTurnSide) {
            if (*ac.pushTurnSide) ac.stream.back() = ac.sideSample;
            if (ac.stream.size() >= 3) {
                buildCurve(ac);
                // A turn rate so large that the quarter turn takes less than half a tick would make the
                // divisor round to 0; one tick is the least a turn can take.
                const double ticks = kPushTurnDeg / ac.groundTurnRateNow / 100.0;
                const double divisor = std::isfinite(ticks) ? std::max(std::round(ticks), 1.0) : 1.0;
                ac.curveStep = 1.0 / divisor;
                ac.curveAngle = kPushTurnDeg;
            }
        } else if (ac.stream.size() > 2) {
            ac.stream.pop_back(); // straight push, ending at the first point behind the stand
        }
    } else if (ac.pushBackCountdown <= 0) {
        ac.targetHeading = ac.heading;
        gf_engineAutoStart(ac.oid);
        gf_setThrottle(ac, 0);
        gf_setFlaps(ac, 1);
        ac.setFlightState(FlightState::pushed_back);
        ac.pushBackCountdown = 1;
        ac.lastReportDist = 900.0;
        ac.extrapolations = 0;
        ac.leavingStand = 0;
    }
    if (ac.stream.size() >= 2) groundRetime(ac);
}

} // namespace

void nextPosGround(LiveAc& ac)
{
    try {
        switch (ac.flightState) {
        case FlightState::parked: lf_parkedPreStep(ac); break;
        case FlightState::pushing_back: lf_pushingBackPreStep(ac); break;
        default: lf_taxiPreStep(ac); break;
        }
    } catch (const std::exception& e) {
        gf_log("{}: {}, {}, sz:{}", "nextPosGround", e.what(), liveAcText(ac), ac.stream.size());
        throw;
    }
}

std::optional<LegRamp> gf_planRamp(double n, double v0, double up, double down, bool stop)
{
    if (!(n > 0.0 && v0 >= 0.0 && up > 0.0 && down > 0.0) || !std::isfinite(v0) || !std::isfinite(up) ||
        !std::isfinite(down))
        return std::nullopt;
    if (!stop && std::fabs(v0 - 1.0) < kRampEvenShare) return std::nullopt;
    // Where the leg leaves no way at these rates (too short for the change), the least harder one.
    for (int i = 0; i < 160; ++i, up *= 1.1, down *= 1.1)
        if (std::optional<LegRamp> r = lf_tryRamp(n, v0, up, down, stop)) return r;
    return std::nullopt;
}

double gf_rampWay(const LegRamp& r, double t)
{
    if (t <= 0.0) return 0.0;
    const double t1 = r.cruiseAt;
    if (t <= t1) return r.from * t + (r.cruise - r.from) * t * t / (2.0 * t1);
    double way = (r.from + r.cruise) * t1 / 2.0;
    const double brake = std::max(r.brakeAt, t1);
    if (t <= brake) return way + r.cruise * (t - t1);
    way += r.cruise * (brake - t1);
    const double span = r.stopAt - brake;
    const double u = std::min(t, r.stopAt) - brake;
    return way + r.cruise * u - (span > 0.0 ? r.cruise * u * u / (2.0 * span) : 0.0);
}

double gf_rampSpeed(const LegRamp& r, double t)
{
    if (t < r.cruiseAt) return r.from + (r.cruise - r.from) * std::max(t, 0.0) / r.cruiseAt;
    const double brake = std::max(r.brakeAt, r.cruiseAt);
    if (t < brake) return r.cruise;
    if (t >= r.stopAt) return 0.0;
    return r.cruise * (1.0 - (t - brake) / (r.stopAt - brake));
}

double gf_rampStep(LegRamp& r)
{
    ++r.moved;
    const double way = gf_rampWay(r, r.moved);
    const double step = way - r.wayDone;
    r.wayDone = way;
    return step;
}

double gf_groundSpeedNowKt(const LiveAc& ac)
{
    // (Before its first leg the aircraft moves as its first report says.)
    const StreamSample& f = ac.stream[0];
    if (f.noMove) return 0.0;
    if (ac.ramp.inUse) return ac.ramp.meanKt * gf_rampSpeed(ac.ramp, ac.ramp.moved);
    if (ac.ramp.curveMetresPerTick > 0.0) return ac.ramp.meanKt; // (its steps are the curve's chord)
    if (ac.stepLat == 0.0 && ac.stepLon == 0.0) return f.gs;
    return lf_playedKt(ac);
}

void gf_skipShortStand(LiveAc& ac)
{
    if (!ac.groundMode || ac.flightState != FlightState::taxi || !(ac.legStartKt >= kThroughStandKt) ||
        ac.stream.size() < 3 || !lf_standsAt(ac.stream[0], ac.stream[1]))
        return;
    if (const std::size_t j = lf_shortStandEnd(ac, 1))
        ac.stream.erase(ac.stream.begin() + 1, ac.stream.begin() + static_cast<std::ptrdiff_t>(j));
}

void gf_coastToAStop(LiveAc& ac)
{
    ac.ramp = LegRamp{};
    const double now = ac.legStartKt;
    if (ac.flightState != FlightState::taxi || !(now > kCoastLeastKt)) return;
    // Its sample stands where it is, but the aircraft moves (the reports stopped after its leg was
    // planned): it brakes to a stop on its heading instead of standing at once.
    const double down = lf_speedRates(ac).down;
    const double ticks = std::ceil(now / down);
    const double wayKtTicks = now * ticks / 2.0;
    const LatLon end = gf_destination(posOf(ac), ac.heading, wayKtTicks / kTicksPerHourNm * kFeetPerNm);
    ac.stepLat = (end.lat - ac.lat) / ticks;
    ac.stepLon = (end.lon - ac.lon) / ticks;
    ac.ramp.from = 2.0;
    ac.ramp.cruise = 0.0;
    ac.ramp.cruiseAt = ticks;
    ac.ramp.meanKt = now / 2.0;
    ac.ramp.inUse = 1;
}

void speedChangeCheck(LiveAc& ac)
{
    const StreamSample& f = ac.stream[0];
    const StreamSample& e = ac.stream[1];
    if ((f.gs > 0.0 || e.gs > 0.0) && std::fabs(f.gs - e.gs) > kSpeedChangeKt &&
        gf_distanceNm(posOf(f), posOf(e)) * kMetresPerNm >= kSpeedChangeMinMetres)
        insertMidSample(ac);
}

void insertMidSample(LiveAc& ac)
{
    const StreamSample& f = ac.stream[0];
    const StreamSample& e = ac.stream[1];
    StreamSample m = f;
    m.lat = (f.lat + e.lat) / 2.0;
    m.lon = (f.lon + e.lon) / 2.0;
    m.gs = (f.gs + e.gs) / 2.0;
    // An altitude of 0 means "on the ground", not sea level: the mean of it and an airborne altitude
    // would lie below the field. Between the ground and the air the midway sample stays on the ground.
    m.alt = f.airborne && e.airborne ? (f.alt + e.alt) / 2.0 : 0.0;
    // Halfway in time, wrap-safe: from f by half the difference.
    m.playTick = tickAdd(f.playTick, gf_roundToI32(tickDiff(e.playTick, f.playTick) / 2.0));
    m.hasDue = f.hasDue && e.hasDue ? 1 : 0;
    if (m.hasDue) m.dueTick = tickAdd(f.dueTick, gf_roundToI32(tickDiff(e.dueTick, f.dueTick) / 2.0));
    m.airborne = m.alt > 0.0 ? 1 : 0;
    if (m.alt <= 0.0) m.alt = 0.0;
    m.noMove = 0;
    ac.stream.insert(ac.stream.begin() + 1, m);
}

void buildCurve(LiveAc& ac)
{
    StreamSample& g = ac.stream[2];
    if (g.gs == 0.0) g.gs = (ac.stream[0].gs + ac.stream[1].gs) / 2.0;
    TaxiCurve& c = ac.curve;
    c.originLat = ac.lat;
    c.originLon = ac.lon;
    c.tStart = 0.0;
    c.tEnd = 1.0;
    const double eastScale = kMetresPerDegree * std::cos(lf_originLatRad(c.originLat));
    const StreamSample& p1 = ac.stream[1];
    c.p1North = (p1.lat - c.originLat) * kMetresPerDegree;
    c.p1East = (p1.lon - c.originLon) * eastScale;
    c.p2North = (g.lat - c.originLat) * kMetresPerDegree;
    c.p2East = (g.lon - c.originLon) * eastScale;
    ac.stream.erase(ac.stream.begin() + 1);
}

bool evaluateCurve(const TaxiCurve& c, double t, LatLon& point, double& direction)
{
    if (std::isnan(c.p1East) || std::isnan(c.p1North)) return false;
    if (!(t >= c.tStart && t <= c.tEnd)) return false;
    const double u = (t - c.tStart) / (c.tEnd - c.tStart);
    if (!(u >= 0.0 && u <= 1.0)) return false;
    const double north = 2.0 * u * (1.0 - u) * c.p1North + u * u * c.p2North;
    const double east = 2.0 * u * (1.0 - u) * c.p1East + u * u * c.p2East;
    point.lat = north / kMetresPerDegree + c.originLat;
    point.lon = east / (kMetresPerDegree * std::cos(lf_originLatRad(c.originLat))) + c.originLon;
    const double dNorth = 2.0 * (1.0 - u) * c.p1North + 2.0 * u * (c.p2North - c.p1North);
    const double dEast = 2.0 * (1.0 - u) * c.p1East + 2.0 * u * (c.p2East - c.p1East);
    direction = std::atan2(dEast, dNorth);
    if (direction < 0.0) direction += kTwoPi;
    if (direction >= kTwoPi) direction -= kTwoPi;
    return true;
}

void curveAdvance(LiveAc& ac)
{
    const double share = ac.ramp.inUse ? gf_rampStep(ac.ramp) : 1.0;
    double step = ac.curveStep * share;
    if (ac.ramp.curveMetresPerTick > 0.0) {
        // The way of this tick along the curve, turned into its parameter at the curve's rate of way
        // there (where that is slow, near a control point at an end, at the rate halfway through the
        // tick's way).
        const double metres = ac.ramp.curveMetresPerTick * share;
        double rate = lf_curveRate(ac.curve, ac.curveT);
        if (rate < kSlowCurveShare * ac.ramp.curveMetres)
            rate = lf_curveRate(ac.curve, std::min(ac.curveT + metres / std::max(rate, 1e-6) / 2.0, 1.0));
        step = std::min(metres / std::max(rate, 1e-6), 1.0);
    }
    ac.curveT = std::min(std::max(ac.curveT + step, 0.0), kCurveTMax);
    LatLon point;
    double direction = 0.0;
    if (!evaluateCurve(ac.curve, ac.curveT, point, direction)) {
        gf_log("{} error in curve at index: {:.2F}", ac.cs, ac.curveT);
        return;
    }
    ac.lat = point.lat;
    ac.lon = point.lon;
    if (ac.flightState == FlightState::pushing_back) direction = normalisedHeading(direction + kPi);
    gf_turnTowards(ac, direction);
}

void groundRetime(LiveAc& ac)
{
    const StreamSample& f = ac.stream[0];
    const StreamSample& e = ac.stream[1];
    const std::int32_t now = gf_nowTick();
    if (e.noMove) {
        std::int32_t dt = tickDiff(e.playTick, f.playTick);
        if (dt < kMinLegTicks) dt = kMinLegTicks;
        std::int64_t wanted = std::max<std::int64_t>(std::int64_t{tickDiff(f.playTick, now)} + dt, kMinLegTicks);
        // Standing still, a lag or a lead can be made up at once: nothing moves meanwhile.
        if (e.hasDue && ac.extrapolations < 1)
            wanted = std::max<std::int64_t>(tickDiff(e.dueTick, now), kMinLegTicks);
        gf_retimeSecondTo(ac, wanted);
        return;
    }
    ac.groundTurnRateNow = ac.groundTurnRate;
    // From where the aircraft is (it may have waited behind the sample to turn first).
    const double d = gf_distanceNm(posOf(ac), posOf(e));
    // On a curve the way runs through its control point.
    const double way = ac.curve.inUse() ? lf_curveWayNm(ac.curve) : d;
    const BoundedLeg bounded = lf_boundedLeg(
        ac, way, gf_legTowardsDue(ac, std::max(gf_roundToI32(d * kTicksPerHourNm / speedEstimate(ac)), kMinLegTicks)));
    const std::int32_t n = bounded.n;
    if (ac.curve.inUse() || ac.turnNeeded) {
        const double a = ac.turnNeeded ? ac.headingError : ac.curveAngle;
        const double k = std::max(std::round(a / ac.groundTurnRateNow / 100.0), 1.0);
        if (a > 0.0 && d > 0.0 && std::isfinite(k)) {
            const double r = n / k;
            if (a <= 45.0) {
                if (r >= 1.2) {
                    const double m = std::min({r, 10.0 * r / a, 30.0 * r * 0.0005399568034557236 / d});
                    if (m > 0.0) ac.groundTurnRateNow /= m;
                } else if (r > 0.0) {
                    ac.groundTurnRateNow /= r;
                }
            } else {
                ac.groundTurnRateNow *= std::min(r, std::min(a, 90.0) / 30.0);
                if (a >= 90.0) {
                    ac.maxAdvance = std::max(ac.maxAdvance, 2000);
                    ac.maxDelay = std::max(ac.maxDelay, 2000);
                }
            }
        }
    }
    retimeNext(ac, n);
    // However late or early the sample is, no leg is flown faster or slower than the aircraft can get
    // there.
    StreamSample& next = ac.stream[1];
    const std::int32_t left = tickDiff(next.playTick, now);
    if (bounded.least > 0 && left < bounded.least) next.playTick = tickAdd(now, bounded.least);
    if (bounded.most > 0 && left > bounded.most) next.playTick = tickAdd(now, bounded.most);
}

void groundStep(LiveAc& ac)
{
    if (ac.flightState == FlightState::flying || ac.flightState == FlightState::parked)
        ac.setFlightState(FlightState::taxi);
    else
        lf_groundEngine(ac);
    if (!ac.landingRoll && !ac.takeOffRoll) gf_decayLimits(ac);
    if (ac.flareStage == 0 && ac.flightState != FlightState::take_off) {
        ac.pitch = ac.staticPitch;
        ac.stepPitch = 0.0;
        ac.bank = 0.0;
        ac.stepBank = 0.0;
    }
    const StreamSample& e = ac.stream[1];
    const double n = ticksLeft(e);
    if (ac.curve.inUse()) ac.curveStep = 1.0 / n;
    ac.legTas = ac.flightState == FlightState::pushing_back ? -e.gs : e.gs;

    // Reports in the air ahead of a taxiing aircraft that has not started its run (created on the ground
    // with its take-off already in the stream, or reported while its creation was under way).
    // The reports from the next one on are all in the air, above the aircraft standing on the ground (a
    // single airborne report among ground ones is the feed's noise, not a take-off).
    const bool climbsAway = e.airborne && e.alt > ac.alt &&
                            std::all_of(ac.stream.begin() + 1, ac.stream.end(),
                                        [](const StreamSample& s) { return s.airborne != 0; });
    if (!ac.takeOffRoll && !ac.landingRoll && ac.flightState == FlightState::taxi && climbsAway)
        startTakeOffRoll(ac);
    if (ac.takeOffRoll && ac.flightState != FlightState::take_off && lf_reportsLeaveTheGround(ac)) {
        const auto after = ac.stream.begin() + 1;
        const bool climbing =
            std::all_of(after, ac.stream.end(), [](const StreamSample& s) { return s.vs > kTakeOffClimbFpm; });
        if (climbsAway) {
            // The next report is in the air: the aircraft has left the ground, whatever its speeds say.
            ac.stepAlt = ac.maxAltStep;
            startTakeOff(ac);
        } else if (ac.stream[0].gs < kTakeOffMinKt) {
            // Not fast enough yet.
        } else if (climbing) {
            const bool anyOnGround =
                std::any_of(after, ac.stream.end(), [](const StreamSample& s) { return !s.airborne; });
            ac.stepAlt = anyOnGround ? ac.maxAltStep : std::min(std::max(e.alt - ac.alt, 0.1) / n, ac.maxAltStep);
            startTakeOff(ac);
        } else if (allAboveLiftOff(ac)) {
            ac.stepAlt = ac.maxAltStep;
            startTakeOff(ac);
        }
    }
    lf_rampLeg(ac, n, ac.curve.inUse() ? lf_curveWayNm(ac.curve) : gf_distanceNm(posOf(ac), posOf(ac.stream[1])));
}

} // namespace qrv
