// The painted panel of the real window under Xvfb while a run connects to the stand-in simulator and
// to rtfeed as the traffic application: the simulator box goes from red to yellow (connected, no
// flight) to green (flight and title), the traffic application's box from black (not asked for yet) to
// green (traffic received), with the texts beside them, checked at known pixels of screenshots (also
// written as PNG files). Skips itself when no X server can be had, unless
// MARELBY_WINDOW_TEST_REQUIRED=1 makes that a failure.
#include "app/command_handlers.h"
#include "app/connect.h"
#include "app/main_controls.h"
#include "app/main_window.h"
#include "app/paint.h"
#include "app/stand_in_run.h"
#include "app/x_server.h"
#include "foundation/parameter_controls.h"
#include "foundation/run_state.h"
#include "foundation/version.h"

namespace qrv::test {
namespace {

class PanelX11Test : public ConnectStandInTest {
protected:
    void SetUp() override
    {
        ConnectStandInTest::SetUp();
        if (HasFatalFailure())
            return;
        fltk = lf_windowLayer();
        if (!fltk) {
            if (lf_required())
                FAIL() << "the window test must run here, but: " << g_noWindowWhy;
            GTEST_SKIP() << "no X server: " << g_noWindowWhy;
        }
        ui::setBackend(fltk);
        g_mainWindow.windowX.value = 100;
        g_mainWindow.windowY.value = 100;
        g_exitCode = 0;
    }
    void TearDown() override
    {
        gf_requestUserClose();
        gf_joinRunThread();
        gf_setRunThreadBody({});
        gf_setCommandHandlers({});
        ui::setCommandHandler({});
        if (fltk && ui::isWindow(g_mainWindow.hWnd.load()))
            ui::destroy(g_mainWindow.hWnd.load());
        for (const ControlRow& row : gf_controlTable())
            row.control->window = ui::kNoWindow;
        g_mainWindow.hWnd = ui::kNoWindow;
        g_mainWindowHandle = ui::kNoWindow;
        g_lastMessageWindow = ui::kNoWindow;
        ui::setBackend(nullptr);
        ConnectStandInTest::TearDown();
    }

