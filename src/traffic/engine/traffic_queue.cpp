#include "traffic/engine/traffic_queue.h"

#include <algorithm>
#include <unordered_map>

namespace qrv {

std::mutex g_trafficMutex;
std::deque<TrafficRecord> g_trafficQueue;
bool g_trafficGate = false;
std::atomic<std::int32_t> g_tickCounter{0};
TrafficDropCounts g_trafficDrops;

namespace {

// Reports waiting per aircraft (under g_trafficMutex). Only the queue's bound asks for them, so they
// are kept only near it: counted from the queue when it reaches the bound, followed report by report
// from then on, and let go once the queue has drained to half of it. Below that a report costs no
// table work at all (at 500 reports a second that work was a sixth of the tick).
std::unordered_map<std::uint32_t, std::uint32_t> s_queuedPerAircraft;
bool s_counting = false;
constexpr std::size_t kStopCountingAt = kMaxQueuedReports / 2;

void lf_stopCounting()
{
    s_queuedPerAircraft.clear();
    s_counting = false;
}

void lf_startCounting()
{
    s_queuedPerAircraft.clear();
    for (const TrafficRecord& r : g_trafficQueue) ++s_queuedPerAircraft[r.hexid];
    s_counting = true;
}

void lf_forgetOne(std::uint32_t hexid)
{
    const auto it = s_queuedPerAircraft.find(hexid);
    if (it == s_queuedPerAircraft.end()) return;
    if (it->second > 1)
        --it->second;
    else
        s_queuedPerAircraft.erase(it);
}

void lf_dropFront()
{
    if (s_counting) lf_forgetOne(g_trafficQueue.front().hexid);
    g_trafficQueue.pop_front();
    if (s_counting && g_trafficQueue.size() <= kStopCountingAt) lf_stopCounting();
}

// Wrap-safe: the counter wraps after about 248 days.
bool lf_tickReached(std::int32_t now, std::int32_t t)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(t)) >= 0;
}

} // namespace

void gf_queueTrafficReport(TrafficRecord&& report)
{
    // The queue was emptied some other way (a new run): nothing is counted any more.
    if (g_trafficQueue.empty() && s_counting) lf_stopCounting();
    if (g_trafficQueue.size() >= kMaxQueuedReports) {
        if (!s_counting) lf_startCounting();
        // At the bound an aircraft that holds its share of places makes room from its own reports:
        // it loses the new one. Otherwise the oldest report goes, the one nearest to being too old.
        if (const auto it = s_queuedPerAircraft.find(report.hexid);
            it != s_queuedPerAircraft.end() && it->second >= kMaxQueuedPerAircraft) {
            g_trafficDrops.aircraftFull.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        lf_dropFront();
        g_trafficDrops.queueFull.fetch_add(1, std::memory_order_relaxed);
    }
    if (s_counting) ++s_queuedPerAircraft[report.hexid];
    g_trafficQueue.push_back(std::move(report));
}

void gf_dropTakenTrafficReport()
{
    lf_dropFront();
}

std::size_t gf_dropUnplayableReports(std::int32_t now)
{
    // A calm queue is taken as it comes; the reports arrive in play order, the oldest in front.
    if (g_trafficQueue.size() <= kCalmBacklogReports) return 0;
    std::size_t dropped = 0;
    while (!g_trafficQueue.empty() && lf_tickReached(now, g_trafficQueue.front().sample.playTick)) {
        lf_dropFront();
        ++dropped;
    }
    g_trafficDrops.tooOld.fetch_add(dropped, std::memory_order_relaxed);
    return dropped;
}

int gf_reportsToTake()
{
    const std::size_t waiting = g_trafficQueue.size();
    if (waiting <= kCalmBacklogReports) return kCalmReportsPerTick;
    const std::size_t extra = (waiting - kCalmBacklogReports + kBacklogReportsPerExtra - 1) / kBacklogReportsPerExtra;
    return static_cast<int>(std::min<std::size_t>(kCalmReportsPerTick + extra, kMaxReportsPerTick));
}

void gf_clearTrafficQueue()
{
    g_trafficQueue = {};
    lf_stopCounting();
}

} // namespace qrv
