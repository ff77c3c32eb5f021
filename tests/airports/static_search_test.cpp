// The stand search for static parking: the slot it looks at, which stands and options it takes, the
// options it withdraws, the "stays" mark, and the two option tests of the adjustments.
#include "static_fixture.h"

#include "airports/static_search.h"

#include <fmt/format.h>

#include <functional>
#include <set>

namespace qrv::test {
namespace {

class StandSearch : public StaticParkingTest {
protected:
    // One search at the fixture's slot (Wednesday, half-hour 20) for real options of today.
    static std::vector<StaticCandidate> search(std::uint32_t offset = 0, std::uint32_t kind = kRealOptions,
                                               std::uint32_t today = 1)
    {
        std::vector<StaticCandidate> out;
        lf_searchStands(g_timeSlot.load(), kind, today, offset, out);
        return out;
    }
    static std::vector<std::string> standsOf(const std::vector<StaticCandidate>& v)
    {
        std::vector<std::string> out;
        for (const StaticCandidate& c : v)
            out.push_back(lf_standNameById(static_cast<std::uint32_t>(c.standId)));
        return out;
    }
};

TEST_F(StandSearch, SearchSlotGoesBackOverMidnightAndTheWeek)
{
    struct Case {
        std::uint32_t day, halfHour, offset, wantDay, wantHalfHour;
    };
    for (const Case& c : std::vector<Case>{
             {1, 1, 3, 7, 46}, {3, 20, 0, 3, 20}, {3, 20, 20, 3, 0}, {3, 20, 21, 2, 47}, {7, 0, 47, 6, 1}}) {
        const std::uint64_t slot = gf_slotBefore(gf_makeSlot(c.day, c.halfHour), c.offset);
        EXPECT_EQ(gf_slotWeekday(slot), c.wantDay) << c.day << " " << c.halfHour << " -" << c.offset;
        EXPECT_EQ(gf_slotHalfHour(slot), c.wantHalfHour) << c.day << " " << c.halfHour << " -" << c.offset;
    }
    EXPECT_EQ(gf_halfHoursBetween(gf_makeSlot(7, 47), gf_makeSlot(1, 1)), 2u);

    // Monday half-hour 1, three back: Sunday's option at 46 is found, Monday's at 46 is not.
    g_timeSlot = gf_makeSlot(1, 1);
    loadStands({{"A1", gridPosition(0), 20, 0, false, false, {option("SWR", "A320", "", "SWR1", "", 1, {46}, 1)}},
                {"A2", gridPosition(1), 20, 0, false, false, {option("SWR", "A320", "", "SWR2", "", 7, {46}, 1)}}});
    const auto found = search(3);
    EXPECT_EQ(standsOf(found), std::vector<std::string>{"A2"});
    EXPECT_EQ(found.at(0).fitOffset, 3);
}

TEST_F(StandSearch, WhichStandsAndOptionsAreTaken)
{
    // clang-format off
    loadStands({
        {"S1", gridPosition(0), 20, 0, false, false, {option("SWR", "A320", "HB-1", "SWR1", "", 3, {20}, 1),
                                                      option("KLM", "B738", "PH-1", "KLM1", "", 3, {20}, 2)}},
        {"S2", gridPosition(1), 20, 0, false, false, {option("SWR", "A320", "", "SWR2", "", 3, {19}, 1)}},
        {"S3", gridPosition(2), 20, 0, false, false, {option("SWR", "A320", "", "SWR3", "", 2, {20}, 1)}},
        {"S4", gridPosition(3), 20, 0, false, false, {option("SWR", "A320", "", "SWR4", "", 3, {20}, 1, 1, 0)}},
        {"H5", gridPosition(4), 20, 0, false, true,  {option("SWR", "A320", "", "SWR5", "", 3, {20}, 1)}},
        {"R6", gridPosition(5), 20, 0, false, false, {option("SWR", "A320", "", "SWR6", "", 3, {20}, 1)}},
        {"W7", gridPosition(6), 20, 0, false, false, {option("SWR", "A320", "", "SWR7", "", 3, {20}, 0)}},
    });
    // clang-format on
    detailOf("R6").reserved = true;
    HELICOPTERS.value = false;

    // RANDOM off: the first fitting option of a stand; other days, other half-hours, soft options, a
    // helicopter stand without HELICOPTERS, a reserved stand and a withdrawn option give nothing.
    auto found = search();
    ASSERT_EQ(standsOf(found), std::vector<std::string>{"S1"});
    EXPECT_EQ(found[0].airl, "SWR");
    EXPECT_EQ(found[0].reg, "HB-1");
    EXPECT_TRUE(detailOf("S1").chosen);
    // A chosen stand is not searched again.
    EXPECT_TRUE(search().empty());

    // One back finds S2's option of half-hour 19; soft options only in a soft search; the whole week
    // finds Tuesday's; the helicopter stand with HELICOPTERS on.
    EXPECT_EQ(standsOf(search(1)), std::vector<std::string>{"S2"});
    EXPECT_EQ(standsOf(search(0, kSoftOptions)), std::vector<std::string>{"S4"});
    EXPECT_EQ(standsOf(search(0, kRealOptions, 0)), std::vector<std::string>{"S3"});
    HELICOPTERS.value = true;
    EXPECT_EQ(standsOf(search()), std::vector<std::string>{"H5"});
    EXPECT_FALSE(detailOf("R6").chosen);
    EXPECT_FALSE(detailOf("W7").chosen);
}

TEST_F(StandSearch, NeighboursBecomeAdjacentAndStaticAircraftBesideKeepBigTypesAway)
{
    // N1 and N2 are 30 m apart and overlap; F3 is 40 m from a static A320 on F4: a Boeing 747 beside it
    // would touch (half spans 32 m + 18 m > 40 m), another A320 fits (36 m < 40 m).
    const LatLon f4 = gridPosition(10);
    // clang-format off
    loadStands({
        {"N1", gridPosition(0), 20, 0, false, false, {option("SWR", "A320", "", "SWR1", "", 3, {20}, 1)}, {2}},
        {"N2", metresFrom(gridPosition(0), 90, 30), 20, 0, false, false,
         {option("SWR", "A320", "", "SWR2", "", 3, {20}, 1)}, {1}},
        {"F3", metresFrom(f4, 270, 40), 20, 0, false, false, {option("BAW", "B744", "", "BAW3", "", 3, {20}, 1),
                                                              option("SWR", "A320", "", "SWR3", "", 3, {20}, 2)}, {4}},
        {"F4", f4, 20, 0, false, false, {}, {3}},
    });
    // clang-format on
    staticOn("F4", "SWR9*", "SWR", "A320", "SWR9", "", gf_makeSlot(3, 18));

    const auto found = search();
    EXPECT_EQ(standsOf(found), (std::vector<std::string>{"N1", "F3"}));
    EXPECT_TRUE(detailOf("N2").adjacent);
    EXPECT_EQ(found.at(1).type, "A320");
    // Adjacent stays adjacent for every later search of the plan.
    EXPECT_TRUE(search(1).empty());
}

TEST_F(StandSearch, AnOptionWhoseAircraftIsInUseIsWithdrawn)
{
    loadStands({{"A1",
                 gridPosition(0),
                 20,
                 0,
                 false,
                 false,
                 {option("SWR", "A320", "", "SWR100", "", 3, {19, 20}, 1),
                  option("SWR", "A320", "", "SWR200", "", 3, {19}, 2)}}});
    g_liveCallsigns = {"SWR100_"};
    EXPECT_TRUE(search().empty());
    EXPECT_EQ(detailOf("A1").options[0].id, 0);
    EXPECT_FALSE(detailOf("A1").chosen);
    // A later search with another offset does not see it again.
    const auto found = search(1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].cs, "SWR200");
}

TEST_F(StandSearch, OptionTakenByWhatIsAlreadyInUse)
{
    loadStands({{"A1", gridPosition(0)}, {"A2", gridPosition(1)}});
    const auto withIdentity = [](const std::string& cs, const std::string& cs2, const std::string& reg) {
        return option("SWR", "A320", reg, cs, cs2, 3, {20}, 1);
    };
    struct Case {
        const char* what;
        std::function<void()> arrange;
        StandOption option;
        bool taken;
    };
    const std::vector<Case> cases{
        {"a waiting candidate with the registration",
         [] {
             g_staticCandidates.push_back({1, 0, "SWR", "A320", "X", "", "HB-JLA", true});
         },
         withIdentity("SWR1", "", "HB-JLA"), true},
        {"the call sign flying live", [] { g_liveCallsigns = {"SWR1"}; }, withIdentity("SWR1", "", ""), true},
        {"the second call sign flying live", [] { g_liveCallsigns = {"SWR2_"}; }, withIdentity("SWR1", "SWR2", ""),
         true},
        {"a static aircraft of that flight",
         [] { staticOn("A2", "SWR1*", "SWR", "A320", "SWR1", "", gf_makeSlot(3, 19)); }, withIdentity("SWR1", "", ""),
         true},
        {"a static aircraft of the departing flight",
         [] { staticOn("A2", "SWR1*", "SWR", "A320", "SWR2", "", gf_makeSlot(3, 19)); },
         withIdentity("SWR1", "SWR2", ""), true},
        {"a static aircraft shown under its departure call sign",
         [] { staticOn("A2", "SWR1*", "SWR", "A320", "SWR9", "SWR1", gf_makeSlot(3, 19)); },
         withIdentity("SWR1", "", ""), true},
        {"a static aircraft that departs as the option's second flight",
         [] { staticOn("A2", "SWR9*", "SWR", "A320", "SWR9", "SWR2", gf_makeSlot(3, 19)); },
         withIdentity("SWR1", "SWR2", ""), true},
        {"a static aircraft named by airline and number",
         [] { staticOn("A2", "SWR17*", "SWR", "A320", "", "", gf_makeSlot(3, 19)); }, withIdentity("SWR17", "", ""),
         true},
        {"a waiting candidate that departs as the option's flight",
         [] {
             g_staticCandidates.push_back({1, 0, "SWR", "A320", "SWR9", "SWR1", "", false});
         },
         withIdentity("SWR1", "", ""), true},
        {"a waiting candidate of the flight written with a trailing _",
         [] {
             g_staticCandidates.push_back({1, 0, "SWR", "A320", "SWR1_", "", "", true});
         },
         withIdentity("SWR1", "", ""), true},
        {"a parked live aircraft",
         [] {
             g_liveParkedList.push_back({"SWR1", 2, 10});
         },
         withIdentity("SWR1", "", ""), true},
        // Empty texts are no identity: an aircraft without call sign and registration takes nothing.
        {"a static aircraft without call sign or registration",
         [] { staticOn("A2", "SWR1*", "SWR", "A320", "", "", gf_makeSlot(3, 19)); }, withIdentity("", "", ""), false},
        {"a candidate without call sign or registration",
         [] {
             g_staticCandidates.push_back({2, 0, "SWR", "A320", "", "", "", true});
         },
         withIdentity("", "", ""), false},
        {"a parked live aircraft without call sign",
         [] {
             g_liveParkedList.push_back({"", 2, 10});
         },
         withIdentity("", "", ""), false},
        {"nothing in use", [] {}, withIdentity("SWR1", "SWR2", "HB-JLA"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_staticCandidates.clear();
        g_liveCallsigns.clear();
        g_liveParkedList.clear();
        g_staticTable.clear();
        c.arrange();
        EXPECT_EQ(lf_optionTaken(c.option), c.taken);
    }

    // The aircraft standing on the option's own stand keeps it; on another stand it takes it.
    g_staticTable.clear();
    staticOn("A2", "SWR1*", "SWR", "A320", "SWR1", "", gf_makeSlot(3, 19));
    EXPECT_FALSE(lf_optionTaken(withIdentity("SWR1", "", ""), standNamed("A2").id));
    EXPECT_TRUE(lf_optionTaken(withIdentity("SWR1", "", ""), standNamed("A1").id));

    // So stands with such options fill even when a static aircraft without identity stands already.
    loadStands({{"A1", gridPosition(0), 20, 0, false, false, {option("SWR", "A320", "", "", "", 3, {20}, 1)}},
                {"A2", gridPosition(1), 20, 0, false, false, {option("SWR", "A320", "", "", "", 3, {20}, 1)}},
                {"A3", gridPosition(2)}});
    g_staticTable.clear();
    g_liveParkedList.clear();
    g_staticCandidates.clear();
    staticOn("A3", "SWR7*", "SWR", "A320", "", "", gf_makeSlot(3, 19));
    EXPECT_EQ(search().size(), 2u);
    EXPECT_EQ(detailOf("A1").options[0].id, 1);
}

// Every stand offers the same flights: within one search each flight goes to one stand only, and the
// stands after it take another flight of theirs in a later search.
TEST_F(StandSearch, OneSearchParksAFlightOnOneStandOnly)
{
    const std::vector<StandOption> same{option("EDW", "A320", "", "EDW93D", "", 3, {19, 20}, 1),
                                        option("SWR", "A321", "", "SWR91D", "", 3, {19, 20}, 2)};
    loadStands({{"R1", gridPosition(0), 20, 0, false, false, same},
                {"R3", gridPosition(3), 20, 0, false, false, same},
                {"R4", gridPosition(6), 20, 0, false, false, same}});
    const auto first = search();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].cs, "EDW93D");
    g_staticCandidates = first;
    const auto second = search(1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].cs, "SWR91D");
    EXPECT_NE(second[0].standId, first[0].standId);
}

