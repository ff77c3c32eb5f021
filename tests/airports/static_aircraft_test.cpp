// Static parked aircraft: made from the plan one per 50 ticks through the engine's creation queue and
// the simulator client into the stand-in simulator, with "*" call signs, counted addresses and the real
// static livery matching; their removal, the reserved stand kept free, the count with its average
// parked time, and the parked live aircraft as the adjustments see them.
#include "static_fixture.h"

#include "airports/static_aircraft.h"
#include "airports/static_plan.h"
#include "platform/sim/stand_in.h"
#include "traffic/engine/removal.h"
#include "traffic/engine/sim_events.h"
#include "traffic/engine/traffic_queue.h"
#include "traffic/simconnect/sim_client.h"
#include "traffic/simconnect/sim_queue.h"

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace qrv::test {
namespace {

class StaticAircraft : public StaticParkingTest {};

// The engine's tick and the simulator client against the stand-in world on a stepped clock.
class StaticAircraftInSim : public StaticAircraft {
protected:
    void SetUp() override
    {
        StaticAircraft::SetUp();
        sim::Scenario s;
        s.frameRate = 20.0;
        s.terrainElevationFt = 1416.0;
        s.liveryTitles = {kSwissA320, kKlmB738, kBawB744};
        s.user.title = "Demo User";
        s.user.atcModel = "A320";
        s.user.lat = kApron.lat + 0.01;
        s.user.lon = kApron.lon;
        s.user.altFt = 1416.0;
        world = std::make_shared<sim::World>(s);
        sim::installWorld(world);
        gf_initSimConnectQueues(5);
        gf_startSimClient();
        ASSERT_TRUE(waitFor([] {
            std::lock_guard lock(g_simConnectMutex);
            return g_simConnectHandle != 0 && g_simRunning.load();
        }));
    }
    void TearDown() override
    {
        gf_joinSimClient();
        sim::installWorld(nullptr);
        StaticAircraft::TearDown();
    }
    static bool waitFor(const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // One frame of the world, and the client thread done with every message of it.
    void frame()
    {
        world->step();
        g_simRunning = false;
        world->setFlightRunning(true);
        ASSERT_TRUE(waitFor([] { return g_simRunning.load(); }));
    }
    // The tick's creation, range and event steps, a world frame every 5 ticks, until done.
    void runTicks(const std::function<bool()>& done, std::int32_t maxTicks, const std::function<void(int)>& each = {})
    {
        for (std::int32_t n = 0; n < maxTicks && !done(); ++n) {
            g_tickCounter = g_tickCounter + 1;
            lf_periodicQueues();
            lf_requestAcInRange();
            gf_processSimEvents();
            if (each)
                each(g_tickCounter.load());
            if (g_tickCounter.load() % 5 == 0)
                frame();
        }
    }
    std::optional<sim::ObjectState> objectWithAtcId(const std::string& atcId) const
    {
        for (const auto& o : world->objects())
            if (o.atcId == atcId)
                return o;
        return std::nullopt;
    }
    std::shared_ptr<sim::World> world;
};

TEST_F(StaticAircraftInSim, ThePlanBecomesParkedAircraftOnePerFiftyTicks)
{
    // clang-format off
    loadStands({
        {"A1", gridPosition(0), 20, 90, false, false, {option("KLM", "B738", "PH-BXA", "", "", 3, {20}, 1)}},
        {"A2", gridPosition(1), 20, 180, false, false, {option("BAW", "B744", "G-CIVA", "BAW123_", "BAW124", 3, {20, 21}, 1)}},
        {"A3", gridPosition(2), 20, 0, false, false, {option("SWR", "A320", "HB-JLA", "SWR10", "SWR11", 3, {19, 20}, 1)}},
        {"A4", gridPosition(3), 20, 0, false, false, {option("SWR", "A320", "HB-JLB", "SWR20", "", 3, {18}, 1)}},
    });
    // clang-format on
    CUSTOM_PARKING_PERCENTAGE.value = 100;
    // The process has made 9998 static aircraft already: the next address is 9999, then 0.
    g_staticHexidCounter = 9998;
    lf_calculateStaticParking();
    ASSERT_EQ(g_staticCandidates.size(), 4u);

    std::vector<std::int32_t> madeAt;
    runTicks(
        [] {
            return g_staticTable.size() == 4 &&
                   std::all_of(g_staticTable.begin(), g_staticTable.end(),
                               [](const StaticAc& s) { return s.simState == SimState::active; });
        },
        2000,
        [&](int tick) {
            if (g_staticTable.size() > madeAt.size())
                madeAt.push_back(tick);
        });
    EXPECT_EQ(madeAt, (std::vector<std::int32_t>{50, 100, 150, 200}));
    ASSERT_EQ(g_staticTable.size(), 4u);

    struct Want {
        const char* cs;
        std::uint32_t hexid;
        const char* stand;
        const char* title;
        std::uint32_t arrivalHalfHour;
    };
    // Best fits first (A1..A3 at offset 0, taken from the back of the list); A4's aircraft came two
    // half-hours ago. SWR10 leaves after this half-hour: it stands under its departure call sign.
    const std::vector<Want> wants{{"SWR11*", 9999, "A3", kSwissA320, 20},
                                  {"BAW123*", 0, "A2", kBawB744, 20},
                                  {"KLM1*", 1, "A1", kKlmB738, 20},
                                  {"SWR20*", 2, "A4", kSwissA320, 18}};
    for (std::size_t i = 0; i < wants.size(); ++i) {
        const Want& w = wants[i];
        SCOPED_TRACE(w.cs);
        const StaticAc& s = g_staticTable[i];
        EXPECT_EQ(s.cs, w.cs);
        EXPECT_EQ(s.hexid, w.hexid);
        EXPECT_EQ(lf_standNameById(s.standId), w.stand);
        EXPECT_EQ(s.title, w.title);
        EXPECT_EQ(s.arrivalSlot, gf_makeSlot(3, w.arrivalHalfHour));
        const auto o = objectWithAtcId(w.cs);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->id, s.oid);
        EXPECT_EQ(o->title, w.title);
        EXPECT_NEAR(o->lat, standNamed(w.stand).lat, 1e-9);
        EXPECT_NEAR(o->lon, standNamed(w.stand).lon, 1e-9);
        EXPECT_TRUE(o->onGround);
        EXPECT_TRUE(logged(fmt::format("{:8}: {:8} parked\n", w.stand, w.cs)));
    }
    EXPECT_EQ(g_staticTable[2].cs0, "");
    EXPECT_EQ(g_staticTable[1].cs0, "BAW123_");
    EXPECT_EQ(g_staticTable[1].cs2, "BAW124");
    EXPECT_NEAR(objectWithAtcId("KLM1*")->headingRad, kPi / 2, 1e-9);
    EXPECT_EQ(gf_countStaticParked(true), 4);

    // All away: the simulator's objects go one by one, and the engine erases the records.
    gf_removeAllStatic();
    runTicks([this] { return world->objects().size() == 1 && g_staticTable.empty(); }, 1000);
    EXPECT_EQ(world->objects().size(), 1u);
    EXPECT_TRUE(g_staticTable.empty());
}

TEST_F(StaticAircraft, CallSignsAndDroppedCandidates)
{
    for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"BAW123_", "BAW123*"}, {"BAW123__", "BAW123*"}, {"SWR1*", "SWR1*"}, {"SWR1", "SWR1*"}, {"", "*"}})
        EXPECT_EQ(lf_staticCallsign(in), out) << in;

    // A1 and A2 overlap; A3 stands alone, A4 too.
    loadStands({{"A1", gridPosition(0), 20, 0, false, false, {}, {2}},
                {"A2", metresFrom(gridPosition(0), 90, 30), 20, 0, false, false, {}, {1}},
                {"A3", gridPosition(5)},
                {"A4", gridPosition(6)}});
    const auto candidate = [](std::int32_t standId, const char* cs, const char* airl = "SWR",
                              const char* type = "A320") {
        g_staticCandidates = {{standId, 0, airl, type, cs, "", "", true}};
        lf_detcs();
        EXPECT_TRUE(g_staticCandidates.empty());
    };

    liveParkedOn("A1", "SWR77", 10);
    candidate(1, "SWR1");
    EXPECT_TRUE(logged("A1      : no static parking for SWR1, live aircraft SWR77 standing here\n"));
    candidate(2, "SWR2");
    EXPECT_TRUE(
        logged("A2      : no static parking for SWR2, live aircraft SWR77 is adjacent at A1, possibly colliding\n"));
    g_liveTable.clear();

    staticOn("A1", "SWR5*", "SWR", "A320", "SWR5", "", gf_makeSlot(3, 20));
    candidate(2, "SWR3");
    EXPECT_TRUE(
        logged("A2      : no static parking for SWR3, static aircraft SWR5* is adjacent at A1, possibly colliding\n"));
    candidate(9, "SWR4");
    EXPECT_TRUE(logged("==> stand with id sid==? not found\n"));
    // No livery of the type: dropped, nothing queued, no address spent.
    candidate(3, "XYZ1", "XYZ", "C172");
    EXPECT_EQ(g_staticTable.size(), 1u);
    EXPECT_TRUE(g_staticCreateQueue.empty());
    EXPECT_EQ(g_staticHexidCounter, 1u);

    candidate(4, "SWR6");
    ASSERT_EQ(g_staticTable.size(), 2u);
    EXPECT_EQ(g_staticTable.back().cs, "SWR6*");
    EXPECT_EQ(g_staticTable.back().simState, SimState::adding2sim);
    ASSERT_EQ(g_staticCreateQueue.size(), 1u);
    EXPECT_EQ(g_staticCreateQueue.front().cs, "SWR6*");
    EXPECT_EQ(g_staticCreateQueue.front().title, kSwissA320);
    EXPECT_EQ(g_staticCreateQueue.front().hexid, 2u);
    EXPECT_EQ(g_staticCreateQueue.front().initPos.onGround, 1u);
}

