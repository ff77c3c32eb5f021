// Connecting a run, between start-up and the main loop: the simulator first (through its client
// thread, until the user sits in a running flight at a known position), then the traffic application's
// TCP link, then its two readers (weather two seconds before traffic), then a bounded wait for the
// first traffic. Both waits give up as soon as a stop is requested.
#pragma once

#include <cstdint>

namespace qrv {

inline constexpr std::int64_t kFlightPollMs = 100;
inline constexpr std::int64_t kUserPositionPollMs = 500;
inline constexpr std::int64_t kReaderStartGapMs = 2000;
inline constexpr std::int64_t kFirstTrafficPollMs = 100;
inline constexpr int kFirstTrafficPolls = 150;

// True when connected and the main loop may start; false when a stop was requested on the way.
// Exceptions pass to the caller, among them a std::runtime_error when a run service is not wired.
bool lf_connect();
// True once the simulator runs a flight and the user's position is known; false on a stop request.
bool lf_waitForFlight();

} // namespace qrv
