// The controls' handlers and the edit boxes on the headless window: what each control saves, which
// changes restart the run (and after how long), and which raise a request that the run thread takes
// exactly once at its next second.
#include "app/edit_boxes.h"
#include "app/window_fixture.h"
#include "traffic/motion/collisions.h"
#include "traffic/simconnect/sim_queue.h"
#include "traffic/simconnect/sim_queue_api.h"

#include <fmt/format.h>

#include <functional>

namespace qrv::test {
namespace {

namespace fs = std::filesystem;

// The tests act as both threads: the control helpers play the window, and a direct call to
// lf_everySecond plays one second of the run thread. A raised flag therefore stays up, and can be
// checked, until a test lets a second pass.
class CommandHandlersTest : public WindowFixture {
protected:
    // Two run seconds: a request raised by the window is taken at the first and not again.
    void twoRunSeconds()
    {
        // One second would show only that the request was answered. If the flag were left up, the
        // second call would bring the service's count to 2.
        lf_everySecond();
        lf_everySecond();
    }
};

// Unlocked parking controls (the start-up leaves them locked until the park airport's file is read).
void lf_enableMaxFit()
{
    // The rows that use this choose hours and expect MAX_FIT to be twice the hours minus one: 0.5
    // gives 0, 21 gives 41 and 24 gives 47.
    ui::enable(MAX_FIT_FL.window.load(), true);
}

// One row of the table below. Empty members do not all mean the same: without saved or shown that
// check is skipped, but without restart the row demands that no stop was requested, and without
// raised it demands that every listed request flag is down.
struct Effect {
    const char* name;
    // May be nullptr; the row then starts from the common reset alone.
    std::function<void()> before;                             // state before the user acts
    std::function<bool()> act;                                // the user's action; true when the control took it
    std::optional<std::pair<const char*, const char*>> saved; // key and value in parameters.xml
    std::optional<std::pair<ExitReason, std::int32_t>> restart;
    // Compared by address with the flags listed in the loop, so a new request flag has to be added
    // to that list as well. A row that sets taken must set this too, because the flag is read
    // again after the run seconds.
    std::atomic<bool>* raised = nullptr; // a request flag left for the run thread
    // Has to match the name under which the fake world records the call. Rows that raise a flag
    // but leave this null check only that the flag was raised.
    const char* taken = nullptr;         // the run thread's service that answers it, once
    // An empty string is a real expectation, namely a blank status line; only nullopt leaves the
    // line unchecked.
    std::optional<std::string> shown;    // the status line afterwards
};

TEST_F(CommandHandlersTest, EachControlSavesRestartsOrRaisesARequestTakenOnce)
{
    // The lambdas run later, inside the loop and after the common reset, so a row's own state
    // overrides the defaults.
    const std::vector<Effect> effects = {
        {"SCAN_LIVERIES ticked before the traffic application connected: rescan after a 2 s restart",
         [] {
             // Value and tick box are set together, as the loop has already drawn the box from the
             // default value. The click then turns false into true, which is what the row expects
             // in the file.
             SCAN_LIVERIES.value = false;
             ui::setChecked(SCAN_LIVERIES.window.load(), false);
         },
         [&] { return click(SCAN_LIVERIES); }, std::pair{"SCAN_LIVERIES", "true"},
         std::pair{ExitReason::NewSettings, 2}, &g_clearLiveriesRequest, nullptr, "Your liveries will be scanned"},
        {"SCAN_LIVERIES ticked after it connected: at the next start",
         [] {
             // The same click as in the row before. Only g_rtNotConnectedYet differs, and with it
             // false the value is still saved but there is no stop, no raised flag and a different
             // note.
             SCAN_LIVERIES.value = false;
             ui::setChecked(SCAN_LIVERIES.window.load(), false);
             g_rtNotConnectedYet = false;
         },
         [&] { return click(SCAN_LIVERIES); }, std::pair{"SCAN_LIVERIES", "true"}, std::nullopt, nullptr, nullptr,
         "Your liveries will be scanned at the next start of Marelby_P3D"},
        {"SCAN_AIRPORTS ticked before it connected: restart, the livery tables kept",
         [] {
             // Unlike the liveries row, this one expects a restart with g_clearLiveriesRequest
             // down, so a rescan of airports does not cost the livery tables.
             SCAN_AIRPORTS.value = false;
             ui::setChecked(SCAN_AIRPORTS.window.load(), false);
         },
         [&] { return click(SCAN_AIRPORTS); }, std::pair{"SCAN_AIRPORTS", "true"},
         std::pair{ExitReason::NewSettings, 2}, nullptr, nullptr, "Your airports will be scanned"},
        {"SCAN_LIVERIES unticked never restarts", [] { gf_setStatus("old note"); },
         [&] { return click(SCAN_LIVERIES); }, std::pair{"SCAN_LIVERIES", "false"}, std::nullopt, nullptr, nullptr, ""},
        {"MATCHING_DEPTH up: the unmatched set is emptied", [] { MATCHING_DEPTH.value = 2; },
         [&] { return choose(MATCHING_DEPTH, "4"); }, std::pair{"MATCHING_DEPTH", "4"}, std::nullopt,
         &g_matchingDepthRequest, nullptr, std::nullopt},
        {"MATCHING_DEPTH down: no request", [] { MATCHING_DEPTH.value = 3; },
         [&] { return choose(MATCHING_DEPTH, "1"); }, std::pair{"MATCHING_DEPTH", "1"}, std::nullopt, nullptr, nullptr,
         std::nullopt},
        {"MAX_LIVE_SEL: the live aircraft are trimmed", nullptr, [&] { return choose(MAX_LIVE_SEL, "10"); },
         std::pair{"MAX_LIVE_SEL", "10"}, std::nullopt, &g_trimLiveRequest, "trimLiveAircraft", std::nullopt},
        {"NAV_LIGHTS_WHILE_PARKED: applied to the parked aircraft", nullptr,
         [&] { return click(NAV_LIGHTS_WHILE_PARKED); }, std::pair{"NAV_LIGHTS_WHILE_PARKED", "false"}, std::nullopt,
         &g_navLightsRequest, "applyNavLights", std::nullopt},
        {"AUTO_RANGE switched on: the run thread chooses the range",
         [] {
             AUTO_RANGE.value = false;
             ui::setChecked(AUTO_RANGE.window.load(), false);
         },
         [&] { return click(AUTO_RANGE); }, std::pair{"AUTO_RANGE", "true"}, std::nullopt, &g_autoRangeRequest,
         "autoRange", std::nullopt},
        {"MAX_FIT_FL 24 hours: MAX_FIT 47", lf_enableMaxFit, [&] { return choose(MAX_FIT_FL, "24.0"); },
         std::pair{"MAX_FIT", "47"}, std::nullopt, nullptr, nullptr, std::nullopt},
        {"MAX_FIT_FL 0.5 hours: MAX_FIT 0", lf_enableMaxFit, [&] { return choose(MAX_FIT_FL, "0.5"); },
         std::pair{"MAX_FIT", "0"}, std::nullopt, nullptr, nullptr, std::nullopt},
        {"MAX_FIT_FL 21 hours: MAX_FIT 41", lf_enableMaxFit, [&] { return choose(MAX_FIT_FL, "21.0"); },
         std::pair{"MAX_FIT", "41"}, std::nullopt, nullptr, nullptr, std::nullopt},
        {"\"Now\" without an airport file does nothing, not even a note",
         [this] {
             // The button is enabled by hand so that the click reaches the handler, and the
             // missing airport file is what makes it do nothing.
             world.apfLoaded = false;
             ui::enable(g_nowButton.window.load(), true);
         },
         [&] { return click(g_nowButton); }, std::nullopt, std::nullopt, nullptr, nullptr, ""},
        {"\"Now\" with an airport file: the update is announced and requested",
         [this] {
             // The counter is fixed along with the file because the note names a number of
             // seconds: with the counter at 7 it has to say 8.
             world.apfLoaded = true;
             ui::enable(g_nowButton.window.load(), true);
             g_secondsCounter = 7;
         },
         [&] { return click(g_nowButton); }, std::nullopt, std::nullopt, &g_updateNowRequest, nullptr,
         "Marelby_P3D will update static parking in 8 seconds ..."},
        {"a note is not shown under an error, the value is still saved", [] { gf_setError("the error stays"); },
         [&] { return click(COLLISION_USER_AIR); }, std::pair{"COLLISION_USER_AIR", "false"}, std::nullopt, nullptr,
         nullptr, ""},
        {"\"Flush static\": every static aircraft goes", [] { ui::enable(g_flushStaticButton.window.load(), true); },
         [&] { return click(g_flushStaticButton); }, std::nullopt, std::nullopt, &g_flushStaticRequest,
         "removeAllStatic", "All static parked aircraft will be removed ..."},
        {"\"Unblock\" with nothing blocked", [] { ui::enable(g_unblockButton.window.load(), true); },
         [&] { return click(g_unblockButton); }, std::nullopt, std::nullopt, nullptr, nullptr,
         "Nothing to block or unblock..."},
        {"TESSARO: only a note, the mode comes with the next start", nullptr, [&] { return click(TESSARO); },
         std::pair{"TESSARO", "true"}, std::nullopt, nullptr, nullptr,
         "Note: This mode is for Tessaro Velmar users only, please re-start Marelby_P3D"},
    };
    for (const Effect& e : effects) {
        SCOPED_TRACE(e.name);
        // Every row starts from the same state, so rows can be added or reordered without one
        // leaning on the stop request, flags or status line left by another.
        resetGlobals();
        gf_resetParametersToDefaults();
        // Rows run as if the traffic application had not connected yet; a row that needs the later
        // state switches this off in its before step.
        g_rtNotConnectedYet = true;
        // The count of the answering service must cover this row only.
        world.calls.clear();
        std::error_code ec;
        // With the file gone, a value found afterwards was written by this row and is not left
        // over from an earlier one. The error_code form keeps a failed removal from throwing.
        fs::remove(dir.path() / "data" / "parameters.xml", ec);
        // The defaults were restored in the parameters, so the boxes are brought into line with
        // them; otherwise a click could flip a box left by the previous row. The kind check is
        // what makes the cast to CheckboxParameter valid.
        for (const ControlRow& row : gf_controlTable())
            if (row.kind == ui::ControlKind::CheckBox)
                ui::setChecked(row.control->window.load(), static_cast<CheckboxParameter*>(row.control)->value.load());
        if (e.before)
            e.before();

        EXPECT_TRUE(e.act());
        if (e.saved) {
            EXPECT_EQ(saved(e.saved->first), std::string(e.saved->second));
        }
        if (e.restart) {
            EXPECT_TRUE(g_stopRequested.load());
            EXPECT_EQ(gf_currentExitReason(), e.restart->first);
            EXPECT_EQ(g_restartDelay.load(), e.restart->second);
        } else {
            // Checked for every row without a restart, so a control that starts to stop the run by
            // mistake fails here.
            EXPECT_FALSE(g_stopRequested.load());
        }
        // At most one of these flags may be up, the one the row names. With raised null no address
        // matches and all of them must be down. This has to come before the run seconds, which
        // take the requests.
        for (std::atomic<bool>* flag :
             {&g_clearLiveriesRequest, &g_matchingDepthRequest, &g_trimLiveRequest, &g_navLightsRequest,
              &g_autoRangeRequest, &g_updateNowRequest, &g_flushStaticRequest, &g_blockRequest, &g_destinationRequest})
            EXPECT_EQ(flag->load(), flag == e.raised);
        if (e.shown) {
            EXPECT_EQ(status(), *e.shown);
        }
        if (e.taken) {
            twoRunSeconds();
            EXPECT_EQ(world.count(e.taken), 1);
            EXPECT_FALSE(e.raised->load());
        }
    }
}

TEST_F(CommandHandlersTest, MaxLiveTenWithFourteenActiveRemovesTheFourFarthestTheNextSecond)
{
    // Puts the real trimming behind the service in place of the recording fake, so that
    // lf_everySecond changes the table itself.
    gf_runServices().trimLiveAircraft = lf_trimLiveAircraft;
    // The return type is spelled out to hand back the table itself; a deduced one would be a plain
    // vector, and so a copy.
    gf_runServices().liveTable = []() -> std::vector<LiveAc>& { return g_liveTable; };
    // The user is exactly where T00 is, and each further aircraft is 0.01 degrees of latitude,
    // about 1.1 km, farther north. Distance thus grows with the index, up to 0.13 degrees for T13.
    g_userAcSnapshot.lat = 47.45;
    g_userAcSnapshot.lon = 8.56;
    for (int i = 0; i < 14; ++i) {
        LiveAc ac;
        ac.cs = fmt::format("T{:02}", i);
        ac.simState = SimState::active;
        ac.oid = static_cast<std::uint32_t>(100 + i);
        ac.lat = 47.45 + 0.01 * i; // T13 is the farthest
        ac.lon = 8.56;
        g_liveTable.push_back(ac);
    }
    ASSERT_TRUE(choose(MAX_LIVE_SEL, "10"));
    EXPECT_EQ(MAX_LIVE_SEL.value.load(), 10);
    auto active = [] {
        return std::count_if(g_liveTable.begin(), g_liveTable.end(),
                             [](const LiveAc& ac) { return ac.simState == SimState::active; });
    };
    // The choice has changed the setting and raised the request, but the table is left for the run
    // thread to change.
    EXPECT_EQ(active(), 14) << "nothing on the window thread";
    lf_everySecond();
    EXPECT_EQ(active(), 10);
    // 14 active less the limit of 10 leaves four to remove, indexes 10 to 13. Looking them up by
    // index relies on trimming changing their state and leaving the entries in place.
    for (int i = 10; i < 14; ++i)
        EXPECT_NE(g_liveTable[static_cast<std::size_t>(i)].simState, SimState::active) << i;
    // Another second must not trim again once the limit is met.
    lf_everySecond();
    EXPECT_EQ(active(), 10);
}

TEST_F(CommandHandlersTest, NavLightsFollowTheSettingOnActiveStaticAndParkedLiveAircraftOnly)
{
    // Four aircraft are set up and two of them qualify: oid 7, an active static one, and oid 8, a
    // live one that is parked. Oid 9 is active but taxiing, and oid 10 keeps its default state and
    // is not active.
    StaticAc parkedStatic;
    parkedStatic.simState = SimState::active;
    parkedStatic.oid = 7;
    g_staticTable.push_back(parkedStatic);
    LiveAc parkedLive, taxiing;
    parkedLive.simState = taxiing.simState = SimState::active;
    parkedLive.oid = 8;
    taxiing.oid = 9;
    parkedLive.setFlightState(FlightState::parked);
    taxiing.setFlightState(FlightState::taxi);
    g_liveTable = {parkedLive, taxiing};
    StaticAc notYetCreated;
    notYetCreated.oid = 10;
    g_staticTable.push_back(notYetCreated);
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        {
            // The lock ends with this block, so this thread does not hold g_simConnectMutex while
            // lf_applyNavLights does its work. Clearing in each pass makes the expected two events
            // those of this pass alone.
            std::lock_guard lock(g_simConnectMutex);
            g_simClientEvents.clear();
        }
        NAV_LIGHTS_WHILE_PARKED.value = on;
        lf_applyNavLights();
        std::lock_guard lock(g_simConnectMutex);
        // An assertion that ends the test, because the next lines index both entries. They also
        // fix the order, static aircraft before live ones.
        ASSERT_EQ(g_simClientEvents.size(), 2u);
        EXPECT_EQ(g_simClientEvents[0].oid, 7u);
        EXPECT_EQ(g_simClientEvents[1].oid, 8u);
        for (const ClientEvent& e : g_simClientEvents)
            EXPECT_EQ(e.data, on ? 1u : 0u);
    }
    // The queue is global, so it is emptied for the tests that follow. Locking again works because
    // the lock in the loop is released at the end of each pass.
    std::lock_guard lock(g_simConnectMutex);
    g_simClientEvents.clear();
}

TEST_F(CommandHandlersTest, ButtonsThatHandWorkToTheRunThreadDisableThemselves)
{
    // Both controls are enabled first, so finding them disabled afterwards can only be the work of
    // the click.
    ui::enable(g_rereadButton.window.load(), true);
    ui::enable(DESTINATION.window.load(), true);
    ASSERT_TRUE(click(g_rereadButton));
    EXPECT_TRUE(g_reReadRequest.load());
    EXPECT_FALSE(enabled(g_rereadButton));
    EXPECT_FALSE(enabled(DESTINATION));

    ui::enable(g_csToOidButton.window.load(), true);
    ui::enable(g_blockButton.window.load(), true);
    ASSERT_TRUE(click(g_csToOidButton));
    EXPECT_TRUE(g_callsignListRequest.load());
    EXPECT_FALSE(enabled(g_blockButton));
}

TEST_F(CommandHandlersTest, BlockingTheChosenCallsignAndUnblockingIt)
{
    // The list is first given to the parameter and then copied into the combo box by fillCombo;
    // choose needs the entry to be there.
    CALLSIGN_2_OBJECTID.setList(std::make_shared<std::vector<std::string>>(std::vector<std::string>{"SWR12", "EZY4"}));
    CALLSIGN_2_OBJECTID.fillCombo();
    ui::enable(CALLSIGN_2_OBJECTID.window.load(), true);
    ASSERT_TRUE(choose(CALLSIGN_2_OBJECTID, "EZY4"));
    EXPECT_EQ(CALLSIGN_2_OBJECTID.value(), "EZY4");
    EXPECT_TRUE(enabled(g_blockButton)) << "nothing is blocked yet";
    ASSERT_TRUE(click(g_blockButton));
    // The blocked call sign has to agree in three places: the parameter, the file and the edit
    // box.
    EXPECT_EQ(BLOCK_CALLSIGN.value(), "EZY4");
    EXPECT_EQ(saved("BLOCK_CALLSIGN"), "EZY4");
    EXPECT_EQ(textOf(BLOCK_CALLSIGN), "EZY4");
    EXPECT_TRUE(g_blockRequest.load());
    EXPECT_TRUE(enabled(g_unblockButton));
    EXPECT_FALSE(enabled(g_blockButton));
    EXPECT_FALSE(enabled(CALLSIGN_2_OBJECTID));
    // Blocking also drops the choice in the list, so the same call sign does not stay selected
    // beside a disabled button.
    EXPECT_EQ(CALLSIGN_2_OBJECTID.value(), "");

    // No run second passes here to take the request, so it is lowered by hand. Otherwise the check
    // after unblocking would pass on the flag raised by blocking.
    g_blockRequest = false;
    ASSERT_TRUE(click(g_unblockButton));
    EXPECT_EQ(saved("BLOCK_CALLSIGN"), "");
    EXPECT_EQ(status(), "no more blocking of live aircraft 'EZY4'");
    EXPECT_TRUE(g_blockRequest.load());
    EXPECT_FALSE(enabled(g_unblockButton));
}

TEST_F(CommandHandlersTest, TbloThatCannotBeOpenedShowsAMessageBoxAndCountsAsNotHandled)
{
    ui::enable(g_tbloButton.window.load(), true);
    ASSERT_TRUE(click(g_tbloButton));
    const auto boxes = recorder->messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "MRLB");
    EXPECT_EQ(boxes[0].text, "Could not open File Explorer at tblo.zip.");
    // The click only reports that the control took it, so the handler is called directly to see
    // its own result. The boxes were read before this second call and hold the first one alone.
    EXPECT_EQ(lf_HandleWMCOMMAND(window(), g_tbloButton.id, ui::UserAction::Clicked), false);
    bool repainted = false;
    for (const auto& inv : recorder->invalidations())
        repainted |= inv.rect == kControlAreaRect;
    EXPECT_TRUE(repainted);
}

