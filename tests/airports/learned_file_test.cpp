// Learned and handmade files laid over the park airport's stands: where they lie, what they bring
// (options, radius and cargo corrections, stands made by hand, the airport's settings), older and
// unreadable files, and the user's settings coming back when the airport is left.
#include "airports/airport_settings.h"
#include "airports/learned_files.h"
#include "airports/quality_factors.h"
#include "foundation/window_state.h"
#include "park_files_fixture.h"
#include "foundation/xml_conventions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qrv {
namespace {

namespace fs = std::filesystem;
using test::apfFile;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// The value of a key in "parameters.xml".
std::string lf_savedValue(const std::string& key)
{
    // Both failures come back as text that a comparison can print: "<no file>" when the file can't
    // be loaded, "<missing>" when it loads but lacks the key.
    pugi::xml_document doc;
    if (!doc.load_file(g_parametersPath.c_str()))
        return "<no file>";
    return gf_getStringParameter(doc, key).value_or("<missing>");
}

const fs::path kParkFile = g_myThirdpartyFolder / "LSGG.xml";
// The folder "Some Publisher" must match the publisher parameter that SetUp writes into the park
// file. For a file in my_thirdparty the learned path is built from that publisher, so changing one
// place alone leaves the learned file unread.
const fs::path kLearned = g_learnedFolder / "thirdparty" / "Some Publisher" / "LSGG.xml";

// SetUp lays a park file with stand A (one archived option, half-hours 14 to 17), plain stand B
// and cargo stand D. A typical test then writes a learned file at kLearned, calls load(), where an
// empty string means success, and checks the global stand tables, the settings and the log.
class LearnedFileTest : public test::ParkFilesTest {
protected:
    void SetUp() override
    {
        ParkFilesTest::SetUp();
        table({Airport{"LSGG", "GVA", 46.238, 6.109, 1411.0, 2}});
        park("LSGG");
        write(kParkFile,
              apfFile(test::apfMeta(),
                      test::apfParameters({{"airport_name", "Geneva"}, {"publisher", "Some Publisher"},
                                           {"altitude", "1411"}}),
                      test::parkpos("A", 46.2400, 6.1100, 20.0, "",
                                    "<opt airl=\"SWR\" type=\"A320\" day=\"1\" hh=\"14:17\"/>") +
                          test::parkpos("B", 46.2410, 6.1100, 20.0) +
                          test::parkpos("D", 46.2420, 6.1100, 25.0, "cargo=\"true\"")));
        // The requested range is recorded before clamping, so a test can tell what was asked for
        // from what RANGE ended up with. The lambda holds the fixture's pointer and may only run
        // while the fixture lives.
        g_airportSettingsServices.setRange = [this](std::int32_t nm) {
            ranges.push_back(nm);
            RANGE.value = RANGE.clamped(nm);
        };
        g_airportSettingsServices.applyAutoRange = [this] { ++autoRanges; };
        // As the max fit combo does: the hours from the half-hours.
        g_airportSettingsServices.syncMaxFitCombo = [] { MAX_FIT_FL.value = (MAX_FIT.value + 1) / 2.0f; };
    }
    // Both arguments are raw XML. The airport name equals the archived one, so the names agree,
    // and the default version is above 11.10.0, the first whose options are accepted.
    std::string learned(const std::string& parameters, const std::string& parkpositions,
                        const std::string& version = "11.10.8")
    {
        return apfFile(test::apfMeta(true, version),
                       "<parameters><parameter name=\"airport_name\" value=\"Geneva\"/>" + parameters + "</parameters>",
                       parkpositions);
    }
    static std::string opt(const std::string& airl, const std::string& type, int day, const std::string& hh,
                           const std::string& more = "")
    {
        // Values go into the XML unescaped, so callers must not pass quotes, ampersands or angle
        // brackets. Further attributes such as soft or cs come ready-made in the last argument.
        return "<opt reg=\"\" airl=\"" + airl + "\" type=\"" + type + "\" day=\"" + std::to_string(day) +
               "\" hh=\"" + hh + "\" " + more + "/>";
    }
    const StandDetail& detailOf(const std::string& name)
    {
        // standTable and standDetails run in parallel: index i is the same stand in both. The
        // reference points into the global table, so fetch it again after another load(). An
        // unknown name throws, which fails the test and names the stand.
        for (std::size_t i = 0; i < standTable.size(); ++i)
            if (standTable[i].name == name)
                return standDetails[i];
        throw std::runtime_error("no stand " + name);
    }
    const Stand& standOf(const std::string& name)
    {
        for (const Stand& s : standTable)
            if (s.name == name)
                return s;
        throw std::runtime_error("no stand " + name);
    }

