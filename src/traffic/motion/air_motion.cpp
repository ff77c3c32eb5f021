// Air, take-off and landing.
#include "traffic/motion/air_motion.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "foundation/log.h"
#include "traffic/engine/ac_controls.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/removal.h"
#include "traffic/engine/stand_table.h"
#include "traffic/motion/ground_motion.h"
#include "traffic/motion/motion_common.h"
#include "traffic/motion/stands.h"
#include "traffic/motion/stream_playback.h"
#include "traffic/realtraffic/weather_datagram.h"
#include "traffic/simconnect/sim_queue.h"

namespace qrv {

namespace {

constexpr double kHighAltFt = 10000.0;
constexpr double kTicksPerMinute = 6000.0;
constexpr double kStandardQnh = 1013.25;
constexpr double kFtPerMinPerHpa = 6.0;
constexpr double kMinDescentFpm = -601.0;
constexpr double kNearParkAirportNm = 10.0;
constexpr double kFlareStartFt = 400.0;
constexpr double kFlarePitchRad = -4.0 * kDeg2Rad;
constexpr double kTerrainClearanceFt = 3.0;
constexpr std::size_t kTrendSamples = 8;
constexpr double kTrendLevelFpm = 100.0;
constexpr double kMaxTouchdownOffsetFt = 600.0;  // the pressure of the day, within reason
constexpr double kOffsetCatchUpFpm = 500.0;      // an offset learned late is flown off this gently
constexpr double kMaxFinalDescentFpm = 1500.0;   // with the touchdown in the reports: no dive
constexpr double kMaxTouchdownExtrapolationTicks = 3000.0;
constexpr int kTouchdownVsSamples = 3;

constexpr LightSet kHighAltLights{1, 1, 0, 0, 0, 0, 1};
constexpr LightSet kAllLights{1, 1, 1, 1, 1, 1, 1};
constexpr LightSet kTakeOffLights{1, 1, 1, 1, 1, 1, 0};

bool lf_hasParkAirport() { return !parkAirport.icao.empty(); }

bool lf_nearParkAirport(const LiveAc& ac)
{
    return lf_hasParkAirport() && gf_distanceNm(posOf(ac), {parkAirport.lat, parkAirport.lon}) <= kNearParkAirportNm;
}

// The reports say the aircraft lands: the latest is on the ground (or they have ended and the aircraft
// flies on without them). A low pass, whose reports stay in the air, is flown as they are.
bool lf_touchdownAhead(const LiveAc& ac)
{
    return !ac.stream.empty() && (!ac.stream.back().airborne || ac.extrapolations > 0);
}

// The altitude the reports' trend gives at sample 1's time: a straight line fitted through the
// airborne reports from the front on, so that the reports' own jitter of a few hundred feet is not
// flown. nullopt with fewer than three such reports.
struct AltTrend {
    double alt = 0.0;
    double fpm = 0.0; // the trend's vertical speed
};
std::optional<AltTrend> lf_altTrend(const LiveAc& ac)
{
    const std::size_t count = std::min(ac.stream.size(), kTrendSamples);
    if (count < 3) return std::nullopt;
    const std::int32_t t0 = ac.stream[1].playTick;
    double n = 0.0, st = 0.0, sa = 0.0, stt = 0.0, sta = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        const StreamSample& x = ac.stream[k];
        if (!x.airborne || !x.hasDue) break;
        const double t = tickDiff(x.playTick, t0);
        n += 1.0;
        st += t;
        sa += x.alt;
        stt += t * t;
        sta += t * x.alt;
    }
    const double den = n * stt - st * st;
    if (n < 3.0 || !(std::fabs(den) > 0.0)) return std::nullopt;
    const double slope = (n * sta - st * sa) / den; // feet per tick
    return AltTrend{(sa - slope * st) / n, slope * kTicksPerMinute};
}

// The field of a touchdown: the park airport's when the touchdown lies within 10 nm of it, else the
// terrain the simulator reports under the aircraft (its static CG above it). nullopt while neither is
// known.
std::optional<double> lf_touchdownFieldFt(const LiveAc& ac, const StreamSample& touchdown)
{
    if (lf_hasParkAirport() &&
        gf_distanceNm(posOf(touchdown), {parkAirport.lat, parkAirport.lon}) <= kNearParkAirportNm)
        return parkAirport.elevationFt;
    if (ac.terrainFt) return *ac.terrainFt + ac.staticCg;
    return std::nullopt;
}

double lf_qnh() { return static_cast<double>(g_qnh.load()); }
bool lf_rotorcraft(const LiveAc& ac) { return ac.category == AcCategory::Rotorcraft; }

// The category's largest vertical speed, feet per minute, climbing or descending.
double lf_maxVsFpm(const LiveAc& ac) { return ac.maxAltStep * kTicksPerMinute; }

void lf_descend(LiveAc& ac, double v)
{
    v = std::max(v, -lf_maxVsFpm(ac));
    ac.stream[1].vs = v;
    ac.legVs = v;
    ac.stepAlt = v / kTicksPerMinute;
}

void lf_verticalRate(LiveAc& ac)
{
    StreamSample& f = ac.stream[0];
    StreamSample& e = ac.stream[1];
    const double n = ticksLeft(e);
    if (f.airborne && e.airborne) {
        // Towards the reports' trend, not their jitter; never climbing while the trend descends. With
        // the touchdown in the reports, their altitudes are taken as referenced to its field; an offset
        // that comes with a touchdown only just reported is flown off gently, not in one leg.
        const std::optional<AltTrend> trend = lf_altTrend(ac);
        const double offset = gf_touchdownAltOffset(ac);
        const double target = (trend ? trend->alt : e.alt) + offset;
        const bool trendDescends = trend && trend->fpm < -kTrendLevelFpm;
        double r = (target - ac.alt) / n;
        if (offset != 0.0 && trend)
            r = std::clamp(r, (trend->fpm - kOffsetCatchUpFpm) / kTicksPerMinute,
                           (trend->fpm + kOffsetCatchUpFpm) / kTicksPerMinute);
        // On the last part of an approach no faster down than a final is flown, whatever the trend of a
        // few jittering reports near the ground says.
        if (gf_touchdownSample(ac)) r = std::max(r, -kMaxFinalDescentFpm / kTicksPerMinute);
        if (trendDescends) r = std::min(r, 0.0);
        if (ac.approach) {
            if (f.alt == e.alt && ac.agl <= 1000.0 && f.vs + e.vs <= 100.0 && lf_touchdownAhead(ac))
                lf_descend(ac, descentRate(ac));
            else ac.stepAlt = r;
        } else {
            // Near the ground a departure climbs briskly; an aircraft whose reports descend follows them.
            const bool reportsDescend = e.alt < f.alt || e.vs < 0.0 || trendDescends;
            ac.stepAlt = ac.agl <= 1000.0 && !reportsDescend ? std::min(std::max(r, 0.2), ac.maxAltStep)
                                                             : std::min(r, ac.maxAltStep);
        }
    } else if (f.airborne) {
        // Touchdown ahead: down to the park airport's field when it lands there, else to the terrain the
        // simulator reports under it.
        const std::optional<double> field = lf_touchdownFieldFt(ac, e);
        if (field && lf_qnh() <= 1013.0) ac.stepAlt = (*field - ac.alt) / n;
        else lf_descend(ac, lf_qnh() > 1013.0 ? descentRate(ac) : kMinDescentFpm);
        gf_setGear(ac, 1);
    } else if (e.airborne) {
        climbToNext(ac);
    } else if (ac.approach) {
        lf_descend(ac, descentRate(ac));
        gf_setGear(ac, 1);
    } else {
        const double vsSum = std::accumulate(ac.stream.begin(), ac.stream.end(), 0.0,
                                             [](double sum, const StreamSample& s) { return sum + s.vs; });
        if (vsSum <= 100.0) {
            lf_descend(ac, descentRate(ac));
        } else {
            const std::size_t last = std::min<std::size_t>(ac.stream.size() - 1, 10);
            bool lifted = false;
            for (std::size_t k = 3; k <= last && !lifted; ++k) lifted = liftOffAt(ac, k);
            if (!lifted) {
                StreamSample& next = ac.stream[1];
                next.vs = std::max(next.vs, 601.0);
                ac.legVs = next.vs;
                ac.stepAlt = next.vs / kTicksPerMinute;
            }
        }
        gf_setGear(ac, 1);
    }
    // Down as well as up, no faster than the category flies.
    ac.stepAlt = std::clamp(ac.stepAlt, -ac.maxAltStep, ac.maxAltStep);
}

// Never below the ground the simulator reports under the aircraft. An aircraft on its approach may come
// down to it (to touch down) and one taking off leaves from it; any other stays a little above it, so
// that a low report does not make it land.
void lf_aboveTerrain(LiveAc& ac)
{
    if (!ac.terrainFt || ac.groundMode) return;
    const bool mayTouch = ((ac.approach || ac.flareStage > 0) && lf_touchdownAhead(ac)) ||
                          ac.flightState == FlightState::take_off ||
                          (!ac.stream.empty() && !ac.stream.back().airborne);
    const double floor = *ac.terrainFt + ac.staticCg + (mayTouch ? 0.0 : kTerrainClearanceFt);
    if (ac.alt < floor) ac.alt = floor;
}

} // namespace