TEST_F(CommandHandlersTest, AlwaysOnTopAndInitialLoadOnlyActOnTheWindowAtOnce)
{
    ASSERT_TRUE(click(ALWAYS_ON_TOP));
    EXPECT_EQ(ALWAYS_ON_TOP.value.load(), !ALWAYS_ON_TOP.defaultValue);
    EXPECT_EQ(ui::isTopmost(window()), ALWAYS_ON_TOP.value.load());

    // Value and box both start unticked, so the first click below switches the mode on and the
    // second switches it off again, which also has to clear the note.
    INITIAL_LOAD_ONLY.value = false;
    ui::setChecked(INITIAL_LOAD_ONLY.window.load(), false);
    ASSERT_TRUE(click(INITIAL_LOAD_ONLY));
    EXPECT_FALSE(enabled(g_nowButton));
    EXPECT_EQ(status(), "Initial Load Only: static parked aircraft are generated once, no renewal every 20 minutes");
    ASSERT_TRUE(click(INITIAL_LOAD_ONLY));
    EXPECT_TRUE(enabled(g_nowButton));
    EXPECT_EQ(status(), "");
}

// --- edit boxes ---

TEST_F(CommandHandlersTest, CallSignsAreCheckedUpperCasedAndBlocked)
{
    struct Case {
        const char* typed;
        const char* blocked; // BLOCK_CALLSIGN afterwards
        const char* shown;   // the status line
        const char* box;     // the edit box afterwards
        bool request;        // g_blockRequest raised
    };
    // The cases run in order and build on each other. The first blocks AB12, the next three must
    // leave it alone, the first empty entry lifts it, and the second finds nothing to lift. A
    // refused entry is quoted as typed, while the repeated one is quoted in upper case.
    const Case cases[] = {
        {"ab12", "AB12", "", "AB12", true},
        {"abc", "AB12", "callsign 'abc' is not valid", "AB12", false},
        {"ab12", "AB12", "callsign 'AB12' was already set ...", "AB12", false},
        {"waytoolong", "AB12", "callsign 'waytoolong' is not valid", "AB12", false},
        {"", "", "no more blocking of live aircraft 'AB12'", "", true},
        {"", "", "", "", false}, // nothing to unblock
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Lowered before each entry, so that a request seen afterwards comes from this case.
        g_blockRequest = false;
        ASSERT_TRUE(enter(BLOCK_CALLSIGN, c.typed));
        EXPECT_EQ(BLOCK_CALLSIGN.value(), c.blocked);
        // A key that is not in the file counts as empty here.
        EXPECT_EQ(saved("BLOCK_CALLSIGN").value_or(""), c.blocked);
        EXPECT_EQ(status(), c.shown);
        EXPECT_EQ(textOf(BLOCK_CALLSIGN), c.box);
        EXPECT_EQ(g_blockRequest.load(), c.request);
    }
    EXPECT_TRUE(logHas("callsign 'abc' is not valid\n"));
    EXPECT_TRUE(logHas("no more blocking of live aircraft 'AB12'\n"));
}

