// Traffic intake: the plausibility filters against the stream, the rules of a new aircraft, and the
// identity and route changes that make a live aircraft come back with another livery.
#include "live_engine_fakes.h"

#include "traffic/engine/intake.h"

namespace qrv::test {
namespace {

constexpr std::uint32_t kHex = 0x4B1805;

using Intake = EngineFixture;

TEST_F(Intake, FiltersAgainstTheLastSample)
{
    struct Case {
        const char* name;
        bool lastAirborne;
        double lastGs;
        double lastTrack;
        bool airborne;
        double gs;
        double track;
        double dt;
        bool taken;
        SimState state = SimState::active;
        std::int32_t extrapolations = 0;
    };
    const std::vector<Case> cases = {
        {"time step exactly 1 s", true, 250, 90, true, 250, 120, 1.0, false},
        {"time step 1.01 s", true, 250, 90, true, 250, 120, 1.01, true},
        {"repeated data time", true, 250, 90, true, 250, 120, 0.0, false},
        {"older data time", true, 250, 90, true, 250, 120, -5.0, false},
        {"6 kt to 60 kt", false, 6, 90, false, 60, 95, 5.0, false},
        {"6 kt to 59 kt", false, 6, 90, false, 59, 95, 5.0, true},
        {"60 kt to 6 kt", false, 60, 90, false, 6, 95, 5.0, false},
        {"standing to 80 kt", false, 0, 90, false, 80, 95, 5.0, false},
        {"standing to 79 kt", false, 0, 90, false, 79, 95, 5.0, true},
        {"100 kt to 5 kt", false, 100, 90, false, 5, 95, 5.0, false},
        {"450 kt straight on after 1.9 s", true, 450, 90, true, 450, 90.5, 1.9, false},
        {"450 kt straight on after 2 s", true, 450, 90, true, 450, 90.5, 2.0, true},
        {"450 kt turning after 1.9 s", true, 450, 90, true, 450, 91.5, 1.9, true},
        {"120 kt airborne is not too little", true, 120, 90, true, 120, 90, 1.5, true},
        {"standing still for 15 s", false, 0, 90, false, 0, 90, 15.0, false},
        {"standing still for 15.5 s", false, 0, 90, false, 0, 90, 15.5, true},
        {"10 kt straight on after 3.8 s", false, 10, 90, false, 10, 91, 3.8, false},
        {"10 kt straight on after 4 s", false, 10, 90, false, 10, 91, 4.0, true},
        {"10 kt turning after 2 s", false, 10, 90, false, 10, 93, 2.0, true},
        {"31 kt is not too little", false, 31, 90, false, 31, 90, 2.0, true},
        {"no wrap of the track at 360", false, 0, 359, false, 0, 1, 2.0, true},
        {"extrapolated: too little movement is not tested", false, 0, 90, false, 0, 90, 2.0, true, SimState::active,
         1},
        {"while the old object is being replaced", true, 250, 90, true, 250, 120, 5.0, false, SimState::liveryrespawn},
        {"while it is being removed", true, 250, 90, true, 250, 120, 5.0, false, SimState::removingfromsim},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        LiveAc& a = addLive(kHex, "SWR18K", "A320", sampleAt(47.4, 8.5, c.lastAirborne ? 12000 : 0, c.lastGs,
                                                             c.lastTrack, 3000, c.lastAirborne));
        a.simState = c.state;
        a.extrapolations = c.extrapolations;
        auto r = report(kHex, "SWR18K", "A320", "", 100.0 + c.dt,
                        sampleAt(47.41, 8.5, c.airborne ? 12000 : 0, c.gs, c.track, 3100, c.airborne));
        lf_intakeTraffic(r);
        ASSERT_EQ(g_liveTable.size(), 1u);
        EXPECT_EQ(g_liveTable[0].stream.size(), c.taken ? 2u : 1u);
        EXPECT_DOUBLE_EQ(g_liveTable[0].lastDataTime, c.taken ? 100.0 + c.dt : 100.0);
    }
}

// A report that repeats the position of the one before becomes a standing sample of 0 kt. The aircraft
// did not report standing, so the next report at its old speed is no jump from standing still.
TEST_F(Intake, RepeatedPositionOnTheGroundIsNoStop)
{
    struct Case {
        const char* name;
        double gs;         // of the first report and of the one at the repeated position
        double repeatedAt; // data time of the repeated one (the first is at 100)
        bool nextTaken;    // the report at 100 kt after it
    };
    for (const Case& c : {Case{"rolling at 100 kt", 100.0, 102.0, true}, Case{"standing", 0.0, 120.0, false}}) {
        SCOPED_TRACE(c.name);
        resetAll();
        LiveAc& a = addLive(kHex, "EDW229", "A320", sampleAt(47.456, 8.56, 0, c.gs, 276, 3000, false));
        a.simState = SimState::active;
        a.groundMode = 1;
        a.flightState = FlightState::taxi;
        auto same = report(kHex, "EDW229", "A320", "", c.repeatedAt, sampleAt(47.456, 8.56, 0, c.gs, 276, 3200, false));
        lf_intakeTraffic(same);
        ASSERT_EQ(g_liveTable[0].stream.size(), 2u);
        EXPECT_TRUE(g_liveTable[0].stream.back().noMove);
        EXPECT_EQ(g_liveTable[0].stream.back().gs, 0.0);
        auto next = report(kHex, "EDW229", "A320", "", c.repeatedAt + 2.0,
                           sampleAt(47.456, 8.5585, 0, 100, 276, 3400, false));
        lf_intakeTraffic(next);
        EXPECT_EQ(g_liveTable[0].stream.size(), c.nextTaken ? 3u : 2u);
    }
}

TEST_F(Intake, AltitudeRuleNearTheParkAirport)
{
    struct Case {
        const char* name;
        bool parkAirportSet;
        double alt;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"500 ft over a field at 450 ft", true, 500, false},
        {"558 ft over a field at 450 ft (108 ft, included)", true, 558, false},
        {"559 ft over a field at 450 ft", true, 559, true},
        {"on the ground", true, 0, true},
        {"10000 ft", true, 10000, true},
        {"500 ft without a park airport", false, 500, true},
        {"-900 ft without a park airport", false, -900, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        if (c.parkAirportSet) parkAirport = Airport{"LSZH", "ZRH", 47.46, 8.55, 450.0, 0};
        // A new aircraft.
        auto r = report(kHex, "SWR18K", "A320", "", 100.0, sampleAt(47.4, 8.5, c.alt, 150, 90, 3000, c.alt > 0));
        lf_intakeTraffic(r);
        EXPECT_EQ(g_liveTable.size(), c.taken ? 1u : 0u);
        // The same rule holds for the next reports while the aircraft is buffered.
        if (!c.taken) {
            LiveAc& a = addLive(kHex, "SWR18K", "A320", sampleAt(47.4, 8.5, 3000, 150, 90, 3000, true));
            auto next = report(kHex, "SWR18K", "A320", "", 110.0, sampleAt(47.5, 8.5, c.alt, 150, 120, 3100, true));
            lf_intakeTraffic(next);
            EXPECT_EQ(a.stream.size(), 1u);
        }
    }
    // An active aircraft is not held to it.
    resetAll();
    parkAirport = Airport{"LSZH", "ZRH", 47.46, 8.55, 450.0, 0};
    LiveAc& a = addLive(kHex, "SWR18K", "A320", sampleAt(47.4, 8.5, 3000, 150, 90, 3000, true));
    a.simState = SimState::active;
    auto r = report(kHex, "SWR18K", "A320", "", 110.0, sampleAt(47.5, 8.5, 500, 150, 120, 3100, true));
    lf_intakeTraffic(r);
    EXPECT_EQ(a.stream.size(), 2u);
}

// A report whose altitude could be flown neither from the report before it nor to the one after it at
// the speed the category flies is a bad altitude of the feed: it leaves the stream when its successor
// comes (in the buffer even the first one, judged by the two after it), with one log line per aircraft.
TEST_F(Intake, AnAltitudeNoNeighbourCanReachIsDropped)
{
    struct Case {
        const char* name;
        std::vector<double> altitudes; // one report every 2 s
        std::vector<double> kept;
    };
    const std::vector<Case> cases = {
        {"a spike to FL360", {5000, 5025, 36000, 5075, 5100}, {5000, 5025, 5075, 5100}},
        {"a dip of 1500 ft", {9000, 9000, 7500, 9000, 9000}, {9000, 9000, 9000, 9000}},
        {"first report at FL360", {36050, 1475, 1500, 1525}, {1475, 1500, 1525}},
        {"two spikes, one line", {5000, 36000, 5050, 12000, 5100}, {5000, 5050, 5100}},
        {"a brisk climb is real", {5000, 5100, 5200, 5300}, {5000, 5100, 5200, 5300}},
        {"a step of 50 ft in 2 s is the feed's resolution", {5000, 5050, 5000, 5050}, {5000, 5050, 5000, 5050}},
        {"a level-off is no spike", {5000, 5100, 5150, 5150}, {5000, 5100, 5150, 5150}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        const std::size_t logBefore = logText().size();
        auto at = [&](std::size_t k) {
            StreamSample s = sampleAt(47.4 + 0.002 * k, 8.5, c.altitudes[k], 250, 2.0 * k, 3000 + 200 * static_cast<int>(k), true);
            s.hasDue = 1;
            s.dueTick = s.playTick;
            return s;
        };
        LiveAc& a = addLive(kHex, "SWR18K", "A320", at(0));
        a.maxAltStep = maxAltStepOf(AcCategory::Large);
        for (std::size_t k = 1; k < c.altitudes.size(); ++k) {
            auto r = report(kHex, "SWR18K", "A320", "", 100.0 + 2.0 * k, at(k));
            lf_intakeTraffic(r);
        }
        ASSERT_EQ(g_liveTable.size(), 1u);
        std::vector<double> kept;
        for (const StreamSample& s : g_liveTable[0].stream) kept.push_back(s.alt);
        EXPECT_EQ(kept, c.kept);
        const std::string log = logText().substr(logBefore);
        std::size_t lines = 0;
        for (std::size_t p = 0; (p = log.find("cannot be flown to or from its neighbours", p)) != std::string::npos; ++p) ++lines;
        EXPECT_EQ(lines, kept.size() < c.altitudes.size() ? 1u : 0u) << log;
    }
}

// A report in the air among reports of a taxiing aircraft, higher than it could have climbed since the
// last one (FL380 three seconds after a report on the ground), has the feed's bad altitude: its altitude
// is dropped at once, with the same log line, and it is taken as the report on the ground it is, starting
// no take-off; a report a lift-off can reach is taken as it is.
TEST_F(Intake, AnAltitudeNoLiftOffCanReachIsDroppedOnTheGround)
{
    struct Case {
        const char* name;
        double altitude;
        bool taken;
    } cases[] = {{"FL380 three seconds later", 38000.0, false}, {"a lift-off's first report, 360 ft up", 1776.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        const std::size_t logBefore = logText().size();
        LiveAc& a = addLive(kHex, "VJT796", "A320", sampleAt(47.4566, 8.5556, 0, 10, 95, 3000, false));
        a.simState = SimState::active;
        a.groundMode = 1;
        a.flightState = FlightState::taxi;
        a.alt = 1416.0;
        a.maxAltStep = maxAltStepOf(AcCategory::Large);
        auto r = report(kHex, "VJT796", "A320", "", 103.0, sampleAt(47.4566, 8.5558, c.altitude, 10, 95, 3300, true));
        lf_intakeTraffic(r);
        ASSERT_EQ(g_liveTable.size(), 1u);
        const LiveAc& after = g_liveTable[0];
        if (c.taken) {
            ASSERT_EQ(after.stream.size(), 2u);
            EXPECT_EQ(after.stream.back().airborne, 1);
        } else {
            // (Taken on the ground by the ground rules: here held at the place where the aircraft stands.)
            for (const StreamSample& x : after.stream) EXPECT_EQ(x.airborne, 0);
        }
        const std::string log = logText().substr(logBefore);
        EXPECT_EQ(log.find("cannot be flown to or from its neighbours") != std::string::npos, !c.taken) << log;
        if (!c.taken) EXPECT_EQ(g_liveTable[0].takeOffRoll, 0);
    }
}

TEST_F(Intake, NewAircraft)
{
    // A new record: cs0 from the callsign, the address, the category's values, buffered and unborn.
    auto r = report(kHex, "SWR18K", "A320", "HB-JLT", 100.0, sampleAt(47.4, 8.5, 5000, 250, 90, 3000, true));
    r.cs0 = "OLD";
    r.cs2 = "OLD2";
    lf_intakeTraffic(r);
    ASSERT_EQ(g_liveTable.size(), 1u);
    const LiveAc& a = g_liveTable[0];
    EXPECT_EQ(a.hexid, kHex);
    EXPECT_EQ(a.cs0, "SWR18K");
    EXPECT_EQ(a.cs2, "");
    EXPECT_EQ(a.simState, SimState::buffer);
    EXPECT_EQ(a.flightState, FlightState::birth);
    EXPECT_DOUBLE_EQ(a.maxAltStep, 0.6);
    EXPECT_DOUBLE_EQ(a.pullOutSpeed, 4.0);
    EXPECT_DOUBLE_EQ(a.groundTurnRateNow, a.groundTurnRate);
    EXPECT_DOUBLE_EQ(a.lastDataTime, 100.0);

    struct Case {
        const char* name;
        std::uint32_t hexid;
        const char* cs;
        const char* type;
        const char* reg;
        bool taken;
        const char* typeAfter = "";
    };
    const std::vector<Case> cases = {
        {"the same flight under another address", 0x4B0002, "SWR18K", "A320", "", false},
        {"the same callsign with another type", 0x4B0003, "SWR18K", "B738", "", true, "B738"},
        {"a type the data base does not know", 0x4B0004, "ABC1", "ZZZZ", "", false},
        {"the registration gives the type", 0x4B0005, "ABC2", "A32N", "HB-JLT", true, "A320"},
        {"a light aircraft while they are off", 0x4B0006, "HBABC", "C172", "", false},
        {"a helicopter while they are off", 0x4B0007, "REGA1", "EC35", "", false},
        {"a high-performance aircraft while they are off", 0x4B0008, "SWF01", "F16", "", false},
        {"a heavy", 0x4B0009, "FDX1", "B744", "", true, "B744"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = g_liveTable.size();
        auto n = report(c.hexid, c.cs, c.type, c.reg, 100.0, sampleAt(47.4, 8.5, 5000, 250, 90, 3000, true));
        lf_intakeTraffic(n);
        ASSERT_EQ(g_liveTable.size(), before + (c.taken ? 1 : 0));
        if (c.taken) {
            EXPECT_EQ(g_liveTable.back().type, c.typeAfter);
        }
    }
    // Each category is taken once its parameter is on.
    LIGHT_AIRCRAFT.value = true;
    HELICOPTERS.value = true;
    HIGH_PERF_AIRCRAFT.value = true;
    for (auto [hex, cs, type] : {std::tuple{0x4C0001u, "HBABC", "C172"}, std::tuple{0x4C0002u, "REGA1", "EC35"},
                                 std::tuple{0x4C0003u, "SWF01", "F16"}}) {
        auto n = report(hex, cs, type, "", 100.0, sampleAt(47.4, 8.5, 5000, 250, 90, 3000, true));
        lf_intakeTraffic(n);
        EXPECT_EQ(g_liveTable.back().hexid, hex) << type;
    }
}

// An active aircraft in flight that has flown one report; each change below comes with the next one.
class Changes : public Intake {
protected:
    LiveAc& flying(const char* cs = "SWR18K", const char* reg = "HB-JLT")
    {
        LiveAc& a = addLive(kHex, cs, "A320", sampleAt(47.4, 8.5, 12000, 250, 90, 3000, true));
        a.reg = reg;
        a.airl = "SWR";
        a.orig = "ZRH";
        a.dest = "LHR";
        a.simState = SimState::active;
        a.flightState = FlightState::flying;
        a.oid = 40;
        a.title = "Airbus A320 Swiss";
        liveryByHexid[kHex] = a.title;
        return a;
    }
    TrafficRecord next(const char* cs = "SWR18K", const char* reg = "HB-JLT", const char* orig = "ZRH",
                       const char* dest = "LHR")
    {
        auto r = report(kHex, cs, "A320", reg, 110.0, sampleAt(47.45, 8.5, 12000, 250, 92, 3100, true));
        r.orig = orig;
        r.dest = dest;
        return r;
    }
    // Whether the intake took the report (handed it to the stream with its data time).
    static bool take(TrafficRecord r)
    {
        const double before = g_liveTable[0].lastDataTime;
        lf_intakeTraffic(r);
        return g_liveTable[0].lastDataTime != before;
    }
    // The object is being replaced so that the aircraft comes back with another livery.
    static bool respawned()
    {
        return g_liveTable[0].simState == SimState::liveryrespawn && g_removalQueue == std::deque<std::uint32_t>{40};
    }
};

TEST_F(Changes, NothingChangedIsTaken)
{
    flying();
    EXPECT_TRUE(take(next()));
    EXPECT_FALSE(respawned());
}

TEST_F(Changes, RouteChanges)
{
    // Filled in where it was missing.
    LiveAc& a = flying();
    a.dest.clear();
    EXPECT_FALSE(take(next()));
    EXPECT_TRUE(respawned());
    EXPECT_EQ(g_liveTable[0].dest, "LHR");
    EXPECT_NE(logText().find("          SWR18K   HB-JLT   ZRH->LHR respawns"), std::string::npos);

    // A new flight while taxiing: taxi, towards the heading it has now.
    resetAll();
    LiveAc& b = flying();
    b.groundMode = 1;
    b.flightState = FlightState::pushed_back;
    b.heading = 1.25;
    EXPECT_FALSE(take(next("SWR18K", "HB-JLT", "GVA", "BCN")));
    EXPECT_EQ(g_liveTable[0].orig, "GVA");
    EXPECT_EQ(g_liveTable[0].dest, "BCN");
    EXPECT_EQ(g_liveTable[0].flightState, FlightState::taxi);
    EXPECT_EQ(g_liveTable[0].prevFlightState, FlightState::pushed_back);
    EXPECT_DOUBLE_EQ(g_liveTable[0].targetHeading, 1.25);

    // The return flight of an aircraft that came from the park airport is the same aircraft.
    resetAll();
    parkAirport = Airport{"LSZH", "ZRH", 47.46, 8.55, 1416.0, 0};
    flying();
    EXPECT_TRUE(take(next("SWR18K", "HB-JLT", "LHR", "ZRH")));
    EXPECT_EQ(g_liveTable[0].orig, "ZRH");
    EXPECT_FALSE(respawned());

    // Only one of the two differs: not a new flight.
    resetAll();
    flying();
    EXPECT_TRUE(take(next("SWR18K", "HB-JLT", "ZRH", "MAN")));
    EXPECT_EQ(g_liveTable[0].dest, "LHR");
}

TEST_F(Changes, CallsignChanges)
{
    // The new callsign's ghost goes, and its callsign is not spawned again.
    flying();
    LiveAc& ghost = addLive(0x4B0098, "SWR18L_", "A320", sampleAt(47.0, 8.0, 12000, 250, 90, 3000, true));
    ghost.simState = SimState::active;
    ghost.oid = 41;
    EXPECT_FALSE(take(next("SWR18L")));
    EXPECT_EQ(g_liveTable[0].cs, "SWR18L");
    EXPECT_EQ(g_liveTable[0].cs0, "SWR18L");
    EXPECT_EQ(g_liveTable[0].simState, SimState::liveryrespawn);
    EXPECT_EQ(g_liveTable[1].simState, SimState::removingfromsim);
    EXPECT_EQ(g_removalQueue, (std::deque<std::uint32_t>{41, 40}));
    EXPECT_EQ(g_ghostCallsigns, std::vector<std::string>{"SWR18L_"});

    // The registration as callsign is no change.
    resetAll();
    flying();
    EXPECT_TRUE(take(next("HB-JLT")));
    EXPECT_EQ(g_liveTable[0].cs, "SWR18K");

    // A report of a ghost: the callsign of a live aircraft followed by '_'.
    resetAll();
    flying();
    addLive(0x4B0099, "EZY12", "A320", sampleAt(47.0, 8.0, 12000, 250, 90, 3000, true));
    EXPECT_FALSE(take(next("EZY12_")));
    EXPECT_EQ(g_liveTable[0].cs, "SWR18K");
    EXPECT_FALSE(respawned());
    g_liveTable[1].simState = SimState::removingfromsim; // that aircraft is on its way out: taken
    EXPECT_FALSE(take(next("EZY12_")));
    EXPECT_EQ(g_liveTable[0].cs, "EZY12_");
    EXPECT_TRUE(g_ghostCallsigns.empty());

    // With GUID_CHANGES off the record changes and the object keeps its livery.
    resetAll();
    GUID_CHANGES.value = false;
    flying();
    EXPECT_TRUE(take(next("SWR18L")));
    EXPECT_EQ(g_liveTable[0].cs, "SWR18L");
    EXPECT_EQ(g_liveTable[0].cs0, "SWR18L");
    EXPECT_FALSE(respawned());
}

TEST_F(Changes, RegistrationChanges)
{
    // The livery tables know a title for the new registration: the livery is matched afresh.
    const std::string dlhTitle = "Boeing 747-8 Lufthansa";
    LiveAc& a = flying("SWR18K", "SWR18K");
    fake::answers.regcodeTitles["D-ABYA"] = dlhTitle;
    EXPECT_FALSE(take(next("SWR18K", "D-ABYA")));
    EXPECT_EQ(g_liveTable[0].reg, "D-ABYA");
    EXPECT_EQ(g_liveTable[0].airl, "DLH");
    EXPECT_EQ(g_liveTable[0].type, "B748");
    EXPECT_TRUE(g_liveTable[0].title.empty());
    EXPECT_EQ(g_liveTable[0].flightState, FlightState::birth);
    EXPECT_FALSE(liveryByHexid.contains(kHex));
    EXPECT_TRUE(respawned());
    (void)a;

    // Another registration of another airline, the callsign of the new one: new identity.
    resetAll();
    flying("AUA123", "HB-JLT");
    EXPECT_FALSE(take(next("AUA123", "OE-LBA")));
    EXPECT_EQ(g_liveTable[0].airl, "EDW"); // the operator
    EXPECT_EQ(g_liveTable[0].reg, "OE-LBA");
    EXPECT_TRUE(respawned());

    // The callsign's airline does not fit the new registration: only the registration is taken.
    resetAll();
    flying("SWR18K", "HB-JLT");
    EXPECT_TRUE(take(next("SWR18K", "D-ABYA")));
    EXPECT_EQ(g_liveTable[0].reg, "D-ABYA");
    EXPECT_EQ(g_liveTable[0].airl, "SWR");
    EXPECT_EQ(g_liveTable[0].title, "Airbus A320 Swiss");

    // A parked aircraft that takes a new identity is learned again at its stand.
    resetAll();
    LiveAc& p = flying("AUA123", "HB-JLT");
    p.flightState = FlightState::parked;
    p.standId = 12;
    take(next("AUA123", "OE-LBA"));
    EXPECT_TRUE(fake::called("stand option 12 AUA123 0"));
}

TEST_F(Changes, BufferedLandingAndWaitingAircraftTakeReportsAsTheyCome)
{
    // Buffered: route, callsign and registration follow the reports, and nothing respawns.
    LiveAc& a = flying();
    a.simState = SimState::buffer;
    a.dest.clear();
    EXPECT_TRUE(take(next("SWR18L", "HB-JNA", "GVA", "MAN")));
    EXPECT_EQ(g_liveTable[0].cs, "SWR18L");
    EXPECT_EQ(g_liveTable[0].cs0, "SWR18K");
    EXPECT_EQ(g_liveTable[0].reg, "HB-JNA");
    EXPECT_EQ(g_liveTable[0].orig, "GVA");
    EXPECT_EQ(g_liveTable[0].dest, "MAN");
    EXPECT_FALSE(respawned());

    // Landing, pushing back, extrapolating or waiting for the simulator: no checks.
    for (int i = 0; i < 4; ++i) {
        resetAll();
        LiveAc& b = flying();
        if (i == 0) b.approach = 1;
        if (i == 1) b.flightState = FlightState::pushing_back;
        if (i == 2) b.extrapolations = 2;
        if (i == 3) b.simState = SimState::adding2sim;
        EXPECT_TRUE(take(next("SWR99", "HB-JLT", "GVA", "BCN"))) << i;
        EXPECT_EQ(g_liveTable[0].cs, "SWR18K") << i;
        EXPECT_FALSE(respawned()) << i;
    }
}

} // namespace
} // namespace qrv::test