std::optional<std::size_t> gf_touchdownSample(const LiveAc& ac)
{
    const std::deque<StreamSample>& st = ac.stream;
    if (st.size() < 2 || !st.front().airborne || st.back().airborne) return std::nullopt;
    std::size_t i = 1;
    while (st[i].airborne) ++i; // the last sample is on the ground
    for (std::size_t k = i + 1; k < st.size(); ++k)
        if (st[k].airborne) return std::nullopt;
    return i;
}

bool gf_touchdownFieldKnown(const LiveAc& ac)
{
    const auto i = gf_touchdownSample(ac);
    return i && lf_touchdownFieldFt(ac, ac.stream[*i]).has_value();
}

double gf_touchdownAltOffset(const LiveAc& ac)
{
    const auto i = gf_touchdownSample(ac);
    if (!i) return 0.0;
    const StreamSample& touchdown = ac.stream[*i];
    const std::optional<double> field = lf_touchdownFieldFt(ac, touchdown);
    if (!field) return 0.0;
    // The reported altitude at the touchdown: the last airborne report's, lowered by the descent its
    // reports' vertical speed (the mean of the last three) gives until the first report on the ground:
    // the reports before a touchdown are often thinned out, or not taken at all so near the field.
    const StreamSample& last = ac.stream[*i - 1];
    double vs = 0.0;
    int count = 0;
    for (std::size_t k = *i; k > 0 && count < kTouchdownVsSamples; --k, ++count) vs += ac.stream[k - 1].vs;
    vs /= count;
    const double dt = std::clamp<double>(tickDiff(touchdown.playTick, last.playTick), 0.0, kMaxTouchdownExtrapolationTicks);
    const double atTouchdown = last.alt + std::min(vs, 0.0) * dt / kTicksPerMinute;
    return std::clamp(*field - atTouchdown, -kMaxTouchdownOffsetFt, kMaxTouchdownOffsetFt);
}

