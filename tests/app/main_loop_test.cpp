// The main loop on a stepped clock: the one-second schedule, the 10 ms grid (catch-up, re-basing and the
// re-start at every simulator second), the request flags, and the not-running mode.
#include "app/run_fakes.h"

#include <set>

namespace qrv::test {
namespace {

class MainLoopTest : public RunFixture {
protected:
    // Runs the loop until the virtual time reaches stopMs (a stop request made then).
    void runUntilMs(std::int64_t stopMs)
    {
        clock.atMs(stopMs, [] { gf_requestStop(ExitReason::NewSettings, 0); });
        lf_mainLoop();
    }
};

TEST_F(MainLoopTest, ScheduleOverRunSeconds)
{
    world.rtConnected = true;
    g_rtProfessional = true;
    world.reservedStand = "A12";
    AUTO_RANGE.value = true;
    runUntilMs(310'500);

    std::vector<std::int32_t> all(310);
    for (int i = 0; i < 310; ++i)
        all[static_cast<std::size_t>(i)] = i + 1;
    const auto multiples = [](int step, int upTo) {
        std::vector<std::int32_t> out;
        for (int s = step; s <= upTo; s += step)
            out.push_back(s);
        return out;
    };
    // Every second: the per-second work runs after the counter moved on (the time slot refresh and the
    // counters run before it, so they see the second before).
    EXPECT_EQ(world.secondsOf("avoidUserGroundCollisions"), all);
    // Every 5 seconds: the reader's range centre, the simulator time and the reserved stand.
    EXPECT_EQ(world.secondsOf("setTrafficReaderReference"), multiples(5, 310));
    EXPECT_EQ(world.secondsOf("sendSimTime 1798200000"), multiples(5, 310));
    EXPECT_EQ(world.secondsOf("clearReservedStand A12"), multiples(5, 310));
    // Every 30 seconds: the automatic range.
    EXPECT_EQ(world.secondsOf("autoRange"), multiples(30, 310));
    // Not in multiples of 5: 80, 160, 240 lose their park airport pass; 295 and 305 their watchdog and
    // twin removal. The first pass of the loop is the one with `first` set, before any second.
    EXPECT_EQ(world.secondsOf("updateParkAirport"),
              (std::vector<std::int32_t>{16, 32, 48, 64, 96, 112, 128, 144, 176, 192, 208, 224, 256, 272, 288, 304}));
    EXPECT_EQ(world.secondsOf("updateParkAirport first"), std::vector<std::int32_t>{0});
    EXPECT_EQ(world.secondsOf("checkReaders"), (std::vector<std::int32_t>{0, 59, 118, 177, 236}));
    EXPECT_EQ(world.secondsOf("removeOneStaticTwin"), (std::vector<std::int32_t>{61, 122, 183, 244}));
    // The status clock advanced once per second.
    EXPECT_EQ(g_mainWindow.statusClock, 310);
    // The 20-minute countdown lost 5 minutes.
    EXPECT_EQ(g_parkingCountdown.load(), 15);
    EXPECT_EQ(world.count("announceParkingUpdate"), 0);
}

TEST_F(MainLoopTest, FirstSecondsInDetail)
{
    runUntilMs(16'500);
    // Seconds 1 to 4 run none of the 5-second work; 15 runs the 5-second work, then the 15-second work;
    // 16 runs the park airport pass.
    std::vector<std::string> slow;
    for (const auto& c : world.calls)
        if (c.name != "handleAddingStack" && c.name != "refreshCounters" && c.name != "refreshTimeSlot" &&
            c.name != "avoidUserGroundCollisions")
            slow.push_back(std::to_string(c.second) + " " + c.name);
    EXPECT_EQ(slow, (std::vector<std::string>{"0 updateParkAirport first", "0 checkReaders", "0 openTrafficGate",
                                              "5 setTrafficReaderReference", "10 setTrafficReaderReference",
                                              "15 setTrafficReaderReference", "16 updateParkAirport"}));
}

TEST_F(MainLoopTest, Second86400RunsEveryStepThenStartsAgain)
{
    g_secondsCounter = 86399;
    clock.advanceNs(1'000'000'000); // the simulator's second is due
    ASSERT_TRUE(lf_tick());
    EXPECT_EQ(g_secondsCounter, 0);
    for (const char* job : {"setTrafficReaderReference", "autoRange", "logUnmatched", "logLiveryMatchingSummary",
                            "clearLiveryByHexid"})
        EXPECT_EQ(world.count(job), 1) << job;
    clock.advanceNs(1'000'000'000);
    ASSERT_TRUE(lf_tick());
    EXPECT_EQ(g_secondsCounter, 1);
}

// Tick times in ms, for the grid tests.
std::vector<std::int64_t> tickTimes(const FakeWorld& world)
{
    std::vector<std::int64_t> out;
    for (const auto& c : world.callsNamed("handleAddingStack"))
        out.push_back(c.atMs);
    return out;
}

TEST_F(MainLoopTest, CatchUpWithinHundredMillisecondsDropsTicksBeyond)
{
    world.secondsDelivered = false;
    int n = 0;
    // The 5th tick takes 60 ms, the 20th 150 ms.
    world.onAddingStack = [&] {
        ++n;
        if (n == 5)
            clock.advanceNs(60 * kNsPerMs);
        if (n == 20)
            clock.advanceNs(150 * kNsPerMs);
    };
    runUntilMs(600);
    const auto t = tickTimes(world);
    ASSERT_GE(t.size(), 30u);
    // First tick at once, then on the 10 ms grid.
    EXPECT_EQ(std::vector<std::int64_t>(t.begin(), t.begin() + 5), (std::vector<std::int64_t>{0, 10, 20, 30, 40}));
    // 60 ms behind: the missed ticks run back to back at 100 ms, then the old grid goes on.
    EXPECT_EQ(std::vector<std::int64_t>(t.begin() + 5, t.begin() + 13),
              (std::vector<std::int64_t>{100, 100, 100, 100, 100, 100, 110, 120}));
    // 150 ms behind: the missed ticks are dropped; the next tick comes 10 ms later and the grid goes on.
    // The 20th tick, at 190 ms, ends at 340 ms: the next comes at 350.
    EXPECT_EQ(std::vector<std::int64_t>(t.begin() + 19, t.begin() + 23), (std::vector<std::int64_t>{190, 350, 360, 370}));
}

TEST_F(MainLoopTest, SimulatorSecondStartsTheGridAnew)
{
    world.setFirstSecondAt(995 * kNsPerMs);
    // The sleep towards the tick of 1000 ms oversleeps by 4 ms and finds the second raised: the grid
    // then runs from 1004 ms, not from 1010 ms.
    clock.atMs(985, [&] { clock.extraSleepNs = 4 * kNsPerMs; });
    runUntilMs(1'040);
    const auto t = tickTimes(world);
    const auto it = std::find(t.begin(), t.end(), 1004);
    ASSERT_NE(it, t.end());
    EXPECT_EQ(std::vector<std::int64_t>(it, it + 4), (std::vector<std::int64_t>{1004, 1014, 1024, 1034}));
}

TEST_F(MainLoopTest, RequestFlagsAreTakenExactlyOnce)
{
    DESTINATION.setValue("LSZH");
    BLOCK_CALLSIGN.setValue("SWR12");
    AUTO_RANGE.value = true;
    LiveAc buffered;
    buffered.cs = "SWR12";
    buffered.simState = SimState::buffer;
    LiveAc other;
    other.cs = "DLH4";
    other.simState = SimState::active;
    LiveAc active1 = buffered;
    active1.simState = SimState::active;
    active1.hexid = 0x4b1801;
    LiveAc active2 = active1;
    active2.hexid = 0x4b1802;
    world.liveTable = {buffered, other, active1, active2};
    // The window raises every flag at 2.5 s, twice over (a second raise before the take changes nothing).
    clock.atMs(2'500, [] {
        for (int i = 0; i < 2; ++i) {
            for (auto* flag : {&g_flushStaticRequest, &g_callsignListRequest, &g_blockRequest, &g_reReadRequest,
                               &g_navLightsRequest, &g_trimLiveRequest, &g_matchingDepthRequest,
                               &g_updateNowRequest, &g_autoRangeRequest})
                gf_raiseRequest(*flag);
            gf_raiseDestinationRequest("LSZH");
        }
        // The code entered is the one taken, whatever the box says by then.
        DESTINATION.setValue("");
    });
    runUntilMs(61'500);

    EXPECT_EQ(world.secondsOf("removeAllStatic"), std::vector<std::int32_t>{3});
    EXPECT_EQ(world.secondsOf("fillCallsignList"), std::vector<std::int32_t>{3});
    EXPECT_EQ(world.secondsOf("applyNavLights"), std::vector<std::int32_t>{3});
    EXPECT_EQ(world.secondsOf("trimLiveAircraft"), std::vector<std::int32_t>{3});
    EXPECT_EQ(world.secondsOf("setDestinationParkAirport LSZH"), std::vector<std::int32_t>{3});
    // The automatic range at the second after the request, then on its 30-second steps.
    EXPECT_EQ(world.secondsOf("autoRange"), (std::vector<std::int32_t>{3, 30, 60}));
    // Only the first active aircraft with the blocked call sign goes, once.
    EXPECT_EQ(world.secondsOf("removeAircraftFromSim SWR12"), std::vector<std::int32_t>{3});
    EXPECT_EQ(world.liveTable[0].simState, SimState::buffer);
    EXPECT_EQ(world.liveTable[2].simState, SimState::removingfromsim);
    EXPECT_EQ(world.liveTable[3].simState, SimState::active);
    // Re-read on the next 5-second step, matching depth on the next 30-second step.
    EXPECT_EQ(world.secondsOf("checkReservedStand reread"), std::vector<std::int32_t>{5});
    EXPECT_EQ(world.secondsOf("clearUnmatched"), std::vector<std::int32_t>{30});
    // The parking update: pass 1 at 15, pass 2 (the adjustment) at 30, then the request is gone.
    EXPECT_EQ(world.secondsOf("disableParkingControls"), std::vector<std::int32_t>{15});
    EXPECT_EQ(world.secondsOf("startCallsignCollection"), std::vector<std::int32_t>{15});
    EXPECT_EQ(world.secondsOf("adjustStaticParking"), std::vector<std::int32_t>{30});
    // No park airport pass at 16 or 32 while pass 2 was pending: 16 was pending, 32 was not.
    EXPECT_EQ(world.secondsOf("updateParkAirport"), (std::vector<std::int32_t>{32, 48}));
    for (auto* flag : {&g_flushStaticRequest, &g_callsignListRequest, &g_blockRequest, &g_reReadRequest,
                       &g_navLightsRequest, &g_trimLiveRequest, &g_destinationRequest, &g_matchingDepthRequest,
                       &g_updateNowRequest, &g_autoRangeRequest})
        EXPECT_FALSE(flag->load());
    // Flush static ticks INITIAL_LOAD_ONLY for this run only.
    EXPECT_TRUE(INITIAL_LOAD_ONLY.value.load());
    EXPECT_EQ(parametersFile().find("INITIAL_LOAD_ONLY"), std::string::npos);
    EXPECT_TRUE(logHas("Re-read done\n"));
}

TEST_F(MainLoopTest, ReReadWaitsWhileParkingControlsAreLocked)
{
    world.parkingControlsLocked = true;
    world.staticCandidates = 7;
    clock.atMs(1'500, [] { gf_raiseRequest(g_reReadRequest); });
    clock.atMs(12'500, [&] { world.parkingControlsLocked = false; });
    runUntilMs(21'500);
    EXPECT_EQ(world.secondsOf("checkReservedStand reread"), std::vector<std::int32_t>{15});
    EXPECT_FALSE(g_reReadRequest.load());
    // While locked the panel showed the candidates still waiting.
    EXPECT_EQ(g_mainWindow.candidateCount.load(), 7u);
}

TEST_F(MainLoopTest, ParkingCountdownAnnouncesEveryTwentyMinutes)
{
    world.secondsDelivered = true;
    runUntilMs(1'200'500);
    EXPECT_EQ(world.secondsOf("announceParkingUpdate"), std::vector<std::int32_t>{1200});
    EXPECT_EQ(world.secondsOf("logUnmatched"), std::vector<std::int32_t>{1200});
    EXPECT_EQ(g_parkingCountdown.load(), 20);
}

TEST_F(MainLoopTest, TwinCheckTakesOneEntryPerSecond)
{
    LiveAc a;
    a.cs = "SWR1";
    a.hexid = 0x4b0001;
    LiveAc b;
    b.cs = "SWR2";
    b.hexid = 0x4b0002;
    b.csCopied = 1;
    world.liveTable = {a, b};
    world.twinCheckList = {0x4b0001, 0x999999, 0x4b0002, 0x4b0001};
    runUntilMs(6'500);
    EXPECT_EQ(world.secondsOf("copyStandOptionCallsigns SWR1"), std::vector<std::int32_t>{1});
    EXPECT_EQ(world.secondsOf("removeStaticTwinOf SWR1"), (std::vector<std::int32_t>{1, 4}));
    EXPECT_EQ(world.secondsOf("removeStaticTwinOf SWR2"), std::vector<std::int32_t>{3});
    EXPECT_EQ(world.count("copyStandOptionCallsigns SWR2"), 0);
    EXPECT_TRUE(world.liveTable[0].csCopied);
}

TEST_F(MainLoopTest, CollisionAvoidanceFollowsTheUsersSituation)
{
    struct Case {
        bool onGround, gnd, air, liveParked;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {true, true, true, false, {"avoidUserGroundCollisions"}},
        {true, false, true, false, {}},
        {false, true, true, true, {"avoidUserAirCollisions", "avoidLiveParkedCollisions"}},
        {false, true, false, true, {"avoidLiveParkedCollisions"}},
    };
    for (const auto& c : cases) {
        world.calls.clear();
        world.userOnGround = c.onGround;
        COLLISION_USER_GND.value = c.gnd;
        COLLISION_USER_AIR.value = c.air;
        COLLISION_LIVE_PARKED_GND.value = c.liveParked;
        lf_everySecond();
        std::vector<std::string> got;
        for (const auto& name : world.names())
            if (name.starts_with("avoid"))
                got.push_back(name);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(MainLoopTest, NotRunningModeAndResume)
{
    // The flight stops between 3.5 s and 6.5 s.
    clock.atMs(3'500, [&] { world.simRunning = false; });
    clock.atMs(6'500, [&] { world.simRunning = true; });
    runUntilMs(9'500);
    EXPECT_EQ(world.count("clearPositionBuffers"), 1);
    EXPECT_EQ(world.count("processSimEvents"), 300);
    // Every 100 ticks: the user's position to the traffic application, the counters, the time slot.
    EXPECT_EQ(world.count("sendUserAcPos"), 3);
    const auto gate = world.names();
    std::vector<std::string> gateCalls;
    for (const auto& n : gate)
        if (n == "openTrafficGate" || n == "closeTrafficGate")
            gateCalls.push_back(n);
    // Opened at the start, closed by the stop, opened by the first second after it.
    EXPECT_EQ(gateCalls, (std::vector<std::string>{"openTrafficGate", "closeTrafficGate", "openTrafficGate"}));
    // The run seconds stood still while the flight did not run: 3 before, the one raised meanwhile taken
    // at 6.5 s, then 7, 8 and 9 s.
    EXPECT_EQ(g_secondsCounter, 7);
    const auto log = logText();
    EXPECT_NE(log.find(" Flight not running\n"), std::string::npos);
    EXPECT_NE(log.find(" Flight resumed\n"), std::string::npos);
}

TEST_F(MainLoopTest, StopIsHonouredOnTheNextTickInEveryMode)
{
    struct Case {
        const char* name;
        bool running;
        bool seconds;
    };
    for (const auto c : {Case{"running", true, true}, Case{"paused", true, false}, Case{"not running", false, true}}) {
        world.calls.clear();
        gf_resetStopState();
        world.simRunning = c.running;
        world.secondsDelivered = c.seconds;
        const std::int64_t start = clock.nowMs();
        clock.atMs(start + 2'345, [] { gf_requestUserClose(); });
        lf_mainLoop();
        EXPECT_LE(clock.nowMs() - start, 2'360) << c.name;
        EXPECT_GE(clock.nowMs() - start, 2'345) << c.name;
    }
}

TEST_F(MainLoopTest, ExceptionOfAJobLeavesTheLoop)
{
    world.throwIn = "autoRange";
    EXPECT_THROW(lf_mainLoop(), std::runtime_error);
    EXPECT_EQ(g_secondsCounter, 30);
}

} // namespace
} // namespace qrv::test
