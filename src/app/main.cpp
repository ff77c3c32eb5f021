// The program without its window (the window and most start-up checks are not built yet): it reads its
// parameters and the aircraft data base, scans the livery folders when SCAN_LIVERIES asks for it and
// builds the livery tables, starts the stand-in simulator with a scenario, and runs the real run thread
// against it: connecting to the simulator and to the traffic application, the main loop, and closing
// down. Progress goes to standard output every few seconds.
//
//   marelby [--scenario FILE] [--trace FILE] [--seconds N]
//
// Run it from the program folder (it holds docs/; Log.txt and output/ are written there, the data sets
// are read from input/). What the program cannot do yet (the airports subsystem: park airport, stands,
// static parking) it says at start and when it first matters.
#include "app/closing_down.h"
#include "app/connect.h"
#include "app/main_loop.h"
#include "foundation/window_state.h"
#include "app/run_services.h"
#include "app/start_up.h"
#include "foundation/stop.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/parameters_file.h"
#include "dbase/dbase.h"
#include "platform/sim/stand_in.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/traffic_queue.h"
#include "foundation/rt_state.h"
#include "traffic/realtraffic/tcp_link.h"
#include "traffic/realtraffic/traffic_reader.h"
#include "traffic/simconnect/sim_client.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace qrv {

namespace {

using namespace std::chrono_literals;

std::atomic<bool> g_signalled{false};
extern "C" void lf_onSignal(int) { g_signalled.store(true); }

struct Options {
    std::filesystem::path scenario = "scenarios/lszh_parked.json";
    std::filesystem::path trace = "trace.csv";
    double seconds = 0.0; // 0: until Ctrl+C
};

int lf_usage(const std::string& why)
{
    if (!why.empty())
        std::fprintf(stderr, "marelby: %s\n", why.c_str());
    std::fprintf(stderr, "usage: marelby [--scenario FILE] [--trace FILE] [--seconds N]\n");
    return 2;
}

// What the run did so far, counted on the run thread from its own table.
struct Progress {
    std::uint64_t created = 0; // simulator objects given to live aircraft
    std::size_t buffered = 0;
    std::size_t active = 0;
    std::uint64_t removed = 0;
};
std::mutex g_progressMutex;
Progress g_progress;

void lf_countOnRunThread()
{
    Progress p;
    p.created = g_liveObjectsCreated.load();
    std::uint64_t present = 0;
    for (const LiveAc& ac : g_liveTable) {
        if (ac.simState == SimState::buffer)
            ++p.buffered;
        if (ac.simState == SimState::active)
            ++p.active;
        if (ac.oid > 0)
            ++present;
    }
    p.removed = p.created >= present ? p.created - present : 0;
    std::lock_guard lock(g_progressMutex);
    g_progress = p;
}

void lf_printProgress(bool final)
{
    Progress p;
    {
        std::lock_guard lock(g_progressMutex);
        p = g_progress;
    }
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const char* link = final ? "closed" : g_rtConnected.load() ? "connected, user position sent" : "down";
    std::printf("%s %sreceived %u | dropped %llu | buffered %zu | created %llu | active %zu | removed %llu | link %s\n",
                fmt::format("{:%H:%M:%S}", fmt::gmtime(now)).c_str(), final ? "end: " : "",
                g_trafficReader.datagramCount.load(), static_cast<unsigned long long>(g_trafficDrops.total()),
                p.buffered, static_cast<unsigned long long>(p.created), p.active,
                static_cast<unsigned long long>(p.removed), link);
    std::fflush(stdout);
}

// The user's data folder holds parameters.xml; it is made on the first start.
bool lf_createDataFolder()
{
    std::error_code ec;
    std::filesystem::create_directories(g_dataFolder, ec);
    if (ec) {
        gf_log(fmt::format("Failed to create directory: {}", ec.message()));
        std::fprintf(stderr, "marelby: cannot create the data folder %s: %s\n", g_dataFolder.string().c_str(),
                     ec.message().c_str());
        return false;
    }
    return true;
}

// The run services whose subsystems are not built yet: each says once that it is skipped.
std::vector<std::string> lf_wireNotBuilt()
{
    RunServices& sv = gf_runServices();
    std::vector<std::string> names;
    gf_forEachRunService([&](const char* name, auto entry) {
        if (sv.*entry)
            return;
        names.push_back(name);
        using Fn = std::remove_reference_t<decltype(sv.*entry)>;
        using R = typename Fn::result_type;
        if constexpr (!std::is_reference_v<R>) {
            sv.*entry = Fn([](auto&&...) {
                if constexpr (!std::is_void_v<R>)
                    return R{};
            });
        }
    });
    return names;
}

} // namespace
} // namespace qrv

