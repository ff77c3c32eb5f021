/*
 * Checks the lookups on the aircraft data base against tables filled by hand, so a failure here
 * points at a query and not at the reading of the file. The tables are globals shared by the whole
 * program: the fixture clears and fills them before each test and clears them afterwards, and
 * single tests replace the ones they need. The last test also goes through the log, because a bad
 * count is reported only there.
 */
#include "dbase/dbase_queries.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dbase/dbase_test_support.h"

namespace qrv {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

// The tables are filled directly: the queries only read them.
class DbaseQueriesTest : public testing::Test {
protected:
    // Clearing first matters, since tables that are not assigned below would otherwise keep what
    // an earlier test left in them.
    DbaseQueriesTest()
    {
        gf_clearDbaseForTest();
        dbaseAircrafts = {"A320", "B738", "B744", "C172", "C56X", "B407", "F16", "A388"};
        dbaseLarge = {"A320", "B738", "A388"};
        dbaseHeavy = {"B744", "A388"}; // A388 in both: Large comes first
        dbaseBuzjet = {"C56X"};
        dbaseRotorcraft = {"B407"};
        dbaseHighPerformance = {"F16"};
        dbaseIcaoAirlines = {"KLM", "DAL"};
        dbaseWingspans = {{"A320", 0.00966}};
        // The averages are indexed by the category's number; the half spans expected below place
        // Light at 0, Large at 2 and Heavy at 3.
        dbaseAvgHalfSpan = {0.003, 0.006, 0.0097, 0.017, 0.0027, 0.0029};
    }
    ~DbaseQueriesTest() override { gf_clearDbaseForTest(); }
};

TEST_F(DbaseQueriesTest, CategoryKnownTypeAirlineAndHalfSpan)
{
    // Light is the fallback: C172 is known but in no category list, while ZZZZ and the empty type
    // are not known at all.
    const std::vector<std::pair<std::string, AcCategory>> cases = {
        {"A320", AcCategory::Large},    {"A388", AcCategory::Large},   {"B744", AcCategory::Heavy},
        {"C56X", AcCategory::Buzjets},  {"B407", AcCategory::Rotorcraft}, {"F16", AcCategory::HighPerf},
        {"C172", AcCategory::Light},    {"ZZZZ", AcCategory::Light},   {"", AcCategory::Light},
    };
    for (const auto& [type, category] : cases)
        EXPECT_EQ(gf_aircraftCategory(type), category) << type;

    EXPECT_TRUE(gf_isKnownType("B738"));
    EXPECT_FALSE(gf_isKnownType("B739"));
    EXPECT_FALSE(gf_isKnownType(""));
    EXPECT_TRUE(gf_isIcaoAirline("KLM"));
    EXPECT_FALSE(gf_isIcaoAirline("klm"));

    EXPECT_DOUBLE_EQ(gf_halfWingspan("A320"), 0.00966);
    EXPECT_DOUBLE_EQ(gf_halfWingspan("B738"), 0.0097); // its category's average
    EXPECT_DOUBLE_EQ(gf_halfWingspan("B744"), 0.017);
    EXPECT_DOUBLE_EQ(gf_halfWingspan("ZZZZ"), 0.003); // unknown: the Light average
}

TEST_F(DbaseQueriesTest, RegistrationVariantsInOrderOfTrial)
{
    // The hyphen is tried after the second character, then after the first, and the mark as given
    // comes last. Marks starting with N, marks that already hold a hyphen and the four-character
    // EC12 yield only themselves.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"PHBXA", {"PH-BXA", "P-HBXA", "PHBXA"}},
        {"GABCD", {"GA-BCD", "G-ABCD", "GABCD"}},
        {"G1234", {"G1-234", "G-1234", "G1234"}},
        {"N12345", {"N12345"}},
        {"N123AB", {"N123AB"}},
        {"D-AIAB", {"D-AIAB"}},
        {"EC12", {"EC12"}},
        {"nABCD", {"nA-BCD", "n-ABCD", "nABCD"}}, // only a capital N is exempt
        {"", {""}},
    };
    for (const auto& [reg, variants] : cases)
        EXPECT_THAT(gf_regcodeVariants(reg), ElementsAreArray(variants)) << reg;
}

TEST_F(DbaseQueriesTest, RecordLookupTriesTheVariants)
{
    // GABCD is found at its second variant, G-ABCD, after GA-BCD misses. N899D has five characters
    // but starts with N, so it is tried only as it stands and misses, and its operator is then an
    // empty text rather than an error.
    dbaseRecords = {{"PH-BXA", {"KLM", "B738", "", false}},
                    {"G-ABCD", {"BAW", "A320", "SHT", false}},
                    {"N899DN", {"DAL", "B739", "", false}},
                    {"", {"XXX", "A320", "", false}}};

    const auto klm = gf_dbaseRecord("PHBXA");
    ASSERT_TRUE(klm);
    EXPECT_EQ(klm->airl, "KLM");
    EXPECT_EQ(klm->type, "B738");
    EXPECT_EQ(gf_dbaseAirl("GABCD"), "BAW");
    EXPECT_EQ(gf_dbaseOpr("GABCD"), "SHT");
    EXPECT_EQ(gf_dbaseAirl("N899DN"), "DAL");
    EXPECT_FALSE(gf_dbaseRecord("N899D"));
    EXPECT_EQ(gf_dbaseOpr("N899D"), "");
    // The empty mark is never looked up, although the table holds it.
    EXPECT_FALSE(gf_dbaseRecord(""));
    EXPECT_EQ(gf_dbaseAirl(""), "");
}

