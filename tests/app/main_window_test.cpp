// The main window on the headless window layer: the controls as the window makes them, the saved
// position read, fitted and saved again at quit, the close box (with a real run thread against the
// run's fakes, with no run, and with a run thread the system refuses), the parking controls' lock,
// the controls' texts and selections, and the painted status line.
#include "app/control_table_expected.h"
#include "app/main_controls.h"
#include "app/main_window.h"
#include "app/paint.h"
#include "app/program_entry.h"
#include "app/run_fakes.h"
#include "app/start_up.h"
#include "foundation/install_path.h"
#include "foundation/parameter_controls.h"
#include "foundation/parameters_file.h"
#include "foundation/run_state.h"
#include "foundation/version.h"
#include "foundation/xml_conventions.h"
#include "platform/ui/headless.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <optional>
#include <regex>
#include <system_error>

namespace qrv::test {
namespace {

namespace fs = std::filesystem;

// The window, its controls and the run's state are globals that outlive a test, so SetUp puts the
// ones these tests touch back to known values and TearDown detaches them from the window layer.
// The tests drive the window through the ui functions and read what came of it from the recorder.
class MainWindowTest : public RunFixture {
protected:
    void SetUp() override
    {
        RunFixture::SetUp();
        recorder = std::make_shared<ui::HeadlessUi>();
        ui::setBackend(recorder);
        recorder->setWorkAreas({ui::Rect{0, 0, 1920, 1040}});
        g_mainWindow.windowX.value = kDefaultWindowX;
        g_mainWindow.windowY.value = kDefaultWindowY;
        g_exitCode = 0;
        g_parkingControlsLocked = false;
        g_mainWindow.labelState = 0;
        g_productionMode = false;
    }
    void TearDown() override
    {
        // The thread goes first: its body uses the window, the fakes and the backend that the
        // following lines take away.
        gf_joinRunThread();
        gf_setRunThreadBody({});
        gf_setRunThreadStarter({});
        gf_setCommandHandlers({});
        ui::setCommandHandler({});
        // The control objects outlive the recorder; a handle left in them would refer to a window
        // of a layer that is gone.
        for (const ControlRow& row : gf_controlTable())
            row.control->window = ui::kNoWindow;
        g_mainWindow.hWnd = ui::kNoWindow;
        g_mainWindowHandle = ui::kNoWindow;
        g_lastMessageWindow = ui::kNoWindow;
        g_mainWindow.windowX.value = kDefaultWindowX;
        g_mainWindow.windowY.value = kDefaultWindowY;
        ui::setBackend(nullptr);
        recorder.reset();
        // One test moves the data folder to new/data, so the usual folder is set again here.
        gf_setDataFolder(dir.path() / "data");
        RunFixture::TearDown();
    }

