// User collisions, the farthest live aircraft, the livery respawn, removal reports and the callsign list.
#include "traffic/motion/collisions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "foundation/geodesy.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/run_requests.h"
#include "platform/ui/controls.h"
#include "traffic/engine/flight_plan.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/removal.h"
#include "traffic/simconnect/user_aircraft.h"

namespace qrv {

// Degrees, written by gf_avoidUserGroundCollisions just before it scans the static table and
// compared there on the next call.
double g_lastStaticCheckLat = 0.0;
double g_lastStaticCheckLon = 0.0;

namespace {

// In latitude this is about a millimetre, so practically every real movement counts as a new
// place.
constexpr double kSamePlaceDeg = 1e-8;
// The low user (below this height above ground) looks for aircraft on the ground along its heading.
constexpr double kLowUserFt = 500.0;
constexpr double kLowUserRangeNm = 1.0;
constexpr double kLowUserOffTrackFt = 50.0;
// Widens the sum of both half spans: 0.010 and 0.010 NM give a limit of 0.023 NM, about 140 ft.
constexpr double kLiveGroundFactor = 1.15;
constexpr double kStaticGroundFactor = 1.1;
constexpr double kFarthestMarginNm = 0.1;

// A reset of the callsign list asked for by the window since the run thread last took the request.
std::atomic<bool> g_callsignResetPending{false};

// Radians. One turn is added or taken off, which is enough for the difference of two angles that
// both lie within the same full circle: 350 degrees becomes -10.
double lf_angleDiff(double d)
{
    if (d > kPi) return d - kTwoPi;
    if (d < -kPi) return d + kTwoPi;
    return d;
}

LatLon lf_userPos() { return {g_userAcSnapshot.lat, g_userAcSnapshot.lon}; }
LatLon lf_posOf(const LiveAc& ac) { return {ac.lat, ac.lon}; }

bool lf_samePlace(double lat1, double lon1, double lat2, double lon2)
{
    return std::fabs(lat1 - lat2) < kSamePlaceDeg && std::fabs(lon1 - lon2) < kSamePlaceDeg;
}

// A live aircraft on the ground within 50 ft of the line of the low user's heading, ahead or behind.
bool lf_onLowUserLine(const LiveAc& ac)
{
    const LatLon user = lf_userPos();
    const double d = gf_distanceNm(user, lf_posOf(ac));
    if (d > kLowUserRangeNm) return false;
    // The wrap into -pi to pi matters for the next line: beyond pi the sine of the absolute angle
    // would be negative and pass the limit at any offset.
    const double y = lf_angleDiff(gf_bearing(user, lf_posOf(ac)) - g_userAcSnapshot.heading);
    // The sine gives the offset from the line: at 0.5 NM an angle of 1 degree is about 53 ft and
    // fails, 0.9 degrees is about 48 ft and passes.
    return std::sin(std::fabs(y)) * d * kFeetPerNm <= kLowUserOffTrackFt;
}

void lf_enableCallsignControls(bool listNotEmpty)
{
    ui::enable(CALLSIGN_2_OBJECTID.window, listNotEmpty);
    // Blocking is offered only while the unblock button is disabled, so at most one of the two is
    // enabled by this call.
    ui::enable(g_blockButton.window, listNotEmpty && !ui::isEnabled(g_unblockButton.window));
}

} // namespace

// Returns true once the aircraft has been handed to removal. An index outside kUserPathBoxes
// throws from at(), and an exception from the removal also reaches the caller.
bool userPathConflict(LiveAc& ac, std::uint32_t index)
{
    const UserPathBox& box = kUserPathBoxes.at(index);
    const LatLon user = lf_userPos();
    const double d = gf_distanceNm(user, lf_posOf(ac));
    if (d > box.rangeNm || std::fabs(ac.alt - g_userAcSnapshot.alt) >= box.heightDiffFt) return false;
    // The bearing runs from the user to the aircraft, so x is 0 when the aircraft flies straight
    // away from the user and pi when it comes head-on, which the cosine test below rejects.
    const double x = lf_angleDiff(ac.heading - gf_bearing(user, lf_posOf(ac)));
    const double distanceFt = d * kFeetPerNm;
    // Ahead of the user along the aircraft's heading: the aircraft flies away, the user follows it.
    if (std::cos(x) * distanceFt <= 0.0) return false;
    // With the air box, an aircraft 2 NM away at x = 3 degrees is about 636 ft off and conflicts;
    // at 4 degrees it is about 848 ft off and is left alone.
    if (std::fabs(std::sin(x)) * distanceFt > box.offTrackFt) return false;
    removeAircraftFromSim(ac);
    return true;
}

void gf_avoidUserAirCollisions()
{
    const bool lowUser = g_userAcSnapshot.altAboveGround < kLowUserFt;
    // By index: a removal never changes the table's size.
    for (std::size_t i = 0; i < g_liveTable.size(); ++i) {
        LiveAc& ac = g_liveTable[i];
        if (ac.simState != SimState::active) continue;
        if (lowUser && ac.groundMode && lf_onLowUserLine(ac)) {
            try {
                removeAircraftFromSim(ac);
                return;
            } catch (const std::exception&) {
                // The path test of the same aircraft still runs.
            }
        }
        // The first conflict ends the call, so further aircraft in the way wait for the next one.
        if (userPathConflict(ac, kPathBoxAir)) return;
    }
}

void gf_avoidUserGroundCollisions()
{
    // Half spans are in nautical miles, as they are compared with gf_distanceNm. An unknown user
    // span counts as 0, leaving the other aircraft's own span as the limit.
    const double userHalfSpan = gf_userHalfSpan().value_or(0.0);
    const LatLon user = lf_userPos();
    for (auto& ac : g_liveTable) {
        if (!ac.groundMode || ac.simState != SimState::active) continue;
        if (gf_distanceNm(user, lf_posOf(ac)) <= (userHalfSpan + ac.halfSpan) * kLiveGroundFactor) {
            removeAircraftFromSim(ac);
            return;
        }
    }
    // Static aircraft do not move: they need a look only when the user has moved.
    if (lf_samePlace(user.lat, user.lon, g_lastStaticCheckLat, g_lastStaticCheckLon)) return;
    // A live removal above returns before this point, so the position stays old and the static
    // look remains due on the next call.
    g_lastStaticCheckLat = user.lat;
    g_lastStaticCheckLon = user.lon;
    for (auto& s : g_staticTable) {
        if (s.simState != SimState::active) continue;
        const double limitNm = s.halfSpan * kStaticGroundFactor + userHalfSpan * kStaticGroundFactor;
        if (gf_distanceNm(user, {s.standLat, s.standLon}) > limitNm) continue;
        try {
            removeAircraftFromSim(s);
        } catch (const std::exception&) {
        }
        return;
    }
}

void gf_avoidLiveParkedCollisions()
{
    if (g_staticTable.empty()) return;
    for (auto& ac : g_liveTable) {
        if (ac.simState != SimState::active || !ac.groundMode) continue;
        if (ac.flightState != FlightState::taxi && ac.flightState != FlightState::parking) continue;
        // An aircraft that has not moved since its stored check position is skipped. This loop
        // does not write that position itself.
        if (lf_samePlace(ac.lat, ac.lon, ac.collisionCheckLat, ac.collisionCheckLon)) continue;
        lf_pushStaticAside(ac);
    }
}

bool gf_removeFarthestLiveAc(double minDistanceNm)
{
    double limit = minDistanceNm;
    double margin = kFarthestMarginNm;
    if (minDistanceNm < 0.0) {
        // Minus infinity lets the first active aircraft qualify even at distance 0, and the zero
        // margin then makes the search a plain maximum.
        limit = -std::numeric_limits<double>::infinity();
        margin = 0.0;
    }
    const LatLon user = lf_userPos();
    LiveAc* choice = nullptr;
    for (auto& ac : g_liveTable) {
        if (ac.simState != SimState::active) continue;
        const double d = gf_distanceNm(user, lf_posOf(ac));
        // With a minimum of 10 NM, an aircraft at 10.05 does not qualify but one at 10.2 does.
        if (d > limit + margin) {
            choice = &ac;
            limit = d;
        }
    }
    if (choice == nullptr) return true;
    removeAircraftFromSim(*choice);
    return false;
}

void lf_trimLiveAircraft()
{
    // Counted once, before any removal. With 23 active and a maximum of 20 the loop runs for 20,
    // 21 and 22, so three are removed. Each removal must take its aircraft out of the active
    // state, or the next pass would choose it again.
    const auto active = std::count_if(g_liveTable.begin(), g_liveTable.end(),
                                      [](const LiveAc& ac) { return ac.simState == SimState::active; });
    const std::int64_t maxLive = MAX_LIVE_SEL.value.load();
    for (std::int64_t i = maxLive; i < active; ++i)
        if (gf_removeFarthestLiveAc(-1.0)) return;
}

void liveryRespawn(LiveAc& ac)
{
    try {
        // front() on an empty stream is undefined, so the throw leads to the log below and leaves
        // the record unchanged.
        if (ac.stream.empty()) throw std::out_of_range("empty stream");
        StreamSample s = ac.stream.front();
        // A moving aircraft gets a copy of its front sample placed at its present position, so it
        // reappears where it is now and goes on to the old front sample. A parked one keeps a
        // single old sample, and both are marked as not moving.
        if (ac.flightState != FlightState::parked) {
            s.lat = ac.lat;
            s.lon = ac.lon;
            s.alt = ac.alt;
            s.bank = ac.bank;
            StreamSample& front = ac.stream.front();
            front.noMove = lf_samePlace(front.lat, front.lon, ac.lat, ac.lon) ? 1 : 0;
        } else {
            ac.stream.resize(1);
            ac.stream.front().noMove = 1;
            s.noMove = 1;
            ac.stream.front().track = ac.heading * kRad2Deg;
        }
        // The new front sample is due on the next tick, ahead of the samples already waiting.
        s.playTick = g_tickCounter.load() + 1;
        ac.stream.push_front(s);
        // This state tells gf_removeFlightPlan to keep the record when the removal is reported.
        // The oid stays set until then, because the record is found by it.
        ac.simState = SimState::liveryrespawn;
        ac.respawnHeading = ac.heading;
        if (ac.oid != 0) {
            g_removalQueue.push_back(ac.oid);
            return;
        }
        gf_logError("{} removing act {} with objectid=0 ?", "liveryRespawn", acText(ac));
        // No removal report will come for an object that does not exist: back to the buffer at once.
        ac.simState = SimState::buffer;
        // The same two values are set in gf_removeFlightPlan; both ways back to the buffer must
        // stay alike.
        ac.throttleIdx = 5;
        ac.flapsIdx = 4;
    } catch (const std::exception& e) {
        gf_logError("{}: {}", "liveryRespawn", e.what());
    }
}

void gf_removeFlightPlan(std::uint32_t objectId)
{
    // Records without an object carry id 0; no report of the simulator stands for them.
    if (objectId == 0) return;
    const auto live = std::find_if(g_liveTable.begin(), g_liveTable.end(),
                                   [objectId](const LiveAc& ac) { return ac.oid == objectId; });
    if (live != g_liveTable.end()) {
        if (live->simState == SimState::liveryrespawn) {
            live->simState = SimState::buffer;
            live->throttleIdx = 5;
            live->flapsIdx = 4;
            // Clearing the id keeps a repeated report for the old object from matching this
            // record, which would then be erased.
            live->oid = 0;
            return;
        }
        if (live->flightPlanSet) {
            // Done before the record is erased, while it can still be read. A failed deletion is
            // logged and does not keep the record; a file that is already gone is no error.
            std::error_code ec;
            std::filesystem::remove(gf_flightPlanPath(objectId), ec);
            if (ec) gf_log("gf_removeFlightPlan: {}", ec.message());
        }
        lf_eraseLiveAc(*live);
        return;
    }
    const auto s = std::find_if(g_staticTable.begin(), g_staticTable.end(),
                                [objectId](const StaticAc& ac) { return ac.oid == objectId; });
    if (s == g_staticTable.end()) return;
    // The last record fills the gap, so the table's order changes and an index or pointer to the
    // last record no longer holds. The test avoids moving a record onto itself.
    if (s + 1 != g_staticTable.end()) *s = std::move(g_staticTable.back());
    g_staticTable.pop_back();
}

bool gf_fillCallsignList()
{
    // The exchange reads and clears the flag in one step, so a reset raised by the window at the
    // same moment is not lost.
    if (g_callsignResetPending.exchange(false)) {
        gf_resetCallsignList();
        return false;
    }
    auto list = std::make_shared<std::vector<std::string>>();
    for (const auto& ac : g_liveTable)
        if (ac.simState == SimState::active && ac.flightState != FlightState::parked) list->push_back(ac.cs);
    std::sort(list->begin(), list->end());
    const bool notEmpty = !list->empty();
    // The first callsign must be read before the list is moved away on the next line, which leaves
    // the local pointer null.
    CALLSIGN_2_OBJECTID.setValue(notEmpty ? list->front() : std::string());
    CALLSIGN_2_OBJECTID.setList(std::move(list));
    CALLSIGN_2_OBJECTID.fillCombo();
    lf_enableCallsignControls(notEmpty);
    return notEmpty;
}

void gf_resetCallsignList()
{
    // The list holds one blank entry here, whereas a fill that finds no aircraft sets a list
    // without entries.
    CALLSIGN_2_OBJECTID.setList(std::make_shared<std::vector<std::string>>(1));
    CALLSIGN_2_OBJECTID.setValue(std::string());
    CALLSIGN_2_OBJECTID.fillCombo();
    ui::enable(CALLSIGN_2_OBJECTID.window, false);
    ui::enable(g_blockButton.window, false);
}

void gf_requestCallsignListReset()
{
    // The flag is set before the request is raised; the other way round, the run thread could take
    // the request first and fill the list instead.
    g_callsignResetPending.store(true);
    gf_raiseRequest(g_callsignListRequest);
}

void gf_requestCallsignListFill()
{
    // Withdraws a reset that has not been carried out yet, so the later of the two requests wins.
    g_callsignResetPending.store(false);
    gf_raiseRequest(g_callsignListRequest);
}

} // namespace qrv