TEST_F(StaticAircraft, RemovingAllAndTheReservedStand)
{
    loadStands({{"A1", gridPosition(0)}, {"A2", gridPosition(1)}, {"A3", gridPosition(2)}});
    StaticAc& active = staticOn("A1", "SWR1*", "SWR", "A320", "SWR1", "", gf_makeSlot(3, 20));
    StaticAc& queued = staticOn("A2", "SWR2*", "SWR", "A320", "SWR2", "", gf_makeSlot(3, 20));
    queued.simState = SimState::adding2sim;
    StaticAc& withSim = staticOn("A3", "SWR3*", "SWR", "A320", "SWR3", "", gf_makeSlot(3, 20));
    withSim.simState = SimState::adding2sim;
    CreateRequest r;
    r.cs = "SWR2*";
    r.hexid = queued.hexid;
    g_staticCreateQueue.push_back(r);
    const std::uint32_t activeOid = active.oid;
    g_staticCandidates = {{1, 0, "SWR", "A320", "SWR9", "", "", true}};

    gf_removeAllStatic();
    // The queued one is taken back and erased; the one with the simulator goes once it exists.
    ASSERT_EQ(g_staticTable.size(), 2u);
    EXPECT_EQ(g_staticTable[0].simState, SimState::removingfromsim);
    EXPECT_EQ(g_removalQueue, std::deque<std::uint32_t>{activeOid});
    EXPECT_EQ(g_staticTable[1].cs, "SWR3*");
    EXPECT_EQ(g_staticTable[1].removePending, 1);
    EXPECT_TRUE(g_staticCreateQueue.empty());
    EXPECT_EQ(g_staticCandidates.size(), 1u);

    // The reserved stand: one aircraft per call, the static one first, then a parked live one.
    g_staticTable.clear();
    g_removalQueue.clear();
    staticOn("A1", "SWR1*", "SWR", "A320", "SWR1", "", gf_makeSlot(3, 20));
    LiveAc& live = liveParkedOn("A1", "SWR77", 10);
    const std::uint32_t liveOid = live.oid;
    gf_clearReservedStand("nowhere");
    gf_clearReservedStand("");
    EXPECT_TRUE(g_removalQueue.empty());
    gf_clearReservedStand("A1");
    EXPECT_EQ(g_staticTable[0].simState, SimState::removingfromsim);
    EXPECT_EQ(g_liveTable[0].simState, SimState::active);
    gf_clearReservedStand("A1");
    EXPECT_EQ(g_liveTable[0].simState, SimState::removingfromsim);
    EXPECT_EQ(g_removalQueue.back(), liveOid);
    gf_clearReservedStand("A1");
    EXPECT_EQ(g_removalQueue.size(), 2u);
}

