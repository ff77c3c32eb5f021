// Flight plan files in a real temporary data folder, the remembered liveries, the failed liveries with
// their limit, and the unmatched list in the log.
#include "traffic/engine/flight_plan.h"

#include "foundation/error.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/stop.h"
#include "foundation/window_state.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

namespace qrv {
namespace {

// Exercises the code that writes one XML flight plan per aircraft into a folder under the data
// folder, and the bookkeeping for liveries that failed or found no match. Each test starts from a
// fresh temporary folder, a reopened log and emptied global maps and sets, because the functions
// under test share their state through globals rather than through an object. The tests drive
// those functions and then compare the files on disk, the globals and the text of Log.txt.
// TearDown restores the data folder, the stop state and the log for whichever test runs next in
// the same process.
class FlightPlanTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A log left open by an earlier test is closed first. The member cwd already exists when
        // SetUp runs, so the reopened log belongs to this test's folder, where log() reads it by
        // its relative name.
        gf_closeLogForTest();
        gf_openLog();
        gf_resetStopState();
        g_mainWindow.resetForRestart();
        oldDataFolder = g_dataFolder;
        gf_setDataFolder(dir / "data");
        // The data folder has to exist beforehand: creating the flight plan folder makes one level
        // and fails when the parent is absent, as the test with the missing folder relies on.
        std::filesystem::create_directory(dir / "data");
        g_flightPlanFolder.clear();
        // These globals outlive a test. Failures left in notCreatedLiveries would count towards
        // the limit of 20 and end a later test's run early.
        liveryByHexid.clear();
        notCreatedLiveries.clear();
        notCreatedAircraft.clear();
        unmatchedAircraft.clear();
    }
    void TearDown() override
    {
        gf_setDataFolder(oldDataFolder);
        gf_resetStopState();
        gf_closeLogForTest();
    }
    std::string log()
    {
        // Flushed first, since lines still buffered would be absent from the file read next.
        gf_flushLog();
        return test::readFileBytes("Log.txt");
    }
    // The fixed values reappear in expected texts: type and airline as "A320 SWR", the callsign at
    // the start of the status line. The title stays unset, so tests about liveries fill it in
    // themselves.
    static AcInfo aircraft(AcCategory category, std::string orig, std::string dest)
    {
        AcInfo ac;
        ac.airl = "SWR";
        ac.type = "A320";
        ac.cs = "SWR18K";
        ac.category = category;
        ac.orig = std::move(orig);
        ac.dest = std::move(dest);
        return ac;
    }

    // Declaration order matters: cwd is initialised from dir, so dir must come first. Destruction
    // runs in reverse, so cwd goes before the folder it was built on.
    test::TempDir dir;
    test::ScopedCwd cwd{dir.path()};
    std::filesystem::path oldDataFolder;
};

