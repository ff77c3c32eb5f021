// The static parking plan: the wanted number, the four passes with their widening look-back, the order
// in which the candidates are used, and the stands that must stay free.
#include "static_fixture.h"

#include "airports/static_plan.h"
#include "airports/static_search.h"

#include <fmt/format.h>

#include <map>

namespace qrv::test {
namespace {

class StaticPlan : public StaticParkingTest {
protected:
    static std::vector<StandSpec> plainStands(std::size_t n)
    {
        std::vector<StandSpec> out;
        for (std::size_t i = 0; i < n; ++i)
            out.push_back({fmt::format("P{}", i + 1), gridPosition(i)});
        return out;
    }
    // Stand P<n> (1..200) with one option per range of stands; the plan runs Wednesday, half-hour 20.
    //   P1..P20   real today at 20 (offset 0)       P36..P45  real on Tuesday at 20 (week, offset 0)
    //   P21..P30  real today at 17 (offset 3)       P46..P60  soft today at 19 (offset 1)
    //   P31..P35  real today at 9 (offset 11)       P61..P80  soft on Friday at 15 (week, offset 5)
    //   P81..P200 no options
    static std::vector<StandSpec> twoHundredStands()
    {
        std::vector<StandSpec> out = plainStands(200);
        const auto give = [&](std::size_t from, std::size_t to, std::uint32_t day, int halfHour, std::uint32_t real) {
            for (std::size_t n = from; n <= to; ++n)
                out[n - 1].options = {
                    option("SWR", "A320", "", fmt::format("SWR{}", n), "", day, {halfHour}, 1, 1, real)};
        };
        give(1, 20, 3, 20, 1);
        give(21, 30, 3, 17, 1);
        give(31, 35, 3, 9, 1);
        give(36, 45, 2, 20, 1);
        give(46, 60, 3, 19, 0);
        give(61, 80, 5, 15, 0);
        return out;
    }
    static std::map<std::int32_t, int> countByOffset()
    {
        std::map<std::int32_t, int> out;
        for (const StaticCandidate& c : g_staticCandidates)
            ++out[c.fitOffset];
        return out;
    }
};

TEST_F(StaticPlan, WantedNumberOfStaticAircraft)
{
    struct Case {
        std::size_t stands;
        std::int32_t percentage;
        std::int32_t custom;
        std::int32_t maxParkSel;
        std::int64_t wanted;
        std::int32_t shownPercent;
    };
    // clang-format off
    const std::vector<Case> cases{
        {40, 30, -1, 500, 12, 30},
        {3, 30, -1, 500, 1, 33},
        {3, 50, -1, 500, 2, 67},  // 1.5 rounded up
        {1, 0, -1, 500, 1, 100},
        {10, 0, -1, 500, 0, 0},
        {25, 30, 100, 500, 25, 100}, // the custom percentage wins
        {100, 30, -1, 10, 10, 10},   // the user's maximum caps it
        {40, 30, -1, 0, 0, 30},      // static parking off: no maximum, the percentage shown as it is
        {0, 30, -1, 500, 1, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} stands, {}%, custom {}, max {}", c.stands, c.percentage, c.custom, c.maxParkSel));
        loadStands(plainStands(c.stands));
        parking_percentage.value = c.percentage;
        CUSTOM_PARKING_PERCENTAGE.value = c.custom;
        MAX_PARK_SEL.value = c.maxParkSel;
        EXPECT_EQ(lf_wantedStaticCount(), c.wanted);
        EXPECT_EQ(g_mainWindow.maxPark.load(), c.wanted);
        EXPECT_EQ(g_mainWindow.maxParkPercent.load(), c.shownPercent);
    }
}

TEST_F(StaticPlan, FourPassesWidenTheLookBackUpToMaxFit)
{
    loadStands(twoHundredStands());
    WEEK.value = true;
    PARK_SOFT.value = true;
    MAX_FIT.value = 10;
    MAX_FIT_FL.value = 5.0f;
    reservedStand = "P1";
    g_userAcSnapshot.lat = standNamed("P2").lat;
    g_userAcSnapshot.lon = standNamed("P2").lon;
    liveCallsignsCollected({"SWR5"});
    {
        std::lock_guard lock(g_trafficMutex);
        g_trafficReader.collectCallsigns = true;
    }

    lf_calculateStaticParking();

    // Wanted 60 of 200. Real today: 17 at offset 0 (P1 reserved, P2 under the user, SWR5 flying live)
    // and 10 at offset 3; P31..P35 at offset 11 lie beyond MAX_FIT. The week adds 10 real, soft today
    // 15, and soft over the week reaches 60 at offset 5 with 20 found, of which 8 are kept.
    EXPECT_EQ(g_staticCandidates.size(), 60u);
    EXPECT_EQ(countByOffset(), (std::map<std::int32_t, int>{{0, 27}, {1, 15}, {3, 10}, {5, 8}}));
    for (const StaticCandidate& c : g_staticCandidates) {
        EXPECT_GE(c.standId, 3);
        EXPECT_NE(c.standId, 5);
        EXPECT_FALSE(c.standId >= 31 && c.standId <= 35) << c.standId;
        EXPECT_LE(c.standId, 68);
    }
    EXPECT_TRUE(detailOf("P1").reserved);
    EXPECT_TRUE(detailOf("P2").reserved);
    EXPECT_EQ(detailOf("P5").options[0].id, 0);
    // Used from the back: the best fit first.
    EXPECT_EQ(g_staticCandidates.back().fitOffset, 0);
    EXPECT_EQ(g_staticCandidates.front().fitOffset, 5);
    EXPECT_EQ(g_realFitOffset, 11);
    EXPECT_EQ(g_softFitOffset, 5);

    EXPECT_TRUE(logged("27 real positions found, Max fit=5.0 hours, day 3, hh:20 or 11.0 hrs, fit: 6.0 hour\n"));
    EXPECT_TRUE(logged("10 week/real positions found, Max fit=5.0 hours, day 3, hh:20 or 11.0 hrs, fit: 6.0 hour\n"));
    EXPECT_TRUE(logged("15 soft positions found, Max fit=5.0 hours, day 3, hh:20 or 11.0 hrs, fit: 6.0 hour\n"));
    EXPECT_TRUE(logged("20 week/soft positions found, Max fit=5.0 hours, day 3, hh:20 or 11.0 hrs, fit: 3.0 hour\n"));
    EXPECT_TRUE(logged("60 positions (30% vs wanted 30%, with Max fit=5.0 hours)\n\n"));
    EXPECT_TRUE(logged(" (utc) It is day 3 (Wed), 11.0 hours\n"));
    EXPECT_TRUE(g_mainWindow.softMarker.load());
    EXPECT_TRUE(g_mainWindow.weekMarker.load());
    EXPECT_EQ(g_mainWindow.maxPark.load(), 60);
    // The controls stay locked until the candidates are used up; the call signs were taken over.
    EXPECT_EQ(parkCalls, std::vector<std::string>{"disable"});
    EXPECT_EQ(g_liveCallsigns, (std::unordered_set<std::string>{"SWR5"}));
    {
        std::lock_guard lock(g_trafficMutex);
        EXPECT_FALSE(g_trafficReader.collectCallsigns.load());
        EXPECT_TRUE(g_trafficReader.callsigns.empty());
    }

    // The same plan again, deterministic with RANDOM off.
    const auto first = candidateStands();
    lf_calculateStaticParking();
    EXPECT_EQ(candidateStands(), first);

    // The surplus of a pass counts every candidate and the aircraft already there. With 10 parked
    // live aircraft (their stands chosen, as an adjustment marks them) the soft pass reaches 60 stands
    // at offset 1 with 15 found: 52 candidates and 10 aircraft make 62, so its last 2 candidates go.
    g_staticCandidates.clear();
    for (StandDetail& d : standDetails)
        d.chosen = d.adjacent = false;
    for (int n = 81; n <= 90; ++n)
        detailOf(fmt::format("P{}", n)).chosen = true;
    lf_fillPasses(g_timeSlot.load(), 60, 10);
    EXPECT_EQ(g_staticCandidates.size(), 50u);
    EXPECT_EQ(countByOffset(), (std::map<std::int32_t, int>{{0, 27}, {1, 13}, {3, 10}}));
    EXPECT_EQ(g_softFitOffset, 1);
}

TEST_F(StaticPlan, OnlyTheRealPassWithoutWeekAndSoft)
{
    loadStands(twoHundredStands());
    MAX_FIT.value = 10;
    lf_calculateStaticParking();
    EXPECT_EQ(g_staticCandidates.size(), 30u);
    EXPECT_EQ(countByOffset(), (std::map<std::int32_t, int>{{0, 20}, {3, 10}}));
    EXPECT_TRUE(logged("30 positions (15% vs wanted 30%, with Max fit=24.0 hours)\n"));
    EXPECT_FALSE(g_mainWindow.softMarker.load());
    EXPECT_FALSE(g_mainWindow.weekMarker.load());

    // With the widest look-back the real options at 9 are found too, after 12 of 48 searches.
    MAX_FIT.value = 47;
    lf_calculateStaticParking();
    EXPECT_EQ(countByOffset(), (std::map<std::int32_t, int>{{0, 20}, {3, 10}, {11, 5}}));
    EXPECT_TRUE(logged("35 real positions found, Max fit=24.0 hours, day 3, hh:20 or 11.0 hrs, fit: 24.0 hour\n"));
}

TEST_F(StaticPlan, SurplusOfTheLastSearchGoes)
{
    // 10 stands in use now, 30 %: 3 wanted; the search at offset 0 chooses 10, the last 7 go.
    std::vector<StandSpec> stands = plainStands(10);
    for (std::size_t i = 0; i < stands.size(); ++i)
        stands[i].options = {option("SWR", "A320", "", fmt::format("SWR{}", i + 1), "", 3, {20}, 1)};
    loadStands(stands);
    lf_calculateStaticParking();
    EXPECT_EQ(candidateStands(), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_TRUE(logged("10 real positions found, Max fit=24.0 hours, day 3, hh:20 or 11.0 hrs, fit: 0.5 hour\n"));
    EXPECT_TRUE(logged("3 positions (30% vs wanted 30%, with Max fit=24.0 hours)\n"));
}

TEST_F(StaticPlan, NothingToPlanUnlocksTheControls)
{
    struct Case {
        const char* what;
        std::size_t stands;
        std::int32_t maxParkSel;
    };
    for (const Case& c : std::vector<Case>{{"no options", 20, 500}, {"static parking off", 0, 0}}) {
        SCOPED_TRACE(c.what);
        parkCalls.clear();
        loadStands(plainStands(c.stands));
        MAX_PARK_SEL.value = c.maxParkSel;
        lf_calculateStaticParking();
        EXPECT_TRUE(g_staticCandidates.empty());
        EXPECT_EQ(parkCalls, (std::vector<std::string>{"disable", "enable"}));
        EXPECT_TRUE(logged("no parking positions found\n"));
    }
}

TEST_F(StaticPlan, MaxFitHoursOfHalfHours)
{
    for (const auto& [n, hours] : std::vector<std::pair<std::int32_t, float>>{{47, 24.0f},
                                                                              {44, 24.0f},
                                                                              {43, 21.0f},
                                                                              {21, 11.0f},
                                                                              {20, 11.0f},
                                                                              {9, 5.0f},
                                                                              {1, 1.0f},
                                                                              {0, 0.5f},
                                                                              {-3, 0.5f},
                                                                              {48, 24.0f}})
        EXPECT_EQ(lf_maxFitHours(n), hours) << n;
}

TEST_F(StaticPlan, TablesForARunAndCandidatesOfAStandDropped)
{
    loadStands(plainStands(3));
    g_staticCandidates = {{1, 0, "SWR", "A320", "A", "", "", true},
                          {2, 0, "SWR", "A320", "B", "", "", true},
                          {1, 2, "SWR", "A320", "C", "", "", true}};
    EXPECT_TRUE(gf_staticCandidatesRemain());
    gf_dropStaticCandidatesAt(1);
    EXPECT_EQ(candidateStands(), std::vector<std::int32_t>{2});

    g_staticRemovals = {{"X*", 2}};
    g_standUpdates = 4;
    gf_clearParkingTables();
    EXPECT_FALSE(gf_staticCandidatesRemain());
    EXPECT_TRUE(g_staticRemovals.empty());
    EXPECT_TRUE(standTable.empty());
    EXPECT_TRUE(parkAirport.icao.empty());
    EXPECT_EQ(g_standUpdates, 0u);
    gf_reserveParkingTables();
    EXPECT_GE(g_staticCandidates.capacity(), 512u);
    EXPECT_GE(standTable.capacity(), 512u);
}

} // namespace
} // namespace qrv::test
