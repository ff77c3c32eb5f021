// The traffic queue's bound and pace: how many reports the tick takes for a backlog, which reports make
// room at the bound, and which count as too old to play.
#include "traffic/engine/traffic_queue.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

using namespace qrv;

namespace {

class TrafficQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::lock_guard lock(g_trafficMutex);
        gf_clearTrafficQueue();
    }
    void TearDown() override
    {
        std::lock_guard lock(g_trafficMutex);
        gf_clearTrafficQueue();
    }
    static void queue(std::uint32_t hexid, std::int32_t playTick = 3000)
    {
        TrafficRecord r;
        r.hexid = hexid;
        r.sample.playTick = playTick;
        gf_queueTrafficReport(std::move(r));
    }
    // Fills the queue to its bound: first `own` reports of one aircraft, then one report each of others.
    static void fillToTheBound(std::uint32_t aircraft, std::uint32_t own)
    {
        for (std::uint32_t i = 0; i < own; ++i) queue(aircraft);
        for (std::uint32_t i = own; i < kMaxQueuedReports; ++i) queue(7000000 + i);
    }
};

TEST_F(TrafficQueueTest, TheTicksPaceGrowsWithTheBacklog)
{
    const std::vector<std::pair<std::size_t, int>> cases = {
        {0, 2}, {1, 2}, {200, 2}, {201, 3}, {208, 3}, {209, 4}, {304, 15}, {305, 16}, {5000, 16}};
    std::lock_guard lock(g_trafficMutex);
    for (const auto& [waiting, take] : cases) {
        gf_clearTrafficQueue();
        for (std::size_t i = 0; i < waiting; ++i) queue(4000000 + static_cast<std::uint32_t>(i));
        EXPECT_EQ(gf_reportsToTake(), take) << waiting << " waiting";
    }
}

TEST_F(TrafficQueueTest, AtTheBoundTheOldestReportMakesRoom)
{
    std::lock_guard lock(g_trafficMutex);
    fillToTheBound(4000001, 1);
    const std::uint64_t full = g_trafficDrops.queueFull.load();
    queue(4000002);
    EXPECT_EQ(g_trafficQueue.size(), kMaxQueuedReports);
    EXPECT_EQ(g_trafficDrops.queueFull.load() - full, 1u);
    EXPECT_EQ(g_trafficQueue.front().hexid, 7000001u); // 4000001's report went
    EXPECT_EQ(g_trafficQueue.back().hexid, 4000002u);
}

TEST_F(TrafficQueueTest, AtTheBoundAnAircraftHoldingItsShareLosesItsOwnReport)
{
    std::lock_guard lock(g_trafficMutex);
    fillToTheBound(4000001, kMaxQueuedPerAircraft);
    const std::uint64_t own = g_trafficDrops.aircraftFull.load();
    const std::uint64_t full = g_trafficDrops.queueFull.load();
    queue(4000001); // the flooding sender
    EXPECT_EQ(g_trafficDrops.aircraftFull.load() - own, 1u);
    EXPECT_EQ(g_trafficDrops.queueFull.load() - full, 0u);
    EXPECT_EQ(g_trafficQueue.back().hexid, 7000000u + kMaxQueuedReports - 1);
    queue(4000002); // anyone else still gets in, at the cost of the oldest report
    EXPECT_EQ(g_trafficQueue.back().hexid, 4000002u);
    EXPECT_EQ(g_trafficDrops.queueFull.load() - full, 1u);
    // The room was made by one of the flooder's own reports: it holds fewer places and gets in again.
    queue(4000001);
    EXPECT_EQ(g_trafficQueue.back().hexid, 4000001u);
    EXPECT_EQ(g_trafficDrops.aircraftFull.load() - own, 1u);
    // Below the bound there is no share: a queue the tick does not drain takes every report.
    gf_clearTrafficQueue();
    for (std::uint32_t i = 0; i < 2 * kMaxQueuedPerAircraft; ++i) queue(4000001);
    EXPECT_EQ(g_trafficQueue.size(), 2 * kMaxQueuedPerAircraft);
}

// The shares are counted only near the bound: a queue that drained far below it and filled up again
// still knows how many places each aircraft holds.
TEST_F(TrafficQueueTest, SharesHoldAfterTheQueueDrainedAndFilledAgain)
{
    std::lock_guard lock(g_trafficMutex);
    for (std::uint32_t i = 0; i < kMaxQueuedReports - kMaxQueuedPerAircraft; ++i) queue(7000000 + i);
    for (std::uint32_t i = 0; i < kMaxQueuedPerAircraft; ++i) queue(4000001);
    queue(4000002); // at the bound: counted now
    while (g_trafficQueue.size() > kMaxQueuedReports / 4) gf_dropTakenTrafficReport();
    for (std::uint32_t i = 0; g_trafficQueue.size() < kMaxQueuedReports; ++i) queue(8000000 + i);
    const std::uint64_t own = g_trafficDrops.aircraftFull.load();
    queue(4000001);
    EXPECT_EQ(g_trafficDrops.aircraftFull.load() - own, 1u);
    queue(4000003);
    EXPECT_EQ(g_trafficQueue.back().hexid, 4000003u);
    EXPECT_EQ(g_trafficDrops.aircraftFull.load() - own, 1u);
}

TEST_F(TrafficQueueTest, OnlyABacklogLosesWhatCanNoLongerBePlayed)
{
    std::lock_guard lock(g_trafficMutex);
    const std::uint64_t tooOld = g_trafficDrops.tooOld.load();
    // Calm: a report whose play tick has come is still handed to the intake.
    queue(4000001, 90);
    EXPECT_EQ(gf_dropUnplayableReports(100), 0u);
    // A backlog: the reports in front whose play tick has come, up to the first one still to play.
    gf_clearTrafficQueue();
    queue(4000001, 99);
    queue(4000002, 100);
    queue(4000003, 101);
    queue(4000004, 50); // behind a playable one: left to the intake
    for (std::uint32_t i = 0; i < kCalmBacklogReports; ++i) queue(5000000 + i, 3100);
    EXPECT_EQ(gf_dropUnplayableReports(100), 2u);
    EXPECT_EQ(g_trafficQueue.front().hexid, 4000003u);
    EXPECT_EQ(g_trafficDrops.tooOld.load() - tooOld, 2u);

    // Across the wrap of the tick counter.
    gf_clearTrafficQueue();
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    const std::int32_t min = std::numeric_limits<std::int32_t>::min();
    queue(4000001, max - 5);  // came 10 ticks ago
    queue(4000002, min + 10); // still to come
    for (std::uint32_t i = 0; i < kCalmBacklogReports; ++i) queue(5000000 + i, min + 3000);
    EXPECT_EQ(gf_dropUnplayableReports(min + 4), 1u);
    EXPECT_EQ(g_trafficQueue.front().hexid, 4000002u);
}

} // namespace
