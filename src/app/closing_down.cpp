#include "app/closing_down.h"

#include "app/main_loop.h"
#include "app/run_clock.h"
#include "app/run_services.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/rt_state.h"
#include "foundation/run_state.h"
#include "foundation/version.h"
#include "foundation/window_state.h"
#include "platform/ui/post.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <fmt/format.h>
#include <string>

namespace qrv {

namespace {
constexpr std::int64_t kReaderWaitWarnMs = 5000;

std::atomic<ExitReason> g_failedRunReason{ExitReason::NotYetSet};

// The exit code tells a script or a service manager that a run of this process failed, even when a
// restart went well afterwards (Log.txt says what happened).
void lf_noteFailedRun(ExitReason reason)
{
    g_failedRunReason = reason;
    g_exitCode = kFailedRunExitCode;
}

// Sleeps ms on the run clock in slices, ending early once the user closed the window.
bool lf_sleepUnlessUserClosed(std::int64_t ms)
{
    RunClock& clock = gf_runClock();
    const std::int64_t end = clock.nowNs() + ms * kNsPerMs;
    for (;;) {
        if (g_userClosed.load())
            return false;
        const std::int64_t left = end - clock.nowNs();
        if (left <= 0)
            return true;
        clock.sleepMs(std::min<std::int64_t>(kCountdownPollMs, (left + kNsPerMs - 1) / kNsPerMs));
    }
}

// The readers see their stop flags within their 1 s receive time-out; a run never starts, and the
// process never ends, under them.
void lf_waitForReaders(RunServices& sv)
{
    std::int64_t waited = 0;
    bool warned = false;
    while (!sv.readersEnded()) {
        gf_runSleepMs(kReaderPollMs);
        waited += kReaderPollMs;
        if (!warned && waited >= kReaderWaitWarnMs) {
            gf_logError("Closing down: still waiting for the reader threads to end");
            warned = true;
        }
    }
}

// After "SYSTEM ERROR" the error stays on the screen until the user closes the window, or until a later
// request asks for a restart (the user mended the cause, for example the install path).
void lf_waitForUserAfterSystemError()
{
    for (;;) {
        if (g_userClosed.load()) {
            gf_setStatus(fmt::format("User closed {}", kProgramName), true);
            return;
        }
        if (g_stopRequested.load() && gf_isRestartReason(gf_currentExitReason()))
            return;
        gf_runSleepMs(kSystemErrorPollMs);
    }
}

void lf_closingDownSteps()
{
    auto& sv = gf_runServices();
    ExitReason reason = gf_currentExitReason();
    gf_log("Exiting: {}", gf_exitReasonText(reason));
    sv.closeTrafficGate();
    sv.requestSimClientStop();
    sv.setReaderStopFlags();
    gf_runSleepMs(kClosingPauseMs);
    if (sv.rtConnected())
        sv.sendDataPacket("exit\r\n");
    sv.closeRtSockets();
    // The client thread ends within one dispatch once asked; its last act may be a request to save the
    // user's stand, which only the run thread may carry out, and only while the park airport is set.
    sv.joinSimClient();
    sv.saveUserStandIfRequested();
    if (reason == ExitReason::SystemError) {
        lf_waitForUserAfterSystemError();
        reason = gf_currentExitReason();
    }
    if (gf_isFailureReason(reason))
        lf_noteFailedRun(reason);
    if (sv.parkAirportSet())
        sv.leaveParkAirport();
    sv.clearLiveryByHexid();
    sv.removeFlightPlanFolder();
    // A destination and a blocked call sign never outlive a run.
    DESTINATION.setAndSave("");
    BLOCK_CALLSIGN.setAndSave("");
    sv.clearGhostCallsigns();
    sv.logLiveryMatchingSummary();
    sv.logUnmatched();

    if (gf_isRestartReason(reason)) {
        g_isRestart = true;
        gf_clearError();
        gf_setStatus("Prepare for a restart ...", true);
        if (reason != ExitReason::NewSettings) {
            // The next run must not scan again after a failure.
            SCAN_LIVERIES.value = false;
            SCAN_LIVERIES.save();
            SCAN_AIRPORTS.value = false;
            SCAN_AIRPORTS.save();
        }
        if (lf_restartCountdown()) {
            // The old run's threads must be gone before the tables they touch are reset.
            lf_waitForReaders(sv);
            sv.joinSimClient();
            lf_resetForRestart();
        } else {
            // The user's close wins over a pending restart.
            g_isRestart = false;
        }
    } else {
        g_isRestart = false;
        if (reason == ExitReason::NewFlight) {
            gf_setStatus(fmt::format("New flight detected, {} will close, please restart manually ...", kProgramName),
                         true);
            gf_runSleepMs(kNewFlightNoticeMs);
        }
    }
    lf_waitForReaders(sv);
    ui::postMessage(g_isRestart ? kStartRunMessage : kSaveAndQuitMessage);
}

void lf_reportAndQuit(const std::string& what)
{
    gf_setStatus(fmt::format("{} exception {}", "lf_closingDown", what), true);
    g_isRestart = false;
    lf_noteFailedRun(ExitReason::SystemError);
    try {
        lf_waitForReaders(gf_runServices());
    } catch (...) {
        gf_logError("lf_closingDown: the reader threads could not be waited for");
    }
    ui::postMessage(kSaveAndQuitMessage);
}
} // namespace

bool gf_isRestartReason(ExitReason reason)
{
    return reason == ExitReason::NewSettings || reason == ExitReason::SimConnectError ||
           reason == ExitReason::ReaderError;
}

ExitReason gf_failedRunReason()
{
    return g_failedRunReason.load();
}

void gf_clearFailedRunReason()
{
    g_failedRunReason = ExitReason::NotYetSet;
}

bool gf_isFailureReason(ExitReason reason)
{
    return reason == ExitReason::SystemError || reason == ExitReason::ReaderError ||
           reason == ExitReason::SimConnectError;
}

bool lf_restartCountdown()
{
    const std::int32_t n = g_restartDelay.load();
    if (n <= 0)
        return !g_userClosed.load();
    gf_log("Restarting after {} seconds", n);
    gf_log(std::string(48, '-'));
    for (std::int32_t k = n; k >= 1; --k) {
        if (g_userClosed.load())
            return false;
        gf_setStatus(fmt::format("Restarting after {} second{}", k, gf_plural(k)), false);
        if (!lf_sleepUnlessUserClosed(1000))
            return false;
    }
    gf_log("Restart countdown finished");
    return true;
}

void lf_resetForRestart()
{
    auto& sv = gf_runServices();
    sv.resetReaders();
    sv.resetSimConnectSide();
    sv.clearLiveTables();
    g_mainWindow.resetForRestart();
    gf_resetStopState();
    g_flightStopped = false;
    g_updateNowRequest = false;
    g_parkingUpdatePending = false;
    g_blockRequest = false;
    g_secondsCounter = 0;
    g_rtProfessional = false;
    sv.setRtNotConnectedYet();
    sv.clearStockSceneryPath();
    if (g_clearLiveriesRequest.exchange(false))
        sv.clearLiveryTables();
}

void lf_closingDown()
{
    try {
        lf_closingDownSteps();
    } catch (const std::exception& e) {
        lf_reportAndQuit(e.what());
    } catch (...) {
        lf_reportAndQuit("Unknown exception");
    }
    gf_flushLog();
}

} // namespace qrv
