/*
 * Exercises backup generations, deletion, counting and listing of files. The fixture makes a
 * temporary folder the current one, so bare names such as "p.xml" stay inside it, and opens a
 * fresh log there. Tests read that log back to tell failures that must be reported from cases that
 * must pass silently.
 */
#include "foundation/files.h"
#include "foundation/log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qrv {
namespace {

namespace fs = std::filesystem;
using test::readFileBytes;
using test::writeFileBytes;

class FilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A log still open from before would keep writing to its old place. The members already
        // exist when SetUp runs, so the new Log.txt lands in the temporary folder.
        gf_closeLogForTest();
        gf_openLog();
    }
    // Runs before the members are destroyed, so the log is closed while its folder still exists.
    void TearDown() override { gf_closeLogForTest(); }
    std::string logText()
    {
        // Without the flush, buffered lines would be missing from the text read back.
        gf_flushLog();
        return readFileBytes("Log.txt");
    }
    // Must stay ahead of cwd, which is built from its path and has to be destroyed first.
    test::TempDir dir;
    test::ScopedCwd cwd{dir.path()};
};

TEST_F(FilesTest, GenerationNameUsesTheFileNameOnly)
{
    // The 0 goes before the last dot of the file name. A dot in a folder name does not count, so
    // "a.b/noext" gives an empty path, the sign for no possible name.
    EXPECT_EQ(gf_generationName("Log.txt"), fs::path("Log0.txt"));
    EXPECT_EQ(gf_generationName("a.b/parameters.xml"), fs::path("a.b/parameters0.xml"));
    EXPECT_EQ(gf_generationName("a.b/noext"), fs::path());
    EXPECT_EQ(gf_generationName("x.tar.gz"), fs::path("x.tar0.gz"));
}

TEST_F(FilesTest, GenerationsWithMissingMiddleAndNoDot)
{
    // The older copy has to move on first: p0.xml goes to p00.xml, then p.xml to p0.xml. The other
    // way round, "old" would be overwritten before it was saved. With no p00.xml at the start, no
    // p000.xml appears.
    writeFileBytes("p.xml", "new");
    writeFileBytes("p0.xml", "old");
    EXPECT_TRUE(gf_saveUpto3GenerationsOf("p.xml"));
    EXPECT_EQ(readFileBytes("p0.xml"), "new");
    EXPECT_EQ(readFileBytes("p00.xml"), "old");
    EXPECT_FALSE(fs::exists("p000.xml"));
    EXPECT_TRUE(fs::exists("p.xml")); // a copy, not a move

    fs::create_directory("dir.d");
    writeFileBytes("dir.d/plain", "x");
    EXPECT_FALSE(gf_save1GenerationOf("dir.d/plain"));
    EXPECT_FALSE(gf_saveUpto3GenerationsOf("dir.d/plain"));
    EXPECT_FALSE(fs::exists("dir0.d"));
    const auto log = logText();
    EXPECT_NE(log.find("==> gf_save1GenerationOf: no dot in filename: dir.d/plain\n"), std::string::npos);
    EXPECT_NE(log.find("==> gf_saveUpto3GenerationsOf: no dot in filename: dir.d/plain\n"), std::string::npos);

    // A missing source is no failure, as there is nothing to save.
    EXPECT_TRUE(gf_save1GenerationOf("missing.xml"));
}

TEST_F(FilesTest, CopyFailureIsReportedAndLaterStepsRun)
{
    writeFileBytes("q.xml", "new");
    writeFileBytes("q00.xml", "older");
    // A folder in the target's place makes the copy fail whatever rights the test runs with.
    fs::create_directory("q000.xml"); // the oldest generation cannot be overwritten
    EXPECT_FALSE(gf_saveUpto3GenerationsOf("q.xml"));
    EXPECT_EQ(readFileBytes("q0.xml"), "new");
    EXPECT_NE(logText().find("==> copy q00.xml -> q000.xml failed: "), std::string::npos);
}

TEST_F(FilesTest, RemovingFiles)
{
    // Compared again below: missing names, and a plain file given as a folder, must add nothing to
    // the log.
    const auto before = logText();
    gf_removeFile("missing.txt");
    gf_removeFilesFromDirectory("no-such-folder");
    writeFileBytes("afile", "x");
    gf_removeFilesFromDirectory("afile");
    EXPECT_TRUE(fs::exists("afile"));
    EXPECT_EQ(logText(), before);

    // A folder whose name ends in .xml: it must survive both removals, and counting must ignore
    // it.
    fs::create_directories("tblo/sub.xml");
    for (const char* n : {"a.XML", "b.xml", "c.Xml", "d.xml.bak", "e.txt"})
        writeFileBytes(fs::path("tblo") / n, "x");
    gf_removeXMLFilesFromDirectory();
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator("tblo"))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    // The extension is compared without regard to case, and only the last one counts, so d.xml.bak
    // stays.
    EXPECT_EQ(left, (std::vector<std::string>{"d.xml.bak", "e.txt", "sub.xml"}));

    gf_removeFilesFromDirectory("tblo");
    EXPECT_EQ(gf_countFilesInDirectory("tblo"), 0);
    EXPECT_TRUE(fs::exists("tblo/sub.xml"));
}

TEST_F(FilesTest, CountingAndThirdpartyList)
{
    EXPECT_EQ(gf_countFilesInDirectory("none"), 0);
    fs::create_directories("c/s1");
    fs::create_directories("c/s2");
    for (const char* n : {"1", "2", "3"})
        writeFileBytes(fs::path("c") / n, "x");
    EXPECT_EQ(gf_countFilesInDirectory("c"), 3);

    EXPECT_TRUE(gf_listThirdpartyAirportFiles().empty());
    fs::create_directories(g_myThirdpartyFolder);
    for (const char* n : {"EHAM.xml", "LFPG.XML", "EHAM2.xml", "notes.txt"})
        writeFileBytes(g_myThirdpartyFolder / n, "x");
    auto names = gf_listThirdpartyAirportFiles();
    std::sort(names.begin(), names.end());
    // Names come back without their extension, and .XML is accepted like .xml. EHAM2.xml stays out
    // although it is an XML file.
    EXPECT_EQ(names, (std::vector<std::string>{"EHAM", "LFPG"}));
}

TEST(UpperEquals, CaseFolding)
{
    EXPECT_TRUE(gf_upperEquals(".XML", ".xMl"));
    EXPECT_FALSE(gf_upperEquals(".XML", ".XM"));
    EXPECT_EQ(gf_toUpperChar('a'), 'A');
    EXPECT_EQ(gf_toUpperChar(0xE9), 0xE9); // bytes above ASCII stay as they are in the C locale
}

} // namespace
} // namespace qrv
