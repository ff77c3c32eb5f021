// The whole program's figures at a big park airport, in one run:
//   - loading the park airport's file of 512 stands (10 options each) as the 16-second job does, and the
//     static parking plan that follows it (the program's own calculateStaticParking, then one static
//     aircraft per candidate as the tick hands them out);
//   - the cost of one 10 ms tick with 0, 50, 200 and 500 active live aircraft and 300 static aircraft
//     on the airport's stands (median and 99th percentile);
//   - the one-second jobs, the 15-second job and the 16-second job at 500 active and 300 static;
//   - the longest gap between two ticks of a loop paced at 10 ms over 34 seconds, with the one-second
//     jobs in it, while the 15- and 16-second jobs (the park airport's file read again, static parking
//     planned again) run on the same thread, as the main loop runs them.
// Static aircraft: as many as the program's static parking creates from its plan; when that is fewer
// than 300 (the plan short of candidates) the rest are placed on free
// stands by this program, and the report says how many came from where. The live aircraft fly north at
// 20,000 ft, each reporting every 5 s; the simulator is the stand-in, without its client thread (what
// the client's frame does with the hand-over is done after each tick). Log.txt is written in a temporary
// folder.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "airports/airport_lookup.h"
#include "airports/park_airports.h"
#include "airports/park_choice.h"
#include "airports/stand_services.h"
#include "airports/stands.h"
#include "app/main_loop.h"
#include "app/run_services.h"
#include "app/start_up.h"
#include "dbase/dbase.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "liveries/livery_scan.h"
#include "liveries/livery_tables.h"
#include "liveries/scan_reports.h"
#include "marelby_config.h"
#include "platform/sim/stand_in.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/neighbour_services.h"
#include "traffic/engine/stand_table.h"
#include "traffic/engine/traffic_queue.h"
#include "traffic/simconnect/sim_client.h"
#include "traffic/simconnect/sim_queue.h"

#include "flying_harness.h"
#include "stand_grid_file.h"

using namespace qrv;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStands = 512;
constexpr int kColumns = 32;
constexpr int kOptionsPerStand = 10;
constexpr std::size_t kStaticWanted = 300;
constexpr double kSpacingDeg = 60.0 / 1852.0 / 60.0; // 60 m between stand centres
constexpr int kTicksMeasured = 6000;
constexpr int kWarmUpTicks = 500;
constexpr int kPacedSeconds = 34; // the 15- and 16-second jobs twice each (15, 16, 30, 32)
constexpr int kTicksPerSecond = 100;
constexpr auto kTickPeriod = std::chrono::milliseconds(10);
const char* const kAirlines[] = {"SWR", "EDW", "DLH", "AUA", "BAW", "AFR", "KLM", "EZY", "UAE", "THY"};
const char* const kTypes[] = {"A320", "A321", "A20N", "B738", "A319", "BCS3", "E190", "A333", "B77W", "A359"};

double lf_ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }


// A program folder of its own in the temporary folder, the current folder while the report runs.
class BenchFolder {
public:
    BenchFolder()
    {
        fs::create_directories("docs");
        lf_createFolders();
        gf_openLog();
    }
    ~BenchFolder() { gf_closeLogForTest(); }

private:
    bench::TempCurrentFolder folder_{"whole"};
};

// The user's own airport file for LSZH: 512 stands in a grid, every stand with options of ten airlines
// and types for every day and half-hour.
void lf_writeParkFile()
{
    bench::writeStandGridFile(g_myThirdpartyFolder / "LSZH.xml", "Zurich",
                              {kStands, kColumns, kSpacingDeg, kOptionsPerStand}, [](int s, int o) {
                                  const int k = (s + o) % 10;
                                  return fmt::format(
                                      "reg=\"\" airl=\"{}\" type=\"{}\" day=\"{}\" hh=\"0:47\" cs=\"{}{}\"",
                                      kAirlines[k], kTypes[k], o % 7 + 1, kAirlines[k], 100 + s);
                              });
}

