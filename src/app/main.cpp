// The program without its window (the window is not built yet): it opens the log, starts the stand-in
// simulator with a scenario, wires the run's services and runs the real run thread against it, as the
// window would: a run thread for every start message (the first one, and one after every in-process
// restart), until closing down asks to quit. The run thread does the whole start-up (working folder,
// settings, folders, data sets, install path, the traffic application's detection, the scans, the
// livery tables), connects to the simulator and to the traffic application, runs the main loop and
// closes down. Progress and the status line go to standard output.
//
//   marelby [--scenario FILE] [--trace FILE] [--seconds N] [--production | --no-production]
//
// Run it from the program folder (it holds docs/; Log.txt and output/ are written there, the data sets
// are read from input/). --seconds N (or Ctrl+C) closes the program as the window's close box would.
// What the program cannot do yet it says at start and in Log.txt when a run reaches it.
#include "app/command_line.h"
#include "app/run_services.h"
#include "app/start_up.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/run_state.h"
#include "foundation/stop.h"
#include "foundation/rt_state.h"
#include "foundation/window_state.h"
#include "platform/sim/stand_in.h"
#include "platform/ui/post.h"
#include "traffic/engine/live_tables.h"
#include "traffic/realtraffic/tcp_link.h"
#include "traffic/realtraffic/traffic_reader.h"
#include "traffic/simconnect/sim_client.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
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
    std::optional<bool> production;
};

int lf_usage(const std::string& why)
{
    if (!why.empty())
        std::fprintf(stderr, "marelby: %s\n", why.c_str());
    std::fprintf(stderr, "usage: marelby [--scenario FILE] [--trace FILE] [--seconds N] [--production | --no-production]\n");
    return 2;
}

// What the run did so far, counted on the run thread from its own table.
struct Progress {
    std::set<std::uint32_t> created; // object ids of live aircraft the simulator created
    std::size_t buffered = 0;
    std::size_t active = 0;
    std::size_t removed = 0;
};
std::mutex g_progressMutex;
Progress g_progress;

void lf_countOnRunThread()
{
    Progress p;
    {
        std::lock_guard lock(g_progressMutex);
        p.created = g_progress.created;
    }
    std::set<std::uint32_t> present;
    for (const LiveAc& ac : g_liveTable) {
        if (ac.simState == SimState::buffer)
            ++p.buffered;
        if (ac.simState == SimState::active)
            ++p.active;
        if (ac.oid > 0) {
            p.created.insert(static_cast<std::uint32_t>(ac.oid));
            present.insert(static_cast<std::uint32_t>(ac.oid));
        }
    }
    for (auto oid : p.created)
        if (!present.contains(oid))
            ++p.removed;
    std::lock_guard lock(g_progressMutex);
    g_progress = std::move(p);
}

std::string lf_clockText()
{
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    return fmt::format("{:%H:%M:%S}", fmt::gmtime(now));
}

void lf_printProgress(bool final)
{
    Progress p;
    {
        std::lock_guard lock(g_progressMutex);
        p = g_progress;
    }
    const char* link = final ? "closed" : g_rtConnected.load() ? "connected, user position sent" : "down";
    std::printf("%s %sreceived %u | buffered %zu | created %zu | active %zu | removed %zu | link %s\n",
                lf_clockText().c_str(), final ? "end: " : "", g_trafficReader.datagramCount.load(), p.buffered,
                p.created.size(), p.active, p.removed, link);
    std::fflush(stdout);
}

// The window's status line, printed when it changes (the error text wins while it is set).
void lf_showStatusLine(std::string& shown)
{
    std::string text;
    bool error = false;
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        error = !g_mainWindow.errorText.empty();
        text = error ? g_mainWindow.errorText : g_mainWindow.statusText;
    }
    if (text == shown)
        return;
    shown = text;
    if (!text.empty()) {
        std::printf("%s %s%s\n", lf_clockText().c_str(), error ? "ERROR " : "", text.c_str());
        std::fflush(stdout);
    }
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

// The messages the run thread posts to the window, taken here in order.
class WindowMessages {
public:
    void post(std::uint32_t message)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(message);
        }
        ready_.notify_one();
    }
    std::optional<std::uint32_t> take(std::chrono::milliseconds wait)
    {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, wait, [this] { return !queue_.empty(); }))
            return std::nullopt;
        const std::uint32_t message = queue_.front();
        queue_.pop_front();
        return message;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::uint32_t> queue_;
};

} // namespace
} // namespace qrv

int main(int argc, char** argv)
{
    using namespace qrv;
    Options opt;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        arguments.push_back(a);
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
    }
    // Any other argument is ignored, as the program's command line does.
    opt.production = gf_productionSwitch(arguments);
    std::signal(SIGINT, lf_onSignal);
    std::signal(SIGTERM, lf_onSignal);

    if (!gf_openLog())
        std::fprintf(stderr, "marelby: Log.txt cannot be opened here, running without a log\n");
    if (!lf_createDataFolder())
        return 1;
    g_productionMode = opt.production.value_or(false);

    std::shared_ptr<sim::World> world;
    try {
        world = sim::gf_startStandIn(opt.scenario, opt.trace);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "marelby: %s\n", e.what());
        return 1;
    }
    gf_wireRunServices();
    const auto notBuilt = gf_wireNotBuiltRunServices();
    // Counted once a second on the run thread, which alone may read its tables.
    gf_runServices().refreshCounters = [] { lf_countOnRunThread(); };

    std::printf("Marelby_P3D without its window, against the stand-in simulator (%s), trace %s%s\n",
                opt.scenario.string().c_str(), opt.trace.string().c_str(),
                g_productionMode.load() ? ", production mode" : "");
    std::string skipped;
    for (const auto& n : notBuilt)
        skipped += (skipped.empty() ? "" : ", ") + n;
    std::printf("Not built yet, skipped: the self-updater, the airports table, the add-on airports scan, the park "
                "airports (no park airport is chosen and no aircraft is given a stand), and the run services %s.\n",
                skipped.c_str());
    gf_log("Run services not built yet, skipped: " + skipped);
    std::fflush(stdout);

    WindowMessages messages;
    ui::setMessageSink([&messages](std::uint32_t message, std::intptr_t, std::intptr_t) {
        if (message == kStartRunMessage || message == kSaveAndQuitMessage)
            messages.post(message);
    });
    messages.post(kStartRunMessage);

    std::thread run;
    std::string statusShown;
    const auto start = std::chrono::steady_clock::now();
    auto next = start + 5s;
    for (;;) {
        const auto message = messages.take(100ms);
        if (message == kStartRunMessage) {
            // A new run starts only after the previous one has ended.
            if (run.joinable())
                run.join();
            run = std::thread(lf_startUpMRLB);
        } else if (message == kSaveAndQuitMessage) {
            break;
        }
        lf_showStatusLine(statusShown);
        const auto now = std::chrono::steady_clock::now();
        if (now >= next) {
            lf_printProgress(false);
            next += 5s;
        }
        // The close box, for as long as it takes: a restart that was already under way resets the stop.
        if (g_signalled || (opt.seconds > 0.0 && now - start >= std::chrono::duration<double>(opt.seconds)))
            gf_requestUserClose();
    }
    if (run.joinable())
        run.join();
    ui::setMessageSink({});
    lf_showStatusLine(statusShown);
    gf_joinSimClient();
    world->stopTrace();
    world->stopRealTime();
    lf_printProgress(true);
    gf_flushLog();
    std::printf("Log.txt and %s are in %s\n", opt.trace.string().c_str(), std::filesystem::current_path().string().c_str());
    return g_exitCode.load();
}
