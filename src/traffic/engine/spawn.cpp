// Spawn, creation and update of a live aircraft: a buffered aircraft waits until its first position is
// nearly due, is checked against the limits and the user's aircraft, gets a livery and a birth state
// (flying, parked at a stand or taxiing), and goes on the adding stack; once the simulator reports its
// object it gets its flight plan; once active it is moved and its position sent on every tick.
#include "traffic/engine/spawn.h"
#include "traffic/engine/start_estimate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "dbase/dbase_queries.h"
#include "foundation/geodesy.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/time_slot.h"
#include "foundation/units.h"
#include "traffic/engine/flight_plan.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/neighbour_services.h"
#include "traffic/engine/not_created.h"
#include "traffic/engine/removal.h"
#include "traffic/motion/air_motion.h"
#include "traffic/motion/collisions.h"
#include "traffic/motion/conflicts.h"
#include "traffic/motion/motion_common.h"
#include "traffic/motion/new_samples.h"
#include "traffic/motion/stream_playback.h"
#include "traffic/simconnect/sim_dispatch.h"
#include "traffic/simconnect/sim_ids.h"

namespace qrv {

namespace {

constexpr std::int32_t kLeadTicksTaxiing = 300;
constexpr std::int32_t kLeadTicks = 100;
constexpr std::size_t kMaxWaitingCreates = 10;
constexpr double kLiveLimitMarginNm = 0.1;
constexpr double kUserGroundClearanceNm = 150.0 * kNmPerMetre;
constexpr std::uint32_t kBirthConflictBox = 1;
constexpr double kParkAirportRadiusNm = 5.0;
constexpr double kStandStillKt = 5.0;
constexpr double kNearStreamEndNm = 35.0 * kNmPerMetre;
constexpr double kBirthStandSearchNm = 55.0 * kNmPerMetre;
constexpr double kStandClearanceFactor = 1.1;
constexpr double kGroundPitchRad = 0.6 * kDeg2Rad;
constexpr double kMaxClimbVsFpm = 2400.0;
constexpr double kMaxDescentVsFpm = -3000.0;
constexpr double kLastHeadingRad = 6.283185307178586;
constexpr std::uint32_t kStaticDataRequestId = 102;
constexpr std::int32_t kActivationTicks = 200;   // the activation hold
constexpr std::int32_t kCreatePeriodTicks = 50;  // one creation every half second
constexpr std::int32_t kMinLandingTicks = 1000;     // from the start to the touchdown: approach and flare

bool lf_endsWithUnderscore(const std::string& cs) { return !cs.empty() && cs.back() == '_'; }

LatLon lf_pos(const StreamSample& s) { return LatLon{s.lat, s.lon}; }
LatLon lf_userPos() { return LatLon{g_userAcSnapshot.lat, g_userAcSnapshot.lon}; }

// Neighbour stands may be missing from the table; they then count as lying at 0, 0.
LatLon lf_standPosById(std::int32_t id)
{
    const auto it = std::lower_bound(standTable.begin(), standTable.end(), id,
                                     [](const Stand& s, std::int32_t v) { return static_cast<std::int32_t>(s.id) < v; });
    if (id < 1 || it == standTable.end() || static_cast<std::int32_t>(it->id) != id) return LatLon{};
    return LatLon{it->lat, it->lon};
}

void lf_pushPosition(const LiveAc& a)
{
    g_posUpdateBuffers.producer->push_back(
        PosUpdate{{a.lat, a.lon, a.pitch, a.bank, a.heading, a.alt, a.vsOut, a.tasOut}, a.oid});
}

void lf_updateActive(LiveAc& a)
{
    if (a.stream.empty()) {
        gf_logError("{} stream empty ? {}, hexid:{}, objectid:{}, alt:{:.0f} ft, lalo:{}, TAS:{:.0f}",
                    "updateLiveAc", acText(a), a.hexid, a.oid, a.alt,
                    fmt::format("{:.6f},{:.6f}", a.lat, a.lon), a.tasOut);
        removeAircraftFromSim(a);
        return;
    }
    // Between two samples a step reads the front's copy in the record, not the stream's memory.
    if (!frontCopyAtFront(a)) refreshFrontCopy(a);
    if (tickReached(g_tickCounter.load(std::memory_order_relaxed), a.frontPlayTick)) {
        nextPosMain(a);
        refreshFrontCopy(a);
        a.vsOut = a.legVs / 60.0;
        a.tasOut = (!a.stream.empty() && a.frontNoMove) ? 0.0 : a.legTas;
    }
    if (a.simState != SimState::active) return; // the step removed it
    // (Towards a standing sample only an aircraft still braking to its stop moves.)
    if (!a.stream.empty() && (!a.frontNoMove || a.ramp.inUse)) advancePose(a);
    if (a.oid != 0) {
        lf_pushPosition(a);
        return;
    }
    gf_logError("{} objectid=0? hexid: {},cs:{}, reg:{}, aimo:{} sz:{}", "updateLiveAc", a.hexid, a.cs,
                a.reg, airlTypeText(a), a.stream.size());
    removeAircraftFromSim(a);
}

// The moment a new object starts moving: once its creation has had its turn (one every half second),
// the simulator has answered it and its activation hold has passed.
std::int32_t lf_startTick()
{
    const std::size_t waiting = g_addingStack.size() + g_liveCreateQueue.size() + 1;
    return tickAdd(g_tickCounter.load(std::memory_order_relaxed),
                   kActivationTicks + gf_roundToI32(gf_simAnswerTicks()) +
                       kCreatePeriodTicks * static_cast<std::int64_t>(waiting));
}

// A landing ahead that can be flown: the reports go once from the air to the ground, the touchdown's
// field is known, and the object has time enough from its start to fly down to it (an approach and a
// flare); with less time it is created on the ground instead.
bool lf_landingToFly(const LiveAc& a)
{
    const auto touchdown = gf_touchdownSample(a);
    return touchdown && gf_touchdownFieldKnown(a) &&
           tickDiff(a.stream[*touchdown].playTick, lf_startTick()) >= kMinLandingTicks;
}

// Reports both in the air and on the ground: the front goes until they agree, except for a take-off
// ahead (on the ground, then only in the air), which the motion plays: a departure is created on the
// ground where its first report is; and except for a landing ahead that can be flown: the aircraft is
// created in the air and lands.
bool lf_mixedStream(const LiveAc& a)
{
    int changes = 0;
    for (std::size_t i = 1; i < a.stream.size(); ++i)
        if (a.stream[i].airborne != a.stream[i - 1].airborne) ++changes;
    if (changes == 0) return false;
    if (changes > 1) return true;
    return a.stream.front().airborne && !lf_landingToFly(a);
}

// The live aircraft that count against MAX_LIVE_SEL: those active in the simulator and those on their
// way there. The create requests waiting on the stack and in the queue count as they are; so do the
// ones the simulator has not answered yet (their aircraft are in adding2sim and in neither), or the
// creations still under way would take the count past the limit.
std::size_t lf_liveCountTowardsLimit()
{
    std::size_t active = 0;
    std::size_t adding = 0;
    for (const LiveAc& x : g_liveTable) {
        if (x.simState == SimState::active) ++active;
        else if (x.simState == SimState::adding2sim) ++adding;
    }
    return active + std::max(adding, g_addingStack.size() + g_liveCreateQueue.size());
}

void lf_identityFromDbase(LiveAc& a)
{
    if (!a.reg.empty()) {
        if (const auto rec = gf_dbaseRecord(a.reg)) {
            a.airl = rec->opr.empty() ? rec->airl : rec->opr;
            a.type = rec->type;
            a.cargo = rec->cargo ? 1 : 0;
            if (!isUsableCs(a)) a.cs = a.reg;
        }
    }
    if (a.airl.empty() && !setAirlineFromCallsign(a)) a.airl = "PVT";
}

void lf_notCreated(const LiveAc& a, std::string_view reason, NotCreatedKind kind = NotCreatedKind::lasting)
{
    gf_noteNotCreated(a.hexid, a.cs.empty() ? a.reg : a.cs, reason, kind);
}

// False when no livery can be had: the aircraft is then dropped.
bool lf_chooseLivery(LiveAc& a)
{
    if (!a.title.empty()) return true;
    if (const auto remembered = gf_rememberedLivery(a.hexid)) {
        a.title = *remembered;
        a.fsltl = a.title.find("FSLTL_") != std::string_view::npos ? 1 : 0;
        return true;
    }
    gf_liveryServices().matchLiveryLive(a);
    if (a.title.empty()) {
        if (!a.reg.empty()) unmatchedAircraft.insert(airlTypeRegKey(a));
        lf_notCreated(a, fmt::format("no livery at matching depth {}", MATCHING_DEPTH.value.load()));
        a.eraseMark = 1;
        return false;
    }
    liveryByHexid[a.hexid] = a.title;
    return true;
}

void lf_bornAtStand(LiveAc& a, const Stand& stand)
{
    a.standLat = stand.lat;
    a.standLon = stand.lon;
    a.standHeading = stand.heading;
    a.standId = stand.id;
    a.cargoStand = stand.cargo ? 1 : 0;
    a.setFlightState(FlightState::parked);
    a.arrivalTime = gf_systemTime100ns();
    a.standDistMax = 0.0;
    a.leaveCount = 0;
    gf_standServices().resetStandCargo(a);
    a.stream.resize(1);
    StreamSample& front = a.stream.front();
    front.lat = stand.lat;
    front.lon = stand.lon;
    front.track = stand.heading * kRad2Deg;
    gf_standServices().addRealStandOption(stand.id, a, 1);
    enforceMaxPark(true);
}

// The object is placed where its play delay puts it when it starts moving, between the two samples
// around that moment, so that it has no lag to make up (a lag would be caught up faster than it flies).
void lf_startWhereDue(LiveAc& a)
{
    std::deque<StreamSample>& st = a.stream;
    if (st.size() < 2) return;
    const std::int32_t start = a.plannedStartTick;
    if (!tickReached(start, st[0].playTick)) return; // not due yet when it starts: it waits for it
    std::size_t i = 0;
    while (i + 2 < st.size() && tickReached(start, st[i + 1].playTick)) ++i;
    const StreamSample& x = st[i];
    const StreamSample& y = st[i + 1];
    const double span = tickDiff(y.playTick, x.playTick);
    if (!(span > 1.0)) return;
    const double u = std::clamp(tickDiff(start, x.playTick) / span, 0.0, 1.0);
    StreamSample p = x;
    if (!y.noMove && (x.airborne == y.airborne || x.airborne)) {
        // Between a last report in the air and the first on the ground (a landing), on the way to the
        // touchdown: the altitude stays the last airborne one, the descent is the motion's.
        p.lat = x.lat + u * (y.lat - x.lat);
        p.lon = x.lon + u * (y.lon - x.lon);
        if (x.airborne == y.airborne) p.alt = x.alt + u * (y.alt - x.alt);
        p.gs = x.gs + u * (y.gs - x.gs);
        p.noMove = 0;
    }
    // Strictly before the next sample, which keeps its own play tick.
    const std::int32_t at = std::min<std::int32_t>(tickDiff(start, x.playTick), static_cast<std::int32_t>(span) - 1);
    p.playTick = tickAdd(x.playTick, at);
    if (x.hasDue && y.hasDue) p.dueTick = tickAdd(x.dueTick, gf_roundToI32(tickDiff(y.dueTick, x.dueTick) * u));
    else p.hasDue = 0;
    st.erase(st.begin(), st.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    st.push_front(p);
}

std::string lf_samenessText(const StaticAc& s, const LiveAc& a)
{
    return (s.cs0 == a.cs || s.reg == a.reg) ? " the same live version" : "";
}

} // namespace

bool updateLiveAc(LiveAc& a)
{
    try {
        switch (a.simState) {
        case SimState::buffer: lf_bufferToSpawn(a); break;
        case SimState::active: lf_updateActive(a); break;
        default: break; // waiting for the simulator
        }
    } catch (const std::exception& e) {
        gf_logError("{}: {} {}, sz:{}, fs:{}, st:{}", "updateLiveAc", e.what(), acText(a), a.stream.size(),
                    flightStateName(a.flightState), simStateName(a.simState));
    }
    return a.eraseMark || a.eraseQueued;
}

void lf_bufferToSpawn(LiveAc& a)
{
    if (a.stream.empty()) {
        // Its reports were dropped one by one (the reason of the last drop is kept) before any was played.
        lf_notCreated(a, "no report left to play", NotCreatedKind::fallback);
        a.eraseMark = 1;
        return;
    }
    const StreamSample& front = a.stream.front();
    const std::int32_t lead = (!front.airborne && front.gs != 0.0) ? kLeadTicksTaxiing : kLeadTicks;
    if (!tickReached(g_tickCounter.load(std::memory_order_relaxed), tickAdd(front.playTick, -lead))) return;
    if (a.stream.size() == 1) {
        lf_notCreated(a, "a single report before its play time", NotCreatedKind::passing);
        a.eraseMark = 1;
        return;
    }
    if (lf_endsWithUnderscore(a.cs) &&
        std::find(g_ghostCallsigns.begin(), g_ghostCallsigns.end(), a.cs) != g_ghostCallsigns.end()) {
        lf_notCreated(a, "ghost call sign");
        a.eraseMark = 1;
        return;
    }
    if (lf_mixedStream(a)) {
        a.stream.pop_front();
        if (a.stream.empty()) lf_notCreated(a, "its reports change between the ground and the air", NotCreatedKind::passing);
        return;
    }
    if (lf_holdForUser(a)) {
        lf_notCreated(a, "too close to the user's aircraft", NotCreatedKind::passing);
        return;
    }
    if (g_liveCreateQueue.size() > kMaxWaitingCreates && a.flightState == FlightState::birth) {
        a.stream.pop_front();
        if (a.stream.empty()) lf_notCreated(a, "too many creations waiting", NotCreatedKind::passing);
        return;
    }
    const auto maxLive = static_cast<std::size_t>(std::max(0, MAX_LIVE_SEL.value.load()));
    if (maxLive == 0) {
        lf_notCreated(a, "MAX_LIVE_SEL is 0");
        a.eraseMark = 1;
        return;
    }
    if (lf_liveCountTowardsLimit() >= maxLive) {
        const double distanceNm = gf_distanceNm(lf_userPos(), lf_pos(a.stream.front()));
        if (gf_removeFarthestLiveAc(distanceNm)) {
            lf_notCreated(a, "live aircraft limit", NotCreatedKind::passing);
            a.eraseMark = 1;
            return;
        }
    }
    const std::string blocked = BLOCK_CALLSIGN.value();
    if (!blocked.empty() && blocked == a.cs) {
        lf_notCreated(a, "blocked call sign");
        a.eraseMark = 1;
        return;
    }
    // The tick takes the newest creation off the adding stack first, one a tick: with more than one on
    // it their turns would come the other way round from the order their start was worked out in.
    if (!g_addingStack.empty()) return;
    lf_identityFromDbase(a);
    if (!isUsableCs(a) || unmatchedAircraft.contains(airlTypeRegKey(a)) ||
        (lf_endsWithUnderscore(a.cs) && baseCallsignLive(a.cs))) {
        lf_notCreated(a, !isUsableCs(a) ? "no usable call sign"
                         : unmatchedAircraft.contains(airlTypeRegKey(a))
                             ? fmt::format("no livery at matching depth {}", MATCHING_DEPTH.value.load())
                             : "ghost call sign");
        a.eraseMark = 1;
        return;
    }
    spawnLiveAc(a);
}

bool lf_holdForUser(LiveAc& a)
{
    const StreamSample& front = a.stream.front();
    if (g_userOnGround.load()) {
        if (COLLISION_USER_GND.value.load() && !front.airborne &&
            gf_distanceNm(lf_userPos(), lf_pos(front)) <= kUserGroundClearanceNm) {
            a.stream.pop_front();
            return true;
        }
        return false;
    }
    if (!COLLISION_USER_AIR.value.load()) return false;
    // An aircraft that has never flown has an all-zero pose: test where it is to appear instead. One
    // coming back from a livery respawn keeps the pose of its last flight.
    const bool neverFlown = a.lat == 0.0 && a.lon == 0.0 && a.alt == 0.0 && a.heading == 0.0;
    if (neverFlown) {
        a.lat = front.lat;
        a.lon = front.lon;
        a.alt = front.alt;
        a.heading = std::fmod(front.track * kDeg2Rad + kTwoPi, kTwoPi);
    }
    if (!userPathConflict(a, kBirthConflictBox)) {
        if (neverFlown) a.lat = a.lon = a.alt = a.heading = 0.0; // the next front sample is tested afresh
        return false;
    }
    a.eraseMark = 1; // the conflict test removes it; in the buffer that is the mark
    a.stream.pop_front();
    return true;
}

void spawnLiveAc(LiveAc& a)
{
    if (a.stream.size() < 2) {
        gf_logError("{} sz:{}", "spawnLiveAc", a.stream.size());
        return;
    }
    if (a.stream[1].noMove) {
        a.stream[0].noMove = 1;
        a.stream[0].gs = 0.0;
        a.stream[1].gs = 0.0;
        if (a.stream.size() > 2 && a.stream[2].noMove) a.stream[2].gs = 0.0;
    } else {
        a.stream[0].noMove = 0;
    }
    if (a.flightState == FlightState::birth) {
        if (!lf_chooseLivery(a)) return;
        if (a.stream.front().airborne) {
            a.setFlightState(FlightState::flying);
        } else if (const auto stand = lf_standAtBirth(a)) {
            lf_bornAtStand(a, *stand);
        } else {
            if (a.eraseMark) return;
            if (a.stream[1].noMove) {
                a.stream.pop_front(); // not at a stand yet: try again on the next tick
                lf_notCreated(a, "standing, not at a stand", NotCreatedKind::passing);
                return;
            }
            a.setFlightState(FlightState::taxi);
        }
    }
    if (a.eraseMark) return;
    a.plannedStartTick = lf_startTick();
    a.startPlanned = 1;
    if (a.flightState == FlightState::flying || a.flightState == FlightState::taxi) lf_startWhereDue(a);
    lf_initialPose(a);
    a.simState = SimState::adding2sim;
    g_addingStack.push_back(a.hexid);
    gf_noteCreated(a.hexid);
    if (!lf_endsWithUnderscore(a.cs)) removeGhostOf(a.cs);
}

std::optional<Stand> lf_standAtBirth(LiveAc& a)
{
    if (standTable.empty() || parkAirport.icao.empty()) return std::nullopt;
    StreamSample& front = a.stream.front();
    if (gf_distanceNm(lf_pos(front), LatLon{parkAirport.lat, parkAirport.lon}) > kParkAirportRadiusNm)
        return std::nullopt;
    LatLon where = lf_pos(front);
    if (!front.noMove) {
        // About to stand still: the stand is where the stream ends.
        const StreamSample& last = a.stream.back();
        if (a.stream.size() < 2 || a.stream[1].gs > kStandStillKt ||
            gf_distanceNm(lf_pos(last), lf_pos(front)) > kNearStreamEndNm)
            return std::nullopt;
        where = lf_pos(last);
    }
    auto stand = gf_standServices().findStandForAc(where, a, kBirthStandSearchNm, front.noMove);
    if (!stand) return std::nullopt;
    if (!reservedStand.empty() && reservedStand == stand->name) return std::nullopt;
    if (const std::string userStand = gf_standServices().standNameAt(lf_userPos()); !userStand.empty() && userStand == stand->name)
        return std::nullopt;
    bool clear = standClaim(stand->id, a.cs);
    for (std::size_t i = 0; clear && i < stand->neighbours.size(); ++i)
        clear = adjacentStandClear(stand->neighbours[i], a, *stand);
    if (!clear) {
        a.eraseMark = 1;
        return std::nullopt;
    }
    lf_makeWay(a, *stand);
    front.noMove = 1;
    front.gs = 0.0;
    return stand;
}

void lf_makeWay(LiveAc& a, const Stand& stand)
{
    const auto it = std::find_if(g_staticTable.begin(), g_staticTable.end(),
                                 [&](const StaticAc& s) { return s.standId == stand.id; });
    if (it != g_staticTable.end()) {
        StaticAc& s = *it;
        if (s.simState == SimState::adding2sim) {
            if (gf_removeCreateRequests(g_staticCreateQueue, s.cs, s.hexid)) {
                s.eraseQueued = 1;
                gf_log("queued {:8}: {:8} {} makes way for{} {} {}", gf_standServices().standNameById(stand.id), s.cs,
                       s.reg, lf_samenessText(s, a), a.cs, a.reg);
            } else {
                s.removePending = 1; // its creation is with the simulator
            }
        } else if (s.simState == SimState::active) {
            gf_log("{:8}: {:8} {} makes way for{} {} {}", gf_standServices().standNameById(stand.id), s.cs, s.reg,
                   lf_samenessText(s, a), a.cs, a.reg);
            removeAircraftFromSim(s);
        }
    }
    std::erase_if(g_staticTable, [](const StaticAc& s) { return s.eraseQueued != 0; });
    for (const std::int32_t id : stand.neighbours)
        lf_makeWayAtNeighbour(a, id, stand);
}

void lf_makeWayAtNeighbour(LiveAc& a, std::int32_t neighbourId, const Stand& stand)
{
    const LatLon neighbourPos = lf_standPosById(neighbourId);
    const double distanceNm = gf_distanceNm(neighbourPos, LatLon{stand.lat, stand.lon});
    const double ownHalfSpan = gf_halfWingspan(a.type);
    for (auto& s : g_staticTable) {
        if (s.simState != SimState::active || static_cast<std::int32_t>(s.standId) != neighbourId) continue;
        if (distanceNm > kStandClearanceFactor * (gf_halfWingspan(s.type) + ownHalfSpan)) continue;
        gf_log("{:8}: {:8} makes way for {} parking at excluded stand {}",
               gf_standServices().standNameById(static_cast<std::uint32_t>(neighbourId)), s.cs, a.cs, stand.name);
        removeAircraftFromSim(s);
        return;
    }
}

void lf_initialPose(LiveAc& a)
{
    g_twinCheckList.push_back(a.hexid);
    const StreamSample& f = a.stream.front();
    a.lat = f.lat;
    a.lon = f.lon;
    // A landing's reports are flown referenced to its touchdown's field.
    a.alt = f.airborne ? f.alt + gf_touchdownAltOffset(a) : f.alt;
    if (f.airborne) {
        const double c = f.vs >= 0.0 ? std::min(f.vs, kMaxClimbVsFpm) : std::max(f.vs, kMaxDescentVsFpm) * 0.5;
        a.pitch = (-3.0 - c / 600.0 * 2.2) * kDeg2Rad;
    } else {
        a.pitch = kGroundPitchRad;
    }
    a.bank = f.bank.value_or(0.0);
    double heading = 0.0;
    if (a.respawnHeading)
        heading = *a.respawnHeading;
    else if (a.flightState == FlightState::parked)
        heading = a.standHeading;
    else if (a.stream.size() < 2 || a.stream[1].noMove)
        heading = f.track * kDeg2Rad;
    else
        heading = gf_bearing(lf_pos(f), lf_pos(a.stream[1]));
    heading = std::fmod(heading, kTwoPi);
    if (heading < 0.0) heading += kTwoPi;
    if (heading > kLastHeadingRad) heading = 0.0;
    a.heading = heading;
}

bool lf_attachCreatedObject(LiveAc& a, const SimEvent& e)
{
    if (e.oid < 3) return false; // the user's aircraft or no object
    a.oid = e.oid;
    g_liveObjectsCreated.fetch_add(1, std::memory_order_relaxed);
    a.agl = e.value2;
    if (!a.stream.empty() && !a.stream.front().airborne) lf_createdOnGround(a);
    lf_giveFlightPlan(a);
    {
        std::lock_guard lock(g_simConnectMutex);
        if (sim::failed(sim::requestDataOnSimObject(g_simConnectHandle, kStaticDataRequestId, kDefStaticData, a.oid,
                                                    sim::Period::Once, 0, 0, 0, 0))) {
            gf_logError("SimConnect request StaticCG fails");
            gf_simConnectRequestError();
        }
    }
    return true;
}

void lf_createdOnGround(LiveAc& a)
{
    a.groundMode = 1;
    a.stepAlt = 0.0;
    if (a.flightState != FlightState::parked) {
        a.takeOffCounter = 1;
        return;
    }
    a.arrivalSlot = g_timeSlot.load();
    const std::string standName = gf_standServices().standNameById(a.standId);
    gf_log("{:8}: {:8} parks", standName, a.cs);
    gf_standServices().dropStaticCandidatesAt(a.standId);
    for (auto& s : g_staticTable) {
        if (s.simState != SimState::active || s.standId != a.standId) continue;
        gf_log("{:8}: {:8} parks over static {} \u2014 static will be removed", standName, a.cs, s.cs);
        removeAircraftFromSim(s);
        break;
    }
    a.takeOffCounter = 1;
}

void lf_giveFlightPlan(LiveAc& a)
{
    if (a.orig.empty() || a.dest.empty()) return;
    const auto path = gf_flightPlanPath(a.oid);
    bool given = gf_writeFlightPlan(path, a);
    if (given) {
        // The simulator is given the path as UTF-8, the program's one encoding of texts.
        const auto u8 = path.u8string();
        const std::string text(u8.begin(), u8.end());
        std::lock_guard lock(g_simConnectMutex);
        given = !sim::failed(sim::aiSetAircraftFlightPlan(g_simConnectHandle, a.oid, text, kReqFlightPlan));
    }
    a.flightPlanSet = given ? 1 : 0;
    if (!given) gf_logError("{} creating a flight plan failed", csRegAirlTypeText(a));
}

} // namespace qrv