struct StaticFigures {
    double loadMs = 0.0;
    double planMs = 0.0;
    double handOutMs = 0.0; // every candidate of the plan made into a static aircraft
    std::size_t byProgram = 0;
    std::size_t byBench = 0;
};
StaticFigures g_static;

struct TickFigures {
    double medianUs = 0.0;
    double p99Us = 0.0;
};
std::map<std::int64_t, TickFigures> g_ticks;
struct JobFigures {
    double medianMs = 0.0;
    double maxMs = 0.0;
};
std::map<std::string, JobFigures> g_jobs;
struct GapFigures {
    double longestMs = 0.0;
    double longestAtSecond = 0.0;
    double job15Ms = 0.0;
    double job16Ms = 0.0;
    double afterJob15Ms = 0.0; // the gap that ends with the first tick after a 15-second job
    double afterJob16Ms = 0.0;
    double p99Ms = 0.0;
    std::size_t ticks = 0;
};
GapFigures g_gap;

// The demo data sets of the build (target demo_datasets) and the demo livery folder's tables, so that
// static parking can give its aircraft liveries; false when the build has not made the data sets.
bool lf_readLiveries()
{
    const fs::path input = fs::path(MARELBY_BINARY_DIR) / "program" / "input";
    std::error_code ec;
    for (const char* name : {"dbase.enc", "AIG-regcodes.enc"})
        if (!fs::copy_file(input / name, fs::path("input") / name, fs::copy_options::overwrite_existing, ec))
            return false;
    if (!gf_readDbase())
        return false;
    lfolder[0].setValue(std::string(MARELBY_SOURCE_DIR) + "/data/liveries");
    SCAN_LIVERIES.value = true;
    g_workerLimit = gf_workerLimitFor(std::thread::hardware_concurrency());
    g_activeWorkers = 0;
    gf_scanLiveries();
    gf_processScannedLiveries();
    return g_liveriesProcessed;
}

// The static aircraft in the simulator, as the engine keeps them once created.
void lf_activateStatic()
{
    std::uint32_t oid = 50000;
    for (StaticAc& s : g_staticTable) {
        s.simState = SimState::active;
        s.oid = oid++;
    }
    g_staticCreateQueue.clear();
}

// The park airport's file loaded and the static aircraft made, once for the whole report.
void lf_prepareAirport()
{
    gf_reserveStands(kStandTableReserve);
    parkAirport = Airport{"LSZH", "ZRH", 47.4647, 8.5492, 1416.0, 1};
    std::vector<double> loads;
    for (int i = 0; i < 5; ++i) {
        std::string error;
        const auto t0 = Clock::now();
        lf_readParkedFile(error);
        loads.push_back(lf_ms(Clock::now() - t0));
        if (!error.empty() || standTable.size() != static_cast<std::size_t>(kStands)) {
            std::fprintf(stderr, "the park airport's file did not load: %s (%zu stands)\n", error.c_str(),
                         standTable.size());
            std::exit(1);
        }
    }
    g_static.loadMs = bench::percentile(loads, 0.5);

    g_staticTable.clear();
    const auto t0 = Clock::now();
    g_parkAirportServices.calculateStaticParking();
    g_static.planMs = lf_ms(Clock::now() - t0);
    StandServices& stands = gf_standServices();
    const auto t1 = Clock::now();
    while (stands.staticCandidatesRemain())
        stands.detcs();
    g_static.handOutMs = lf_ms(Clock::now() - t1);
    g_static.byProgram = g_staticTable.size();

    // Up to 300 on free stands, one aircraft a stand.
    std::vector<bool> taken(standTable.size() + 1, false);
    for (const StaticAc& s : g_staticTable)
        if (s.standId < taken.size())
            taken[s.standId] = true;
    for (const Stand& stand : standTable) {
        if (g_staticTable.size() >= kStaticWanted)
            break;
        if (stand.id < taken.size() && taken[stand.id])
            continue;
        const std::size_t n = g_staticTable.size();
        AcInfo info;
        info.hexid = static_cast<std::uint32_t>(n + 1);
        info.cs = fmt::format("{}{}*", kAirlines[n % 10], n + 1);
        info.airl = kAirlines[n % 10];
        info.type = kTypes[n % 10];
        info.category = AcCategory::Large;
        g_staticTable.emplace_back(std::move(info), stand.id, stand.lat, stand.lon, stand.heading, stand.cargo);
        g_staticTable.back().title = "Airbus A320 Generic";
        ++g_static.byBench;
    }
    lf_activateStatic();
}

