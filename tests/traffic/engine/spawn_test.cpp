// Spawn, creation and update of a live aircraft: when a buffered aircraft spawns and why it is dropped,
// the user's aircraft in the way, birth flying, parked at a stand or taxiing, the initial pose, the
// created object on the ground with its flight plan, and the per-tick step of an active aircraft.
#include "live_engine_fakes.h"

#include <filesystem>

#include "traffic/engine/sim_events.h"
#include "traffic/engine/spawn.h"
#include "traffic/simconnect/sim_ids.h"

namespace qrv::test {
namespace {

constexpr std::uint32_t kHex = 0x4B1805;
constexpr std::int32_t kPlay = 5000;

class Spawn : public EngineFixture {
protected:
    // A buffered aircraft with its first sample due at kPlay and a second one 10 s later.
    LiveAc& buffered(bool airborne = true, double gs = 250.0, const char* cs = "SWR18K", const char* type = "A320",
                     const char* reg = "")
    {
        const double alt = airborne ? 5000.0 : 0.0;
        LiveAc& a = addLive(kHex, cs, type, sampleAt(47.40, 8.50, alt, gs, 0, kPlay, airborne));
        a.reg = reg;
        a.stream.push_back(sampleAt(airborne ? 47.41 : 47.4001, 8.50, alt, gs, 0, kPlay + 1000, airborne));
        return a;
    }
    static void at(std::int32_t tick) { g_tickCounter = tick; }
    static bool spawned(const LiveAc& a) { return a.simState == SimState::adding2sim && !g_addingStack.empty(); }
};

TEST_F(Spawn, LeadTimeBeforeTheFirstSampleIsDue)
{
    struct Case {
        const char* name;
        bool airborne;
        double gs;
        std::int32_t lead;
    };
    for (const Case c : {Case{"airborne", true, 250, 100}, Case{"standing", false, 0, 100},
                         Case{"taxiing", false, 12, 300}}) {
        SCOPED_TRACE(c.name);
        resetAll();
        LiveAc& a = buffered(c.airborne, c.gs);
        at(kPlay - c.lead - 1);
        EXPECT_FALSE(updateLiveAc(a));
        EXPECT_EQ(a.simState, SimState::buffer);
        at(kPlay - c.lead);
        EXPECT_FALSE(updateLiveAc(a));
        EXPECT_TRUE(spawned(a));
        EXPECT_EQ(g_addingStack, std::vector<std::uint32_t>{kHex});
    }
}

TEST_F(Spawn, BufferedAircraftThatAreDroppedOrWait)
{
    struct Case {
        const char* name;
        std::function<void(LiveAc&)> arrange;
        bool dropped;      // eraseMark
        bool frontDropped; // waits with one sample less
        const char* reason = nullptr; // the "not created" line, when one is logged at once
    };
    const std::vector<Case> cases = {
        {"empty stream", [](LiveAc& a) { a.stream.clear(); }, true, false},
        {"a single sample", [](LiveAc& a) { a.stream.pop_back(); }, true, false},
        {"a ghost callsign of this run", [](LiveAc& a) { a.cs = "SWR18K_"; g_ghostCallsigns.push_back("SWR18K_"); },
         true, false},
        {"between the air and the ground and back",
         [](LiveAc& a) {
             a.stream.back().airborne = 0;
             a.stream.push_back(sampleAt(47.42, 8.50, 5000, 250, 0, kPlay + 2000, true));
         },
         false, true},
        {"a take-off ahead: created on the ground",
         [](LiveAc& a) {
             a.stream.front().airborne = 0;
             a.stream.front().alt = 0.0;
         },
         false, false},
        {"airborne, then on the ground", [](LiveAc& a) { a.stream.back().airborne = 0; }, false, true},
        {"eleven creations waiting", [](LiveAc&) { g_liveCreateQueue.resize(11); }, false, true},
        {"ten creations waiting", [](LiveAc&) { g_liveCreateQueue.resize(10); }, false, false},
        {"no live aircraft wanted", [](LiveAc&) { MAX_LIVE_SEL.value = 0; }, true, false, "MAX_LIVE_SEL is 0"},
        {"limit reached, none farther", [](LiveAc&) { MAX_LIVE_SEL.value = 1; g_addingStack.push_back(1); }, true,
         false},
        {"limit reached by a creation the simulator has not answered",
         [](LiveAc&) {
             MAX_LIVE_SEL.value = 1;
             addLive(0x4B0078, "SENT1", "A320", sampleAt(47.0, 8.5, 5000, 250, 0, 0, true)).simState =
                 SimState::adding2sim;
         },
         true, false},
        {"limit reached, a farther one removed",
         [](LiveAc&) {
             MAX_LIVE_SEL.value = 1;
             LiveAc& far = addLive(0x4B0077, "FAR1", "A320", sampleAt(49.0, 8.5, 5000, 250, 0, 0, true));
             far.simState = SimState::active;
             far.oid = 77;
             far.lat = 49.0;
             far.lon = 8.5;
         },
         false, false},
        {"blocked callsign", [](LiveAc&) { BLOCK_CALLSIGN.setValue("SWR18K"); }, true, false, "blocked call sign"},
        {"another callsign blocked", [](LiveAc&) { BLOCK_CALLSIGN.setValue("SWR18"); }, false, false},
        {"no callsign, unknown registration", [](LiveAc& a) { a.cs.clear(); a.reg = "HB-XXX"; }, true, false,
         "no usable call sign"},
        {"callsign too long", [](LiveAc& a) { a.cs = "SWR18KXYZ"; }, true, false, "no usable call sign"},
        {"no livery matched before",
         [](LiveAc& a) { a.airl = "SWR"; a.reg = "HB-XYZ"; unmatchedAircraft.insert(airlTypeRegKey(a)); }, true, false,
         "no livery at matching depth"},
        {"ghost of a live aircraft",
         [](LiveAc& a) {
             a.cs = "EZY12_";
             addLive(0x4B0099, "EZY12", "A320", sampleAt(47.0, 8.0, 5000, 250, 90, 9000, true));
         },
         true, false},
        {"no livery for the type", [](LiveAc& a) { a.type = "B744"; fake::answers.liveryOfType.clear(); }, true, false,
         "no livery at matching depth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        const std::size_t logBefore = logText().size();
        LiveAc& a = buffered();
        c.arrange(a);
        const auto before = a.stream.size();
        at(kPlay);
        const bool marked = updateLiveAc(g_liveTable[0]);
        const LiveAc& b = g_liveTable[0];
        EXPECT_EQ(marked, c.dropped);
        EXPECT_EQ(b.eraseMark != 0, c.dropped);
        if (c.frontDropped) {
            EXPECT_EQ(b.stream.size(), before - 1);
            EXPECT_EQ(b.simState, SimState::buffer);
        }
        if (!c.dropped && !c.frontDropped) {
            EXPECT_EQ(b.simState, SimState::adding2sim);
        }
        const std::string log = logText().substr(logBefore);
        const auto line = log.find("not created (");
        if (c.reason) {
            ASSERT_NE(line, std::string::npos);
            EXPECT_EQ(log.substr(line).rfind(std::string("not created (") + c.reason, 0), 0u) << log.substr(line);
            EXPECT_NE(log.find(fmt::format("hexid:{}", kHex), line), std::string::npos);
        } else if (!std::string_view(c.name).starts_with("a ghost") && !std::string_view(c.name).starts_with("ghost")) {
            EXPECT_EQ(line, std::string::npos) << log.substr(line);
        }
    }
}

TEST_F(Spawn, LiveLimitRemovesOnlyAnAircraftClearlyFartherThanTheNewOne)
{
    // The user 6 nm south of where the new one is to appear; two active aircraft fill the limit.
    MAX_LIVE_SEL.value = 2;
    g_userAcSnapshot.lat = 47.30;
    g_userAcSnapshot.lon = 8.50;
    const double near = 47.35;               // 3 nm
    const double alike = 47.40 + 0.05 / 60.0; // 6.05 nm: not more than 0.1 nm farther
    for (auto [hexid, cs, lat] : {std::tuple{0x4C0000u, "X0", near}, std::tuple{0x4C0001u, "X1", alike}}) {
        LiveAc& x = addLive(hexid, cs, "A320", sampleAt(lat, 8.5, 5000, 250, 0, 0, true));
        x.simState = SimState::active;
        x.oid = hexid & 0xFF;
        x.lat = lat;
        x.lon = 8.5;
    }
    buffered();
    at(kPlay);
    EXPECT_TRUE(updateLiveAc(g_liveTable[2]));
    EXPECT_TRUE(g_removalQueue.empty());

    // 0.2 nm farther: that one makes room.
    resetAll();
    MAX_LIVE_SEL.value = 2;
    g_userAcSnapshot.lat = 47.30;
    g_userAcSnapshot.lon = 8.50;
    for (auto [hexid, cs, lat] : {std::tuple{0x4C0000u, "X0", near}, std::tuple{0x4C0001u, "X1", 47.40 + 0.2 / 60.0}}) {
        LiveAc& x = addLive(hexid, cs, "A320", sampleAt(lat, 8.5, 5000, 250, 0, 0, true));
        x.simState = SimState::active;
        x.oid = hexid & 0xFF;
        x.lat = lat;
        x.lon = 8.5;
    }
    buffered();
    at(kPlay);
    EXPECT_FALSE(updateLiveAc(g_liveTable[2]));
    EXPECT_EQ(g_removalQueue, std::deque<std::uint32_t>{1});
    EXPECT_EQ(g_liveTable[1].simState, SimState::removingfromsim);
    EXPECT_TRUE(spawned(g_liveTable[2]));
}

TEST_F(Spawn, IdentityFromTheDataBase)
{
    struct Case {
        const char* name;
        const char* cs;
        const char* reg;
        const char* airl;
        const char* csAfter;
        const char* airlAfter;
        const char* typeAfter;
        bool cargo;
    };
    for (const Case c : {Case{"known registration, no callsign", "", "N123FX", "", "N123FX", "FDX", "B744", true},
                         Case{"the operator before the airline", "AUA12", "OE-LBA", "", "AUA12", "EDW", "A320", false},
                         Case{"airline from the callsign", "ABC123", "", "", "ABC123", "ABC", "A320", false},
                         Case{"private", "HBZZZ", "", "", "HBZZZ", "PVT", "A320", false},
                         Case{"reported airline kept", "HBZZZ", "", "EZS", "HBZZZ", "EZS", "A320", false}}) {
        SCOPED_TRACE(c.name);
        resetAll();
        LiveAc& a = buffered(true, 250, c.cs, "A320", c.reg);
        a.airl = c.airl;
        at(kPlay);
        updateLiveAc(a);
        EXPECT_EQ(a.cs, c.csAfter);
        EXPECT_EQ(a.airl, c.airlAfter);
        EXPECT_EQ(a.type, c.typeAfter);
        EXPECT_EQ(a.cargo != 0, c.cargo);
        EXPECT_EQ(a.simState, SimState::adding2sim);
    }
}

TEST_F(Spawn, LiveryRememberedMatchedOrMissing)
{
    LiveAc& a = buffered();
    at(kPlay);
    updateLiveAc(a);
    EXPECT_EQ(a.title, "Airbus A320 Swiss");
    EXPECT_EQ(liveryByHexid.at(kHex), "Airbus A320 Swiss");
    EXPECT_FALSE(a.fsltl);

    // A respawn of the address keeps the remembered title without matching again.
    resetAll();
    const std::string remembered = "Boeing 747 FSLTL_DLH";
    liveryByHexid[kHex] = remembered;
    fake::answers.liveryOfType.clear();
    LiveAc& b = buffered();
    at(kPlay);
    updateLiveAc(b);
    EXPECT_EQ(b.title, remembered);
    EXPECT_TRUE(b.fsltl);
    EXPECT_TRUE(spawned(b));

    // No livery: remembered as unmatched (with a registration) and dropped.
    resetAll();
    fake::answers.liveryOfType.clear();
    LiveAc& c = buffered(true, 250, "SWR18K", "A320", "HB-JLT");
    at(kPlay);
    EXPECT_TRUE(updateLiveAc(c));
    EXPECT_TRUE(unmatchedAircraft.contains("SWR A320 HB-JLT"));
    EXPECT_TRUE(g_addingStack.empty());
}

TEST_F(Spawn, TheUsersAircraftInTheWay)
{
    // The user on the ground, 100 m from where the aircraft is to appear on the ground.
    COLLISION_USER_GND.value = true;
    g_userOnGround = true;
    g_userAcSnapshot.lat = 47.4009;
    g_userAcSnapshot.lon = 8.50;
    LiveAc& a = buffered(false, 12.0);
    a.stream.push_back(sampleAt(47.4002, 8.50, 0, 12, 0, kPlay + 2000, false));
    at(kPlay);
    updateLiveAc(a);
    EXPECT_EQ(a.stream.size(), 2u);
    EXPECT_EQ(a.simState, SimState::buffer);
    g_userAcSnapshot.lat = 47.41; // 600 m from the next sample, now the front
    at(kPlay + 1000);
    updateLiveAc(a);
    EXPECT_TRUE(spawned(a));

    // The user in the air, 1.2 nm behind where an aircraft heading north is to appear at its height:
    // one that never flew is tested there, not at its all-zero pose.
    resetAll();
    COLLISION_USER_AIR.value = true;
    g_userAcSnapshot.lat = 47.38;
    g_userAcSnapshot.lon = 8.50;
    g_userAcSnapshot.alt = 5000.0;
    LiveAc& b = buffered();
    at(kPlay);
    EXPECT_TRUE(updateLiveAc(b));
    EXPECT_EQ(b.stream.size(), 1u);
    EXPECT_TRUE(g_addingStack.empty());

    // One back from a livery respawn is tested at the pose of its last flight, 30 nm away.
    resetAll();
    COLLISION_USER_AIR.value = true;
    g_userAcSnapshot.lat = 47.38;
    g_userAcSnapshot.lon = 8.50;
    g_userAcSnapshot.alt = 5000.0;
    LiveAc& c = buffered();
    c.lat = 46.9;
    c.lon = 7.9;
    c.alt = 5000.0;
    at(kPlay);
    EXPECT_FALSE(updateLiveAc(c));
    EXPECT_TRUE(spawned(c));
}

class StandBirth : public Spawn {
protected:
    void SetUp() override
    {
        Spawn::SetUp();
        parkAirport = Airport{"LSZH", "ZRH", 47.4, 8.5, 1416.0, 0};
        stand = Stand{"E42", {4}, 47.4003, 8.5002, 1.5, 0.02, 3, true, false};
        standTable = {stand, Stand{"E43", {3}, 47.4004, 8.5002, 1.5, 0.02, 4, false, false}};
        fake::answers.standForAc = stand;
    }
    // A static aircraft at a stand.
    static StaticAc& parkedStatic(std::uint32_t hexid, const char* cs, std::uint32_t standId, SimState state,
                                  std::uint32_t oid)
    {
        FlightInfo f;
        f.cs = cs;
        f.cs0 = cs;
        f.type = "A320";
        AcInfo info(f);
        info.hexid = hexid;
        g_staticTable.emplace_back(std::move(info), standId, 47.4003, 8.5002, 1.5, false);
        g_staticTable.back().simState = state;
        g_staticTable.back().oid = oid;
        return g_staticTable.back();
    }
    // Standing on the ground at the stand's airport.
    LiveAc& standing()
    {
        LiveAc& a = buffered(false, 0.0);
        a.stream[1].lat = a.stream[0].lat;
        a.stream[1].noMove = 1;
        return a;
    }
    Stand stand;
};

TEST_F(StandBirth, BornParkedAtAStandThatStaticAircraftLeave)
{
    parkedStatic(11, "EZY1", 3, SimState::active, 70).reg = "G-EZAA";
    parkedStatic(12, "EZY2", 3, SimState::adding2sim, 0);
    g_staticCreateQueue.push_back(CreateRequest{{}, "EZY2", {}, 12});
    parkedStatic(13, "EZY3", 4, SimState::active, 71); // at the neighbour stand, 11 m away
    LiveAc& a = standing();
    at(kPlay);
    updateLiveAc(a);
    ASSERT_TRUE(spawned(a));
    EXPECT_EQ(a.flightState, FlightState::parked);
    EXPECT_EQ(a.standId, 3u);
    EXPECT_TRUE(a.cargoStand);
    EXPECT_GT(a.arrivalTime, 0);
    ASSERT_EQ(a.stream.size(), 1u);
    EXPECT_DOUBLE_EQ(a.stream[0].lat, 47.4003);
    EXPECT_DOUBLE_EQ(a.stream[0].track, 1.5 * kRad2Deg);
    EXPECT_TRUE(a.stream[0].noMove);
    EXPECT_DOUBLE_EQ(a.lat, 47.4003);
    EXPECT_DOUBLE_EQ(a.heading, 1.5);
    EXPECT_DOUBLE_EQ(a.pitch, 0.010471975511965976);
    EXPECT_TRUE(fake::called("stand option 3 SWR18K 1"));
    // The first static aircraft at the stand goes (the active one), the neighbour's too.
    EXPECT_EQ(g_staticTable[0].simState, SimState::removingfromsim);
    EXPECT_EQ(g_removalQueue, (std::deque<std::uint32_t>{70, 71}));
    const auto log = logText();
    EXPECT_NE(log.find("E42     : EZY1     G-EZAA makes way for SWR18K \n"), std::string::npos) << log;
    EXPECT_NE(log.find("E43     : EZY3     makes way for SWR18K parking at excluded stand E42"), std::string::npos);

    // A queued static creation at the stand is taken back and its record erased.
    resetAll();
    SetUp();
    parkedStatic(12, "EZY2", 3, SimState::adding2sim, 0);
    g_staticTable.back().cs0 = "SWR18K";
    g_staticCreateQueue.push_back(CreateRequest{{}, "EZY2", {}, 12});
    LiveAc& b = standing();
    at(kPlay);
    updateLiveAc(b);
    EXPECT_TRUE(g_staticTable.empty());
    EXPECT_TRUE(g_staticCreateQueue.empty());
    EXPECT_NE(logText().find("queued E42     : EZY2      makes way for the same live version SWR18K "),
              std::string::npos);
}

TEST_F(StandBirth, StandsThatAreNotGiven)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool moving; // second sample moving: born taxiing instead
        bool dropped;
    };
    const std::vector<Case> cases = {
        {"the user's reserved stand", [] { reservedStand = "E42"; }, true, false},
        {"the stand under the user's aircraft", [] { fake::answers.userStandName = "E42"; }, true, false},
        {"no stand found", [] { fake::answers.standForAc.reset(); }, true, false},
        {"no park airport", [] { parkAirport = {}; }, true, false},
        {"the stand held by another live aircraft with data at the stand",
         [] {
             LiveAc& h = addLive(0x4B0055, "EZY9", "A320", sampleAt(47.4003, 8.5002, 0, 0, 0, 0, false));
             h.simState = SimState::active;
             h.flightState = FlightState::parked;
             h.standId = 3;
             h.dataAtStand = 1;
             h.oid = 55;
         },
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        SetUp();
        c.arrange();
        standing();
        LiveAc& a = g_liveTable.back();
        if (c.moving) {
            a.stream[1].noMove = 0;
            a.stream[1].lat = 47.41;
            a.stream[1].gs = 12;
        }
        at(kPlay);
        EXPECT_EQ(updateLiveAc(a), c.dropped);
        EXPECT_TRUE(g_removalQueue.empty()); // the holder stays
        if (!c.dropped) {
            EXPECT_EQ(a.flightState, FlightState::taxi);
            EXPECT_EQ(a.standId, 0u);
            EXPECT_TRUE(spawned(a));
        }
    }
    // Standing still but no stand to be had: it waits, one sample less.
    resetAll();
    SetUp();
    fake::answers.standForAc.reset();
    LiveAc& w = standing();
    w.stream.push_back(w.stream[1]);
    at(kPlay);
    updateLiveAc(w);
    EXPECT_EQ(w.simState, SimState::buffer);
    EXPECT_EQ(w.stream.size(), 2u);
}

TEST_F(StandBirth, TaxiingIntoAStandNearTheEndOfItsStream)
{
    struct Case {
        const char* name;
        double nextGs;
        double endLat; // the last sample; the front is at 47.4000
        bool parked;
    };
    for (const Case c : {Case{"slow, ending 22 m on", 4.0, 47.4002, true}, Case{"too fast", 6.0, 47.4002, false},
                         Case{"ending 44 m on", 4.0, 47.4004, false}}) {
        SCOPED_TRACE(c.name);
        resetAll();
        SetUp();
        LiveAc& a = buffered(false, 5.0);
        a.stream[1].gs = c.nextGs;
        a.stream[1].lat = 47.4001;
        a.stream.push_back(sampleAt(c.endLat, 8.50, 0, 0, 0, kPlay + 2000, false));
        at(kPlay);
        updateLiveAc(a);
        EXPECT_TRUE(spawned(a));
        EXPECT_EQ(a.flightState, c.parked ? FlightState::parked : FlightState::taxi);
        EXPECT_EQ(a.stream.size(), c.parked ? 1u : 3u);
    }
}

TEST_F(Spawn, InitialPose)
{
    struct Case {
        const char* name;
        double vs;
        double pitchDeg;
    };
    for (const Case c : {Case{"level", 0, -3.0}, Case{"climbing 3000", 3000, -3.0 - 2400.0 / 600 * 2.2},
                         Case{"descending 1000", -1000, -3.0 + 500.0 / 600 * 2.2},
                         Case{"descending 5000", -5000, -3.0 + 1500.0 / 600 * 2.2}}) {
        SCOPED_TRACE(c.name);
        resetAll();
        LiveAc& a = buffered();
        a.stream[0].vs = c.vs;
        a.stream[0].bank = 0.1;
        lf_initialPose(a);
        EXPECT_NEAR(a.pitch, c.pitchDeg * kDeg2Rad, 1e-12);
        EXPECT_DOUBLE_EQ(a.bank, 0.1);
        EXPECT_NEAR(a.heading, 0.0, 1e-9); // due north to the second sample
        EXPECT_EQ(g_twinCheckList, std::list<std::uint32_t>{kHex});
    }
    LiveAc& a = g_liveTable[0];
    a.stream[1].lat = 47.39; // due south
    lf_initialPose(a);
    EXPECT_NEAR(a.heading, kPi, 1e-9);
    a.stream[1].noMove = 1;
    a.stream[0].track = -90.0;
    lf_initialPose(a);
    EXPECT_NEAR(a.heading, 1.5 * kPi, 1e-12);
    a.respawnHeading = -0.5;
    lf_initialPose(a);
    EXPECT_NEAR(a.heading, kTwoPi - 0.5, 1e-12);
}

TEST_F(StandBirth, CreatedObjectParkedOnTheGroundWithItsFlightPlan)
{
    SimConnection sim;
    g_flightPlanFolder = dir / "orig_dest";
    std::filesystem::create_directory(g_flightPlanFolder);
    g_timeSlot = 3017;
    parkedStatic(11, "EZY1", 3, SimState::active, 70);
    LiveAc& a = standing();
    a.orig = "LHR";
    a.dest = "ZRH";
    at(kPlay);
    updateLiveAc(a);
    g_removalQueue.clear();
    g_staticTable[0].simState = SimState::active; // back again by the time the object comes
    SimEvent e;
    e.kind = kEventLiveCreated;
    e.oid = 40;
    e.number = kHex;
    e.value2 = 8.0;
    ASSERT_TRUE(lf_attachCreatedObject(a, e));
    EXPECT_EQ(a.oid, 40u);
    EXPECT_TRUE(a.groundMode);
    EXPECT_EQ(a.takeOffCounter, 1);
    EXPECT_EQ(a.arrivalSlot, 3017u);
    EXPECT_TRUE(fake::called("drop candidates 3"));
    EXPECT_EQ(g_removalQueue, std::deque<std::uint32_t>{70});
    const auto log = logText();
    EXPECT_NE(log.find("E42     : SWR18K   parks\n"), std::string::npos);
    EXPECT_NE(log.find("E42     : SWR18K   parks over static EZY1 \xE2\x80\x94 static will be removed"),
              std::string::npos);
    const auto plan = g_flightPlanFolder / "40.pln";
    EXPECT_TRUE(std::filesystem::is_regular_file(plan));
    EXPECT_TRUE(a.flightPlanSet);
    EXPECT_EQ(sim.callCount(fmt::format("AISetAircraftFlightPlan|40|{}|110", plan.string())), 1u);
    EXPECT_EQ(sim.callCount("RequestDataOnSimObject|102|405|40|Once"), 1u);

    // Without a folder for the plan: logged, and the aircraft flies without one.
    LiveAc& b = buffered(true, 250, "SWR19", "A320");
    b.orig = "LHR";
    b.dest = "ZRH";
    g_flightPlanFolder = dir / "missing";
    e.oid = 41;
    ASSERT_TRUE(lf_attachCreatedObject(b, e));
    EXPECT_FALSE(b.flightPlanSet);
    EXPECT_FALSE(b.groundMode);
    EXPECT_NE(logText().find("SWR19         A320 creating a flight plan failed"), std::string::npos) << logText();
    g_flightPlanFolder.clear();
}

TEST_F(Spawn, ActiveAircraftSendsItsPositionEveryTick)
{
    LiveAc& a = buffered();
    a.stream[1].vs = 600;
    a.stream[1].tas = 260;
    lf_initialPose(a);
    a.simState = SimState::active;
    a.flightState = FlightState::flying;
    a.oid = 40;
    at(kPlay - 1);
    EXPECT_FALSE(updateLiveAc(a));
    ASSERT_EQ(g_posUpdateBuffers.producer->size(), 1u);
    EXPECT_EQ(g_posUpdateBuffers.producer->back().oid, 40u);
    EXPECT_EQ(a.stream.size(), 2u); // not yet due
    at(kPlay);
    updateLiveAc(a);
    EXPECT_EQ(a.stream.size(), 1u); // the sample step ran
    EXPECT_DOUBLE_EQ(a.vsOut, 10.0);
    EXPECT_DOUBLE_EQ(a.tasOut, 260.0);
    ASSERT_EQ(g_posUpdateBuffers.producer->size(), 2u);
    const auto& p = g_posUpdateBuffers.producer->back();
    EXPECT_EQ(p.data[0], a.lat);
    EXPECT_EQ(p.data[4], a.heading);
    EXPECT_EQ(p.data[6], 10.0);

    // Without an object it cannot be moved: logged and erased.
    a.oid = 0;
    EXPECT_TRUE(updateLiveAc(a));
    EXPECT_EQ(a.simState, SimState::removingfromsim);
    EXPECT_NE(logText().find("updateLiveAc objectid=0? hexid: 4921349,cs:SWR18K"), std::string::npos);

    // An empty stream: logged and removed.
    resetAll();
    LiveAc& b = buffered();
    b.simState = SimState::active;
    b.oid = 41;
    b.stream.clear();
    EXPECT_FALSE(updateLiveAc(b));
    EXPECT_EQ(g_removalQueue, std::deque<std::uint32_t>{41});
    EXPECT_NE(logText().find("updateLiveAc stream empty ? SWR18K"), std::string::npos);

    // Waiting for the simulator: nothing at all.
    for (SimState s : {SimState::adding2sim, SimState::liveryrespawn, SimState::removingfromsim}) {
        resetAll();
        LiveAc& c = buffered();
        c.simState = s;
        c.oid = 42;
        at(kPlay + 5000);
        EXPECT_FALSE(updateLiveAc(c));
        EXPECT_EQ(c.stream.size(), 2u);
        EXPECT_TRUE(g_posUpdateBuffers.producer->empty());
    }
}

// A step reads the front sample's play tick and no-move flag from the record's copy: a new front is
// seen by itself, a front changed where it stands once the copies are made again (as the tick does
// after a report, simulator events and the one-second work).
TEST_F(Spawn, TheStepFollowsTheFrontItsCopyWasMadeFrom)
{
    LiveAc& a = buffered();
    a.stream.push_back(sampleAt(47.42, 8.50, 5000.0, 250.0, 0, kPlay + 2000, true));
    lf_initialPose(a);
    a.simState = SimState::active;
    a.flightState = FlightState::flying;
    a.oid = 40;
    at(kPlay);
    updateLiveAc(a);
    ASSERT_EQ(a.stream.size(), 2u);
    at(kPlay + 1);
    const double lat = a.lat;
    updateLiveAc(a);
    EXPECT_NE(a.lat, lat); // on its way to the front

    a.stream.front().noMove = 1; // changed in its place
    gf_refreshFrontCopies();
    const double held = a.lat;
    updateLiveAc(a);
    EXPECT_EQ(a.lat, held);

    a.stream.front().noMove = 0;
    a.stream.front().playTick = kPlay + 2; // retimed: due at once
    gf_refreshFrontCopies();
    at(kPlay + 2);
    updateLiveAc(a);
    EXPECT_EQ(a.stream.size(), 1u); // the sample step ran

    // Another sample at the front: its own play tick counts, without a refresh.
    StreamSample next = a.stream.front();
    next.playTick = kPlay + 3;
    a.stream.push_front(next);
    at(kPlay + 3);
    updateLiveAc(a);
    EXPECT_EQ(a.stream.size(), 1u);
}

// Lookups by address read the record's copy of its hexid; a record made without a report has none
// and is found by its hexid.
TEST_F(Spawn, LookupByHexidFindsRecordsWithAndWithoutTheCopy)
{
    g_liveTable.reserve(4);
    addLive(4000001, "SWR1", "A320", sampleAt(47.40, 8.50, 5000.0, 250.0, 0, kPlay, true));
    g_liveTable.emplace_back().hexid = 4000004; // made without a report
    LiveAc& b = addLive(4000002, "SWR2", "A320", sampleAt(47.40, 8.50, 5000.0, 250.0, 0, kPlay, true));
    EXPECT_EQ(gf_findLiveAc(4000002), &b);
    EXPECT_EQ(gf_findLiveAc(4000001), &g_liveTable[0]);
    EXPECT_EQ(gf_findLiveAc(4000004), &g_liveTable[1]);
    EXPECT_EQ(gf_findLiveAc(4000003), nullptr);
    EXPECT_EQ(gf_findLiveAc(0), nullptr);
}

} // namespace
} // namespace qrv::test
