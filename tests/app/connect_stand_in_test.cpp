// Connecting a run for real: the stand-in simulator in real time with the program's client thread, the
// TCP link and both UDP readers on loopback, and rtfeed as the traffic application, on the steady clock.
// Only what other subsystems have not built yet (the livery tables' reserve, the automatic range, the
// stand services) is faked here.
#include "app/connect.h"
#include "app/main_window.h"
#include "app/run_clock.h"
#include "app/run_services.h"
#include "app/stop.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "platform/net/net.h"
#include "platform/sim/stand_in.h"
#include "support/temp_dir.h"
#include "tools/child_process.h"
#include "airports/stand_services.h"
#include "traffic/engine/live_tables.h"
#include "traffic/realtraffic/qnh_reader.h"
#include "traffic/realtraffic/rt_state.h"
#include "traffic/realtraffic/tcp_link.h"
#include "traffic/realtraffic/traffic_reader.h"
#include "traffic/realtraffic/udp_reader.h"
#include "traffic/simconnect/sim_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <map>
#include <mutex>
#include <thread>

namespace qrv {

// Stand services of the airports subsystem, not built yet: no stands, nothing to reserve.
std::string gf_standNameAt(LatLon)
{
    return {};
}
void gf_reserveParkingTables() {}
void gf_clearParkingTables() {}
void lf_setStandOccupied(std::int32_t, std::uint8_t) {}

namespace test {
namespace {

using namespace std::chrono;

std::uint16_t lf_freePort(bool tcp)
{
    net::SocketHandle s = tcp ? net::gf_tcpSocket() : net::gf_udpSocket();
    net::gf_bind(s, 0, true);
    const std::uint16_t port = net::gf_localPort(s);
    net::gf_closeSocket(s);
    return port;
}

class ConnectStandInTest : public testing::Test {
protected:
    void SetUp() override
    {
        gf_closeLogForTest();
        gf_openLog();
        gf_setDataFolder(dir.path());
        gf_resetSimConnectSide();
        gf_resetReaders();
        gf_resetStopState();
        g_mainWindow.resetForRestart();
        g_rtProfessional = false;
        g_rtOnThisPc = true;
        TESSARO.value = false;
        AUTO_RANGE.value = true;
        P3D_VERSION.value = 5;
        SIM_INSTALL_PATH.setValue("");
        tcpPort = lf_freePort(true);
        trafficPort = lf_freePort(false);
        weatherPort = lf_freePort(false);
        PORT_NUMBER.setValue(std::to_string(tcpPort));

        sim::Scenario scenario;
        scenario.frameRate = 30.0;
        scenario.terrainElevationFt = 1416.0;
        scenario.flightRunning = false; // the simulator sits in its start screen at first
        scenario.user.title = "Demo User";
        scenario.user.atcModel = "A320";
        scenario.user.lat = 47.45036;
        scenario.user.lon = 8.56188;
        scenario.user.altFt = 1416.0;
        world = std::make_shared<sim::World>(scenario);
        sim::installWorld(world);
        world->startRealTime();

        RunServices& sv = gf_runServices();
        sv = RunServices{};
        gf_wireRunServices();
        sv.reserveLiveryTables = [this] { record("reserveLiveryTables"); };
        sv.autoRange = [this] { record("autoRange"); };
        // The readers on this test's ports, on threads the test joins.
        sv.startQnhReader = [this] {
            record("startQnhReader");
            readers.emplace_back([this] { lf_qnhReaderThread(weatherPort); });
        };
        sv.startTrafficReader = [this](bool onPc) {
            record("startTrafficReader");
            readers.emplace_back([this, onPc] { lf_trafficReaderThread(trafficPort, onPc); });
        };
        for (auto* entry : {&sv.reserveLiveTables, &sv.startSimClient, &sv.requestUserAcTitleModel,
                            &sv.waitForRealTraffic, &sv.closeTrafficGate, &sv.sendUserAcPos, &sv.refreshTimeSlot})
            wrap(*entry);
        auto onGround = sv.requestUserOnGroundEverySecond;
        ASSERT_TRUE(onGround);
        sv.requestUserOnGroundEverySecond = [this, onGround] {
            record("requestUserOnGroundEverySecond");
            return onGround();
        };
        auto server = sv.startRTServer;
        ASSERT_TRUE(server);
        sv.startRTServer = [this, server](const std::string& port) {
            record("startRTServer");
            server(port);
        };
        gf_setRunClock(nullptr);
    }
    void TearDown() override
    {
        gf_requestUserClose();
        g_qnhReader.stopFlag = true;
        g_trafficReader.stopFlag = true;
        readers.clear();
        gf_joinSimClient();
        gf_closeRTSockets();
        world->stopRealTime();
        sim::installWorld(nullptr);
        gf_runServices() = RunServices{};
        gf_resetSimConnectSide();
        gf_resetReaders();
        gf_resetStopState();
        g_rtOnThisPc = true;
        gf_closeLogForTest();
    }

