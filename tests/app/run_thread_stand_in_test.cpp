// The whole run thread against the stand-in simulator and rtfeed: start-up on a temporary program
// folder, connecting, the main loop, and a failure inside the loop that still closes down cleanly.
#include "app/stand_in_run.h"
#include "app/start_up.h"
#include "foundation/install_path.h"
#include "foundation/parameters_file.h"

namespace qrv::test {
namespace {

TEST_F(ConnectStandInTest, AFailureInTheMainLoopStillClosesDownAndTellsTheTrafficApplication)
{
    // The program folder, the traffic application installed on this computer, and the settings the user
    // left: this test's port, no scans, an install path.
    std::filesystem::create_directory(dir.path() / "docs");
    const auto insideSystems = dir.path() / "appdata" / "InsideSystems";
    std::filesystem::create_directories(insideSystems);
    writeFileBytes(insideSystems / "RealTraffic.jar", "");
    const auto savedInsideSystems = g_insideSystemsFolder;
    g_insideSystemsFolder = insideSystems;
    g_p3dV5Installed = false;
    g_p3dV6Installed = false;
    g_dbaseRead = true; // the aircraft data base is not what this test is about
    g_isRestart = true; // nor the update check
    SCAN_LIVERIES.value = false;
    SCAN_AIRPORTS.value = false;
    SIM_INSTALL_PATH.setValue((dir.path() / "P3D v5").string());
    gf_saveParameters(false);

    RunServices& sv = gf_runServices();
    sv.processScannedLiveries = [] {};
    sv.readAirports = [] { return true; }; // nor the airports table
    std::atomic<int> ticks{0};
    auto tick = sv.handleAddingStack;
    sv.handleAddingStack = [tick, &ticks] {
        tick();
        // About three seconds into the loop.
        if (++ticks == 300)
            throw std::runtime_error("tick failed");
    };

    auto feed = startFeed({"--traffic", trafficFile().string(), "--loop"});
    ASSERT_TRUE(feed->started());
    world->setFlightRunning(true);
    std::thread run(lf_startUpMRLB);

    auto waitFor = [](const std::function<bool()>& done, milliseconds limit) {
        const auto end = steady_clock::now() + limit;
        while (!done() && steady_clock::now() < end)
            std::this_thread::sleep_for(50ms);
        return done();
    };
    const bool failed = waitFor(
        [] {
            std::lock_guard lock(g_mainWindow.statusMutex);
            return g_mainWindow.errorText == "tick failed";
        },
        40s);
    // Closing down told the traffic application before it waits for the user to close the window.
    const bool told = waitFor([&] { return readFileBytes(dir.path() / "rtfeed.log").find("tcp < exit") != std::string::npos; },
                              10s);
    // The run's flight plan folder exists until closing down has tidied up after the user's close.
    const bool flightPlanFolderMade = std::filesystem::is_directory(dir.path() / "orig_dest");
    gf_requestUserClose();
    run.join();
    g_insideSystemsFolder = savedInsideSystems;
    g_isRestart = false;

    ASSERT_TRUE(failed) << logText();
    EXPECT_TRUE(told) << readFileBytes(dir.path() / "rtfeed.log");
    EXPECT_GE(ticks.load(), 300);
    EXPECT_TRUE(flightPlanFolderMade);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "orig_dest"));
    const std::string log = logText();
    EXPECT_NE(log.find("RealTraffic detected at this PC\n"), std::string::npos);
    EXPECT_NE(log.find("Error tick failed\n"), std::string::npos);
    EXPECT_NE(log.find("Exiting: SYSTEM ERROR\n"), std::string::npos);
    // The readers ended, the link is closed, the simulator client is gone, the window was asked to quit.
    EXPECT_EQ(readersRunning.load(), 0);
    EXPECT_FALSE(g_rtConnected.load());
    EXPECT_FALSE(g_simClientThread.joinable());
    EXPECT_EQ(posted, std::vector<std::uint32_t>{kSaveAndQuitMessage});
}

} // namespace
} // namespace qrv::test
