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
constexpr double kSpeedStepKt = 8.0;        // the ground speed may always change this much between two legs
constexpr double kTaxiKtPerSecond = 2.0;    // and as much as a taxiing aircraft speeds up or brakes in a leg
constexpr double kRollKtPerSecond = 5.0;    // or one on its take-off or landing run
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

// The speed the aircraft moves at now, knots (the steps of the leg it is finishing).
double lf_playedKt(const LiveAc& ac)
{
    const double north = ac.stepLat * kMetresPerDegree;
    const double east = ac.stepLon * kMetresPerDegree * std::cos(ac.lat * kDeg2Rad);
    return std::hypot(north, east) * kTicksPerSecond / kMetresPerNm * 3600.0;
}

// Ticks for a leg of d nm so that the speed changes from the current one by no more than an aircraft
// brakes or speeds up between two legs, and stays below what it can reach on the ground.
std::int32_t lf_boundedLeg(const LiveAc& ac, double d, std::int32_t n)
{
    // A take-off or landing run follows its reports as they come: smooth, and at a replay faster than
    // real time faster than any aircraft.
    if (ac.takeOffRoll) return n;
    // Rolling when the samples' speeds (the positions' own, where the reported ones were stale) are
    // faster than taxiing: an aircraft created on its landing run.
    const bool rolling = ac.landingRoll || std::max(ac.stream[0].gs, ac.stream[1].gs) > gf_taxiLimitKt();
    const double limitKt = rolling ? gf_rollLimitKt(ac.category) : gf_taxiLimitKt();
    // (Before its first leg the aircraft moves as its first report says.)
    const StreamSample& f = ac.stream[0];
    const double now = f.noMove ? 0.0 : (ac.stepLat == 0.0 && ac.stepLon == 0.0 ? f.gs : lf_playedKt(ac));
    const double ticksNm = d * kTicksPerHourNm;
    // Over the leg as planned the speed may change by what the aircraft brakes or speeds up in its time.
    const double step = std::max(kSpeedStepKt, (rolling ? kRollKtPerSecond : kTaxiKtPerSecond) * n / kTicksPerSecond);
    const double fastest = std::min(now + step, limitKt);
    double ticks = n;
    if (ticksNm > fastest * ticks) ticks = ticksNm / fastest;
    else if (now > step && ticksNm < (now - step) * ticks) ticks = ticksNm / (now - step);
    return std::max(gf_roundToI32(ticks), kMinLegTicks);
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
    ac.curveT = std::min(std::max(ac.curveT + ac.curveStep, 0.0), kCurveTMax);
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
    const std::int32_t n = lf_boundedLeg(
        ac, way, gf_legTowardsDue(ac, std::max(gf_roundToI32(d * kTicksPerHourNm / speedEstimate(ac)), kMinLegTicks)));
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
}

} // namespace qrv
