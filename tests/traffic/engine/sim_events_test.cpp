// Simulator events in the tick: each kind applied to the tables, the activation of created objects 200
// passes after their event with the lights toggles at 50 and 100, failed creations, and the removal
// that waited for an activation.
#include "live_engine_fakes.h"

#include <memory>

#include "foundation/error.h"
#include "platform/sim/stand_in.h"
#include "traffic/engine/sim_events.h"
#include "traffic/engine/spawn.h"
#include "traffic/simconnect/sim_ids.h"

namespace qrv::test {
namespace {

constexpr std::uint32_t kHex = 0x4B1805;
constexpr std::uint32_t kOid = 40;

struct Ev {
    std::uint32_t eventId;
    std::uint32_t data;
    bool operator==(const Ev&) const = default;
};

std::vector<Ev> lf_events()
{
    std::vector<Ev> out;
    for (const auto& e : takeClientEvents()) out.push_back(Ev{e.eventId, e.data});
    return out;
}

SimEvent lf_event(std::uint32_t kind, std::uint32_t oid, std::uint32_t number, double v1 = 0, double v2 = 0)
{
    SimEvent e;
    e.kind = kind;
    e.oid = oid;
    e.number = number;
    e.value1 = v1;
    e.value2 = v2;
    return e;
}

// Stand-in simulator connection for the requests the events make.
class SimEvents : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        sim::Scenario s;
        s.liveryTitles = {"Airbus A320 Swiss"};
        world = std::make_shared<sim::World>(s);
        sim::installWorld(world);
        ASSERT_EQ(sim::open(&handle, "Marelby_P3D"), sim::kOk);
        std::lock_guard lock(g_simConnectMutex);
        g_simConnectHandle = handle;
        g_simConnectFailed = false;
        notCreatedLiveries.clear();
        notCreatedAircraft.clear();
    }
    void TearDown() override
    {
        {
            std::lock_guard lock(g_simConnectMutex);
            g_simConnectHandle = 0;
        }
        sim::installWorld(nullptr);
        notCreatedLiveries.clear();
        notCreatedAircraft.clear();
        EngineFixture::TearDown();
    }
    static void push(const SimEvent& e) { gf_pushSimEvent(e); }
    static void pass(int n = 1)
    {
        for (int i = 0; i < n; ++i) gf_processSimEvents();
    }
    // A spawned live aircraft waiting for its object.
    static LiveAc& waiting(bool airborne, FlightState fs, double alt = 5000.0)
    {
        LiveAc& a = addLive(kHex, "SWR18K", "A320", sampleAt(47.4, 8.5, airborne ? alt : 0.0, 250, 90, 3000, airborne));
        a.simState = SimState::adding2sim;
        a.flightState = fs;
        a.alt = airborne ? alt : 1416.0;
        a.title = "Airbus A320 Swiss";
        return a;
    }
    std::size_t callCount(const std::string& text) const
    {
        const auto calls = world->callLog(handle);
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), text));
    }

    std::shared_ptr<sim::World> world;
    sim::Handle handle = 0;
};

TEST_F(SimEvents, LiveObjectIsActivatedTwoHundredPassesLaterWithTheLightsToggledAtFiftyAndAHundred)
{
    waiting(true, FlightState::flying, 5000.0);
    push(lf_event(kEventLiveCreated, kOid, kHex, 0, 2600.0));
    std::vector<int> togglePasses;
    for (int p = 1; p <= 200; ++p) {
        pass();
        for (const auto& e : lf_events()) {
            EXPECT_EQ(e, (Ev{kEvAllLightsToggle, 0}));
            togglePasses.push_back(p);
        }
        ASSERT_EQ(g_liveTable[0].simState, SimState::adding2sim) << p;
    }
    EXPECT_EQ(togglePasses, (std::vector<int>{50, 100}));
    // The object id was attached in the first pass, with its height above the ground and the request of
    // its static data.
    EXPECT_EQ(g_liveTable[0].oid, kOid);
    EXPECT_DOUBLE_EQ(g_liveTable[0].agl, 2600.0);
    EXPECT_EQ(callCount("RequestDataOnSimObject|102|405|40|Once"), 1u);
    pass();
    EXPECT_EQ(g_liveTable[0].simState, SimState::active);
    // In the air: engines, spoilers in, lights for 5000 ft with 2600 ft below.
    EXPECT_EQ(lf_events(), (std::vector<Ev>{{kEvEngineAutoStart, 0},
                                            {kEvSpoilers, 0},
                                            {kEvNavLights, 1},
                                            {kEvBeaconLights, 1},
                                            {kEvLandingLights, 1},
                                            {kEvTaxiLights, 0},
                                            {kEvStrobes, 1},
                                            {kEvLogoLights, 1},
                                            {kEvCabinLights, 1}}));
    EXPECT_TRUE(g_pendingActivations.empty());
    pass(5);
    EXPECT_TRUE(lf_events().empty());
}

