// Parking adjustments: every static aircraft set against a fresh plan around the parked live aircraft,
// kept, renamed for its departure, or removed, new ones added, and the total trimmed to the wanted number.
#include "static_fixture.h"

#include "airports/parking_adjustments.h"
#include "airports/static_aircraft.h"
#include "airports/static_plan.h"
#include "traffic/engine/removal.h"
#include "traffic/motion/collisions.h"

#include <fmt/format.h>

namespace qrv::test {
namespace {

class ParkingAdjustment : public StaticParkingTest {
protected:
    void SetUp() override
    {
        StaticParkingTest::SetUp();
        CUSTOM_PARKING_PERCENTAGE.value = 100;
    }
    // The simulator's reports of the queued removals, as the engine takes them.
    static void simulatorRemovesQueued()
    {
        while (!g_removalQueue.empty()) {
            gf_removeFlightPlan(g_removalQueue.front());
            g_removalQueue.pop_front();
        }
    }
    static void makeAllCandidates()
    {
        while (!g_staticCandidates.empty())
            lf_detcs();
    }
    static std::vector<std::string> staticCallsigns(SimState state)
    {
        std::vector<std::string> out;
        for (const StaticAc& s : g_staticTable)
            if (s.simState == state)
                out.push_back(fmt::format("{}@{}", s.cs, lf_standNameById(s.standId)));
        return out;
    }
};

TEST_F(ParkingAdjustment, NothingChangedKeepsEveryStaticAircraft)
{
    std::vector<StandSpec> stands;
    for (std::size_t i = 0; i < 4; ++i)
        stands.push_back(
            {fmt::format("S{}", i + 1),
             gridPosition(i),
             20,
             0,
             false,
             false,
             {option("SWR", "A320", fmt::format("HB-JL{}", i), fmt::format("SWR{}", i + 1), "", 3, {20}, 1)}});
    loadStands(stands);
    CUSTOM_PARKING_PERCENTAGE.value = 50;
    lf_calculateStaticParking();
    makeAllCandidates();
    for (StaticAc& s : g_staticTable)
        s.simState = SimState::active;
    ASSERT_EQ(staticCallsigns(SimState::active), (std::vector<std::string>{"SWR2*@S2", "SWR1*@S1"}));

    gf_adjustStaticParking();
    EXPECT_TRUE(logged("Parking adjustments: 0 to be removed, 0 to be added\n\n"));
    EXPECT_TRUE(g_staticCandidates.empty());
    EXPECT_EQ(staticCallsigns(SimState::active), (std::vector<std::string>{"SWR2*@S2", "SWR1*@S1"}));
    EXPECT_EQ(g_keptStatics.size(), 2u);
}

TEST_F(ParkingAdjustment, KeepsRenamesRemovesAndAdds)
{
    g_timeSlot = gf_makeSlot(3, 30);
    // clang-format off
    loadStands({
        // Still on its stand now.
        {"K1", gridPosition(0), 20, 0, false, false, {option("SWR", "A320", "HB-JLA", "SWR1", "", 3, {28, 29, 30, 31}, 1)}},
        // Its arrival flight's use ends with this half-hour: it becomes its departure flight SWR3.
        {"K2", gridPosition(1), 20, 0, false, false, {option("SWR", "A320", "HB-JLB", "SWR2", "SWR3", 3, {26, 27, 28, 29, 30}, 1)}},
        // Its flight is flying live now.
        {"K3", gridPosition(2), 20, 0, false, false, {option("SWR", "A320", "HB-JLC", "SWR4", "", 3, {29}, 1)}},
        // Another aircraft came to its stand after it (at 28, it at 20): it goes, that one comes.
        {"K4", gridPosition(3), 20, 0, false, false, {option("KLM", "B738", "PH-BXB", "KLM6", "", 3, {28}, 1)}},
        // The other aircraft came earlier (at 18): it stays, that one is not made.
        {"K5", gridPosition(4), 20, 0, false, false, {option("KLM", "B738", "PH-BXC", "KLM8", "", 3, {18}, 1)}},
        // Not seen since Tuesday morning.
        {"K6", gridPosition(5), 20, 0, false, false, {option("SWR", "A320", "HB-JLD", "SWR10", "", 2, {10}, 1)}},
        // A free stand in use now.
        {"F1", gridPosition(6), 20, 0, false, false, {option("SWR", "A320", "HB-JLE", "SWR9", "", 3, {30}, 1)}},
    });
    // clang-format on
    staticOn("K1", "SWR1*", "SWR", "A320", "SWR1", "", gf_makeSlot(3, 28), "HB-JLA");
    staticOn("K2", "SWR2*", "SWR", "A320", "SWR2", "SWR3", gf_makeSlot(3, 26), "HB-JLB");
    staticOn("K3", "SWR4*", "SWR", "A320", "SWR4", "", gf_makeSlot(3, 29), "HB-JLC");
    staticOn("K4", "KLM5*", "KLM", "B738", "KLM5", "", gf_makeSlot(3, 20), "PH-BXA");
    staticOn("K5", "KLM7*", "KLM", "B738", "KLM7", "", gf_makeSlot(3, 20), "PH-BXD");
    staticOn("K6", "SWR10*", "SWR", "A320", "SWR10", "", gf_makeSlot(2, 10), "HB-JLD");
    liveCallsignsCollected({"SWR4"});

    gf_adjustStaticParking();

    EXPECT_TRUE(logged("Parking adjustments: 4 to be removed, 3 to be added\n\n"));
    EXPECT_EQ(staticCallsigns(SimState::active), (std::vector<std::string>{"SWR1*@K1", "KLM7*@K5"}));
    EXPECT_EQ(staticCallsigns(SimState::removingfromsim),
              (std::vector<std::string>{"SWR2*@K2", "SWR4*@K3", "KLM5*@K4", "SWR10*@K6"}));
    // Taken from the back: the best fit first; the renamed one keeps its arrival, four half-hours ago.
    ASSERT_EQ(g_staticCandidates.size(), 3u);
    EXPECT_EQ(candidateStands(), (std::vector<std::int32_t>{2, 4, 7}));
    const StaticCandidate& renamed = g_staticCandidates[0];
    EXPECT_EQ(renamed.fitOffset, 4);
    EXPECT_EQ(renamed.cs, "SWR2");
    EXPECT_EQ(renamed.cs2, "SWR3");
    EXPECT_FALSE(renamed.stays);
    EXPECT_EQ(g_staticCandidates[1].fitOffset, 2);
    EXPECT_EQ(g_keptStatics.size(), 2u);
    EXPECT_TRUE(g_staticRemovals.empty());

    // Once the simulator has removed them, the new ones are made on the freed stands.
    simulatorRemovesQueued();
    makeAllCandidates();
    EXPECT_EQ(staticCallsigns(SimState::adding2sim), (std::vector<std::string>{"SWR9*@F1", "KLM6*@K4", "SWR3*@K2"}));
    EXPECT_EQ(g_staticTable.back().arrivalSlot, gf_makeSlot(3, 26));
}

TEST_F(ParkingAdjustment, SeenLateYesterdayStays)
{
    // Half-hour 2; the real pass ends at offset 5 (S2's use at Tuesday 45), so the window reaches three
    // half-hours into Tuesday, where the static aircraft on S1 was last seen at 46 (a soft use, which no
    // real pass plans).
    g_timeSlot = gf_makeSlot(3, 2);
    const StandOption lastSeen = option("SWR", "A320", "HB-JLA", "SWR1", "", 2, {46}, 1, 1, 0);
    CUSTOM_PARKING_PERCENTAGE.value = 34; // 1 of 3
    loadStands({{"S1", gridPosition(0), 20, 0, false, false, {lastSeen}},
                {"S2", gridPosition(1), 20, 0, false, false, {option("SWR", "A320", "HB-JLB", "SWR2", "", 2, {45}, 1)}},
                {"S3", gridPosition(2)}});
    staticOn("S1", "SWR1*", "SWR", "A320", "SWR1", "", gf_makeSlot(2, 46), "HB-JLA");
    gf_adjustStaticParking();
    EXPECT_EQ(g_realFitOffset, 5);
    EXPECT_EQ(staticCallsigns(SimState::active), std::vector<std::string>{"SWR1*@S1"});

    // When the real pass ends one half-hour back, the window stays within today: removed.
    loadStands({{"S1", gridPosition(0), 20, 0, false, false, {lastSeen}},
                {"S2", gridPosition(1), 20, 0, false, false, {option("SWR", "A320", "HB-JLB", "SWR2", "", 3, {1}, 1)}},
                {"S3", gridPosition(2)}});
    g_staticTable.clear();
    staticOn("S1", "SWR1*", "SWR", "A320", "SWR1", "", gf_makeSlot(2, 46), "HB-JLA");
    gf_adjustStaticParking();
    EXPECT_EQ(g_realFitOffset, 1);
    EXPECT_EQ(staticCallsigns(SimState::removingfromsim), std::vector<std::string>{"SWR1*@S1"});
}

TEST_F(ParkingAdjustment, MoreParkedLiveAircraftThanWanted)
{
    std::vector<StandSpec> stands;
    for (std::size_t i = 0; i < 20; ++i)
        stands.push_back({fmt::format("S{}", i + 1), gridPosition(i)});
    loadStands(stands);
    CUSTOM_PARKING_PERCENTAGE.value = 30; // 6 of 20
    INITIAL_LOAD_ONLY.value = true;       // none goes for having stood too long
    for (int i = 0; i < 10; ++i)
        liveParkedOn(fmt::format("S{}", i + 1), fmt::format("LIV{}", i + 1), 10.0 * (i + 1));
    gf_adjustStaticParking();
    EXPECT_TRUE(logged("Parking adjustments: 4 more live ac than wanted\n"));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(g_liveTable[static_cast<std::size_t>(i)].simState,
                  i >= 6 ? SimState::removingfromsim : SimState::active)
            << i;
    EXPECT_EQ(g_liveParkedList.size(), 6u);
    // Their stands and neighbours take no candidate.
    EXPECT_TRUE(detailOf("S1").chosen);
    EXPECT_FALSE(detailOf("S7").chosen);
}

TEST_F(ParkingAdjustment, WantedZeroRemovesEveryStaticAircraftButNoLiveOne)
{
    loadStands({{"S1", gridPosition(0), 20, 0, false, false, {option("SWR", "A320", "HB-JLA", "SWR1", "", 3, {20}, 1)}},
                {"S2", gridPosition(1)}});
    staticOn("S1", "SWR1*", "SWR", "A320", "SWR1", "", gf_makeSlot(3, 20), "HB-JLA");
    liveParkedOn("S2", "LIV1", 10);
    MAX_PARK_SEL.value = 0;
    gf_adjustStaticParking();
    EXPECT_EQ(staticCallsigns(SimState::removingfromsim), std::vector<std::string>{"SWR1*@S1"});
    EXPECT_EQ(g_liveTable[0].simState, SimState::active);
    EXPECT_TRUE(logged("Parking adjustments: 1 to be removed, 0 to be added\n"));
}

TEST_F(ParkingAdjustment, TrimmingDropsCandidatesThenTheEarliestKeptThenTheLongestParkedLive)
{
    loadStands({{"S1", gridPosition(0)}, {"S2", gridPosition(1)}, {"S3", gridPosition(2)}, {"S4", gridPosition(3)}});
    g_staticCandidates = {{1, 0, "SWR", "A320", "C1", "", "", true}};
    g_keptStatics = {{"K1*", "K1", "", "", "SWR", "A320", 3, 20, 2, false},
                     {"K2*", "K2", "", "", "SWR", "A320", 3, 10, 3, false}};
    liveParkedOn("S4", "LIV1", 10);
    g_liveParkedList = {{"LIV1", 4, 10}};
    lf_trimToWanted(1);
    EXPECT_TRUE(g_staticCandidates.empty());
    EXPECT_TRUE(g_keptStatics.empty());
    ASSERT_EQ(g_staticRemovals.size(), 2u);
    EXPECT_EQ(g_staticRemovals[0].cs, "K2*");
    EXPECT_EQ(g_liveTable[0].simState, SimState::active);

    g_staticRemovals.clear();
    lf_trimToWanted(0);
    EXPECT_EQ(g_liveTable[0].simState, SimState::active);
    g_liveParkedList = {{"LIV1", 4, 10}, {"LIV1", 4, 10}};
    lf_trimToWanted(1);
    EXPECT_EQ(g_liveTable[0].simState, SimState::removingfromsim);
    EXPECT_EQ(g_liveParkedList.size(), 1u);
}

} // namespace
} // namespace qrv::test
