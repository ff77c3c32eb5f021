// Shared by the motion tests: the fakes of the engine's neighbours (support/fakes/neighbours.h), link
// seams for the engine's own operations around the motion model (the stand moves, the per-tick update
// and the simulator events: the test program's definitions replace the library's, so a test program
// that also needs another symbol of the same file fails to link instead of running the real one), a
// fake simulator that reports the ground under every object the way the simulator's
// aircraft-within-range answers do, and a fixture that steps the real motion model tick by tick on the
// tick counter. Included by exactly one file of each test program.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/rt_state.h"
#include "foundation/stop.h"
#include "support/fakes/neighbours.h"
#include "support/state_test.h"
#include "support/temp_dir.h"
#include "traffic/engine/ac_controls.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/removal.h"
#include "traffic/engine/sim_events.h"
#include "traffic/engine/spawn.h"
#include "traffic/engine/state_reset.h"
#include "traffic/motion/motion_common.h"
#include "traffic/motion/new_samples.h"
#include "traffic/motion/stands.h"
#include "traffic/motion/stream_playback.h"
#include "traffic/realtraffic/weather_datagram.h"
#include "traffic/simconnect/sim_ids.h"
#include "traffic/simconnect/sim_queue.h"

namespace qrv {

// --- the stand moves ---
void try2Park(LiveAc& ac, bool nearStand) { fake::record(fmt::format("try2Park {} {}", ac.cs, nearStand)); }
void atStandCheck(LiveAc& ac) { fake::record("atStandCheck " + ac.cs); }
void pullOut(LiveAc& ac)
{
    fake::record("pullOut " + ac.cs);
    ac.leavingStand = 0;
}
void pushBack(LiveAc& ac)
{
    fake::record("pushBack " + ac.cs);
    ac.leavingStand = 0;
}

// --- user collisions and respawn ---
bool userPathConflict(LiveAc&, std::uint32_t) { return false; }
bool gf_removeFarthestLiveAc(double) { return true; }
void liveryRespawn(LiveAc& ac)
{
    fake::record("liveryRespawn " + ac.cs);
    ac.simState = SimState::liveryrespawn;
}
void gf_removeFlightPlan(std::uint32_t) {}

// --- the engine's per-tick update of an active aircraft, as the engine does it ---
bool updateLiveAc(LiveAc& a)
{
    if (a.simState == SimState::active) {
        if (a.stream.empty()) {
            removeAircraftFromSim(a);
        } else {
            if (tickReached(g_tickCounter.load(), a.stream.front().playTick)) {
                nextPosMain(a);
                a.vsOut = a.legVs / 60.0;
                a.tasOut = (!a.stream.empty() && a.stream.front().noMove) ? 0.0 : a.legTas;
            }
            if (a.simState == SimState::active && !a.stream.empty() && (!a.stream.front().noMove || a.ramp.inUse))
                advancePose(a);
        }
    }
    return a.eraseMark || a.eraseQueued;
}

// --- the engine's simulator events: the ground data of the aircraft-within-range answers ---
void gf_processSimEvents()
{
    std::vector<SimEvent> events;
    {
        std::lock_guard lock(g_simEventMutex);
        events.swap(g_simEventQueue);
    }
    for (const SimEvent& ev : events) {
        if (ev.kind != kEventGroundData) continue;
        auto it = std::find_if(g_liveTable.begin(), g_liveTable.end(), [&](const LiveAc& a) { return a.oid == ev.oid; });
        if (it == g_liveTable.end()) continue;
        LiveAc& a = *it;
        if (ev.number == 1 && !a.groundMode && a.takeOffCounter <= 1 && a.simState != SimState::removingfromsim &&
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
                a.stepPitch = (a.staticPitch - a.pitch) / a.settleTicks;
                a.stepBank = (0.0 - a.bank) / a.settleTicks;
                g_twinCheckList.push_back(a.hexid);
            }
            a.groundMode = 1;
            a.stepAlt = 0.0;
            a.takeOffCounter = 1;
        }
        a.agl = ev.value2;
        if (a.groundMode || a.takeOffCounter >= 2) a.alt = ev.value1 + a.staticCg;
    }
}

