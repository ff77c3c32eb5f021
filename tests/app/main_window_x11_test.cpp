// The real main window on an X server (an Xvfb of its own, else the one $DISPLAY names): every control's
// kind, rectangle and text through the window layer's introspection against the design's table, the
// window at its saved position and saved again at quit, the stay-on-top hint, and a screenshot whose
// pixels are checked at known points (also written as PNG files). Skips itself when no X server can be
// had, unless MARELBY_WINDOW_TEST_REQUIRED=1 (CI) makes that a failure.
#include "app/control_table_expected.h"
#include "app/main_controls.h"
#include "airports/tblo.h"
#include "app/main_window.h"
#include "app/paint.h"
#include "app/run_fakes.h"
#include "foundation/parameter_controls.h"
#include "foundation/run_state.h"
#include "foundation/version.h"
#include "foundation/xml_conventions.h"
#include "platform/ui/headless.h"
#include "traffic/engine/stand_table.h"
#include "app/x_server.h"
#include "tools/child_process.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <array>
#include <cstring>
#include <mutex>
#include <thread>

namespace qrv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the checker thread saw while the window ran.
struct Seen {
    std::optional<ui::WidgetInfo> top;
    std::vector<ui::Handle> children;
    std::vector<std::optional<ui::WidgetInfo>> controls;
    std::vector<ui::Rect> workAreas;
    std::optional<ui::Image> withStatus;
    std::optional<ui::Image> withError;
    bool topmost = false;
    bool shownInTime = false;
    bool clickedCheckBox = false;
    bool clickedDisabledButton = true;
    std::optional<ui::WidgetInfo> checkBoxAfterClick;
    std::optional<ui::WidgetInfo> editAfterEnter;
    std::optional<ui::WidgetInfo> comboWithOtherText;
};

class MainWindowX11Test : public RunFixture {
protected:
    void SetUp() override
    {
        RunFixture::SetUp();
        fltk = lf_windowLayer();
        if (!fltk) {
            if (lf_required())
                FAIL() << "the window test must run here, but: " << g_noWindowWhy;
            GTEST_SKIP() << "no X server: " << g_noWindowWhy;
        }
        ui::setBackend(fltk);
        g_mainWindow.windowX.value = kDefaultWindowX;
        g_mainWindow.windowY.value = kDefaultWindowY;
        g_exitCode = 0;
    }
    void TearDown() override
    {
        gf_joinRunThread();
        gf_setRunThreadBody({});
        gf_setCommandHandlers({});
        ui::setCommandHandler({});
        if (ui::isWindow(g_mainWindow.hWnd.load()))
            ui::destroy(g_mainWindow.hWnd.load());
        for (const ControlRow& row : gf_controlTable())
            row.control->window = ui::kNoWindow;
        g_mainWindow.hWnd = ui::kNoWindow;
        g_mainWindowHandle = ui::kNoWindow;
        g_lastMessageWindow = ui::kNoWindow;
        g_mainWindow.windowX.value = kDefaultWindowX;
        g_mainWindow.windowY.value = kDefaultWindowY;
        ui::setBackend(nullptr);
        RunFixture::TearDown();
    }
    std::optional<int> saved(const std::string& key)
    {
        pugi::xml_document document;
        if (!document.load_file((dir.path() / "data" / "parameters.xml").c_str()))
            return std::nullopt;
        return gf_getIntParameter(document, key);
    }

    std::shared_ptr<ui::FltkUi> fltk;
};