TEST_F(StaticAircraft, CountAndAverageParkedTime)
{
    loadStands({{"A1", gridPosition(0)}, {"A2", gridPosition(1)}, {"A3", gridPosition(2)}, {"A4", gridPosition(3)}});
    staticOn("A1", "SWR1*", "SWR", "A320", "", "", gf_makeSlot(3, 18));
    staticOn("A2", "SWR2*", "SWR", "A320", "", "", gf_makeSlot(3, 16)).simState = SimState::removingfromsim;
    staticOn("A3", "SWR3*", "SWR", "A320", "", "", gf_makeSlot(3, 14));
    staticOn("A4", "SWR4*", "SWR", "A320", "", "", gf_makeSlot(3, 20)).simState = SimState::adding2sim;
    EXPECT_EQ(gf_countStaticParked(true), 3);
    EXPECT_FLOAT_EQ(g_mainWindow.staticAverageFit.load(), 2.5f); // (2 + 4 + 6) / 2 / 3 + 0.5

    // Arrived on Sunday evening, now early on Monday: the hours over the week's end count.
    g_staticTable.clear();
    g_timeSlot = gf_makeSlot(1, 1);
    staticOn("A1", "SWR1*", "SWR", "A320", "", "", gf_makeSlot(7, 47));
    staticOn("A2", "SWR2*", "SWR", "A320", "", "", gf_makeSlot(1, 1));
    EXPECT_EQ(gf_countStaticParked(true), 2);
    EXPECT_FLOAT_EQ(g_mainWindow.staticAverageFit.load(), 1.0f); // (2 + 0) / 2 / 2 + 0.5

    // Not while the week's options are shown; none without aircraft.
    g_mainWindow.weekMarker = true;
    g_staticTable.clear();
    EXPECT_EQ(gf_countStaticParked(true), 0);
    EXPECT_FLOAT_EQ(g_mainWindow.staticAverageFit.load(), 1.0f);
    g_mainWindow.weekMarker = false;
    EXPECT_EQ(gf_countStaticParked(true), 0);
    EXPECT_FLOAT_EQ(g_mainWindow.staticAverageFit.load(), 0.0f);
}

