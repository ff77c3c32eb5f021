// The tick's side of the simulator event queue: each event is applied to the live and static tables,
// then the created objects are activated 200 passes after their event was applied.
#include "traffic/engine/sim_events.h"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "traffic/engine/ac_controls.h"
#include "traffic/engine/flight_plan.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/neighbour_services.h"
#include "traffic/engine/removal.h"
#include "traffic/engine/spawn.h"
#include "traffic/engine/start_estimate.h"
#include "traffic/motion/collisions.h"
#include "traffic/motion/conflicts.h"
#include "traffic/motion/new_samples.h"
#include "traffic/motion/stream_playback.h"
#include "traffic/simconnect/sim_ids.h"
#include "traffic/simconnect/sim_queue.h"

namespace qrv {

namespace {

constexpr std::int32_t kActivationPasses = 200;
constexpr std::int32_t kLightsTogglePass1 = 50;
constexpr std::int32_t kLightsTogglePass2 = 100;
constexpr double kLandingLightsMaxAltFt = 10000.0;
constexpr double kCabinLightsMinAglFt = 2000.0;

LiveAc* lf_liveByOid(std::uint32_t oid)
{
    auto it = std::find_if(g_liveTable.begin(), g_liveTable.end(), [oid](const LiveAc& a) { return a.oid == oid; });
    return it == g_liveTable.end() ? nullptr : &*it;
}

// The range answer brings one ground-data event per aircraft near the ground: in a drain of many events
// the aircraft are found through an index by object id, built once and again only after an event that
// changes the table or an object id. An open-addressing table in one block of memory, kept from drain to
// drain: building it allocates nothing once it has grown, and a look-up is a probe or two.
class OidIndex {
public:
    void prepare(bool use)
    {
        use_ = use;
        built_ = false;
        next_ = 0;
    }
    void invalidate() { built_ = false; }
    LiveAc* find(std::uint32_t oid)
    {
        if (!use_ || oid == 0) return lf_liveByOid(oid);
        // The simulator answers in the order the objects were made, mostly the table's: the record
        // after the last one found is tried first (an object id belongs to one record).
        if (next_ < g_liveTable.size() && g_liveTable[next_].oid == oid) return &g_liveTable[next_++];
        if (!built_) lf_build();
        for (std::size_t slot = lf_slot(oid);; slot = (slot + 1) & mask_) {
            const Entry& e = entries_[slot];
            if (e.oid == oid) {
                next_ = e.index + 1;
                return &g_liveTable[e.index];
            }
            if (e.oid == 0) return nullptr;
        }
    }

private:
    struct Entry {
        std::uint32_t oid = 0; // 0: free
        std::uint32_t index = 0;
    };
    std::size_t lf_slot(std::uint32_t oid) const
    {
        return static_cast<std::size_t>((oid * 0x9E3779B1u) >> shift_) & mask_;
    }
    void lf_build()
    {
        // At most half full.
        std::size_t size = 64;
        unsigned bits = 6;
        while (size < 2 * g_liveTable.size()) {
            size *= 2;
            ++bits;
        }
        if (entries_.size() != size) entries_.resize(size);
        std::fill(entries_.begin(), entries_.end(), Entry{});
        mask_ = size - 1;
        shift_ = 32 - bits;
        for (std::size_t i = 0; i < g_liveTable.size(); ++i) {
            const std::uint32_t oid = g_liveTable[i].oid;
            if (oid == 0) continue;
            std::size_t slot = lf_slot(oid);
            while (entries_[slot].oid != 0 && entries_[slot].oid != oid) slot = (slot + 1) & mask_;
            // The first record of an id stays, as the search in table order finds it.
            if (entries_[slot].oid == 0) entries_[slot] = Entry{oid, static_cast<std::uint32_t>(i)};
        }
        built_ = true;
    }

