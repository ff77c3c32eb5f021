// The main road's figures in one run:
//   - the cost of one 10 ms tick with 0, 50, 200 and 500 active live aircraft (microseconds per tick,
//     median and 99th percentile), every aircraft reporting every 5 s as the traffic feed does, in
//     three ways: ticks back to back (hot caches), ticks paced at 10 ms as the main loop runs them, and
//     paced with the caches flushed between ticks (what the program's other threads and processes do
//     to them in the worst case);
//   - the running program: the real run thread (connect, main loop, closing down) against the stand-in
//     simulator in real time, fed by tools/rtfeed over UDP and TCP with synthetic traffic around Zurich
//     (500 aircraft every 5 s, and 1,000 every 2 s: 500 reports a second), in a process of its own: the
//     cost of every tick as the main loop ran it (histogram), the process's CPU and memory, and how many
//     aircraft were created and kept and how many reports dropped, once MAX_LIVE_SEL aircraft are active;
//   - traffic datagrams parsed per second, over the real Zurich recording converted by
//     tools/adsb2traffic (--traffic FILE gives a converted file instead);
//   - the share of simulator frames that sent no positions because the simulator lock was busy: the
//     tick on a thread of its own every 10 ms, the client thread's frame handler at 30 frames a second,
//     both taking the lock as the program does; also the share of ticks whose hand-over found it busy.
// A summary table follows Google Benchmark's own output. The neighbours above the engine (stands,
// livery matching) are the test fakes; this is a measurement, not the product.
//   --running-seconds N   length of the running program's measured window (default 60)
//   --ramp-seconds N      longest wait for MAX_LIVE_SEL active aircraft (default 420)
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/rt_state.h"
#include "marelby_config.h"
#include "platform/sim/stand_in.h"
#include "support/fakes/neighbours.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/traffic_queue.h"
#include "traffic/realtraffic/traffic_reader.h"
#include "traffic/simconnect/sim_client.h"
#include "traffic/simconnect/sim_queue.h"

#include "flying_harness.h"

extern char** environ;

using namespace qrv;


namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTicksMeasured = 20000;  // 200 s of ticks
constexpr int kWarmUpTicks = 1000;
constexpr int kPacedTicks = 3000;      // 30 s of ticks
constexpr double kContentionSeconds = 5.0;
constexpr auto kFramePeriod = std::chrono::microseconds(33333);
constexpr auto kTickPeriod = std::chrono::milliseconds(10);

struct TickFigures {
    double medianUs = 0.0;
    double p99Us = 0.0;
};
struct ContentionFigures {
    std::uint64_t frames = 0;
    std::uint64_t framesWithoutPositions = 0;
    std::uint64_t ticks = 0;
    std::uint64_t handOversBusy = 0;
};
std::map<std::int64_t, TickFigures> g_tickFigures;
std::map<std::int64_t, TickFigures> g_pacedFigures;
std::map<std::int64_t, TickFigures> g_coldFigures;
std::map<std::int64_t, ContentionFigures> g_contention;
double g_datagramsPerSecond = 0.0;
std::size_t g_datagramLines = 0;
std::string g_trafficFile;
std::string g_argv0;
const std::string& argv0() { return g_argv0; }

using Harness = bench::FlyingHarness;


void BM_TickCost(benchmark::State& state)
{
    Harness h(state.range(0));
    for (int i = 0; i < kWarmUpTicks; ++i) h.tick();
    std::vector<double> us;
    us.reserve(kTicksMeasured);
    for (auto _ : state) {
        const double seconds = h.timedTick();
        state.SetIterationTime(seconds);
        us.push_back(seconds * 1e6);
    }
    TickFigures f{bench::percentile(us, 0.5), bench::percentile(us, 0.99)};
    g_tickFigures[state.range(0)] = f;
    state.counters["median_us"] = f.medianUs;
    state.counters["p99_us"] = f.p99Us;
}
BENCHMARK(BM_TickCost)->Arg(0)->Arg(50)->Arg(200)->Arg(500)->Iterations(kTicksMeasured)->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Beyond the last level of cache: written over between two ticks, it leaves the tick's records cold.
constexpr std::size_t kFlushBytes = std::size_t(64) << 20;

