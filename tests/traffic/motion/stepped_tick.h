// The end of a tick as the replay tests step it by hand, with the simulator's side answered in place:
// what left the table goes, the client's buffers are emptied (nobody sends them), the tick's intake
// takes at most two reports, and the range request's ground data is answered on its schedule.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "motion_world.h"
#include "traffic/engine/intake.h"
#include "traffic/engine/traffic_queue.h"

namespace qrv::test {

inline void finishSteppedTick()
{
    std::erase_if(g_liveTable, [](const LiveAc& a) {
        return a.eraseMark || a.eraseQueued || a.simState == SimState::removingfromsim;
    });
    {
        std::lock_guard lock(g_simConnectMutex);
        g_posUpdateBuffers.producer->clear();
        g_simClientEvents.clear();
    }
    std::lock_guard lock(g_trafficMutex);
    for (int i = 0; i < 2 && !g_trafficQueue.empty(); ++i) {
        TrafficRecord r = std::move(g_trafficQueue.front());
        g_trafficQueue.pop_front();
        lf_intakeTraffic(r);
    }
}

// Ground data for every active aircraft below 2,500 ft above a flat field, every 20 ticks while the
// fast range request runs, else every 100.
inline void answerGroundData(std::int32_t tick, double elevationFt)
{
    if (tick % (g_fastRangeRequest ? 20 : 100) != 0) return;
    for (const LiveAc& a : g_liveTable) {
        if (a.simState != SimState::active) continue;
        const double agl = a.alt - elevationFt;
        if (agl > 2500.0) continue;
        SimEvent ev;
        ev.kind = kEventGroundData;
        ev.oid = a.oid;
        ev.number = agl <= a.staticCg + 0.05 ? 1 : 0;
        ev.value1 = elevationFt;
        ev.value2 = std::max(agl, 0.0);
        std::lock_guard lock(g_simEventMutex);
        g_simEventQueue.push_back(ev);
    }
}

} // namespace qrv::test
