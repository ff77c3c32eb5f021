// The scan's report files, the removal of the previous scan's files and the data-base corrections.
#include "liveries/scan_summary.h"

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scan_fixture.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Adds to the scan fixture an info folder, an empty livery list and short helpers for files given
// relative to the temporary folder.
class ScanSummary : public test::ScanFixture {
protected:
    // The base class has to run first, as the folder is created below the dir it provides.
    void SetUp() override
    {
        ScanFixture::SetUp();
        fs::create_directories(dir / g_scanInfoFolder);
        liveryList.clear();
    }
    // liveryList is global, so it is emptied here as well and no test leaves liveries behind.
    void TearDown() override
    {
        liveryList.clear();
        ScanFixture::TearDown();
    }
    std::string file(const fs::path& rel) const { return test::readFileBytes(dir / rel); }
    bool exists(const fs::path& rel) const { return fs::exists(dir / rel); }
};

TEST_F(ScanSummary, RemovesThePreviousScanFilesButNotTheInfoFolderNorTheLastResult)
{
    // The reports that belong in the errors folder. All of them must go before the folder itself
    // can be removed as empty.
    const fs::path errorsFiles[] = {g_inlineRegcodesPath,       g_invalidAirlineCodesPath,
                                    g_invalidAircraftCodesPath, g_fixesPath,
                                    g_invalidAircraftCfgFilesPath, g_incompleteFltsimSectionsPath};
    fs::create_directories(dir / g_scanErrorsFolder);
    for (const fs::path& p : errorsFiles) {
        test::writeFileBytes(dir / p, "old\n");
    }
    test::writeFileBytes(dir / g_liveriesScannedPath, "<root/>");
    test::writeFileBytes(dir / g_noFltsimSectionPath, "old\n");
    test::writeFileBytes(dir / g_airlineModelConversionsPath, "old\n");
    test::writeFileBytes(dir / g_scanInfoFolder / "OfflineRegcodes.txt", "old\n");

    lf_removePreviousScanFiles();
    EXPECT_FALSE(exists(g_scanErrorsFolder));
    // The last scan result and the conversions report survive the removal, unlike the list of
    // files without a section, although that one is an information report too.
    EXPECT_EQ(file(g_liveriesScannedPath), "<root/>");
    EXPECT_FALSE(exists(g_noFltsimSectionPath));
    EXPECT_EQ(file(g_airlineModelConversionsPath), "old\n");
    EXPECT_TRUE(exists(g_scanInfoFolder / "OfflineRegcodes.txt"));
    EXPECT_THAT(log(), Not(HasSubstr("problems with removing")));

    // Nothing left to remove counts as removed.
    lf_removePreviousScanFiles();
    EXPECT_THAT(log(), Not(HasSubstr("problems with removing")));

    // A file of the user's own keeps the errors folder, and the folder is the last entry.
    fs::create_directories(dir / g_scanErrorsFolder);
    test::writeFileBytes(dir / g_scanErrorsFolder / "mine.txt", "mine\n");
    test::writeFileBytes(dir / g_fixesPath, "old\n");
    // The known report still goes, but the user's file keeps the folder from being empty. Removing
    // the folder then fails, which is logged and not thrown.
    lf_removePreviousScanFiles();
    EXPECT_THAT(log(), HasSubstr("problems with removing previous files: "));
    EXPECT_EQ(file(g_scanErrorsFolder / "mine.txt"), "mine\n");
    EXPECT_FALSE(exists(g_fixesPath));
}

// The folder gets a child because std::filesystem::remove would delete an empty folder just like a
// file, and then nothing would fail.
TEST_F(ScanSummary, FirstFailedRemovalLeavesTheRest)
{
    // A folder where the first file should be cannot be removed as a file.
    fs::create_directories(dir / g_noFltsimSectionPath / "inside");
    test::writeFileBytes(dir / g_liveriesScannedPath, "<root/>");
    lf_removePreviousScanFiles();
    EXPECT_THAT(log(), HasSubstr("problems with removing previous files: "));
    EXPECT_TRUE(exists(g_liveriesScannedPath));
}

TEST_F(ScanSummary, CorrectionsFromTheDataBase)
{
    // The record names UAL as airline and SKW as operator. Where an operator is given it takes the
    // place of the airline, so the livery is expected to end up as SKW. The records of the small
    // data base leave that field empty, and there the airline itself is used, as KLM for PH-BFB.
    dbaseRecords["N12345"] = {"UAL", "E75L", "SKW", false};
    dbaseRecords["N22222"] = {"UAL", "E75L", "SKW", false};
    // The rows cover a livery that differs in cargo flag, airline and model, one that already
    // agrees, one that differs in airline and model, one whose registration lacks the hyphen
    // (FGDLA is found as F-GDLA), one with an unknown registration and one with none. The last two
    // must stay unchanged.
    liveryList = {
        {"UAL", "E175", "United Express E175", "N12345", 1, true},
        {"SKW", "E75L", "SkyWest own", "N22222", 1, false}, // already the operator's: stays
        {"DLH", "B738", "Registration is Dutch", "PH-BFB", 2, false},
        {"AFR", "DR10", "Without hyphen", "FGDLA", 1, false}, // found through its variant, nothing differs
        {"KLM", "B738", "Unknown registration", "PH-XXX", 1, false},
        {"KLM", "B738", "No registration", "", 1, false},
    };
    lf_applyDbaseToLiveries();

    const std::string t = fmt::format("{:80}", "United Express E175");
    // One line for each changed value, so the first livery gives three and the Dutch one two. The
    // order is that of the liveries, and within one livery cargo, airline, model; it is not
    // sorted.
    EXPECT_THAT(dbaseConversions, ElementsAre(t + " N12345 cargo true => false", t + " N12345 airl UAL => SKW",
                                              t + " N12345 model E175 => E75L",
                                              fmt::format("{:80} PH-BFB airl DLH => KLM", "Registration is Dutch"),
                                              fmt::format("{:80} PH-BFB model B738 => B744", "Registration is Dutch")));
    // Confirms that the title is padded to exactly 80 characters, which lines up the registrations
    // in the report.
    EXPECT_EQ(t.size(), 80u);
    EXPECT_EQ(liveryList, (std::list<LiveryData>{
                              {"SKW", "E75L", "United Express E175", "N12345", 0, false},
                              {"SKW", "E75L", "SkyWest own", "N22222", 0, false},
                              {"KLM", "B744", "Registration is Dutch", "PH-BFB", 0, false},
                              {"AFR", "DR10", "Without hyphen", "FGDLA", 0, false},
                              {"KLM", "B738", "Unknown registration", "PH-XXX", 0, false},
                              {"KLM", "B738", "No registration", "", 0, false},
                          }));
}

