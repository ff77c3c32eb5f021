// The start-up of a run on a temporary program folder, with the run thread's neighbours faked and the
// stepped clock: the steps in their order for each situation (folder, registry, data sets, restart,
// production mode, update), the controls as a new run leaves them, the exception handlers, and a
// failure inside the main loop that still closes down.
#include "app/command_line.h"
#include "app/run_fakes.h"
#include "app/start_up.h"
#include "foundation/install_path.h"
#include "foundation/parameter_controls.h"
#include "foundation/parameters_file.h"
#include "foundation/error.h"
#include "foundation/run_state.h"
#include "foundation/sim_code.h"
#include "foundation/sim_shell.h"
#include "liveries/scan_reports.h"
#include "platform/ui/headless.h"

#include <fmt/format.h>

#include <new>
#include <set>

namespace qrv::test {
namespace {

namespace fs = std::filesystem;

// The number lf_reportedThreads gives back. It is a global because g_hardwareThreads is a plain
// function pointer, which cannot hold a lambda with captures, so a case sets the count here before
// it runs.
unsigned g_reportedThreads = 8;
unsigned lf_reportedThreads()
{
    return g_reportedThreads;
}

// The services a start-up calls before it connects (reserveLiveTables is connecting's first step).
const std::set<std::string> kStartUpSteps = {
    "checkForUpdates",       "refreshTimeSlot",         "readDbase",          "readAirports",
    "syncMaxFitCombo",       "scanLiveries",            "processScannedLiveries", "scanAddonAirports",
    "createFlightPlanFolder", "readMyParkAirports",     "findAirport LSZH",   "setDestinationParkAirport LSZH",
    "setWindowTopmost on",   "setWindowTopmost off",    "reserveLiveTables"};

// Runs the start-up on the test's own thread with the fakes of RunFixture and its stepped clock.
// The table tests call SetUp and TearDown themselves around every row, in addition to the calls
// GoogleTest makes around the test. So SetUp may run twice with no TearDown between, and TearDown
// twice at the end; both have to stand being repeated.
class StartUpTest : public RunFixture {
protected:
    void SetUp() override
    {
        RunFixture::SetUp();
        // Emptied after the base class has set up, so that startUpCalls and the counts begin with
        // the run of this case.
        world.calls.clear();
        world.sentLines.clear();
        // From here the fakes answer as on an ordinary day: no new version, and data base and
        // airports can be read. A case that wants a failure turns one of these round in its
        // arrange step, which runs after SetUp.
        world.updateCheckFindsNewVersion = false;
        world.dbaseReads = true;
        world.airportsRead = true;
        world.airports.clear();
        world.recordTicks = false;
        {
            // The list of posted messages is shared with the code that receives them, so it is
            // emptied under its mutex.
            std::lock_guard lock(postMutex);
            posted.clear();
        }
        // Without "docs" the start-up ends with error 41, as the first case of the steps table
        // shows. Creating a folder that is already there is no error, so the repeated SetUp does
        // no harm.
        fs::create_directory("docs");
        // Just the path is set; the folder is not made. A run therefore finds no traffic
        // application unless the case creates the folder and puts RealTraffic.jar into it.
        g_insideSystemsFolder = dir.path() / "appdata" / "InsideSystems";
        gf_setRegistryFile(dir.path() / "registry.txt");
        g_p3dV5Installed = false;
        g_p3dV6Installed = false;
        g_dbaseRead = false;
        g_productionMode = false;
        // A value no case expects. The production case looks for 0 afterwards, which proves that
        // the run itself wrote the exit code.
        g_exitCode = -7;
        // Differs from the 3 that the controls test expects after lf_initControls, so the change
        // can be seen there.
        g_metaSimNumber = 1;
        g_reportedThreads = 8;
        // Takes effect on g_hardwareThreads, which the run reads for its worker limit. The real
        // function was kept in originalThreads when the fixture object was built, before any
        // SetUp.
        g_hardwareThreads = lf_reportedThreads;
        SIM_INSTALL_PATH.setValue("");
        ALL_INSTALL_PATH.setValue("");
        // The livery and add-on folders are globals that keep their values from case to case. One
        // left filled would let a run without a simulator go on where error 151 is expected.
        for (auto& f : lfolder)
            f.setValue("");
        for (auto& f : afolder)
            f.setValue("");
        ALWAYS_ON_TOP.value = false;
        // Each case of a table starts from a program folder without the files of the case before.
        std::error_code ec;
        // The overloads with an error code do not throw, so a file that cannot be removed does not
        // end the test here. A left parameters.xml would feed old settings to the next case, and a
        // left appdata folder its RealTraffic.jar.
        fs::remove(dir.path() / "data" / "parameters.xml", ec);
        fs::remove(dir.path() / "registry.txt", ec);
        fs::remove_all(dir.path() / "appdata", ec);
        // The window closes after a minute of the run, whatever the run is doing then.
        startMs = clock.nowMs();
        // Virtual time, counted from the start of this case. It also ends the runs that stop early
        // with an error, because closing down then waits for the user to close the window that
        // shows the text.
        clock.atMs(startMs + 60'000, [] { gf_requestUserClose(); });
    }
    void TearDown() override
    {
        // The fixture's changes to globals are taken back before the base class tears down, since
        // they would outlast this test object and reach the next test in the program.
        g_hardwareThreads = originalThreads;
        gf_setRegistryFile({});
        g_productionMode = false;
        // The SetUp above does not touch this flag, so it has to be cleared here. Otherwise the
        // case after a restart case would itself start as a restart, without the update check.
        g_isRestart = false;
        g_metaSimNumber = 1;
        RunFixture::TearDown();
    }
    // "parameters.xml" as the user left it: the current values with these changes.
    void saveParameters(const std::function<void()>& change)
    {
        // The change is made to the values in memory and then written out, so memory and file
        // agree afterwards. A case that wants to prove that the file is read must alter the values
        // in memory again after this call.
        change();
        gf_saveParameters(false);
    }
    // The start-up's own calls, up to the first one of connecting.
    std::vector<std::string> startUpCalls()
    {
        std::vector<std::string> out;
        // Names outside kStartUpSteps are skipped, so other recorded services need no place in the
        // expected lists. A run that fails before connecting has no reserveLiveTables, and the
        // search then goes on to the end of the record.
        for (const auto& name : world.names()) {
            if (!kStartUpSteps.contains(name))
                continue;
            out.push_back(name);
            // Checked after the name has been added, so the list ends with reserveLiveTables
            // itself. Stopping there keeps out later calls of the same services, such as a
            // refreshTimeSlot made while connecting or in the main loop.
            if (name == "reserveLiveTables")
                break;
        }
        return out;
    }
    std::string errorText()
    {
        // The status texts of the window are guarded by this mutex; the copy is made while it is
        // held.
        std::lock_guard lock(g_mainWindow.statusMutex);
        return g_mainWindow.errorText;
    }

    // Initialised when the fixture object is built, which GoogleTest does before it calls SetUp,
    // so it holds the real function and not lf_reportedThreads.
    unsigned (*originalThreads)() = g_hardwareThreads;
    std::int64_t startMs = 0; // virtual time at the start of the case
};

TEST_F(StartUpTest, StepsInOrderForEachSituation)
{
    const std::vector<std::string> connected = {"reserveLiveTables"};
    // The five steps of a first run up to the look for the simulator. Runs that fail on the
    // install path, with error 151 or 153, show exactly this list, which proves that the data is
    // read before the simulator is looked for.
    const std::vector<std::string> firstData = {"syncMaxFitCombo", "checkForUpdates", "refreshTimeSlot", "readDbase",
                                                "readAirports"};
    // The first list is taken by value and extended as a copy, so the shared lists stay as they
    // are. For example plus(plus(firstData, scansAndTail), connected) gives 5 + 6 + 1 = 12 names.
    auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Holds for a run with both scans on, no saved destination and ALWAYS_ON_TOP off. With a
    // destination, findAirport and setDestinationParkAirport come between readMyParkAirports and
    // setWindowTopmost.
    const std::vector<std::string> scansAndTail = {"scanLiveries",           "processScannedLiveries",
                                                   "scanAddonAirports",      "createFlightPlanFolder",
                                                   "readMyParkAirports",     "setWindowTopmost off"};

    // One situation and what it must lead to. The last two members have defaults, so a row may end
    // after notLogged; the worker limit is then not compared and the extra check does nothing.
    struct Case {
        const char* name;
        std::function<void()> arrange;           // before the run (the saved parameters among them)
        std::vector<std::string> calls;          // the start-up's calls, up to connecting's first
        std::string error;                       // the error text left on the screen, "" for none
        ExitReason reason;                       // after closing down
        std::vector<std::string> logged;         // lines (or parts) the log must hold
        std::vector<std::string> notLogged;
        std::int32_t workerLimit = -1;           // -1: not looked at
        std::function<void()> check = [] {};
    };
    // Logged when there is no install path to put in front of "Scenery". The v6 case creates that
    // folder under its simulator path and therefore lists the text among those that must be
    // missing.
    const std::string noScenery = "Stock airports path does not exist: Scenery\n";
    const std::vector<Case> cases = {
        {"run from another folder", [] { fs::remove("docs"); }, {},
         "41: Marelby_P3D must be run from the Marelby_P3D folder!", ExitReason::SystemError,
         {"Error 41: Marelby_P3D must be run from the Marelby_P3D folder!\n", "Exiting: SYSTEM ERROR\n"},
         {"RealTraffic", "detected"}, -1, [] { EXPECT_FALSE(fs::exists("output")); }},

        {"first run, no simulator in the registry, a livery folder set, 0 hardware threads",
         [this] {
             // 0 reported threads must give a worker limit of 2, the number near the end of this
             // row. The livery folder saved next is what lets the run go on without a simulator
             // instead of ending with error 151.
             g_reportedThreads = 0;
             saveParameters([] { lfolder[3].setValue("/liveries"); });
         },
         plus(plus(firstData, scansAndTail), connected), "", ExitReason::UserClosedSim,
         {"P3D not detected?\n", noScenery, "RealTraffic not detected at this PC\n"}, {"P3Dv"}, 2,
         [] {
             // RealTraffic.jar was not created for this case, so the run has to turn this flag off
             // by itself.
             EXPECT_FALSE(g_rtOnThisPc.load());
             EXPECT_TRUE(g_dbaseRead.load());
             EXPECT_TRUE(g_stockSceneryPath.empty()) << "no install path, no stock folder";
             for (const char* f : {"output/info", "output/errors", "airports/learned/stock", "airports/learned/simaddon",
                                   "airports/learned/thirdparty", "airports/my_ORBX", "airports/my_thirdparty",
                                   "input/my_regcodes"})
                 EXPECT_TRUE(fs::is_directory(f)) << f;
         }},

        {"v6 in the registry, the traffic application installed, a saved destination, always on top",
         [this] {
             g_p3dV6Installed = true;
             // The folder and its Scenery subfolder really exist, so the path read from the
             // registry text below passes the check for the stock airports and no missing path is
             // logged.
             const auto sim = dir.path() / "Prepar3D v6";
             fs::create_directories(sim / "Scenery");
             writeFileBytes(dir.path() / "registry.txt",
                            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v6\\SetupPath=" + sim.string() + "\n");
             fs::create_directories(g_insideSystemsFolder);
             writeFileBytes(g_insideSystemsFolder / "RealTraffic.jar", "");
             // The fake finds an airport if it is listed here. With the saved destination LSZH
             // this leads to the two LSZH calls in the expected list and to the "New destination"
             // line.
             world.airports["LSZH"] = {47.4647, 8.5492};
             saveParameters([] {
                 // Takes scanLiveries out of the expected calls while processScannedLiveries
                 // stays: the tables of an earlier scan are still processed when no new scan is
                 // wanted.
                 SCAN_LIVERIES.value = false;
                 DESTINATION.setValue("LSZH");
                 ALWAYS_ON_TOP.value = true;
             });
         },
         plus(firstData, {"processScannedLiveries", "scanAddonAirports", "createFlightPlanFolder", "readMyParkAirports",
                          "findAirport LSZH", "setDestinationParkAirport LSZH", "setWindowTopmost on",
                          "reserveLiveTables"}),
         "", ExitReason::UserClosedSim, {"P3Dv6 detected\n", "RealTraffic detected at this PC\n", "New destination: LSZH\n"},
         {"P3D not detected?", "Stock airports path"}, 8,
         [this] {
             EXPECT_TRUE(g_rtOnThisPc.load());
             EXPECT_EQ(SIM_INSTALL_PATH.value(), (dir.path() / "Prepar3D v6").string());
             // The path found in the registry must also be in the parameters file, not just in
             // memory, or the next start would not know it. The search text has no closing quote,
             // so it matches the beginning of the value.
             EXPECT_NE(parametersFile().find("name=\"SIM_INSTALL_PATH\" value=\"" + (dir.path() / "Prepar3D v6").string()),
                       std::string::npos);
         }},

        {"v5 and v6 both in the registry", [] { g_p3dV5Installed = g_p3dV6Installed = true; }, firstData,
         "153: More than one P3D version detected. Type the full Install Path to the wanted version above, then press Enter",
         ExitReason::SystemError, {"Exiting: SYSTEM ERROR\n"}, {"RealTraffic"}},

        {"no simulator and no folder to go on with", [] {}, firstData,
         "151: No P3D install path detected. Type the full Install Path above, then press Enter", ExitReason::SystemError,
         {"P3D not detected?\n"}, {}},

        {"v5 in the registry without its SetupPath", [] { g_p3dV5Installed = true; }, firstData,
         "151: No P3D install path detected. Type the full Install Path above, then press Enter", ExitReason::SystemError,
         {"P3Dv5 detected\n"}, {"P3D not detected?"}},

        {"restart: no update check, no data base, the parameters read again, the scans run",
         [this] {
             g_isRestart = true;
             // As if the run before had read the data base; readDbase is therefore missing from
             // the expected calls, as is checkForUpdates.
             g_dbaseRead = true;
             saveParameters([] {
                 lfolder[0].setValue("/liveries");
                 SCAN_LIVERIES.value = true;
                 SCAN_AIRPORTS.value = true;
             });
             // What the run before left in memory is not what the file says.
             SCAN_LIVERIES.value = false;
             // With the folder empty and the scan off in memory, the expected scanLiveries call
             // can come about only if the start-up reads the file again.
             lfolder[0].setValue("");
         },
         plus(plus({"syncMaxFitCombo", "refreshTimeSlot", "readAirports"}, scansAndTail), connected), "",
         ExitReason::UserClosedSim, {"P3D not detected?\n"}, {}},

        {"production mode with the livery scan on",
         [this] {
             g_productionMode = true;
             saveParameters([] {
                 // One add-on folder is enough to go on without a simulator, just as a livery
                 // folder is. In this mode the run ends after the liveries are processed: no
                 // airport scan, no flight plan folder, no connecting.
                 afolder[0].setValue("/addons");
                 SCAN_LIVERIES.value = true;
             });
         },
         plus(firstData, {"scanLiveries", "processScannedLiveries"}), "", ExitReason::UserClosedSim, {},
         {"RealTraffic"}, -1,
         [this] {
             // Replaces the -7 from SetUp.
             EXPECT_EQ(g_exitCode.load(), 0);
             // Closing down ended the process at once.
             EXPECT_LT(clock.nowMs(), startMs + 60'000);
             EXPECT_EQ(postedMessages().back(), kSaveAndQuitMessage);
         }},

        {"the update check prepared a new version", [this] { world.updateCheckFindsNewVersion = true; },
         {"syncMaxFitCombo", "checkForUpdates"}, "", ExitReason::NewVersion, {"Exiting: NEW VERSION\n"}, {},
         -1, [] { EXPECT_FALSE(g_dbaseRead.load()); }},

        {"the data base cannot be read", [this] { world.dbaseReads = false; },
         {"syncMaxFitCombo", "checkForUpdates", "refreshTimeSlot", "readDbase"}, "reading data files failed!",
         ExitReason::SystemError, {"Error reading data files failed!\n"}, {}, -1,
         // A restart reads it again.
         [] { EXPECT_FALSE(g_dbaseRead.load()); }},

        {"the airports cannot be read", [this] { world.airportsRead = false; }, firstData, "reading airports failed!",
         ExitReason::SystemError, {"Error reading airports failed!\n"}, {}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives this row a fresh state. GoogleTest has already called SetUp once for the whole
        // test, so for the first row this is the second call in a row.
        SetUp();
        c.arrange();
        // Returns after closing down has finished, so everything below looks at the final state
        // and needs no waiting.
        lf_startUpMRLB();
        // Compares order and number of the calls, not just their presence: a step made twice or
        // too early fails the row.
        EXPECT_EQ(startUpCalls(), c.calls);
        EXPECT_EQ(errorText(), c.error);
        EXPECT_EQ(g_exitReason.load(), c.reason);
        const std::string log = logText();
        for (const auto& line : c.logged)
            EXPECT_NE(log.find(line), std::string::npos) << line;
        for (const auto& part : c.notLogged)
            EXPECT_EQ(log.find(part), std::string::npos) << part;
        if (c.workerLimit >= 0)
            EXPECT_EQ(g_workerLimit, c.workerLimit);
        // Every run ends in closing down, which asks the window to quit or to start the next run.
        EXPECT_NE(log.find("Exiting: "), std::string::npos);
        EXPECT_EQ(postedMessages().back(), kSaveAndQuitMessage);
        // Has to come before TearDown, because the row's check reads flags, folders and the clock
        // as the run left them.
        c.check();
        TearDown();
    }
}

TEST_F(StartUpTest, LeftoverRegcodeCopiesAreRemoved)
{
    fs::create_directories("input");
    writeFileBytes("input/AIG-regcodes0.xml", "x");
    writeFileBytes("input/AIG-regcodes00.xml", "x");
    writeFileBytes("input/AIG-regcodes.enc", "x");
    // Must remove the two numbered copies and leave the .enc file, whose name begins with the same
    // letters. A pattern such as "AIG-regcodes*" would wrongly take that one too.
    lf_createFolders();
    EXPECT_FALSE(fs::exists("input/AIG-regcodes0.xml"));
    EXPECT_FALSE(fs::exists("input/AIG-regcodes00.xml"));
    EXPECT_TRUE(fs::exists("input/AIG-regcodes.enc"));
    lf_createFolders(); // nothing to remove, nothing to create: no error
}

TEST_F(StartUpTest, WorkerLimitFromTheHardwareThreads)
{
    // 0 is what the standard library reports when it cannot tell the number of threads. The 2 used
    // then is a substitute and not a lower limit, as the next line shows: 1 thread gives 1.
    EXPECT_EQ(gf_workerLimitFor(0), 2);
    EXPECT_EQ(gf_workerLimitFor(1), 1);
    EXPECT_EQ(gf_workerLimitFor(8), 8);
}

TEST_F(StartUpTest, SimulatorVersionText)
{
    struct Case {
        const char* path;
        std::int32_t p3dVersion;
        const char* expected;
    };
    // In the rows with a version in the path, P3D_VERSION holds the other number, so a result
    // taken from the wrong source shows. The second row has both "v5" and "v6" in its path and
    // still gives 5; the third shows that a capital V counts as well.
    const Case cases[] = {
        {"D:\\Sims\\Prepar3D v6", 5, "6"},
        {"D:\\v5\\Prepar3D v6", 6, "5"}, // "v5" is looked for first
        {"D:\\Sims\\Prepar3D V5", 6, "5"},
        {"D:\\Sims\\Prepar3D", 6, "6"}, // no version in the path: P3D_VERSION
        {"", 5, "5"},
    };
    for (const auto& c : cases) {
        SIM_INSTALL_PATH.setValue(c.path);
        P3D_VERSION.value = c.p3dVersion;
        EXPECT_EQ(gf_p3dVersionText(), c.expected) << c.path;
    }
    SIM_INSTALL_PATH.setValue("");
}

TEST_F(StartUpTest, ProductionSwitches)
{
    using Args = std::vector<std::string>;
    // Slash and double dash both work, and upper and lower case are alike. The result is optional:
    // true or false if a switch was given, empty if not, so that "not given" can be told from
    // "switched off".
    EXPECT_EQ(gf_productionSwitch(Args{"/PRODUCTION"}), true);
    EXPECT_EQ(gf_productionSwitch(Args{"--Production"}), true);
    // When both switches are given the last one counts; this line and the next have them in
    // opposite orders.
    EXPECT_EQ(gf_productionSwitch(Args{"--production", "/no-production"}), false);
    EXPECT_EQ(gf_productionSwitch(Args{"--no-production", "--production"}), true);
    EXPECT_EQ(gf_productionSwitch(Args{"--seconds", "40"}), std::nullopt);
}

// Controls of the main window in the headless recorder, each found by its id as the window makes them.
class StartUpControlsTest : public StartUpTest {
protected:
    // Gives the global control objects windows in the headless recorder, so that a test can read
    // back what lf_initControls and lf_detectP3d did to them. The base SetUp runs first because it
    // resets the values behind the controls.
    void SetUp() override
    {
        StartUpTest::SetUp();
        top = ui::createTopWindow("Marelby_P3D", {0, 0, 880, 560});
        g_lastMessageWindow = top;
        for (Control* c : checkBoxes())
            c->window = ui::createCheckBox(top, c->id, {});
        for (Control* c : combos())
            c->window = ui::createComboBox(top, c->id, {});
        // The casts give the braced list a single element type, which a range-based for needs to
        // deduce it.
        for (Control* c : {static_cast<Control*>(&BLOCK_CALLSIGN), static_cast<Control*>(&DESTINATION),
                           static_cast<Control*>(&ALL_INSTALL_PATH)})
            c->window = ui::createEditBox(top, c->id, {});
        for (ButtonItem* b : buttons())
            b->window = ui::createPushButton(top, b->id, b->name, {}, true);
    }
    void TearDown() override
    {
        // The controls are globals and outlive the test. They give up their handles before the
        // windows are destroyed, so that later code does not use a handle to a window that is
        // gone.
        for (Control* c : all())
            c->window = ui::kNoWindow;
        ui::destroy(top);
        g_lastMessageWindow = ui::kNoWindow;
        StartUpTest::TearDown();
    }
    static std::vector<Control*> checkBoxes()
    {
        return {&ALWAYS_ON_TOP, &NAV_LIGHTS_WHILE_PARKED, &GUID_CHANGES, &SCAN_LIVERIES, &LIG_PRIORITIZE,
                &SCAN_AIRPORTS, &LIGHT_AIRCRAFT, &HELICOPTERS, &HIGH_PERF_AIRCRAFT, &AUTO_RANGE, &AIRBORNE_ONLY,
                &COLLISION_USER_GND, &COLLISION_USER_AIR, &COLLISION_LIVE_PARKED_GND, &STRAIGHT_PBS_ONLY, &WEEK,
                &PARK_SOFT, &INITIAL_LOAD_ONLY};
    }
    static std::vector<Control*> combos()
    {
        return {&MATCHING_DEPTH, &RANGE, &AR_ABOVE_HEIGHT, &MAX_PARK_SEL, &MAX_LIVE_SEL, &AIRP_RANGE, &AIRP_HEIGHT,
                &parking_percentage, &MAX_FIT_FL, &CALLSIGN_2_OBJECTID};
    }
    static std::vector<ButtonItem*> buttons()
    {
        return {&g_tbloButton, &g_unblockButton, &g_csToOidButton, &g_blockButton, &g_nowButton, &g_rereadButton,
                &g_flushStaticButton};
    }
    // Joins the three lists and the edit boxes. A control missing here would get no kNoWindow in
    // TearDown and would be passed over by setAllEnabled.
    static std::vector<Control*> all()
    {
        auto out = checkBoxes();
        for (Control* c : combos())
            out.push_back(c);
        for (Control* c : {static_cast<Control*>(&BLOCK_CALLSIGN), static_cast<Control*>(&DESTINATION),
                           static_cast<Control*>(&ALL_INSTALL_PATH)})
            out.push_back(c);
        for (ButtonItem* b : buttons())
            out.push_back(b);
        return out;
    }
    static ui::ControlState state(const Control& c) { return ui::headlessUi()->state(c.window).value(); }
    static void setAllEnabled(bool on)
    {
        for (Control* c : all())
            ui::enable(c->window, on);
    }

    ui::Handle top = ui::kNoWindow;
};

TEST_F(StartUpControlsTest, ANewRunLeavesTheControlsAsTheTableSays)
{
    // The two lists hold 25 and 12 controls, which is all that SetUp gives a window except
    // ALL_INSTALL_PATH; its state is not checked in this test.
    const std::vector<Control*> enabled = {
        &ALWAYS_ON_TOP, &NAV_LIGHTS_WHILE_PARKED, &GUID_CHANGES, &SCAN_LIVERIES, &LIG_PRIORITIZE, &SCAN_AIRPORTS,
        &MATCHING_DEPTH, &LIGHT_AIRCRAFT, &HELICOPTERS, &HIGH_PERF_AIRCRAFT, &AUTO_RANGE, &AR_ABOVE_HEIGHT,
        &AIRBORNE_ONLY, &COLLISION_USER_GND, &COLLISION_USER_AIR, &COLLISION_LIVE_PARKED_GND, &BLOCK_CALLSIGN,
        &MAX_PARK_SEL, &MAX_LIVE_SEL, &STRAIGHT_PBS_ONLY, &AIRP_RANGE, &AIRP_HEIGHT, &WEEK, &PARK_SOFT,
        &INITIAL_LOAD_ONLY};
    const std::vector<Control*> disabled = {&g_tbloButton, &RANGE, &g_blockButton, &g_unblockButton, &g_nowButton,
                                            &g_csToOidButton, &CALLSIGN_2_OBJECTID, &DESTINATION, &g_rereadButton,
                                            &parking_percentage, &MAX_FIT_FL, &g_flushStaticButton};
    AUTO_RANGE.value = true;
    INITIAL_LOAD_ONLY.value = false;
    BLOCK_CALLSIGN.setValue("");
    MATCHING_DEPTH.value = 4;
    MAX_PARK_SEL.value = 100;
    MAX_FIT_FL.value = 24.0f;
    parking_percentage.value = 55;
    // Together with the loop below this puts each listed control into the opposite of its expected
    // state. One that lf_initControls does not touch therefore fails, instead of passing by
    // chance.
    setAllEnabled(false);
    for (Control* c : disabled)
        ui::enable(c->window, true);
    lf_initControls();

    for (Control* c : enabled)
        EXPECT_TRUE(state(*c).enabled) << c->id;
    for (Control* c : disabled)
        EXPECT_FALSE(state(*c).enabled) << c->id;
    EXPECT_EQ(state(MATCHING_DEPTH).items, (std::vector<std::string>{"1", "2", "3", "4"}));
    // Selections count from 0, so the depth 4 set above is entry 3 of "1" to "4".
    EXPECT_EQ(state(MATCHING_DEPTH).selection, 3);
    EXPECT_EQ(state(RANGE).items.size(), kRangeValues.size());
    EXPECT_EQ(state(MAX_PARK_SEL).selection, 5);
    // The parking percentage starts at 30 for every run; the hours of "Max fit" with one decimal.
    EXPECT_EQ(parking_percentage.value.load(), 30);
    // Follows the 30 set by lf_initControls and not the 55 from above.
    EXPECT_EQ(state(parking_percentage).selection, 6);
    EXPECT_EQ(state(MAX_FIT_FL).items.front(), "0.5");
    EXPECT_EQ(state(MAX_FIT_FL).items.back(), "24.0");
    // The entry "24.0" is the last one, so with selection 19 the list has 20 entries. The combo is
    // filled and selected although it stays disabled.
    EXPECT_EQ(state(MAX_FIT_FL).selection, 19);
    EXPECT_EQ(world.count("syncMaxFitCombo"), 1);
    // SetUp left it at 1.
    EXPECT_EQ(g_metaSimNumber, 3);

    // Manual range, a blocked call sign, and only the initial load of static parking.
    AUTO_RANGE.value = false;
    BLOCK_CALLSIGN.setValue("SWR12");
    INITIAL_LOAD_ONLY.value = true;
    // Now everything starts enabled, unlike in the first half, so a disabled control below was
    // disabled by lf_initControls itself.
    setAllEnabled(true);
    lf_initControls();
    EXPECT_TRUE(state(RANGE).enabled);
    // The height belongs to the automatic range. It was enabled in the first half and has to go
    // off when AUTO_RANGE is off, while RANGE changes the other way.
    EXPECT_FALSE(state(AR_ABOVE_HEIGHT).enabled);
    EXPECT_TRUE(state(g_unblockButton).enabled);
    EXPECT_TRUE(state(g_nowButton).enabled); // left as it was
    // The values are globals and are put back for the tests that follow.
    BLOCK_CALLSIGN.setValue("");
    INITIAL_LOAD_ONLY.value = false;
    AUTO_RANGE.value = true;
}

TEST_F(StartUpControlsTest, TheInstallPathIsShownAndAMissingOneIsEmptied)
{
    // Found in the registry: shown in its box and kept.
    g_p3dV5Installed = true;
    // The text takes the place of the registry: full key, value name, "=" and the path on one
    // line.
    writeFileBytes(dir.path() / "registry.txt",
                   "HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v5\\SetupPath=C:\\P3D v5\n");
    lf_detectP3d();
    EXPECT_EQ(state(ALL_INSTALL_PATH).text, "C:\\P3D v5");
    EXPECT_EQ(SIM_INSTALL_PATH.value(), "C:\\P3D v5");

    // Not found and nothing to go on with: the box is emptied before the error.
    g_p3dV5Installed = false;
    ALL_INSTALL_PATH.setValue("typed");
    // Called directly, so the exception reaches the test; in a whole run the same situation ends
    // as error 151 on the screen. SetUp emptied the livery and add-on folders, so there really is
    // nothing to go on with, even though SIM_INSTALL_PATH still holds the path found above.
    EXPECT_THROW(lf_detectP3d(), UserErrorException);
    EXPECT_EQ(state(ALL_INSTALL_PATH).text, "");
    SIM_INSTALL_PATH.setValue("");
}

// Feeds gf_reportRunFailure one exception of each kind and looks at text, log, exit reason and
// stop flag. The rows show two ways: user errors and unknown exceptions end as SystemError without
// setting the stop flag, while standard exceptions request a stop, and there an earlier request
// keeps its reason.
TEST_F(StartUpTest, EveryFailureEndsAsASystemErrorWithItsText)
{
    struct Case {
        const char* name;
        std::function<void()> thrower;
        bool stopBefore;                  // a "NEW SETTINGS" stop was requested before the failure
        // The last one is also the text that stays on the screen. A formatting error has two,
        // first with its "std::format error" prefix and then the bare text.
        std::vector<std::string> errors;  // "Error ..." lines, in order
        ExitReason reason;
        bool stopRequested;
    };
    const std::vector<Case> cases = {
        {"user error", [] { throw UserErrorException(153, "two"); }, false, {"153: two"}, ExitReason::SystemError, false},
        {"user error after a stop request", [] { throw UserErrorException(41, "folder"); }, true, {"41: folder"},
         ExitReason::SystemError, true},
        {"formatting error", [] { throw fmt::format_error("invalid format string"); }, false,
         {"std::format error: invalid format string", "invalid format string"}, ExitReason::SystemError, true},
        {"out of memory", [] { throw std::bad_alloc(); }, false, {"std::bad_alloc"}, ExitReason::SystemError, true},
        {"standard exception", [] { throw std::runtime_error("reading airports failed!"); }, false,
         {"reading airports failed!"}, ExitReason::SystemError, true},
        {"standard exception after a stop request: the first request wins", [] { throw std::logic_error("late"); },
         true, {"late"}, ExitReason::NewSettings, true},
        {"anything else", [] { throw 42; }, false, {"Unknown exception"}, ExitReason::SystemError, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Sets the flag and the reason NewSettings beforehand. Afterwards a user error has
        // replaced the reason by SystemError, whereas a standard exception has left NewSettings in
        // place.
        if (c.stopBefore)
            gf_requestStop(ExitReason::NewSettings, 3);
        try {
            c.thrower();
        } catch (...) {
            // Has to be called inside the handler: std::current_exception gives an empty pointer
            // once the exception is no longer being handled.
            gf_reportRunFailure(std::current_exception());
        }
        EXPECT_EQ(errorText(), c.errors.back());
        std::string expected;
        // The lines are joined into one text, so the search also demands that they follow each
        // other directly and in this order.
        for (const auto& e : c.errors)
            expected += "Error " + e + "\n";
        EXPECT_NE(logText().find(expected), std::string::npos) << logText();
        EXPECT_EQ(g_exitReason.load(), c.reason);
        EXPECT_EQ(g_stopRequested.load(), c.stopRequested);
        TearDown();
    }
}

// A restart may be asked for in every state of a run: during the start-up's scans, before the link,
// while waiting for the flight (also by a failed simulator call), while waiting for the traffic
// application, and in the main loop. Each one counts down, resets and asks the window for the next run,
// which the test then runs as the window would: without the update check, scanning again only after
// "NEW SETTINGS", until the user closes the window.
TEST_F(StartUpTest, ARestartAskedForInAnyStateRestarts)
{
    // Wraps an action so that it happens at the first call and not again. The hooks stay installed
    // for the second run of a case, which would otherwise ask for a restart as well and never
    // reach the user's close.
    auto once = [](std::function<void()> action) {
        // The flag sits behind a shared pointer because std::function copies its target: all
        // copies then see the same flag. It also lets the lambda change the flag without being
        // mutable.
        return [action = std::move(action), done = std::make_shared<bool>(false)] {
            if (!*done) {
                *done = true;
                action();
            }
        };
    };
    auto newSettings = [] { gf_requestStop(ExitReason::NewSettings, 2); };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        ExitReason reason;
        std::int32_t delay;
    };
    const std::vector<Case> cases = {
        {"the livery scan ticked during the start-up's scans",
         [&] {
             // Replaces the fake entirely, so it has to record the name itself; otherwise the
             // count of scanLiveries in the second run would be 0. The stop is requested in the
             // middle of the start-up, before anything is connected.
             gf_runServices().scanLiveries = [this, hook = once([] {
                                                  g_clearLiveriesRequest = true;
                                                  gf_requestStop(ExitReason::NewSettings, 2);
                                              })] {
                 world.record("scanLiveries");
                 hook();
             };
         },
         ExitReason::NewSettings, 2},
        {"the install path entered before the link",
         [&] {
             gf_runServices().readMyParkAirports = [this, hook = once([] { gf_requestStop(ExitReason::NewSettings, 3); })] {
                 world.record("readMyParkAirports");
                 hook();
                 return true;
             };
         },
         ExitReason::NewSettings, 3},
        {"a scan ticked while waiting for the flight",
         [&] {
             // Holds the first run in its wait for the flight. The flight is switched on together
             // with the stop request, so that the next run gets past this point.
             world.simRunning = false;
             clock.atMs(startMs + 5'000, [this] {
                 gf_requestStop(ExitReason::NewSettings, 2);
                 world.simRunning = true;
             });
         },
         ExitReason::NewSettings, 2},
        {"a failed simulator call while waiting for the flight",
         [&] {
             world.requestOnGroundFails = true;
             // The failure is taken away again after 3 virtual seconds. The first run has met it
             // by then, and the run after the countdown can connect.
             clock.atMs(startMs + 3'000, [this] { world.requestOnGroundFails = false; });
         },
         ExitReason::SimConnectError, 9},
        {"a scan ticked while waiting for the traffic application",
         [&] {
             gf_runServices().waitForRealTraffic = [this, hook = once(newSettings)] {
                 world.record("waitForRealTraffic");
                 hook();
             };
         },
         ExitReason::NewSettings, 2},
        {"a reader error in the main loop",
         [&] { clock.atMs(startMs + 30'000, [] { gf_readerStopped("Traffic Reader", "recv failed"); }); },
         ExitReason::ReaderError, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what is still planned on the clock, for instance the close from the SetUp that
        // GoogleTest called, so that it cannot end a run of this case too early.
        clock.clearActions();
        SetUp(); // the window closes a minute after the start, in the second run
        // Both scans are saved as on for every row. Whether the second run scans is then decided
        // by the reason for the restart and not by the settings.
        saveParameters([] {
            lfolder[0].setValue("/liveries");
            SCAN_LIVERIES.value = true;
            SCAN_AIRPORTS.value = true;
        });
        c.arrange();
        // The first run, including its countdown. The latest stop in the table comes at 30 seconds
        // with a delay of 15, so the second run starts at about 45 and is well before the close at
        // 60.
        lf_startUpMRLB();
        const std::string log = logText();
        EXPECT_NE(log.find(fmt::format("Exiting: {}\n", gf_exitReasonText(c.reason))), std::string::npos) << log;
        EXPECT_NE(log.find(fmt::format("Restarting after {} seconds\n", c.delay)), std::string::npos);
        EXPECT_NE(log.find("Restart countdown finished\n"), std::string::npos);
        // An assertion that ends the test, because back() on an empty list is undefined.
        ASSERT_FALSE(postedMessages().empty());
        EXPECT_EQ(postedMessages().back(), kStartRunMessage);
        EXPECT_TRUE(g_isRestart.load());
        EXPECT_FALSE(gf_stopping()) << "the stop state is reset for the next run";
        EXPECT_EQ(g_exitReason.load(), ExitReason::NotYetSet);

        // The next run, started by the window.
        world.calls.clear();
        // In the program the window starts the next run when it gets kStartRunMessage. Here the
        // test makes the call in its place, on the state the first run left and without a new
        // SetUp.
        lf_startUpMRLB();
        EXPECT_EQ(world.count("checkForUpdates"), 0);
        // True for the rows that end with NewSettings. After a simulator or reader error the
        // settings are unchanged, so the second run must skip both scans although they are saved
        // as on.
        const bool scansAgain = c.reason == ExitReason::NewSettings;
        EXPECT_EQ(world.count("scanLiveries"), scansAgain ? 1 : 0);
        EXPECT_EQ(world.count("scanAddonAirports"), scansAgain ? 1 : 0);
        EXPECT_EQ(world.count("reserveLiveTables"), 1) << "the next run connects";
        EXPECT_EQ(g_exitReason.load(), ExitReason::UserClosedSim);
        EXPECT_EQ(postedMessages().back(), kSaveAndQuitMessage);
        TearDown();
    }
}

TEST_F(StartUpTest, AFailureInsideTheMainLoopStillClosesDown)
{
    // Not a standard exception: the run thread must not end the process with it.
    int ticks = 0;
    // Replaces a step that the main loop calls on every tick. The throw at the 500th call comes
    // long after connecting, so the failure lies in the loop and not in the start-up.
    gf_runServices().handleAddingStack = [&] {
        if (++ticks == 500)
            throw 42;
    };
    // Without a folder the run would end with error 151 before it reached the main loop.
    saveParameters([] { lfolder[0].setValue("/liveries"); });
    lf_startUpMRLB();
    EXPECT_EQ(errorText(), "Unknown exception");
    EXPECT_EQ(g_exitReason.load(), ExitReason::SystemError);
    // Closing down: the readers stopped, "exit" sent, the sockets closed, the summaries written, after
    // the user closed the window that showed the error.
    for (const char* step : {"setReaderStopFlags", "closeRtSockets", "logLiveryMatchingSummary", "logUnmatched"})
        EXPECT_EQ(world.count(step), 1) << step;
    // Compares the whole list: "exit" is sent once and nothing else is sent.
    EXPECT_EQ(world.sentLines, std::vector<std::string>{"exit\r\n"});
    // The failure came early in the minute. A first call at 60 seconds or later shows that closing
    // down waited for the user's close before it left the parking airport.
    EXPECT_GE(world.callsNamed("leaveParkAirport").front().atMs, startMs + 60'000);
    EXPECT_EQ(postedMessages().back(), kSaveAndQuitMessage);
}

} // namespace
} // namespace qrv::test
