// The nearest stand of an airport's file to a position, read beside the park airport's stand table:
// from the user's folders or fetched from the stand-in site into a working file that does not stay.
#include "airports/closest_stand.h"
#include "park_files_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace qrv {
namespace {

namespace fs = std::filesystem;
using test::apfFile;
using testing::HasSubstr;

class ClosestStandTest : public test::ParkFilesTest {
protected:
    void SetUp() override
    {
        ParkFilesTest::SetUp();
        table({Airport{"LSZH", "ZRH", 47.458056, 8.548056, 1417.0, 1}, Airport{"LSGG", "GVA", 46.238, 6.109, 1411.0, 0},
               Airport{"LSZE", "", 47.0, 8.0, 1000.0, 1}});
    }
    // A latitude north of `from` whose distance gf_distanceNm gives as exactly 100.0 nm.
    static double latAtExactly100Nm(double from)
    {
        double lat = from + 100.0 / 60.0;
        for (int step = 0; step < 100000; ++step) {
            const double d = gf_distanceNm({from, 8.0}, {lat, 8.0});
            if (d == kNoStandNm)
                return lat;
            lat = std::nextafter(lat, d < kNoStandNm ? 90.0 : -90.0);
        }
        return std::nan("");
    }
};

TEST_F(ClosestStandTest, NoFileAnywhereGivesOneHundredAndLeavesTheName)
{
    std::string name = "before";
    EXPECT_EQ(gf_readDestApfForClosestStand("LSGG", {46.238, 6.109}, name), kNoStandNm);
    EXPECT_EQ(name, "before");
    // An archived file without a download address.
    EXPECT_EQ(gf_readDestApfForClosestStand("LSZH", {47.45, 8.55}, name), kNoStandNm);
    EXPECT_EQ(name, "before");
    EXPECT_FALSE(fs::exists(dir / "airport.xml"));
}

TEST_F(ClosestStandTest, TheStrictlyNearestStandAndItsNameWithOrWithoutRoot)
{
    const LatLon user{46.24, 6.11};
    const double exact = latAtExactly100Nm(user.lat);
    ASSERT_FALSE(std::isnan(exact));
    const std::string stands = test::parkpos("FAR", exact, user.lon, 20) +
                               test::parkpos("T1", user.lat + test::latOfMetres(50), user.lon, 20) +
                               test::parkpos("T2", user.lat - test::latOfMetres(50), user.lon, 20) +
                               "<parkpos latitude=\"46.5\" longitude=\"6.11\"/>";
    for (const bool withRoot : {true, false}) {
        SCOPED_TRACE(withRoot);
        write(g_myThirdpartyFolder / "LSGG.xml",
              withRoot ? apfFile(test::apfMeta(), "", stands) : "<parkpositions>" + stands + "</parkpositions>");
        std::string name = "before";
        const double nm = gf_readDestApfForClosestStand("LSGG", user, name);
        EXPECT_NEAR(nm * 1852.0, 50.0, 0.01);
        EXPECT_EQ(name, "T1") << "the first of two as near";
    }
    // A stand exactly 100.0 nm away is not taken.
    write(g_myThirdpartyFolder / "LSGG.xml", apfFile(test::apfMeta(), "", test::parkpos("FAR", exact, user.lon, 20)));
    std::string name = "before";
    EXPECT_EQ(gf_readDestApfForClosestStand("LSGG", user, name), kNoStandNm);
    EXPECT_EQ(name, "before");
}

TEST_F(ClosestStandTest, AFetchedFileLeavesNoWorkingFileBehind)
{
    const fs::path stock = dir / "site" / "downloads" / "P3D" / "archive" / "stock";
    fs::create_directories(stock);
    test::writeFileBytes(stock / "LSZH.xml", apfFile(test::apfMeta(), "", test::parkpos("E22", 47.46, 8.55, 20)));
    test::writeFileBytes(stock / "LSZE.xml", apfFile(test::apfMeta(), "", ""));
    test::StandInSite site(dir / "site", dir.path());
    ASSERT_TRUE(site.ready()) << test::readFileBytes(dir / "site.log");
    site.use();

    std::string name;
    EXPECT_NEAR(gf_readDestApfForClosestStand("LSZH", {47.46, 8.55}, name), 0.0, 1e-9);
    EXPECT_EQ(name, "E22");
    EXPECT_FALSE(fs::exists(dir / "airport.xml"));

    name = "none";
    EXPECT_EQ(gf_readDestApfForClosestStand("LSZE", {47.0, 8.0}, name), kNoStandNm);
    EXPECT_EQ(name, "none");
    EXPECT_FALSE(fs::exists(dir / "airport.xml"));

    // A failed fetch keeps no working file either, and says so.
    table({Airport{"LSXX", "", 47.0, 8.0, 1000.0, 1}});
    EXPECT_EQ(gf_readDestApfForClosestStand("LSXX", {47.0, 8.0}, name), kNoStandNm);
    EXPECT_FALSE(fs::exists(dir / "airport.xml"));
    EXPECT_TRUE(logHas("failed to download: '" + site.base() + "P3D/archive/stock/LSXX.xml'"));
}

TEST_F(ClosestStandTest, AFileSystemErrorIsLoggedAndGivesOneHundred)
{
    // "my_thirdparty" is a link to itself: every existence test below it fails.
    fs::remove_all(dir / g_myThirdpartyFolder);
    fs::create_symlink("my_thirdparty", dir / g_myThirdpartyFolder);
    std::string name = "before";
    EXPECT_EQ(gf_readDestApfForClosestStand("LSGG", {46.24, 6.11}, name), kNoStandNm);
    EXPECT_TRUE(logHas("==> gf_readDestApfForClosestStand: "));
}

} // namespace
} // namespace qrv