TEST_F(StandSearch, StaysWhenTheOptionGoesOnIntoTheNextHalfHour)
{
    struct Case {
        const char* what;
        std::uint32_t halfHour;
        StandOption option;
        std::vector<StandOption> others;
        bool stays;
    };
    const std::vector<Case> cases{
        {"no departure call sign", 20, option("SWR", "A320", "", "SWR1", "", 3, {20}, 1), {}, true},
        {"the use goes on", 20, option("SWR", "A320", "", "SWR1", "SWR2", 3, {20, 21}, 1), {}, true},
        {"the use ends now", 20, option("SWR", "A320", "", "SWR1", "SWR2", 3, {19, 20}, 1), {}, false},
        {"at 47, tomorrow's use from 0",
         47,
         option("SWR", "A320", "", "SWR1", "SWR2", 3, {47}, 1),
         {option("SWR", "A320", "", "SWR3", "", 4, {0}, 2)},
         true},
        {"at 47, nothing tomorrow",
         47,
         option("SWR", "A320", "", "SWR1", "SWR2", 3, {47}, 1),
         {option("SWR", "A320", "", "SWR3", "", 5, {0}, 2)},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<StandOption> options{c.option};
        options.insert(options.end(), c.others.begin(), c.others.end());
        loadStands({{"A1", gridPosition(0), 20, 0, false, false, options}});
        g_timeSlot = gf_makeSlot(3, c.halfHour);
        const auto found = search();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].stays, c.stays);
    }
}

