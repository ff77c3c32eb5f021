// Values of the traffic application's link that other subsystems read.
#pragma once

#include <atomic>

namespace qrv {

// Set while the traffic application's professional edition is connected.
extern std::atomic<bool> g_rtProfessional;
// Data time (seconds since 1970) of the latest traffic datagram, 0 before the first.
extern std::atomic<double> g_rtLatestDataTime;

} // namespace qrv