TEST_F(FlightPlanTest, FileTextByteForByte)
{
    gf_createFlightPlanFolder();
    EXPECT_EQ(g_flightPlanFolder, dir / "data" / "orig_dest");
    ASSERT_TRUE(std::filesystem::is_directory(g_flightPlanFolder));
    gf_createFlightPlanFolder(); // an existing folder is fine
    // Failures are logged under the function's name, so the absence of that name shows that
    // neither call complained.
    EXPECT_EQ(log().find("gf_createFlightPlanFolder"), std::string::npos);

    const auto path = gf_flightPlanPath(1234);
    EXPECT_EQ(path, g_flightPlanFolder / "1234.pln");
    // The plan is shorter than these 500 bytes, so without truncation a tail of x's would fail the
    // exact comparison below.
    test::writeFileBytes(path, std::string(500, 'x')); // an older, longer file is truncated
    ASSERT_TRUE(gf_writeFlightPlan(path, aircraft(AcCategory::Large, "LHR", "ZRH")));
    EXPECT_EQ(test::readFileBytes(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                         "<SimBase.Document Type=\"AceXML\" version=\"4,3\">\n"
                                         "<FlightPlan.FlightPlan>\n"
                                         "<FPType>IFR</FPType>\n"
                                         "<DepartureID>LHR</DepartureID>\n"
                                         "<DestinationID>ZRH</DestinationID>\n"
                                         "</FlightPlan.FlightPlan>\n"
                                         "</SimBase.Document>\n\n");

    // The feed's texts cannot change the document: XML's special characters are escaped.
    ASSERT_TRUE(gf_writeFlightPlan(path, aircraft(AcCategory::Rotorcraft, "</DepartureID><x a='1'>&", "\"Z")));
    EXPECT_EQ(test::readFileBytes(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                         "<SimBase.Document Type=\"AceXML\" version=\"4,3\">\n"
                                         "<FlightPlan.FlightPlan>\n"
                                         "<FPType>VFR</FPType>\n"
                                         "<DepartureID>&lt;/DepartureID&gt;&lt;x a=&apos;1&apos;&gt;&amp;</DepartureID>\n"
                                         "<DestinationID>&quot;Z</DestinationID>\n"
                                         "</FlightPlan.FlightPlan>\n"
                                         "</SimBase.Document>\n\n");

    // Read back as XML, the texts are the feed's again, in the elements a real plan of the simulator
    // family has.
    pugi::xml_document ours, real;
    ASSERT_TRUE(ours.load_file(path.c_str()));
    ASSERT_TRUE(real.load_file((std::string(MARELBY_SHARED_DATA) + "/pln/EGHJ-EGPC-ifr.pln").c_str()));
    for (const char* element : {"FPType", "DepartureID", "DestinationID"}) {
        const std::string xpath = std::string("/SimBase.Document/FlightPlan.FlightPlan/") + element;
        // Checking the real plan first proves the path itself: a misspelt element name would fail
        // here too.
        EXPECT_TRUE(real.select_node(xpath.c_str())) << xpath;
        EXPECT_TRUE(ours.select_node(xpath.c_str())) << xpath;
    }
    EXPECT_STREQ(ours.select_node("//DepartureID").node().child_value(), "</DepartureID><x a='1'>&");
    EXPECT_STREQ(ours.select_node("//DestinationID").node().child_value(), "\"Z");
}

TEST_F(FlightPlanTest, FlightRuleByCategory)
{
    const std::vector<std::pair<AcCategory, std::string>> cases{
        {AcCategory::Light, "VFR"},  {AcCategory::Buzjets, "IFR"},  {AcCategory::Large, "IFR"},
        {AcCategory::Heavy, "IFR"},  {AcCategory::HighPerf, "VFR"}, {AcCategory::Rotorcraft, "VFR"},
    };
    for (const auto& [category, rule] : cases) {
        const auto text = gf_flightPlanText(aircraft(category, "", ""));
        ASSERT_TRUE(text);
        // The search text spans two lines, so it pins the rule and also that an empty origin gives
        // an empty element instead of none.
        EXPECT_NE(text->find("<FPType>" + rule + "</FPType>\n<DepartureID></DepartureID>\n"), std::string::npos)
            << categoryName(category);
    }
}

TEST_F(FlightPlanTest, NoFileForAControlCharacterOrAMissingFolder)
{
    gf_createFlightPlanFolder();
    const auto path = gf_flightPlanPath(7);
    EXPECT_FALSE(gf_writeFlightPlan(path, aircraft(AcCategory::Large, "LH\nR", "ZRH")));
    // A refused plan must not leave an empty or partial file behind.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_NE(log().find("gf_writeFlightPlan: "), std::string::npos);

    gf_setDataFolder(dir / "missing");
    gf_createFlightPlanFolder();
    EXPECT_NE(log().find("gf_createFlightPlanFolder: "), std::string::npos);
    // The folder made at the start of the test still exists, so this also shows that the write
    // does not fall back to it.
    EXPECT_FALSE(gf_writeFlightPlan(gf_flightPlanPath(8), aircraft(AcCategory::Large, "LHR", "ZRH")));
}

TEST_F(FlightPlanTest, RemovalTakesOnlyTheProgramsOwnFolder)
{
    gf_createFlightPlanFolder();
    ASSERT_TRUE(gf_writeFlightPlan(gf_flightPlanPath(11), aircraft(AcCategory::Large, "LHR", "ZRH")));
    // A nested folder with a file in it makes sure that the removal is recursive.
    std::filesystem::create_directory(g_flightPlanFolder / "sub");
    test::writeFileBytes(g_flightPlanFolder / "sub" / "x.pln", "x");
    gf_removeFlightPlanFolder();
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "orig_dest"));
    EXPECT_TRUE(std::filesystem::exists(dir / "data"));
    gf_removeFlightPlanFolder(); // already gone: no error
    EXPECT_EQ(log().find("gf_removeFlightPlanFolder"), std::string::npos);

    // Any other folder is left alone.
    std::filesystem::create_directory(dir / "precious");
    test::writeFileBytes(dir / "precious" / "keep.txt", "keep");
    g_flightPlanFolder = dir / "precious";
    gf_removeFlightPlanFolder();
    EXPECT_EQ(test::readFileBytes(dir / "precious" / "keep.txt"), "keep");
    EXPECT_NE(log().find("is not the flight plan folder, left alone"), std::string::npos);
    g_flightPlanFolder.clear();
    gf_removeFlightPlanFolder(); // never set: nothing at all
}