int main(int argc, char** argv)
{
    using namespace qrv;
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--scenario")
            opt.scenario = value();
        else if (a == "--trace")
            opt.trace = value();
        else if (a == "--seconds") {
            try {
                opt.seconds = std::stod(value());
            } catch (const std::exception&) {
                return lf_usage("--seconds needs a number");
            }
        } else if (a == "-h" || a == "--help")
            return lf_usage("");
        else
            return lf_usage("unknown argument " + a);
    }
    std::signal(SIGINT, lf_onSignal);
    std::signal(SIGTERM, lf_onSignal);

    gf_openLog();
    if (!lf_createDataFolder())
        return 1;
    try {
        gf_readParameters();
        if (!gf_readDbase()) {
            std::fprintf(stderr, "marelby: the aircraft data base could not be read (see Log.txt)\n");
            return 1;
        }
        lf_createFolders();
        gf_startUpLiveries();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "marelby: %s\n", e.what());
        gf_logError(fmt::format("start-up: {}", e.what()));
        gf_flushLog();
        return 1;
    }
    // The traffic application's stand-in runs on this computer (the start-up's detection is not built).
    g_rtOnThisPc = true;

    std::shared_ptr<sim::World> world;
    try {
        world = sim::gf_startStandIn(opt.scenario, opt.trace);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "marelby: %s\n", e.what());
        return 1;
    }
    gf_wireRunServices();
    const auto notBuilt = lf_wireNotBuilt();
    RunServices& sv = gf_runServices();
    // Counted once a second on the run thread, which alone may read its tables.
    sv.refreshCounters = [] { lf_countOnRunThread(); };

    std::printf("Marelby_P3D without its window, against the stand-in simulator (%s), trace %s\n",
                opt.scenario.string().c_str(), opt.trace.string().c_str());
    std::printf("%zu liveries installed; not built yet, skipped in this run: static parking, the park airport and "
                "its stands, the window's counters and controls, the automatic range.\n"
                "So: no park airport is chosen (the traffic reader takes a report as a ground report only when it "
                "says so or the aircraft moves at 35 kt or less), and no aircraft is given a stand.\n",
                static_cast<std::size_t>(g_mainWindow.liveryCount.load()));
    std::string skipped;
    for (const auto& n : notBuilt)
        skipped += (skipped.empty() ? "" : ", ") + n;
    gf_log("Run services not built yet, skipped: " + skipped);
    std::fflush(stdout);

    std::atomic<bool> runEnded{false};
    std::thread run([&] {
        try {
            if (lf_connect())
                lf_mainLoop();
            lf_closingDown();
        } catch (const std::exception& e) {
            gf_logError(fmt::format("run thread exception: {}", e.what()));
            std::fprintf(stderr, "marelby: the run ended: %s\n", e.what());
        }
        runEnded = true;
    });
    const auto start = std::chrono::steady_clock::now();
    auto next = start + 5s;
    while (!runEnded && !g_signalled &&
           (opt.seconds <= 0.0 || std::chrono::steady_clock::now() - start < std::chrono::duration<double>(opt.seconds))) {
        std::this_thread::sleep_for(100ms);
        if (std::chrono::steady_clock::now() >= next) {
            lf_printProgress(false);
            next += 5s;
        }
    }
    gf_requestUserClose();
    run.join();
    gf_joinSimClient();
    world->stopTrace();
    world->stopRealTime();
    lf_printProgress(true);
    gf_flushLog();
    std::printf("Log.txt and %s are in %s\n", opt.trace.string().c_str(), std::filesystem::current_path().string().c_str());
    return 0;
}
