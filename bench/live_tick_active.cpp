// Cost and allocations of one 10 ms tick with 50, 200 and 500 active live aircraft, all of them moved
// and their positions handed over every tick, ticks run back to back:
//   BM_TickActive:             no reports arrive (every aircraft flies its stream)
//   BM_TickActiveWithReports:  every aircraft reports every 5 s (500 ticks), as the traffic feed does
//   BM_RangeAnswer/N:          applying the simulator's answer to the aircraft-within-range request: one
//                              ground-data event per aircraft near the ground, N aircraft, in the order
//                              the simulator answers (hot, and with the caches flushed before each answer)
//                              and in an order unrelated to the table's
// "allocs/tick" counts the heap allocations made inside the tick (the harness's own are not counted);
// "allocs/quiet tick" only those of the ticks without a call to the simulator (the range and user data
// requests of every 100th tick, which the stand-in simulator records in its call log).
// The stand-in simulator answers the range requests; the neighbours above the engine (stands, livery
// matching) are the test fakes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

#include "platform/sim/stand_in.h"
#include "support/fakes/neighbours.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/sim_events.h"
#include "traffic/simconnect/sim_client.h"
#include "traffic/simconnect/sim_queue.h"

#include "flying_harness.h"

using namespace qrv;

namespace {
thread_local bool t_counting = false;
std::uint64_t s_allocations = 0;
} // namespace

// The replaced global operators pair malloc with free; g++ cannot see that and warns at every inlined delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n)
{
    if (t_counting) ++s_allocations;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }


namespace {

using Harness = bench::FlyingHarness;
using bench::kLegNm;

std::uint64_t s_quietAllocations = 0;
std::uint64_t s_quietTicks = 0;

void lf_countedTick()
{
    const bool quiet = g_tickCounter.load() % 100 != 0;
    const std::uint64_t before = s_allocations;
    t_counting = true;
    lf_handleAddingStack();
    t_counting = false;
    if (quiet) {
        s_quietAllocations += s_allocations - before;
        ++s_quietTicks;
    }
}

void lf_resetCounts()
{
    s_allocations = 0;
    s_quietAllocations = 0;
    s_quietTicks = 0;
}

void lf_counters(benchmark::State& state)
{
    state.counters["allocs/tick"] =
        benchmark::Counter(static_cast<double>(s_allocations) / static_cast<double>(state.iterations()));
    state.counters["allocs/quiet tick"] = benchmark::Counter(
        static_cast<double>(s_quietAllocations) / static_cast<double>(std::max<std::uint64_t>(1, s_quietTicks)));
    state.counters["active"] = static_cast<double>(std::count_if(
        g_liveTable.begin(), g_liveTable.end(), [](const LiveAc& a) { return a.simState == SimState::active; }));
}

void BM_TickActive(benchmark::State& state)
{
    // Enough samples for the warm-up and the run, fewer than the 200 at which an aircraft is dropped.
    Harness h(state.range(0), 60);
    for (int i = 0; i < 1000; ++i) { // warm up: buffers grown, every aircraft stepped
        lf_handleAddingStack();
        Harness::frame();
    }
    lf_resetCounts();
    for (auto _ : state) {
        lf_countedTick();
        Harness::frame();
    }
    lf_counters(state);
}
BENCHMARK(BM_TickActive)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond)->Iterations(20000);

void BM_TickActiveWithReports(benchmark::State& state)
{
    Harness h(state.range(0), 6);
    std::size_t who = 0;
    double due = 0.0;
    const double perTick = static_cast<double>(state.range(0)) / 500.0;
    auto feed = [&] {
        std::lock_guard lock(g_trafficMutex);
        for (due += perTick; due >= 1.0; due -= 1.0) {
            TrafficRecord& r = h.next[who];
            r.dataTime += 5.0;
            r.sample.lat += kLegNm / 60.0;
            r.sample.playTick = g_tickCounter.load() + kPlayDelayTicks;
            g_trafficQueue.push_back(r);
            who = (who + 1) % h.next.size();
        }
    };
    for (int i = 0; i < 1000; ++i) {
        feed();
        lf_handleAddingStack();
        Harness::frame();
    }
    lf_resetCounts();
    for (auto _ : state) {
        feed();
        lf_countedTick();
        Harness::frame();
    }
    lf_counters(state);
}
BENCHMARK(BM_TickActiveWithReports)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond)->Iterations(20000);


// N live aircraft on their approach, each with an object; the answer brings each one's ground data.
void lf_rangeAnswer(benchmark::State& state, bool flush, bool shuffled = false)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    g_liveTable.clear();
    g_liveTable.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        StreamSample s;
        s.lat = 47.0 + 0.0001 * i;
        s.lon = 8.0;
        s.alt = 2000.0;
        s.airborne = 1;
        AcInfo info;
        info.hexid = 0x400000 + i;
        info.cs = "SWR" + std::to_string(i);
        info.category = AcCategory::Large;
        g_liveTable.emplace_back(s, std::move(info), 1000.0);
        LiveAc& ac = g_liveTable.back();
        ac.simState = SimState::active;
        ac.flightState = FlightState::flying;
        ac.oid = 100 + i;
        ac.takeOffCounter = 1;
    }
    std::vector<SimEvent> answer;
    for (std::uint32_t i = 0; i < n; ++i)
        // By id, as the simulator answers; or in an order unrelated to the table's.
        answer.push_back(SimEvent{100 + (shuffled ? (i * 7919) % n : i), 0, 0, kEventGroundData, 500.0, 1500.0});
    std::vector<char> flushBuffer(flush ? std::size_t(64) << 20 : 0);
    for (auto _ : state) {
        state.PauseTiming();
        {
            std::lock_guard lock(g_simEventMutex);
            g_simEventQueue = answer;
        }
        for (std::size_t i = 0; i < flushBuffer.size(); i += 64) flushBuffer[i] = static_cast<char>(i);
        benchmark::DoNotOptimize(flushBuffer.data());
        state.ResumeTiming();
        gf_processSimEvents();
    }
    state.counters["time_per_event"] =
        benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    g_liveTable.clear();
}
void BM_RangeAnswer(benchmark::State& state) { lf_rangeAnswer(state, false); }
void BM_RangeAnswerCold(benchmark::State& state) { lf_rangeAnswer(state, true); }
void BM_RangeAnswerShuffled(benchmark::State& state) { lf_rangeAnswer(state, false, true); }
BENCHMARK(BM_RangeAnswer)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RangeAnswerCold)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RangeAnswerShuffled)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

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
