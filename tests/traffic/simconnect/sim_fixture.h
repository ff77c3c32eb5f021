// Shared by the simulator client tests: fakes of the neighbour services the dispatch calls (the stands:
// support/fakes/neighbours.h, and the user aircraft's identification), a stand-in world, a log in a temporary folder, and the reset
// of the client's global state. Included by exactly one file of each test program.
#pragma once

#include "foundation/geodesy.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/rt_state.h"
#include "foundation/stop.h"
#include "foundation/window_state.h"
#include "platform/sim/stand_in.h"
#include "support/fakes/neighbours.h"
#include "support/state_test.h"
#include "support/temp_dir.h"
#include "traffic/engine/sim_events.h"
#include "traffic/engine/state_reset.h"
#include "traffic/simconnect/sim_client.h"
#include "traffic/simconnect/sim_dispatch.h"
#include "traffic/simconnect/sim_queue.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qrv {

namespace fake {
inline std::mutex mutex;
inline std::vector<std::string> titles;
inline std::vector<std::string> models;
} // namespace fake

// Link seams: these definitions replace the simulator client's own identification of the user's
// aircraft.
void lf_onUserTitle(const std::string& title)
{
    std::lock_guard lock(fake::mutex);
    fake::titles.push_back(title);
}

void lf_onUserModel(const std::string& model)
{
    std::lock_guard lock(fake::mutex);
    fake::models.push_back(model);
}

namespace test {

inline sim::Scenario zurichScenario()
{
    sim::Scenario s;
    s.simulatorName = "Lockheed Martin Prepar3D v5";
    s.frameRate = 20.0;
    s.terrainElevationFt = 1416.0;
    s.liveryTitles = {"Airbus A320 Swiss", "Boeing 777-300ER Swiss"};
    s.user.title = "Demo User";
    s.user.atcModel = "A320";
    s.user.lat = 47.45036;
    s.user.lon = 8.56188;
    s.user.altFt = 1416.0;
    return s;
}

inline std::vector<SimEvent> takeSimEvents()
{
    std::lock_guard lock(g_simEventMutex);
    auto out = g_simEventQueue;
    g_simEventQueue.clear();
    return out;
}

class SimFixture : public StateTest<gf_resetTrafficState> {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        lf_resetAll();
        world = std::make_shared<sim::World>(scenario());
        sim::installWorld(world);
    }
    void TearDown() override
    {
        gf_joinSimClient();
        sim::installWorld(nullptr);
        StateTest::TearDown();
    }
    virtual sim::Scenario scenario() { return zurichScenario(); }

    std::size_t logCount(const std::string& line)
    {
        const auto text = logText();
        std::size_t n = 0;
        for (auto p = text.find(line); p != std::string::npos; p = text.find(line, p + 1))
            ++n;
        return n;
    }
    static bool waitFor(const std::function<bool()>& condition,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Connects on this thread, as the client thread would, for tests that drive the handlers directly.
    sim::Handle connectHere()
    {
        sim::Handle h = 0;
        EXPECT_EQ(sim::open(&h, "Marelby_P3D"), sim::kOk);
        {
            std::lock_guard lock(g_simConnectMutex);
            g_simConnectHandle = h;
        }
        lf_setupSimConnect(h);
        return h;
    }
    // Hands this connection's messages to the program's dispatch on this thread.
    void dispatchHere(sim::Handle h) { sim::callDispatch(h, &lf_dispatchProc, nullptr); }

    static void lf_resetAll()
    {
        gf_resetTrafficState();
        fake::installNeighbourFakes();
        std::lock_guard lock(fake::mutex);
        fake::titles.clear();
        fake::models.clear();
    }

    std::shared_ptr<sim::World> world;
};

} // namespace test
} // namespace qrv
