// The main loop of a connected run: 10 ms ticks on the run clock, each handing control to the live
// traffic engine, and the one-second schedule that hangs off the simulator's once-per-second delivery
// of the user aircraft's data. The window thread only raises the request flags of run_requests.h; the
// run thread, which alone owns the aircraft, stand and park airport tables, carries them out.
#pragma once

#include "foundation/run_requests.h"

#include <atomic>
#include <cstdint>

namespace qrv {

// Run seconds counted in one-second ticks; the first tick of a run sees 1; 0 again after 86400.
extern std::atomic<std::int32_t> g_secondsCounter; // the window reads it ("Now")
// The flight does not run (set on the first tick of such a spell, cleared on the first second after).
extern bool g_flightStopped;
// Ticks left until the once-per-second work of a not-running spell.
extern std::int32_t g_notRunningTicks;
// Minutes until the next automatic static parking update ("Now" and the park airport choice reset it).
extern std::atomic<std::int32_t> g_parkingCountdown;
// Pass 1 of a static parking update has run; pass 2 is due at the next 15-second step.
extern bool g_parkingUpdatePending;

inline constexpr std::int64_t kTickMs = 10;
// A loop further behind than this drops its missed ticks instead of catching up.
inline constexpr std::int64_t kMaxBehindMs = 100;

// The loop of one run; returns when a tick says the run must end. Exceptions pass to the caller.
void lf_mainLoop();
// One 10 ms tick; false: leave the loop.
bool lf_tick();
void lf_everySecond();
void lf_every15Seconds();
void lf_flightNotRunning();
void lf_handleReReadRequest();

} // namespace qrv
