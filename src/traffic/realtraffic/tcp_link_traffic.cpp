// The lost link's removal of the live traffic, on the engine's own tables (run thread).
#include "traffic/realtraffic/tcp_link.h"

#include "traffic/engine/live_tables.h"
#include "traffic/engine/removal.h"

namespace qrv {

void lf_removeLiveTraffic()
{
    gf_removeLiveTrafficOf(
        g_liveTable, [](LiveAc& ac) { removeAircraftFromSim(ac); },
        [](const LiveAc& ac) { return gf_removeCreateRequests(g_liveCreateQueue, ac.cs, ac.hexid); });
}

} // namespace qrv
