// Loading the park airport's file: local, through a redirect and from the archive (the stand-in site with
// the Zurich file made from the real recording), the refusals and user errors, stand numbering and
// neighbours, and the parking settings of a first visit.
#include "airports/park_file.h"
#include "airports/quality_factors.h"
#include "foundation/error.h"
#include "foundation/window_state.h"
#include "park_files_fixture.h"
#include "traffic/realtraffic/traffic_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qrv {
namespace {

namespace fs = std::filesystem;
using test::apfFile;

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Tests write airport files below the test's own folder, choose one by path or through
// gf_resolveParkFile, and pass it to load(), which empties the stands and the file info first. The
// outcome is then read from shared state: the stand table, the park airport, the window state, the
// parking settings and the log. Success is an empty text, a refusal is a text with its reason, and
// a user error is thrown as UserErrorException.
class ParkFileTest : public test::ParkFilesTest {
protected:
    void SetUp() override
    {
        // The base goes first because it creates the airport folders that the tests write to and
        // that the file search looks in.
        ParkFilesTest::SetUp();
        // The table has to be filled before park(), which looks the code up in it and otherwise
        // makes up an airport with elevation 1000 and class 0. The last number of each entry is
        // the class that decides the parking percentage: 1 gives 100, 2 gives 50 and 0 gives 30.
        table({Airport{"LSZH", "ZRH", 47.458056, 8.548056, 1417.0, 1}, Airport{"LSGG", "GVA", 46.238, 6.109, 1411.0, 2},
               Airport{"EDDF", "FRA", 50.03, 8.57, 364.0, 0}});
        park("LSGG");
    }
    // Three stands of 20 m: B 36 m north of A (they touch), C 37 m north of B (it does not touch B).
    std::string threeStands(const std::string& more = "") const
    {
        // Offsets are along the meridian, so the distances depend on latitude alone: 36 m is 36 /
        // 1852 / 60, about 0.000324 degrees. C is placed at 73 m from A, which is 36 + 37.
        const double lat = 46.24;
        return test::parkpos("A", lat, 6.11, 20.0) + test::parkpos("B", lat + test::latOfMetres(36.0), 6.11, 20.0) +
               test::parkpos("C", lat + test::latOfMetres(73.0), 6.11, 20.0) + more;
    }
};

TEST_F(ParkFileTest, ALocalFileIsNumberedLinkedToItsNeighboursLoggedAndShown)
{
    write(g_myThirdpartyFolder / "LSGG.xml",
          apfFile(test::apfMeta(),
                  test::apfParameters({{"airport_name", "Geneva"}, {"publisher", "Some Publisher"},
                                       {"altitude", "1411"}, {"RT_traffic_week", "12"}}),
                  threeStands()));
    const std::string path = gf_resolveParkFile("LSGG");
    ASSERT_EQ(path, "airports/my_thirdparty/LSGG.xml");

    EXPECT_EQ(load(path), "");

    ASSERT_EQ(standNames(), (std::vector<std::string>{"A", "B", "C"}));
    // Ids count from 1 in file order, so a stand's id is its index plus one. The neighbour lists
    // below hold these ids, not indexes: the 2 listed for A means B.
    EXPECT_EQ(standTable[0].id, 1u);
    EXPECT_EQ(standTable[2].id, 3u);
    // 20 m + 20 m > 1.1 x 36 m, but not > 1.1 x 37 m.
    EXPECT_THAT(standTable[0].neighbours, ElementsAre(2));
    // The link is kept on both sides: B lists A just as A lists B.
    EXPECT_THAT(standTable[1].neighbours, ElementsAre(1));
    EXPECT_THAT(standTable[2].neighbours, IsEmpty());
    EXPECT_EQ(parkApfInfo.name, "Geneva");
    EXPECT_EQ(parkApfInfo.publisher, "Some Publisher");
    EXPECT_EQ(parkApfInfo.altitudeFt, 1411);
    EXPECT_EQ(parkAirport.elevationFt, 1411.0);
    EXPECT_EQ(g_rtTrafficWeek, 12);
    EXPECT_TRUE(g_airportFileLoaded);
    EXPECT_EQ(g_trafficReader.parkElevation(), 1411.0);
    EXPECT_EQ(g_mainWindow.standCount.load(), 3u);
    EXPECT_EQ(g_mainWindow.apfText, "Some Publisher");
    EXPECT_FALSE(g_mainWindow.handmadeFlag);
    EXPECT_EQ(g_mainWindow.qualityText, " 0/ 0") << "no factors in the file: those at start";

    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("learned does not exist\n"));
    EXPECT_THAT(log, HasSubstr("Airport file read from 'airports/my_thirdparty/LSGG.xml' for Geneva\n"));
    EXPECT_THAT(log, HasSubstr("          publisher               : Some Publisher\n"));
    EXPECT_THAT(log, HasSubstr("          altitude                : 1411 ft\n"));
    EXPECT_THAT(log, HasSubstr("          num_parkpos             : 3\n"));
    EXPECT_THAT(log, HasSubstr("          quality factor          :  0/ 0\n"));
    EXPECT_THAT(log, HasSubstr("          RT traffic week         : 12\n"));
}

