// The road of a live aircraft through the real tick and the real simulator client thread against the
// stand-in simulator on its stepped clock: two reports become a buffered aircraft, the spawn makes its
// creation request, the simulator's object comes back as an event, and 200 passes later the aircraft is
// active (the lights toggled at passes 50 and 100) and its positions reach the object. A second
// aircraft whose livery the simulator cannot create is dropped.
#include "live_engine_fakes.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "traffic/engine/sim_events.h"
#include "traffic/simconnect/sim_client.h"
#include "traffic/simconnect/sim_ids.h"

namespace qrv::test {
namespace {

constexpr std::uint32_t kSwiss = 0x4B1805;
constexpr std::uint32_t kKlm = 0x484C52;

bool lf_waitFor(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class LiveFlow : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        gf_resetSimConnectSide();
        notCreatedLiveries.clear();
        notCreatedAircraft.clear();
        sim::Scenario s;
        s.liveryTitles = {"Airbus A320 Swiss"};
        s.user.lat = 47.45;
        s.user.lon = 8.56;
        s.user.altFt = 1416.0;
        s.terrainElevationFt = 1416.0;
        world = std::make_shared<sim::World>(s);
        sim::installWorld(world);
        g_flightPlanFolder = dir / "orig_dest";
        std::filesystem::create_directory(g_flightPlanFolder);
        gf_initSimConnectQueues(5);
        gf_startSimClient();
        ASSERT_TRUE(lf_waitFor([&] { return handle() != 0 && g_simRunning.load(); }));
    }
    void TearDown() override
    {
        gf_joinSimClient();
        sim::installWorld(nullptr);
        gf_resetSimConnectSide();
        g_flightPlanFolder.clear();
        notCreatedLiveries.clear();
        notCreatedAircraft.clear();
        EngineFixture::TearDown();
    }
    static sim::Handle handle()
    {
        std::lock_guard lock(g_simConnectMutex);
        return g_simConnectHandle;
    }
    // One frame of the world; returns when the client thread has taken all its messages.
    void frame()
    {
        world->step();
        ASSERT_TRUE(lf_waitFor([&] { return world->pendingMessages(handle()) == 0; }));
        // The client thread pushes its events while it handles the last message: give it the moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    static void tick() { lf_handleAddingStack(); }
    static void ticksUntil(std::int32_t t)
    {
        while (g_tickCounter.load() <= t) tick();
    }
    static std::size_t queuedEvents()
    {
        std::lock_guard lock(g_simEventMutex);
        return g_simEventQueue.size();
    }
    static std::size_t lightToggles()
    {
        std::lock_guard lock(g_simConnectMutex);
        return static_cast<std::size_t>(std::count_if(g_simClientEvents.begin(), g_simClientEvents.end(),
                                                      [](const ClientEvent& e) { return e.eventId == kEvAllLightsToggle; }));
    }
    static LiveAc* live(std::uint32_t hexid)
    {
        for (auto& a : g_liveTable)
            if (a.hexid == hexid) return &a;
        return nullptr;
    }
    static void queueReport(TrafficRecord r)
    {
        std::lock_guard lock(g_trafficMutex);
        g_trafficQueue.push_back(std::move(r));
    }

    std::shared_ptr<sim::World> world;
};

TEST_F(LiveFlow, FromTwoReportsToAnActiveAircraftAndAFailedCreation)
{
    // Two reports of each aircraft, 5 s apart, 2 nm south of the user at 5000 ft heading north; the
    // reader stamps their play ticks (arrival + 3000, here shortened to the ticks below).
    auto swiss1 = report(kSwiss, "SWR18K", "A320", "", 1000.0, sampleAt(47.40, 8.56, 5000, 250, 0, 150, true));
    swiss1.orig = "LHR";
    swiss1.dest = "ZRH";
    auto swiss2 = swiss1;
    swiss2.dataTime = 1005.0;
    swiss2.sample = sampleAt(47.4058, 8.56, 4900, 250, 0, 650, true);
    auto klm1 = report(kKlm, "KLM1234", "B738", "", 1000.0, sampleAt(47.38, 8.50, 6000, 250, 0, 150, true));
    auto klm2 = klm1;
    klm2.dataTime = 1005.0;
    klm2.sample = sampleAt(47.3858, 8.50, 6000, 250, 0, 650, true);
    for (auto r : {swiss1, swiss2, klm1, klm2}) queueReport(r);

    tick();
    ASSERT_EQ(g_liveTable.size(), 1u); // two reports per tick
    tick();
    ASSERT_EQ(g_liveTable.size(), 2u);
    ASSERT_NE(live(kSwiss), nullptr);
    EXPECT_EQ(live(kSwiss)->simState, SimState::buffer);
    EXPECT_EQ(live(kSwiss)->stream.size(), 2u);

    // Spawned 100 ticks before the first sample is due; creations go one per 50 ticks.
    ticksUntil(49);
    EXPECT_EQ(live(kSwiss)->simState, SimState::buffer);
    ticksUntil(51);
    EXPECT_EQ(live(kSwiss)->simState, SimState::adding2sim);
    EXPECT_EQ(live(kSwiss)->title, "Airbus A320 Swiss");
    EXPECT_EQ(g_liveCreateQueue.size(), 2u);
    ticksUntil(150);
    EXPECT_TRUE(g_liveCreateQueue.empty());

    // The frame creates the one and refuses the other; the refusal comes back as an event.
    frame();
    ASSERT_TRUE(lf_waitFor([] { return queuedEvents() == 1; }));
    tick();
    EXPECT_EQ(live(kKlm), nullptr);
    EXPECT_TRUE(notCreatedLiveries.contains("Boeing 737-800 KLM"));
    sim::ObjectState created;
    for (const auto& o : world->objects())
        if (o.atcId == "SWR18K") created = o;
    ASSERT_GT(created.id, 2u);

    // The next range answer names the object: a live creation event for the tick.
    ticksUntil(200); // the range request of tick 200
    frame();
    ASSERT_TRUE(lf_waitFor([] { return queuedEvents() == 1; }));

    std::vector<int> togglePasses;
    std::size_t toggles = 0;
    for (int pass = 1; pass <= 200; ++pass) {
        tick();
        if (lightToggles() != toggles) {
            toggles = lightToggles();
            togglePasses.push_back(pass);
        }
        ASSERT_EQ(live(kSwiss)->simState, SimState::adding2sim) << pass;
    }
    EXPECT_EQ(togglePasses, (std::vector<int>{50, 100}));
    EXPECT_EQ(live(kSwiss)->oid, created.id);
    tick();
    EXPECT_EQ(live(kSwiss)->simState, SimState::active);

    // The frames send the events and the positions; the static data and the flight plan arrived.
    tick();
    frame();
    tick();
    frame();
    const auto o = world->object(created.id);
    ASSERT_TRUE(o);
    EXPECT_GT(o->positionSets, 0u);
    EXPECT_TRUE(o->enginesRunning);
    EXPECT_EQ(o->flightPlan, (g_flightPlanFolder / fmt::format("{}.pln", created.id)).string());
    EXPECT_DOUBLE_EQ(live(kSwiss)->staticCg, 8.0);
    std::vector<std::string> names;
    for (const auto& e : world->recordedEvents())
        if (e.objectId == created.id) names.push_back(e.name);
    EXPECT_EQ(std::count(names.begin(), names.end(), "ALL_LIGHTS_TOGGLE"), 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), "ENGINE_AUTO_START"), 1);
    EXPECT_FALSE(g_stopRequested.load());
}

