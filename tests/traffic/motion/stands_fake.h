// Shared by the tests of stands, conflicts and collisions: the fakes of the engine's neighbours with a
// stand table that behaves as the airports subsystem promises (support/fakes/neighbours.h), the spawn's
// make-way rule recorded (a link seam: this definition replaces the library's), a small data base of
// wing spans, and a fixture that resets the engine's tables. Included by exactly one file of each test
// program.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dbase/dbase.h"
#include "foundation/geodesy.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/time_slot.h"
#include "foundation/window_state.h"
#include "support/fakes/neighbours.h"
#include "support/state_test.h"
#include "support/temp_dir.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/state_reset.h"
#include "traffic/simconnect/sim_client.h"
#include "traffic/simconnect/sim_dispatch.h"
#include "traffic/simconnect/sim_queue.h"
#include "traffic/simconnect/user_aircraft.h"

namespace qrv {

// --- the spawn's make-way rule ---
void lf_makeWay(LiveAc& ac, const Stand& stand) { fake::record(fmt::format("makeWay {} {}", ac.cs, stand.name)); }

namespace test {

// Weekday 1..7 (Monday 1) in the low, half-hour 0..47 in the high 32 bits.
inline std::uint64_t slotOf(std::uint32_t weekday, std::uint32_t halfHour)
{
    return (static_cast<std::uint64_t>(halfHour) << 32) | weekday;
}

// A point dNm from the origin along a bearing in degrees.
inline LatLon offset(const LatLon& from, double bearingDeg, double dNm)
{
    return gf_destination(from, bearingDeg * kDeg2Rad, dNm * kFeetPerNm);
}

inline StreamSample groundSample(const LatLon& p, double gs, std::int32_t playTick, bool standing = false)
{
    StreamSample s;
    s.lat = p.lat;
    s.lon = p.lon;
    s.gs = gs;
    s.tas = gs;
    s.playTick = playTick;
    s.noMove = standing ? 1 : 0;
    return s;
}

// An active live aircraft with an object id, as the spawn leaves it (type data from the data base).
inline LiveAc& addLive(std::uint32_t hexid, const std::string& cs, const std::string& type, const LatLon& at,
                       FlightState state = FlightState::taxi)
{
    FlightInfo f;
    f.cs = cs;
    f.type = type;
    AcInfo info(f);
    info.hexid = hexid;
    StreamSample first = groundSample(at, 0.0, 0);
    g_liveTable.emplace_back(first, std::move(info), 100.0);
    LiveAc& ac = g_liveTable.back();
    // What the intake gives a new live aircraft.
    ac.pullOutSpeed = pullOutSpeedOf(ac.category);
    ac.maxAltStep = maxAltStepOf(ac.category);
    ac.groundTurnRateNow = ac.groundTurnRate;
    ac.lat = at.lat;
    ac.lon = at.lon;
    ac.oid = hexid % 1000 + 100;
    ac.simState = SimState::active;
    ac.flightState = state;
    ac.groundMode = 1;
    return ac;
}

// An active static aircraft at a stand.
inline StaticAc& addStatic(std::uint32_t hexid, const std::string& cs, const std::string& type, const LatLon& at,
                           std::uint32_t standId = 0)
{
    FlightInfo f;
    f.cs = cs;
    f.type = type;
    AcInfo info(f);
    info.hexid = hexid;
    g_staticTable.emplace_back(std::move(info), standId, at.lat, at.lon, 0.0, false);
    StaticAc& s = g_staticTable.back();
    s.oid = hexid + 500;
    s.simState = SimState::active;
    return s;
}

inline Stand stand(std::uint32_t id, const std::string& name, const LatLon& at, double headingDeg = 0.0,
                   std::vector<std::int32_t> neighbours = {}, double radiusNm = 0.012)
{
    Stand s;
    s.id = id;
    s.name = name;
    s.lat = at.lat;
    s.lon = at.lon;
    s.heading = headingDeg * kDeg2Rad;
    s.radius = radiusNm;
    s.neighbours = std::move(neighbours);
    return s;
}

inline bool removalQueued(std::uint32_t oid)
{
    return std::find(g_removalQueue.begin(), g_removalQueue.end(), oid) != g_removalQueue.end();
}

// Zurich's apron: all test positions are near it.
inline constexpr LatLon kApron{47.4500, 8.5600};

class MotionFixture : public StateTest<gf_resetTrafficState> {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        resetAll();
    }
    // The state each test starts from: no stands yet, a small data base of wing spans.
    static void resetAll()
    {
        gf_resetTrafficState();
        dbaseAircrafts = {"A320", "B738", "B744", "C172"};
        dbaseLarge = {"A320", "B738"};
        dbaseHeavy = {"B744"};
        // Half spans in nm: A320 18 m, B744 32 m, C172 5.5 m.
        dbaseWingspans = {{"A320", 0.0097}, {"B738", 0.0097}, {"B744", 0.0175}, {"C172", 0.0030}};
        fake::installNeighbourFakes();
        fake::answers.nearestFreeStand = true;
        MAX_LIVE_SEL.value = 100;
    }
};

} // namespace test
} // namespace qrv
