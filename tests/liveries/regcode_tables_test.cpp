// Registration codes and special liveries: the in-line codes and their clash report, how entries
// override stored codes, and the offline step over the encrypted AIG data set and the user's files.
#include "liveries/regcode_tables.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/decrypt.h"
#include "foundation/files.h"
#include "foundation/parameter_table.h"
#include "livery_tables_fixture.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using test::livery;

constexpr const char* kKlm = "Boeing 737-800 KLM";
constexpr const char* kKlmOrange = "Boeing 737-800 KLM Orange";
constexpr const char* kDlh = "Boeing 747-8 Lufthansa";
constexpr const char* kDlhRetro = "Boeing 747-8 Lufthansa Retro";
constexpr const char* kSwiss = "Airbus A320 Swiss";

// Fixture for the in-line and offline steps. Its helpers read the global tables that the code
// under test fills and the files below the temporary dir, so a test can compare both the titles
// and the exact report text.
class RegcodeTables : public test::LiveryTablesFixture {
protected:
    // Only kKlm carries a registration here, so every test that calls this starts with PH-BXA
    // stored for kKlm. The replaced counts depend on that: giving PH-BXA to kKlmOrange counts as
    // replaced, giving it to kKlm again counts as nothing.
    static void installDefault()
    {
        install({livery("KLM", "B738", kKlm, "PH-BXA"), livery("KLM", "B738", kKlmOrange),
                 livery("DLH", "B748", kDlh), livery("DLH", "B748", kDlhRetro), livery("SWR", "A320", kSwiss)});
    }
    void writeAigDataSet(const std::string& liveries) const
    {
        const fs::path plain = dir / "aig.plain";
        test::writeFileBytes(plain, R"(<?xml version="1.0" encoding="UTF-8"?>
<root>
  <meta>
    <info name="author" value="Marelby_P3D"/>
    <info name="version" value="1.0.0"/>
    <info name="date" value="Dec 18 2026"/>
    <info name="copyright" value="test data"/>
    <info name="sim" value="3"/>
  </meta>
  <AIG-regcodes>
)" + liveries + "  </AIG-regcodes>\n</root>\n");
        // Uses the configured key, so that the step under test can decrypt what is written here.
        gf_streamEncrypt(plain, dir / g_aigRegcodesEncPath, gf_configuredDatasetKey());
        fs::remove(plain);
    }
    std::string file(const fs::path& rel) const { return test::readFileBytes(dir / rel); }
    // Looks up with find, because operator[] would add an entry for a missing code and so change
    // the table being tested.
    static std::string title(const std::string& reg)
    {
        const auto it = regcodeTitles.find(reg);
        return it == regcodeTitles.end() ? "(none)" : std::string(it->second);
    }
};

// kKlmOrange is handed in first, yet kKlm keeps PH-BXA and kKlmOrange is the one reported. HB-IJB
// given twice for kSwiss is no clash, as the title is the same. The summary's 2 counts the KLM
// clash and the livery missing from the table together.
TEST_F(RegcodeTables, InlineCodesFirstTitleInListOrderKeepsItsRegistration)
{
    setLiveryList({livery("KLM", "B738", kKlmOrange, "PH-BXA"), livery("KLM", "B738", kKlm, "PH-BXA"),
                   livery("SWR", "A320", kSwiss, "HB-IJB"), livery("SWR", "A320", kSwiss, "HB-IJB")});
    lf_buildAirlineTable();
    // Added only after the airline table is built, so the table has no XXX entry. That leads to
    // the "not available" line and leaves HB-XXX unassigned.
    liveryList.push_back(livery("XXX", "A320", "not in the table", "HB-XXX"));
    lf_applyInlineRegcodes();

    EXPECT_EQ(title("PH-BXA"), kKlm);
    EXPECT_EQ(title("HB-IJB"), kSwiss);
    EXPECT_EQ(title("HB-XXX"), "(none)");
    EXPECT_EQ(file(g_inlineRegcodesPath),
              "PH-BXA 'Boeing 737-800 KLM Orange' => already in use by 'Boeing 737-800 KLM'\n"
              "==> [XXX A320] HB-XXX 'not in the table' not available, system error, should not happen?\n");
    EXPECT_THAT(log(), HasSubstr("2 in-line regcode clashes, see 'output/errors/InlineRegcodes.txt'\n"));
}

