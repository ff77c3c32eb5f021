/*
 * Opens the main window, routes its messages and owns the thread on which a run executes.
 * kStartRunMessage joins the previous run thread and starts the next one; kSaveAndQuitMessage
 * stores the window position and ends the message loop. The close box asks for a stop and quits by
 * itself only when g_runActiveFlag, the state shared with the run thread, says that no run is
 * active. A replacement body or starter has to be set before the start message that is to use it.
 */
#include "app/main_window.h"

#include "app/closing_down.h"
#include "app/main_controls.h"
#include "app/paint.h"
#include "app/start_up.h"
#include "app/window_position.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/parameter_controls.h"
#include "foundation/parameter_table.h"
#include "foundation/run_state.h"
#include "foundation/stop.h"
#include "foundation/time_texts.h"
#include "foundation/version.h"
#include "foundation/window_state.h"
#include "foundation/xml_conventions.h"
#include "platform/ui/post.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace qrv {

namespace {
constexpr auto kReadyPoll = std::chrono::milliseconds(50);
// Tested after each 50 ms sleep, so about the twentieth poll is the last: 20 x 50 ms is just over
// this limit.
constexpr std::int64_t kReadyTimeoutNs = 999'999'999;

// Window thread only.
std::thread g_startUpThread;
std::function<void()> g_runBody;
RunThreadStarter g_runStarter;

// Set by the window thread before a run thread starts and cleared by that thread when its body
// ends, hence atomic.
std::atomic<bool> g_runActiveFlag{false};

std::mutex g_commandMutex;
CommandHandlers g_commandHandlers;

void lf_startRunThread()
{
    // The previous run posted this message as its very last act: the wait is short.
    if (g_startUpThread.joinable())
        g_startUpThread.join();
    // Copied, so g_runBody is still there for the next run.
    std::function<void()> body = g_runBody ? g_runBody : std::function<void()>(lf_startUpMRLB);
    // Raised before the thread exists: if the thread raised it itself, a close box click in
    // between would find no run and quit under a starting one.
    g_runActiveFlag = true;
    try {
        auto run = [body = std::move(body)] {
            struct Ended {
                ~Ended() { g_runActiveFlag = false; }
            } ended;
            body();
        };
        g_startUpThread = g_runStarter ? g_runStarter(std::move(run)) : std::thread(std::move(run));
    } catch (const std::exception& e) {
        // No run: the window stays, and its close box quits directly.
        g_runActiveFlag = false;
        g_exitCode = kFailedRunExitCode;
        gf_setError(fmt::format("The run thread could not be started: {}", e.what()));
    }
}

void lf_saveAndQuit()
{
    MainWindow& mw = g_mainWindow;
    const ui::Handle window = mw.hWnd.load();
    if (ui::isWindow(window)) {
        const ui::Rect r = ui::windowRect(window);
        // Kept before the new position overwrites them. They serve as the defaults of the fit
        // below, so a coordinate that clamping has put at the end of its range goes back to its
        // former value, not to kDefaultWindowX or kDefaultWindowY.
        const std::int32_t previousX = mw.windowX.value;
        const std::int32_t previousY = mw.windowY.value;
        mw.windowX.value = mw.windowX.clamped(r.x);
        mw.windowX.save();
        mw.windowY.value = mw.windowY.clamped(r.y);
        mw.windowY.save();
        lf_fitWindowToMonitor(previousX, previousY);
    }
    gf_log(gf_utcTimeText(std::time(nullptr)));
    ui::quitMessageLoop(g_exitCode.load());
}

void lf_closeBox()
{
    gf_setStatus(fmt::format("Close window button clicked, closing {} ...", kProgramName));
    gf_requestUserClose();
    // A run closes down and then posts the quit message; without one nothing would.
    if (!g_runActiveFlag.load())
        lf_saveAndQuit();
}

void lf_onMessage(ui::Handle window, std::uint32_t message)
{
    g_lastMessageWindow = window;
    if (message == kStartRunMessage)
        lf_startRunThread();
    else if (message == kSaveAndQuitMessage)
        lf_saveAndQuit();
    else if (message == ui::kStatusRepaintMessage) {
        // The simulator client's handlers post this message after changing the panel's indicators too.
        ui::invalidate(window, kIndicatorPanelRect, true);
        ui::invalidate(window, kStatusBandRect, false);
    }
}

void lf_onCommand(ui::Handle parent, std::uint16_t id, ui::UserAction action)
{
    g_lastMessageWindow = parent;
    CommandHandlers handlers;
    {
        // The lock covers only the copy. A handler may therefore install other handlers without
        // blocking on this mutex, and the one being run stays alive if it is replaced meanwhile.
        std::lock_guard lock(g_commandMutex);
        handlers = g_commandHandlers;
    }
    if (handlers)
        handlers(parent, id, action);
}

// The saved position, read before any run reads the parameters.
void lf_readSavedPosition()
{
    MainWindow& mw = g_mainWindow;
    const std::filesystem::path path = g_parametersPath;
    std::error_code ec;
    // Without a file the position values stay as they are. The error code overload reports a file
    // system failure as "not there" instead of throwing.
    if (!std::filesystem::exists(path, ec))
        return;
    pugi::xml_document document;
    const pugi::xml_parse_result loaded = document.load_file(path.c_str());
    if (!loaded) {
        gf_logError("{} failed to load ({}). Saved as 0.xml and removed.", path.string(),
                    loaded.description());
        gf_save1GenerationOf(path);
        std::filesystem::remove(path, ec);
        return;
    }
    // A missing entry takes the default, and a value outside the parameter's range is brought to
    // its nearest end.
    mw.windowX.value = mw.windowX.clamped(gf_getIntParameter(document, mw.windowX.name).value_or(kDefaultWindowX));
    mw.windowY.value = mw.windowY.clamped(gf_getIntParameter(document, mw.windowY.name).value_or(kDefaultWindowY));
    lf_fitWindowToMonitor(kDefaultWindowX, kDefaultWindowY);
}
} // namespace

