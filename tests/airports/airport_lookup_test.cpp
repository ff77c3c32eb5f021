// Where an airport's file is found (the user's folders, redirect files, the archive), the lines that may
// not name a path outside its folder, and the download of an archived file from the stand-in site.
#include "airports/airport_lookup.h"
#include "park_files_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qrv {
namespace {

namespace fs = std::filesystem;
using test::apfFile;

using testing::HasSubstr;
using testing::Not;

// Works with two airports: LSZH is of class 1 and has a file in the stock archive, LSGG is of
// class 0 and has none, so whatever is found for LSGG comes from the user's folders.
class AirportLookupTest : public test::ParkFilesTest {
protected:
    void SetUp() override
    {
        ParkFilesTest::SetUp();
        table({Airport{"LSZH", "ZRH", 47.458056, 8.548056, 1417.0, 1}, Airport{"LSGG", "GVA", 46.238, 6.109, 1411.0, 0}});
    }
    // Both folders are relative to the program folder, as are the paths the lookup returns; a test
    // that touches the disk directly puts dir in front.
    const fs::path thirdparty_ = g_myThirdpartyFolder;
    const fs::path orbx_ = g_myOrbxFolder;
};

TEST_F(AirportLookupTest, TheFirstOfRedirectAndFileInEachUserFolderThenTheArchive)
{
    struct Case {
        const char* name;
        std::vector<std::pair<fs::path, std::string>> files;
        const char* icao;
        // Kept apart from has, because a redirect file that leads nowhere gives no path and still
        // counts as a file of the airport.
        std::string resolved;
        bool has;
    };
    const std::string file = apfFile(test::apfMeta(), "", "");
    // The order is my_thirdparty, then my_ORBX, then the archive, with the redirect before the XML
    // file within a folder. Only the first line of a redirect is used, and its ending is compared
    // without regard to case.
    const Case cases[] = {
        {"nothing of a class-0 airport", {}, "LSGG", "", false},
        {"a class-1 airport lies in the stock archive", {}, "LSZH", "archive/stock/LSZH.xml", true},
        {"a valid redirect wins over the file beside it",
         {{thirdparty_ / "LSGG.txt", "archive/thirdparty/Some%20Publisher/LSGG.xml\r\nignored\n"},
          {thirdparty_ / "LSGG.xml", file}},
         "LSGG", "archive/thirdparty/Some%20Publisher/LSGG.xml", true},
        {"an invalid redirect is passed over for the file",
         {{thirdparty_ / "LSGG.txt", "airports/my_thirdparty/LSGG.bgl\n"}, {thirdparty_ / "LSGG.xml", file}},
         "LSGG", "airports/my_thirdparty/LSGG.xml", true},
        {"an invalid redirect still counts as a file", {{thirdparty_ / "LSGG.txt", "LSGG.doc"}}, "LSGG", "", true},
        {"an empty redirect counts too", {{orbx_ / "LSGG.txt", ""}}, "LSGG", "", true},
        {"'.XML' and trailing blanks: the line without the blanks",
         {{orbx_ / "LSGG.txt", "airports/my_ORBX/sub/LSGG.XML \t \n"}}, "LSGG", "airports/my_ORBX/sub/LSGG.XML", true},
        {"a redirect in my_thirdparty wins over a file in my_ORBX",
         {{thirdparty_ / "LSZH.txt", "airports/my_thirdparty/LSZH_x.xml"}, {orbx_ / "LSZH.xml", file}}, "LSZH",
         "airports/my_thirdparty/LSZH_x.xml", true},
        {"a file in my_ORBX wins over the archive", {{orbx_ / "LSZH.xml", file}}, "LSZH", "airports/my_ORBX/LSZH.xml",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are emptied for each case, since a redirect left over from the one before
        // would win over the files of the next.
        fs::remove_all(dir / g_myThirdpartyFolder);
        fs::remove_all(dir / g_myOrbxFolder);
        fs::create_directories(dir / g_myThirdpartyFolder);
        fs::create_directories(dir / g_myOrbxFolder);
        for (const auto& [path, text] : c.files)
            write(path, text);
        EXPECT_EQ(gf_resolveParkFile(c.icao), c.resolved);
        EXPECT_EQ(gf_hasAirportFile(c.icao), c.has);
    }
}

// The check has to see the path as it will finally be used: "%2e%2E" decodes to "..", "%00" to a
// null byte, and backslashes count as separators. A folder name that merely begins like an allowed
// one, such as "airportsX", is refused too.
TEST_F(AirportLookupTest, ARedirectLineNeverNamesAFileOutsideItsFolder)
{
    // Each line would be valid by its ending; each is refused with a log line, and the lookup goes on
    // to the file beside it.
    const char* refused[] = {
        "airports/../secret/LSGG.xml",
        "airports\\..\\..\\LSGG.xml",
        "/etc/LSGG.xml",
        "C:/airports/LSGG.xml",
        "airports/C:/LSGG.xml",
        "airportsX/LSGG.xml",
        "archive/../LSGG.xml",
        "archive/stock/%2e%2E/LSGG.xml",
        "archive/stock/..%2F..%2FLSGG.xml",
        "archive\\stock\\..\\LSGG.xml",
        "archive/stock//LSGG.xml",
        "archive/C:/LSGG.xml",
        "archive/stock/LSGG.xml?x=.xml",
        "archive/stock/a#b/LSGG.xml",
        "archive/https://elsewhere.test/LSGG.xml",
        "https://elsewhere.test/archive/stock/LSGG.xml",
        "archive/stock/a\x01/LSGG.xml",
        "archive/stock/a%00/LSGG.xml",
    };
    // Gives the lookup something to fall back on, so a refused line shows as this path and not as
    // an empty result.
    write(thirdparty_ / "LSGG.xml", apfFile(test::apfMeta(), "", ""));
    for (const char* line : refused) {
        SCOPED_TRACE(line);
        write(thirdparty_ / "LSGG.txt", std::string(line) + "\n");
        // Only the text added in this round is examined; otherwise the message of an earlier line
        // could satisfy the check.
        const std::string before = logText();
        EXPECT_EQ(gf_resolveParkFile("LSGG"), "airports/my_thirdparty/LSGG.xml");
        const std::string added = logText().substr(before.size());
        EXPECT_THAT(added, HasSubstr("refused")) << added;
        EXPECT_THAT(added, HasSubstr("==> Redirect file airports/my_thirdparty/LSGG.txt ignored: '" + std::string(line) +
                                     "' is no airport file under \"airports\" or in the archive"));
    }
    // Allowed: a publisher folder written with "%20", folders below "airports", and by hand any file
    // of the archive (another name, another folder, another case).
    for (const char* line : {"archive/thirdparty/Some%20Publisher/LSGG.xml", "airports/my_thirdparty/a/b/LSGG.xml",
                             "archive/simaddon/LSGG.xml", "archive/stock/LSZH.xml", "archive/LSGG.XML",
                             "Archive/stock/lsgg.xml", "LSGG.xml"}) {
        write(thirdparty_ / "LSGG.txt", std::string(line) + "\n");
        // An accepted line is returned exactly as written, with "%20" and upper case letters kept.
        EXPECT_EQ(gf_resolveParkFile("LSGG"), line);
    }
    // Backslashes in a local path are turned into slashes.
    EXPECT_EQ(gf_localAirportPath("airports\\my_ORBX\\LSGG.xml"), fs::path("airports/my_ORBX/LSGG.xml"));
}

// Adds a local web site with a small archive to the lookup fixture, so downloads run through real
// requests without leaving the machine.
class AirportDownloadTest : public AirportLookupTest {
protected:
    void SetUp() override
    {
        AirportLookupTest::SetUp();
        const fs::path stock = dir / "site" / "downloads" / "P3D" / "archive" / "stock";
        fs::create_directories(stock);
        // The 4000 blanks stand after the root element, where XML allows white space, so the
        // longer body is still a well-formed document.
        body_ = apfFile(test::apfMeta(), test::apfParameters({{"altitude", "1411"}}),
                        test::parkpos("A1", 46.238, 6.109, 30.0)) +
                std::string(4000, ' ');
        for (const char* name : {"LSGG.xml", "LSCU.xml", "LSST.xml", "LSNF.xml"})
            test::writeFileBytes(stock / name, body_);
        // Three addresses misbehave on purpose: LSCU is cut short, LSST stalls and LSNF answers
        // 404. LSGG is served normally.
        site_ = std::make_unique<test::StandInSite>(
            dir / "site", dir.path(),
            std::vector<std::string>{"/downloads/P3D/archive/stock/LSCU.xml=cut",
                                     "/downloads/P3D/archive/stock/LSST.xml=stall",
                                     "/downloads/P3D/archive/stock/LSNF.xml=404"});
        // A fatal failure in SetUp keeps the test body from running, and the site's log is printed
        // as the reason.
        ASSERT_TRUE(site_->ready()) << test::readFileBytes(dir / "site.log");
        site_->use();
    }
    std::string body_;
    // Destroyed before the members of the base classes, so the site is gone before the folder it
    // serves from.
    std::unique_ptr<test::StandInSite> site_;
};

TEST_F(AirportDownloadTest, AnArchivedFileArrivesInTheTargetAsItIsOnTheSite)
{
    EXPECT_EQ(gf_downloadAirportFile("archive/stock/LSGG.xml", g_parkAirportWorkFile), "");
    EXPECT_EQ(test::readFileBytes(dir / g_parkAirportWorkFile), body_);
    // The full listing also shows that no temporary file is left beside the target.
    EXPECT_EQ(filesIn(g_airportsFolder), (std::vector<std::string>{"learned", "my_ORBX", "my_thirdparty", "park_airport.xml"}));
    EXPECT_THAT(test::readFileBytes(dir / "site.log"), HasSubstr("GET /downloads/P3D/archive/stock/LSGG.xml 200"));
}

// Covers four ways to fail: a 404 answer, a body cut short, a stalled transfer, and LSXX, for
// which the site has no file.
TEST_F(AirportDownloadTest, AFailedDownloadLeavesNoFileAndQuotesTheWholeAddress)
{
    for (const char* icao : {"LSNF", "LSCU", "LSST", "LSXX"}) {
        SCOPED_TRACE(icao);
        // A copy of an earlier visit must not be read in its place.
        test::writeFileBytes(dir / g_parkAirportWorkFile, "an earlier airport");
        const std::string path = std::string("archive/stock/") + icao + ".xml";
        const std::string url = site_->base() + "P3D/" + path;
        // The address in the message is put together from the site's base, "P3D/" and the archive
        // path.
        EXPECT_EQ(gf_downloadAirportFile(path, g_parkAirportWorkFile), "failed to download: '" + url + "'");
        // The old copy placed above must be gone too, so a failed download removes the target and
        // does not leave it as it was.
        EXPECT_FALSE(fs::exists(dir / g_parkAirportWorkFile));
        EXPECT_EQ(filesIn(g_airportsFolder), (std::vector<std::string>{"learned", "my_ORBX", "my_thirdparty"}));
        EXPECT_TRUE(logHas("failed to download: '" + url + "'\n"));
        EXPECT_TRUE(logHas("Download error: '"));
    }
}

// LSBG is over the cap by the length of body_, while LSZR is filled up to exactly
// kMaxAirportFileBytes. The pair fixes the limit as inclusive.
TEST_F(AirportDownloadTest, AnAnswerLargerThanAnyAirportFileIsRefused)
{
    const fs::path stock = dir / "site" / "downloads" / "P3D" / "archive" / "stock";
    test::writeFileBytes(stock / "LSBG.xml", body_ + std::string(kMaxAirportFileBytes, ' '));
    test::writeFileBytes(stock / "LSZR.xml", body_ + std::string(kMaxAirportFileBytes - body_.size(), ' '));
    const std::string url = site_->base() + "P3D/archive/stock/LSBG.xml";
    EXPECT_EQ(gf_downloadAirportFile("archive/stock/LSBG.xml", g_parkAirportWorkFile), "failed to download: '" + url + "'");
    EXPECT_FALSE(fs::exists(dir / g_parkAirportWorkFile));
    EXPECT_EQ(filesIn(g_airportsFolder), (std::vector<std::string>{"learned", "my_ORBX", "my_thirdparty"}));
    // At the cap exactly it is still an airport file.
    EXPECT_EQ(gf_downloadAirportFile("archive/stock/LSZR.xml", g_parkAirportWorkFile), "");
    // The size shows that the file at the cap arrived whole and was not cut off at the limit.
    EXPECT_EQ(fs::file_size(dir / g_parkAirportWorkFile), kMaxAirportFileBytes);
}

// The path is checked before any connection is made, so the site's log must not contain a single
// GET.
TEST_F(AirportDownloadTest, AnArchivePathOutsideTheArchiveIsNeverRequested)
{
    const std::string message = gf_downloadAirportFile("archive/../../etc/passwd.xml", g_parkAirportWorkFile);
    EXPECT_THAT(message, HasSubstr("failed to download"));
    EXPECT_TRUE(logHas("==> Archive path 'archive/../../etc/passwd.xml' refused"));
    EXPECT_THAT(test::readFileBytes(dir / "site.log"), Not(HasSubstr("GET")));

    // Without a download address even a valid archive path fails, with a message that names this
    // cause, and no target file appears.
    gf_setDownloadBase("");
    EXPECT_THAT(gf_downloadAirportFile("archive/stock/LSGG.xml", g_parkAirportWorkFile),
                HasSubstr("no download address in this build"));
    EXPECT_FALSE(fs::exists(dir / g_parkAirportWorkFile));
}

} // namespace
} // namespace qrv