void gf_setAcLights(const LiveAc& ac, const LightSet& lights) { gf_setLights(ac.oid, lights); }

void airRetime(LiveAc& ac)
{
    const StreamSample& f = ac.stream[0];
    const StreamSample& e = ac.stream[1];
    if (!e.noMove) {
        const double speed = ac.approach && !e.airborne ? (f.gs <= 0.0 ? 100.0 : f.gs) : speedEstimate(ac);
        const std::int32_t ticks = gf_roundToI32(gf_distanceNm(posOf(f), posOf(e)) * kTicksPerHourNm / speed);
        gf_retimeSecondTo(ac, gf_legTowardsDue(ac, std::max(ticks, kMinLegTicks)));
    } else if (lf_rotorcraft(ac)) {
        groundRetime(ac);
    }
}

double descentRate(const LiveAc& ac)
{
    if (ac.agl <= 100.0) return -600.0;
    const double mean = (ac.stream[1].vs + ac.stream[0].vs) / 2.0;
    return std::min(mean - (lf_qnh() - kStandardQnh) * kFtPerMinPerHpa, kMinDescentFpm);
}

void climbToNext(LiveAc& ac)
{
    const StreamSample& e = ac.stream[1];
    ac.stepAlt = e.alt <= ac.alt ? 0.0 : std::min((e.alt - ac.alt) / ticksLeft(e), ac.maxAltStep);
}

