// The main loop of a connected run: 10 ms ticks on the run clock, each handing control to the live
// traffic engine, and the one-second schedule that hangs off the simulator's once-per-second delivery
// of the user aircraft's data. The window thread only raises the request flags below; the run thread,
// which alone owns the aircraft, stand and park airport tables, carries them out on its next second.
#pragma once

#include <atomic>
#include <cstdint>

namespace qrv {

// Request flags: raised by exchanging in true (gf_raiseRequest), taken by exchanging in false.
extern std::atomic<bool> g_flushStaticRequest;   // next second: remove all static aircraft
extern std::atomic<bool> g_callsignListRequest;  // next second: refill the call-sign list
extern std::atomic<bool> g_blockRequest;         // next second: remove the blocked call sign's aircraft
extern std::atomic<bool> g_reReadRequest;        // next 5-second step: re-read the park airports
extern std::atomic<bool> g_navLightsRequest;     // next second: apply the nav-lights setting
extern std::atomic<bool> g_trimLiveRequest;      // next second: trim the live aircraft to MAX_LIVE_SEL
extern std::atomic<bool> g_destinationRequest;   // next second: the destination becomes a park airport
extern std::atomic<bool> g_matchingDepthRequest; // next 30-second step: empty the unmatched set
extern std::atomic<bool> g_updateNowRequest;     // next 15-second steps: two-pass static parking update

// Run seconds counted in one-second ticks; the first tick of a run sees 1; 0 again after 86400.
extern std::int32_t g_secondsCounter;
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

inline void gf_raiseRequest(std::atomic<bool>& flag)
{
    flag.exchange(true);
}

// The loop of one run; returns when a tick says the run must end. Exceptions pass to the caller.
void lf_mainLoop();
// One 10 ms tick; false: leave the loop.
bool lf_tick();
void lf_everySecond();
void lf_every15Seconds();
void lf_flightNotRunning();
void lf_handleReReadRequest();

} // namespace qrv
