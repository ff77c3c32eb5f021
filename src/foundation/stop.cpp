/*
 * Coordinates the end of a run through two flags and a reason that any thread may set. Writers
 * change them under one mutex, so gf_currentExitReason, which takes the same mutex, cannot see a
 * stop flag whose reason is still on its way. gf_stopping reads the flags without the lock.
 */
#include "foundation/stop.h"

#include "foundation/window_state.h"

#include <array>
#include <fmt/format.h>
#include <mutex>

namespace qrv {

std::atomic<bool> g_stopRequested{false};
std::atomic<bool> g_userClosed{false};
std::atomic<ExitReason> g_exitReason{ExitReason::NotYetSet};
std::atomic<std::int32_t> g_restartDelay{0};
std::atomic<bool> g_isRestart{false};
std::atomic<bool> g_clearLiveriesRequest{false};

namespace {
constexpr std::array<const char*, 9> kExitReasonTexts = {
    "NOT YET SET", "SIM WAS CLOSED", "NEW FLIGHT", "NEW SETTINGS", "USER CLOSED SIM",
    "SIMCONNECT ERROR", "READER ERROR", "SYSTEM ERROR", "NEW VERSION",
};
// The texts are indexed by the enum value, so a new reason needs its text at the same position;
// this catches a differing count, not a wrong order.
static_assert(kExitReasonTexts.size() == static_cast<std::size_t>(ExitReason::NewVersion) + 1);
constexpr std::int32_t kReaderErrorRestartDelay = 15;

// Makes the exchange and the two stores of a request one step for anyone who reads the reason after
// seeing the flag. Innermost lock: nothing is called while it is held.
std::mutex g_stopMutex;
} // namespace

const char* gf_exitReasonText(ExitReason reason)
{
    const auto i = static_cast<std::int32_t>(reason);
    if (i < 0 || i >= static_cast<std::int32_t>(kExitReasonTexts.size()))
        return "UNKNOWN";
    return kExitReasonTexts[static_cast<std::size_t>(i)];
}

void gf_requestStop(ExitReason reason, std::int32_t delaySeconds)
{
    std::lock_guard lock(g_stopMutex);
    // Only the caller that turns the flag from false to true stores its reason and delay; later
    // requests change nothing.
    if (!g_stopRequested.exchange(true)) {
        g_restartDelay = delaySeconds;
        g_exitReason = reason;
    }
}

void gf_setExitReason(ExitReason reason)
{
    std::lock_guard lock(g_stopMutex);
    g_exitReason = reason;
}

ExitReason gf_currentExitReason()
{
    std::lock_guard lock(g_stopMutex);
    return g_exitReason.load();
}

void gf_requestUserClose()
{
    std::lock_guard lock(g_stopMutex);
    g_userClosed.exchange(true);
    g_stopRequested.exchange(true);
    // The exchange succeeds only while no reason is set. After a NewFlight stop, closing the
    // window keeps NewFlight and its delay but still sets g_userClosed.
    ExitReason expected = ExitReason::NotYetSet;
    g_exitReason.compare_exchange_strong(expected, ExitReason::UserClosedSim);
}

void gf_readerStopped(const std::string& readerName, const std::string& errorText)
{
    gf_setStatus(fmt::format("The {} has stopped with error: {}", readerName, errorText), true);
    gf_requestStop(ExitReason::ReaderError, kReaderErrorRestartDelay);
}

void gf_resetStopState()
{
    // The restart delay, the restart flag and the clear-liveries request are not touched, so they
    // carry over into the next run.
    std::lock_guard lock(g_stopMutex);
    g_stopRequested = false;
    g_userClosed = false;
    g_exitReason = ExitReason::NotYetSet;
}

} // namespace qrv