TEST_F(CommandHandlersTest, DestinationsAreCheckedAgainstTheAirportTableAndHandedToTheRunThread)
{
    // The only airport the lookup knows. This separates a malformed entry such as EHA from ZZZZ,
    // which has the right form but is not in the table.
    world.airports["EHAM"] = LatLon{52.31, 4.76};
    struct Case {
        const char* typed;
        const char* destination;
        const char* shown;
        bool request;
    };
    // The order matters: EHAM is set by the first case, must survive the three that follow, and is
    // removed by the last.
    const Case cases[] = {
        {"eham", "EHAM", "New destination: EHAM", true},
        {"EHA", "EHAM", "destination 'EHA' is not valid", false},
        {"Eham", "EHAM", "destination 'EHAM' was already set ...", false},
        {"zzzz", "EHAM", "destination 'ZZZZ' is unknown ...", false},
        {"", "", "destination set to empty", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Repeated for each case, so a box disabled while handling the one before cannot keep the
        // next entry out.
        ui::enable(DESTINATION.window.load(), true);
        ASSERT_TRUE(enter(DESTINATION, c.typed));
        EXPECT_EQ(DESTINATION.value(), c.destination);
        EXPECT_EQ(status(), c.shown);
        EXPECT_EQ(textOf(DESTINATION), c.destination) << "the box shows the parameter again";
        EXPECT_EQ(g_destinationRequest.load(), c.request);
        // The flag is not lowered by hand in this test. The run seconds below take it, and the
        // later cases, which all expect it down, would fail if it stayed up.
        if (c.request) {
            EXPECT_EQ(saved("DESTINATION"), "EHAM");
            EXPECT_FALSE(enabled(g_rereadButton));
            // The run thread makes it the destination park airport at its next second, once.
            twoRunSeconds();
            EXPECT_EQ(world.count("setDestinationParkAirport EHAM"), 1);
        }
    }
    EXPECT_TRUE(enabled(g_rereadButton)) << "an empty destination enables Re-read";
    EXPECT_EQ(saved("DESTINATION"), "EHAM") << "the empty destination is not saved; closing down saves it";
}

TEST_F(CommandHandlersTest, AnInstallPathThatExistsRestartsAfterThreeSecondsAMissingOneOnlySaysSo)
{
    ui::enable(ALL_INSTALL_PATH.window.load(), true);
    const fs::path missing = dir.path() / "no such P3D";
    // An error hides notes, so the message about the missing path can appear only if the handler
    // clears this first.
    gf_setError("an old error");
    ASSERT_TRUE(enter(ALL_INSTALL_PATH, missing.string()));
    EXPECT_EQ(status(), "This install path does not exist: " + missing.string()) << "the error was cleared first";
    EXPECT_FALSE(g_stopRequested.load());
    // A path that does not exist must not replace the stored one. The entry is typed into
    // ALL_INSTALL_PATH, but the accepted value is kept in SIM_INSTALL_PATH.
    EXPECT_EQ(SIM_INSTALL_PATH.value(), "");

    const fs::path there = dir.path() / "P3D v6";
    fs::create_directories(there);
    ASSERT_TRUE(enter(ALL_INSTALL_PATH, there.string()));
    EXPECT_EQ(status(), "Install path exists, Marelby_P3D will restart");
    EXPECT_EQ(SIM_INSTALL_PATH.value(), there.string());
    EXPECT_EQ(saved("SIM_INSTALL_PATH"), there.string());
    EXPECT_TRUE(g_stopRequested.load());
    EXPECT_EQ(gf_currentExitReason(), ExitReason::NewSettings);
    EXPECT_EQ(g_restartDelay.load(), 3);

    // An empty entry is accepted as well and clears the saved path.
    ASSERT_TRUE(enter(ALL_INSTALL_PATH, ""));
    EXPECT_EQ(saved("SIM_INSTALL_PATH"), "");
}

} // namespace
} // namespace qrv::test