bool liftOffAt(LiveAc& ac, std::size_t k)
{
    if (ac.stream.size() < k || !ac.stream[k - 1].airborne) return false;
    ac.stream.erase(ac.stream.begin() + 1, ac.stream.begin() + static_cast<std::ptrdiff_t>(k - 1));
    const double d = gf_distanceNm(posOf(ac.stream[0]), posOf(ac.stream[1]));
    const std::int32_t ticks = gf_roundToI32(d * kTicksPerHourNm / speedEstimate(ac));
    gf_retimeSecondTo(ac, gf_legTowardsDue(ac, std::max(ticks, kMinLegTicks)));
    const StreamSample& e = ac.stream[1];
    ac.stepAlt = e.alt > ac.alt ? std::min((e.alt - ac.alt) / ticksLeft(e), ac.maxAltStep) : 0.0;
    return true;
}

void bankRate(LiveAc& ac, double dh, std::int32_t n)
{
    const double b = maxBankRad(ac.category);
    const double r = bankChangePerTickRad(ac.category);
    const double aim = -std::clamp(dh, -b, b);
    ac.stepBank = std::clamp((aim - ac.bank) / std::max(n, 1), -r, r);
}

bool allAboveLiftOff(const LiveAc& ac)
{
    const double liftOff = liftOffSpeedKt(ac.category);
    return std::all_of(ac.stream.begin() + 1, ac.stream.end(),
                       [liftOff](const StreamSample& s) { return s.gs >= liftOff && s.airborne; });
}

void airStep(LiveAc& ac)
{
    if (ac.flightState != FlightState::take_off && ac.flightState != FlightState::flying)
        ac.setFlightState(FlightState::flying);
    ac.legTas = ac.stream[1].tas;
    ac.legVs = ac.stream[1].vs;

    if (ac.flareStage == 0) lf_verticalRate(ac);

    const StreamSample& f = ac.stream[0];
    const StreamSample& e = ac.stream[1];
    const double n = ticksLeft(e);
    if (ac.flareStage == 0 && ac.flightState != FlightState::take_off) {
        const double v = e.vs;
        const double x = v >= 0.0 ? std::min(v, 2400.0) : std::max(v, -3000.0) * 0.5;
        const double target = -(3.0 + 2.2 * x / 600.0) * kDeg2Rad;
        const double limit = pitchChangePerTickRad(ac.category);
        ac.stepPitch = std::clamp((target - ac.pitch) / n, -limit, limit);
    }

    const double aglLimit = ac.approach ? 2000.0 : 1000.0;
    double dh = 0.0;
    if (e.trueHeadingUsed && e.bank && e.trueHeading && ac.agl < aglLimit)
        dh = normalisedAngle(*e.trueHeading - ac.heading);
    else
        dh = turnToNext(ac);
    ac.stepHeading = dh / n;
    if (e.bank) ac.stepBank = (*e.bank - ac.bank) / n;
    else bankRate(ac, dh, ticksLeft(e));

    if (f.alt >= kHighAltFt && !ac.highAltConfig) {
        ac.highAltConfig = 1;
        ac.lowAltLights = 0;
        gf_setAcLights(ac, kHighAltLights);
        gf_setThrottle(ac, lf_rotorcraft(ac) ? 4 : 3);
        gf_setGear(ac, 0);
        gf_setFlaps(ac, 0);
    } else if (f.alt < kHighAltFt) {
        lowAltConfig(ac);
    }
}

