// Connecting a run, then its main loop and closing down, against the stand-in simulator and rtfeed.
#include "app/closing_down.h"
#include "app/main_loop.h"
#include "app/stand_in_run.h"
#include "support/time_bounds.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace qrv::test {
namespace {

TEST_F(ConnectStandInTest, ConnectsInOrderToTheSimulatorAndTheTrafficApplication)
{
    auto feed = startFeed({"--traffic", trafficFile().string(), "--loop", "--weather-every", "1"});
    ASSERT_TRUE(feed->started());
    // The user loads a flight after a second in the start screen.
    std::jthread user([this](std::stop_token stop) {
        std::this_thread::sleep_for(1s);
        if (!stop.stop_requested())
            world->setFlightRunning(true);
    });
    const auto start = steady_clock::now();
    ASSERT_TRUE(lf_connect());
    const double tookMs = duration<double, std::milli>(steady_clock::now() - start).count();

    EXPECT_EQ(calls, (std::vector<std::string>{"reserveLiveTables", "reserveLiveryTables", "startSimClient",
                                               "requestUserOnGroundEverySecond", "requestUserAcTitleModel",
                                               "autoRange", "startRTServer", "waitForRealTraffic",
                                               "closeTrafficGate", "startQnhReader", "startTrafficReader",
                                               "sendUserAcPos", "refreshTimeSlot"}));
    // The flight wait lasted until the flight ran.
    EXPECT_GE(msBetween("startSimClient", "requestUserOnGroundEverySecond"), 900.0);
    // The weather reader starts 2 s before the traffic reader.
    const double gap = msBetween("startQnhReader", "startTrafficReader");
    EXPECT_GE(gap, 2000.0);
    EXPECT_LT(gap, test::gf_boundMs(2000.0, 500.0));
    // Traffic arrived, so the first-traffic wait ended well before its 15 s.
    EXPECT_GT(g_trafficReader.latestDataTime(), 0.0);
    EXPECT_LT(msBetween("sendUserAcPos", "refreshTimeSlot"), test::gf_boundMs(0.0, 5000.0));
    EXPECT_LT(tookMs, test::gf_boundMs(3000.0, 9000.0));
    EXPECT_EQ(logText().find("No traffic in this region?"), std::string::npos);
    // The link: connected, asked for the version, and told where the user is.
    EXPECT_TRUE(g_rtConnected.load());
    EXPECT_FALSE(g_mainWindow.rtWaiting.load());
    EXPECT_TRUE(g_mainWindow.rtIndicator.load());
    EXPECT_TRUE(g_simRunning.load());
    const auto reference = g_trafficReader.referencePosition();
    EXPECT_NEAR(reference.lat, 47.45036, 1e-6);
    EXPECT_NEAR(reference.lon, 8.56188, 1e-6);
    std::this_thread::sleep_for(300ms);
    const std::string feedLog = readFileBytes(dir.path() / "rtfeed.log");
    EXPECT_NE(feedLog.find("tcp < Qs999=version"), std::string::npos) << feedLog;
    EXPECT_NE(feedLog.find("tcp < Qs121="), std::string::npos) << feedLog;
}

TEST_F(ConnectStandInTest, RefusesToStartWithoutEveryService)
{
    // The program wires every run service itself; one taken away stops the start.
    EXPECT_TRUE(missingBefore.empty()) << fmt::format("{}", fmt::join(missingBefore, ", "));
    gf_runServices().sendUserAcPos = nullptr;
    try {
        lf_connect();
        ADD_FAILURE() << "connected without a service";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the run cannot start without: sendUserAcPos");
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(ConnectStandInTest, CloseWhileWaitingForTheTrafficApplicationEndsTheWaitAtOnce)
{
    world->setFlightRunning(true);
    steady_clock::time_point closedAt;
    auto wait = gf_runServices().waitForRealTraffic;
    gf_runServices().waitForRealTraffic = [&, wait] {
        std::jthread closer([&] {
            std::this_thread::sleep_for(700ms);
            closedAt = steady_clock::now();
            gf_requestUserClose();
        });
        wait();
    };
    EXPECT_FALSE(lf_connect());
    const double afterClose = duration<double, std::milli>(steady_clock::now() - closedAt).count();
    EXPECT_LT(afterClose, test::gf_boundMs(0.0, 150.0));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "startQnhReader"), 0);
    EXPECT_FALSE(g_rtConnected.load());
}

TEST_F(ConnectStandInTest, RunsTheLoopOnTheSimulatorsSecondsAndClosesDownWhenTheWindowCloses)
{
    auto feed = startFeed({"--traffic", trafficFile().string(), "--loop"});
    ASSERT_TRUE(feed->started());
    world->setFlightRunning(true);
    DESTINATION.setAndSave("LSZH");
    ASSERT_TRUE(lf_connect());
    std::jthread window([] {
        std::this_thread::sleep_for(3500ms);
        gf_requestUserClose();
    });
    const auto loopStart = steady_clock::now();
    lf_mainLoop();
    const double loopMs = duration<double, std::milli>(steady_clock::now() - loopStart).count();
    const std::int32_t seconds = g_secondsCounter;
    lf_closingDown();

    // The simulator's once-a-second deliveries drove the run seconds; the close ended the loop at once.
    EXPECT_GE(seconds, 2);
    EXPECT_LE(seconds, 4);
    EXPECT_LT(loopMs, test::gf_boundMs(3500.0, 200.0));
    // Closing down: the readers ended before the quit message, the link got "exit", the destination is gone.
    EXPECT_EQ(readersRunning.load(), 0);
    EXPECT_EQ(posted, std::vector<std::uint32_t>{kSaveAndQuitMessage});
    const std::string log = logText();
    EXPECT_NE(log.find("Exiting: USER CLOSED SIM\n"), std::string::npos);
    EXPECT_EQ(DESTINATION.value(), "");
    EXPECT_NE(readFileBytes(dir.path() / "parameters.xml").find("name=\"DESTINATION\" value=\"\""),
              std::string::npos);
    std::this_thread::sleep_for(300ms);
    EXPECT_NE(readFileBytes(dir.path() / "rtfeed.log").find("tcp < exit"), std::string::npos);
}

} // namespace
} // namespace qrv::test
