// Stream playback: the per-sample step, the per-tick advance and the rules for a stream that runs dry.
#include "traffic/motion/stream_playback.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/rt_state.h"
#include "traffic/engine/ac_controls.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/removal.h"
#include "traffic/engine/stand_table.h"
#include "traffic/motion/air_motion.h"
#include "traffic/motion/ground_motion.h"
#include "traffic/motion/motion_common.h"
#include "traffic/motion/stands.h"

namespace qrv {

namespace {

constexpr std::int32_t kHoldStepTicks = 300;
constexpr std::int32_t kTicksPerMinute = 6000;
constexpr double kHoldNeighbourFactor = 1.2;
constexpr double kGroundStepSeconds = 3.0;
constexpr double kAirStepSeconds = 8.0;
constexpr double kParkedStepSeconds = 604800.0; // a parked aircraft waits a week for its next report
constexpr std::int32_t kGroundExtrapolations = 10;
constexpr std::int32_t kAirExtrapolations = 8;
constexpr double kRangeMarginNm = 0.5;
constexpr double kAirborneOnlyMarginFt = 1000.0;
constexpr double kUserKnownDeg = 0.0001;
constexpr double kHalfPi = kPi / 2.0;
// A leg aimed at its sample's due tick is at most a quarter shorter and half longer than distance and
// speed make it.
constexpr std::int32_t kDueShortenDivisor = 4;
constexpr std::int32_t kDueLengthenDivisor = 2;

// A live aircraft taxiing close by: the holding aircraft gives way by disappearing.
bool lf_taxiNeighbourClose(const LiveAc& ac)
{
    for (const LiveAc& other : g_liveTable) {
        if (&other == &ac || !other.groundMode || other.flightState != FlightState::taxi ||
            other.simState != SimState::active || other.oid == ac.oid)
            continue;
        if (gf_distanceNm(posOf(ac), posOf(other)) <= kHoldNeighbourFactor * (ac.halfSpan + other.halfSpan))
            return true;
    }
    return false;
}

bool lf_categoryEnabled(AcCategory category)
{
    switch (category) {
    case AcCategory::Light: return LIGHT_AIRCRAFT.value.load();
    case AcCategory::HighPerf: return HIGH_PERF_AIRCRAFT.value.load();
    case AcCategory::Rotorcraft: return HELICOPTERS.value.load();
    default: return true;
    }
}

double lf_landingRollSpeed(double gs)
{
    if (gs >= 140.0) return 100.0;
    if (gs >= 100.0) return 80.0;
    if (gs >= 80.0) return 60.0;
    if (gs >= 60.0) return 30.0;
    return 20.0;
}

void lf_takeOffRollSpeed(StreamSample& s)
{
    const double gs = s.gs;
    if (gs <= 30.0) s.gs = 40.0;
    else if (gs <= 60.0) s.gs = 80.0;
    else if (gs <= 100.0) s.gs = 110.0;
    else if (gs <= 140.0) { s.gs = 150.0; s.vs = 600.0; }
    else if (gs <= 160.0) { s.gs = 170.0; s.vs = 1200.0; }
    else { s.gs = 180.0; s.vs = 2400.0; }
}

// Holding on the ground while waiting for reports; nullopt when the rule does not apply.
std::optional<bool> lf_hold(LiveAc& ac)
{
    const bool applies = ac.flightState == FlightState::pushed_back ||
                         (ac.flightState == FlightState::taxi && !ac.takeOffRoll && !ac.landingRoll);
    if (!applies) return std::nullopt;
    if (lf_taxiNeighbourClose(ac)) {
        ac.holding = 0;
        ac.holdStartTick = 0;
        return false;
    }
    const std::int32_t now = gf_nowTick();
    if (ac.holding) {
        if (AIRBORNE_ONLY.value.load()) return false;
        if (tickDiff(now, ac.holdStartTick) / kTicksPerMinute > MAX_HOLDING_MINUTES.value.load()) return false;
    } else {
        ac.holdStartTick = now;
    }
    ac.holding = 1;
    StreamSample s = ac.stream.front();
    s.playTick = tickAdd(s.playTick, kHoldStepTicks);
    s.hasDue = 0;
    s.gs = 0.0;
    s.noMove = 1;
    ac.stream.push_back(s);
    ac.extrapolations = 1;
    return true;
}

bool lf_extrapolate(LiveAc& ac)
{
    const std::int32_t n = ac.extrapolations;
    if (n < 0) return false;
    if (n == 1) {
        ac.extrapolations = -1;
        return false;
    }
    if (n > 1) {
        extrapolateOne(ac, n - 1);
        return true;
    }
    // The stream has just run dry.
    if (!lf_categoryEnabled(ac.category)) return false;
    std::int32_t count = 0;
    if (ac.groundMode) {
        count = ac.flightState == FlightState::parked ? 1 : kGroundExtrapolations;
    } else {
        const UserAcData& user = g_userAcSnapshot;
        if ((std::fabs(user.lat) > kUserKnownDeg || std::fabs(user.lon) > kUserKnownDeg) &&
            gf_distanceNm(posOf(ac), {user.lat, user.lon}) >= g_trafficRangeNm.load() - kRangeMarginNm)
            return false;
        if (AIRBORNE_ONLY.value.load()) {
            const double elevation = parkAirport.icao.empty() ? 0.0 : parkAirport.elevationFt;
            if (std::fabs(ac.alt - elevation) < kAirborneOnlyMarginFt) return false;
        }
        count = kAirExtrapolations;
    }
    extrapolateOne(ac, count);
    return true;
}

void lf_nextPosMainSteps(LiveAc& ac)
{
    for (;;) {
        if (ac.stream.size() < 2) {
            if (extendStream(ac)) continue;
            removeAircraftFromSim(ac);
            return;
        }
        if (!ac.groundMode && ac.stream[1].noMove && ac.category != AcCategory::Rotorcraft) {
            ac.stream.erase(ac.stream.begin() + 1);
            continue;
        }
        break;
    }
    nextPosSample(ac);
}

} // namespace

double speedEstimate(const LiveAc& ac)
{
    const StreamSample& f = ac.stream[0];
    const StreamSample& e = ac.stream[1];
    if (f.gs == 0.0 && e.gs == 0.0) {
        std::int32_t dt = tickDiff(e.playTick, f.playTick);
        if (dt < 26) dt = 25;
        return std::max(gf_distanceNm(posOf(f), posOf(e)) * kTicksPerHourNm / dt, 1.0);
    }
    return (f.gs + e.gs) / 2.0;
}

double turnToNext(const LiveAc& ac)
{
    // The leg after the next sample runs to the first later sample at another place: a repeated
    // position has no direction (its bearing would read north, and the aircraft would turn to it).
    for (std::size_t i = 2; i < ac.stream.size(); ++i)
        if (!samePlace(ac.stream[1], ac.stream[i]))
            return normalisedAngle(gf_bearing(posOf(ac.stream[1]), posOf(ac.stream[i])) - ac.heading);
    return 0.0;
}

void gf_retimeSecondTo(LiveAc& ac, std::int64_t w)
{
    StreamSample& e = ac.stream[1];
    const std::int32_t now = gf_nowTick();
    if (ac.extrapolations < 1) {
        const std::int64_t o = tickDiff(e.playTick, now);
        if (w > o + ac.maxDelay) w = o + ac.maxDelay;
        else w = std::max(w, o - ac.maxAdvance);
    }
    w = std::max<std::int64_t>(w, 0);
    e.playTick = tickAdd(now, w);
}

std::int32_t gf_legTowardsDue(const LiveAc& ac, std::int32_t n)
{
    const StreamSample& f = ac.stream[0];
    const StreamSample& e = ac.stream[1];
    if (!e.hasDue || ac.extrapolations >= 1) return n;
    // Between two reports the time they were apart is the better measure of the leg: a reported speed
    // may be stale, or not the speed at which the positions advance (a recording replayed faster).
    std::int32_t base = n;
    if (f.hasDue) {
        const std::int32_t apart = tickDiff(e.dueTick, f.dueTick);
        if (apart >= kMinLegTicks) base = apart;
    }
    const std::int32_t toDue = tickDiff(e.dueTick, gf_nowTick());
    const std::int32_t shortest = std::max(kMinLegTicks, base - base / kDueShortenDivisor);
    const std::int32_t longest = std::max(shortest, base + base / kDueLengthenDivisor);
    return std::clamp(toDue, shortest, longest);
}

void retimeNext(LiveAc& ac, std::int32_t n) { gf_retimeSecondTo(ac, n); }

bool extendStream(LiveAc& ac)
{
    if (ac.stream.empty()) return false;
    if (ac.flightState == FlightState::parking) {
        atStandCheck(ac);
        if (ac.stream.empty()) return false;
    } else if (std::optional<bool> held = lf_hold(ac)) {
        return *held;
    }
    return lf_extrapolate(ac);
}

void extrapolateOne(LiveAc& ac, std::int32_t n)
{
    ac.extrapolations = n;
    StreamSample s = ac.stream.front();
    s.hasDue = 0;
    const double step = ac.groundMode ? kGroundStepSeconds : kAirStepSeconds;
    const bool parked = ac.flightState == FlightState::parked;
    if (s.noMove || parked) {
        s.noMove = 1;
        s.gs = 0.0;
    } else if (ac.groundMode && ac.landingRoll) {
        s.gs = lf_landingRollSpeed(s.gs);
        s.vs = 0.0;
    } else if (ac.groundMode && ac.takeOffRoll) {
        lf_takeOffRollSpeed(s);
    } else if (ac.groundMode) {
        s.gs = 0.0;
        s.noMove = 1;
    } else if (!ac.approach) {
        s.gs = std::max(s.gs * 0.95, 1.0);
    } else if (n >= 4) {
        s.gs = std::max(s.gs * 0.9, 1.0);
    }
    if (s.gs > 0.0) {
        const LatLon moved =
            gf_destination(posOf(s), ac.heading, step * 100.0 * s.gs * kFeetPerNm / kTicksPerHourNm);
        s.noMove = samePlace(moved.lat, moved.lon, s.lat, s.lon) ? 1 : 0;
        s.lat = moved.lat;
        s.lon = moved.lon;
        if (ac.approach && ac.flareStage == 0) {
            s.vs = -667.0;
            s.alt -= 10.005 * step;
        } else if (ac.flightState == FlightState::take_off) {
            s.vs = 1500.0;
            // A sample on the ground has altitude 0 ("on the ground"), not sea level: the climb starts
            // from where the aircraft is.
            s.alt = (s.airborne ? s.alt : ac.alt) + 25.0 * step;
        }
        s.airborne = s.alt > 0.0 ? 1 : 0;
        if (s.alt <= 0.0) s.alt = 0.0;
    }
    s.playTick = tickAdd(s.playTick, gf_roundToI32(100.0 * (parked ? kParkedStepSeconds : step)));
    if (parked) {
        // The aircraft still stands there while it waits: the stand stays occupied until it leaves or
        // is removed, so that no other aircraft is put on it meanwhile.
        ac.dataAtStand = 0;
    }
    ac.stream.push_back(s);
}

void nextPosSample(LiveAc& ac)
{
    // The speed the last leg ended with is where the next one starts.
    ac.legStartKt = gf_groundSpeedNowKt(ac);
    ac.ramp = LegRamp{};
    gf_skipShortStand(ac);
    // Curve reset: a curve lives for one sample only.
    ac.curve.tStart = ac.curve.tEnd = ac.curve.p1East = ac.curve.p1North = std::nan("");
    ac.curveT = 0.0;

    StreamSample& f = ac.stream[0];
    StreamSample& e = ac.stream[1];
    if (!e.noMove && samePlace(f, e)) e.noMove = 1;
    if (!e.noMove) ac.targetHeading = gf_bearing(posOf(f), posOf(e));

    if (ac.groundMode) nextPosGround(ac);
    else airRetime(ac);

    if (ac.stream.size() >= 2) {
        const StreamSample& next = ac.stream[1];
        if (!next.noMove) {
            const double n = ticksLeft(next);
            ac.stepLat = (next.lat - ac.lat) / n;
            ac.stepLon = (next.lon - ac.lon) / n;
            if (ac.groundMode) groundStep(ac);
            else airStep(ac);
        } else {
            ac.stepLat = ac.stepLon = 0.0;
            if (ac.groundMode) gf_coastToAStop(ac);
            if (!ac.landingRoll && !ac.takeOffRoll) gf_decayLimits(ac);
        }
    }
    if (!ac.stream.empty()) ac.stream.pop_front();
}

void nextPosMain(LiveAc& ac)
{
    try {
        lf_nextPosMainSteps(ac);
    } catch (const std::exception& e) {
        gf_logError("{}: {} {}, sz:{}, fs:{}, st:{}", "nextPosMain", e.what(), liveAcText(ac),
                    ac.stream.size(), flightStateName(ac.flightState), simStateName(ac.simState));
        throw;
    }
}

void advancePose(LiveAc& ac)
{
    if (ac.curve.inUse()) {
        curveAdvance(ac);
    } else {
        bool moves = ac.flightState != FlightState::pushed_back;
        switch (ac.flightState) {
        case FlightState::taxi:
            if (ac.turnNeeded) {
                gf_turnTowards(ac, ac.targetHeading);
                // Facing away from where it goes, a taxiing aircraft turns on the spot first: it never
                // moves against its heading.
                moves = std::fabs(normalisedAngle(ac.targetHeading - ac.heading)) <= kHalfPi;
            }
            break;
        case FlightState::pushing_back:
        case FlightState::pushed_back:
            if (ac.turnNeeded) gf_turnTowards(ac, ac.targetHeading);
            break;
        case FlightState::parking: gf_turnTowards(ac, ac.targetHeading); break;
        default: ac.heading = normalisedHeading(ac.heading + ac.stepHeading); break;
        }
        if (moves) {
            const double share = ac.ramp.inUse ? gf_rampStep(ac.ramp) : 1.0;
            ac.lat += ac.stepLat * share;
            ac.lon += ac.stepLon * share;
        }
    }

    if (ac.flightState == FlightState::take_off) takeOffAdvance(ac);
    else flareAndAttitudeAdvance(ac);

    auto lonWrap = [](double lon) {
        lon += 180.0;
        // Within range fmod gives the same value back: only a longitude past the date line needs it.
        if (!(lon >= 0.0 && lon < 360.0)) lon = std::fmod(lon, 360.0);
        if (lon < 0.0) lon += 360.0;
        return lon - 180.0;
    };
    ac.lon = lonWrap(ac.lon);
    if (ac.lat > 90.0 || ac.lat < -90.0) {
        ac.lat = ac.lat > 90.0 ? 180.0 - ac.lat : -180.0 - ac.lat;
        ac.lon = lonWrap(ac.lon + 180.0);
    }
}

} // namespace qrv