void lowAltConfig(LiveAc& ac)
{
    if (!ac.lowAltLights) {
        ac.highAltConfig = 0;
        ac.lowAltLights = 1;
        gf_setAcLights(ac, kAllLights);
    }
    const bool bigJet = ac.category == AcCategory::Buzjets || ac.category == AcCategory::Large ||
                        ac.category == AcCategory::Heavy;
    if (ac.agl <= (bigJet ? 2050.0 : 625.0)) {
        approachConfig(ac);
        return;
    }
    gf_decayLimits(ac);
    gf_setCabinLights(ac.oid, 1);
    ac.takeOffRoll = 0;
    ac.approach = 0;
    const double v = ac.stream[0].vs;
    if (v <= -250.0 && ac.throttleIdx == 3) gf_setThrottle(ac, lf_rotorcraft(ac) ? 4 : 2);
    else if (v > 400.0 && ac.throttleIdx == 4) gf_setThrottle(ac, lf_rotorcraft(ac) ? 4 : 3);
    if (ac.agl >= 2400.0) {
        gf_setGear(ac, 0);
        gf_setFlaps(ac, 0);
        return;
    }
    if (v > 100.0) return;
    if (ac.agl >= 2000.0) {
        if (ac.flapsIdx == 0) gf_setFlaps(ac, 1);
    } else if (ac.flapsIdx == 0) {
        gf_setFlaps(ac, 1);
    } else if (ac.flapsIdx == 1) {
        gf_setFlaps(ac, 2);
    }
}

void approachConfig(LiveAc& ac)
{
    gf_setCabinLights(ac.oid, 0);
    const double v = ac.stream[0].vs;
    // Near the park airport, or wherever the reports show the aircraft on the ground ahead: an airport
    // without a file of its own is landed at as well.
    const bool near = lf_nearParkAirport(ac) || (!ac.stream.empty() && !ac.stream.back().airborne);
    // With the touchdown in the reports, an aircraft not climbing is on its approach, however gently
    // its last reports descend (an aircraft created on short final, a flat final before the flare).
    const bool landing = v <= 0.0 && gf_touchdownSample(ac).has_value();
    if (v > -250.0 && !landing) {
        if ((v > 600.0 || (ac.approach && !near)) && !ac.climbConfig) {
            // Departure or go-around.
            gf_decayLimits(ac);
            gf_setThrottle(ac, 4);
            gf_setGear(ac, 0);
            gf_setFlaps(ac, 0);
            ac.climbConfig = 1;
            ac.flareStage = 0;
            ac.approach = 0;
        }
    } else if (!ac.approach && near) {
        gf_setThrottle(ac, lf_rotorcraft(ac) ? 4 : 1);
        gf_setFlaps(ac, 3);
        gf_setGear(ac, 1);
        g_twinCheckList.push_back(ac.hexid);
        ac.approach = 1;
        ac.climbConfig = 0;
        ac.standLat = ac.standLon = ac.standHeading = 0.0;
        ac.standId = 0;
        ac.cargoStand = 0;
        ac.takeOffCounter = 1;
        gf_widenLimits(ac);
    }
}

void startTakeOffRoll(LiveAc& ac)
{
    if (ac.towed) gf_logError("towed aircraft takes-off? {}", acText(ac));
    ac.takeOffRoll = 1;
    gf_setThrottle(ac, 0);
    gf_setSpoilers(ac, 0);
    gf_setFlaps(ac, 1);
    ac.approach = ac.landedHere = 0;
    ac.climbConfig = 0;
    gf_setAcLights(ac, kTakeOffLights);
    gf_widenLimits(ac);
}

void startTakeOff(LiveAc& ac)
{
    const std::int32_t m = std::max<std::int32_t>(static_cast<std::int32_t>(ac.rotationTicks), 1);
    ac.bank = 0.0;
    ac.takeOffCounter = m;
    ac.stepBank = 0.0;
    ac.stepPitch = (ac.rotationPitch - ac.pitch) / m;
    if (!ac.takeOffRoll) startTakeOffRoll(ac);
    ac.setFlightState(FlightState::take_off);
    ac.stepHeading = 0.0;
    ac.curve.tStart = ac.curve.tEnd = ac.curve.p1East = ac.curve.p1North = std::nan("");
    ac.curveT = 0.0;
    if (ac.landingRoll) {
        // Touch and go.
        ac.landingRoll = 0;
        ac.approach = ac.landedHere = 0;
        gf_setThrottle(ac, 4);
        gf_setSpoilers(ac, 1);
        gf_setFlaps(ac, 1);
    }
}

