/*
 * Holds the link's shared values, starting as not professional, no data.
 */
#include "traffic/realtraffic/rt_state.h"

namespace qrv {

std::atomic<bool> g_rtProfessional{false};
std::atomic<double> g_rtLatestDataTime{0.0};

} // namespace qrv
