// Cost of the motion model per aircraft: the per-tick advance (advancePose, run for every moving live
// aircraft on every 10 ms tick) and the per-sample step (nextPosMain, once per report and aircraft), in
// the air on a straight leg and on the ground through taxi corners that become curves.
#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/fakes/neighbours.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/traffic_queue.h"
#include "traffic/motion/motion_common.h"
#include "traffic/motion/stands.h"
#include "traffic/motion/stream_playback.h"

// Link seams: the stand moves are not what this program measures; these definitions replace the
// library's.
namespace qrv {
void try2Park(LiveAc&, bool) {}
void atStandCheck(LiveAc&) {}
void pullOut(LiveAc&) {}
void pushBack(LiveAc&) {}
} // namespace qrv

namespace {

using namespace qrv;

constexpr double kMetresPerDeg = 111132.95;

// A sample `north` and `east` metres from the origin.
StreamSample lf_sample(double north, double east, double altFt, double gs, std::int32_t playTick)
{
    StreamSample s;
    s.lat = 47.45 + north / kMetresPerDeg;
    s.lon = 8.56 + east / (kMetresPerDeg * std::cos(47.45 * kDeg2Rad));
    s.alt = altFt;
    s.gs = s.tas = gs;
    s.airborne = altFt > 0.0 ? 1 : 0;
    s.playTick = playTick;
    return s;
}

LiveAc lf_aircraft(bool ground, std::uint32_t oid)
{
    AcInfo info;
    info.cs = "BENCH" + std::to_string(oid);
    info.category = AcCategory::Large;
    info.halfSpan = 0.0097;
    info.groundTurnRate = info.groundTurnRateNow = groundTurnRateOf(AcCategory::Large);
    info.maxAltStep = maxAltStepOf(AcCategory::Large);
    info.flareTicks = flareTicksOf(AcCategory::Large);
    info.hexid = 0x400000 + oid;
    LiveAc ac(lf_sample(0, 0, ground ? 0.0 : 20000.0, ground ? 15.0 : 250.0, 0), std::move(info), 0.0);
    ac.oid = oid;
    ac.simState = SimState::active;
    ac.lat = ac.stream.front().lat;
    ac.lon = ac.stream.front().lon;
    ac.alt = ac.stream.front().alt;
    ac.groundMode = ground ? 1 : 0;
    ac.flightState = ground ? FlightState::taxi : FlightState::flying;
    ac.agl = ground ? 0.0 : 18000.0;
    ac.highAltConfig = 1; // configuration already sent: no client events in the steady state
    return ac;
}

// The k-th corner of a staircase of 40 m legs at 15 kt (north, east, north, ...): every corner is a
// 90-degree turn that becomes a curve.
StreamSample lf_stair(std::int64_t k, std::int32_t playTick)
{
    const double north = 40.0 * static_cast<double>((k + 1) / 2);
    const double east = 40.0 * static_cast<double>(k / 2);
    return lf_sample(north, east, 0.0, 15.0, playTick);
}

// advancePose over a table of moving aircraft; the counter reports aircraft per second.
void BM_advancePose(benchmark::State& state)
{
    const bool ground = state.range(0) != 0;
    std::vector<LiveAc> table;
    for (std::uint32_t i = 0; i < 200; ++i) {
        LiveAc ac = lf_aircraft(ground, 1000 + i);
        ac.stream.push_back(ground ? lf_stair(1, 300) : lf_sample(650, 0, 20000.0, 250.0, 500));
        ac.stream.push_back(ground ? lf_stair(2, 600) : lf_sample(1300, 0, 20000.0, 250.0, 1000));
        table.push_back(std::move(ac));
    }
    g_tickCounter = 0;
    for (LiveAc& ac : table) nextPosMain(ac); // on the ground this builds the curve through the corner
    for (auto _ : state) {
        for (LiveAc& ac : table) {
            advancePose(ac);
            if (ground && ac.curveT >= 0.999) ac.curveT = 0.0; // stay on the curve
        }
        benchmark::DoNotOptimize(table.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(table.size()));
    state.counters["ns_per_aircraft"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(table.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_advancePose)->Arg(0)->Arg(1)->ArgName("ground");

// nextPosMain with a steady stream: every call consumes the front sample and one new report arrives.
void BM_nextPosMain(benchmark::State& state)
{
    const bool ground = state.range(0) != 0;
    LiveAc ac = lf_aircraft(ground, 2000);
    std::int64_t k = 1;
    std::int32_t tick = 0;
    const std::int32_t legTicks = ground ? 300 : 500;
    auto next = [&] {
        const std::int32_t pt = tickAdd(tick, legTicks * 2);
        return ground ? lf_stair(k, pt) : lf_sample(650.0 * static_cast<double>(k), 0, 20000.0, 250.0, pt);
    };
    for (int i = 0; i < 3; ++i, ++k) ac.stream.push_back(next());
    std::int64_t curves = 0;
    for (auto _ : state) {
        g_tickCounter = tick;
        while (ac.stream.size() < 4) {
            ac.stream.push_back(next());
            ++k;
        }
        nextPosMain(ac);
        ac.heading = ac.targetHeading; // as the advance would have turned it
        tick = tickAdd(tick, legTicks);
        benchmark::DoNotOptimize(ac.stepLat);
        if (ac.curve.inUse()) ++curves;
        if (ac.stream.size() > 8) ac.stream.pop_front();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["curve_share"] = static_cast<double>(curves) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_nextPosMain)->Arg(0)->Arg(1)->ArgName("ground");

} // namespace

// The stands and the livery matching are not what this program measures: the fakes of the engine's
// neighbours stand in for them (no stands, no livery). Installed in main: the fakes' own globals are
// built only by then.
int main(int argc, char** argv)
{
    qrv::fake::installNeighbourFakes();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