TEST_F(ParkFileTest, ARedirectNamesTheLocalFileThatIsRead)
{
    // The redirect is a text file named after the airport, and its path is relative to the test's
    // folder, like the paths given to load(). The line end after the path must not become part of
    // the file name.
    write(g_myOrbxFolder / "LSGG.txt", "airports/my_ORBX/scenery/Geneva.xml\n");
    write(g_myOrbxFolder / "scenery" / "Geneva.xml",
          apfFile(test::apfMeta(), test::apfParameters({{"airport_name", "Geneva"}, {"altitude", "1411"}}),
                  threeStands()));
    EXPECT_EQ(load(gf_resolveParkFile("LSGG")), "");
    EXPECT_EQ(standTable.size(), 3u);
    EXPECT_TRUE(logHas("Airport file read from 'airports/my_ORBX/scenery/Geneva.xml' for Geneva"));
}

TEST_F(ParkFileTest, TheArchivedZurichFileComesFromTheSiteWithTheStandsOfTheRecording)
{
    // The constructor waits until the site has reported its port, or gives up and leaves the port
    // at 0, which ready() reports. The object has to live until the file is loaded, as it owns the
    // site's process.
    test::StandInSite site(fs::path(MARELBY_SOURCE_DIR) / "data" / "site", dir.path());
    ASSERT_TRUE(site.ready()) << test::readFileBytes(dir / "site.log");
    // This has to come before load(), which downloads from the address set here. TearDown resets
    // the address and the certificate for the next test.
    site.use();
    // Replaces the LSGG chosen in SetUp. The distances below are measured from this airport, and
    // its class decides the percentage.
    park("LSZH");

    const std::string path = gf_resolveParkFile("LSZH");
    // The local folders hold nothing for LSZH, so the search ends at the archive path.
    ASSERT_EQ(path, "archive/stock/LSZH.xml");
    EXPECT_EQ(load(path), "");

    EXPECT_EQ(parkApfInfo.name, "Zurich");
    EXPECT_EQ(parkApfInfo.publisher, "stock");
    EXPECT_EQ(parkApfInfo.altitudeFt, 1417);
    // Stops here on an empty table, for which the loop below would pass without checking anything.
    ASSERT_GE(standTable.size(), 3u);
    for (const Stand& s : standTable) {
        // On the airport, a few hundred metres from its reference point at most.
        EXPECT_LT(gf_distanceNm({s.lat, s.lon}, {parkAirport.lat, parkAirport.lon}), 1.5) << s.name;
        // Stand radii are kept in nautical miles although the file gives metres: 20 m is stored as
        // 20 / 1852, about 0.0108.
        EXPECT_NEAR(s.radius * 1852.0, 20.0, 1e-9);
    }
    EXPECT_TRUE(fs::exists(dir / g_parkAirportWorkFile));
    EXPECT_TRUE(logHas("Airport file read from 'archive/stock/LSZH.xml' for Zurich"));
    // Class 1 of the table: every stand may be filled.
    EXPECT_EQ(parking_percentage.value, 100);
}