// Ticks at the main loop's pace: one every 10 ms, the thread asleep in between. With flush the caches
// are written over in between too, as the program's other threads and the machine's other processes
// may do (the worst case).
void lf_pacedTicks(benchmark::State& state, bool flush, std::map<std::int64_t, TickFigures>& figures)
{
    Harness h(state.range(0));
    std::vector<char> flushBuffer(flush ? kFlushBytes : 0);
    for (int i = 0; i < kWarmUpTicks; ++i) h.tick();
    std::vector<double> us;
    us.reserve(kPacedTicks);
    auto next = Clock::now();
    for (auto _ : state) {
        next += kTickPeriod;
        std::this_thread::sleep_until(next);
        const double seconds = h.timedTick();
        if (flush)
            for (std::size_t i = 0; i < flushBuffer.size(); i += 64) flushBuffer[i] = static_cast<char>(i);
        benchmark::DoNotOptimize(flushBuffer.data());
        state.SetIterationTime(seconds);
        us.push_back(seconds * 1e6);
    }
    TickFigures f{bench::percentile(us, 0.5), bench::percentile(us, 0.99)};
    figures[state.range(0)] = f;
    state.counters["median_us"] = f.medianUs;
    state.counters["p99_us"] = f.p99Us;
}
void BM_PacedTickCost(benchmark::State& state) { lf_pacedTicks(state, false, g_pacedFigures); }
void BM_PacedColdTickCost(benchmark::State& state) { lf_pacedTicks(state, true, g_coldFigures); }
BENCHMARK(BM_PacedTickCost)->Arg(0)->Arg(50)->Arg(200)->Arg(500)->Iterations(kPacedTicks)->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PacedColdTickCost)->Arg(0)->Arg(50)->Arg(200)->Arg(500)->Iterations(kPacedTicks)->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Converts the Zurich recording with the repository's converter (no shell: an argument vector).
bool lf_convertRecording(const std::filesystem::path& out)
{
    const std::string script = std::string(MARELBY_SOURCE_DIR) + "/tools/adsb2traffic/adsb2traffic.py";
    // The workplace's shared copy when there is one, else the copy kept with the tests.
    std::string recording = std::string(MARELBY_SOURCE_DIR) + "/../shared/data/adsb/zurich_airport.json.gz";
    if (!std::filesystem::exists(recording))
        recording = std::string(MARELBY_SOURCE_DIR) + "/tests/data/shared/adsb/zurich_airport.json.gz";
    std::vector<std::string> args = {"python3", script, "--align", recording, "-o", out.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> lf_trafficLines()
{
    std::filesystem::path file = g_trafficFile;
    if (file.empty()) {
        file = std::filesystem::temp_directory_path() / ("main_road_report_" + std::to_string(::getpid()) + ".txt");
        if (!lf_convertRecording(file)) return {};
    }
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    if (g_trafficFile.empty()) std::filesystem::remove(file);
    return lines;
}

void BM_DatagramsParsed(benchmark::State& state)
{
    static const std::vector<std::string> lines = lf_trafficLines();
    if (lines.empty()) {
        state.SkipWithError("no traffic lines (python3 and the recording are needed, or --traffic FILE)");
        return;
    }
    const LatLon zurich{47.4647, 8.5492};
    g_trafficReader.setReferencePosition(zurich);
    g_trafficReader.setParkElevation(1416.0);
    g_trafficReader.setParkAirport({true, zurich, 1416.0});
    g_trafficRangeNm.store(40.0);
    {
        std::lock_guard lock(g_trafficMutex);
        g_trafficGate = true;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        g_trafficReader.datagram = lines[i];
        i = i + 1 == lines.size() ? 0 : i + 1;
        g_trafficReader.processLine();
        std::lock_guard lock(g_trafficMutex);
        if (!g_trafficQueue.empty()) g_trafficQueue.pop_front();
    }
    state.SetItemsProcessed(state.iterations());
    std::lock_guard lock(g_trafficMutex);
    g_trafficGate = false;
    g_trafficQueue.clear();
    g_datagramLines = lines.size();
}
BENCHMARK(BM_DatagramsParsed);

// The tick and the frame handler on two threads for a few seconds, each at its own pace.
void BM_FramesSkipped(benchmark::State& state)
{
    for (auto _ : state) {
        Harness h(state.range(0));
        ContentionFigures f;
        std::atomic<bool> stop{false};
        const auto start = Clock::now();
        std::thread frames([&] {
            auto next = Clock::now();
            while (!stop.load()) {
                next += kFramePeriod;
                std::this_thread::sleep_until(next);
                const std::uint64_t before = h.world->callCount(h.handle);
                lf_onFrame();
                // A frame that sent positions wrote them to the simulator (one call per aircraft).
                if (h.world->callCount(h.handle) == before) ++f.framesWithoutPositions;
                ++f.frames;
            }
        });
        auto next = Clock::now();
        while (Clock::now() - start < std::chrono::duration<double>(kContentionSeconds)) {
            next += kTickPeriod;
            std::this_thread::sleep_until(next);
            h.feed();
            const auto* producer = g_posUpdateBuffers.producer;
            lf_handleAddingStack();
            // The hand-over swaps the buffers when it gets the lock.
            if (g_posUpdateBuffers.producer == producer) ++f.handOversBusy;
            ++f.ticks;
        }
        stop = true;
        frames.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        g_contention[state.range(0)] = f;
        state.counters["frames"] = static_cast<double>(f.frames);
        state.counters["frames_without_positions_pct"] =
            100.0 * static_cast<double>(f.framesWithoutPositions) / static_cast<double>(std::max<std::uint64_t>(1, f.frames));
        state.counters["handovers_busy_pct"] =
            100.0 * static_cast<double>(f.handOversBusy) / static_cast<double>(std::max<std::uint64_t>(1, f.ticks));
    }
}
BENCHMARK(BM_FramesSkipped)->Arg(50)->Arg(500)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The running program, in a process of its own (bench_running_program): its RESULT line, as key=value.
using RunningFigures = std::map<std::string, std::string>;
std::map<std::pair<std::int64_t, std::int64_t>, RunningFigures> g_running;
double g_runningSeconds = 60.0;
double g_rampSeconds = 420.0;

RunningFigures lf_runProgram(std::int64_t aircraft, std::int64_t periodS, std::string& error)
{
    const std::string exe = std::filesystem::path(argv0()).parent_path() / "bench_running_program";
    std::vector<std::string> args = {exe, "--aircraft", std::to_string(aircraft), "--period", std::to_string(periodS),
                                     "--measure-seconds", fmt::format("{}", g_runningSeconds), "--ramp-seconds",
                                     fmt::format("{}", g_rampSeconds)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) {
        error = "no pipe";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        error = "cannot start " + exe;
        return {};
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
        std::fwrite(buffer, 1, static_cast<std::size_t>(n), stderr); // its progress, as it goes
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::size_t at = text.rfind("RESULT ");
    if (at == std::string::npos || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "the running program gave no result (see its output above)";
        return {};
    }
    RunningFigures f;
    std::istringstream words(text.substr(at + 7));
    for (std::string word; words >> word;)
        if (const auto eq = word.find('='); eq != std::string::npos) f[word.substr(0, eq)] = word.substr(eq + 1);
    return f;
}

double lf_number(const RunningFigures& f, const char* key)
{
    const auto it = f.find(key);
    return it == f.end() ? 0.0 : std::atof(it->second.c_str());
}

void BM_RunningProgram(benchmark::State& state)
{
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::string error;
        RunningFigures f = lf_runProgram(state.range(0), state.range(1), error);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        if (f.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        for (const char* key : {"median_us", "p99_us", "max_us", "cpu_pct", "rss_mb", "active_end"})
            state.counters[key] = lf_number(f, key);
        g_running[{state.range(0), state.range(1)}] = std::move(f);
    }
}
BENCHMARK(BM_RunningProgram)->Args({500, 5})->Args({1000, 2})->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kSecond);

// Keeps the rate of BM_DatagramsParsed for the summary.
class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs)
            if (r.benchmark_name().rfind("BM_DatagramsParsed", 0) == 0) {
                const auto it = r.counters.find("items_per_second");
                if (it != r.counters.end()) g_datagramsPerSecond = it->second.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    qrv::fake::installNeighbourFakes(); // the fakes' own globals are built only by now
    g_argv0 = std::filesystem::canonical("/proc/self/exe").string();
    // --traffic FILE: a converted traffic file instead of converting the recording.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--traffic" && i + 1 < argc) {
            g_trafficFile = argv[++i];
            continue;
        }
        if (a == "--running-seconds" && i + 1 < argc) {
            g_runningSeconds = std::atof(argv[++i]);
            continue;
        }
        if (a == "--ramp-seconds" && i + 1 < argc) {
            g_rampSeconds = std::atof(argv[++i]);
            continue;
        }
        rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    Summary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nMain road report\n");
    std::printf("  tick cost (us per 10 ms tick, reports every 5 s per aircraft): back to back (%d ticks), paced at "
                "10 ms (%d ticks), paced with the caches flushed between ticks\n",
                kTicksMeasured, kPacedTicks);
    std::printf("    %8s %10s %10s   %10s %10s   %10s %10s\n", "active", "median", "p99", "paced med", "paced p99",
                "cold med", "cold p99");
    std::set<std::int64_t> counts;
    for (const auto* figures : {&g_tickFigures, &g_pacedFigures, &g_coldFigures})
        for (const auto& entry : *figures) counts.insert(entry.first);
    for (const std::int64_t n : counts) {
        const TickFigures f = g_tickFigures.count(n) ? g_tickFigures[n] : TickFigures{};
        const TickFigures p = g_pacedFigures.count(n) ? g_pacedFigures[n] : TickFigures{};
        const TickFigures c = g_coldFigures.count(n) ? g_coldFigures[n] : TickFigures{};
        std::printf("    %8lld %10.2f %10.2f   %10.2f %10.2f   %10.2f %10.2f\n", static_cast<long long>(n), f.medianUs,
                    f.p99Us, p.medianUs, p.p99Us, c.medianUs, c.p99Us);
    }
    for (const auto& [key, f] : g_running) {
        std::printf("  the running program, %lld aircraft reporting every %lld s (%.0f reports/s received), %.0f s "
                    "measured once %s aircraft were active (after %s s):\n",
                    static_cast<long long>(key.first), static_cast<long long>(key.second), lf_number(f, "reports_per_s"),
                    g_runningSeconds, f.at("active_start").c_str(), f.at("ramp_s").c_str());
        std::printf("    tick: median %s us, p90 %s us, p99 %s us, max %s us over %s ticks; histogram (<10, <25, <50, "
                    "<100, <200, <500, <1000, <2000, more us): %s\n",
                    f.at("median_us").c_str(), f.at("p90_us").c_str(), f.at("p99_us").c_str(), f.at("max_us").c_str(),
                    f.at("ticks").c_str(), f.at("histogram").c_str());
        std::printf("    process: %s %% of one core, RSS %s MB (peak %s MB); the program's threads %s %% (run thread %s, "
                    "simulator client %s with the stand-in's handling of its calls, readers %s), the rest %s %%\n",
                    f.at("cpu_pct").c_str(), f.at("rss_mb").c_str(), f.at("peak_rss_mb").c_str(),
                    f.at("cpu_program_pct").c_str(), f.at("cpu_run_pct").c_str(), f.at("cpu_client_pct").c_str(),
                    f.at("cpu_readers_pct").c_str(), f.at("cpu_other_pct").c_str());
        std::printf("    aircraft: MAX_LIVE_SEL %s, active %s..%s (%s at the end), %s created in the window; reports "
                    "dropped: %s in the window, %s in all\n",
                    f.at("wanted").c_str(), f.at("active_min").c_str(), f.at("active_max").c_str(),
                    f.at("active_end").c_str(), f.at("created_in_window").c_str(), f.at("dropped_in_window").c_str(),
                    f.at("dropped_total").c_str());
    }
    std::printf("  traffic datagrams parsed: %.0f per second (%zu lines of the converted Zurich recording)\n",
                g_datagramsPerSecond, g_datagramLines);
    std::printf("  simulator frames without positions because the lock was busy (%.0f s, 30 frames/s, tick every 10 ms)\n",
                kContentionSeconds);
    for (const auto& [n, f] : g_contention)
        std::printf("    %lld active: %llu of %llu frames (%.2f %%); tick hand-overs that found the lock busy: %llu of %llu (%.2f %%)\n",
                    static_cast<long long>(n), static_cast<unsigned long long>(f.framesWithoutPositions),
                    static_cast<unsigned long long>(f.frames),
                    100.0 * static_cast<double>(f.framesWithoutPositions) / static_cast<double>(std::max<std::uint64_t>(1, f.frames)),
                    static_cast<unsigned long long>(f.handOversBusy), static_cast<unsigned long long>(f.ticks),
                    100.0 * static_cast<double>(f.handOversBusy) / static_cast<double>(std::max<std::uint64_t>(1, f.ticks)));
    return 0;
}