TEST_F(SimEvents, ActivationControlsByBirthState)
{
    struct Case {
        const char* name;
        bool airborne;
        FlightState fs;
        double alt;
        double agl;
        AcCategory category;
        bool navParked;
        std::vector<Ev> expected;
    };
    const std::vector<Case> cases = {
        {"high in the air", true, FlightState::flying, 12000, 1500, AcCategory::Large, false,
         {{kEvEngineAutoStart, 0}, {kEvSpoilers, 0}, {kEvNavLights, 1}, {kEvBeaconLights, 1}, {kEvLandingLights, 0},
          {kEvTaxiLights, 0}, {kEvStrobes, 1}, {kEvLogoLights, 0}, {kEvCabinLights, 0}}},
        {"parked", false, FlightState::parked, 0, 0, AcCategory::Large, false,
         {{kEvSpoilers, 0}, {kEvEngineAutoShutdown, 0}, {kEvNavLights, 0}, {kEvBeaconLights, 0},
          {kEvLandingLights, 0}, {kEvTaxiLights, 0}, {kEvStrobes, 0}, {kEvLogoLights, 1}, {kEvCabinLights, 1},
          {kEvThrottle, 0}, {kEvFlaps, 0}}},
        {"parked, nav lights on", false, FlightState::parked, 0, 0, AcCategory::Large, true,
         {{kEvSpoilers, 0}, {kEvEngineAutoShutdown, 0}, {kEvNavLights, 1}, {kEvBeaconLights, 0},
          {kEvLandingLights, 0}, {kEvTaxiLights, 0}, {kEvStrobes, 0}, {kEvLogoLights, 1}, {kEvCabinLights, 1},
          {kEvThrottle, 0}, {kEvFlaps, 0}}},
        {"taxiing", false, FlightState::taxi, 0, 0, AcCategory::Large, false,
         {{kEvSpoilers, 0}, {kEvEngineAutoStart, 0}, {kEvNavLights, 1}, {kEvBeaconLights, 1},
          {kEvLandingLights, 0}, {kEvTaxiLights, 1}, {kEvStrobes, 0}, {kEvLogoLights, 1}, {kEvCabinLights, 1},
          {kEvThrottle, 0}, {kEvFlaps, 3072}}},
        {"helicopter on the ground", false, FlightState::taxi, 0, 0, AcCategory::Rotorcraft, false,
         {{kEvEngineAutoStart, 0}, {kEvNavLights, 1}, {kEvBeaconLights, 1}, {kEvLandingLights, 0},
          {kEvTaxiLights, 1}, {kEvStrobes, 0}, {kEvLogoLights, 1}, {kEvCabinLights, 1}, {kEvThrottle, 16383}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        NAV_LIGHTS_WHILE_PARKED.value = c.navParked;
        LiveAc& a = waiting(c.airborne, c.fs, c.alt);
        a.category = c.category;
        push(lf_event(kEventLiveCreated, kOid, kHex, 0, c.agl));
        pass(201);
        auto events = lf_events();
        std::erase(events, Ev{kEvAllLightsToggle, 0});
        EXPECT_EQ(events, c.expected);
        EXPECT_EQ(g_liveTable[0].simState, SimState::active);
    }
}

TEST_F(SimEvents, EntriesOfAircraftThatAreGoneOrWaitForAnotherObjectAreDropped)
{
    // Gone: erased before its activation.
    waiting(true, FlightState::flying);
    push(lf_event(kEventLiveCreated, kOid, kHex));
    pass();
    g_liveTable.clear();
    pass(200);
    EXPECT_TRUE(g_pendingActivations.empty());

    // The address came back as a new buffered aircraft: not activated by the old object's entry.
    waiting(true, FlightState::flying);
    push(lf_event(kEventLiveCreated, kOid, kHex));
    pass();
    g_liveTable[0].simState = SimState::buffer;
    g_liveTable[0].oid = 0;
    pass(200);
    EXPECT_EQ(g_liveTable[0].simState, SimState::buffer);
    EXPECT_TRUE(g_pendingActivations.empty());

    // A later object of the same address: only its own entry activates it.
    g_liveTable[0].simState = SimState::adding2sim;
    push(lf_event(kEventLiveCreated, kOid + 1, kHex));
    pass();
    g_liveTable[0].oid = kOid + 2; // attached to yet another object meanwhile
    pass(200);
    EXPECT_EQ(g_liveTable[0].simState, SimState::adding2sim);
    EXPECT_TRUE(g_pendingActivations.empty());

    // The user's aircraft or no object is never attached.
    resetAll();
    waiting(true, FlightState::flying);
    push(lf_event(kEventLiveCreated, 2, kHex));
    pass(201);
    EXPECT_EQ(g_liveTable[0].oid, 0u);
    EXPECT_EQ(g_liveTable[0].simState, SimState::adding2sim);
    EXPECT_TRUE(g_pendingActivations.empty());
}

TEST_F(SimEvents, RemovalAskedForDuringCreationFollowsTheActivation)
{
    waiting(true, FlightState::flying);
    push(lf_event(kEventLiveCreated, kOid, kHex));
    pass();
    removeAircraftFromSim(g_liveTable[0]); // its request is with the simulator
    EXPECT_TRUE(g_liveTable[0].removePending);
    pass(199);
    EXPECT_TRUE(g_removalQueue.empty());
    pass();
    EXPECT_EQ(g_liveTable[0].simState, SimState::removingfromsim);
    EXPECT_EQ(g_removalQueue, std::deque<std::uint32_t>{kOid});
    EXPECT_FALSE(g_liveTable[0].removePending);
}

TEST_F(SimEvents, StaticAircraftIsParkedAfterTwoHundredPasses)
{
    standTable.push_back(Stand{"E42", {}, 47.45, 8.56, 0.0, 0.01, 3, false, false});
    FlightInfo f;
    f.cs = "EZY1";
    f.type = "A320";
    AcInfo info(f);
    info.hexid = 17;
    g_staticTable.emplace_back(std::move(info), 3, 47.45, 8.56, 0.0, false);
    g_staticTable.back().simState = SimState::adding2sim;
    push(lf_event(kEventStaticCreated, 77, 17));
    pass(200);
    EXPECT_EQ(g_staticTable[0].simState, SimState::adding2sim);
    EXPECT_TRUE(lf_events().empty()); // no toggles for a static aircraft
    pass();
    EXPECT_EQ(g_staticTable[0].simState, SimState::active);
    EXPECT_EQ(g_staticTable[0].oid, 77u);
    const auto events = lf_events();
    ASSERT_EQ(events.size(), 10u);
    EXPECT_EQ(events[2], (Ev{kEvEngineAutoShutdown, 0}));
    EXPECT_NE(logText().find("E42     : EZY1     parked"), std::string::npos);
}

TEST_F(SimEvents, GroundDataAndStaticData)
{
    // A creation followed by its ground data in the same drain: the ground data find the aircraft.
    LiveAc& a = waiting(false, FlightState::taxi);
    (void)a;
    push(lf_event(kEventLiveCreated, kOid, kHex, 0, 8.0));
    push(lf_event(kEventGroundData, kOid, 1, 1416.0, 7.5));
    push(lf_event(kEventStaticCg, kOid, 0, 0.9, 3.0 * kDeg2Rad));
    pass();
    LiveAc& g = g_liveTable[0];
    EXPECT_TRUE(g.groundMode);
    EXPECT_DOUBLE_EQ(g.agl, 7.5);
    EXPECT_DOUBLE_EQ(g.alt, 1416.0); // ground altitude + static CG, which is still 0
    EXPECT_DOUBLE_EQ(g.staticCg, 0.0); // 0.9 ft is ignored
    EXPECT_DOUBLE_EQ(g.staticPitch, 0.012217304763960306);
    push(lf_event(kEventStaticCg, kOid, 0, 9.5, 1.0 * kDeg2Rad));
    push(lf_event(kEventGroundData, kOid, 1, 1420.0, 9.5));
    pass();
    EXPECT_DOUBLE_EQ(g.alt, 1429.5);
    EXPECT_DOUBLE_EQ(g.staticPitch, 1.0 * kDeg2Rad);

    // The touchdown of a landing aircraft.
    resetAll();
    LiveAc& l = waiting(true, FlightState::flying, 1600.0);
    l.simState = SimState::active;
    l.oid = kOid;
    l.approach = 1;
    l.takeOffCounter = 0;
    l.heading = 2.0;
    l.pitch = -0.05;
    l.bank = 0.02;
    l.staticPitch = 0.01;
    g_fastRangeRequest = true;
    push(lf_event(kEventGroundData, kOid, 1, 1416.0, 0.5));
    pass();
    EXPECT_TRUE(l.groundMode && l.settling && l.landingRoll && l.landedHere);
    EXPECT_FALSE(l.approach);
    EXPECT_DOUBLE_EQ(l.runwayHeading, 2.0);
    EXPECT_FALSE(g_fastRangeRequest);
    EXPECT_EQ(l.takeOffCounter, 1);
    EXPECT_DOUBLE_EQ(l.stepPitch, (0.01 + 0.05) / 350.0);
    EXPECT_DOUBLE_EQ(l.stepBank, -0.02 / 350.0);
    EXPECT_EQ(g_twinCheckList, std::list<std::uint32_t>{kHex});
    EXPECT_EQ(lf_events(), (std::vector<Ev>{{kEvSpoilers, 16383}}));
    EXPECT_EQ(callCount("SetDataOnSimObject|401|40"), 1u);

    // Taking off: only the heights are taken, no touchdown.
    resetAll();
    LiveAc& t = waiting(false, FlightState::take_off);
    t.simState = SimState::active;
    t.oid = kOid;
    t.takeOffCounter = 2;
    t.staticCg = 8.0;
    push(lf_event(kEventGroundData, kOid, 1, 1416.0, 3.0));
    pass();
    EXPECT_FALSE(t.groundMode);
    EXPECT_DOUBLE_EQ(t.agl, 3.0);
    EXPECT_DOUBLE_EQ(t.alt, 1424.0);
    EXPECT_TRUE(lf_events().empty());
}

// An object the simulator made where no range answer shows it was removed again by the client thread:
// its record ends (live or static) with a line, and its livery stays usable. An aircraft that is already
// flying is not the one meant.
TEST_F(SimEvents, AnObjectCreatedOutsideTheRangeAnswersEndsItsRecord)
{
    waiting(true, FlightState::flying);
    FlightInfo f;
    f.cs = "EZY1";
    AcInfo info(f);
    info.hexid = 17;
    g_staticTable.emplace_back(std::move(info), 3, 47.45, 8.56, 0.0, false);
    g_staticTable.back().simState = SimState::adding2sim;
    LiveAc& flying = addLive(0x4B0077, "FLY1", "A320", sampleAt(47.4, 8.5, 5000, 250, 90, 3000, true));
    flying.simState = SimState::active;
    flying.oid = 77;
    push(lf_event(kEventCreatedOutOfRange, 140, kHex));
    push(lf_event(kEventCreatedOutOfRange, 141, 17));
    push(lf_event(kEventCreatedOutOfRange, 142, 0x4B0077));
    pass();
    ASSERT_EQ(g_liveTable.size(), 1u);
    EXPECT_EQ(g_liveTable[0].cs, "FLY1");
    EXPECT_TRUE(g_staticTable.empty());
    EXPECT_TRUE(notCreatedLiveries.empty());
    EXPECT_NE(logText().find("SWR18K"), std::string::npos);
    EXPECT_NE(logText().find("oid:140 created outside the range answers, removed"), std::string::npos);
    EXPECT_NE(logText().find("static EZY1 hexid:17, oid:141 created outside the range answers, removed"),
              std::string::npos);
}

TEST_F(SimEvents, FailedCreationsAndOtherKinds)
{
    waiting(true, FlightState::flying);
    FlightInfo f;
    f.cs = "EZY1";
    f.type = "A320";
    AcInfo info(f);
    info.hexid = 17;
    info.title = "Static Title";
    g_staticTable.emplace_back(std::move(info), 3, 47.45, 8.56, 0.0, false);
    push(lf_event(kEventCreateFailed, 0, kHex));
    push(lf_event(kEventCreateFailed, 0, 17));
    LiveAc& gone = addLive(0x4B0055, "GONE1", "A320", sampleAt(47.4, 8.5, 5000, 250, 90, 3000, true));
    gone.simState = SimState::removingfromsim;
    gone.oid = 55;
    push(lf_event(kEventRemoved, 55, 0));
    push(lf_event(5, 56, kHex));
    push(lf_event(9, 57, kHex));
    pass();
    EXPECT_TRUE(g_liveTable.empty());
    EXPECT_TRUE(g_staticTable.empty());
    EXPECT_TRUE(notCreatedLiveries.contains("Airbus A320 Swiss"));
    EXPECT_TRUE(notCreatedLiveries.contains("Static Title"));
    // The removal report ended the record of the removed object.
    {
        std::lock_guard lock(g_simEventMutex);
        EXPECT_TRUE(g_simEventQueue.empty());
    }

    // The failure that ends the run leaves the event lock free.
    notCreatedLiveries.clear();
    std::vector<std::string> titles;
    for (int i = 0; i < 20; ++i) titles.push_back(fmt::format("Title {}", i));
    for (int i = 0; i < 20; ++i) {
        LiveAc& a = addLive(0x4C0000 + static_cast<std::uint32_t>(i), fmt::format("X{}", i), "A320",
                            sampleAt(47.4, 8.5, 5000, 250, 90, 3000, true));
        a.title = titles[static_cast<std::size_t>(i)];
        push(lf_event(kEventCreateFailed, 0, a.hexid));
    }
    push(lf_event(kEventRemoved, 58, 0)); // behind the failing one
    EXPECT_THROW(pass(), UserErrorException);
    EXPECT_TRUE(g_simEventMutex.try_lock());
    g_simEventMutex.unlock();
    // The failing event and those before it are done; the rest waits.
    std::lock_guard lock(g_simEventMutex);
    ASSERT_EQ(g_simEventQueue.size(), 1u);
    EXPECT_EQ(g_simEventQueue[0].oid, 58u);
}

} // namespace
} // namespace qrv::test