TEST_F(FlightPlanTest, FailedLiveryIsForgottenReportedAndNeverTakenAgain)
{
    const std::string tables[] = {"Airbus A320 Swiss HB-JLT", "Airbus A320 Swiss HB-JLQ"};
    liveryByHexid.emplace(4920852, tables[0]);
    liveryByHexid.emplace(4920853, tables[1]);
    EXPECT_EQ(gf_rememberedLivery(4920852), std::optional<std::string_view>(tables[0]));
    EXPECT_EQ(gf_rememberedLivery(1), std::nullopt);

    {
        // The record's title is a view into tables that are rebuilt later: the set keeps its own text.
        std::string rebuilt = tables[0];
        auto ac = aircraft(AcCategory::Large, "LHR", "ZRH");
        ac.title = rebuilt;
        gf_liveryCreateFailed(ac);
        gf_liveryCreateFailed(ac); // the same livery again counts once
        rebuilt.assign(rebuilt.size(), '#');
    }
    EXPECT_EQ(notCreatedLiveries, (std::unordered_set<std::string>{tables[0]}));
    EXPECT_EQ(notCreatedAircraft, (std::unordered_set<std::string>{"A320 SWR"}));
    {
        // The status text is shared under this mutex. The inner block releases it before the log
        // is read.
        std::lock_guard lock(g_mainWindow.statusMutex);
        EXPECT_EQ(g_mainWindow.statusText, "SWR18K 'Airbus A320 Swiss HB-JLT' could not be created by your Sim!");
    }
    EXPECT_NE(log().find("SWR18K 'Airbus A320 Swiss HB-JLT' could not be created by your Sim!"), std::string::npos);

    // The next spawn of that aircraft finds no remembered title and matches anew; the other stays.
    EXPECT_EQ(gf_rememberedLivery(4920852), std::nullopt);
    // The record was given no hexid, so the entry has to be found through its title. It must be
    // erased, not merely blanked.
    EXPECT_FALSE(liveryByHexid.contains(4920852));
    EXPECT_EQ(gf_rememberedLivery(4920853), std::optional<std::string_view>(tables[1]));
}

TEST_F(FlightPlanTest, TwentiethFailedLiveryEndsTheRun)
{
    // The titles are all built before the first is used: ac.title is a view, and a growing vector
    // may move its strings.
    std::vector<std::string> titles;
    for (int i = 0; i < 20; ++i)
        titles.push_back(fmt::format("Livery {}", i));
    auto ac = aircraft(AcCategory::Large, "", "");
    gf_requestStop(ExitReason::NewFlight, 30); // while stopping, no status
    // Titles 0 to 18 pass and the twentieth throws. All share one type and airline, so the limit
    // cannot be counting entries of notCreatedAircraft.
    for (int i = 0; i < 19; ++i) {
        ac.title = titles[static_cast<std::size_t>(i)];
        ASSERT_NO_THROW(gf_liveryCreateFailed(ac));
    }
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        EXPECT_EQ(g_mainWindow.statusText, "");
    }
    ac.title = titles[19];
    try {
        gf_liveryCreateFailed(ac);
        FAIL() << "no error 81";
    } catch (const UserErrorException& e) {
        EXPECT_STREQ(e.what(), "81: There are too many liveries that could not be created!, see Log.txt");
    }
    EXPECT_NE(log().find("\n===> Error 81, There are too many liveries that could not be created!\n\n"),
              std::string::npos);
}

TEST_F(FlightPlanTest, UnmatchedListInTheLog)
{
    // The log may already hold lines from opening, so later checks look only at what follows this
    // text.
    const auto before = log();
    gf_logUnmatched();
    // An empty set writes nothing, not even the heading.
    EXPECT_EQ(log(), before);
    unmatchedAircraft.insert("DLH B738 D-ABCD");
    gf_logUnmatched();
    gf_logUnmatched(); // the set is not emptied
    EXPECT_EQ(log().substr(before.size()),
              "\nNo match found for:\nDLH B738 D-ABCD\n\n\nNo match found for:\nDLH B738 D-ABCD\n\n");
    gf_clearUnmatched();
    EXPECT_TRUE(unmatchedAircraft.empty());
}

} // namespace
} // namespace qrv
