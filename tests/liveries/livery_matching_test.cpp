// Livery matching of live and static aircraft over small installed livery sets, and the matching
// summary in the log.
#include "liveries/livery_matching.h"

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dbase/dbase_queries.h"
#include "foundation/parameter_table.h"
#include "livery_tables_fixture.h"
#include "traffic/engine/aircraft.h"
#include "traffic/engine/flight_plan.h"
#include "traffic/engine/stand_table.h"

namespace qrv {
namespace {

using testing::HasSubstr;
using testing::Not;
using test::livery;

constexpr const char* kKlm = "Boeing 737-800 KLM";
constexpr const char* kWhite = "Boeing 737-800 white";

// The step counters and the two sets of failed creations are global, so they are emptied both
// before and after each test; a leftover title would silently be skipped by the next match.
class LiveryMatching : public test::LiveryTablesFixture {
protected:
    LiveryMatching()
    {
        matchesAtStep.fill(0);
        notCreatedLiveries.clear();
        notCreatedAircraft.clear();
        stand.name = "A12";
    }
    ~LiveryMatching() override
    {
        MATCHING_DEPTH.value = MATCHING_DEPTH.defaultValue;
        matchesAtStep.fill(0);
        notCreatedLiveries.clear();
        notCreatedAircraft.clear();
    }

    static LiveAc aircraft(const std::string& airl, const std::string& type, const std::string& reg = {},
                           bool cargo = false)
    {
        LiveAc ac;
        ac.airl = airl;
        ac.type = type;
        ac.reg = reg;
        ac.cs = "TST123";
        // The category is derived from the type because the matching steps depend on it: large,
        // heavy and small aircraft are treated differently.
        ac.category = gf_aircraftCategory(type);
        ac.cargo = cargo ? 1 : 0;
        return ac;
    }
    // The live match of a fresh aircraft: its title ("" for none).
    static std::string live(const std::string& airl, const std::string& type, const std::string& reg = {},
                            bool cargo = false)
    {
        LiveAc ac = aircraft(airl, type, reg, cargo);
        gf_matchLiveryLive(ac);
        return std::string(ac.title);
    }
    // The static match at `stand`: its title, "" when it returned false.
    std::string parked(const std::string& airl, const std::string& type, const std::string& reg = {})
    {
        // Uses the member stand, so a test can set stand.cargo beforehand. The check ties the
        // return value to the title: true with an empty title, or false with a filled one, fails
        // the calling test.
        LiveAc ac = aircraft(airl, type, reg);
        const bool found = gf_matchLiveryStatic(ac, stand);
        EXPECT_EQ(found, !ac.title.empty());
        return std::string(ac.title);
    }
    // Steps that are not named stay 0, so a comparison also proves that no other step counted a
    // match. at throws for a step outside the array.
    static std::array<std::int32_t, kMatchSteps> counts(std::initializer_list<std::pair<int, int>> nonZero)
    {
        std::array<std::int32_t, kMatchSteps> out{};
        for (const auto& [step, n] : nonZero)
            out.at(static_cast<std::size_t>(step)) = n;
        return out;
    }