TEST_F(RegcodeTables, InlineCodesWithoutClashWriteNoFile)
{
    fs::remove_all(dir / "output" / "errors");
    installDefault();
    EXPECT_EQ(title("PH-BXA"), kKlm);
    EXPECT_FALSE(fs::exists(dir / g_inlineRegcodesPath));
    EXPECT_THAT(log(), Not(HasSubstr("in-line regcode clashes")));
}

TEST_F(RegcodeTables, EntriesOverrideStoredCodesAndMarkSpecialLiveries)
{
    installDefault();
    // D-ABYA, D-ABYT and PH-BXB are new, which makes 3. PH-BXA moves from kKlm to kKlmOrange and
    // D-ABYA from kDlh to kSwiss, which makes 2 replaced, so D-ABYA counts once in each total. The
    // title that is not installed adds to no count, not even the special one.
    lf_applyRegcodeEntries({
        {kDlh, {"D-ABYA"}, false},
        {"Not installed here", {"D-AAAA"}, true},
        {kDlhRetro, {"D-ABYT"}, true},
        {kKlm, {"PH-BXA"}, false}, // the same as stored: neither new nor replaced
        {kKlmOrange, {"PH-BXA", "PH-BXB"}, true},
        {kSwiss, {}, true},
        {kSwiss, {"D-ABYA"}, false}, // a later entry of the same source overrides
    });

    EXPECT_EQ(title("D-ABYA"), kSwiss);
    EXPECT_EQ(title("D-ABYT"), kDlhRetro);
    EXPECT_EQ(title("PH-BXA"), kKlmOrange);
    EXPECT_EQ(title("PH-BXB"), kKlmOrange);
    EXPECT_EQ(title("D-AAAA"), "(none)");
    // Of the three special titles only kDlhRetro has exactly one registration: kKlmOrange has two
    // and kSwiss none in its special entry. kDlh has a single one too, but is ordinary.
    EXPECT_THAT(uniqueLiveryRegcodes, ElementsAre("D-ABYT"));
    // kSwiss stays special although its later entry is ordinary: that entry does not take the mark
    // back.
    EXPECT_THAT(std::vector<std::string>(specialLiveries.begin(), specialLiveries.end()),
                ElementsAre(kDlhRetro, kKlmOrange, kSwiss));
    EXPECT_THAT(offlineRegcodeReport,
                ElementsAre("   regcode PH-BXA for 'Boeing 737-800 KLM Orange', instead of the same for 'Boeing "
                            "737-800 KLM'",
                            "   regcode D-ABYA for 'Airbus A320 Swiss', instead of the same for 'Boeing 747-8 "
                            "Lufthansa'",
                            "3 new regcodes added, 2 regcodes replaced, 3 regcodes defined as special"));
}

TEST_F(RegcodeTables, SummaryLineForms)
{
    installDefault();
    struct Case {
        std::list<RegcodeEntry> entries;
        const char* summary;
    };
    // The cases build on each other, as the tables are not reset between them: the first stores
    // D-ABYA for kDlh, so the third counts it as replaced. The replaced and special parts are left
    // out when zero, while the new part is written even for 0.
    const std::vector<Case> cases{
        {{{kDlh, {"D-ABYA"}, false}}, "1 new regcode added"},
        {{}, "0 new regcodes added"},
        {{{kDlhRetro, {"D-ABYA"}, true}}, "0 new regcodes added, 1 regcode replaced, 1 regcode defined as special"},
    };
    for (const Case& c : cases) {
        offlineRegcodeReport.clear();
        lf_applyRegcodeEntries(c.entries);
        // Calling back() on an empty container is undefined, so the test has to stop here.
        ASSERT_FALSE(offlineRegcodeReport.empty());
        EXPECT_EQ(offlineRegcodeReport.back(), c.summary);
    }
}

