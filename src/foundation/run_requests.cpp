/*
 * Holds the flags that carry requests to the run thread, plus the one request with data, the
 * destination code. The code has its own mutex because a string, unlike the flags, cannot be
 * exchanged atomically.
 */
#include "foundation/run_requests.h"

#include <mutex>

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
std::atomic<bool> g_autoRangeRequest{false};

namespace {
std::mutex g_destinationMutex;
std::string g_destinationCode;
} // namespace

void gf_raiseDestinationRequest(const std::string& icao)
{
    {
        // The code is stored before the flag is raised, so whoever takes the flag finds it in
        // place. A second entry before the take replaces the first.
        std::lock_guard lock(g_destinationMutex);
        g_destinationCode = icao;
    }
    gf_raiseRequest(g_destinationRequest);
}

std::optional<std::string> gf_takeDestinationRequest()
{
    if (!g_destinationRequest.exchange(false))
        return std::nullopt;
    std::lock_guard lock(g_destinationMutex);
    return g_destinationCode;
}

} // namespace qrv