    Stand stand;
};

TEST_F(LiveryMatching, RegistrationSteps)
{
    install({livery("KLM", "B738", kKlm, "PH-BXA"), livery("DLH", "B748", "Boeing 747-8 Lufthansa Retro")});
    // This ties D-ABYT to its title and gives step 0. PH-BXA stands in the livery record itself
    // and is found at step 1 although airline and type differ. PHBXA without the hyphen is
    // unknown, so airline and type decide at step 2; the title is the same, and the counters alone
    // show the difference.
    lf_applyRegcodeEntries({{"Boeing 747-8 Lufthansa Retro", {"D-ABYT"}, true}});

    LiveAc unique = aircraft("DLH", "B748", "D-ABYT");
    gf_matchLiveryLive(unique);
    EXPECT_EQ(unique.title, "Boeing 747-8 Lufthansa Retro");
    EXPECT_EQ(live("XXX", "A320", "PH-BXA"), kKlm);
    // Looked up exactly as carried: no variant of the registration is tried.
    EXPECT_EQ(live("KLM", "B738", "PHBXA"), kKlm);
    EXPECT_EQ(matchesAtStep, counts({{0, 1}, {1, 1}, {2, 1}}));
    EXPECT_THAT(log(), HasSubstr(fmt::format("\n          {} =0= Boeing 747-8 Lufthansa Retro\n", acText(unique))));
}

TEST_F(LiveryMatching, DepthOneIsTheRegistrationOnly)
{
    MATCHING_DEPTH.value = 1;
    install({livery("KLM", "B738", kKlm, "PH-BXA")});
    // Airline and type fit, but at depth 1 an aircraft without a registration has nothing to be
    // looked up by.
    EXPECT_EQ(live("KLM", "B738"), "");
    EXPECT_EQ(live("KLM", "B738", "PH-BXA"), kKlm);
    EXPECT_EQ(parked("KLM", "B738", "PH-BXB"), "");
    EXPECT_EQ(matchesAtStep, counts({{1, 1}}));
    EXPECT_THAT(log(), HasSubstr(fmt::format("\nA12     : {} no livery match ...\n",
                                             csRegAirlTypeText(aircraft("KLM", "B738", "PH-BXB")))));
}

TEST_F(LiveryMatching, CargoFallsBackToPaxOnlyForItsAirline)
{
    // Neither livery is a cargo one. The cargo B738 takes the passenger livery of its own airline
    // at step 2. For the C172 of another airline step 5 helps the passenger aircraft, while the
    // cargo one goes without and adds no count.
    install({livery("KLM", "B738", kKlm), livery("AAA", "C172", "Cessna 172 AAA")});
    EXPECT_EQ(live("KLM", "B738", "", true), kKlm);
    EXPECT_EQ(live("EZY", "C172", "", false), "Cessna 172 AAA");
    EXPECT_EQ(live("EZY", "C172", "", true), "");
    EXPECT_EQ(matchesAtStep, counts({{2, 1}, {5, 1}}));
}

TEST_F(LiveryMatching, SpecialLiveriesOnlyWhenEveryCandidateIsSpecial)
{
    install({livery("KLM", "B738", "B738 KLM a"), livery("KLM", "B738", "B738 KLM b"), livery("KLM", "B738", "B738 KLM c"),
             livery("SWR", "A320", "A320 SWR a"), livery("SWR", "A320", "A320 SWR b")});
    // Titles listed with a registration are special. Of the B738 titles c stays ordinary and wins;
    // both A320 titles are special, so the first is used as a last resort.
    lf_applyRegcodeEntries({{"B738 KLM a", {"PH-AAA"}, true},
                            {"B738 KLM b", {"PH-BBB"}, true},
                            {"A320 SWR a", {"HB-AAA"}, true},
                            {"A320 SWR b", {"HB-BBB"}, true}});
    EXPECT_EQ(live("KLM", "B738"), "B738 KLM c");
    EXPECT_EQ(live("SWR", "A320"), "A320 SWR a");
    RANDOM.value = true;
    std::set<std::string> klm;
    std::set<std::string> swr;
    // If both A320 titles are drawn with equal chance, one of them is missed in 100 draws with a
    // probability of 2 to the power of -99, so the check on the full set is dependable.
    for (int i = 0; i < 100; ++i) {
        klm.insert(live("KLM", "B738"));
        swr.insert(live("SWR", "A320"));
    }
    EXPECT_EQ(klm, (std::set<std::string>{"B738 KLM c"}));
    EXPECT_EQ(swr, (std::set<std::string>{"A320 SWR a", "A320 SWR b"}));
}

TEST_F(LiveryMatching, TitlesThatCouldNotBeCreatedAreSkipped)
{
    install({livery("KLM", "B738", kKlm)});
    notCreatedLiveries.insert(kKlm);
    EXPECT_EQ(live("KLM", "B738"), "");
    EXPECT_EQ(parked("KLM", "B738"), "");
    EXPECT_EQ(matchesAtStep, counts({}));
    EXPECT_THAT(log(), Not(HasSubstr(kKlm)));
    EXPECT_THAT(log(), HasSubstr("no livery match ...\n"));

    // With a generic livery behind it, both variants go on to it.
    gf_clearLiveryTables();
    // notCreatedLiveries still holds the first title, so installing it again does not help and the
    // ZZZ livery is taken at step 4. The static match finds it too but is not counted, hence 1 and
    // not 2.
    install({livery("KLM", "B738", kKlm), livery("ZZZ", "B738", kWhite)});
    EXPECT_EQ(live("KLM", "B738"), kWhite);
    EXPECT_EQ(parked("KLM", "B738"), kWhite);
    EXPECT_EQ(matchesAtStep, counts({{4, 1}}));
}

TEST_F(LiveryMatching, GenericLiveriesOfLargeAircraftByDepth)
{
    // ZZZ marks a generic livery. At depth 3 the PVT aircraft gets it, counted under step 4; at
    // depth 4 the EZY aircraft gets it as well, which makes 2. The heavy B77W stays without a
    // title at both depths.
    install({livery("ZZZ", "B738", kWhite), livery("KLM", "B77W", "Boeing 777 KLM")});
    MATCHING_DEPTH.value = 3;
    EXPECT_EQ(live("PVT", "B738"), kWhite);  // the private aircraft's own step
    EXPECT_EQ(live("EZY", "B738"), "");      // Large: generic only at depth 4
    EXPECT_EQ(live("DLH", "B77W"), "");      // Heavy: never another airline's livery
    EXPECT_EQ(parked("EZY", "B738"), "");
    MATCHING_DEPTH.value = 4;
    EXPECT_EQ(live("EZY", "B738"), kWhite);
    EXPECT_EQ(live("DLH", "B77W"), "");
    EXPECT_EQ(parked("EZY", "B738"), kWhite);
    EXPECT_EQ(matchesAtStep, counts({{4, 2}}));

    notCreatedLiveries.insert(kWhite);
    EXPECT_EQ(live("PVT", "B738"), "");
    EXPECT_EQ(matchesAtStep, counts({{4, 2}}));
}

TEST_F(LiveryMatching, SmallAircraftTakeAnyLiveryOfTheirModelOrASimilarOne)
{
    // The pair works in both directions: here PA28 finds C172, and in the next test the first type
    // of a pair finds the second. The C172 itself matches at step 5, the PA28 at step 6.
    dbaseSimilarTypes = {{"C172", "PA28"}};
    install({livery("AAA", "C172", "Cessna 172 AAA")});
    MATCHING_DEPTH.value = 3;
    EXPECT_EQ(live("EZY", "C172"), "Cessna 172 AAA");
    EXPECT_EQ(live("EZY", "PA28"), "Cessna 172 AAA");
    EXPECT_EQ(parked("EZY", "PA28"), "Cessna 172 AAA");
    EXPECT_EQ(matchesAtStep, counts({{5, 1}, {6, 1}}));
    EXPECT_THAT(log(), HasSubstr(" =6= Cessna 172 AAA\n"));
}

TEST_F(LiveryMatching, SimilarModelsOfTheAirline)
{
    // A319 and A320 share a category and match at step 3; A321 and B77W are paired on purpose
    // across categories.
    dbaseSimilarTypes = {{"A319", "A320"}, {"A321", "B77W"}};
    install({livery("KLM", "A320", "Airbus A320 KLM"), livery("KLM", "B77W", "Boeing 777 KLM")});
    EXPECT_EQ(live("KLM", "A319"), "Airbus A320 KLM");
    // A similar model of another category only for a parked aircraft.
    EXPECT_EQ(live("KLM", "A321"), "");
    EXPECT_EQ(parked("KLM", "A321"), "Boeing 777 KLM");
    EXPECT_EQ(matchesAtStep, counts({{3, 1}}));
}

TEST_F(LiveryMatching, DataBaseAirlineOfTheRegistration)
{
    // The first record names an operator, the second leaves it empty. XYZ has no livery, so PH-BXZ
    // leads to the recorded airline and a match at step 2.
    dbaseRecords = {{"PH-BXZ", {"KLM", "B738", "KLM", false}}, {"PH-BXY", {"KLM", "B738", "", false}}};
    install({livery("KLM", "B738", kKlm)});
    EXPECT_EQ(live("XYZ", "B738", "PH-BXZ"), kKlm);
    EXPECT_EQ(live("XYZ", "B738", "PH-BXY"), ""); // no operator: the data base's airline is not tried
    EXPECT_EQ(live("", "B738", "PH-BXZ"), "");    // live: only for an aircraft with an airline
    EXPECT_EQ(parked("", "B738", "PH-BXZ"), kKlm);
    EXPECT_EQ(matchesAtStep, counts({{2, 1}}));
}

TEST_F(LiveryMatching, FsltlFlagAndStaticSpecifics)
{
    install({livery("KLM", "B738", "FSLTL_B738_KLM"), livery("KLM", "B738", "B738 KLM freighter", "", true)});
    LiveAc ac = aircraft("KLM", "B738");
    gf_matchLiveryLive(ac);
    EXPECT_EQ(ac.fsltl, 1);

    LiveAc parkedAc = aircraft("KLM", "B738");
    EXPECT_TRUE(gf_matchLiveryStatic(parkedAc, stand));
    EXPECT_EQ(parkedAc.title, "FSLTL_B738_KLM");
    EXPECT_EQ(parkedAc.fsltl, 0);

    // The stand decides cargo; an aircraft with a title keeps it and its cargo flag.
    stand.cargo = true;
    // Built without the cargo flag: the match takes it from the stand, sets it on the aircraft and
    // so picks the freighter.
    LiveAc freighter = aircraft("KLM", "B738");
    EXPECT_TRUE(gf_matchLiveryStatic(freighter, stand));
    EXPECT_EQ(freighter.title, "B738 KLM freighter");
    EXPECT_EQ(freighter.cargo, 1);

    LiveAc titled = aircraft("KLM", "B738");
    titled.title = kKlm;
    EXPECT_TRUE(gf_matchLiveryStatic(titled, stand));
    EXPECT_EQ(titled.title, kKlm);
    EXPECT_EQ(titled.cargo, 0);
    EXPECT_THAT(log(), HasSubstr(fmt::format("\n          {} =s= {}\n", acText(titled), kKlm)));
    EXPECT_EQ(matchesAtStep, counts({{2, 1}}));
}

class MatchingSummary : public LiveryMatching {};

TEST_F(MatchingSummary, NothingBeforeTheFirstLiveMatch)
{
    // A failed creation alone brings no summary; a counted match is needed.
    notCreatedAircraft = {"B738 KLM"};
    gf_logLiveryMatchingSummary();
    EXPECT_THAT(log(), Not(HasSubstr("summary")));
}

TEST_F(MatchingSummary, CountsOfEveryStepAndTheFailedCreations)
{
    install({livery("KLM", "B738", kKlm)});
    EXPECT_EQ(live("KLM", "B738"), kKlm);
    gf_logLiveryMatchingSummary();
    const std::string stars31(31, '*');
    // Steps with 0 are printed too, and the list of failed creations is left out while it is
    // empty.
    const std::string block = "\n\n" + stars31 + " live traffic livery matching summary " + stars31 +
                              "\nMatches at step: \n  0: 0\n  1: 0\n  2: 1\n  3: 0\n  4: 0\n  5: 0\n  6: 0\n" +
                              std::string(100, '*') + "\n\n";
    EXPECT_THAT(log(), testing::EndsWith(block));

    // Across runs of the process: the counts go on, the failed aircraft are listed once each.
    notCreatedAircraft.insert("B738 KLM");
    notCreatedAircraft.insert("B738 KLM");
    EXPECT_EQ(live("KLM", "B738"), kKlm);
    gf_logLiveryMatchingSummary();
    // The summary does not reset the counters: one match before it and one after make 2.
    EXPECT_THAT(log(), testing::EndsWith("  2: 2\n  3: 0\n  4: 0\n  5: 0\n  6: 0\n\nCould not be created\n  B738 KLM\n" +
                                         std::string(100, '*') + "\n\n"));
}

} // namespace
} // namespace qrv
