// A run against the real neighbours: the stand-in simulator in real time with the program's client
// thread, the TCP link and both UDP readers on loopback, and rtfeed as the traffic application, on the
// steady clock. Only the livery tables' reserve and the automatic range are recorded fakes, and the
// engine's neighbours (the stand operations and live livery matching) are the fakes that give no stands
// and no matches. Included by exactly one file of a test program.
#pragma once

#include "app/connect.h"
#include "app/run_clock.h"
#include "app/run_fakes.h"
#include "app/run_services.h"
#include "app/run_state_fixture.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/rt_state.h"
#include "foundation/stop.h"
#include "foundation/window_state.h"
#include "platform/net/net.h"
#include "platform/sim/stand_in.h"
#include "support/fakes/neighbours.h"
#include "support/temp_dir.h"
#include "tools/child_process.h"
#include "traffic/engine/live_tables.h"
#include "traffic/realtraffic/qnh_reader.h"
#include "traffic/realtraffic/tcp_link.h"
#include "traffic/realtraffic/traffic_reader.h"
#include "traffic/realtraffic/udp_reader.h"
#include "traffic/simconnect/sim_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace qrv::test {

using namespace std::chrono;

class ConnectStandInTest : public RunStateTest {
protected:
    void SetUp() override
    {
        RunStateTest::SetUp();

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
        // No stands, no livery matches.
        fake::installNeighbourFakes();
        // Every entry is the product's; of these two fakes connecting calls both, and records them.
        missingBefore = gf_missingRunServices(sv);
        sv.reserveLiveryTables = [this] { record("reserveLiveryTables"); };
        sv.autoRange = [this] { record("autoRange"); };
        // The readers on this test's ports, on threads the test joins.
        sv.startQnhReader = [this] {
            record("startQnhReader");
            ++readersRunning;
            readers.emplace_back([this] {
                lf_qnhReaderThread(weatherPort);
                --readersRunning;
            });
        };
        sv.startTrafficReader = [this](bool onPc) {
            record("startTrafficReader");
            ++readersRunning;
            readers.emplace_back([this, onPc] {
                lf_trafficReaderThread(trafficPort, onPc);
                --readersRunning;
            });
        };
        sv.readersEnded = [this] { return readersRunning.load() == 0; };
        ui::setMessageSink([this](std::uint32_t m, std::intptr_t, std::intptr_t) {
            if (m != ui::kStatusRepaintMessage)
                posted.push_back(m);
        });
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
        ui::setMessageSink({});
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

    std::shared_ptr<sim::World> world;
    std::vector<std::string> missingBefore;
    std::vector<std::jthread> readers;
    std::atomic<int> readersRunning{0};
    std::vector<std::uint32_t> posted; // messages to the window, but the status repaints
    std::mutex mutex;
    std::vector<std::string> calls;
    std::map<std::string, steady_clock::time_point> times;
};

} // namespace qrv::test