TEST_F(StaticAircraft, ParkedLiveAircraftAndTheLongParkedOnes)
{
    loadStands({{"A1", gridPosition(0)},
                {"A2", gridPosition(1)},
                {"A3", gridPosition(2)},
                {"A4", gridPosition(3)},
                {"A5", gridPosition(4)}});
    struct Case {
        const char* what;
        bool initialLoadOnly;
        std::vector<std::string> listed;
    };
    for (const Case& c :
         std::vector<Case>{{"removed after 90 minutes, 180 for a heavy", false, {"MOV1", "HVY1", "LGT1"}},
                           {"initial load only: all stay", true, {"MOV1", "LGT1", "LGT2", "HVY1", "HVY2"}}}) {
        SCOPED_TRACE(c.what);
        g_liveTable.clear();
        g_liveParkedList.clear();
        INITIAL_LOAD_ONLY.value = c.initialLoadOnly;
        liveParkedOn("A1", "LGT1", 30);
        liveParkedOn("A2", "LGT2", 91);
        liveParkedOn("A3", "HVY1", 120, AcCategory::Heavy);
        liveParkedOn("A4", "HVY2", 181, AcCategory::Heavy);
        liveParkedOn("A5", "MOV1", 500).leavingStand = 1; // moving at its stand: not counted
        lf_listParkedLive();
        std::vector<std::string> listed;
        for (const LiveParkedEntry& e : g_liveParkedList)
            listed.push_back(e.cs);
        // Ascending by minutes; the moving one with 0.
        if (c.initialLoadOnly)
            EXPECT_EQ(listed, (std::vector<std::string>{"MOV1", "LGT1", "LGT2", "HVY1", "HVY2"}));
        else
            EXPECT_EQ(listed, (std::vector<std::string>{"MOV1", "LGT1", "HVY1"}));
        EXPECT_EQ(g_liveParkedList.front().minutes, 0);
        EXPECT_EQ(g_liveTable[1].simState, c.initialLoadOnly ? SimState::active : SimState::removingfromsim);
        EXPECT_EQ(g_liveTable[3].simState, c.initialLoadOnly ? SimState::active : SimState::removingfromsim);
    }

    // The two longest parked go.
    lf_removeLongestParkedLive(2);
    EXPECT_EQ(g_liveTable[4].simState, SimState::removingfromsim); // 500 minutes
    EXPECT_EQ(g_liveTable[3].simState, SimState::removingfromsim); // 181
    EXPECT_EQ(g_liveTable[2].simState, SimState::active);
    EXPECT_TRUE(logged(fmt::format("live parked {} at A4 removed\n", acText(g_liveTable[3]))));
}

} // namespace
} // namespace qrv::test
