// Shared by the static parking tests: the real livery tables built from a few liveries, aircraft types
// with known spans, a grid of stands far enough apart not to touch, and the static parking's state reset
// around each test (on top of the stand fixture).
#pragma once

#include "stand_fixture.h"

#include "airports/park_airports.h"
#include "airports/static_parking.h"
#include "foundation/parameter_table.h"
#include "foundation/window_state.h"
#include "liveries/livery_data.h"
#include "liveries/livery_tables.h"
#include "liveries/regcode_tables.h"
#include "liveries/similar_models.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/removal.h"
#include "traffic/realtraffic/traffic_reader.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace qrv::test {

inline constexpr const char* kSwissA320 = "Airbus A320 Swiss";
inline constexpr const char* kKlmB738 = "Boeing 737-800 KLM";
inline constexpr const char* kBawB744 = "Boeing 747-400 British Airways";

// The stand `index` (0..) of a grid of 20 stands a row, 100 m apart.
inline LatLon gridPosition(std::size_t index)
{
    const LatLon rowStart = metresFrom(kApron, 180, 100.0 * static_cast<double>(index / 20));
    return metresFrom(rowStart, 90, 100.0 * static_cast<double>(index % 20));
}

inline constexpr std::int64_t k100nsPerMinute = 600'000'000;

class StaticParkingTest : public AirportsTest {
protected:
    void SetUp() override
    {
        AirportsTest::SetUp();
        dbaseAircrafts = {"A320", "B738", "B744"};
        dbaseLarge = {"A320", "B738"};
        dbaseHeavy = {"B744"};
        dbaseWingspans = {{"A320", 0.0097}, {"B738", 0.0097}, {"B744", 0.0175}}; // half spans 18 m, 18 m, 32 m
        RANDOM.value = false;
        installLiveries({{"SWR", "A320", kSwissA320, "", 0, false},
                         {"KLM", "B738", kKlmB738, "", 0, false},
                         {"BAW", "B744", kBawB744, "", 0, false}});
        g_timeSlot = gf_makeSlot(3, 20); // Wednesday 10:00 UTC
        parkCalls.clear();
        ParkAirportServices& park = g_parkAirportServices;
        park.disableParkingControls = [this] { parkCalls.push_back("disable"); };
        park.enableParkingControls = [this] { parkCalls.push_back("enable"); };
        g_mainWindow.resetForRestart();
    }
    void TearDown() override
    {
        g_parkAirportServices = ParkAirportServices{};
        {
            std::lock_guard lock(g_trafficMutex);
            g_trafficReader.callsigns.clear();
            g_trafficReader.collectCallsigns = false;
        }
        AirportsTest::TearDown();
    }

    // The table steps of the start-up without the file: airline and model tables, similar models.
    static void installLiveries(std::vector<LiveryData> records)
    {
        std::stable_sort(records.begin(), records.end(), [](const LiveryData& a, const LiveryData& b) {
            return std::tie(a.airl, a.type, a.title) < std::tie(b.airl, b.type, b.title);
        });
        liveryList.assign(records.begin(), records.end());
        lf_buildAirlineTable();
        lf_buildAirlineModelTitles();
        lf_applyInlineRegcodes();
        lf_buildModelTitles();
        gf_buildSimilarModels();
        liveryList.clear();
    }

    // Call signs the traffic reader collected, as the plan takes them over.
    static void liveCallsignsCollected(std::initializer_list<const char*> callsigns)
    {
        std::lock_guard lock(g_trafficMutex);
        for (const char* cs : callsigns)
            g_trafficReader.callsigns.insert(cs);
    }

    // An active static aircraft standing on the stand, as lf_detcs and the activation leave it.
    static StaticAc& staticOn(const std::string& standName, const std::string& cs, const std::string& airl,
                              const std::string& type, const std::string& cs0, const std::string& cs2,
                              std::uint64_t arrival, const std::string& reg = "")
    {
        const Stand& stand = standNamed(standName);
        FlightInfo f;
        f.airl = airl;
        f.type = type;
        f.cs = cs;
        f.cs0 = cs0;
        f.cs2 = cs2;
        f.reg = reg;
        AcInfo info(f);
        info.hexid = static_cast<std::uint32_t>(g_staticTable.size() + 1);
        g_staticTable.emplace_back(std::move(info), stand.id, stand.lat, stand.lon, stand.heading, stand.cargo);
        StaticAc& s = g_staticTable.back();
        s.arrivalSlot = arrival;
        s.simState = SimState::active;
        s.oid = 500 + s.hexid;
        return s;
    }

    static std::vector<std::int32_t> candidateStands()
    {
        std::vector<std::int32_t> out;
        for (const StaticCandidate& c : g_staticCandidates)
            out.push_back(c.standId);
        return out;
    }

    // A live aircraft standing on the stand, parked for that many minutes.
    static LiveAc& liveParkedOn(const std::string& standName, const std::string& cs, double minutes,
                                AcCategory category = AcCategory::Large)
    {
        LiveAc ac = liveAc(cs, "SWR", category == AcCategory::Heavy ? "B744" : "A320", 18.0, category);
        ac.hexid = 0x4B2000 + static_cast<std::uint32_t>(g_liveTable.size());
        ac.standId = standNamed(standName).id;
        ac.simState = SimState::active;
        ac.flightState = FlightState::parked;
        ac.oid = 900 + static_cast<std::uint32_t>(g_liveTable.size());
        ac.arrivalTime = gf_systemTime100ns() - static_cast<std::int64_t>(minutes * k100nsPerMinute);
        g_liveTable.push_back(ac);
        return g_liveTable.back();
    }
    // Anywhere in the log, also within a line.
    bool logged(const std::string& text) { return logText().find(text) != std::string::npos; }

    std::vector<std::string> parkCalls;
};

} // namespace qrv::test
