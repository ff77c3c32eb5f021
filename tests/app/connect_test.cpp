// Connecting a run against fakes on a stepped clock: the order of the steps and their waits, the modes
// without the traffic application's TCP link, and stop requests on the way.
#include "app/connect.h"
#include "app/run_fakes.h"

namespace qrv::test {
namespace {

// Tests lf_connect() against a fake world and a clock that moves only in steps, so waits can be
// checked to the millisecond. Each test sets up the fakes and global settings, some of them to
// change at a later clock time, and calls lf_connect(). It then compares the calls recorded in
// world, with their times, and the global state left behind. A true result means that connecting
// went through to the end; a stop request on the way makes it false.
class ConnectTest : public RunFixture {
protected:
    // Snapshots are dropped before neighbours are compared, so a call repeated on both sides of a
    // snapshot also shrinks to one entry. Order is kept; a repeat after a different call stays.
    std::vector<std::string> withoutPolls()
    {
        std::vector<std::string> out;
        for (const auto& n : world.names())
            if (n != "takeUserAcSnapshot" && (out.empty() || out.back() != n))
                out.push_back(n);
        return out;
    }
};

TEST_F(ConnectTest, StepsInOrderWithTheirWaits)
{
    // The number comes back in the expected step "initSimConnectQueues 6".
    P3D_VERSION.value = 6;
    world.simRunning = false;
    // A position of 0/0 counts as not yet known, which keeps the position poll going.
    world.snapshotPos = {0.0, 0.0};
    world.deliveredPos = {0.0, 0.0};
    clock.atMs(1'250, [&] { world.simRunning = true; });
    clock.atMs(2'100, [&] { world.deliveredPos = {47.4581, 8.5555}; });
    ASSERT_TRUE(lf_connect());

    EXPECT_EQ(withoutPolls(),
              (std::vector<std::string>{"reserveLiveTables", "reserveLiveryTables", "initSimConnectQueues 6",
                                        "startSimClient", "requestUserOnGroundEverySecond", "requestUserAcTitleModel",
                                        "autoRange", "startRTServer 10747", "waitForRealTraffic",
                                        "closeTrafficGate", "startQnhReader", "startTrafficReader local",
                                        "sendUserAcPos", "setTrafficReaderReference", "refreshTimeSlot"}));
    // The flight was polled every 100 ms: it ran from 1.3 s. The position was asked for every 500 ms
    // until it was known (1.3, 1.8, 2.3 s).
    EXPECT_EQ(world.callsNamed("requestUserOnGroundEverySecond").front().atMs, 1'300);
    EXPECT_EQ(world.count("takeUserAcSnapshot"), 3);
    // The poll at 2.3 s is the first after the position arrives at 2.1 s; the next step follows
    // one more 500 ms interval later.
    EXPECT_EQ(world.callsNamed("requestUserAcTitleModel").front().atMs, 2'800);
    // The weather reader starts 2 s before the traffic reader.
    EXPECT_EQ(world.callsNamed("startTrafficReader local").front().atMs -
                  world.callsNamed("startQnhReader").front().atMs,
              2'000);
    EXPECT_EQ(world.references.back().lat, 47.4581);
    // No traffic: the wait gives up after 150 polls of 100 ms and says so.
    EXPECT_EQ(world.callsNamed("refreshTimeSlot").front().atMs - world.callsNamed("startTrafficReader local").front().atMs,
              15'000);
    EXPECT_TRUE(logHas("No traffic in this region?\n"));
    EXPECT_FALSE(g_mainWindow.rtWaiting.load());
    EXPECT_FALSE(g_mainWindow.rtIndicator.load());
}

TEST_F(ConnectTest, WithoutTheAutomaticRangeTheSavedRangeIsTheTrafficRange)
{
    AUTO_RANGE.value = false;
    RANGE.value = 25;
    // Differs from the saved 25, so the test fails if connecting leaves the range alone.
    g_trafficRangeNm = 40.0;
    ASSERT_TRUE(lf_connect());
    EXPECT_EQ(world.count("autoRange"), 0);
    EXPECT_EQ(g_trafficRangeNm.load(), 25.0);
    // These are globals, not fixture members, so they are put back for later tests.
    AUTO_RANGE.value = true;
    RANGE.value = RANGE.defaultValue;
    g_trafficRangeNm = 40.0;
}

TEST_F(ConnectTest, FirstTrafficEndsTheWait)
{
    // The replacement must record the call itself, because the time check below looks it up by
    // name.
    gf_runServices().sendUserAcPos = [this] {
        world.record("sendUserAcPos");
        clock.at(clock.nowNs() + 3'250 * kNsPerMs, [this] { world.latestDataTime = 1'798'200'123.5; });
    };
    ASSERT_TRUE(lf_connect());
    // Data arrives 3,250 ms after the position is sent, between the polls at 3,200 and 3,300 ms,
    // so the later one ends the wait.
    EXPECT_EQ(world.callsNamed("refreshTimeSlot").front().atMs - world.callsNamed("sendUserAcPos").front().atMs,
              3'300);
    EXPECT_FALSE(logHas("No traffic in this region?"));
}

TEST_F(ConnectTest, ModesWithoutTheTcpLink)
{
    struct Case {
        const char* name;
        bool rtOnThisPc;
        bool tessaro;
        bool professional; // what the traffic application reports
        std::vector<std::string> linkSteps;
        const char* reader;
    };
    const std::vector<Case> cases = {
        {"on this computer", true, false, false, {"startRTServer 10747", "waitForRealTraffic"}, "startTrafficReader local"},
        {"professional", true, false, true,
         {"startRTServer 10747", "waitForRealTraffic", "sendSimTime 1798200000"}, "startTrafficReader local"},
        {"elsewhere", false, false, false, {"waitForRealTraffic"}, "startTrafficReader any"},
        {"other simulator mode", true, true, true, {}, "startTrafficReader local"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.calls.clear();
        g_mainWindow.resetForRestart();
        world.rtOnThisPc = c.rtOnThisPc;
        TESSARO.value = c.tessaro;
        g_rtProfessional = c.professional;
        // A data time that is already set spares each case the 15 s wait for first traffic.
        world.latestDataTime = 1.0e9;
        ASSERT_TRUE(lf_connect());
        std::vector<std::string> link;
        for (const auto& n : world.names())
            if (n.starts_with("startRTServer") || n == "waitForRealTraffic" || n.starts_with("sendSimTime"))
                link.push_back(n);
        EXPECT_EQ(link, c.linkSteps);
        EXPECT_EQ(world.count(c.reader), 1);
        // The indicator says "not used in this run" when the link is not opened.
        EXPECT_EQ(g_mainWindow.rtIndicator.load(), !c.rtOnThisPc || c.tessaro);
        // The flag was set to true before connecting, so this shows that connecting clears it in
        // this mode.
        if (c.tessaro) {
            EXPECT_FALSE(g_rtProfessional.load());
        }
    }
}

TEST_F(ConnectTest, StopRequestsEndTheWaits)
{
    struct Case {
        const char* name;
        // Runs after the loop has set its defaults, so it only needs to change what its case is
        // about.
        std::function<void()> arrange;
        const char* lastStep;
    };
    const std::vector<Case> cases = {
        {"start screen, window closed",
         [&] {
             world.simRunning = false;
             clock.atMs(clock.nowMs() + 60'000, [] { gf_requestUserClose(); });
         },
         "startSimClient"},
        {"position never known",
         [&] {
             // So close to 0/0 the position still counts as unknown; the polling goes on until the
             // stop request after 3 s.
             world.snapshotPos = world.deliveredPos = {0.0, 0.00005};
             clock.atMs(clock.nowMs() + 3'000, [] { gf_requestStop(ExitReason::NewFlight, 30); });
         },
         "takeUserAcSnapshot"},
        {"closed while waiting for the traffic application",
         [&] { gf_runServices().waitForRealTraffic = [&] {
                   // Recorded by hand, since the last-step check expects this name; the close
                   // request is raised inside the call, so no further step may follow.
                   world.record("waitForRealTraffic");
                   gf_requestUserClose();
               }; },
         "waitForRealTraffic"},
        // The stop of the refused request is seen at the first test after the flight wait.
        {"one-second request refused", [&] { world.requestOnGroundFails = true; }, "startRTServer 10747"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp and TearDown run here for each case, in addition to googletest's own calls around
        // the test body.
        SetUp();
        world.calls.clear();
        world.simRunning = true;
        world.requestOnGroundFails = false;
        world.snapshotPos = world.deliveredPos = {47.45, 8.56};
        c.arrange();
        EXPECT_FALSE(lf_connect());
        EXPECT_EQ(world.names().back(), c.lastStep);
        EXPECT_EQ(world.count("startQnhReader"), 0);
        TearDown();
    }
}

TEST_F(ConnectTest, RefusedOneSecondRequestIsASimulatorError)
{
    world.requestOnGroundFails = true;
    EXPECT_FALSE(lf_connect());
    EXPECT_TRUE(logHas("==> SimConnect request ac gnd/air fails\n"));
    // A user's close also makes lf_connect() return false; the exit reason and restart delay tell
    // the two apart.
    EXPECT_EQ(g_exitReason.load(), ExitReason::SimConnectError);
    EXPECT_EQ(g_restartDelay.load(), 9);
}

} // namespace
} // namespace qrv::test