namespace test {

// The simulator's view of the ground: a flat field at one elevation.
struct FakeGround {
    double elevationFt = 1416.0;
};

// Client events queued for the simulator client, taken out.
inline std::vector<ClientEvent> takeClientEvents()
{
    std::lock_guard lock(g_simConnectMutex);
    auto out = g_simClientEvents;
    g_simClientEvents.clear();
    return out;
}

inline StreamSample sample(double lat, double lon, double altFt, double gs, std::int32_t playTick,
                           bool airborne, double vs = 0.0)
{
    StreamSample s;
    s.lat = lat;
    s.lon = lon;
    s.alt = altFt;
    s.gs = gs;
    s.tas = gs;
    s.vs = vs;
    s.playTick = playTick;
    s.airborne = airborne ? 1 : 0;
    return s;
}

// An active live aircraft of the category, placed at its first sample as the spawn places it.
inline LiveAc makeAc(AcCategory category, const StreamSample& first, std::uint32_t oid = 100)
{
    AcInfo info;
    info.cs = fmt::format("TST{}", oid);
    info.cs0 = info.cs;
    info.type = "A320";
    info.airl = "TST";
    info.category = category;
    info.halfSpan = 0.0097;
    info.flareTicks = flareTicksOf(category);
    info.settleTicks = settleTicksOf(category);
    info.rotationTicks = rotationTicksOf(category);
    info.climbOutTicks = climbOutTicksOf(category);
    info.rotationPitch = rotationPitchDeg(category) * kDeg2Rad;
    info.climbPitch = climbPitchDeg(category) * kDeg2Rad;
    info.groundTurnRate = info.groundTurnRateNow = groundTurnRateOf(category);
    info.maxAltStep = maxAltStepOf(category);
    info.pullOutSpeed = pullOutSpeedOf(category);
    info.staticCg = 10.0;
    info.staticPitch = 0.7 * kDeg2Rad;
    info.hexid = 0x4b0000 + oid;
    LiveAc ac(first, std::move(info), 0.0);
    ac.oid = oid;
    ac.simState = SimState::active;
    ac.lat = first.lat;
    ac.lon = first.lon;
    ac.alt = first.alt;
    ac.groundMode = first.airborne ? 0 : 1;
    ac.flightState = first.airborne ? FlightState::flying : FlightState::taxi;
    ac.prevFlightState = FlightState::birth;
    return ac;
}

class MotionFixture : public StateTest<gf_resetTrafficState> {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        resetAll();
    }
    // The state each test starts from; tests of a table of cases call it per case.
    static void resetAll()
    {
        gf_resetTrafficState();
        fake::installNeighbourFakes();
        fake::answers.anyTypeTitle = "Airbus A320 test livery";
    }

    LiveAc& add(LiveAc ac)
    {
        g_liveTable.push_back(std::move(ac));
        return g_liveTable.back();
    }

    // One tick of the engine as far as motion is concerned: the simulator's events, the update of
    // every live aircraft, the simulator's ground data for the next pass, the count.
    void tick()
    {
        gf_processSimEvents();
        for (std::size_t i = 0; i < g_liveTable.size(); ++i) updateLiveAc(g_liveTable[i]);
        std::erase_if(g_liveTable, [](const LiveAc& a) { return a.eraseMark || a.eraseQueued; });
        {
            // What the tick hands to the simulator client; nobody sends it here.
            std::lock_guard lock(g_simConnectMutex);
            g_posUpdateBuffers.producer->clear();
        }
        const std::int32_t t = g_tickCounter.load();
        feedReports(t);
        const std::int32_t period = g_fastRangeRequest ? 20 : 100;
        if (reportGround && t % period == 0) {
            for (const LiveAc& a : g_liveTable) {
                if (a.simState != SimState::active || a.oid == 0) continue;
                const double agl = a.alt - ground.elevationFt;
                if (agl > 2500.0) continue;
                SimEvent ev;
                ev.kind = kEventGroundData;
                ev.oid = a.oid;
                ev.number = agl <= a.staticCg + 0.05 ? 1 : 0;
                ev.value1 = ground.elevationFt;
                ev.value2 = std::max(agl, 0.0);
                std::lock_guard lock(g_simEventMutex);
                g_simEventQueue.push_back(ev);
            }
        }
        if (onTick) onTick();
        g_tickCounter.fetch_add(1);
    }
    void run(std::int32_t ticks)
    {
        for (std::int32_t i = 0; i < ticks; ++i) tick();
    }
    void runUntil(std::int32_t t)
    {
        while (tickDiff(t, g_tickCounter.load()) > 0) tick();
    }

    // Reports that arrive in real time: each at its play tick - 3000. The aircraft is created (active, at
    // its first sample) 100 ticks before its first sample is due, 300 when that one is on the ground.
    void plan(std::vector<StreamSample> reports, AcCategory category, std::uint32_t oid = 100)
    {
        planned = std::move(reports);
        nextPlanned = 0;
        planCategory = category;
        planOid = oid;
        created = false;
    }
    LiveAc* planned_ac()
    {
        auto it = std::find_if(g_liveTable.begin(), g_liveTable.end(), [&](const LiveAc& a) { return a.oid == planOid; });
        return it == g_liveTable.end() ? nullptr : &*it;
    }
    void feedReports(std::int32_t t)
    {
        while (nextPlanned < planned.size() && tickDiff(t, planned[nextPlanned].playTick - kPlayDelayTicks) >= 0) {
            StreamSample s = planned[nextPlanned++];
            if (LiveAc* a = planned_ac()) decodeExisting(*a, s);
            else buffered.push_back(s);
        }
        if (!created && !buffered.empty() &&
            tickDiff(t, buffered.front().playTick - (buffered.front().airborne ? 100 : 300)) >= 0 && buffered.size() >= 2) {
            LiveAc a = makeAc(planCategory, buffered.front(), planOid);
            a.heading = normalisedHeading(gf_bearing(posOf(buffered[0]), posOf(buffered[1])));
            for (std::size_t i = 1; i < buffered.size(); ++i) a.stream.push_back(buffered[i]);
            buffered.clear();
            created = true;
            add(std::move(a));
        }
    }

    std::vector<StreamSample> planned;
    std::vector<StreamSample> buffered;
    std::size_t nextPlanned = 0;
    AcCategory planCategory = AcCategory::Large;
    std::uint32_t planOid = 100;
    bool created = false;
    FakeGround ground;
    bool reportGround = true;
    std::function<void()> onTick;
};

} // namespace test
} // namespace qrv
