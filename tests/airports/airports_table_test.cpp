/*
 * Tests how the encrypted airport data set is read into the global table and code set, how
 * airports are looked up there, and how the one closest to a position is chosen. The reading tests
 * write XML from the helpers to input/airports.enc, call gf_readAirports and check the tables, the
 * log and that no plain input/airports.xml is left. The closest-airport tests fill the table
 * directly and pass a scripted stand lookup that records which airports it was asked about.
 * gf_readAirports answers from memory after a completed read, so the tables must be cleared before
 * a test can read afresh.
 */
#include "airports/airports_table.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dbase/dbase_test_support.h"
#include "foundation/error.h"
#include "foundation/files.h"
#include "marelby_config.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

std::string lf_airportsXml(const std::string& body)
{
    // The reader insists on this root and airports nesting. An empty body gives a valid data set
    // without airports, which is not an error.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n<airports>\n" + body + "</airports>\n</root>\n";
}

std::string lf_airport(const std::string& code, double lat, double lon, const std::string& iata = "",
                       int stands = 0)
{
    // std::to_string writes six decimals, so a coordinate such as 47.458056 comes back exactly,
    // while further digits would be rounded away. The altitude is fixed at 1000; an airport with
    // another one, or with a missing attribute, has to be written out by hand.
    return "<airport code=\"" + code + "\" iata=\"" + iata + "\" lat=\"" + std::to_string(lat) + "\" lon=\"" +
           std::to_string(lon) + "\" alt=\"1000\" stands=\"" + std::to_string(stands) + "\"/>\n";
}

// The latitude north of base that gf_distanceNm puts nm away, or as near below it as doubles allow.
double lf_latAtNm(double base, double nm)
{
    // A minute of latitude is about one nautical mile: 5 nm from 47.0 starts the search near
    // 47.08333.
    double lat = base + nm / 60.0;
    // Rounding may put the guess slightly beyond nm. Each pass moves one representable double
    // towards base, so for nm of zero or more the loop ends at base at the latest, where the
    // distance is 0.
    while (gf_distanceNm({base, 0.0}, {lat, 0.0}) > nm)
        lat = std::nextafter(lat, base);
    return lat;
}

// The airport table and code set are globals that outlive a test, so they are cleared on both
// sides: a table left over would make gf_readAirports answer without reading this test's file.
class AirportsTableTest : public test::ProgramFolderTest {
protected:
    AirportsTableTest() { gf_clearAirportsForTest(); }
    ~AirportsTableTest() override { gf_clearAirportsForTest(); }

    void writeAirports(const std::string& xml) { writeEncrypted(dir / "input" / "airports.enc", xml); }
    bool plainLeft() const { return fs::exists(dir / "input" / "airports.xml"); }

