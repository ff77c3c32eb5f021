// The end of every run, on the run thread: stop the other threads, tidy the run's files and settings,
// log the summaries, and then either restart in the same process after the delay or ask the window to
// save its position and quit. A restart first resets everything a fresh process would not have.
#pragma once

#include "foundation/stop.h"

#include <cstdint>

namespace qrv {

inline constexpr std::int64_t kClosingPauseMs = 500;
inline constexpr std::int64_t kSystemErrorPollMs = 500;
inline constexpr std::int64_t kNewFlightNoticeMs = 10'000;
inline constexpr std::int64_t kCountdownPollMs = 100;
inline constexpr std::int64_t kReaderPollMs = 100;

// The process's exit code (g_exitCode) once one of its runs failed.
inline constexpr int kFailedRunExitCode = 1;

// "NEW SETTINGS", "SIMCONNECT ERROR" and "READER ERROR" restart the run; every other reason quits.
bool gf_isRestartReason(ExitReason reason);
// "SYSTEM ERROR", "READER ERROR" and "SIMCONNECT ERROR": the run ended because something failed.
bool gf_isFailureReason(ExitReason reason);
// The reason of the last run of this process that failed; NotYetSet when none did.
ExitReason gf_failedRunReason();
void gf_clearFailedRunReason(); // for the tests' state reset

// Never throws; posts the start message (restart) or the quit message as its last act on every path.
void lf_closingDown();
// Shows the countdown of g_restartDelay seconds; false when the user closed the window meanwhile.
bool lf_restartCountdown();
void lf_resetForRestart();

} // namespace qrv