namespace qrv::test {
namespace {

TEST_F(CommandHandlersTest, AHandlersExceptionIsLoggedAndTheCommandCountsAsNotHandled)
{
    // The fake throws when this exact call is made. The name is in upper case because the handler
    // converts the typed zzzz before it looks the airport up.
    world.throwIn = "findAirport ZZZZ";
    ui::enable(DESTINATION.window.load(), true);
    ui::setText(DESTINATION.window.load(), "zzzz");
    // Drops the earlier repaints, so the one found below belongs to the failing command.
    recorder->clearRecords();
    EXPECT_FALSE(lf_HandleWMCOMMAND(window(), DESTINATION.id, ui::UserAction::EnterPressed));
    EXPECT_TRUE(logHas("lf_HandleWMCOMMAND exception boom\n"));
    bool repainted = false;
    for (const auto& inv : recorder->invalidations())
        repainted |= inv.rect == kControlAreaRect && inv.erase;
    EXPECT_TRUE(repainted);
    // The window stays usable.
    world.throwIn.clear();
    // The text is not typed again: the box still holds zzzz after the exception, and the same
    // command now gets through to the ordinary answer for an unknown airport.
    EXPECT_TRUE(lf_HandleWMCOMMAND(window(), DESTINATION.id, ui::UserAction::EnterPressed));
    EXPECT_EQ(status(), "destination 'ZZZZ' is unknown ...");
}

} // namespace
} // namespace qrv::test
