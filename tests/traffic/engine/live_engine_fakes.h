// Shared by the tests of the intake, spawn, simulator events, controls and removal: the fakes of the
// neighbours behind their declared interfaces (stands and static parking, livery matching:
// support/fakes/neighbours.h; the motion model is the real one), a data base of a few types and
// registrations, and a fixture that resets the engine's tables.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbase/dbase.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/stop.h"
#include "foundation/time_slot.h"
#include "platform/sim/stand_in.h"
#include "support/fakes/neighbours.h"
#include "support/state_test.h"
#include "support/temp_dir.h"
#include "traffic/engine/flight_plan.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/neighbour_services.h"
#include "traffic/engine/removal.h"
#include "traffic/engine/state_reset.h"
#include "traffic/simconnect/sim_dispatch.h"
#include "traffic/simconnect/sim_queue.h"

namespace qrv {

namespace test {

// Client events queued for the simulator client, taken out.
inline std::vector<ClientEvent> takeClientEvents()
{
    std::lock_guard lock(g_simConnectMutex);
    auto out = g_simClientEvents;
    g_simClientEvents.clear();
    return out;
}

inline StreamSample sampleAt(double lat, double lon, double altFt, double gs, double track, std::int32_t playTick,
                             bool airborne)
{
    StreamSample s;
    s.lat = lat;
    s.lon = lon;
    s.alt = altFt;
    s.gs = gs;
    s.track = track;
    s.tas = gs;
    s.playTick = playTick;
    s.airborne = airborne ? 1 : 0;
    return s;
}

inline TrafficRecord report(std::uint32_t hexid, std::string cs, std::string type, std::string reg, double dataTime,
                            StreamSample s)
{
    TrafficRecord r;
    r.hexid = hexid;
    r.cs = std::move(cs);
    r.type = std::move(type);
    r.reg = std::move(reg);
    r.dataTime = dataTime;
    r.sample = s;
    return r;
}

// A live aircraft in the table, as the intake makes it.
inline LiveAc& addLive(std::uint32_t hexid, std::string cs, std::string type, StreamSample first, double dataTime = 100.0)
{
    FlightInfo f;
    f.cs = std::move(cs);
    f.cs0 = f.cs;
    f.type = std::move(type);
    AcInfo info(f);
    info.hexid = hexid;
    g_liveTable.emplace_back(first, std::move(info), dataTime);
    return g_liveTable.back();
}

// A stand-in simulator with an open connection for the requests the engine makes on the run thread.
class SimConnection {
public:
    explicit SimConnection(std::vector<std::string> titles = {"Airbus A320 Swiss"})
    {
        sim::Scenario s;
        s.liveryTitles = std::move(titles);
        world = std::make_shared<sim::World>(s);
        sim::installWorld(world);
        EXPECT_EQ(sim::open(&handle, "Marelby_P3D"), sim::kOk);
        std::lock_guard lock(g_simConnectMutex);
        g_simConnectHandle = handle;
        g_simConnectFailed = false;
    }
    ~SimConnection()
    {
        {
            std::lock_guard lock(g_simConnectMutex);
            g_simConnectHandle = 0;
        }
        sim::installWorld(nullptr);
    }
    SimConnection(const SimConnection&) = delete;
    SimConnection& operator=(const SimConnection&) = delete;
    std::size_t callCount(const std::string& text) const
    {
        const auto calls = world->callLog(handle);
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), text));
    }

    std::shared_ptr<sim::World> world;
    sim::Handle handle = 0;
};

class EngineFixture : public StateTest<gf_resetTrafficState> {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        resetAll();
    }
    // The engine's state as each test starts from it; tests of a table of cases call it per case.
    static void resetAll()
    {
        // A table of cases keeps the simulator connection its test opened.
        sim::Handle handle = 0;
        {
            std::lock_guard lock(g_simConnectMutex);
            handle = g_simConnectHandle;
        }
        gf_resetTrafficState();
        {
            std::lock_guard lock(g_simConnectMutex);
            g_simConnectHandle = handle;
        }
        dbaseAircrafts = {"A320", "B738", "B744", "C172", "EC35", "F16"};
        dbaseLarge = {"A320", "B738"};
        dbaseHeavy = {"B744"};
        dbaseRotorcraft = {"EC35"};
        dbaseHighPerformance = {"F16"};
        dbaseWingspans = {{"A320", 0.0097}, {"B738", 0.0097}, {"B744", 0.0175}, {"C172", 0.0030}};
        dbaseRecords = {{"HB-JLT", {"SWR", "A320", "", false}},
                        {"HB-JNA", {"SWR", "B77W", "", false}},
                        {"D-ABYA", {"DLH", "B748", "", false}},
                        {"OE-LBA", {"AUA", "A320", "EDW", false}},
                        {"N123FX", {"FDX", "B744", "", true}}};
        fake::installNeighbourFakes();
        fake::answers.liveryOfType = {
            {"A320", "Airbus A320 Swiss"}, {"B738", "Boeing 737-800 KLM"}, {"B744", "Boeing 747 FSLTL_FDX"}};
        LIGHT_AIRCRAFT.value = false;
        HIGH_PERF_AIRCRAFT.value = false;
        HELICOPTERS.value = false;
        COLLISION_USER_AIR.value = false;
        COLLISION_USER_GND.value = false;
        NAV_LIGHTS_WHILE_PARKED.value = false;
        RANDOM.value = false;
        MAX_LIVE_SEL.value = 100;
    }
};

} // namespace test
} // namespace qrv