    std::vector<std::int32_t> ranges;
    int autoRanges = 0;
};

TEST_F(LearnedFileTest, ALearnedFileBringsOptionsCorrectionsManualStandsAndTheAirportsSettings)
{
    // Good and bad entries side by side. The id " A " has blanks around it and must still find
    // stand A. X has no counterpart, M2 lies almost at 0/0, M3 has radius 0 and the last manual
    // stand reuses the name A: these four are logged and skipped, while the other entries still
    // count.
    write(kLearned,
          apfFile(test::apfMeta(),
                  test::apfParameters({{"airport_name", "Genf"}, {"RANGE", "150"}, {"AUTO_RANGE", "false"},
                                       {"WEEK", "true"}, {"PARK_SOFT", "true"}, {"MAX_FIT", "20"},
                                       {"MAX_LIVE_SEL", "999"}, {"INITIAL_LOAD_ONLY", "true"}}),
                  "<parkpos id=\" A \">" + opt("SWR", "A320", 1, "15") + opt("EZY", "A319", 2, "20", "soft=\"true\"") +
                      opt("EZY", "A319", 2, "20:21", "soft=\"true\"") + opt("DLH", "A321", 3, "") + "</parkpos>" +
                      "<parkpos id=\"B\" radius_change=\"true\" radius=\"30.0\"/>" +
                      "<parkpos id=\"D\" cargo_change=\"true\" cargo=\"false\"/>" + "<parkpos id=\"X\"/>" +
                      test::parkpos("M1", 46.2430, 6.1100, 15.0, "manual=\"true\"",
                                    opt("AUA", "E195", 4, "30", "cs=\"AUA1:OS1\"")) +
                      test::parkpos("M2", 0.00005, 0.00003, 15.0, "manual=\"true\"") +
                      test::parkpos("M3", 46.25, 6.12, 0.0, "manual=\"true\"") +
                      test::parkpos("A", 46.26, 6.12, 20.0, "manual=\"true\"")));

    EXPECT_EQ(load(kParkFile.generic_string()), "");

    EXPECT_EQ(standNames(), (std::vector<std::string>{"A", "B", "D", "M1"}));
    const auto& a = detailOf("A").options;
    ASSERT_EQ(a.size(), 2u) << "the archived SWR option overlaps at 15 and the second EZY at 20: neither is added";
    EXPECT_EQ(a[1].airl, "EZY");
    // The learned option takes id 2, its place in the stand's list counted from 1. Its fromApf of
    // 0 tells it from the options of the airport file.
    EXPECT_EQ(a[1].id, 2);
    EXPECT_EQ(a[1].fromApf, 0u);
    EXPECT_EQ(a[1].real, 0u);
    // Stands hold the radius in nautical miles, the file in metres: 30.0 m is stored as 30 / 1852,
    // about 0.0162. Converting back needs a tolerance for rounding.
    EXPECT_NEAR(standOf("B").radius * 1852.0, 30.0, 1e-9);
    EXPECT_TRUE(detailOf("B").radiusChanged);
    EXPECT_FALSE(standOf("D").cargo);
    EXPECT_TRUE(detailOf("D").cargoChanged);
    const StandDetail& m1 = detailOf("M1");
    EXPECT_TRUE(m1.manual);
    ASSERT_EQ(m1.options.size(), 1u);
    EXPECT_EQ(m1.options[0].fromApf, 0u);
    EXPECT_EQ(m1.options[0].cs2, "OS1");
    // Stand ids are table positions counted from 1, and M1 goes behind the three stands of the
    // park file.
    EXPECT_EQ(standOf("M1").id, 4u);
    // Manual stands alone don't make a file handmade; that takes the handmade parameter, which
    // this file lacks.
    EXPECT_FALSE(g_handmade);
    // The factor kept in the global must equal one computed afresh now, after the learned options
    // were merged.
    EXPECT_EQ(gf_qfReal(g_qualityFactors), gf_qfReal(gf_qualityFactors()));

    // The airport's settings, in memory.
    EXPECT_EQ(RANGE.value, 100);
    // The service is handed the file's raw 150; the clamping to 100 happens behind it.
    EXPECT_THAT(ranges, ElementsAre(150));
    EXPECT_FALSE(AUTO_RANGE.value);
    // The auto range service runs once even though the file switches AUTO_RANGE off.
    EXPECT_EQ(autoRanges, 1);
    EXPECT_TRUE(WEEK.value);
    EXPECT_TRUE(PARK_SOFT.value);
    EXPECT_EQ(MAX_FIT.value, 20);
    EXPECT_EQ(MAX_LIVE_SEL.value, 500);
    EXPECT_TRUE(INITIAL_LOAD_ONLY.value);
    EXPECT_EQ(parking_percentage.value, 30);

    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("Read from learned airport file: '" + kLearned.string() + "'\n"));
    EXPECT_THAT(log, HasSubstr("Warning: learned file airport name: 'Genf' differs from archived file airport name: "
                               "'Geneva'"));
    // RANGE is logged as the file gives it, whereas MAX_LIVE_SEL is logged after its 999 was
    // clamped to 500.
    EXPECT_THAT(log, HasSubstr("          RANGE                   : 150\n"));
    EXPECT_THAT(log, HasSubstr("          MAX_LIVE_SEL            : 500\n"));
    // MAX_FIT counts half-hours from 0, so 20 means (20 + 1) / 2 = 10.5 hours.
    EXPECT_THAT(log, HasSubstr("          MAX_FIT                 : 20 (max number of half hours, is 10.5 hrs decimal)\n"));
    // This comes from the DLH option, whose hh is empty: without a half-hour it can't be added.
    EXPECT_THAT(log, HasSubstr("==> empty bit set\n"));
    EXPECT_THAT(log, HasSubstr("learned stand X in " + kLearned.string() + " not found?\n"));
    EXPECT_THAT(log, HasSubstr("==> manually created standid M2 misses correct attributes in"));
    EXPECT_THAT(log, HasSubstr("==> manually created standid M3 misses correct attributes in"));
    EXPECT_THAT(log, HasSubstr("==> manually created standid A already exists in"));
    EXPECT_THAT(log, Not(HasSubstr("learned does not exist")));
    EXPECT_THAT(log, Not(HasSubstr("parking_percentage      :")));
}

