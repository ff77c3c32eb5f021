// The live tables' reserve at the first connection and their clearing before a restart.
#include "traffic/engine/live_tables.h"

#include <gtest/gtest.h>

#include "foundation/time_slot.h"
#include "foundation/window_state.h"
#include "support/fakes/neighbours.h"
#include "traffic/engine/flight_plan.h"
#include "traffic/realtraffic/traffic_reader.h"
#include "traffic/realtraffic/weather_datagram.h"

using namespace qrv;

// The expected count of 1 covers both calls below, so one of them must reserve the parking and the
// other must leave it alone.
TEST(LiveTables, ReservedOncePerProcess)
{
    fake::installNeighbourFakes();
    gf_reserveLiveTables();
    // Lower bounds, since a vector may allocate more than it was asked for. Capacity matters
    // because appending within it moves no element, so references into the table stay valid.
    EXPECT_GE(g_liveTable.capacity(), 512u);
    EXPECT_GE(g_staticTable.capacity(), 256u);
    EXPECT_GE(g_simEventQueue.capacity(), 256u);
    EXPECT_GE(g_pendingActivations.capacity(), 128u);
    EXPECT_GE(g_addingStack.capacity(), 64u);
    EXPECT_GE(g_ghostCallsigns.capacity(), 64u);
    gf_reserveLiveTables();
    EXPECT_EQ(fake::answers.parkingReserves, 1);
}

TEST(LiveTables, ClearingForARestartKeepsTheTickCounterAndTheTwinList)
{
    fake::installNeighbourFakes();
    StreamSample s;
    // Each container gets one entry first; on an empty one the checks after the clear would pass
    // even if the clear skipped it.
    g_liveTable.emplace_back(s, AcInfo{}, 0.0);
    g_staticTable.emplace_back();
    g_addingStack.push_back(4000001);
    g_liveCreateQueue.emplace_back();
    g_staticCreateQueue.emplace_back();
    g_removalQueue.push_back(200);
    g_ghostCallsigns.push_back("SWR18K_");
    g_simEventQueue.emplace_back();
    g_pendingActivations.emplace_back();
    // The same id as in g_addingStack: that entry has to go while this one stays.
    g_twinCheckList = {4000001};
    g_fastRangeRequest = true;
    // Differs from the 1013 expected after the clear, so an untouched value shows.
    g_qnh.store(990);
    g_timeSlot.store(0x500000003ull);
    liveryByHexid[4000001] = "Airbus A320 Swiss";
    unmatchedAircraft.insert("SWR A320 HB-JLT");
    // Together 14; a single counter left uncleared would still give a sum of 3, 2 or 9.
    g_mainWindow.liveCount.store(3);
    g_mainWindow.parkedLiveCount.store(2);
    g_mainWindow.staticCount.store(9);
    // The elevation and the airport are set and read back separately, so the clear has to undo
    // both.
    g_trafficReader.setParkElevation(1416.0);
    g_trafficReader.setParkAirport({true, {47.46, 8.55}, 1416.0});
    {
        // The lock ends with this block and is not held while gf_clearLiveTables runs.
        std::lock_guard lock(g_trafficMutex);
        g_trafficQueue.emplace_back();
    }
    // Not zero, so that a reset of the counter would be noticed.
    g_tickCounter.store(123456);

    gf_clearLiveTables();

    EXPECT_TRUE(g_liveTable.empty());
    EXPECT_TRUE(g_staticTable.empty());
    EXPECT_TRUE(g_addingStack.empty());
    EXPECT_TRUE(g_liveCreateQueue.empty());
    EXPECT_TRUE(g_staticCreateQueue.empty());
    EXPECT_TRUE(g_removalQueue.empty());
    EXPECT_TRUE(g_ghostCallsigns.empty());
    EXPECT_TRUE(g_simEventQueue.empty());
    EXPECT_TRUE(g_pendingActivations.empty());
    EXPECT_TRUE(g_trafficQueue.empty());
    EXPECT_FALSE(g_fastRangeRequest);
    EXPECT_EQ(g_qnh.load(), 1013);
    EXPECT_EQ(g_timeSlot.load(), 0u);
    EXPECT_TRUE(liveryByHexid.empty());
    EXPECT_TRUE(unmatchedAircraft.empty());
    EXPECT_EQ(g_mainWindow.liveCount.load() + g_mainWindow.parkedLiveCount.load() + g_mainWindow.staticCount.load(),
              0u);
    EXPECT_FALSE(g_trafficReader.parkElevation().has_value());
    EXPECT_FALSE(g_trafficReader.parkAirport().set);
    EXPECT_EQ(fake::answers.parkingClears, 1);
    // Not touched: the tick counter runs for the life of the process, the twin list is kept.
    EXPECT_EQ(g_tickCounter.load(), 123456);
    EXPECT_EQ(g_twinCheckList, (std::list<std::uint32_t>{4000001}));
}
