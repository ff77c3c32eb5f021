#include "foundation/rt_state.h"

namespace qrv {

std::atomic<bool> g_rtProfessional{false};
std::atomic<double> g_rtLatestDataTime{0.0};
std::atomic<bool> g_rtOnThisPc{false};
std::atomic<double> g_trafficRangeNm{40.0}; // the default of RANGE until the run sets it

} // namespace qrv