TEST_F(LearnedFileTest, AFileOfAVersionBefore11_10_0KeepsItsCorrectionsButBringsNoOptions)
{
    const std::string stands = "<parkpos id=\"A\">" + opt("EZY", "A319", 2, "20") + "</parkpos>" +
                               "<parkpos id=\"B\" radius_change=\"true\" radius=\"30.0\"/>";
    // 11.9.9 must count as older than 11.10.0. Compared as text it would come out newer, since '9'
    // sorts after '1', so the parts have to be compared as numbers. Stand A keeps just its
    // archived option, yet B's radius correction is applied.
    write(kLearned, learned("", stands, "11.9.9"));
    EXPECT_EQ(load(kParkFile.generic_string()), "");
    EXPECT_EQ(detailOf("A").options.size(), 1u);
    EXPECT_TRUE(detailOf("B").radiusChanged);
    EXPECT_TRUE(logHas("This learned file was created with and older MRLB version than 11.10.0,\nAll flights will be "
                       "cleared, except for a handmade file\n"));

    // The boundary itself is accepted. The reload builds the stands anew, so A has two options:
    // the archived SWR and the learned EZY.
    write(kLearned, learned("", stands, "11.10.0"));
    EXPECT_EQ(load(kParkFile.generic_string()), "");
    EXPECT_EQ(detailOf("A").options.size(), 2u);
}

TEST_F(LearnedFileTest, AHandmadeFileReplacesAllStandsWhateverItsHandmadeValue)
{
    // The presence of the parameter decides, so even "false" makes the file handmade. Its stands
    // then take the place of A, B and D instead of being merged into them.
    write(kLearned, learned("<parameter name=\"handmade\" value=\"false\"/>",
                            test::parkpos("H1", 46.30, 6.20, 20.0, "", opt("SWR", "A320", 5, "10")) +
                                test::parkpos("H2", 46.31, 6.20, 20.0)));
    EXPECT_EQ(load(kParkFile.generic_string()), "");
    EXPECT_EQ(standNames(), (std::vector<std::string>{"H1", "H2"}));
    EXPECT_TRUE(g_handmade);
    EXPECT_TRUE(g_mainWindow.handmadeFlag);
    // Options of a handmade file count as airport file data, hence fromApf 1 where merged learned
    // options get 0.
    EXPECT_EQ(detailOf("H1").options.at(0).fromApf, 1u);
    EXPECT_TRUE(logHas("A handmade airport file overruled the archived file!\n"));
    EXPECT_TRUE(logHas("Airport file read from '" + kLearned.string() + "' for Geneva\n"));
    EXPECT_TRUE(logHas("          handmade                : false\n"));
}

