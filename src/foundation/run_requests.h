// Requests to the run thread: raised by the window thread (or by the traffic engine), carried out by the
// run thread, which alone owns the aircraft, stand and park airport tables, at its next step.
#pragma once

#include <atomic>
#include <optional>
#include <string>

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
extern std::atomic<bool> g_autoRangeRequest;     // next second: choose the automatic range

inline void gf_raiseRequest(std::atomic<bool>& flag)
{
    flag.exchange(true);
}

// The destination typed in the window: its code is kept beside g_destinationRequest, so that the run
// thread takes the code that was entered, whatever the edit box holds by then.
void gf_raiseDestinationRequest(const std::string& icao);
// The code of a raised request (the flag taken), or nothing.
std::optional<std::string> gf_takeDestinationRequest();

} // namespace qrv
