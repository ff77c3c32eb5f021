// The stop protocol: any thread may ask the current run to end; the first request of a run wins.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace qrv {

enum class ExitReason : std::int32_t {
    NotYetSet = 0,
    SimWasClosed = 1,
    NewFlight = 2,
    NewSettings = 3,
    UserClosedSim = 4,
    SimConnectError = 5,
    ReaderError = 6,
    SystemError = 7,
    NewVersion = 8,
};

// "NOT YET SET", "SIM WAS CLOSED", ...; "UNKNOWN" for a value outside the table.
const char* gf_exitReasonText(ExitReason reason);

extern std::atomic<bool> g_stopRequested;
extern std::atomic<bool> g_userClosed;
extern std::atomic<ExitReason> g_exitReason;
extern std::atomic<std::int32_t> g_restartDelay; // seconds
extern std::atomic<bool> g_isRestart;
extern std::atomic<bool> g_clearLiveriesRequest;

// Sets the reason and delay only when no stop was requested before in this run.
void gf_requestStop(ExitReason reason, std::int32_t delaySeconds);
// Sets the reason at once, whatever was set before, without requesting a stop (the run thread's
// handlers of user errors and of unknown exceptions).
void gf_setExitReason(ExitReason reason);
// The reason once every request that has already set g_stopRequested has also stored its reason and
// delay (a requester stores them just after the exchange).
ExitReason gf_currentExitReason();
// The user closed the window (or an equivalent stop): both flags set, reason "USER CLOSED SIM" unless set.
void gf_requestUserClose();
// A reader thread ended with an error: status line and log, then a "READER ERROR" stop with 15 s.
void gf_readerStopped(const std::string& readerName, const std::string& errorText);
// True when the run must end (a stop request or the user closed the window).
inline bool gf_stopping()
{
    return g_stopRequested.load() || g_userClosed.load();
}
// Back to "no stop requested" for a new run in the same process.
void gf_resetStopState();

} // namespace qrv
