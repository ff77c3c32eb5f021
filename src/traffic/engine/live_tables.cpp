#include "foundation/parameter_table.h"
#include "foundation/units.h"
#include "traffic/engine/live_tables.h"

namespace qrv {

std::vector<LiveAc> g_liveTable;
std::vector<StaticAc> g_staticTable;
std::vector<std::uint32_t> g_addingStack;
std::deque<CreateRequest> g_liveCreateQueue;
std::deque<CreateRequest> g_staticCreateQueue;
std::deque<std::uint32_t> g_removalQueue;
std::vector<std::string> g_ghostCallsigns;
std::list<std::uint32_t> g_twinCheckList;
bool g_fastRangeRequest = false;
UserAcData g_userAcSnapshot;
std::atomic<std::uint32_t> g_rangeMetres{static_cast<std::uint32_t>(kDefaultRangeNm * kMetresPerNm)};
std::atomic<std::uint64_t> g_liveObjectsCreated{0};

std::mutex g_simEventMutex;
std::vector<SimEvent> g_simEventQueue;
std::vector<SimEvent> g_pendingActivations;

void gf_refreshFrontCopies()
{
    for (LiveAc& ac : g_liveTable) refreshFrontCopy(ac);
}

LiveAc* gf_findLiveAc(std::vector<LiveAc>& table, std::uint32_t hexid)
{
    // One pass over the tick's lines: a record made from a report carries its hexid in hexidKey (and
    // keeps it); one made otherwise has 0 there and is asked for its hexid itself.
    for (LiveAc& ac : table)
        if ((ac.hexidKey == hexid || ac.hexidKey == 0) && ac.hexid == hexid) return &ac;
    return nullptr;
}

LiveAc* gf_findLiveAc(std::uint32_t hexid)
{
    return gf_findLiveAc(g_liveTable, hexid);
}

} // namespace qrv
