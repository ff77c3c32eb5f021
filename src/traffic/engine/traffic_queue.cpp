#include "traffic/engine/traffic_queue.h"

namespace qrv {

std::mutex g_trafficMutex;
std::deque<TrafficRecord> g_trafficQueue;
bool g_trafficGate = false;
std::atomic<std::int32_t> g_tickCounter{0};

} // namespace qrv