TEST_F(StandSearch, RandomOrderKeepsTheOptionOfTheAircraftStandingHere)
{
    RANDOM.value = true;
    loadStands(
        {{"A1",
          gridPosition(0),
          20,
          0,
          false,
          false,
          {option("SWR", "A320", "", "SWR1", "", 3, {20}, 1), option("SWR", "A320", "", "SWR2", "SWR3", 3, {20}, 2),
           option("KLM", "B738", "", "KLM4", "", 3, {20}, 3)}}});
    staticOn("A1", "SWR3*", "SWR", "A320", "SWR2", "SWR3", gf_makeSlot(3, 19));
    for (int i = 0; i < 20; ++i) {
        std::vector<std::int32_t> ids{1, 2, 3};
        lf_orderOptionIds(ids, standNamed("A1"));
        EXPECT_EQ(ids.front(), 2);
    }
    // Without such an aircraft every order turns up, each a permutation.
    g_staticTable.clear();
    std::set<std::int32_t> firsts;
    for (int i = 0; i < 200; ++i) {
        std::vector<std::int32_t> ids{1, 2, 3};
        lf_orderOptionIds(ids, standNamed("A1"));
        std::vector<std::int32_t> sorted = ids;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::int32_t>{1, 2, 3}));
        firsts.insert(ids.front());
    }
    EXPECT_EQ(firsts.size(), 3u);
}