    std::shared_ptr<ui::FltkUi> fltk;
};

bool lf_waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    return done();
}

TEST_F(PanelX11Test, TheSimAndTrafficBoxesChangeColourAsTheSimulatorAndTheTrafficApplicationConnect)
{
    auto feed = startFeed({"--traffic", trafficFile().string(), "--loop", "--weather-every", "1"});
    ASSERT_TRUE(feed->started());
    g_mainWindow.liveryCount = 12;
    // The run connects when the test says so, then keeps the counts fresh until the window closes.
    std::atomic<bool> go{false};
    std::atomic<bool> connected{false};
    gf_setRunThreadBody([&] {
        while (!go.load() && !gf_stopping())
            std::this_thread::sleep_for(10ms);
        if (!gf_stopping() && lf_connect()) {
            connected = true;
            while (!gf_stopping()) {
                lf_refreshCounters();
                std::this_thread::sleep_for(100ms);
            }
        }
        ui::postMessage(kSaveAndQuitMessage);
    });
    gf_setCommandHandlers(lf_HandleWMCOMMAND);
    ASSERT_TRUE(initInstance(kProgramName));
    const ui::Handle top = g_mainWindow.hWnd.load();
    ui::postMessage(kStartRunMessage);

    std::optional<ui::Image> before, noFlight, running;
    bool shown = false, simOpened = false, flightRan = false, trafficCame = false;
    std::thread checker([&] {
        shown = lf_waitFor([&] { return gf_runActive() && fltk->describe(top) && fltk->describe(top)->visible; }, 10s);
        std::this_thread::sleep_for(300ms); // the first paint
        before = fltk->screenshot(top);
        go = true;
        simOpened = lf_waitFor([] { return g_mainWindow.simConnected.load(); }, 15s);
        std::this_thread::sleep_for(300ms);
        noFlight = fltk->screenshot(top);
        world->setFlightRunning(true);
        flightRan = lf_waitFor(
            [] {
                std::lock_guard lock(g_mainWindow.statusMutex);
                return g_mainWindow.simRunning.load() && !g_mainWindow.userAcTitle.empty();
            },
            15s);
        trafficCame = lf_waitFor(
            [&] {
                return connected.load() && g_mainWindow.rtIndicator.load() &&
                       g_mainWindow.trafficReaderState.load() == 1 && g_mainWindow.weatherReaderState.load() == 1;
            },
            30s);
        gf_setStatus("Connected under Xvfb");
        std::this_thread::sleep_for(500ms);
        running = fltk->screenshot(top);
        ui::requestClose(top);
        for (int i = 0; i < 200 && gf_runActive(); ++i)
            std::this_thread::sleep_for(100ms);
        if (gf_runActive())
            ui::quitMessageLoop(99);
    });
    const int code = ui::runMessageLoop();
    checker.join();
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(simOpened) << logText();
    ASSERT_TRUE(flightRan) << logText();
    ASSERT_TRUE(trafficCame) << logText() << readFileBytes(dir.path() / "rtfeed.log");
    ASSERT_TRUE(before && noFlight && running);
    std::cout << "screenshots: " << lf_savePng(*before, "panel_before.png") << " "
              << lf_savePng(*noFlight, "panel_no_flight.png") << " " << lf_savePng(*running, "panel_running.png")
              << "\n";

    const ui::Rgb black{0, 0, 0}, green{50, 205, 50}, yellow{255, 255, 0}, red{255, 0, 0}, lightBlue{153, 204, 255};
    auto greenish = [&](ui::Rgb c) { return lf_near(c, green, 40); };
    auto yellowish = [](ui::Rgb c) { return c.red > 180 && c.green > 180 && c.blue < 120; };
    auto dark = [](ui::Rgb c) { return c.red < 100 && c.green < 100 && c.blue < 100; };
    // A point inside each box, away from its "Sim" and "RT" texts.
    const int simX = 411, rtX = 440, boxY = 100;

    // Before the run connects: the simulator box red, the traffic application's black.
    const ui::Image& a = *before;
    EXPECT_TRUE(lf_near(a.pixel(simX, boxY), red)) << lf_text(a.pixel(simX, boxY));
    EXPECT_TRUE(lf_near(a.pixel(rtX, boxY), black)) << lf_text(a.pixel(rtX, boxY));
    EXPECT_GT(lf_count(a, {3, 5, 120, 18}, greenish), 20) << "the version in the top bar";
    EXPECT_GT(lf_count(a, {5, 89, 120, 18}, greenish), 20) << "\"# liveries: 12\" in green";
    EXPECT_GT(lf_count(a, {141, 89, 120, 18}, yellowish), 20) << "\"# simaddon: ...\" in yellow";
    EXPECT_GT(lf_count(a, {5, 117, 80, 16}, dark), 20) << "\"Install path:\" in black on the control area";
    EXPECT_TRUE(lf_near(a.pixel(860, 160), lightBlue));
    EXPECT_EQ(lf_count(a, {0, 394, 880, 52}, [&](ui::Rgb c) { return !lf_near(c, black); }), 0)
        << "no park airport: the statistics band stays black";
    EXPECT_EQ(lf_count(a, {5, 33, 380, 50}, [&](ui::Rgb c) { return !lf_near(c, black); }), 0)
        << "no simulator texts before it opens";

    // The simulator open in its start screen: yellow, its name beside it; still no traffic application.
    const ui::Image& b = *noFlight;
    EXPECT_TRUE(lf_near(b.pixel(simX, boxY), yellow)) << lf_text(b.pixel(simX, boxY));
    EXPECT_TRUE(lf_near(b.pixel(rtX, boxY), black)) << lf_text(b.pixel(rtX, boxY));
    EXPECT_GT(lf_count(b, {5, 33, 200, 18}, yellowish), 20) << "the simulator's name in yellow";

    // The flight runs, the title is known and rtfeed sends traffic and weather: both boxes green.
    const ui::Image& c = *running;
    EXPECT_TRUE(lf_near(c.pixel(simX, boxY), green)) << lf_text(c.pixel(simX, boxY));
    EXPECT_TRUE(lf_near(c.pixel(rtX, boxY), green)) << lf_text(c.pixel(rtX, boxY));
    EXPECT_GT(lf_count(c, {5, 33, 200, 18}, greenish), 20) << "the simulator's name in green";
    EXPECT_GT(lf_count(c, {5, 61, 200, 18}, greenish), 20) << "the user aircraft's title";
    EXPECT_GT(lf_count(c, {458, 61, 70, 18}, greenish), 20) << "\"Weather\"";
    EXPECT_GT(lf_count(c, {458, 89, 70, 18}, greenish), 20) << "\"Traffic\"";
    EXPECT_GT(lf_count(c, {642, 89, 80, 18}, greenish), 20) << "\"live: n\"";
    EXPECT_TRUE(lf_near(c.pixel(860, 470), green)) << "the status band";
    EXPECT_GT(lf_count(c, {3, 452, 300, 22}, yellowish), 20) << "the status text in yellow";
}

} // namespace
} // namespace qrv::test