// Several aircraft due at once (a run's start): each is placed for the moment it will really start
// moving, so that it needs no catch-up. Their creations take their turns one per half second, each
// waits for the next range answer (one a second: two creations may start together) and its activation
// hold; the aircraft start in the order they were placed, each within about half a second of the
// moment it was placed for.
TEST_F(LiveFlow, AircraftDueTogetherStartWhenTheirPlacementExpected)
{
    constexpr int kAircraft = 5;
    for (int i = 0; i < kAircraft; ++i) {
        const std::uint32_t hexid = kSwiss + static_cast<std::uint32_t>(i);
        const double lat = 47.40 - 0.01 * i;
        auto r1 = report(hexid, fmt::format("SWR{}K", 10 + i), "A320", "", 1000.0,
                         sampleAt(lat, 8.56, 5000, 250, 0, 150, true));
        auto r2 = r1;
        r2.dataTime = 1005.0;
        r2.sample = sampleAt(lat + 0.0058, 8.56, 4900, 250, 0, 1650, true);
        queueReport(r1);
        queueReport(r2);
    }
    std::map<std::uint32_t, std::int32_t> planned, started;
    for (int t = 0; t < 2000 && started.size() < kAircraft; ++t) {
        tick();
        if (t % 2 == 0) frame();
        for (const LiveAc& a : g_liveTable) {
            if (a.simState == SimState::adding2sim && !planned.contains(a.hexid)) planned[a.hexid] = a.plannedStartTick;
            if (a.simState == SimState::active && !started.contains(a.hexid)) started[a.hexid] = g_tickCounter.load();
        }
    }
    ASSERT_EQ(started.size(), static_cast<std::size_t>(kAircraft));
    std::vector<std::pair<std::int32_t, std::int32_t>> byPlan; // planned, started
    for (const auto& [hexid, tick] : planned) byPlan.emplace_back(tick, started.at(hexid));
    std::sort(byPlan.begin(), byPlan.end());
    for (std::size_t i = 0; i < byPlan.size(); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) EXPECT_GE(byPlan[i].second, byPlan[i - 1].second) << "started before one placed earlier";
        EXPECT_NEAR(byPlan[i].second, byPlan[i].first, 55);
    }
}

} // namespace
} // namespace qrv::test
