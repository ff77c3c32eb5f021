// Shared by the tests of the stand operations: a stand table filled and numbered as a loaded airport
// file leaves it, positions a given number of metres away, live aircraft of a few types, and a fixture
// that resets the airports subsystem (and everything below it) around each test and wires the real
// stand operations into the engine's services.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "airports/stand_services.h"
#include "airports/stands.h"
#include "airports/state_reset.h"
#include "dbase/dbase.h"
#include "foundation/geodesy.h"
#include "foundation/log.h"
#include "foundation/time_slot.h"
#include "foundation/units.h"
#include "support/fakes/neighbours.h"
#include "support/state_test.h"
#include "traffic/engine/aircraft.h"
#include "traffic/engine/neighbour_services.h"
#include "traffic/engine/stand_table.h"
#include "traffic/simconnect/sim_dispatch.h"

namespace qrv::test {

inline constexpr double kMetre = 1.0 / 1852.0; // nautical miles
// Zurich's apron: the stands of these tests lie around it.
inline constexpr LatLon kApron{47.4500, 8.5600};

// The point `metres` from `from` along a bearing in degrees.
inline LatLon metresFrom(const LatLon& from, double bearingDeg, double metres)
{
    return gf_destination(from, bearingDeg * kDeg2Rad, metres * kMetre * kFeetPerNm);
}

inline double metresBetween(const LatLon& a, const LatLon& b)
{
    return gf_distanceNm(a, b) / kMetre;
}

inline StandOption option(const std::string& airl, const std::string& type, const std::string& reg,
                          const std::string& cs, const std::string& cs2, std::uint32_t day,
                          std::initializer_list<int> halfHours, std::int32_t id, std::uint32_t fromApf = 1,
                          std::uint32_t real = 1)
{
    StandOption o;
    o.airl = airl;
    o.type = type;
    o.reg = reg;
    o.cs = cs;
    o.cs2 = cs2;
    for (int h : halfHours)
        o.hh.set(static_cast<std::size_t>(h));
    o.id = id;
    o.day = day;
    o.fromApf = fromApf;
    o.real = real;
    return o;
}

struct StandSpec {
    std::string name;
    LatLon at;
    double radiusMetres = 20.0;
    double headingDeg = 0.0;
    bool cargo = false;
    bool heli = false;
    std::vector<StandOption> options = {};
    std::vector<std::int32_t> neighbours = {};
};

// Replaces the stand table by these stands, numbered 1..N in order.
inline void loadStands(const std::vector<StandSpec>& specs)
{
    gf_clearStands();
    for (const StandSpec& s : specs) {
        FullStand full = gf_makeStand(s.name, s.options, s.at.lat, s.at.lon, s.headingDeg * kDeg2Rad, s.radiusMetres,
                                      s.cargo, false, s.heli);
        full.stand.neighbours = s.neighbours;
        gf_appendStand(std::move(full));
    }
    for (std::size_t i = 0; i < standTable.size(); ++i)
        standTable[i].id = static_cast<std::uint32_t>(i + 1);
}

inline Stand& standNamed(const std::string& name)
{
    for (Stand& s : standTable)
        if (s.name == name)
            return s;
    throw std::out_of_range("no stand " + name);
}

inline StandDetail& detailOf(const std::string& name)
{
    return gf_standDetail(standNamed(name).id - 1);
}

// A live aircraft with the given identity; its half span in metres and category as given.
inline LiveAc liveAc(const std::string& cs, const std::string& airl, const std::string& type, double halfSpanMetres,
                     AcCategory category = AcCategory::Large, const std::string& reg = "")
{
    LiveAc ac;
    ac.cs = cs;
    ac.airl = airl;
    ac.type = type;
    ac.reg = reg;
    ac.halfSpan = halfSpanMetres * kMetre;
    ac.category = category;
    ac.hexid = 0x4B1000;
    return ac;
}

class AirportsTest : public StateTest<gf_resetAirportsState> {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        gf_standServices() = gf_airportStandServices();
        parkAirport = Airport{"LSZH", "ZRH", 47.4647, 8.5492, 1416.0, 0};
        g_userOnGround = true;
    }
    void TearDown() override
    {
        gf_standServices() = StandServices{};
        StateTest::TearDown();
    }
};

} // namespace qrv::test