TEST_F(MainWindowX11Test, TheRealWindowItsControlsAndItsPixels)
{
    writeFileBytes(dir.path() / "data" / "parameters.xml",
                   "<?xml version=\"1.0\"?><root><parameters><parameter name=\"MAIN_WINDOW_X\" value=\"150\" />"
                   "<parameter name=\"MAIN_WINDOW_Y\" value=\"90\" /></parameters></root>");
    TESSARO.value = true;
    GUID_CHANGES.value = false;
    // A run that waits for the close box, as one does after a system error.
    gf_setRunThreadBody([] {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!g_userClosed.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        ui::postMessage(kSaveAndQuitMessage);
    });
    std::mutex commandsMutex;
    std::vector<std::pair<std::uint16_t, ui::UserAction>> commands;
    gf_setCommandHandlers([&](ui::Handle, std::uint16_t id, ui::UserAction action) {
        std::lock_guard lock(commandsMutex);
        commands.emplace_back(id, action);
        return true;
    });
    SCAN_LIVERIES.value = false;
    ASSERT_TRUE(initInstance(kProgramName));
    const ui::Handle top = g_mainWindow.hWnd.load();
    ui::postMessage(kStartRunMessage);

    Seen seen;
    std::thread checker([&] {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            const auto info = fltk->describe(top);
            if (info && info->visible && gf_runActive()) {
                seen.shownInTime = true;
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        std::this_thread::sleep_for(300ms); // the first paint
        seen.top = fltk->describe(top);
        seen.children = fltk->children(top);
        for (const ui::Handle h : seen.children)
            seen.controls.push_back(fltk->describe(h));
        seen.workAreas = ui::workAreas();
        // The user's actions through the toolkit: the check box reports the click and keeps its tick
        // (the handler sets it), a disabled button does nothing, Enter in an edit box reports its text.
        seen.clickedCheckBox = fltk->clickAsUser(SCAN_LIVERIES.window.load());
        seen.checkBoxAfterClick = fltk->describe(SCAN_LIVERIES.window.load());
        seen.clickedDisabledButton = fltk->clickAsUser(g_tbloButton.window.load());
        ui::enable(BLOCK_CALLSIGN.window.load(), true);
        fltk->typeAsUser(BLOCK_CALLSIGN.window.load(), "BAW1\r");
        seen.editAfterEnter = fltk->describe(BLOCK_CALLSIGN.window.load());
        // A drop-down list showing a value that is none of its items.
        for (const char* item : {"1", "2", "3", "4"})
            ui::addItem(MATCHING_DEPTH.window.load(), item);
        ui::setText(MATCHING_DEPTH.window.load(), "7");
        seen.comboWithOtherText = fltk->describe(MATCHING_DEPTH.window.load());
        gf_setStatus("Status line under Xvfb");
        seen.withStatus = fltk->screenshot(top);
        ui::setTopmost(top, true);
        seen.topmost = ui::isTopmost(top);
        gf_setError("Error line under Xvfb");
        seen.withError = fltk->screenshot(top);
        ui::moveWindow(top, 333, 222); // the user moved it
        ui::requestClose(top);
        // Should the window not end, the test must not hang.
        for (int i = 0; i < 200 && gf_runActive(); ++i)
            std::this_thread::sleep_for(100ms);
        if (gf_runActive())
            ui::quitMessageLoop(99);
    });
    const int code = ui::runMessageLoop();
    checker.join();
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(seen.shownInTime);

    // The window: at its saved position, the client area the panel needs.
    ASSERT_TRUE(seen.top);
    EXPECT_EQ(seen.top->kind, ui::ControlKind::TopWindow);
    EXPECT_EQ(seen.top->text, "Marelby_P3D");
    EXPECT_EQ(seen.top->widget, (ui::Rect{150, 90, kMainClientWidth, kMainClientHeight}));
    EXPECT_TRUE(seen.top->visible);
    EXPECT_FALSE(seen.top->topmost);
    EXPECT_TRUE(seen.topmost);
    ASSERT_FALSE(seen.workAreas.empty());
    if (!g_server.display.empty()) {
        EXPECT_EQ(seen.workAreas[0], (ui::Rect{0, 0, 1920, 1080})) << "the screen of the test's own Xvfb";
    }

    // The controls in their tab order, each as the table says.
    ASSERT_EQ(seen.controls.size(), kExpectedControls.size());
    for (std::size_t i = 0; i < kExpectedControls.size(); ++i) {
        const ExpectedControl& want = kExpectedControls[i];
        SCOPED_TRACE(fmt::format("control {} (#{})", want.id, i + 1));
        ASSERT_TRUE(seen.controls[i]);
        const ui::WidgetInfo& got = *seen.controls[i];
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.parent, top);
        EXPECT_EQ(got.rect, want.rect());
        ui::Rect shown = want.rect();
        if (want.kind == kCombo)
            shown.height = 21; // the closed list; its height in the table is the open list's
        EXPECT_EQ(got.widget, shown);
        EXPECT_EQ(got.text, want.text);
        EXPECT_EQ(got.enabled, want.enabledWhenCreated());
        EXPECT_TRUE(got.visible);
        EXPECT_TRUE(got.focusable) << "a tab stop";
        if (want.kind == kButton) {
            EXPECT_TRUE(got.defaultButton);
        }
    }

    // What the user did.
    EXPECT_TRUE(seen.clickedCheckBox);
    EXPECT_FALSE(seen.clickedDisabledButton);
    ASSERT_TRUE(seen.checkBoxAfterClick);
    EXPECT_FALSE(seen.checkBoxAfterClick->checked) << "a click does not tick the box itself";
    ASSERT_TRUE(seen.editAfterEnter);
    EXPECT_EQ(seen.editAfterEnter->text, "BAW1");
    {
        std::lock_guard lock(commandsMutex);
        const std::vector<std::pair<std::uint16_t, ui::UserAction>> want = {
            {SCAN_LIVERIES.id, ui::UserAction::Clicked}, {BLOCK_CALLSIGN.id, ui::UserAction::EnterPressed}};
        EXPECT_EQ(commands, want);
    }
    ASSERT_TRUE(seen.comboWithOtherText);
    EXPECT_EQ(seen.comboWithOtherText->text, "7");
    EXPECT_EQ(seen.comboWithOtherText->items.size(), 4u);
    EXPECT_EQ(seen.comboWithOtherText->selection, -1);

    // The picture: bands, lines and the status line at known points.
    ASSERT_TRUE(seen.withStatus);
    ASSERT_TRUE(seen.withError);
    const ui::Image& shot = *seen.withStatus;
    std::cout << "screenshots: " << lf_savePng(shot, "main_window.png") << " "
              << lf_savePng(*seen.withError, "main_window_error.png") << "\n";
    EXPECT_EQ(shot.width, kMainClientWidth);
    EXPECT_EQ(shot.height, kMainClientHeight);
    const ui::Rgb black{0, 0, 0}, white{255, 255, 255}, lightBlue{153, 204, 255}, green{50, 205, 50},
        red{255, 0, 0};
    struct Point {
        int x, y;
        ui::Rgb colour;
        const char* what;
    };
    const Point points[] = {
        {860, 15, black, "top bar"},
        {860, 60, black, "panel"},
        {860, 28, white, "line under the top bar"},
        {860, 113, white, "line at the control area's top"},
        {860, 160, lightBlue, "control area"},
        {860, 140, black, "first row separator, full width"},
        {600, 168, black, "second separator"},
        {700, 168, lightBlue, "the second separator ends at 642"},
        {642, 250, black, "vertical line at 642"},
        {860, 392, white, "line at the statistics band"},
        {860, 420, black, "statistics band"},
        {860, 470, green, "status band"},
        {10, 480, black, "below the status band"},
    };
    for (const Point& p : points)
        EXPECT_TRUE(lf_near(shot.pixel(p.x, p.y), p.colour))
            << p.what << " at (" << p.x << ", " << p.y << "): " << lf_text(shot.pixel(p.x, p.y));
    auto yellowish = [](ui::Rgb c) { return c.red > 180 && c.green > 180 && c.blue < 120; };
    EXPECT_GT(lf_count(shot, {3, 452, 300, 22}, yellowish), 20) << "the status text in yellow";
    EXPECT_EQ(lf_count(shot, {3, 20, 300, 6}, yellowish), 0);
    // TESSARO's box is ticked, GUID_CHANGES' is not; the boxes are white inside.
    auto dark = [](ui::Rgb c) { return c.red < 100 && c.green < 100 && c.blue < 100; };
    EXPECT_GT(lf_count(shot, {654, 207, 8, 8}, dark), 4);
    EXPECT_EQ(lf_count(shot, {750, 207, 8, 8}, dark), 0);
    EXPECT_TRUE(lf_near(shot.pixel(750, 207), white));
    // Controls stand out of the control area.
    EXPECT_FALSE(lf_near(shot.pixel(500, 127), lightBlue)) << "the install path box";
    EXPECT_FALSE(lf_near(shot.pixel(230, 205), lightBlue)) << "a combo box";
    EXPECT_FALSE(lf_near(shot.pixel(240, 185), lightBlue)) << "the tblo button";
    EXPECT_GT(lf_count(shot, {219, 200, 18, 16}, dark), 5) << "the combo box's own text";
    EXPECT_GT(lf_count(shot, {110, 261, 60, 12}, [&](ui::Rgb c) { return !lf_near(c, white, 40); }), 20)
        << "the call sign typed into its box (selected after Enter)";

    const ui::Image& errorShot = *seen.withError;
    EXPECT_TRUE(lf_near(errorShot.pixel(860, 470), red)) << lf_text(errorShot.pixel(860, 470));
    EXPECT_GT(lf_count(errorShot, {3, 452, 300, 22}, yellowish), 20) << "the error text in yellow";
    EXPECT_TRUE(lf_near(errorShot.pixel(860, 160), lightBlue)) << "the rest is unchanged";

    // Saved where the user left it, at quit.
    EXPECT_EQ(saved("MAIN_WINDOW_X"), 333);
    EXPECT_EQ(saved("MAIN_WINDOW_Y"), 222);
}

