// The program: one instance per user session, the log, the stand-in simulator with a scenario, the run's
// services, and then the main window with its message loop, which starts a run thread for every start
// message (the first one, and one after every in-process restart) until closing down asks it to quit.
// The run thread does the whole start-up (working folder, settings, folders, data sets, install path,
// the traffic application's detection, the scans, the livery tables), connects to the simulator and to
// the traffic application, runs the main loop and closes down. Progress and the status line also go to
// standard output.
//
//   marelby [--headless] [--scenario FILE] [--trace FILE] [--seconds N] [--production | --no-production]
//
// The window opens when a display is there ($DISPLAY); without one, or with --headless, the program
// runs the same way on the headless window layer. Run it from the program folder (it holds docs/;
// Log.txt and output/ are written there, the data sets are read from input/). --seconds N (or Ctrl+C)
// closes the program as the window's close box does. A second start while one runs ends at once with
// exit code -1; the exit code is 1 once a run failed ("SYSTEM ERROR", "READER ERROR", "SIMCONNECT ERROR"),
// else 0.
#include "app/closing_down.h"
#include "app/command_handlers.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/program_entry.h"
#include "app/run_services.h"
#include "app/start_up.h"
#include "dbase/dbase.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/parameters_file.h"
#include "foundation/rt_state.h"
#include "foundation/run_state.h"
#include "foundation/stop.h"
#include "foundation/window_state.h"
#include "platform/os/single_instance.h"
#include "platform/sim/stand_in.h"
#include "platform/ui/fltk_ui.h"
#include "platform/ui/post.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/traffic_queue.h"
#include "traffic/realtraffic/tcp_link.h"
#include "traffic/realtraffic/traffic_reader.h"
#include "traffic/simconnect/sim_client.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qrv {

namespace {

using namespace std::chrono_literals;

std::atomic<bool> g_signalled{false};
extern "C" void lf_onSignal(int) { g_signalled.store(true); }

int lf_usage(const std::string& why)
{
    if (!why.empty())
        std::fprintf(stderr, "marelby: %s\n", why.c_str());
    std::fprintf(stderr, "%s\n", kUsage);
    return why.empty() ? 0 : 2;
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
    std::printf("%s %sreceived %u | dropped %llu | buffered %zu | created %llu | active %zu | removed %llu | link %s\n",
                lf_clockText().c_str(), final ? "end: " : "",
                g_trafficReader.datagramCount.load(), static_cast<unsigned long long>(g_trafficDrops.total()),
                p.buffered, static_cast<unsigned long long>(p.created), p.active,
                static_cast<unsigned long long>(p.removed), link);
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

// Standard output's view of the run, on a thread of its own: the status line when it changes and the
// progress every 5 seconds; after --seconds or a signal it clicks the close box, once a second for as
// long as it takes (a restart that was already under way resets the stop).
class Console {
public:
    Console(double seconds) : seconds_(seconds), thread_([this] { run(); }) {}
    ~Console()
    {
        stop_ = true;
        thread_.join();
    }

private:
    void run()
    {
        std::string shown;
        const auto start = std::chrono::steady_clock::now();
        auto progress = start + 5s;
        auto nextClose = start;
        while (!stop_) {
            std::this_thread::sleep_for(100ms);
            lf_showStatusLine(shown);
            const auto now = std::chrono::steady_clock::now();
            if (now >= progress) {
                lf_printProgress(false);
                progress += 5s;
            }
            const bool due = g_signalled || (seconds_ > 0.0 && now - start >= std::chrono::duration<double>(seconds_));
            if (due && now >= nextClose) {
                ui::requestClose(g_mainWindow.hWnd.load());
                nextClose = now + 1s;
            }
        }
        lf_showStatusLine(shown);
    }

    double seconds_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace
} // namespace qrv

int main(int argc, char** argv)
{
    using namespace qrv;
    // One instance per user session: a second one leaves at once, before it opens the log.
    const os::InstanceLock instance(kInstanceName);
    if (instance.state() == os::InstanceLock::State::HeldElsewhere)
        return -1;

    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    const ProgramOptions opt = gf_parseCommandLine(arguments);
    if (!opt.error.empty())
        return lf_usage(opt.error);
    if (opt.help)
        return lf_usage("");
    if (instance.state() == os::InstanceLock::State::Unavailable)
        std::fprintf(stderr, "marelby: the single-instance lock %s is not available (%s); running anyway\n",
                     instance.path().string().c_str(), instance.error().c_str());
    std::signal(SIGINT, lf_onSignal);
    std::signal(SIGTERM, lf_onSignal);

    if (!gf_openLog())
        std::fprintf(stderr, "marelby: Log.txt cannot be opened here, running without a log\n");

    std::shared_ptr<sim::World> world;
    std::string display = "the --headless switch";
    bool windowed = false;
    if (!opt.headless) {
        if (auto window = ui::FltkUi::open(display)) {
            ui::setBackend(window);
            windowed = true;
            // The window thread cannot go on without its display: the run closes down as after any
            // fatal error, and the process ends here, on the window thread.
            window->setDisplayLostHandler([&world](const std::string& why) {
                std::fprintf(stderr, "marelby: %s, closing down\n", why.c_str());
                gf_windowLost(why);
                gf_joinSimClient();
                if (world) {
                    world->stopTrace();
                    world->stopRealTime();
                }
                lf_printProgress(true);
                gf_flushLog();
                std::fprintf(stderr, "marelby: a run failed with %s (see Log.txt), exit code %d\n",
                             gf_exitReasonText(ExitReason::SystemError), g_exitCode.load());
                std::fflush(stdout);
                std::fflush(stderr);
                std::_Exit(g_exitCode.load());
            });
        }
    }

    try {
        world = sim::gf_startStandIn(opt.scenario, opt.trace);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "marelby: %s\n", e.what());
        return 1;
    }
    gf_wireRunServices();
    // Counted once a second on the run thread, which alone may read its tables.
    gf_runServices().refreshCounters = [panel = gf_runServices().refreshCounters] {
        panel();
        lf_countOnRunThread();
    };
    gf_setCommandHandlers(lf_HandleWMCOMMAND);

    std::printf("Marelby_P3D %s, against the stand-in simulator (%s), trace %s%s\n",
                windowed ? "with its window" : ("without its window (" + display + ")").c_str(),
                opt.scenario.string().c_str(), opt.trace.string().c_str(),
                opt.production.value_or(false) ? ", production mode" : "");
    std::fflush(stdout);

    int code = 0;
    {
        const Console console(opt.seconds);
        code = gf_appMain(arguments);
    }
    gf_joinRunThread();
    gf_joinSimClient();
    world->stopTrace();
    world->stopRealTime();
    lf_printProgress(true);
    gf_flushLog();
    std::printf("Log.txt and %s are in %s\n", opt.trace.string().c_str(), std::filesystem::current_path().string().c_str());
    std::fflush(stdout);
    if (code != 0) {
        const ExitReason reason = gf_failedRunReason();
        if (reason == ExitReason::NotYetSet)
            std::fprintf(stderr, "marelby: the program could not run (see Log.txt), exit code %d\n", code);
        else
            std::fprintf(stderr, "marelby: a run failed with %s (see Log.txt), exit code %d\n",
                         gf_exitReasonText(reason), code);
    }
    return code;
}
