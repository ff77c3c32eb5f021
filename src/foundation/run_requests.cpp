#include "foundation/run_requests.h"

namespace qrv {

std::atomic<bool> g_flushStaticRequest{false};
std::atomic<bool> g_callsignListRequest{false};
std::atomic<bool> g_blockRequest{false};
std::atomic<bool> g_reReadRequest{false};
std::atomic<bool> g_navLightsRequest{false};
std::atomic<bool> g_trimLiveRequest{false};
std::atomic<bool> g_destinationRequest{false};
std::atomic<bool> g_matchingDepthRequest{false};
std::atomic<bool> g_updateNowRequest{false};

} // namespace qrv