TEST_F(ParkFileTest, WhatIsNoUsableFileSaysWhy)
{
    const std::string header = test::apfParameters({{"altitude", "1411"}});
    write("airports/my_thirdparty/nocopy.xml", apfFile(test::apfMeta(false), header, threeStands()));
    // Both stands lie at latitude and longitude 0 and are not taken, so the file is readable but
    // ends with no stands.
    write("airports/my_thirdparty/zero.xml",
          apfFile(test::apfMeta(), header, test::parkpos("Z1", 0, 0, 20) + test::parkpos("Z2", 0, 0, 20)));
    write("airports/my_thirdparty/broken.xml", "<root><meta>");
    struct Case {
        const char* path;
        std::string error;
    };
    // Malformed XML and a missing file give the same text. The path with \"..\" begins with the
    // right folder but climbs out of it, so a check of the prefix alone would let it through. The
    // archive row depends on no StandInSite being in use in this test.
    const Case cases[] = {
        {"", "gf_readApf: xml is empty"},
        {"airports/my_thirdparty/nocopy.xml", "airports/my_thirdparty/nocopy.xml: refused to load"},
        {"airports/my_thirdparty/zero.xml", "no stands found"},
        {"airports/my_thirdparty/broken.xml",
         "airports/my_thirdparty/broken.xml: could not load file: airports/my_thirdparty/broken.xml"},
        {"airports/my_thirdparty/missing.xml",
         "airports/my_thirdparty/missing.xml: could not load file: airports/my_thirdparty/missing.xml"},
        {"airports/../../LSGG.xml", "airports/../../LSGG.xml: not a file under \"airports\", refused"},
        {"archive/stock/LSGG.xml",
         "failed to download: 'archive/stock/LSGG.xml' (no download address in this build: MARELBY_DOWNLOAD_BASE)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(load(c.path), c.error);
    }
    // A refused file is refused before anything is read.
    EXPECT_EQ(load("airports/my_thirdparty/nocopy.xml"), "airports/my_thirdparty/nocopy.xml: refused to load");
    // The file has three good stands and load() emptied the table beforehand, so an empty table
    // shows that none of them was taken.
    EXPECT_TRUE(standTable.empty());

    // A park airport is a precondition of loading: without one the call ends with this text and
    // not with the \"no stands found\" that the same file gave above.
    parkAirport = {};
    EXPECT_EQ(load("airports/my_thirdparty/zero.xml"), "gf_readApf: no park airport set");
}

TEST_F(ParkFileTest, AFileWithoutAltitudeIsUserError65AndBadStandsAre93And94)
{
    write("airports/my_thirdparty/LSGG.xml", apfFile(test::apfMeta(), test::apfParameters({}), threeStands()));
    try {
        load("airports/my_thirdparty/LSGG.xml");
        // Reached when load() returns normally, whatever text it returns: a missing altitude has
        // to be thrown.
        FAIL() << "no user error";
    } catch (const UserErrorException& e) {
        EXPECT_STREQ(e.what(), "65: Parameter altitude not found");
    }
    // The added fourth stand repeats the name A and lies 0.24 degrees, about 14 nm, south of the
    // others. Any UserErrorException passes here; its number is not compared.
    write("airports/my_thirdparty/LSGG.xml",
          apfFile(test::apfMeta(), test::apfParameters({{"altitude", "1"}}), threeStands(test::parkpos("A", 46, 6, 20))));
    EXPECT_THROW(load("airports/my_thirdparty/LSGG.xml"), UserErrorException);
}

TEST_F(ParkFileTest, AFirstVisitAdaptsTheParkingSettingsToTheQualityOfTheData)
{
    struct Case {
        const char* name;
        std::string quality; // parameters
        bool parkSoft, week;
        float maxFitHours;
    };
    // The order of the rows matters: the last one has no factors and relies on the 45/9 left by
    // the row before. Real factors 45 and 46 stand on either side of the limit: 46 switches soft
    // and week off, 45 leaves them alone.
    const Case cases[] = {
        {"little observed, some soft data: soft and week on, the whole day",
         "<parameter name=\"Qf_real\" value=\"2\"/><parameter name=\"Qf_soft\" value=\"1\"/>", true, true, 24.0f},
        {"good observed data: soft and week off",
         "<parameter name=\"Qf_real\" value=\"46\"/><parameter name=\"Qf_soft\" value=\"0\"/>", false, false, 3.0f},
        {"in between: as they were", "<parameter name=\"Qf_real\" value=\"45\"/><parameter name=\"Qf_soft\" value=\"9\"/>",
         false, true, 3.0f},
        {"no factors in the file: those of the airport before (45/9) still decide", "", false, true, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each row because loading overwrites them; otherwise the 24 hours of the
        // first row would carry over into the second. The 5 differs from every percentage a class
        // gives, so a change is visible.
        PARK_SOFT.value = false;
        WEEK.value = true;
        MAX_FIT_FL.value = 3.0f;
        parking_percentage.value = 5;
        write("airports/my_thirdparty/LSGG.xml",
              "<root>" + test::apfMeta() + "<parameters><parameter name=\"altitude\" value=\"1411\"/>" + c.quality +
                  "</parameters><parkpositions>" + threeStands() + "</parkpositions></root>");
        EXPECT_EQ(load("airports/my_thirdparty/LSGG.xml"), "");
        EXPECT_EQ(PARK_SOFT.value, c.parkSoft);
        EXPECT_EQ(WEEK.value, c.week);
        EXPECT_EQ(MAX_FIT_FL.value, c.maxFitHours);
        // LSGG is of class 2.
        EXPECT_EQ(parking_percentage.value, 50);
        // The user's values before the loading are kept for leaving the airport.
        EXPECT_FALSE(savedAirportParams.parkSoft);
        EXPECT_TRUE(savedAirportParams.week);
        EXPECT_EQ(savedAirportParams.parkingPercentage, 5);
    }
    EXPECT_TRUE(logHas("          parking_percentage      : 50%\n"));
    // The same file is loaded for an airport of class 0, which shows that the percentage comes
    // from the park airport's table entry and not from the file.
    park("EDDF");
    EXPECT_EQ(load("airports/my_thirdparty/LSGG.xml"), "");
    EXPECT_EQ(parking_percentage.value, 30);
}

} // namespace
} // namespace qrv