    std::vector<Entry> entries_;
    std::size_t mask_ = 0;
    unsigned shift_ = 0;
    std::size_t next_ = 0;
    bool use_ = false;
    bool built_ = false;
};
OidIndex s_oidIndex;
constexpr std::size_t kIndexedDrainEvents = 16;

StaticAc* lf_staticByHexid(std::uint32_t hexid)
{
    auto it = std::find_if(g_staticTable.begin(), g_staticTable.end(),
                           [hexid](const StaticAc& s) { return s.hexid == hexid; });
    return it == g_staticTable.end() ? nullptr : &*it;
}

// Spoiler handle and both throttle levers, percent (definition 401).
void lf_setTouchdownControls(const LiveAc& a)
{
    const double throttle = a.fsltl ? -100.0 : 100.0;
    const std::array<double, 3> data = {100.0, throttle, throttle};
    std::lock_guard lock(g_simConnectMutex);
    if (sim::failed(sim::setDataOnSimObject(g_simConnectHandle, kDefControls, a.oid, 0, 0, kControlsDataSize,
                                            data.data())))
        gf_simConnectRequestError();
}

void lf_groundData(LiveAc& a, const SimEvent& e)
{
    const bool onGround = e.number == 1;
    if (onGround && !a.groundMode && a.takeOffCounter <= 1 && a.simState != SimState::removingfromsim &&
        a.flightState != FlightState::take_off) {
        if (a.flareStage != 0 || a.approach) {
            // Touchdown of a landing aircraft.
            a.settling = 1;
            a.landingRoll = 1;
            a.approach = 0;
            a.landedHere = 1;
            a.runwayHeading = a.heading;
            g_fastRangeRequest = false;
            gf_setSpoilers(a, 1);
            if (a.category != AcCategory::Light) lf_setTouchdownControls(a);
            const double settle = a.settleTicks > 0 ? static_cast<double>(a.settleTicks) : 1.0;
            a.stepPitch = (a.staticPitch - a.pitch) / settle;
            a.stepBank = (0.0 - a.bank) / settle;
            g_twinCheckList.push_back(a.hexid);
        }
        a.groundMode = 1;
        a.stepAlt = 0.0;
        a.takeOffCounter = 1;
    }
    a.agl = e.value2;
    a.terrainFt = e.value1;
    if (a.groundMode || a.takeOffCounter >= 2) a.alt = e.value1 + a.staticCg;
}

void lf_createFailed(const SimEvent& e)
{
    if (isLiveHexid(e.number)) {
        if (LiveAc* a = gf_findLiveAc(e.number)) {
            gf_liveryCreateFailed(*a);
            lf_eraseLiveAc(*a);
        }
        return;
    }
    auto it = std::find_if(g_staticTable.begin(), g_staticTable.end(),
                           [&](const StaticAc& s) { return s.hexid == e.number; });
    if (it == g_staticTable.end()) return;
    gf_liveryCreateFailed(*it);
    if (std::next(it) != g_staticTable.end()) *it = std::move(g_staticTable.back());
    g_staticTable.pop_back();
}

// The simulator made the object where no range answer shows it, so it could never be flown: the
// object is gone again (the client thread removed it) and the record ends here.
void lf_createdOutOfRange(const SimEvent& e)
{
    if (isLiveHexid(e.number)) {
        if (LiveAc* a = gf_findLiveAc(e.number); a && a->simState == SimState::adding2sim) {
            gf_log("{} hexid:{}, oid:{} created outside the range answers, removed", acText(*a), a->hexid,
                   e.oid);
            lf_eraseLiveAc(*a);
        }
        return;
    }
    auto it = std::find_if(g_staticTable.begin(), g_staticTable.end(),
                           [&](const StaticAc& s) { return s.hexid == e.number; });
    if (it == g_staticTable.end() || it->simState != SimState::adding2sim) return;
    gf_log("static {} hexid:{}, oid:{} created outside the range answers, removed", it->cs, it->hexid,
           e.oid);
    if (std::next(it) != g_staticTable.end()) *it = std::move(g_staticTable.back());
    g_staticTable.pop_back();
}

void lf_applyEvent(SimEvent& e)
{
    switch (e.kind) {
    case kEventLiveCreated:
        if (LiveAc* a = gf_findLiveAc(e.number); a && lf_attachCreatedObject(*a, e)) g_pendingActivations.push_back(e);
        break;
    case kEventStaticCreated:
        g_pendingActivations.push_back(e);
        break;
    case kEventRemoved:
        gf_removeFlightPlan(e.oid);
        break;
    case kEventGroundData:
        if (LiveAc* a = s_oidIndex.find(e.oid)) lf_groundData(*a, e);
        return;
    case kEventStaticCg:
        if (LiveAc* a = s_oidIndex.find(e.oid)) applyStaticCgPitch(*a, e.value1, e.value2);
        return;
    case kEventCreateFailed:
        lf_createFailed(e);
        break;
    case kEventCreatedOutOfRange:
        lf_createdOutOfRange(e);
        break;
    default:
        break; // 5 is not used, above 6 unknown
    }
    s_oidIndex.invalidate(); // the other kinds may attach or remove objects and erase records
}

void lf_activateLive(LiveAc& a)
{
    const StreamSample& front = a.stream.front();
    const bool parked = a.flightState == FlightState::parked;
    if (front.airborne) {
        gf_engineAutoStart(a.oid);
        gf_setSpoilers(a, 0);
        const std::uint32_t low = a.alt <= kLandingLightsMaxAltFt ? 1 : 0;
        const std::uint32_t cabin = a.agl >= kCabinLightsMinAglFt ? 1 : 0;
        gf_setLights(a.oid, {1, 1, low, 0, 1, low, cabin});
    } else {
        gf_setSpoilers(a, 0);
        std::uint32_t nav = 1;
        if (parked) {
            gf_engineAutoShutdown(a.oid);
            nav = NAV_LIGHTS_WHILE_PARKED.value.load() ? 1 : 0;
        } else {
            gf_engineAutoStart(a.oid);
        }
        const bool taxi = a.flightState == FlightState::taxi;
        gf_setLights(a.oid, {nav, parked ? 0u : 1u, 0, taxi ? 1u : 0u, 0, 1, 1});
        gf_setThrottle(a, a.category == AcCategory::Rotorcraft ? 4 : 0);
        gf_setFlaps(a, taxi ? 1 : 0);
    }
    a.simState = SimState::active;
    gf_noteLiveStarted(a);
}

} // namespace

void lf_activateCreated()
{
    bool anyActivated = false;
    for (std::size_t i = 0; i < g_pendingActivations.size(); ++i) {
        SimEvent& e = g_pendingActivations[i];
        if (e.ticks < 0) continue;
        if (e.ticks < kActivationPasses) {
            e.ticks += 1;
            // The toggles make the simulator draw the lights of an object created far from the user.
            if (e.kind == kEventLiveCreated && (e.ticks == kLightsTogglePass1 || e.ticks == kLightsTogglePass2))
                gf_queueClientEvent(e.oid, kEvAllLightsToggle, 0);
            continue;
        }
        StaticAc* activated = nullptr;
        if (e.kind == kEventStaticCreated) {
            StaticAc* s = lf_staticByHexid(e.number);
            if (s == nullptr || s->simState != SimState::adding2sim) {
                e.ticks = -1; // its aircraft is gone: the entry goes
                anyActivated = true;
                continue;
            }
            s->simState = SimState::active;
            s->oid = e.oid;
            gf_setParkedState(*s);
            gf_log("{:8}: {:8} parked", gf_standServices().standNameById(s->standId), s->cs);
            activated = s;
        } else {
            LiveAc* a = gf_findLiveAc(e.number);
            // Addresses are reused: only the record that waits for this very object is activated.
            if (a == nullptr || a->simState != SimState::adding2sim || a->oid != e.oid || a->stream.empty()) {
                e.ticks = -1;
                anyActivated = true;
                continue;
            }
            lf_activateLive(*a);
            activated = a;
        }
        e.ticks = -1;
        anyActivated = true;
        if (activated->removePending) {
            activated->removePending = 0;
            removeAircraftFromSim(*activated);
        }
    }
    if (anyActivated) std::erase_if(g_pendingActivations, [](const SimEvent& e) { return e.ticks < 0; });
}

void gf_processSimEvents()
{
    // Held to the end, activations included; released on the way out of a failed livery's error too.
    std::lock_guard lock(g_simEventMutex);
    std::size_t applied = 0;
    // Events and activations may change streams: the records' copies of their fronts follow.
    struct FrontCopiesAfter {
        bool any = false;
        ~FrontCopiesAfter()
        {
            if (any) gf_refreshFrontCopies();
        }
    } frontCopiesAfter{!g_simEventQueue.empty() || !g_pendingActivations.empty()};
    s_oidIndex.prepare(g_simEventQueue.size() >= kIndexedDrainEvents);
    try {
        for (; applied < g_simEventQueue.size(); ++applied)
            lf_applyEvent(g_simEventQueue[applied]);
    } catch (...) {
        // The events up to the failing one are done: a later drain must not apply them again.
        g_simEventQueue.erase(g_simEventQueue.begin(),
                              g_simEventQueue.begin() + static_cast<std::ptrdiff_t>(applied + 1));
        throw;
    }
    g_simEventQueue.clear();
    if (!g_pendingActivations.empty()) lf_activateCreated();
}

} // namespace qrv