struct Harness : bench::FlyingHarness {
    explicit Harness(std::int64_t n) : FlyingHarness(n, 6, 1000) {}
};

void BM_TickWithStaticAircraft(benchmark::State& state)
{
    Harness h(state.range(0));
    for (int i = 0; i < kWarmUpTicks; ++i)
        h.tick();
    std::vector<double> us;
    us.reserve(kTicksMeasured);
    for (auto _ : state) {
        const double seconds = h.timedTick();
        state.SetIterationTime(seconds);
        us.push_back(seconds * 1e6);
    }
    g_ticks[state.range(0)] = {bench::percentile(us, 0.5), bench::percentile(us, 0.99)};
    state.counters["static"] = static_cast<double>(g_staticTable.size());
    state.counters["median_us"] = g_ticks[state.range(0)].medianUs;
    state.counters["p99_us"] = g_ticks[state.range(0)].p99Us;
}
BENCHMARK(BM_TickWithStaticAircraft)->Arg(0)->Arg(50)->Arg(200)->Arg(500)->Iterations(kTicksMeasured)
    ->UseManualTime()->Unit(benchmark::kMicrosecond);

// The 16-second job once a park airport has been chosen: its file read, static parking planned.
void lf_job16()
{
    g_parkFilePending = true;
    gf_runServices().updateParkAirport(false);
}

template <typename Job>
void lf_timeJob(benchmark::State& state, const std::string& name, Job job)
{
    Harness h(500);
    for (int i = 0; i < kWarmUpTicks; ++i)
        h.tick();
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        job();
        const auto t1 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        ms.push_back(lf_ms(t1 - t0));
        // A second of ticks between two runs of the job, as in the program.
        for (int i = 0; i < kTicksPerSecond; ++i)
            h.tick();
    }
    g_jobs[name] = {bench::percentile(ms, 0.5), *std::max_element(ms.begin(), ms.end())};
    state.counters["median_ms"] = g_jobs[name].medianMs;
    state.counters["max_ms"] = g_jobs[name].maxMs;
}

