// New samples in the stream.
#include "traffic/motion/new_samples.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/units.h"
#include "traffic/engine/ac_controls.h"
#include "traffic/engine/neighbour_services.h"
#include "traffic/engine/removal.h"
#include "traffic/motion/air_motion.h"
#include "traffic/motion/ground_reports.h"
#include "traffic/motion/motion_common.h"
#include "traffic/motion/stands.h"

namespace qrv {

namespace {

constexpr std::size_t kMaxStreamSamples = 200;
// 15 s at 100 ticks per second. A standing run shorter than this is taken out of the stream once
// the aircraft moves again.
constexpr std::int32_t kStandingRunTicks = 1500;
constexpr double kStandingRunNm = 22.0 * kNmPerMetre;
constexpr double kTakeOffReportKt = 43.0;
constexpr double kStandAreaNm = 85.0 * kNmPerMetre;
constexpr double kStandLeaveNm = 0.10799136069114472;      // 200 m
constexpr double kStandJitterNm = 3.0 * kNmPerMetre;
constexpr std::int32_t kParkedAheadTicks = 60480000;       // the 7 days a parked aircraft's sample lies ahead
constexpr double kReportBehindDeg = 100.0;

constexpr LightSet kTakeOffLights{1, 1, 1, 1, 1, 1, 0};

// Judges a report for an aircraft on its stand. True only when the report shows it leaving, so
// that the caller puts the sample into the stream; a report that leaves it standing changes only
// the counters.
bool lf_standRules(LiveAc& ac, StreamSample& s)
{
    if (ac.simState == SimState::buffer || ac.simState == SimState::adding2sim) return false;
    ac.dataAtStand = 1;
    const double d = gf_distanceNm({ac.standLat, ac.standLon}, posOf(s));
    // An aircraft that already went from parking back to taxi gets twice the radius, 170 m instead
    // of 85 m.
    const double r = ac.prevFlightState == FlightState::parking ? 2.0 * kStandAreaNm : kStandAreaNm;
    if (d <= r) {
        ac.arrivalTime = gf_systemTime100ns();
        // A farthest distance of zero means nothing has been measured yet: the first report sets
        // the baseline that later ones are compared with.
        if (ac.standDistMax == 0.0) {
            ac.standDistFirst = ac.standDistMax = d;
            ac.leaveCount = 0;
            ac.leavingStand = 0;
            return false;
        }
        // Only a report at least 3 m beyond the farthest so far counts as a step. With a half span
        // of 18 m, reports at 5, 9, 13 and 17 m give three steps and 12 m gained, more than the 9
        // m needed, so the aircraft leaves; a single gain of over 18 m is enough without the
        // count.
        if (d >= ac.standDistMax + kStandJitterNm) {
            ac.standDistMax = d;
            ac.leaveCount += 1;
            const double e = d - ac.standDistFirst;
            if ((ac.leaveCount >= 3 && e >= 0.5 * ac.halfSpan) || e > ac.halfSpan) {
                leaveStand(ac, s);
                return true;
            }
        } else if (d <= ac.standDistMax - kStandJitterNm) {
            // Coming back starts the count again, but the farthest distance stays, so new steps
            // must pass the old maximum.
            ac.leaveCount = 0;
        }
        ac.leavingStand = 0;
        return false;
    }
    if (ac.flightState == FlightState::parking) {
        ac.prevFlightState = FlightState::parking;
        ac.flightState = FlightState::taxi;
        s.noMove = 0;
        return true;
    }
    if (d <= kStandLeaveNm) {
        leaveStand(ac, s);
        return true;
    }
    // Far from its stand: this is not the aircraft that parked there.
    gf_standServices().addRealStandOption(ac.standId, ac, 3);
    removeAircraftFromSim(ac);
    return false;
}

bool lf_pushedBack(LiveAc& ac, StreamSample& s)
{
    const double d = gf_distanceNm(posOf(s), posOf(ac));
    // With a half span of 18 m, the aircraft taxis on beyond 49.5 m if this report is also farther
    // out than the last one, and beyond 108 m in any case. Until then it holds.
    if ((d > 2.75 * ac.halfSpan && d > ac.lastReportDist) || d > 6.0 * ac.halfSpan) {
        s.noMove = 0;
        if (ac.extrapolations > 0) {
            if (!ac.stream.empty()) ac.stream.front().playTick = tickAdd(gf_nowTick(), 1);
            ac.extrapolations = 0;
            gf_widenLimits(ac);
        }
        ac.pushTurnSide.reset();
        ac.pushBackCountdown = 0;
        ac.setFlightState(FlightState::taxi);
        ac.standLat = ac.standLon = ac.standHeading = 0.0;
        ac.standId = 0;
        ac.cargoStand = 0;
        if (ac.holding) {
            ac.holding = 0;
            ac.holdStartTick = 0;
        }
        return true;
    }
    // Set on the first report of the hold only, so the hold is timed from its start.
    if (!ac.holding) {
        ac.holding = 1;
        ac.holdStartTick = gf_nowTick();
    }
    ac.lastReportDist = d;
    return false;
}

void lf_decidePushSide(LiveAc& ac, const StreamSample& s)
{
    // The side is decided at one value of the countdown only; a report at another value leaves it
    // as it is.
    if (STRAIGHT_PBS_ONLY.value.load() || ac.pushBackCountdown != 2) return;
    double d = 0.0;
    // The true heading is in radians like the aircraft's heading, the track in degrees. A track of
    // exactly 0 counts as none.
    if (s.trueHeading) d = *s.trueHeading - ac.heading;
    else if (s.track != 0.0) d = s.track * kDeg2Rad - ac.heading;
    else return;
    // Normalising picks the shorter way round: from 350 to 10 degrees the raw difference is -340,
    // which becomes +20, so true.
    ac.pushTurnSide = normalisedAngle(d) > 0.0;
}

bool lf_offHeading(const LiveAc& ac, const StreamSample& from, const StreamSample& to, double limitDeg)
{
    return std::fabs(normalisedAngle(gf_bearing(posOf(from), posOf(to)) - ac.heading)) * kRad2Deg >= limitDeg;
}

void lf_touchAndGo(LiveAc& ac)
{
    // Without prevFlightState: the landing run continues as a take-off run.
    ac.flightState = FlightState::taxi;
    ac.takeOffRoll = 1;
    gf_setThrottle(ac, 3);
    gf_setSpoilers(ac, 1);
    gf_setFlaps(ac, 1);
    ac.approach = ac.landedHere = 0;
    ac.climbConfig = 0;
    gf_setAcLights(ac, kTakeOffLights);
    // Comes after takeOffRoll is set, because the delay limit is then widened to 5000 ticks
    // instead of 3000.
    gf_widenLimits(ac);
}

} // namespace

// Marks the sample as standing or moving against the newest one in the stream, and returns false
// when it is to be dropped. It may rewrite the sample.
bool filterSample(LiveAc& ac, StreamSample& s)
{
    if (ac.stream.empty()) return true;
    const StreamSample& last = ac.stream.back();
    s.noMove = samePlace(s, last) ? 1 : 0;
    if (ac.category == AcCategory::Rotorcraft) return true;
    const bool activeInAir = ac.simState == SimState::active && !ac.groundMode;
    if (!s.noMove) {
        if (nearPlace(s, last)) {
            if (s.airborne || activeInAir || (ac.takeOffRoll && s.gs > 0.0 && last.gs >= 50.0)) return false;
            // A small shift on the ground becomes a standing sample at the old place, so jitter
            // does not move the aircraft. The copy takes over the old play tick too;
            // decodeExisting then moves it past the last sample's.
            s = last;
            s.gs = 0.0;
            s.noMove = 1;
            return true;
        }
        // A zero speed at a new place, straight after 50 kt or more, is not believed in the air or
        // on the take-off run.
        if (s.gs == 0.0 && (ac.takeOffRoll || s.airborne) && last.gs >= 50.0) return false;
        return true;
    }
    if (s.airborne || activeInAir || (ac.takeOffRoll && s.gs > 0.0 && last.gs >= 30.0)) return false;
    if (s.gs > 0.0) s.gs = 0.0;
    return true;
}

void leaveStand(LiveAc& ac, StreamSample& s)
{
    s.noMove = 0;
    ac.leavingStand = 1;
    if (ac.prevFlightState == FlightState::parked) return;
    if (ac.extrapolations > 0) {
        // Parked without reports: its front sample was put 7 days ahead.
        if (ac.flightState == FlightState::parked && ac.landedHere && !ac.stream.empty()) {
            // The front sample lies 7 days after the parking began, so adding them back gives the
            // time parked: after 60000 ticks the difference is -60420000, and the sum is 60000. It
            // must be read before the play tick is changed below.
            const std::int64_t parkedTicks =
                std::int64_t{tickDiff(gf_nowTick(), ac.stream.front().playTick)} + kParkedAheadTicks;
            // One hour, 25 minutes and 15 minutes. The other categories keep 0, so a time parked
            // of zero or more never marks them as towed.
            std::int64_t towLimit = 0;
            switch (ac.category) {
            case AcCategory::Heavy: towLimit = 360000; break;
            case AcCategory::Large: towLimit = 150000; break;
            case AcCategory::Buzjets: towLimit = 90000; break;
            default: break;
            }
            if (parkedTicks < towLimit) ac.towed = 1;
            ac.landedHere = 0;
        }
        if (ac.flightState == FlightState::parked && !ac.stream.empty())
            ac.stream.front().playTick = tickAdd(gf_nowTick(), 1);
        ac.extrapolations = 0;
        gf_widenLimits(ac);
    }
    gf_standServices().addRealStandOption(ac.standId, ac, 2);
    gf_standServices().setStandOccupied(static_cast<std::int32_t>(ac.standId), 0);
    ac.setFlightState(FlightState::parked);
}

bool checkNewPosDuringLanding(LiveAc& ac, StreamSample& s)
{
    if (ac.stream.empty()) {
        gf_logError("{} empty sz?", "checkNewPosDuringLanding");
        return false;
    }
    if (samePlace(s, ac.stream.back())) return false;
    // Drops up to two of the newest samples when going from them to the report would mean turning
    // 90 degrees or more off the nose. The size test keeps at least one sample.
    if (ac.stream.size() >= 2 && lf_offHeading(ac, ac.stream.back(), s, 90.0)) {
        ac.stream.pop_back();
        if (ac.stream.size() >= 2 && lf_offHeading(ac, ac.stream.back(), s, 90.0)) ac.stream.pop_back();
    }
    if (ac.stream.size() == 1) {
        if (ac.approach) {
            if (lf_offHeading(ac, ac.stream.front(), s, 90.0)) return false;
        } else if (lf_offHeading(ac, ac.stream.front(), s, 150.0)) {
            if (ac.extrapolations > 0) return false;
            // The one sample left lies ahead of a report that is behind it: the stream restarts
            // from the aircraft's own position, due on the next tick, so the next leg begins where
            // the aircraft is.
            StreamSample here = ac.stream.front();
            here.lat = ac.lat;
            here.lon = ac.lon;
            here.playTick = tickAdd(gf_nowTick(), 1);
            here.hasDue = 0;
            ac.stream.clear();
            ac.stream.push_back(here);
        }
    }
    if (ac.extrapolations > 0) {
        ac.extrapolations = 0;
        gf_widenLimits(ac);
    }
    // Taken only now, since the removals above would leave an earlier reference dangling.
    const StreamSample& last = ac.stream.back();
    s.noMove = samePlace(s, last) ? 1 : 0;
    // After a sample at 60 kt, a report of 75 kt becomes 60; after 30 kt, one of 38 stays, being
    // under the 40 kt floor.
    if (!s.noMove && s.gs > last.gs && s.gs > 40.0) s.gs = last.gs; // no acceleration on the landing run
    return true;
}

// True when the sample is to go into the stream. The flight state picks the rules, and an approach
// or landing roll bypasses filterSample.
bool checkExtendingSituations(LiveAc& ac, StreamSample& s)
{
    switch (ac.flightState) {
    case FlightState::parked:
    case FlightState::parking: return lf_standRules(ac, s);
    case FlightState::pushing_back: lf_decidePushSide(ac, s); return false;
    case FlightState::pushed_back: return lf_pushedBack(ac, s);
    default: break;
    }
    if (ac.approach || ac.landingRoll) return checkNewPosDuringLanding(ac, s);
    if (!filterSample(ac, s)) return false;
    if (ac.extrapolations <= 0) return true;
    // A report is back after an extrapolation or a hold.
    if (ac.stream.empty()) {
        gf_logError("{} empty sz?", "checkExtendingSituations");
        return false;
    }
    // In the air, a report 100 degrees or more off the nose is dropped and the extrapolation goes
    // on, rather than turning the aircraft back.
    if (!ac.groundMode && lf_offHeading(ac, ac.stream.back(), s, kReportBehindDeg)) return false;
    ac.extrapolations = 0;
    gf_widenLimits(ac);
    // Ends the extrapolated leg on the next tick, so playback goes on to the new sample without
    // waiting.
    ac.stream.front().playTick = tickAdd(gf_nowTick(), 1);
    if (ac.holding) {
        ac.holding = 0;
        ac.holdStartTick = 0;
    }
    return true;
}

void decodeExisting(LiveAc& ac, StreamSample& s)
{
    if (ac.stream.size() > kMaxStreamSamples) {
        removeAircraftFromSim(ac);
        return;
    }
    if (ac.holding && !ac.stream.empty() &&
        gf_distanceNm(posOf(s), posOf(ac.stream.front())) * kMetresPerNm > HOLDING_THRESHOLD_METERS.value.load()) {
        // Reappearing far from where it waits: removed rather than moved.
        ac.holding = 0;
        ac.holdStartTick = 0;
        removeAircraftFromSim(ac);
        return;
    }
    if (ac.flightState == FlightState::birth) {
        if (!ac.stream.empty() && filterSample(ac, s)) {
            s.playTick = tickMax(s.playTick, tickAdd(ac.stream.back().playTick, 1));
            ac.stream.push_back(s);
        }
        return;
    }
    if (!checkExtendingSituations(ac, s)) return;
    if (ac.stream.empty()) {
        ac.stream.push_back(s);
        return;
    }

    // A copy, because the erasures and the push below would invalidate a reference.
    const StreamSample last = ac.stream.back();
    if (!s.airborne && last.noMove) {
        const std::size_t size = ac.stream.size();
        if (!s.noMove && size >= 3) {
            // The aircraft starts to move after a standing run: drop the run when it was short or
            // the aircraft barely moved.
            const std::size_t lowest = size >= 7 ? size - 6 : 1;
            // Looks back over at most five samples before the last for the newest moving one; with
            // 10 samples, indexes 8 down to 4. The front sample, which is being played, is never
            // looked at.
            for (std::size_t i = size - 2; i >= lowest; --i) {
                const StreamSample& x = ac.stream[i];
                if (x.noMove) continue;
                if (tickDiff(last.playTick, x.playTick) < kStandingRunTicks ||
                    gf_distanceNm(posOf(x), posOf(s)) <= kStandingRunNm)
                    ac.stream.erase(ac.stream.begin() + static_cast<std::ptrdiff_t>(i) + 1, ac.stream.end());
                break;
            }
        } else if (s.noMove && ac.stream.size() > 1 &&
                   std::all_of(ac.stream.begin(), ac.stream.end(), [](const StreamSample& x) { return x.noMove; })) {
            // When everything is standing, the front sample and the new one say it all, so the
            // stream of a waiting aircraft does not grow.
            ac.stream.erase(ac.stream.begin() + 1, ac.stream.end());
        }
    }
    // Keeps the play ticks strictly rising, also for a sample that filterSample copied from the
    // last one.
    s.playTick = tickMax(s.playTick, tickAdd(last.playTick, 1));

    if (!ac.takeOffRoll && ac.groundMode && ac.simState == SimState::active) {
        if (ac.landingRoll) {
            // Two airborne reports in a row are needed, so one stray report does not end the
            // landing roll.
            if (last.airborne && s.airborne) lf_touchAndGo(ac);
        } else if ((s.airborne || (s.gs >= kTakeOffReportKt && last.gs >= kTakeOffReportKt &&
                                   gf_groundImpliedKt(ac).value_or(s.gs) >= kTakeOffReportKt)) &&
                   ac.flightState == FlightState::taxi) {
            startTakeOffRoll(ac);
        }
    }
    ac.stream.push_back(s);
    if (ac.stream.size() == 2 && ac.stream[0].noMove && ac.stream[1].noMove) {
        // With nothing but standing samples, the front one ends on the next tick and takes the
        // newer speed.
        ac.stream[0].playTick = tickAdd(gf_nowTick(), 1);
        ac.stream[0].gs = ac.stream[1].gs;
    }
}

} // namespace qrv