namespace qrv::test {
namespace {

// A range answer over many aircraft, in no particular order, with a removal among the events that
// moves the last record into the removed one's place: every event still reaches its own aircraft.
TEST_F(SimEvents, ARangeAnswerOfManyEventsReachesEachAircraft)
{
    constexpr std::uint32_t kAircraft = 40;
    for (std::uint32_t i = 0; i < kAircraft; ++i) {
        LiveAc& a = addLive(5000000 + i, fmt::format("SWR{}", i), "A320", sampleAt(47.4, 8.5, 3000, 160, 90, 3000, true));
        a.simState = SimState::active;
        a.flightState = FlightState::flying;
        a.oid = 100 + i;
        a.takeOffCounter = 1;
    }
    std::vector<std::uint32_t> order;
    for (std::uint32_t i = 0; i < kAircraft; ++i) order.push_back((i * 17) % kAircraft);
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k == order.size() / 2) push(lf_event(kEventRemoved, 100 + 3, 0)); // its record goes
        push(lf_event(kEventGroundData, 100 + order[k], 0, 0.0, 1000.0 + order[k]));
    }
    push(lf_event(kEventGroundData, 999, 0, 0.0, 5.0)); // no such object
    pass();
    ASSERT_EQ(g_liveTable.size(), kAircraft - 1);
    for (const LiveAc& a : g_liveTable) {
        const std::uint32_t i = a.oid - 100;
        EXPECT_NE(i, 3u);
        EXPECT_DOUBLE_EQ(a.agl, 1000.0 + i) << a.cs;
    }
}

} // namespace
} // namespace qrv::test