    void record(const std::string& name)
    {
        std::lock_guard lock(mutex);
        calls.push_back(name);
        times[name] = steady_clock::now();
    }
    // Records the step's name before the real operation.
    void wrap(std::function<void()>& entry)
    {
        RunServices& sv = gf_runServices();
        const std::map<const std::function<void()>*, std::string> known = {
            {&sv.reserveLiveTables, "reserveLiveTables"}, {&sv.startSimClient, "startSimClient"},
            {&sv.requestUserAcTitleModel, "requestUserAcTitleModel"}, {&sv.waitForRealTraffic, "waitForRealTraffic"},
            {&sv.closeTrafficGate, "closeTrafficGate"}, {&sv.sendUserAcPos, "sendUserAcPos"},
            {&sv.refreshTimeSlot, "refreshTimeSlot"}};
        const std::string name = known.at(&entry);
        ASSERT_TRUE(entry) << name << " is not wired";
        auto real = entry;
        entry = [this, real, name] {
            record(name);
            real();
        };
    }
    double msBetween(const std::string& a, const std::string& b)
    {
        std::lock_guard lock(mutex);
        return duration<double, std::milli>(times.at(b) - times.at(a)).count();
    }
    std::string logText()
    {
        gf_flushLog();
        return readFileBytes("Log.txt");
    }
    // A few reports around Zurich, one a second, replayed in a loop.
    std::filesystem::path trafficFile()
    {
        std::string text;
        for (int i = 0; i < 10; ++i)
            text += fmt::format("TFC,4920852,{:.4f},8.5500,3000,-700,,140,160,SWR12,A320,HB-JLT,ZRH,GVA,{}.000,,,adsb,,,-1,,,0,,-1,,,\n",
                                47.40 + 0.002 * i, 1000 + i);
        const auto p = dir.path() / "traffic.txt";
        writeFileBytes(p, text);
        return p;
    }
    std::unique_ptr<ChildProcess> startFeed(std::vector<std::string> extra)
    {
        std::vector<std::string> args = {builtProgram("rtfeed").string(),  "--traffic-port",
                                         std::to_string(trafficPort),      "--weather-port",
                                         std::to_string(weatherPort),      "--tcp-port",
                                         std::to_string(tcpPort),          "--log",
                                         (dir.path() / "rtfeed.log").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(args, dir.path() / "rtfeed.out");
    }

    TempDir dir;
    ScopedCwd cwd{dir.path()};
    std::shared_ptr<sim::World> world;
    std::vector<std::jthread> readers;
    std::uint16_t tcpPort = 0;
    std::uint16_t trafficPort = 0;
    std::uint16_t weatherPort = 0;
    std::mutex mutex;
    std::vector<std::string> calls;
    std::map<std::string, steady_clock::time_point> times;
};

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
    EXPECT_LT(gap, 2500.0);
    // Traffic arrived, so the first-traffic wait ended well before its 15 s.
    EXPECT_GT(g_trafficReader.latestDataTime(), 0.0);
    EXPECT_LT(msBetween("sendUserAcPos", "refreshTimeSlot"), 5000.0);
    EXPECT_LT(tookMs, 12000.0);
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
    EXPECT_LT(afterClose, 150.0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "startQnhReader"), 0);
    EXPECT_FALSE(g_rtConnected.load());
}

TEST_F(ConnectStandInTest, WithoutTrafficTheFirstTrafficWaitGivesUpAfterFifteenSeconds)
{
    // The other simulator's mode: no TCP link; the readers listen, but no traffic comes.
    TESSARO.value = true;
    world->setFlightRunning(true);
    ASSERT_TRUE(lf_connect());
    const double waited = msBetween("sendUserAcPos", "refreshTimeSlot");
    EXPECT_GE(waited, 15000.0);
    EXPECT_LT(waited, 17000.0);
    EXPECT_NE(logText().find("No traffic in this region?\n"), std::string::npos);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "startRTServer"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "waitForRealTraffic"), 0);
}

} // namespace
} // namespace test
} // namespace qrv
