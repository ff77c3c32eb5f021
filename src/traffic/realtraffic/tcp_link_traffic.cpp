// The lost link's removal of the live traffic, on the engine's own tables (run thread).
#include "traffic/realtraffic/tcp_link.h"

#include "traffic/engine/live_tables.h"
#include "traffic/engine/removal.h"

namespace qrv {

void lf_removeLiveTraffic()
{
    gf_removeAllFromSim(g_liveTable, g_liveCreateQueue, [](const LiveAc& ac) { return isLiveHexid(ac.hexid); });
}

} // namespace qrv