void lf_fitWindowToMonitor(std::int32_t defaultX, std::int32_t defaultY)
{
    MainWindow& mw = g_mainWindow;
    const FittedPosition fit = gf_fitWindowPosition(mw.windowX.value, mw.windowY.value, defaultX, defaultY,
                                                    mw.windowX.minValue, mw.windowX.maxValue, ui::workAreas());
    mw.windowX.value = fit.x;
    mw.windowY.value = fit.y;
    // Each coordinate is written only if the fit asks for it. When called before the window is
    // created, the function changes just the values, which initInstance then passes on to the
    // toolkit.
    if (fit.saveX)
        mw.windowX.save();
    if (fit.saveY)
        mw.windowY.save();
    if (fit.moved && ui::isWindow(mw.hWnd.load()))
        ui::moveWindow(mw.hWnd.load(), fit.x, fit.y);
}

ui::WindowProcedure gf_wndProc()
{
    ui::WindowProcedure procedure;
    procedure.created = [](ui::Handle window) {
        // The handles are stored first, so code reached from lf_createControls already finds the
        // window.
        g_mainWindow.hWnd = window;
        g_mainWindowHandle = window;
        g_lastMessageWindow = window;
        lf_createControls(window);
    };
    procedure.paint = [](ui::Handle window, ui::Canvas& canvas) {
        g_lastMessageWindow = window;
        lf_paint(canvas);
    };
    procedure.close = [](ui::Handle window) {
        g_lastMessageWindow = window;
        lf_closeBox();
    };
    procedure.message = [](ui::Handle window, std::uint32_t message, std::intptr_t, std::intptr_t) {
        lf_onMessage(window, message);
    };
    return procedure;
}

bool initInstance(const std::string& title)
{
    // The acquire load makes whatever was written before a releasing store of the flag visible
    // here once true is read.
    if (!g_mainWindow.readyFlag.load(std::memory_order_acquire)) {
        const auto start = std::chrono::steady_clock::now();
        while (!g_mainWindow.readyFlag.load(std::memory_order_acquire)) {
            std::this_thread::sleep_for(kReadyPoll);
            if (std::chrono::steady_clock::now() - start > std::chrono::nanoseconds(kReadyTimeoutNs))
                return false;
        }
    }
    lf_readSavedPosition();
    // Installed before the window is created, so the first command of a control already has
    // somewhere to go.
    ui::setCommandHandler(lf_onCommand);
    // A thread at a message box goes on when the run is to end (the close box, any stop request).
    ui::setMessageBoxStopTest([] { return gf_stopping(); });
    const ui::Handle window =
        ui::createMainWindow(title, g_mainWindow.windowX.value, g_mainWindow.windowY.value, kMainClientWidth,
                             kMainClientHeight, gf_wndProc());
    if (window == ui::kNoWindow)
        return false;
    ui::showWindow(window);
    return true;
}

void gf_windowLost(const std::string& why)
{
    gf_setError(fmt::format("The window is gone: {}", why));
    // Nobody can close a window that is gone: the fatal error's wait for the close box ends at once.
    gf_setExitReason(ExitReason::SystemError);
    // Must come before the join, which would otherwise wait for a run that has not been told to
    // end.
    gf_requestUserClose();
    gf_joinRunThread();
    // Set after the join, so it replaces any exit code the run stored while closing down.
    g_exitCode = kFailedRunExitCode;
    gf_log(gf_utcTimeText(std::time(nullptr)));
    gf_flushLog();
}

void gf_setCommandHandlers(CommandHandlers handlers)
{
    std::lock_guard lock(g_commandMutex);
    g_commandHandlers = std::move(handlers);
}

bool gf_runActive()
{
    return g_runActiveFlag.load();
}

void gf_joinRunThread()
{
    // A thread that was never started or is already joined is not joinable, so a second call
    // returns at once.
    if (g_startUpThread.joinable())
        g_startUpThread.join();
}

void gf_setRunThreadBody(std::function<void()> body)
{
    // Takes effect at the next start; a run under way works on its own copy.
    g_runBody = std::move(body);
}

void gf_setRunThreadStarter(RunThreadStarter starter)
{
    g_runStarter = std::move(starter);
}

} // namespace qrv