TEST_F(DbaseQueriesTest, RegistrationInText)
{
    dbaseRecords = {{"PH-BXA", {"KLM", "B738", "", false}}, {"N12AB", {"PVT", "C172", "", false}}};
    EXPECT_EQ(gf_regcodeInText("Cessna 172 N12AB blue"), "N12AB");
    EXPECT_FALSE(gf_regcodeInText("Boeing 737-800 KLM PH-BXA")); // six characters and more are not tried
    EXPECT_FALSE(gf_regcodeInText("Cessna 172 n12ab"));           // case-sensitive

    // N12AB is erased so that only the empty mark can match.
    dbaseRecords.emplace("", DbaseRecord{});
    dbaseRecords.erase("N12AB");
    EXPECT_EQ(gf_regcodeInText("anything"), ""); // an empty mark matches every text
}

TEST_F(DbaseQueriesTest, PublisherInPath)
{
    // A hit on any of a publisher's names returns the first one, so FTX gives Orbx. Case is
    // ignored, and the result is spelled as in the table, not as in the path.
    dbasePublishers = {{"Aerosoft"}, {"Orbx", "FTX"}};
    EXPECT_EQ(gf_publisherInPath("/p3d/Addon Scenery/FTX_EU/scenery"), "Orbx");
    EXPECT_EQ(gf_publisherInPath("/p3d/aerosoft/LSZH"), "Aerosoft");
    EXPECT_FALSE(gf_publisherInPath("/p3d/Scenery/World"));

    // Publishers are tried in table order, so Generic hides Orbx although the path names Orbx.
    dbasePublishers = {{"Aerosoft"}, {"Generic", ""}, {"Orbx"}};
    EXPECT_EQ(gf_publisherInPath("/p3d/Orbx/EGLL"), "Generic"); // an empty name matches every path

    EXPECT_TRUE(gf_containsNoCase("/A/FlyTampa/B", "flytampa"));
    EXPECT_TRUE(gf_containsNoCase("/A/B", ""));
    EXPECT_FALSE(gf_containsNoCase("/A/B", "tampa"));
    // Bytes above 127 are compared as they are (no sign trouble in the character functions).
    EXPECT_TRUE(gf_containsNoCase("/Sc\xC3\xA8nes/ZURICH", "sc\xC3\xA8nes/zurich"));
}

TEST_F(DbaseQueriesTest, ThirdpartyEntryCounts)
{
    // The log is reopened after the change of folder so that Log.txt is written to the temporary
    // folder, where it is read back below.
    test::TempDir dir;
    test::ScopedCwd cwd(dir.path());
    gf_closeLogForTest();
    gf_openLog();
    const std::string publisher = "FlyTampa";
    const std::string icao = "EHAM";
    struct Case {
        std::string entry;
        bool matches;
        int count;
    };
    // The cases share one count and depend on their order: an entry without a number, or for
    // another airport, leaves the previous value. EHAM therefore still shows 12 from EHAM12, and
    // EHAMx shows -3 from EHAM-3.
    const std::vector<Case> cases = {
        {"EHAM12", true, 12}, {"EHAM", true, 12},   {"EGLL7", false, 12},
        {"EHAM7x", true, 7},  {"EHAM-3", true, -3}, {"EHAMx", true, -3},
    };
    int count = 0;
    const thirdpartyEntryMatches matches{publisher, icao, count};
    for (const auto& c : cases) {
        EXPECT_EQ(matches(c.entry), c.matches) << c.entry;
        EXPECT_EQ(count, c.count) << c.entry;
    }
    // The algorithm copies the predicate, yet the count arrives here because the copy refers to
    // the same variable. The search stops at EHAM3, so the count is 3 and not 5.
    const std::vector<std::string> arpts = {"LSZH1", "EHAM3", "EHAM5"};
    EXPECT_EQ(std::find_if(arpts.begin(), arpts.end(), matches) - arpts.begin(), 1);
    EXPECT_EQ(count, 3);

    gf_flushLog();
    const std::string log = test::readFileBytes(dir / "Log.txt");
    gf_closeLogForTest();
    EXPECT_THAT(log, HasSubstr("==> FlyTampa EHAM EHAM invalid number"));
    EXPECT_THAT(log, HasSubstr("==> FlyTampa EHAM EHAMx invalid number"));
}

} // namespace
} // namespace qrv
