// Taking a stand, driving onto it and parking, and the two ways off it.
#include "traffic/motion/stands.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "foundation/geodesy.h"
#include "foundation/log.h"
#include "foundation/time_slot.h"
#include "traffic/engine/ac_controls.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/neighbour_services.h"
#include "traffic/engine/removal.h"
#include "traffic/engine/spawn.h"
#include "traffic/motion/conflicts.h"
#include "traffic/motion/ground_motion.h"
#include "traffic/motion/motion_common.h"
#include "traffic/simconnect/sim_client.h"
#include "traffic/simconnect/sim_queue.h"

namespace qrv {

namespace {

// One second, since the playback counts 6000 ticks to a minute. Without this floor, a stream that
// already ends on the stand would give a leg of 0 ticks.
constexpr std::int32_t kMinDriveTicks = 100;
constexpr std::int32_t kStandingAfterTicks = 50;
// NAV, BEACON, LANDING, TAXI, STROBES, LOGO, CABIN: taxi lights for leaving the stand.
constexpr std::array<std::uint32_t, 7> kLeavingLights{1, 1, 0, 1, 0, 1, 0};
constexpr std::uint32_t kIdleThrottle = 0;
constexpr std::uint32_t kTaxiFlaps = 1;

// Ticks for a leg of distanceNm at speedKt.
std::int32_t lf_legTicks(double distanceNm, double speedKt)
{
    // Distance over speed gives hours, which become ticks: 0.01 nm at 10 kt is 0.001 h, or 3.6 s,
    // or 360 ticks. The speed must not be 0.
    return gf_roundToI32(distanceNm / speedKt * kTicksPerHourNm);
}

// A moving sample at a position on the ground: everything else 0 or false.
StreamSample lf_groundSample(const LatLon& pos, double speedKt)
{
    // With no due tick set, gf_legTowardsDue leaves a leg to this sample at the length it is
    // given. Callers must fill in playTick themselves.
    StreamSample s;
    s.lat = pos.lat;
    s.lon = pos.lon;
    s.gs = speedKt;
    return s;
}

void lf_leavingStandControls(LiveAc& ac)
{
    gf_setLights(ac.oid, kLeavingLights);
}

} // namespace

// Every reason to refuse the stand is checked before anything is removed, so no parked aircraft
// disappears for a stand that is then not taken.
void try2Park(LiveAc& ac, bool nearStand)
{
    if (ac.stream.empty()) {
        gf_logError("{} empty sz?", "try2Park");
        return;
    }
    const StreamSample& end = ac.stream.back();
    // One stand search per stream end.
    if (samePlace(end.lat, end.lon, ac.parkTryLat, ac.parkTryLon)) return;
    // Stored before the outcome is known, so a failed search, or a stand refused below, is not
    // tried again until the stream ends somewhere else.
    ac.parkTryLat = end.lat;
    ac.parkTryLon = end.lon;

    const std::optional<Stand> found = gf_standServices().findStandForAc(posOf(end), ac, nearStand ? kStandSearchNearNm : kStandSearchNm,
                                                         nearStand ? 1 : 0);
    if (!found) return;
    const Stand& stand = *found;
    // The reserved stand and the one the user occupies are left alone; only live aircraft give
    // way. The empty checks keep a stand without a name from matching "no reservation" or "user at
    // no stand".
    if (!reservedStand.empty() && reservedStand == stand.name) return;
    const UserAcData user = gf_userAcDataCopy();
    const std::string userStand = gf_standServices().standNameAt({user.lat, user.lon});
    if (!userStand.empty() && userStand == stand.name) return;

    for (auto& other : g_liveTable) {
        if (&other == &ac || other.standId != stand.id) continue;
        if (other.flightState != FlightState::parked || other.simState != SimState::active) continue;
        gf_log("{:8}: {:8} removed, {} wants to park there", stand.name, other.cs, ac.cs);
        removeAircraftFromSim(other);
        break;
    }
    for (const std::int32_t neighbour : stand.neighbours) removeAtAdjacentStand(neighbour, ac, stand);
    lf_makeWay(ac, stand);

    ac.standLat = stand.lat;
    ac.standLon = stand.lon;
    ac.standHeading = stand.heading;
    ac.standId = stand.id;
    ac.cargoStand = stand.cargo ? 1 : 0;
    // Only the front sample survives, so drive2Stand measures its distance and its ticks from the
    // same sample. The reference end may dangle from here on and must not be used.
    ac.stream.resize(1);
    // This state makes extendStream call atStandCheck once the two samples added by drive2Stand
    // are used up.
    ac.setFlightState(FlightState::parking);
    drive2Stand(ac, StandPose{stand.lat, stand.lon, stand.heading});
}

void drive2Stand(LiveAc& ac, const StandPose& stand)
{
    if (ac.stream.empty()) {
        gf_logError("{} empty sz?", "drive2Stand");
        return;
    }
    StreamSample& last = ac.stream.back();
    const double v = ac.pullOutSpeed;
    // At 5 kt, 0.02 nm takes 0.004 h, or 1440 ticks; a distance of 0 is raised to 100.
    // pullOutSpeed must be above 0.
    const std::int32_t n =
        std::max(gf_roundToI32(gf_distanceNm(posOf(last), {stand.lat, stand.lon}) * kTicksPerHourNm / v), kMinDriveTicks);
    const std::int32_t frontTick = ac.stream.front().playTick;

    StreamSample onStand;
    onStand.lat = stand.lat;
    onStand.lon = stand.lon;
    onStand.alt = ac.alt;
    onStand.gs = v;
    onStand.track = stand.heading * kRad2Deg;
    onStand.vs = 0.0;
    onStand.tas = v;
    onStand.playTick = tickAdd(frontTick, n);
    onStand.airborne = 0;
    onStand.noMove = samePlace(last.lat, last.lon, stand.lat, stand.lon) ? 1 : 0;
    onStand.trueHeadingUsed = ac.stream.front().trueHeadingUsed;
    onStand.bank = ac.bank;
    onStand.trueHeading.reset();

    // speedEstimate averages the speeds of the first two samples; with both set to v, the leg is
    // estimated at exactly v.
    last.gs = v;
    ac.stream.push_back(onStand);
    // A copy of the arrival pose with no speed. With the front sample at tick T and n = 1440, the
    // aircraft reaches the stand at T + 1440 and this sample is due at T + 1490.
    StreamSample standing = onStand;
    standing.gs = 0.0;
    standing.tas = 0.0;
    standing.noMove = 1;
    standing.playTick = tickAdd(frontTick, static_cast<std::int64_t>(kStandingAfterTicks) + n);
    ac.stream.push_back(standing);

    ac.targetHeading = stand.heading;
    // The drive is no longer extrapolation: at 0, gf_retimeSecondTo applies the maxDelay and
    // maxAdvance limits again, and a stream that runs dry later starts a new count.
    if (ac.extrapolations > 0) {
        ac.extrapolations = 0;
        gf_widenLimits(ac);
    }
}

// extendStream carries on after this returns, unless the stream is empty. The state chosen here
// therefore decides what lf_extrapolate adds: a week-long waiting sample when parked, ordinary
// ground steps when back in taxi.
void atStandCheck(LiveAc& ac)
{
    if (ac.standId > 0) {
        const Stand* stand = gf_standById(static_cast<std::int32_t>(ac.standId));
        // A parked aircraft without reports has its stand marked free again, so the table alone
        // does not say whether someone parks there.
        const bool parkedThere = std::any_of(g_liveTable.begin(), g_liveTable.end(), [&ac](const LiveAc& other) {
            return &other != &ac && other.standId == ac.standId && other.flightState == FlightState::parked &&
                   other.simState == SimState::active;
        });
        if ((stand != nullptr && stand->occupied) || parkedThere) {
            // Another aircraft got there first; its stand stays occupied after our removal frees it.
            ac.extrapolations = 1;
            // Should the stream still hold a sample, the 1 set above makes lf_extrapolate return
            // false, so nothing is appended for the removed aircraft.
            removeAircraftFromSim(ac);
            gf_standServices().setStandOccupied(static_cast<std::int32_t>(ac.standId), 1);
            return;
        }
    }
    if (gf_distanceNm(posOf(ac), {ac.standLat, ac.standLon}) > kParkedWithinNm) {
        ac.setFlightState(FlightState::taxi);
        return;
    }
    ac.setFlightState(FlightState::parked);
    // Two live aircraft never share a stand, and the parked time counts from this half hour.
    gf_standServices().setStandOccupied(static_cast<std::int32_t>(ac.standId), 1);
    ac.arrivalSlot = g_timeSlot.load();
    if (ac.towed) gf_log("          towed aircraft {} parks", acText(ac));
    if (!ac.stream.empty()) ac.stream.front().noMove = 1;
    ac.arrivalTime = gf_systemTime100ns();
    ac.standDistMax = 0.0;
    ac.leaveCount = 0;
    gf_standServices().resetStandCargo(ac);
    gf_setParkedState(ac);
    gf_log("{:8}: {:8} arrived at stand", gf_standServices().standNameById(ac.standId), ac.cs);
    g_twinCheckList.push_back(ac.hexid);
    gf_standServices().addRealStandOption(ac.standId, ac, 0);
    enforceMaxPark(false);
}

void pullOut(LiveAc& ac)
{
    ac.leavingStand = 0;
    ac.extrapolations = 0;
    const LatLon stand{ac.standLat, ac.standLon};
    // halfSpan is in nautical miles and gf_destination takes feet: a halfSpan of 0.01 nm puts the
    // target 0.02 nm, about 122 ft, ahead of the stand.
    const LatLon ahead = gf_destination(stand, ac.standHeading, 2.0 * ac.halfSpan * kFeetPerNm);
    const double v = ac.pullOutSpeed;
    StreamSample out = lf_groundSample(ahead, v);
    // Counted from the current tick, not from the front sample, because the waiting sample of a
    // parked aircraft has a play tick up to a week ahead.
    out.playTick = tickAdd(g_tickCounter.load(), lf_legTicks(gf_distanceNm(posOf(ac), ahead), v));
    ac.stream.resize(1);
    ac.stream.front().gs = v;
    ac.stream.push_back(out);
    ac.setFlightState(FlightState::taxi);
    ac.targetHeading = ac.heading;
    lf_leavingStandControls(ac);
    gf_engineAutoStart(ac.oid);
    gf_setThrottle(ac, kIdleThrottle);
    gf_setFlaps(ac, kTaxiFlaps);
    gf_log("{:8}: {:8} pulling out", gf_standServices().standNameById(ac.standId), ac.cs);
}

// Builds a straight leg back, split by a middle sample, then a swing to one side. The stream gets
// side B, while side A is kept in sideSample as the alternative.
void pushBack(LiveAc& ac)
{
    ac.extrapolations = 0;
    const double pushDirection = normalisedHeading(ac.standHeading + kPi);
    const Stand* stand = gf_standById(static_cast<std::int32_t>(ac.standId));
    if (stand == nullptr) return; // stays parked, still leaving

    const double v = ac.pullOutSpeed;
    const std::int32_t now = g_tickCounter.load();
    const LatLon behind = gf_destination(posOf(ac), pushDirection, stand->radius * kPushBackRadii * kFeetPerNm);
    StreamSample end = lf_groundSample(behind, v);
    const std::int32_t t1 = lf_legTicks(gf_distanceNm(posOf(ac), behind), v);
    end.playTick = tickAdd(now, t1);
    ac.stream.resize(1);
    ac.stream.front().gs = v;
    ac.targetHeading = ac.heading;
    ac.stream.push_back(end);
    // Must run before the side sample is appended, while the stream holds just the front and the
    // end; the new sample is then read at index 1.
    insertMidSample(ac);
    const StreamSample& mid = ac.stream[1];

    const double swingFt = ac.halfSpan * kFeetPerNm;
    // For an aircraft facing north, the push goes south, side A lies to the west and side B to the
    // east, each half a span from the end of the push.
    const LatLon sideA = gf_destination(behind, normalisedHeading(pushDirection + kPi / 2.0), swingFt);
    const std::int32_t t2 = lf_legTicks(gf_distanceNm(posOf(mid), sideA), v);
    ac.sideSample = end;
    ac.sideSample.lat = sideA.lat;
    ac.sideSample.lon = sideA.lon;
    // The swing is timed from the middle sample: with t1 = 400 and t2 = 300 it is due at now +
    // 500. Side B mirrors side A across the push line, so it can share this tick.
    ac.sideSample.playTick = tickAdd(now, static_cast<std::int64_t>(t1 / 2) + t2);
    const LatLon sideB = gf_destination(behind, normalisedHeading(pushDirection - kPi / 2.0), swingFt);
    StreamSample other = ac.sideSample;
    other.lat = sideB.lat;
    other.lon = sideB.lon;
    ac.stream.push_back(other);

    lf_leavingStandControls(ac);
    ac.setFlightState(FlightState::pushing_back);
    ac.pushBackCountdown = 2;
}

} // namespace qrv