TEST_F(StandSearch, SeenInWindowAndLateYesterday)
{
    FlightInfo ac;
    ac.airl = "SWR";
    ac.type = "A320";
    ac.reg = "HB-JLA";
    const StandOption early = option("SWR", "A320", "HB-JLA", "SWR1", "", 3, {0}, 1);
    const StandOption late = option("SWR", "A320", "HB-JLA", "SWR1", "", 2, {46}, 1);

    // Half-hour 2, window 5: 0..2 tested; then the reach is 3.
    SeenInWindow at2{ac, 3, 2, 5};
    EXPECT_TRUE(lf_optionSeenInWindow(at2, early));
    EXPECT_EQ(at2.reach, -1);
    SeenInWindow none{ac, 3, 2, 5};
    EXPECT_FALSE(lf_optionSeenInWindow(none, option("SWR", "A320", "HB-JLA", "SWR1", "", 3, {3}, 1)));
    EXPECT_EQ(none.reach, 3);
    EXPECT_TRUE(lf_optionSeenLateYesterday(SeenLateYesterday{ac, 2, none.reach}, late));
    EXPECT_FALSE(lf_optionSeenLateYesterday(SeenLateYesterday{ac, 2, 0}, late));

    // Half-hour 10, window 5: 5..10, the reach stays -1.
    SeenInWindow at10{ac, 3, 10, 5};
    EXPECT_FALSE(lf_optionSeenInWindow(at10, option("SWR", "A320", "HB-JLA", "SWR1", "", 3, {4, 11}, 1)));
    EXPECT_EQ(at10.reach, -1);
    EXPECT_TRUE(lf_optionSeenInWindow(at10, option("SWR", "A320", "HB-JLA", "SWR1", "", 3, {5}, 1)));

    // Another registration, airline, type or day is not this aircraft.
    for (const StandOption& other :
         {option("SWR", "A320", "HB-JLB", "", "", 3, {2}, 1), option("KLM", "A320", "HB-JLA", "", "", 3, {2}, 1),
          option("SWR", "A321", "HB-JLA", "", "", 3, {2}, 1), option("SWR", "A320", "HB-JLA", "", "", 4, {2}, 1)}) {
        SeenInWindow w{ac, 3, 2, 5};
        EXPECT_FALSE(lf_optionSeenInWindow(w, other));
    }
}

TEST_F(StandSearch, AFailureEndsTheSearchWithALogLine)
{
    loadStands({{"A1", gridPosition(0), 20, 0, false, false, {option("SWR", "A320", "", "SWR1", "", 3, {20}, 1)}}});
    // A stand table without its details, as a broken load would leave it.
    standDetails.pop_back();
    EXPECT_TRUE(search().empty());
    EXPECT_NE(logText().find("==> lf_searchStands: day: [3,20], offset 0: "), std::string::npos);
}

} // namespace
} // namespace qrv::test
