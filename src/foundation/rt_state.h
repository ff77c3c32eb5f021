// Values of the traffic application's link that other subsystems read.
#pragma once

#include <atomic>

namespace qrv {

// Set while the traffic application's professional edition is connected.
extern std::atomic<bool> g_rtProfessional;
// Data time (seconds since 1970) of the latest traffic datagram, 0 before the first. This is the
// traffic reader's latest data time.
extern std::atomic<double> g_rtLatestDataTime;
// The traffic application was found on this computer at start-up: the readers then bind to the
// loopback address and skip the duplicate test.
extern std::atomic<bool> g_rtOnThisPc;
// Traffic range in nautical miles; the traffic reader drops reports farther from the user.
extern std::atomic<double> g_trafficRangeNm;

} // namespace qrv
