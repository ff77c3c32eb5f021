// The client thread's side of the simulator event queue (the tick drains it).
#include "traffic/engine/sim_events.h"

namespace qrv {

void gf_pushSimEvent(const SimEvent& event)
{
    std::lock_guard lock(g_simEventMutex);
    g_simEventQueue.push_back(event);
}

} // namespace qrv