TEST_F(RegcodeTables, OfflineStepAppliesTheDataSetThenTheUserFiles)
{
    installDefault();
    // PH-BXA goes from kKlm to kKlmOrange (1 replaced), D-ABYT is new and special, D-ABYU is
    // dropped because its title repeats the entry before it, and N12345 has no installed livery.
    writeAigDataSet(R"(    <livery title="Boeing 737-800 KLM Orange" reg="PH-BXA"/>
    <livery title="Boeing 747-8 Lufthansa Retro" reg="D-ABYT" special="true"/>
    <livery title="Boeing 747-8 Lufthansa Retro" reg="D-ABYU"/>
    <livery title="Not installed here" reg="N12345"/>
)");
    // Applied second, so it wins: PH-BXA returns to kKlm (1 replaced) and PH-BXC is new. Two
    // registrations without a # field make the entry ordinary, hence no special part in the second
    // summary.
    test::writeFileBytes(dir / g_myRegcodesFolder / "mine.txt", "Boeing 737-800 KLM;PH-BXA,PH-BXC\nUnknown;N54321\n");
    test::writeFileBytes(dir / g_offlineRegcodesPath, "stale\n");

    lf_applyOfflineRegcodes();

    EXPECT_EQ(title("PH-BXA"), kKlm);
    EXPECT_EQ(title("PH-BXC"), kKlm);
    EXPECT_EQ(title("D-ABYT"), kDlhRetro);
    EXPECT_EQ(title("D-ABYU"), "(none)"); // the duplicate entry is an error of the data set
    EXPECT_FALSE(fs::exists(dir / g_aigRegcodesXmlPath));
    EXPECT_EQ(file(g_offlineRegcodesPath),
              "Processing file input/AIG-regcodes.xml\n"
              "There were errors processing the AIG-regcode file 'input/AIG-regcodes.xml', see Log.txt\n"
              "   regcode PH-BXA for 'Boeing 737-800 KLM Orange', instead of the same for 'Boeing 737-800 KLM'\n"
              "1 new regcode added, 1 regcode replaced, 1 regcode defined as special\n"
              "Processing files in input/my_regcodes\n"
              "   regcode PH-BXA for 'Boeing 737-800 KLM', instead of the same for 'Boeing 737-800 KLM Orange'\n"
              "1 new regcode added, 1 regcode replaced\n");
    const std::string text = log();
    EXPECT_THAT(text, HasSubstr("Offline regcode files processed, results can be found in "
                                "'output/info/OfflineRegcodes.txt'\n1 special liveries\n1 unique liveries\n"));
}

TEST_F(RegcodeTables, WithoutTheDataSetTheUserFilesStillApply)
{
    installDefault();
    // The second line has too many fields, which makes the reader report an error, but the codes
    // of the good line still apply.
    test::writeFileBytes(dir / g_myRegcodesFolder / "mine.txt", "Airbus A320 Swiss;HB-IJB,HB-IJC\na;b;c;d\n");

    lf_applyOfflineRegcodes();

    EXPECT_EQ(title("HB-IJB"), kSwiss);
    // The report does not mention the bad line; that error goes to the status text and the log.
    EXPECT_EQ(file(g_offlineRegcodesPath), "Processing files in input/my_regcodes\n2 new regcodes added\n");
    const std::string error = "There were errors processing the regcode files in folder 'input/my_regcodes', see Log.txt";
    EXPECT_EQ(g_mainWindow.statusText, error);
    EXPECT_THAT(log(), HasSubstr(error + "\n"));
    gf_clearStatus();
}

TEST_F(RegcodeTables, NoSourceLeavesNoReport)
{
    installDefault();
    // With no source to process, an older report is deleted, so it cannot pass for the result of
    // this run.
    test::writeFileBytes(dir / g_offlineRegcodesPath, "stale\n");
    lf_applyOfflineRegcodes();
    EXPECT_FALSE(fs::exists(dir / g_offlineRegcodesPath));
    EXPECT_THAT(offlineRegcodeReport, IsEmpty());
    EXPECT_THAT(log(), Not(HasSubstr("Offline regcode files processed")));
}

TEST_F(RegcodeTables, AFailureEndsTheStepAndLeavesNoPlainDataSet)
{
    installDefault();
    writeAigDataSet(R"(    <livery title="Airbus A320 Swiss" reg="HB-IJB"/>
)");
    fs::remove_all(dir / g_myRegcodesFolder);
    // A file in place of the folder makes the step fail with an exception, which it logs itself:
    // the call returns normally.
    test::writeFileBytes(dir / g_myRegcodesFolder, "a file where the folder should be");

    lf_applyOfflineRegcodes();

    // What the data set assigned before the failure is not rolled back.
    EXPECT_EQ(title("HB-IJB"), kSwiss);
    EXPECT_FALSE(fs::exists(dir / g_aigRegcodesXmlPath));
    EXPECT_THAT(log(), HasSubstr("\n==> exception: "));
}

} // namespace
} // namespace qrv