// A message box from the run thread waits for the user, but only the run thread waits: while it is up
// the window takes clicks through the X server and a box from a command handler returns at once; the
// user's OK ends the wait, and so does the close box, which then ends the program.
TEST_F(MainWindowX11Test, AMessageBoxBlocksOnlyTheRunThread)
{
    std::atomic<int> runAt{0}; // 1: at the first box, 2: past it, 3: at the second, 4: past it
    gf_setRunThreadBody([&] {
        runAt = 1;
        ui::messageBox("MRLB", "Could not open folder with parameters.xml", ui::MessageBoxIcon::Exclamation);
        runAt = 2;
        ui::messageBox("MRLB", "Could not open local folder with Manual", ui::MessageBoxIcon::Exclamation);
        runAt = 4;
        ui::postMessage(kSaveAndQuitMessage);
    });
    std::mutex commandsMutex;
    std::vector<std::uint16_t> commands;
    std::atomic<bool> handlerBoxReturned{false};
    gf_setCommandHandlers([&](ui::Handle, std::uint16_t id, ui::UserAction) {
        {
            std::lock_guard lock(commandsMutex);
            commands.push_back(id);
        }
        ui::messageBox("MRLB", "Could not open File Explorer at tblo.zip.", ui::MessageBoxIcon::Exclamation);
        handlerBoxReturned = true;
        return true;
    });
    ASSERT_TRUE(initInstance(kProgramName));
    const ui::Handle top = g_mainWindow.hWnd.load();
    ui::postMessage(kStartRunMessage);

    auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i)
            std::this_thread::sleep_for(25ms);
        return done();
    };
    std::vector<std::string> firstBoxes, withHandlerBox;
    bool answered = false, pastFirst = false, clicked = false, commandCame = false, closedSent = false,
         pastSecond = false;
    std::thread checker([&] {
        waitFor([&] { return fltk->messageBoxTexts().size() == 1; });
        firstBoxes = fltk->messageBoxTexts();
        answered = fltk->answerMessageBox();
        pastFirst = waitFor([&] { return runAt.load() >= 2; });
        waitFor([&] { return fltk->messageBoxTexts().size() == 1; });
        std::this_thread::sleep_for(300ms); // the box is on the screen
        clicked = fltk->clickThroughServer(SCAN_LIVERIES.window.load());
        commandCame = waitFor([&] {
            std::lock_guard lock(commandsMutex);
            return !commands.empty() && handlerBoxReturned.load();
        });
        withHandlerBox = fltk->messageBoxTexts();
        EXPECT_EQ(runAt.load(), 2) << "the run thread still waits at its box";
        closedSent = fltk->closeThroughServer(top);
        pastSecond = waitFor([&] { return runAt.load() == 4; });
        for (int i = 0; i < 200 && gf_runActive(); ++i)
            std::this_thread::sleep_for(50ms);
        if (gf_runActive())
            ui::quitMessageLoop(99);
    });
    const int code = ui::runMessageLoop();
    checker.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(firstBoxes, std::vector<std::string>{"Could not open folder with parameters.xml"});
    EXPECT_TRUE(answered);
    EXPECT_TRUE(pastFirst) << "OK ends the run thread's wait";
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(commandCame) << "a click reaches the window while the run thread's box is up";
    {
        std::lock_guard lock(commandsMutex);
        EXPECT_EQ(commands, std::vector<std::uint16_t>{SCAN_LIVERIES.id});
    }
    EXPECT_EQ(withHandlerBox, (std::vector<std::string>{"Could not open local folder with Manual",
                                                        "Could not open File Explorer at tblo.zip."}));
    EXPECT_TRUE(closedSent);
    EXPECT_TRUE(pastSecond) << "the close box ends the run thread's wait";
    EXPECT_TRUE(g_userClosed.load());
}