TEST_F(ScanSummary, CleanScanWritesNoErrorFiles)
{
    // With no conversions to report, the summary must leave the existing file alone and not
    // replace it with an empty one.
    test::writeFileBytes(dir / g_airlineModelConversionsPath, "earlier\n");
    lf_logScanSummary();
    EXPECT_THAT(log(), HasSubstr("\n\nNo errors\n\nInformation:\n"));
    EXPECT_FALSE(exists(g_scanErrorsFolder));
    EXPECT_EQ(file(g_airlineModelConversionsPath), "earlier\n");
    EXPECT_FALSE(exists(g_noFltsimSectionPath));
}

TEST_F(ScanSummary, EveryCollectionToItsFile)
{
    invalidAirlineCodes.add("XYZ in b");
    invalidModelCodes.add("ZZZZ in b");
    invalidModelCodes.add("YYYY in a");
    fixLines.add("second fix");
    fixLines.add("first fix");
    invalidCfgFiles.add("z.cfg");
    invalidCfgFiles.add("a.cfg");
    incompleteSections.add("b [fltsim.1]");
    incompleteSections.add("a [fltsim.0]");
    // The same section a second time. It counts in the log, which says 3, but the file lists each
    // section once and so has two lines.
    incompleteSections.add("b [fltsim.1]");
    emptyCfgFiles.add("y/sim.cfg");
    emptyCfgFiles.add("x/aircraft.cfg");
    dbaseConversions = {"conv 2", "conv 1"};

    lf_logScanSummary();
    // The code, cfg file and section reports come out sorted, whatever order the lines were added
    // in. Fixes and conversions keep the order in which they were collected, which is why "second
    // fix" stays ahead of "first fix".
    EXPECT_EQ(file(g_invalidAirlineCodesPath), "XYZ in b\n");
    EXPECT_EQ(file(g_invalidAircraftCodesPath), "YYYY in a\nZZZZ in b\n");
    EXPECT_EQ(file(g_fixesPath), "second fix\nfirst fix\n");
    EXPECT_EQ(file(g_invalidAircraftCfgFilesPath), "a.cfg\nz.cfg\n");
    EXPECT_EQ(file(g_incompleteFltsimSectionsPath), "a [fltsim.0]\nb [fltsim.1]\n");
    EXPECT_EQ(file(g_noFltsimSectionPath), "x/aircraft.cfg\ny/sim.cfg\n");
    EXPECT_EQ(file(g_airlineModelConversionsPath), "conv 2\nconv 1\n");
    // Empty cfg files and conversions belong under Information, so they do not count as errors.
    // Only the count of 1 takes the singular, as in "1 invalid airline code".
    EXPECT_THAT(log(), HasSubstr("\n\nErrors:\n"
                                 "1 invalid airline code, see output/errors/InvalidAirlineCodes.txt\n"
                                 "2 invalid model codes, see output/errors/InvalidAircraftCodes.txt\n"
                                 "2 code fixes, see output/errors/Fixes.txt\n"
                                 "2 invalid aircraft.cfg files, see output/errors/InvalidAircraftCfgFiles.txt\n"
                                 "3 incomplete [fltsim.x] sections, see output/errors/IncompleFltsimSections.txt\n"
                                 "\nInformation:\n"
                                 "2 empty aircraft.cfg files, see output/info/AircraftCfgWithNoFltsimSection.txt\n"
                                 "2 liveries updated with real live data from dbase, see "
                                 "output/info/AirlineModelConversions.txt\n"));
}

TEST_F(ScanSummary, FixesThatCannotBeWrittenAreLoggedAndTheSummaryGoesOn)
{
    // A plain file with the folder's name keeps the folder from being created, so no report can be
    // written below it.
    test::writeFileBytes(dir / g_scanErrorsFolder, "a file where the folder belongs");
    fixLines.add("a fix");
    lf_logScanSummary();
    // For the fixes the failure is only logged. The count line follows even though the file it
    // points to was not written, and the Information part is still reached.
    EXPECT_THAT(log(), HasSubstr("Error writing file output/errors/Fixes.txt: "));
    EXPECT_THAT(log(), HasSubstr("1 code fixes, see output/errors/Fixes.txt\n\nInformation:\n"));
}

TEST_F(ScanSummary, ErrorsFolderThatCannotBeMadeReachesTheCaller)
{
    test::writeFileBytes(dir / g_scanErrorsFolder, "a file where the folder belongs");
    invalidAirlineCodes.add("XYZ");
    // The same obstacle as for the fixes, but with an invalid airline code to report the exception
    // is not caught inside. A caller of the summary has to be ready for it.
    EXPECT_THROW(lf_logScanSummary(), fs::filesystem_error);
}

} // namespace
} // namespace qrv
