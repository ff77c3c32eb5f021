// The main road's figures in one run:
//   - the cost of one 10 ms tick with 0, 50, 200 and 500 active live aircraft (microseconds per tick,
//     median and 99th percentile), every aircraft reporting every 5 s as the traffic feed does;
//   - traffic datagrams parsed per second, over the real Zurich recording converted by
//     tools/adsb2traffic (--traffic FILE gives a converted file instead);
//   - the share of simulator frames that sent no positions because the simulator lock was busy: the
//     tick on a thread of its own every 10 ms, the client thread's frame handler at 30 frames a second,
//     both taking the lock as the program does; also the share of ticks whose hand-over found it busy.
// A summary table follows Google Benchmark's own output. The neighbours above the engine (stands,
// livery matching) are the test fakes; this is a measurement, not the product.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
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

extern char** environ;

using namespace qrv;


namespace {
// The stands and the livery matching are not what this program measures: the fakes of the engine's
// neighbours stand in for them (no stands, no livery).
const bool g_neighboursFaked = (qrv::fake::installNeighbourFakes(), true);
} // namespace

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kLegNm = 0.35;        // 5 s at 250 kt
constexpr int kTicksMeasured = 20000;  // 200 s of ticks
constexpr int kWarmUpTicks = 1000;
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
std::map<std::int64_t, ContentionFigures> g_contention;
double g_datagramsPerSecond = 0.0;
std::size_t g_datagramLines = 0;
std::string g_trafficFile;

// N aircraft flying north at 20000 ft, each with its next report ready.
struct Harness {
    std::shared_ptr<sim::World> world;
    sim::Handle handle = 0;
    std::vector<TrafficRecord> next;
    std::size_t who = 0;
    double due = 0.0;
    double perTick = 0.0;

    explicit Harness(std::int64_t n) : perTick(static_cast<double>(n) / 500.0)
    {
        world = std::make_shared<sim::World>(sim::Scenario{});
        sim::installWorld(world);
        sim::open(&handle, "Marelby_P3D");
        {
            std::lock_guard lock(g_simConnectMutex);
            g_simConnectHandle = handle;
        }
        g_simConnectFailed.store(false);
        gf_reserveLiveTables();
        g_liveTable.clear();
        for (auto& b : g_posUpdateBuffers.buffers) b.reserve(512);
        const std::int32_t now = g_tickCounter.load();
        for (std::int64_t i = 0; i < n; ++i) {
            AcInfo info;
            info.hexid = 0x400000 + static_cast<std::uint32_t>(i);
            info.cs = "SWR" + std::to_string(i);
            info.type = "A320";
            info.category = AcCategory::Large;
            info.maxAltStep = 0.6;
            StreamSample s;
            s.lat = 47.0;
            s.lon = 8.0 + 0.01 * static_cast<double>(i);
            s.alt = 20000.0;
            s.gs = 250.0;
            s.tas = 250.0;
            s.airborne = 1;
            s.playTick = now;
            g_liveTable.emplace_back(s, std::move(info), 1000.0);
            LiveAc& ac = g_liveTable.back();
            for (int k = 1; k <= 6; ++k) {
                StreamSample e = s;
                e.lat = 47.0 + kLegNm / 60.0 * k;
                e.playTick = now + 500 * k;
                ac.stream.push_back(e);
            }
            ac.simState = SimState::active;
            ac.flightState = FlightState::flying;
            ac.oid = 100 + static_cast<std::uint32_t>(i);
            ac.lat = s.lat;
            ac.lon = s.lon;
            ac.alt = s.alt;
            ac.agl = 18000.0;
            TrafficRecord r;
            static_cast<FlightInfo&>(r) = ac;
            r.hexid = ac.hexid;
            r.sample = ac.stream.back();
            r.dataTime = 1005.0;
            next.push_back(r);
        }
    }
    ~Harness()
    {
        {
            std::lock_guard lock(g_simConnectMutex);
            g_simConnectHandle = 0;
            g_posUpdateBuffers.consumer->clear();
            g_posUpdateBuffers.producer->clear();
        }
        sim::close(handle);
        sim::installWorld(nullptr);
        g_liveTable.clear();
        std::lock_guard lock(g_trafficMutex);
        g_trafficQueue.clear();
    }
    // Reports arrive as the feed sends them: every aircraft every 5 s (500 ticks).
    void feed()
    {
        if (next.empty()) return;
        std::lock_guard lock(g_trafficMutex);
        for (due += perTick; due >= 1.0; due -= 1.0) {
            TrafficRecord& r = next[who];
            r.dataTime += 5.0;
            r.sample.lat += kLegNm / 60.0;
            r.sample.playTick = g_tickCounter.load() + kPlayDelayTicks;
            g_trafficQueue.push_back(r);
            who = (who + 1) % next.size();
        }
    }
    // What the client thread's frame does with the hand-over when nothing else runs.
    static void frame()
    {
        std::lock_guard lock(g_simConnectMutex);
        g_posUpdateBuffers.consumer->clear();
        g_simClientEvents.clear();
        g_simRemoveList.clear();
        g_simCreateList.clear();
    }
};

double lf_percentile(std::vector<double> v, double q)
{
    if (v.empty()) return 0.0;
    const auto k = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

void BM_TickCost(benchmark::State& state)
{
    Harness h(state.range(0));
    for (int i = 0; i < kWarmUpTicks; ++i) {
        h.feed();
        lf_handleAddingStack();
        Harness::frame();
    }
    std::vector<double> us;
    us.reserve(kTicksMeasured);
    for (auto _ : state) {
        h.feed();
        const auto t0 = Clock::now();
        lf_handleAddingStack();
        const auto t1 = Clock::now();
        Harness::frame();
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(seconds);
        us.push_back(seconds * 1e6);
    }
    TickFigures f{lf_percentile(us, 0.5), lf_percentile(us, 0.99)};
    g_tickFigures[state.range(0)] = f;
    state.counters["median_us"] = f.medianUs;
    state.counters["p99_us"] = f.p99Us;
}
BENCHMARK(BM_TickCost)->Arg(0)->Arg(50)->Arg(200)->Arg(500)->Iterations(kTicksMeasured)->UseManualTime()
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
                const std::size_t before = h.world->callLog(h.handle).size();
                lf_onFrame();
                // A frame that sent positions wrote them to the simulator (one call per aircraft).
                if (h.world->callLog(h.handle).size() == before) ++f.framesWithoutPositions;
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
    // --traffic FILE: a converted traffic file instead of converting the recording.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--traffic" && i + 1 < argc) {
            g_trafficFile = argv[++i];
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
    std::printf("  tick cost (us per 10 ms tick, %d ticks each, reports every 5 s per aircraft)\n", kTicksMeasured);
    std::printf("    %8s %10s %10s\n", "active", "median", "p99");
    for (const auto& [n, f] : g_tickFigures)
        std::printf("    %8lld %10.2f %10.2f\n", static_cast<long long>(n), f.medianUs, f.p99Us);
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