// Every text of a full panel, measured in the window's font, ends before the next control or text of
// its row and clear of the indicator boxes; a line break in the status text is painted as a blank, not
// as a box glyph. The full panel is also written as a PNG for a person to look at.
TEST_F(MainWindowX11Test, EveryPaintedTextFitsItsRoom)
{
    MainWindow& mw = g_mainWindow;
    {
        std::lock_guard lock(mw.statusMutex);
        mw.simName = "Lockheed Martin Prepar3D v5 (5.4.9.28482)";
        mw.userStand = "R2";
        mw.userAcTitle = "Boeing 747-8 Intercontinental Lufthansa D-ABYA B"; // the 48 characters shown
        mw.rtVersionText = "RT prof edition: 10.0.231";
        mw.parkAirportLabel = "LSZH (ZRH)";
        mw.parkFileText = "Zurich";
        mw.apfText = "stock";
        mw.qualityText = "12/34";
        mw.reservedStandText = "R2";
    }
    mw.simConnected = true;
    mw.simRunning = true;
    mw.rtWaiting = false;
    mw.rtIndicator = true;
    mw.trafficReaderState = 1;
    mw.weatherReaderState = 1;
    mw.qnh = 1013;
    mw.liveCount = 123;
    mw.liveryCount = 2105;
    mw.simaddonCount = 345;
    mw.thirdpCount = 1234;
    mw.parkFileOk = true;
    mw.handmadeFlag = true;
    mw.trafficWeek = 52;
    mw.weekMarker = true;
    mw.softMarker = true;
    mw.reservedStandOk = true;
    mw.updateCount = 1234;
    mw.standCount = 512;
    mw.parkedLiveCount = 123;
    mw.liveAverageFit = 12.5f;
    mw.maxPark = 120;
    mw.maxParkPercent = 30;
    mw.staticCount = 100;
    mw.candidateCount = 17;
    mw.staticAverageFit = 23.5f;
    mw.labelState = 19;
    g_tbloCount = 3;
    g_airportFileLoaded = true;
    gf_setRunThreadBody([] {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!g_userClosed.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        ui::postMessage(kSaveAndQuitMessage);
    });
    ASSERT_TRUE(initInstance(kProgramName));
    const ui::Handle top = g_mainWindow.hWnd.load();
    ui::postMessage(kStartRunMessage);

    ui::RecordingCanvas painted;
    std::vector<ui::Rect> controls;
    int textHeight = 0;
    std::vector<std::pair<ui::Rect, std::string>> texts;
    std::optional<ui::Image> withBreak, withBlank;
    std::thread checker([&] {
        for (int i = 0; i < 500 && !(gf_runActive() && fltk->describe(top) && fltk->describe(top)->visible); ++i)
            std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(300ms);
        lf_paint(painted);
        for (const ui::Handle h : fltk->children(top))
            if (const auto info = fltk->describe(h))
                controls.push_back(info->widget);
        textHeight = fltk->textHeight();
        for (const ui::PaintOp& op : painted.ops)
            if (op.kind == ui::PaintOp::Kind::Text)
                texts.push_back({ui::Rect{op.x1, op.y1, fltk->textWidth(op.text), textHeight}, op.text});
        gf_setStatus("Status line\nafter a line break");
        std::this_thread::sleep_for(200ms);
        withBreak = fltk->screenshot(top);
        gf_setStatus("Status line after a line break");
        std::this_thread::sleep_for(200ms);
        withBlank = fltk->screenshot(top);
        ui::requestClose(top);
        for (int i = 0; i < 200 && gf_runActive(); ++i)
            std::this_thread::sleep_for(50ms);
        if (gf_runActive())
            ui::quitMessageLoop(99);
    });
    ui::runMessageLoop();
    checker.join();
    g_tbloCount = 0;
    g_airportFileLoaded = false;
    {
        std::lock_guard lock(mw.statusMutex);
        mw.parkAirportLabel.clear();
        mw.reservedStandText.clear();
    }
    mw.liveryCount = mw.simaddonCount = mw.thirdpCount = 0;
    mw.labelState = 0;
    mw.candidateCount = 0;
    mw.maxParkPercent = 0;
    mw.trafficWeek = 0;
    mw.reservedStandOk = false;

    ASSERT_GT(textHeight, 0);
    ASSERT_EQ(controls.size(), kExpectedControls.size());
    auto overlap = [](const ui::Rect& a, const ui::Rect& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    };
    const ui::Rect simBox{397, 30, 29, 83}, rtBox{425, 30, 29, 83};
    int checked = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto& [box, text] = texts[i];
        if (box.y >= 448)
            continue; // the status line: any length, cut by the window's edge
        ++checked;
        SCOPED_TRACE(fmt::format("\"{}\" at ({}, {}), {} wide", text, box.x, box.y, box.width));
        EXPECT_LE(box.x + box.width, kMainClientWidth);
        for (const ui::Rect& c : controls)
            EXPECT_FALSE(overlap(box, c)) << "under the control at (" << c.x << ", " << c.y << ")";
        if (text != "Sim" && text != "RT") {
            EXPECT_FALSE(overlap(box, simBox)) << "under the Sim box";
            EXPECT_FALSE(overlap(box, rtBox)) << "under the RT box";
        }
        for (std::size_t k = 0; k < texts.size(); ++k)
            if (k != i && texts[k].first.y < 448) {
                EXPECT_FALSE(overlap(box, texts[k].first)) << "runs into \"" << texts[k].second << "\"";
            }
    }
    // The texts of the issue among them.
    for (const std::string& text : {"Lockheed Martin Prepar3D v5 (5.4.9.28482), user stand R2", "Light aircraft",
                                    "Max park (static+live):", "Max live (park incl):", "Height above gnd:",
                                    "LSZH (ZRH)", " Zurich, stock (h), wk=52"})
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const auto& t) { return t.second == text; })) << text;
    EXPECT_GT(checked, 60);

    ASSERT_TRUE(withBreak && withBlank);
    std::cout << "screenshots: " << lf_savePng(*withBreak, "panel_full.png") << "\n";
    const int width = withBreak->width;
    bool same = true;
    for (int y = 449; y < 477 && same; ++y)
        for (int x = 0; x < width && same; ++x)
            same = withBreak->pixel(x, y) == withBlank->pixel(x, y);
    EXPECT_TRUE(same) << "the line break is painted as one blank";
}