    fs::path parametersPath() const { return dir.path() / "data" / "parameters.xml"; }
    // Replaces the whole file. The entries are pasted in as raw XML, so a caller passes complete,
    // escaped parameter elements.
    void writeParameters(const std::string& entries)
    {
        writeFileBytes(parametersPath(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><parameters>" + entries +
                                             "</parameters></root>\n");
    }
    void writePosition(std::int32_t x, std::int32_t y)
    {
        writeParameters(fmt::format("<parameter name=\"MAIN_WINDOW_X\" value=\"{}\" />"
                                    "<parameter name=\"MAIN_WINDOW_Y\" value=\"{}\" />",
                                    x, y));
    }
    // Parses the file from disk at each call, so it shows what was really saved and not the value
    // in memory. An absent or unreadable file gives nullopt, and so does a key the file does not
    // hold.
    std::optional<int> saved(const std::string& key)
    {
        pugi::xml_document document;
        if (!document.load_file(parametersPath().c_str()))
            return std::nullopt;
        return gf_getIntParameter(document, key);
    }
    ui::Handle window() const { return g_mainWindow.hWnd.load(); }
    ui::Rect position() const { return ui::windowRect(window()); }

    std::shared_ptr<ui::HeadlessUi> recorder;
};

TEST_F(MainWindowTest, TheControlsAreMadeAsTheTableSaysInTabOrder)
{
    // One box on and one off before the window exists, so the ticks checked at the end can come
    // only from the parameters' values.
    TESSARO.value = true;
    GUID_CHANGES.value = false;
    ASSERT_TRUE(initInstance(kProgramName));
    const auto top = recorder->state(window());
    ASSERT_TRUE(top);
    EXPECT_EQ(top->kind, ui::ControlKind::TopWindow);
    EXPECT_EQ(top->text, "Marelby_P3D");
    EXPECT_EQ(top->rect, (ui::Rect{400, 20, kMainClientWidth, kMainClientHeight}));
    EXPECT_TRUE(top->shown);
    EXPECT_EQ(g_lastMessageWindow.load(), window());

    // Each control's handle must be greater than the one before, beginning with the window's own.
    // As the loop follows the table, this checks the order of creation and with it the tab order.
    ui::Handle previous = window();
    // Fatal on purpose: the loop uses one index for both tables, so different lengths would read
    // past the end of the shorter one.
    ASSERT_EQ(gf_controlTable().size(), kExpectedControls.size());
    for (std::size_t i = 0; i < kExpectedControls.size(); ++i) {
        const ExpectedControl& want = kExpectedControls[i];
        const Control& owner = *gf_controlTable()[i].control;
        SCOPED_TRACE(fmt::format("control {} (#{})", want.id, i + 1));
        const ui::Handle h = ui::controlById(window(), want.id);
        ASSERT_NE(h, ui::kNoWindow);
        EXPECT_EQ(owner.id, want.id);
        EXPECT_EQ(owner.window.load(), h) << "the object keeps its control";
        EXPECT_GT(h, previous) << "created in table order";
        previous = h;
        const auto c = recorder->state(h).value();
        EXPECT_EQ(c.kind, want.kind);
        EXPECT_EQ(c.rect, want.rect());
        EXPECT_EQ(c.text, want.text);
        EXPECT_EQ(c.enabled, want.enabledWhenCreated());
        if (want.kind == kButton) {
            EXPECT_TRUE(c.defaultButton);
        } else if (want.kind == kCheck) {
            // The table holds plain Control pointers and the cast is not checked at run time, so a
            // row may be expected as kCheck only if its object is a CheckboxParameter.
            EXPECT_EQ(c.checked, static_cast<const CheckboxParameter&>(owner).value.load());
        } else if (want.kind == kCombo) {
            EXPECT_TRUE(c.items.empty());
        }
    }
    EXPECT_TRUE(recorder->state(TESSARO.window.load())->checked);
    EXPECT_FALSE(recorder->state(GUID_CHANGES.window.load())->checked);
    // One matching request is enough; creating the window may record others. It must name the main
    // window, cover exactly the control area and ask for erasing.
    bool controlAreaAsked = false;
    for (const auto& inv : recorder->invalidations())
        controlAreaAsked |= inv.window == window() && inv.rect == kControlAreaRect && inv.erase;
    EXPECT_TRUE(controlAreaAsked);
}

TEST_F(MainWindowTest, SavedPositionIsReadFittedAndSavedWhereItChanged)
{
    const std::vector<ui::Rect> one{{0, 0, 1920, 1040}};
    const std::vector<ui::Rect> two{{0, 0, 1920, 1040}, {1920, 0, 1280, 1024}};
    struct Case {
        const char* name;
        std::optional<std::string> file; // none: no parameters.xml
        std::vector<ui::Rect> areas;
        ui::Rect opened; // position only
        // When false, the bytes are just not compared; in the case without a file there is nothing
        // to compare.
        bool fileKept;   // the file is byte for byte what it was
        // With a file present, nullopt means that the key must still be missing after the window
        // opened.
        std::optional<int> savedX, savedY;
    };
    const std::string at400 = "<parameter name=\"MAIN_WINDOW_X\" value=\"400\" /><parameter name=\"MAIN_WINDOW_Y\" value=\"20\" />";
    // The fitted positions leave 48 pixels of the window on a work area. Left of a single monitor:
    // 48 - 880 (the window's width) = -832, and Y 300 is kept. Beyond two monitors: the second
    // area ends at 1920 + 1280 = 3200 and 1024, so the corner goes to 3200 - 48 = 3152 and 1024 -
    // 48 = 976.
    const std::vector<Case> cases = {
        {"no file: the defaults, not fitted", std::nullopt, {{3000, 0, 1920, 1040}}, {400, 20}, false, {}, {}},
        {"(400, 20) on a work area at (0, 0) stays", at400, one, {400, 20}, true, 400, 20},
        {"X 50000 is clamped to the range's end and replaced by the default",
         "<parameter name=\"MAIN_WINDOW_X\" value=\"50000\" /><parameter name=\"MAIN_WINDOW_Y\" value=\"20\" />", one,
         {400, 20}, false, 400, 20},
        {"(-2000, 300) left of a single monitor moves right to -832",
         "<parameter name=\"MAIN_WINDOW_X\" value=\"-2000\" /><parameter name=\"MAIN_WINDOW_Y\" value=\"300\" />", one,
         {-832, 300}, false, -832, 300},
        {"beyond the second monitor: onto its work area with the margin",
         "<parameter name=\"MAIN_WINDOW_X\" value=\"5000\" /><parameter name=\"MAIN_WINDOW_Y\" value=\"2000\" />", two,
         {3152, 976}, false, 3152, 976},
        {"no position in the file: the defaults, fitted", "<parameter name=\"RANDOM\" value=\"true\" />", one,
         {400, 20}, true, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // The file of the case before must not be read again; the error_code form keeps a failed
        // removal from throwing.
        fs::remove(parametersPath(), ec);
        if (c.file)
            writeParameters(*c.file);
        const std::string before = c.file ? readFileBytes(parametersPath()) : std::string();
        recorder->setWorkAreas(c.areas);
        // The case before left its position in these globals. Without the reset, a case whose file
        // names no position would open there and not at the defaults.
        g_mainWindow.windowX.value = kDefaultWindowX;
        g_mainWindow.windowY.value = kDefaultWindowY;
        ASSERT_TRUE(initInstance(kProgramName));
        EXPECT_EQ(position().x, c.opened.x);
        EXPECT_EQ(position().y, c.opened.y);
        // Opening the window neither creates a missing file nor loses an existing one.
        EXPECT_EQ(fs::exists(parametersPath()), c.file.has_value());
        if (c.fileKept) {
            EXPECT_EQ(readFileBytes(parametersPath()), before);
        }
        if (c.file) {
            EXPECT_EQ(saved("MAIN_WINDOW_X"), c.savedX);
            EXPECT_EQ(saved("MAIN_WINDOW_Y"), c.savedY);
        }
        // Each case calls initInstance anew, so its window is taken down before the next one is
        // made.
        ui::destroy(window());
    }
}

TEST_F(MainWindowTest, AFileThatDoesNotLoadIsKeptAsGenerationZeroAndRemoved)
{
    // The text breaks off inside the parameter element, so the parser rejects it. The 9 it holds
    // must not reach the window, which opens at 400.
    writeFileBytes(parametersPath(), "<root><parameters><parameter name=\"MAIN_WINDOW_X\" value=\"9\"");
    g_mainWindow.windowX.value = kDefaultWindowX;
    ASSERT_TRUE(initInstance(kProgramName));
    EXPECT_FALSE(fs::exists(parametersPath()));
    EXPECT_TRUE(fs::exists(dir.path() / "data" / "parameters0.xml"));
    EXPECT_EQ(position().x, 400);
    // The parser's own reason stands between these two pieces, so only the fixed text around it is
    // checked.
    EXPECT_TRUE(logHas("parameters.xml failed to load ("));
    EXPECT_TRUE(logHas("). Saved as 0.xml and removed."));
}

TEST_F(MainWindowTest, PositionIsSavedAtQuitAndRestoredAtTheNextStart)
{
    writePosition(200, 300);
    ASSERT_TRUE(initInstance(kProgramName));
    EXPECT_EQ(position().x, 200);
    EXPECT_EQ(position().y, 300);
    ui::moveWindow(window(), 640, 210); // the user moved it
    // A value other than zero shows that the message loop returns g_exitCode.
    g_exitCode = 3;
    // The message is queued here and handled once the loop runs, so no second thread is needed to
    // end it.
    ui::postMessage(kSaveAndQuitMessage);
    EXPECT_EQ(ui::runMessageLoop(), 3);
    EXPECT_EQ(saved("MAIN_WINDOW_X"), 640);
    EXPECT_EQ(saved("MAIN_WINDOW_Y"), 210);

    // The next process starts with its defaults in memory and reads the file.
    ui::destroy(window());
    g_mainWindow.windowX.value = kDefaultWindowX;
    g_mainWindow.windowY.value = kDefaultWindowY;
    ASSERT_TRUE(initInstance(kProgramName));
    EXPECT_EQ(position().x, 640);
    EXPECT_EQ(position().y, 210);

    // Left off the monitor: saved where it was, then fitted back with the margin.
    ui::moveWindow(window(), -5000, 210);
    ui::postMessage(kSaveAndQuitMessage);
    ui::runMessageLoop();
    // The file and the window agree on the fitted place: 48 - 880 = -832, with Y left at 210.
    EXPECT_EQ(saved("MAIN_WINDOW_X"), 48 - 880);
    EXPECT_EQ(position().x, 48 - 880);
}

// A real run thread on the run's fakes: the window's close box ends it with "USER CLOSED SIM", and
// only after closing down is the position saved and the message loop ended.
TEST_F(MainWindowTest, CloseBoxEndsTheRunWithUserClosedSimThenSavesThePosition)
{
    fs::create_directory("docs");
    g_insideSystemsFolder = dir.path() / "appdata" / "InsideSystems";
    gf_setRegistryFile(dir.path() / "registry.txt");
    g_p3dV5Installed = false;
    g_p3dV6Installed = false;
    g_dbaseRead = false;
    lfolder[3].setValue("/liveries"); // no simulator installed: the run goes on with a livery folder
    // The folder is written to the parameters file and then cleared in memory, so the run has to
    // get it from the file.
    gf_saveParameters(false);
    lfolder[3].setValue("");
    g_exitCode = 5;
    // The close comes 30 seconds later on the test's clock, which the run moves forward, so it
    // falls in the middle of a run under way.
    const std::int64_t closeAtMs = clock.nowMs() + 30'000;
    // The handle is loaded when the callback fires, as the window does not exist yet.
    clock.atMs(closeAtMs, [] { ui::requestClose(g_mainWindow.hWnd.load()); });

    ASSERT_TRUE(initInstance(kProgramName));
    ui::moveWindow(window(), 300, 150);
    ui::postMessage(kStartRunMessage);
    // The 5 set above comes back unchanged: a close by the user is not turned into a failure code.
    EXPECT_EQ(ui::runMessageLoop(), 5);
    // The thread must have ended before the log and the run's state are read.
    gf_joinRunThread();

    EXPECT_EQ(gf_currentExitReason(), ExitReason::UserClosedSim);
    EXPECT_TRUE(g_userClosed.load());
    EXPECT_GE(clock.nowMs(), closeAtMs) << "the run went on until the close box";
    EXPECT_EQ(saved("MAIN_WINDOW_X"), 300);
    EXPECT_EQ(saved("MAIN_WINDOW_Y"), 150);
    // The quit's last line, the time, comes after closing down.
    const std::string log = logText();
    const auto exiting = log.find("Exiting: USER CLOSED SIM\n");
    ASSERT_NE(exiting, std::string::npos);
    // Starting at size - 2 skips the newline that ends the log and finds the one before the last
    // line. With "a\nb\n" (size 4) the search starts at 2 and finds 1, so the text from 2 on is
    // "b\n".
    const auto lastLine = log.rfind('\n', log.size() - 2);
    EXPECT_GT(lastLine, exiting);
    // The match covers the whole rest of the log, newline included: weekday, month, two-digit day,
    // time and four-digit year, with nothing after them.
    EXPECT_TRUE(std::regex_match(log.substr(lastLine + 1),
                                 std::regex(R"([A-Z][a-z]{2} [A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d \d{4}\n)")))
        << log.substr(lastLine + 1);
    EXPECT_EQ(world.count("removeFlightPlanFolder"), 1);
    EXPECT_EQ(g_mainWindow.statusText, "Close window button clicked, closing Marelby_P3D ...");
    EXPECT_FALSE(gf_runActive());
    // The run has read the folder from the file into this global, which would reach the next test.
    lfolder[3].setValue("");
}

TEST_F(MainWindowTest, ASecondCloseWhileClosingDownKeepsTheFirstReason)
{
    // This body replaces the real run, so the order of stop and closes is fixed: a reason is set
    // first, then the close box is used twice.
    gf_setRunThreadBody([] {
        gf_requestStop(ExitReason::SimWasClosed, 0);
        ui::requestClose(g_mainWindow.hWnd.load());
        // Waits until the window's thread has handled the first close, so that the next one really
        // is a second close.
        while (!g_userClosed.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ui::requestClose(g_mainWindow.hWnd.load());
        // The replaced body has to end the message loop itself, as the real run is not there to do
        // it.
        ui::postMessage(kSaveAndQuitMessage);
    });
    ASSERT_TRUE(initInstance(kProgramName));
    ui::postMessage(kStartRunMessage);
    EXPECT_EQ(ui::runMessageLoop(), 0);
    // The stop reason set first stays, although the status text does report the click.
    EXPECT_EQ(gf_currentExitReason(), ExitReason::SimWasClosed);
    EXPECT_EQ(g_mainWindow.statusText, "Close window button clicked, closing Marelby_P3D ...");
}

TEST_F(MainWindowTest, WithoutARunTheCloseBoxQuitsAtOnceAndARefusedRunThreadIsReported)
{
    // The program's entry on a data folder that does not exist yet.
    gf_setDataFolder(dir.path() / "new" / "data");
    // Throws what std::thread's constructor throws when the system has no thread to give. The
    // close is requested from here because gf_appMain holds the test's thread until the window is
    // done.
    gf_setRunThreadStarter([](std::function<void()>) -> std::thread {
        ui::requestClose(g_mainWindow.hWnd.load()); // the user gives up on the window
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    // Starts at zero so that the 1 returned can come only from the refused start.
    g_exitCode = 0;
    // No run could start: the exit code says the program failed.
    EXPECT_EQ(gf_appMain({"--production"}), 1);
    EXPECT_TRUE(fs::is_directory(dir.path() / "new" / "data"));
    EXPECT_TRUE(g_productionMode.load());
    EXPECT_FALSE(gf_runActive());
    {
        // errorText is a plain string shared between threads, read and written under this mutex.
        std::lock_guard lock(g_mainWindow.statusMutex);
        // Searching backwards from position 0 can match only there, so this tests how the text
        // begins; the system's reason follows.
        EXPECT_EQ(g_mainWindow.errorText.rfind("The run thread could not be started: ", 0), 0u)
            << g_mainWindow.errorText;
    }
    EXPECT_TRUE(logHas("Error The run thread could not be started: "));
    EXPECT_EQ(gf_currentExitReason(), ExitReason::UserClosedSim);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file((dir.path() / "new" / "data" / "parameters.xml").c_str()));
    // The position is saved without a run too: the new file holds the default X.
    EXPECT_EQ(gf_getIntParameter(document, "MAIN_WINDOW_X"), 400);
}

TEST_F(MainWindowTest, ParkingControlsLockAndUnlockNowOnlyWithoutInitialLoadOnly)
{
    ASSERT_TRUE(initInstance(kProgramName));
    // The Now button is left out, as whether it comes back depends on INITIAL_LOAD_ONLY; it is
    // checked on its own.
    const std::vector<Control*> parking{&parking_percentage, &WEEK,         &PARK_SOFT,           &MAX_FIT_FL,
                                        &MAX_PARK_SEL,       &MAX_LIVE_SEL, &g_flushStaticButton, &g_rereadButton};
    for (const bool ilo : {false, true}) {
        SCOPED_TRACE(ilo ? "INITIAL_LOAD_ONLY on" : "INITIAL_LOAD_ONLY off");
        INITIAL_LOAD_ONLY.value = ilo;
        for (Control* c : parking)
            ui::enable(c->window, true);
        ui::enable(g_nowButton.window, !ilo); // as a run leaves it
        // Drops the requests made so far, so the last one below comes from the locking.
        recorder->clearRecords();

        gf_disableParkingControls();
        EXPECT_TRUE(g_parkingControlsLocked.load());
        for (Control* c : parking)
            EXPECT_FALSE(ui::isEnabled(c->window)) << c->id;
        EXPECT_FALSE(ui::isEnabled(g_nowButton.window));
        ASSERT_FALSE(recorder->invalidations().empty());
        EXPECT_EQ(recorder->invalidations().back().rect, kControlAreaRect);

        // Any value but 19 would do: it shows that unlocking sets the label state, also in the
        // second pass, where the first has left 19.
        g_mainWindow.labelState = 4;
        gf_enableParkingControls();
        EXPECT_FALSE(g_parkingControlsLocked.load());
        EXPECT_EQ(g_mainWindow.labelState.load(), 19);
        for (Control* c : parking)
            EXPECT_TRUE(ui::isEnabled(c->window)) << c->id;
        // Unlocking gives the Now button back only while INITIAL_LOAD_ONLY is off; with it on, the
        // button stays disabled.
        EXPECT_EQ(ui::isEnabled(g_nowButton.window), !ilo);
    }
    INITIAL_LOAD_ONLY.value = false;
}

TEST_F(MainWindowTest, TextsAndSelectionsOfTheControls)
{
    ASSERT_TRUE(initInstance(kProgramName));
    ui::enable(BLOCK_CALLSIGN.window, true);
    const std::string before = logText();
    EXPECT_EQ(lf_getTextFromId(BLOCK_CALLSIGN.id), "");
    EXPECT_EQ(logText(), before) << "an empty edit box logs nothing";
    ASSERT_TRUE(recorder->enterText(window(), BLOCK_CALLSIGN.id, "BAW12"));
    EXPECT_EQ(lf_getTextFromId(BLOCK_CALLSIGN.id), "BAW12");
    // The bytes 0xff and 0xfe occur nowhere in UTF-8, so the conversion fails: the caller gets an
    // empty text, and the log, unlike for an empty box, says why.
    ui::setText(BLOCK_CALLSIGN.window, "\xff\xfe");
    EXPECT_EQ(lf_getTextFromId(BLOCK_CALLSIGN.id), "");
    EXPECT_TRUE(logHas("==> lf_getTextFromId: UTF-16 UTF-8 failed for id 32828: "));
    // No control has this id; the result is empty again, with a log line of its own.
    EXPECT_EQ(lf_getTextFromId(1), "");
    EXPECT_TRUE(logHas("GetDlgItem failed for ID 1\n"));

    RANGE.fillCombo();
    ASSERT_TRUE(recorder->chooseItem(window(), RANGE.id, 3));
    const auto chosen = lf_comboSelection(window(), RANGE.id, RANGE.id, ui::UserAction::SelectionChanged);
    ASSERT_TRUE(chosen);
    // Indexes count from zero, so 3 is the fourth item of the list.
    EXPECT_EQ(chosen->index, 3);
    EXPECT_EQ(chosen->text, "5");
    // An item is still selected in RANGE, yet nothing is returned when the two ids differ or when
    // the action is not a change of selection.
    EXPECT_FALSE(lf_comboSelection(window(), RANGE.id, AIRP_RANGE.id, ui::UserAction::SelectionChanged));
    EXPECT_FALSE(lf_comboSelection(window(), RANGE.id, RANGE.id, ui::UserAction::Clicked));
    EXPECT_FALSE(lf_comboSelection(window(), MAX_FIT_FL.id, MAX_FIT_FL.id, ui::UserAction::SelectionChanged))
        << "no item selected";

    // A value that is no item (a clamped one) still shows as the box's text.
    RANGE.value = 7;
    RANGE.fillCombo();
    // The order matters: the list is filled first, then the value is shown. As 7 is not in the
    // list, the text is set and the selection stays at -1.
    gf_showComboParameter(RANGE);
    EXPECT_EQ(ui::getText(RANGE.window), "7");
    EXPECT_EQ(ui::selectedItem(RANGE.window), -1);
    RANGE.value = RANGE.defaultValue;
}

TEST_F(MainWindowTest, CommandsGoToTheHandlers)
{
    SCAN_LIVERIES.value = false;
    ASSERT_TRUE(initInstance(kProgramName));
    // The click itself is delivered and returns true; the tick is the handler's business, so
    // without one the box stays as it was.
    EXPECT_TRUE(recorder->click(window(), SCAN_LIVERIES.id));
    EXPECT_FALSE(recorder->state(SCAN_LIVERIES.window.load())->checked) << "without handlers a click does nothing";

    std::vector<std::uint16_t> handled;
    // The handler refers to a local of this test, so it must not be called once the test has
    // returned; TearDown removes it.
    gf_setCommandHandlers([&](ui::Handle parent, std::uint16_t id, ui::UserAction) {
        EXPECT_EQ(parent, window());
        handled.push_back(id);
        return true;
    });
    recorder->click(window(), AUTO_RANGE.id);
    EXPECT_EQ(handled, std::vector<std::uint16_t>{AUTO_RANGE.id});
}

TEST_F(MainWindowTest, PaintDrawsTheBandsAndTheStatusLine)
{
    ASSERT_TRUE(initInstance(kProgramName));
    // A fresh canvas for each call, so the operations returned belong to one paint only.
    auto paint = [&] {
        ui::RecordingCanvas canvas;
        recorder->paint(window(), canvas);
        return canvas.ops;
    };
    auto has = [](const std::vector<ui::PaintOp>& ops, auto pred) {
        return std::any_of(ops.begin(), ops.end(), pred);
    };
    const ui::Rgb green{50, 205, 50}, red{255, 0, 0}, yellow{255, 255, 0}, lightBlue{153, 204, 255};
    const ui::Rect statusFill{0, 448, 881, 29};
    auto fill = [](ui::Rect r, ui::Rgb c) {
        // Captures by value, as the returned predicate outlives this function's parameters.
        return [=](const ui::PaintOp& op) { return op.kind == ui::PaintOp::Kind::Fill && op.rect == r && op.colour == c; };
    };
    auto text = [](const std::string& t, int x, int y, ui::Rgb c) {
        return [=](const ui::PaintOp& op) {
            return op.kind == ui::PaintOp::Kind::Text && op.text == t && op.x1 == x && op.y1 == y && op.colour == c;
        };
    };

    gf_setStatus("RealTraffic detected at this PC");
    auto ops = paint();
    EXPECT_TRUE(has(ops, fill({0, 112, 880, 280}, lightBlue)));
    EXPECT_TRUE(has(ops, fill(statusFill, green)));
    EXPECT_TRUE(has(ops, text("RealTraffic detected at this PC", 3, 455, yellow)));
    EXPECT_TRUE(has(ops, text("Marelby_P3D", 390, 7, green)));

    // The error wins over an information text and is drawn on red.
    gf_setError("41: Marelby_P3D must be run from the Marelby_P3D folder!");
    gf_setStatus("ignored while the error is shown");
    ops = paint();
    EXPECT_TRUE(has(ops, fill(statusFill, red)));
    EXPECT_TRUE(has(ops, text("41: Marelby_P3D must be run from the Marelby_P3D folder!", 3, 455, yellow)));
    EXPECT_FALSE(has(ops, fill(statusFill, green)));

    // Text that is not UTF-8 is left out and logged; the rest is painted.
    gf_clearError();
    // The byte 0xc3 opens a two-byte UTF-8 character, and the text ends before the second byte.
    gf_setStatus("bad \xc3");
    ops = paint();
    EXPECT_TRUE(has(ops, fill(statusFill, green)));
    EXPECT_FALSE(has(ops, [](const ui::PaintOp& op) { return op.text == "bad \xc3"; }));
    // The log shows the stray byte as a character of its own: 0xc3 taken as U+00C3 is c3 83 in
    // UTF-8, so the log line itself remains valid text.
    EXPECT_TRUE(logHas("TextOut utf8  to wide failed for 'bad \xc3\x83': "));

    // The status repaint message asks for the status band only, without erasing.
    recorder->clearRecords();
    gf_setStatus("again");
    // Queued behind the status repaint message, so the loop handles the repaint first and then
    // ends.
    ui::postMessage(kSaveAndQuitMessage);
    ui::runMessageLoop();
    bool statusBand = false;
    for (const auto& inv : recorder->invalidations())
        statusBand |= inv.rect == kStatusBandRect && !inv.erase;
    EXPECT_TRUE(statusBand);
}

} // namespace
} // namespace qrv::test