TEST_F(LearnedFileTest, AnUnreadableLearnedFileIsKeptAsideAndTheArchivedStandsStay)
{
    // The XML breaks off in the middle. The load still succeeds with the archived stands, and the
    // broken bytes survive unchanged as LSGG0.xml in the same folder.
    write(kLearned, "<root><parkpositions>");
    EXPECT_EQ(load(kParkFile.generic_string()), "");
    EXPECT_EQ(standNames(), (std::vector<std::string>{"A", "B", "D"}));
    EXPECT_EQ(test::readFileBytes(dir / kLearned.parent_path() / "LSGG0.xml"), "<root><parkpositions>");
    EXPECT_TRUE(logHas("==> " + kLearned.string() + " found, but could not be loaded, saved as *.0.xml: "));

    // Without a header nothing is applied.
    write(kLearned, "<root><parameters><parameter name=\"handmade\" value=\"true\"/></parameters></root>");
    // This file is well-formed, but even its handmade parameter must be ignored; otherwise its
    // missing stands would replace the archived ones.
    EXPECT_EQ(load(kParkFile.generic_string()), "");
    EXPECT_EQ(standNames(), (std::vector<std::string>{"A", "B", "D"}));
    EXPECT_FALSE(g_handmade);
}

TEST_F(LearnedFileTest, TheLearnedFileOfEarlierVersionsIsReadWhereTheyKeptIt)
{
    // A file in my_ORBX of the publisher "simaddon": written to learned/simaddon, earlier read from
    // learned/my_ORBX.
    write(g_myOrbxFolder / "LSGG.xml",
          apfFile(test::apfMeta(), test::apfParameters({{"publisher", "simaddon"}, {"altitude", "1411"}}),
                  test::parkpos("A", 46.24, 6.11, 20.0)));
    // Stand A has no options in this park file, so the counts below come from the learned file
    // alone. With only the earlier place filled, the load has to fall back to it.
    write(g_learnedFolder / "my_ORBX" / "LSGG.xml", learned("", "<parkpos id=\"A\">" + opt("EZY", "A319", 2, "20") + "</parkpos>"));
    EXPECT_EQ(load("airports/my_ORBX/LSGG.xml"), "");
    EXPECT_EQ(detailOf("A").options.size(), 1u);
    EXPECT_TRUE(logHas("Read from learned airport file: 'airports/learned/my_ORBX/LSGG.xml'"));

    // Now both places hold a file. The earlier one still has a single option, so finding two shows
    // that learned/simaddon is preferred.
    write(g_learnedFolder / "simaddon" / "LSGG.xml",
          learned("", "<parkpos id=\"A\">" + opt("EZY", "A319", 2, "20") + opt("SWR", "A320", 3, "20") + "</parkpos>"));
    EXPECT_EQ(load("airports/my_ORBX/LSGG.xml"), "");
    EXPECT_EQ(detailOf("A").options.size(), 2u);
}