// The program on an X server that goes away under it (the server ends, or its connection breaks): the
// run closes down as after any fatal error, Log.txt holds the error and the closing lines, and the
// process ends with the exit code of a failed run, not by a signal.
TEST(ProgramOnX11, LosingTheDisplayClosesDownAsAFatalError)
{
    OwnXServer server;
    std::string why;
    if (!server.start(why)) {
        if (lf_required())
            FAIL() << "the window test must run here, but: " << why;
        GTEST_SKIP() << why;
    }
    TempDir dir;
    ScopedCwd cwd(dir.path());
    // Not a program folder: the run fails at once and waits, with its error shown, for the close box.
    fs::create_directories("scenarios");
    fs::copy_file(fs::path(MARELBY_TEST_DATA) / ".." / ".." / "data" / "scenarios" / "lszh_parked.json",
                  "scenarios/lszh_parked.json");
    fs::create_directories(dir.path() / "run");
    std::map<std::string, std::optional<std::string>> saved;
    for (const auto& [name, value] : std::map<std::string, std::string>{
             {"DISPLAY", server.display},
             {"XDG_RUNTIME_DIR", (dir.path() / "run").string()},
             {"XDG_CONFIG_HOME", (dir.path() / "config").string()}}) {
        const char* old = std::getenv(name.c_str());
        saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        setenv(name.c_str(), value.c_str(), 1);
    }
    ChildProcess program({builtProgram("marelby").string()}, dir.path() / "out.txt");
    for (const auto& [name, value] : saved)
        value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    ASSERT_TRUE(program.started());
    const std::string error41 = "Error 41: Marelby_P3D must be run from the Marelby_P3D folder!\n";
    for (int i = 0; i < 600 && readFileBytes(dir.path() / "Log.txt").find(error41) == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_NE(readFileBytes(dir.path() / "Log.txt").find(error41), std::string::npos)
        << readFileBytes(dir.path() / "out.txt");
    std::this_thread::sleep_for(500ms); // the window is on the screen

    server.stop();
    EXPECT_EQ(program.wait(), 1) << readFileBytes(dir.path() / "out.txt");
    const std::string log = readFileBytes(dir.path() / "Log.txt");
    const std::string lost = "Error The window is gone: the connection to the X display was lost\n";
    ASSERT_NE(log.find(lost), std::string::npos) << log;
    EXPECT_NE(log.find("Exiting: SYSTEM ERROR\n"), std::string::npos) << log;
    // The run's last line, the date and time of its end, follows.
    const std::string tail = log.substr(log.find(lost) + lost.size());
    EXPECT_NE(tail.find(" 20"), std::string::npos) << tail;
    EXPECT_NE(readFileBytes(dir.path() / "out.txt").find("exit code 1"), std::string::npos);
}

} // namespace
} // namespace qrv::test