    // The user error's text, "" when none was thrown.
    std::string readError()
    {
        // Only the user error is turned into text; an exception of another type leaves the helper
        // and fails the test.
        try {
            gf_readAirports();
        } catch (const UserErrorException& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(AirportsTableTest, ReadsTheFixtureSortedWithItsCodeSetAndLookups)
{
    // The airports are given out of code order so that the sorting shows. LSZB is written by hand
    // because it needs its own altitude and an empty IATA code.
    writeAirports(lf_airportsXml(lf_airport("LSZH", 47.458056, 8.548056, "ZRH", 1) +
                                 lf_airport("EDDF", 50.033333, 8.570556, "FRA", 2) +
                                 R"(<airport code="LSZB" iata="" lat="46.91" lon="7.50" alt="1675" stands="0"/>)"
                                 "\n" + lf_airport("KDEN", 39.861698, -104.672997, "DEN", 1)));

    ASSERT_TRUE(gf_readAirports());

    EXPECT_FALSE(plainLeft());
    ASSERT_EQ(airportTable.size(), 4u);
    std::vector<std::string> codes;
    for (const Airport& a : airportTable)
        codes.push_back(a.icao);
    EXPECT_THAT(codes, testing::ElementsAre("EDDF", "KDEN", "LSZB", "LSZH"));
    EXPECT_EQ(rtAirportCodes.size(), 4u);
    EXPECT_TRUE(gf_isRtAirport("LSZB"));
    // Lookups match the whole code and its case: "lszb" is not LSZB, and "LSZ" below finds nothing
    // although two codes start with it.
    EXPECT_FALSE(gf_isRtAirport("lszb"));

    const Airport* zurich = gf_findAirport("LSZH");
    ASSERT_NE(zurich, nullptr);
    EXPECT_EQ(zurich->iata, "ZRH");
    EXPECT_DOUBLE_EQ(zurich->lat, 47.458056);
    EXPECT_DOUBLE_EQ(zurich->lon, 8.548056);
    EXPECT_DOUBLE_EQ(zurich->elevationFt, 1000.0);
    EXPECT_EQ(zurich->standClass, 1u);
    EXPECT_EQ(gf_findAirport("LSZ"), nullptr);
    EXPECT_EQ(gf_findAirport("lszh"), nullptr);
    EXPECT_EQ(gf_findAirport("ZZZZ"), nullptr);

    EXPECT_EQ(gf_airportLabel(*zurich), "LSZH (ZRH)");
    EXPECT_EQ(gf_airportLabel(*gf_findAirport("LSZB")), "LSZB");
    // An empty code is shown as "?", and the IATA part with its brackets appears only when there
    // is an IATA code.
    EXPECT_EQ(gf_airportLabel(Airport{}), "?");
    EXPECT_EQ(gf_airportLabel(Airport{"", "ZRH"}), "? (ZRH)");
    EXPECT_THAT(logText(), HasSubstr("4 airports read"));
}

TEST_F(AirportsTableTest, ReadsTheRealDataSetMadeByTheBuild)
{
    ASSERT_TRUE(fs::exists(test::demoDataset("airports"))) << "the build makes it with tools/dataset";
    fs::copy_file(test::demoDataset("airports"), dir / "input" / "airports.enc");
    std::ifstream source(fs::path(MARELBY_SOURCE_DIR) / "data" / "airports.xml");
    std::size_t expected = 0;
    // Counts lines, so the source must hold one airport per line. The blank after the word keeps
    // the enclosing airports element out of the count. A source that cannot be opened gives 0,
    // which the check for more than 4000 catches.
    for (std::string line; std::getline(source, line);)
        expected += line.find("<airport ") != std::string::npos ? 1 : 0;

    ASSERT_TRUE(gf_readAirports());

    EXPECT_EQ(airportTable.size(), expected);
    EXPECT_GT(expected, 4000u);
    // The set holds each code once, so equal sizes mean that the real data has no duplicate codes;
    // the sort check alone would let duplicates pass.
    EXPECT_EQ(rtAirportCodes.size(), expected);
    EXPECT_TRUE(std::is_sorted(airportTable.begin(), airportTable.end(),
                               [](const Airport& a, const Airport& b) { return a.icao < b.icao; }));
    const Airport* zurich = gf_findAirport("LSZH");
    ASSERT_NE(zurich, nullptr);
    EXPECT_EQ(gf_airportLabel(*zurich), "LSZH (ZRH)");
    EXPECT_EQ(zurich->standClass, 1u);
    EXPECT_NEAR(zurich->elevationFt, 1417.0, 1.0);
    const Airport* denver = gf_findAirport("KDEN");
    ASSERT_NE(denver, nullptr);
    EXPECT_EQ(gf_airportLabel(*denver), "KDEN (DEN)");
    EXPECT_EQ(denver->standClass, 1u);
    ASSERT_NE(gf_findAirport("EGLL"), nullptr);
    EXPECT_EQ(gf_findAirport("EGLL")->standClass, 0u);
    // The Zurich recording's stands and Denver's runway end.
    EXPECT_EQ(gf_closestAirport({47.4560, 8.5620}), zurich);
    EXPECT_EQ(gf_closestAirport({39.877403, -104.63974}), denver);
    EXPECT_EQ(gf_closestAirport({47.0, -30.0}), nullptr); // mid-Atlantic
    EXPECT_FALSE(plainLeft());
}

TEST_F(AirportsTableTest, FaultyAirportsAreLoggedAndSkipped)
{
    // Each entry has its own defect, named by its code where it has one. Of the 14 entries nine
    // are dropped and five stay: NSTA, TEXT, both DUPL and the one without a code.
    writeAirports(lf_airportsXml(R"(
<airport code="NLAT" iata="" lon="8.5" alt="1" stands="0"/>
<airport code="NALT" iata="" lat="47" lon="8.5" stands="0"/>
<airport code="NSTI" lat="47" lon="8.5" alt="1"/>
<airport code="NSTA" iata="XYZ" lat="47" lon="8.5" alt="1"/>
<airport code="NIAT" lat="47" lon="8.5" alt="1" stands="1"/>
<airport code="BNAN" iata="" lat="nan" lon="8.5" alt="1" stands="0"/>
<airport code="BINF" iata="" lat="47" lon="-inf" alt="1" stands="0"/>
<airport code="BLAT" iata="" lat="91" lon="8.5" alt="1" stands="0"/>
<airport code="BALT" iata="" lat="47" lon="8.5" alt="1e9" stands="0"/>
<airport code="BSTA" iata="" lat="47" lon="8.5" alt="1" stands="-1"/>
<airport code="TEXT" iata="" lat="north" lon="8.5" alt="1" stands="0"/>
<airport code="DUPL" iata="A" lat="1" lon="1" alt="1" stands="0"/>
<airport code="DUPL" iata="B" lat="2" lon="2" alt="2" stands="0"/>
<airport iata="" lat="3" lon="3" alt="3" stands="0"/>
)"));

    ASSERT_TRUE(gf_readAirports());

    std::vector<std::string> codes;
    for (const Airport& a : airportTable)
        codes.push_back(a.icao + "/" + a.iata);
    // A number that is not a number reads as 0, as the XML library reads it; an empty code is a code.
    EXPECT_THAT(codes, testing::ElementsAre("/", "DUPL/A", "DUPL/B", "NSTA/XYZ", "TEXT/"));
    // Missing stands are logged but do not drop an airport, which then gets class 0. NSTI lacks
    // stands too, but is dropped for its missing IATA attribute; an empty one would be accepted.
    EXPECT_EQ(gf_findAirport("NSTA")->standClass, 0u);
    // Five airports but four codes: DUPL is in the table twice and in the set once, and the empty
    // code counts.
    EXPECT_EQ(rtAirportCodes.size(), 4u);
    for (const char* gone : {"NLAT", "NALT", "NSTI", "NIAT", "BNAN", "BINF", "BLAT", "BALT", "BSTA"})
        EXPECT_FALSE(gf_isRtAirport(gone)) << gone;

    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("==> Missing latLons for airport 'NLAT'"));
    EXPECT_THAT(log, HasSubstr("==> Missing alt for airport 'NALT'"));
    EXPECT_THAT(log, HasSubstr("==> Missing stands for airport 'NSTI'"));
    EXPECT_THAT(log, HasSubstr("==> Missing IATA for airport 'NSTI'"));
    EXPECT_THAT(log, HasSubstr("==> Missing stands for airport 'NSTA'"));
    EXPECT_THAT(log, HasSubstr("==> Missing IATA for airport 'NIAT'"));
    EXPECT_THAT(log, Not(HasSubstr("Missing stands for airport 'NIAT'")));
    EXPECT_THAT(log, HasSubstr("==> Invalid lat nan for airport 'BNAN', skipped"));
    EXPECT_THAT(log, HasSubstr("==> Invalid lon -inf for airport 'BINF', skipped"));
    EXPECT_THAT(log, HasSubstr("==> Invalid lat 91 for airport 'BLAT', skipped"));
    EXPECT_THAT(log, HasSubstr("==> Invalid alt 1000000000 for airport 'BALT', skipped"));
    EXPECT_THAT(log, HasSubstr("==> Invalid stands -1 for airport 'BSTA', skipped"));
    EXPECT_THAT(log, HasSubstr("5 airports read"));
}

TEST_F(AirportsTableTest, AnUnreadableDataSetIsUserError88AndLeavesNoTableAndNoPlainFile)
{
    const std::string good = lf_airportsXml(lf_airport("LSZH", 47.458056, 8.548056, "ZRH", 1));
    // More than one 4096-byte chunk, so that the stream can lose its last chunk and still decrypt its first.
    std::string big;
    // Each entry is 85 characters long, so 200 of them give 17000, well over one chunk.
    for (int i = 0; i < 200; ++i)
        big += lf_airport(fmt::format("A{:03}", i), 10.0, 10.0);
    struct Case {
        const char* name;
        std::string plain; // empty: no data set at all
        bool cutFinalChunk;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no data set", "", false, "88: input/airports.xml not loaded: File was not found"},
        {"not XML", "<root><airports>", false, "88: input/airports.xml not loaded: "},
        {"no root", "<airports><airport code=\"LSZH\"/></airports>", false,
         "88: Missing <airports> root in: input/airports.xml"},
        {"no airports", "<root><airport code=\"LSZH\"/></root>", false,
         "88: Missing <airports> root in: input/airports.xml"},
        {"final chunk missing", lf_airportsXml(big), true, "88: input/airports.xml not loaded: File was not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before ended with a good read. Without this the table would still be loaded and
        // the faulty data set would never be opened.
        gf_clearAirportsForTest();
        fs::remove(dir / "input" / "airports.enc");
        if (!c.plain.empty())
            writeAirports(c.plain);
        if (c.cutFinalChunk) {
            ASSERT_GT(c.plain.size(), kDatasetPlainChunkBytes);
            // The cut falls exactly on the end of the first chunk, so what remains is whole chunks
            // and only the missing final one gives the damage away.
            fs::resize_file(dir / "input" / "airports.enc", kDatasetHeaderBytes + kDatasetCipherChunkBytes);
        }

        // Compared by its start, because the "not XML" message goes on with the parser's own text.
        EXPECT_THAT(readError(), StartsWith(c.message));
        EXPECT_TRUE(airportTable.empty());
        EXPECT_TRUE(rtAirportCodes.empty());
        EXPECT_FALSE(plainLeft());

        // The next run reads the data set again.
        writeAirports(good);
        // No clearing before this call: a failed read must not count as done, unlike the read of
        // an empty data set in the next test.
        EXPECT_TRUE(gf_readAirports());
        EXPECT_EQ(airportTable.size(), 1u);
    }
}

TEST_F(AirportsTableTest, ASecondCallOnlyAnswers)
{
    writeAirports(lf_airportsXml(lf_airport("LSZH", 47.458056, 8.548056, "ZRH", 1)));
    ASSERT_TRUE(gf_readAirports());
    // With the file gone, a true answer can only come from the table in memory.
    fs::remove(dir / "input" / "airports.enc");

    EXPECT_TRUE(gf_readAirports());
    EXPECT_EQ(airportTable.size(), 1u);
    EXPECT_FALSE(plainLeft());

    // A data set without airports is read once too: every later call answers false.
    gf_clearAirportsForTest();
    writeAirports(lf_airportsXml(""));
    EXPECT_FALSE(gf_readAirports());
    // Capacity rather than size: an empty result must not hold on to storage either.
    EXPECT_EQ(airportTable.capacity(), 0u);
    writeAirports(lf_airportsXml(lf_airport("LSZH", 47.458056, 8.548056, "ZRH", 1)));
    EXPECT_FALSE(gf_readAirports());
    EXPECT_TRUE(airportTable.empty());
}

class ClosestAirportTest : public AirportsTableTest {
protected:
    // The stand lookup: each airport's nearest stand distance, every call recorded.
    ClosestStandLookup lookup()
    {
        // The position is ignored, since the distances are scripted. An airport missing from
        // standNm answers 100 nm and leaves the name alone, so a scripted stand beats it and two
        // missing ones tie. The lambda holds this and must not outlive the fixture.
        return [this](const std::string& icao, LatLon, std::string& name) {
            asked.push_back(icao);
            const auto it = standNm.find(icao);
            if (it == standNm.end())
                return 100.0;
            name = "S-" + icao;
            return it->second;
        };
    }
    void table(std::vector<Airport> airports)
    {
        // Nothing is sorted here, so callers list the airports in code order. Replacing the table
        // invalidates pointers returned from the earlier one.
        airportTable = std::move(airports);
        for (const Airport& a : airportTable)
            rtAirportCodes.insert(a.icao);
    }

    std::map<std::string, double> standNm;
    std::vector<std::string> asked;
};

TEST_F(ClosestAirportTest, WithinFiveNmCountsAndAtFivePointZeroOneDoesNot)
{
    // Plain 5.0 / 60.0 could round to just over 5 nm and miss the limit, hence the helper.
    table({Airport{"LSZH", "ZRH", lf_latAtNm(47.0, 5.0), 0.0, 1400.0, 1}});
    const Airport* found = gf_closestAirport({47.0, 0.0}, lookup());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->icao, "LSZH");

    table({Airport{"LSZH", "ZRH", 47.0 + 5.01 / 60.0, 0.0, 1400.0, 1}});
    EXPECT_EQ(gf_closestAirport({47.0, 0.0}, lookup()), nullptr);
    // A single airport has no neighbour to compare with, so neither call asked for a stand.
    EXPECT_TRUE(asked.empty());

    airportTable.clear();
    EXPECT_EQ(gf_closestAirport({47.0, 0.0}, lookup()), nullptr);
}

TEST_F(ClosestAirportTest, TheDisplacedBestIsTheNeighbourAndWinsOnlyWithAStrictlyNearerStand)
{
    const LatLon user{47.0, 0.0};
    // AAAA (3 nm) comes first in code order and is displaced by BBBB (2 nm); CCCC (4 nm) changes nothing.
    table({Airport{"AAAA", "", 47.0 + 3.0 / 60.0, 0.0, 0.0, 1}, Airport{"BBBB", "", 47.0 - 2.0 / 60.0, 0.0, 0.0, 1},
           Airport{"CCCC", "", 47.0 + 4.0 / 60.0, 0.0, 0.0, 1}});
    struct Case {
        const char* name;
        std::map<std::string, double> standNm;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"neighbour's stand nearer", {{"AAAA", 0.1}, {"BBBB", 0.3}}, "AAAA"},
        {"equal stands", {{"AAAA", 0.3}, {"BBBB", 0.3}}, "BBBB"},
        {"best's stand nearer", {{"AAAA", 0.4}, {"BBBB", 0.3}}, "BBBB"},
        {"no files", {}, "BBBB"},
        {"only the neighbour has a file", {{"AAAA", 0.9}}, "AAAA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standNm = c.standNm;
        asked.clear();
        const Airport* found = gf_closestAirport(user, lookup());
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->icao, c.expected);
        // The best is asked first, then the airport it displaced. CCCC lies within 5 nm but is
        // never asked.
        EXPECT_THAT(asked, testing::ElementsAre("BBBB", "AAAA"));
    }
    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("Airport BBBB is closest, neighbour is AAAA"));
    // From the first case: 0.1 nm is 185.2 m, logged as 185.
    EXPECT_THAT(log, HasSubstr("Airport BBBB is closest, but stand S-AAAA at neighbouring airport AAAA is closer at "
                               "185 meters ..."));
}

TEST_F(ClosestAirportTest, TheNearestMetFirstHasNoNeighbourAndNoFileIsRead)
{
    table({Airport{"AAAA", "", 47.0 - 2.0 / 60.0, 0.0, 0.0, 1}, Airport{"BBBB", "", 47.0 + 3.0 / 60.0, 0.0, 0.0, 1},
           Airport{"CCCC", "", 47.0 - 2.0 / 60.0, 0.0, 0.0, 1}});
    // Both would win with a stand at 0 nm against the 100 nm of AAAA, so the result also shows
    // that the lookup is not used.
    standNm = {{"BBBB", 0.0}, {"CCCC", 0.0}};

    const Airport* found = gf_closestAirport({47.0, 0.0}, lookup());

    ASSERT_NE(found, nullptr);
    // CCCC is as near as AAAA but met later: AAAA stays the best.
    EXPECT_EQ(found->icao, "AAAA");
    EXPECT_TRUE(asked.empty());
}

TEST_F(ClosestAirportTest, WithoutAnyAirportFileTheNearerAirportStays)
{
    table({Airport{"AAAA", "", 47.0 + 3.0 / 60.0, 0.0, 0.0, 1}, Airport{"BBBB", "", 47.0 - 2.0 / 60.0, 0.0, 0.0, 1}});
    // Called without a lookup, so the default one runs. AAAA is the displaced neighbour here, but
    // with no airport files its stand cannot be strictly nearer.
    const Airport* found = gf_closestAirport({47.0, 0.0});
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->icao, "BBBB");
}

} // namespace
} // namespace qrv