TEST_F(LearnedFileTest, WhereLearnedFilesLieAndPublishersThatNameNoFolder)
{
    // The earlier place depends on the park file's path as well as the publisher and is empty
    // where there is none; the current one needs just the airport code and the publisher.
    struct Case {
        const char* parkFile;
        const char* publisher;
        fs::path earlier; // gf_learnedPath
        fs::path current; // gf_learnedFilePath of LSGG
    };
    const fs::path L = g_learnedFolder;
    // Slashes and backslashes in a publisher turn into blanks and outer blanks fall off: "A/B"
    // gives the folder "A B". Publishers ".." and "" give no folder, so the file lies directly in
    // thirdparty. The names stock and simaddon have folders beside thirdparty. A folder that
    // merely begins with my_thirdparty, such as my_thirdparty2024, counts like it, while a .txt
    // file or an empty path has no earlier place.
    const Case cases[] = {
        {"archive/thirdparty/Some%20Publisher/LSGG.xml", "Some Publisher", L / "thirdparty" / "Some Publisher" / "LSGG.xml",
         L / "thirdparty" / "Some Publisher" / "LSGG.xml"},
        {"archive/thirdparty/A%20B/LSGG.xml", "A/B", L / "thirdparty" / "A B" / "LSGG.xml",
         L / "thirdparty" / "A B" / "LSGG.xml"},
        {"archive/thirdparty/%20.%20/LSGG.xml", "..", {}, L / "thirdparty" / "LSGG.xml"},
        {"archive/thirdparty/LSGG.xml", "x", {}, L / "thirdparty" / "x" / "LSGG.xml"},
        {"archive/stock/LSGG.xml", "stock", {}, L / "stock" / "LSGG.xml"},
        {"archive/simaddon/LSGG.xml", "simaddon", {}, L / "simaddon" / "LSGG.xml"},
        {"airports/my_thirdparty/LSGG.xml", "", {}, L / "thirdparty" / "LSGG.xml"},
        {"airports/my_thirdparty/LSGG.xml", " \\P/ ", L / "thirdparty" / "P" / "LSGG.xml",
         L / "thirdparty" / "P" / "LSGG.xml"},
        {"airports/my_thirdparty2024/LSGG.xml", "P", L / "thirdparty" / "P" / "LSGG.xml",
         L / "thirdparty" / "P" / "LSGG.xml"},
        {"airports/my_ORBX/LSGG.xml", "simaddon", L / "my_ORBX" / "LSGG.xml", L / "simaddon" / "LSGG.xml"},
        {"airports/stock/LSGG.xml", "stock", L / "stock" / "LSGG.xml", L / "stock" / "LSGG.xml"},
        {"airports/my_simaddon/LSGG.xml", "simaddon", L / "my_simaddon" / "LSGG.xml", L / "simaddon" / "LSGG.xml"},
        {"airports/my_thirdparty/LSGG.txt", "P", {}, L / "thirdparty" / "P" / "LSGG.xml"},
        {"", "P", {}, L / "thirdparty" / "P" / "LSGG.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parkFile) + " / " + c.publisher);
        EXPECT_EQ(gf_learnedPath(c.parkFile, c.publisher), c.earlier);
        EXPECT_EQ(gf_learnedFilePath("LSGG", c.publisher), c.current);
    }
    EXPECT_TRUE(logHas("==> Publisher '..' names no folder: refused"));
    EXPECT_TRUE(logHas("archive\\thirdparty\\Some%20Publisher\\LSGG.xml\n"));
    EXPECT_EQ(gf_publisherFolderName(" . . "), ". .");
    // The slashes become blanks and are trimmed, leaving a lone dot, which names no folder. In the
    // line above, the blank between the two dots stays, and so does the name.
    EXPECT_EQ(gf_publisherFolderName("/./"), "");
    EXPECT_EQ(gf_trimBlanks("   "), "");
}

TEST_F(LearnedFileTest, LeavingTheAirportBringsTheUsersSettingsBackAndKeepsTheAirportsOwn)
{
    // The user's values must be in place before load(), which puts the airport's over them. Each
    // differs from what the learned file brings, so a setting that isn't restored shows up.
    RANGE.value = 25;
    AUTO_RANGE.value = true;
    MAX_FIT.value = 47;
    MAX_FIT_FL.value = 24.0f;
    WEEK.value = false;
    write(kLearned, learned("<parameter name=\"RANGE\" value=\"10\"/><parameter name=\"AUTO_RANGE\" value=\"false\"/>"
                            "<parameter name=\"MAX_FIT\" value=\"7\"/><parameter name=\"WEEK\" value=\"true\"/>",
                            ""));
    EXPECT_EQ(load(kParkFile.generic_string()), "");
    EXPECT_EQ(RANGE.value, 10);
    // The hours follow through syncMaxFitCombo: (7 + 1) / 2 = 4.0.
    EXPECT_EQ(MAX_FIT_FL.value, 4.0f);

    gf_restoreAirportParams();

    EXPECT_EQ(RANGE.value, 25);
    // The load asked for 10 and the restore for 25: both go through the service.
    EXPECT_THAT(ranges, ElementsAre(10, 25));
    EXPECT_TRUE(AUTO_RANGE.value);
    EXPECT_EQ(MAX_FIT.value, 47);
    EXPECT_EQ(MAX_FIT_FL.value, 24.0f);
    EXPECT_FALSE(WEEK.value);
    EXPECT_EQ(parking_percentage.value, 30);
    // The restore also writes the user's values to the parameters file, not just to memory.
    EXPECT_EQ(lf_savedValue("RANGE"), "25");
    EXPECT_EQ(lf_savedValue("WEEK"), "false");
    EXPECT_EQ(lf_savedValue("MAX_FIT"), "47");
    // The airport's values must be set aside before the user's overwrite them, because saving the
    // learned file needs them afterwards. ASSERT stops the test here, as the next lines would
    // dereference an empty optional.
    ASSERT_TRUE(g_airportOwnParams.has_value());
    EXPECT_EQ(g_airportOwnParams->range, 10);
    EXPECT_FALSE(g_airportOwnParams->autoRange);
    EXPECT_EQ(g_airportOwnParams->maxFit, 7);
    EXPECT_TRUE(g_airportOwnParams->week);
}

} // namespace
} // namespace qrv
