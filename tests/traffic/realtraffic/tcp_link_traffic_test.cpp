// A lost link's removal of the live traffic on the engine's own tables.
#include "traffic/realtraffic/tcp_link.h"

#include "support/fakes/neighbours.h"
#include "traffic/engine/live_tables.h"

#include <gtest/gtest.h>

namespace qrv {

namespace {

// Seeds the global live table and create queue with one aircraft per case, calls
// lf_removeLiveTraffic once and checks what became of each row. The outcome turns on the row's
// state and, for adding2sim, on whether its create request is still queued.
LiveAc lf_ac(std::uint32_t hexid, SimState state, const char* cs, std::uint32_t oid = 0)
{
    LiveAc a;
    a.hexid = hexid;
    a.simState = state;
    a.cs = cs;
    a.oid = oid;
    a.standId = 7;
    return a;
}

CreateRequest lf_request(const char* cs, std::uint32_t hexid)
{
    CreateRequest r;
    r.cs = cs;
    r.hexid = hexid;
    return r;
}

TEST(TcpLinkTraffic, LostLinkEmptiesTheEnginesLiveTraffic)
{
    fake::installNeighbourFakes(); // the stand table is not part of this test: stands are only let go
    g_liveTable = {lf_ac(20001, SimState::active, "ACT1", 101), lf_ac(20002, SimState::adding2sim, "QUEUED"),
                   lf_ac(20003, SimState::adding2sim, "WITHSIM"), lf_ac(20004, SimState::buffer, "BUF")};
    // QUEUED and WITHSIM share a state; only QUEUED has a request here. OTHER has no live row, so
    // its request must survive.
    g_liveCreateQueue = {lf_request("OTHER", 20009), lf_request("QUEUED", 20002)};
    g_removalQueue.clear();

    lf_removeLiveTraffic();

    // QUEUED's row goes with its request: 4 - 1 = 3, which moves WITHSIM from index 2 to 1.
    ASSERT_EQ(g_liveTable.size(), 3u);
    EXPECT_EQ(g_liveTable[0].cs, "ACT1");
    EXPECT_EQ(g_liveTable[0].simState, SimState::removingfromsim);
    EXPECT_EQ(g_removalQueue, std::deque<std::uint32_t>{101});
    // Every row holds stand 7, so this single entry shows that just one of them, not four, let its
    // stand go.
    EXPECT_EQ(fake::calls, std::vector<std::string>{"occupied 7 0"});
    EXPECT_EQ(g_liveTable[1].cs, "WITHSIM");
    // With no request left to withdraw, the row stays and is marked for removal instead.
    EXPECT_EQ(g_liveTable[1].removePending, 1);
    EXPECT_EQ(g_liveTable[2].simState, SimState::buffer);
    ASSERT_EQ(g_liveCreateQueue.size(), 1u);
    EXPECT_EQ(g_liveCreateQueue[0].cs, "OTHER");
    g_liveTable.clear();
    g_liveCreateQueue.clear();
    g_removalQueue.clear();
}

} // namespace
} // namespace qrv
