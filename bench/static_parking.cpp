// The static parking's two heavy steps on the run thread, at a big airport: the plan for a freshly
// loaded park airport and a 20-minute adjustment, over 512 stands with 100 options each, with 300 static
// and 100 parked live aircraft in the tables. Every iteration starts from the same tables.
#include <benchmark/benchmark.h>

#include <array>
#include <fmt/format.h>

#include "airports/park_airports.h"
#include "airports/parking_adjustments.h"
#include "airports/stands.h"
#include "airports/static_parking.h"
#include "airports/static_plan.h"
#include "foundation/geodesy.h"
#include "foundation/parameter_table.h"
#include "foundation/time_slot.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/removal.h"
#include "traffic/engine/stand_table.h"

namespace {

using namespace qrv;

constexpr int kStands = 512;
// The grid has 512 / 32 = 16 full rows.
constexpr int kColumns = 32;
constexpr int kOptionsPerStand = 100;
// Statics take table positions 0 to 299 and live aircraft 300 to 399, so kStatics + kLive must not
// exceed kStands. The other 112 stands start empty.
constexpr int kStatics = 300;
constexpr int kLive = 100;
// 36 m between stand centres of radius 20 m: each stand overlaps the ones beside it.
constexpr double kSpacingDeg = 36.0 / 1852.0 / 60.0;
// The size must match the % 8 in lf_option.
const std::array<const char*, 8> kAirlines{"SWR", "DLH", "KLM", "BAW", "AFR", "EZY", "UAE", "THY"};

// The starting state, held apart from the global tables that the timed steps work on, so that
// lf_restore can copy it back.
struct Tables {
    std::vector<Stand> stands;
    std::vector<StandDetail> details;
    std::vector<StaticAc> statics;
    std::vector<LiveAc> live;
};

// Builds option k of a stand from the two numbers alone, without randomness, so a second call with
// the same arguments gives the same option. lf_tables relies on this to give a static aircraft an
// option its stand really has.
StandOption lf_option(int stand, int k)
{
    StandOption o;
    o.airl = kAirlines[static_cast<std::size_t>((stand + k) % 8)];
    o.type = k % 3 == 0 ? "B738" : "A320";
    o.reg = fmt::format("R{}-{}", stand, k);
    o.cs = fmt::format("{}{}", o.airl, stand * kOptionsPerStand + k);
    // An even k also gets the next number: stand 2, k 4 has 204 and 205. Option 5 uses 205 too,
    // but with the next airline in the list.
    if (k % 2 == 0)
        o.cs2 = fmt::format("{}{}", o.airl, stand * kOptionsPerStand + k + 1);
    // The start is at most 44 and the run 2 to 4 long, so the highest bit set is 47. Stand 3, k 10
    // gives 53 % 45 = 8 and sets bits 8, 9 and 10.
    const int first = (k * 5 + stand) % 45;
    for (int h = first; h < first + 2 + k % 3; ++h)
        o.hh.set(static_cast<std::size_t>(h));
    o.id = k + 1;
    o.day = static_cast<std::uint32_t>(1 + k % 7);
    o.fromApf = 1;
    o.real = k % 4 == 0 ? 0 : 1;
    return o;
}

// Fills the global stand tables once, copies them out and keeps the result for both benchmarks.
// The first call overwrites whatever the globals held.
const Tables& lf_tables()
{
    static const Tables tables = [] {
        gf_clearStands();
        gf_reserveStands(kStands);
        for (int i = 0; i < kStands; ++i) {
            std::vector<StandOption> options;
            for (int k = 0; k < kOptionsPerStand; ++k)
                options.push_back(lf_option(i, k));
            const double lat = 47.45 + kSpacingDeg * (i / kColumns);
            // A degree of longitude is shorter than one of latitude here; dividing by 0.675, about
            // the cosine of 47.5 degrees, keeps columns as far apart as rows.
            const double lon = 8.56 + kSpacingDeg / 0.675 * (i % kColumns);
            gf_appendStand(
                gf_makeStand(fmt::format("{}", i + 1), std::move(options), lat, lon, 0.0, 20.0, false, false, false));
        }
        // Ids are the index plus one. They must be set before the neighbour lists and the aircraft
        // below copy them.
        for (std::size_t i = 0; i < standTable.size(); ++i)
            standTable[i].id = static_cast<std::uint32_t>(i + 1);
        // Tests each ordered pair, so both stands list each other. In metres, 20 + 20 = 40 exceeds
        // 1.1 * 36 = 39.6 for stands side by side, but not 1.1 * 50.9 = 56 for diagonal ones.
        for (Stand& a : standTable)
            for (const Stand& b : standTable)
                if (a.id != b.id &&
                    a.radius + b.radius > 1.1 * gf_distanceNm(LatLon{a.lat, a.lon}, LatLon{b.lat, b.lon}))
                    a.neighbours.push_back(static_cast<std::int32_t>(b.id));

        Tables t;
        for (int i = 0; i < kStatics; ++i) {
            const Stand& s = standTable[static_cast<std::size_t>(i)];
            const StandOption o = lf_option(i, i % kOptionsPerStand);
            FlightInfo f;
            f.airl = o.airl;
            f.type = o.type;
            f.cs = o.cs + "*";
            f.cs0 = o.cs;
            f.cs2 = o.cs2;
            f.reg = o.reg;
            AcInfo info(f);
            info.hexid = static_cast<std::uint32_t>(i + 1);
            StaticAc ac(std::move(info), s.id, s.lat, s.lon, s.heading, false);
            ac.simState = SimState::active;
            ac.oid = 1000 + static_cast<std::uint32_t>(i);
            // Second arguments run from 10 to 19, below the 20 of the current slot in lf_settings.
            ac.arrivalSlot = gf_makeSlot(3, static_cast<std::uint32_t>(10 + i % 10));
            t.statics.push_back(std::move(ac));
        }
        for (int i = 0; i < kLive; ++i) {
            const Stand& s = standTable[static_cast<std::size_t>(kStatics + i)];
            LiveAc ac;
            ac.cs = fmt::format("LIVE{}", i);
            ac.airl = "SWR";
            ac.type = "A320";
            // Starts far above the statics' 1 to 300, so the two groups share no hexid; the oid
            // ranges are disjoint as well.
            ac.hexid = 0x400000 + static_cast<std::uint32_t>(i);
            ac.standId = s.id;
            ac.simState = SimState::active;
            ac.flightState = FlightState::parked;
            ac.oid = 5000 + static_cast<std::uint32_t>(i);
            // 600,000,000 units of 100 ns are one minute, so arrivals lie 0 to 59 minutes before
            // the tables were built.
            ac.arrivalTime = gf_systemTime100ns() - 600'000'000LL * (i % 60);
            t.live.push_back(std::move(ac));
        }
        t.stands = standTable;
        t.details = standDetails;
        return t;
    }();
    return tables;
}

// Assigns copies, leaving the snapshot intact, and empties the result lists so that nothing from
// the previous iteration is counted.
void lf_restore(const Tables& t)
{
    standTable = t.stands;
    standDetails = t.details;
    g_staticTable = t.statics;
    g_liveTable = t.live;
    g_removalQueue.clear();
    g_staticCandidates.clear();
}

void lf_settings()
{
    RANDOM.value = true;
    WEEK.value = true;
    PARK_SOFT.value = true;
    INITIAL_LOAD_ONLY.value = true; // the live aircraft stay from iteration to iteration
    parking_percentage.value = 100;
    MAX_PARK_SEL.value = 500;
    g_timeSlot = gf_makeSlot(3, 20);
    // Empty handlers, so the steps can call these services without any effect outside the tables.
    g_parkAirportServices.disableParkingControls = [] {};
    g_parkAirportServices.enableParkingControls = [] {};
}

// Times step, each time on the tables as they were before the first.
template <class Step> void lf_timeOnFreshTables(benchmark::State& state, Step step)
{
    lf_settings();
    // Fetched before the loop, so the costly first build is never timed.
    const Tables& t = lf_tables();
    for (auto _ : state) {
        // Copying the tables back is kept off the clock; only step() is measured.
        state.PauseTiming();
        lf_restore(t);
        state.ResumeTiming();
        step();
        benchmark::DoNotOptimize(g_staticCandidates.data());
    }
}

void BM_StaticParkingPlan(benchmark::State& state)
{
    lf_timeOnFreshTables(state, lf_calculateStaticParking);
    // Read after the loop, so this is the size left by the last iteration, not a sum.
    state.counters["candidates"] = static_cast<double>(g_staticCandidates.size());
}
BENCHMARK(BM_StaticParkingPlan)->Unit(benchmark::kMillisecond);

void BM_ParkingAdjustment(benchmark::State& state)
{
    lf_timeOnFreshTables(state, gf_adjustStaticParking);
    state.counters["kept"] = static_cast<double>(g_keptStatics.size());
    state.counters["removed"] = static_cast<double>(g_removalQueue.size());
    state.counters["added"] = static_cast<double>(g_staticCandidates.size());
}
BENCHMARK(BM_ParkingAdjustment)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