void BM_OneSecondJobs(benchmark::State& state) { lf_timeJob(state, "one-second jobs", [] { lf_everySecond(); }); }
BENCHMARK(BM_OneSecondJobs)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FifteenSecondJob(benchmark::State& state)
{
    lf_timeJob(state, "15-second job", [] {
        g_secondsCounter = 60; // the 30- and 60-second parts too
        lf_every15Seconds();
    });
}
BENCHMARK(BM_FifteenSecondJob)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SixteenSecondJob(benchmark::State& state)
{
    lf_timeJob(state, "16-second job (park file, plan)", [] { lf_job16(); });
    // The plan's candidates are handed out by later ticks; the measured static load stays as it was.
    while (gf_standServices().staticCandidatesRemain())
        gf_standServices().detcs();
    lf_activateStatic();
}
BENCHMARK(BM_SixteenSecondJob)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The main loop's shape at 10 ms with its schedule: every second the one-second jobs, on multiples of 15
// the 15-second job, on multiples of 16 that are not multiples of 5 the 16-second job.
void lf_pacedLoop()
{
    Harness h(500);
    for (int i = 0; i < kWarmUpTicks; ++i)
        h.tick();
    g_secondsCounter = 0;
    std::vector<double> gaps;
    gaps.reserve(kPacedSeconds * kTicksPerSecond);
    auto next = Clock::now();
    auto last = next;
    double* afterJob = nullptr;
    for (int t = 1; t <= kPacedSeconds * kTicksPerSecond; ++t) {
        next += kTickPeriod;
        // Behind by more than 100 ms the main loop drops the missed ticks and starts a new grid.
        if (Clock::now() > next + std::chrono::milliseconds(100))
            next = Clock::now() + kTickPeriod;
        std::this_thread::sleep_until(next);
        const auto start = Clock::now();
        const double gap = lf_ms(start - last);
        gaps.push_back(gap);
        if (gap > g_gap.longestMs) {
            g_gap.longestMs = gap;
            g_gap.longestAtSecond = static_cast<double>(t) / kTicksPerSecond;
        }
        if (afterJob != nullptr)
            *afterJob = std::max(*afterJob, gap);
        afterJob = nullptr;
        last = start;
        h.tick();
        if (t % kTicksPerSecond != 0)
            continue;
        lf_everySecond();
        const std::int32_t s = g_secondsCounter;
        if (s % 5 == 0) {
            if (s % 15 == 0) {
                const auto j = Clock::now();
                lf_every15Seconds();
                g_gap.job15Ms = std::max(g_gap.job15Ms, lf_ms(Clock::now() - j));
                afterJob = &g_gap.afterJob15Ms;
            }
        } else if (s % 16 == 0) {
            const auto j = Clock::now();
            lf_job16();
            g_gap.job16Ms = std::max(g_gap.job16Ms, lf_ms(Clock::now() - j));
            afterJob = &g_gap.afterJob16Ms;
        }
    }
    g_gap.p99Ms = bench::percentile(gaps, 0.99);
    g_gap.ticks = gaps.size();
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const BenchFolder folder;
    gf_wireRunServices();
    lf_writeParkFile();
    const bool liveries = lf_readLiveries();
    lf_prepareAirport();
    benchmark::RunSpecifiedBenchmarks();
    lf_pacedLoop();
    benchmark::Shutdown();

    std::printf("\nThe whole program at a park airport of %zu stands, %zu static aircraft: %zu created by the "
                "program's static parking%s, %zu placed on free stands by this report\n",
                standTable.size(), g_staticTable.size(), g_static.byProgram,
                g_static.byProgram == 0 ? " (none: its plan found no candidate)" : "",
                g_static.byBench);
    if (!liveries)
        std::printf("  (no livery tables: the build's demo data sets are missing, build the target demo_datasets)\n");
    std::printf("  park airport's file (512 stands, %d options each) loaded: %.1f ms (median of 5)\n",
                kOptionsPerStand, g_static.loadMs);
    std::printf("  static parking plan: %.2f ms; its candidates made into static aircraft: %.2f ms\n",
                g_static.planMs, g_static.handOutMs);
    std::printf("  tick cost with %zu static aircraft:\n", g_staticTable.size());
    for (const auto& [n, f] : g_ticks)
        std::printf("    %4lld active: median %7.1f us, 99th percentile %7.1f us\n", static_cast<long long>(n),
                    f.medianUs, f.p99Us);
    std::printf("  jobs at 500 active and %zu static (run thread):\n", g_staticTable.size());
    for (const auto& [name, f] : g_jobs)
        std::printf("    %-34s median %8.3f ms, longest %8.3f ms\n", name.c_str(), f.medianMs, f.maxMs);
    std::printf("  paced 10 ms loop over %d s (%zu ticks) with the schedule: longest gap between ticks %.1f ms "
                "(at %.2f s), 99th percentile %.1f ms\n",
                kPacedSeconds, g_gap.ticks, g_gap.longestMs, g_gap.longestAtSecond, g_gap.p99Ms);
    std::printf("    15-second job: longest %.2f ms, gap to the next tick %.1f ms; 16-second job (park file, plan): "
                "longest %.2f ms, gap to the next tick %.1f ms\n",
                g_gap.job15Ms, g_gap.afterJob15Ms, g_gap.job16Ms, g_gap.afterJob16Ms);
    return 0;
}