void takeOffAdvance(LiveAc& ac)
{
    ac.takeOffCounter -= 1;
    const std::int32_t c = ac.takeOffCounter;
    if (c > 0) {
        // Rotation on the runway.
        ac.groundMode = 0;
        if (ac.pitch > ac.rotationPitch) ac.pitch += ac.stepPitch;
    } else {
        ac.bank = std::clamp(ac.bank + ac.stepBank, -kPi, kPi);
        if (ac.pitch > ac.climbPitch && ac.climbOutTicks > 0)
            ac.pitch += (ac.climbPitch - ac.rotationPitch) / ac.climbOutTicks;
        if (c < -300) {
            ac.alt += ac.stepAlt;
            if (ac.pitch <= ac.climbPitch) {
                ac.stepPitch = 0.0;
                if (ac.agl >= 800.0) {
                    gf_setThrottle(ac, lf_rotorcraft(ac) ? 4 : 3);
                    ac.setFlightState(FlightState::flying);
                    ac.takeOffCounter = 1;
                }
            }
        } else if (c == -300) {
            gf_setGear(ac, 0);
            ac.alt += ac.stepAlt;
        } else if (c <= -200) {
            ac.alt += ac.stepAlt * 0.5;
        } else if (c <= -100) {
            ac.alt += ac.stepAlt / 5.0;
        } else if (c < 0) {
            ac.alt += ac.stepAlt / 10.0;
        }
    }
    ac.takeOffCounter = std::max(ac.takeOffCounter, -1000);
    if (c <= 0) lf_aboveTerrain(ac);
}

void flareAndAttitudeAdvance(LiveAc& ac)
{
    if (ac.agl <= kFlareStartFt && ac.approach && !ac.groundMode && lf_touchdownAhead(ac)) {
        StreamSample& front = ac.stream.front();
        switch (ac.flareStage) {
        case 0: {
            if (!ac.fieldElevation && lf_hasParkAirport()) ac.fieldElevation = parkAirport.elevationFt;
            const double h = ac.fieldElevation ? ac.alt - *ac.fieldElevation : ac.agl;
            ac.heightAboveField = h;
            if (std::min(ac.agl, h) <= ac.staticCg + 30.0) {
                ac.stepPitch = (kFlarePitchRad - ac.pitch) / std::max<std::uint32_t>(ac.flareTicks, 1);
                ac.stepAlt = -0.1;
                front.vs = -601.0;
                ac.flareStage = 1;
                g_fastRangeRequest = true;
            }
            break;
        }
        case 1:
            if (ac.agl <= ac.staticCg + 20.0) {
                ac.stepAlt = -0.075;
                front.vs = -450.0;
                ac.flareStage = 2;
                ac.fieldElevation.reset();
            }
            break;
        case 2:
            if (ac.agl <= ac.staticCg + 10.0) {
                gf_setThrottle(ac, 0);
                ac.stepAlt = -0.05;
                front.vs = -300.0;
                ac.flareStage = 3;
                ac.fieldElevation.reset();
            }
            break;
        case 3:
            if (ac.agl <= ac.staticCg + 3.0) {
                ac.stepAlt = -0.025;
                front.vs = -150.0;
                ac.flareStage = 4;
                ac.fieldElevation.reset();
            }
            break;
        default: break;
        }
    }

    if (ac.settling) {
        ac.pitch += ac.stepPitch;
        if (ac.pitch > ac.staticPitch) {
            ac.pitch = ac.staticPitch;
            ac.stepPitch = 0.0;
            ac.bank = 0.0;
            ac.stepBank = 0.0;
            ac.settling = 0;
            ac.flareStage = 0;
        }
        ac.bank += ac.stepBank;
    } else if (ac.flareStage > 0) {
        ac.bank = std::clamp(ac.bank + ac.stepBank, -kPi, kPi);
        ac.pitch = std::max(ac.pitch + ac.stepPitch, kFlarePitchRad);
        ac.alt += ac.stepAlt;
    } else if (ac.groundMode) {
        ac.pitch = ac.staticPitch;
        ac.bank = 0.0;
    } else {
        ac.bank += ac.stepBank;
        ac.pitch += ac.stepPitch;
        ac.alt += ac.stepAlt;
        lf_aboveTerrain(ac);
    }
}

} // namespace qrv
