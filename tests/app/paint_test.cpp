// The painted window through a recording painter: the simulator and traffic application boxes, the
// panel's texts, the labels' colours, the statistics band in each of its states and the status line,
// and the once-a-second recount that feeds them.
#include "airports/apf_state.h"
#include "airports/tblo.h"
#include "app/paint.h"
#include "app/window_fixture.h"
#include "traffic/engine/stand_table.h"

#include <fmt/format.h>

namespace qrv::test {
namespace {

// Runs lf_paint on a canvas that shows nothing and keeps a list of the fills, lines and texts
// asked for, so that positions, words and colours can be compared exactly. A test sets
// g_mainWindow, control values and globals, calls paint() for a fresh recording, then looks an
// operation up by its anchor or rectangle. The window's texts are written under statusMutex, its
// other values directly. The last test paints nothing: it runs lf_refreshCounters, which fills
// some of those same values and asks for repaints. This state outlives a test, so the fixture's
// teardown resets part of it.
struct Op {
    enum Kind { Fill, Line, Text } kind;
    ui::Rect rect;    // fills; lines: (x1, y1, x2, y2)
    std::string text; // texts
    ui::Rgb colour;
};

// Calls are kept in the order they were made, which lets the lookups return the topmost of several
// at one place. A text's rect holds only its anchor, with width and height 0, so nothing here
// tells how wide a text would be.
class RecordingCanvas : public ui::Canvas {
public:
    void fillRect(const ui::Rect& rect, ui::Rgb colour) override { ops.push_back({Op::Fill, rect, {}, colour}); }
    void line(int x1, int y1, int x2, int y2, ui::Rgb colour) override
    {
        ops.push_back({Op::Line, {x1, y1, x2, y2}, {}, colour});
    }
    void text(int x, int y, const std::string& utf8, ui::Rgb colour) override
    {
        ops.push_back({Op::Text, {x, y, 0, 0}, utf8, colour});
    }
    std::vector<Op> ops;

    // The text drawn at (x, y), if any (the last one drawn there).
    std::optional<Op> textAt(int x, int y) const
    {
        // Each match overwrites the one before, so a text painted over an earlier one at the same
        // anchor wins. The result is a copy, so it stays usable after a temporary canvas, as in
        // paint().textAt(), is gone.
        std::optional<Op> found;
        for (const Op& op : ops)
            if (op.kind == Op::Text && op.rect.x == x && op.rect.y == y)
                found = op;
        return found;
    }
    // Matches the whole string at any position, so it also finds a text that another one at the
    // same anchor hides from textAt.
    bool drew(const std::string& text) const
    {
        return std::any_of(ops.begin(), ops.end(),
                           [&](const Op& op) { return op.kind == Op::Text && op.text == text; });
    }
    // Compares the rectangle exactly: a fill that merely covers or overlaps r is not found, and of
    // several fills of r the last one counts.
    std::optional<ui::Rgb> fillOf(const ui::Rect& r) const
    {
        std::optional<ui::Rgb> found;
        for (const Op& op : ops)
            if (op.kind == Op::Fill && op.rect == r)
                found = op.colour;
        return found;
    }
    // Counts y and everything lower down the window. The difference of two calls gives a band:
    // textsBelow(392) - textsBelow(448) counts a text at y 399 once, while one at 455 is in both
    // counts and cancels out.
    int textsBelow(int y) const
    {
        return static_cast<int>(
            std::count_if(ops.begin(), ops.end(), [&](const Op& op) { return op.kind == Op::Text && op.rect.y >= y; }));
    }
};

constexpr ui::Rgb kGreen{50, 205, 50}, kYellow{255, 255, 0}, kRed{255, 0, 0}, kBlack{0, 0, 0}, kGrey{160, 160, 160};
// The two boxes share a pixel column: 397 + 29 is 426, and the traffic box starts at 425. They
// must equal the painter's own rectangles to the pixel, or fillOf finds nothing.
const ui::Rect kSimBox{397, 30, 29, 83};
const ui::Rect kRtBox{425, 30, 29, 83};

class PaintTest : public WindowFixture {
protected:
    // These globals belong to the process, not to the fixture. A park airport label left behind,
    // for example, would break the first step of the statistics band test, which expects an empty
    // band.
    void TearDown() override
    {
        g_tbloCount = 0;
        g_airportFileLoaded = false;
        reservedStand.clear();
        g_rtTrafficWeek = 0;
        g_mainWindow.candidateCount = 0;
        g_mainWindow.maxPark = 0;
        g_mainWindow.liveryCount = 0;
        g_mainWindow.trafficWeek = 0;
        {
            // The inner block releases the mutex before the base class tears the window down.
            std::lock_guard lock(g_mainWindow.statusMutex);
            g_mainWindow.parkAirportLabel.clear();
            g_mainWindow.reservedStandText.clear();
        }
        WindowFixture::TearDown();
    }
    // Each call starts with an empty recording, so a lookup never sees operations from an earlier
    // paint.
    RecordingCanvas paint()
    {
        RecordingCanvas canvas;
        lf_paint(canvas);
        return canvas;
    }
    // The callback runs with statusMutex held, so it should only assign texts and must not take
    // that mutex again or paint.
    void setTexts(const std::function<void(MainWindow&)>& set)
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        set(g_mainWindow);
    }
    // A park airport whose file loaded.
    void parkAirportLoaded()
    {
        setTexts([](MainWindow& mw) {
            mw.parkAirportLabel = "LSZH (ZRH)";
            mw.parkFileText = "Zurich";
            mw.apfText = "stock";
            mw.qualityText = "80/95";
        });
        g_mainWindow.parkFileOk = true;
        g_mainWindow.trafficWeek = 12;
        g_mainWindow.standCount = 4;
    }
};

TEST_F(PaintTest, TheSimulatorAndTrafficBoxesFollowTheirStates)
{
    struct Case {
        const char* name;
        bool simConnected, simRunning;
        const char* title;
        bool rtWaiting, rtIndicator;
        std::int32_t traffic;
        ui::Rgb sim, rt;
    };
    // Each row isolates a rule. In the first, waiting outranks an indicator that is on and a
    // reader in state 1, so the box is black. In the second, a known title without a running
    // flight still gives yellow. In the third, a running flight without a title does too, and
    // reader state 2 turns the traffic box yellow. Only flight and title together give green.
    const Case cases[] = {
        {"nothing connected, the traffic application not asked for yet", false, false, "", true, true, 1, kRed, kBlack},
        {"simulator open without a flight", true, false, "A320", false, false, 3, kYellow, kRed},
        {"simulator open, flight running, no title yet", true, true, "", false, true, 2, kYellow, kYellow},
        {"all there", true, true, "A320", false, true, 1, kGreen, kGreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_mainWindow.simConnected = c.simConnected;
        g_mainWindow.simRunning = c.simRunning;
        setTexts([&](MainWindow& mw) {
            mw.userAcTitle = c.title;
            mw.simName = "Prepar3D v5";
        });
        g_mainWindow.rtWaiting = c.rtWaiting;
        g_mainWindow.rtIndicator = c.rtIndicator;
        g_mainWindow.trafficReaderState = c.traffic;
        const RecordingCanvas canvas = paint();
        EXPECT_EQ(canvas.fillOf(kSimBox), c.sim);
        EXPECT_EQ(canvas.fillOf(kRtBox), c.rt);
        EXPECT_EQ(canvas.textAt(398, 63)->text, "Sim");
        EXPECT_EQ(canvas.textAt(430, 63)->text, "RT");
        // The simulator's name shares the colour of its box. It is set in every row, so its
        // absence in the unconnected one comes from the connection state and not from an empty
        // text.
        if (c.simConnected) {
            EXPECT_EQ(canvas.textAt(5, 35)->colour, c.sim);
        } else {
            EXPECT_FALSE(canvas.textAt(5, 35));
        }
    }
}

TEST_F(PaintTest, ThePanelTextsAndTheReaderStates)
{
    g_mainWindow.simConnected = true;
    g_mainWindow.simRunning = true;
    g_mainWindow.userModelKnown = false;
    setTexts([](MainWindow& mw) {
        mw.simName = "Prepar3D v5";
        mw.userStand = "E42";
        mw.userAcTitle = "Unknown Jet";
        mw.rtVersionText = "RT Standard edition: 9.0";
    });
    g_mainWindow.rtWaiting = false;
    g_mainWindow.rtIndicator = true;
    g_mainWindow.trafficReaderState = 1;
    g_mainWindow.weatherReaderState = 1;
    g_mainWindow.qnh = 0;
    g_mainWindow.liveCount = 7;
    // A livery count of 0 is shown as dots in red, not as a number.
    g_mainWindow.liveryCount = 0;
    g_mainWindow.simaddonCount = 3;
    RecordingCanvas canvas = paint();
    EXPECT_EQ(canvas.textAt(5, 35)->text, "Prepar3D v5, user stand E42");
    EXPECT_EQ(canvas.textAt(5, 63)->colour, kYellow) << "an unknown model in yellow";
    EXPECT_EQ(canvas.textAt(5, 91)->text, "# liveries: ...");
    EXPECT_EQ(canvas.textAt(5, 91)->colour, kRed);
    EXPECT_EQ(canvas.textAt(141, 91)->text, "# simaddon: 3");
    EXPECT_EQ(canvas.textAt(278, 91)->text, "# thirdp: ...");
    EXPECT_EQ(canvas.textAt(278, 91)->colour, kYellow);
    EXPECT_FALSE(canvas.textAt(642, 63)) << "a QNH of 0 is no QNH";
    EXPECT_EQ(canvas.textAt(642, 91)->text, "live:   7");
    EXPECT_EQ(canvas.textAt(458, 35)->text, "RT Standard edition: 9.0");
    EXPECT_EQ(canvas.textAt(458, 63)->text, "Weather");

    // A valid QNH now, so that only the reader's state can keep it off the panel. State 3 hides
    // both the QNH and "Weather"; state 2 below still shows the QNH.
    g_mainWindow.qnh = 1013;
    g_mainWindow.weatherReaderState = 3;
    g_mainWindow.trafficReaderState = 2;
    canvas = paint();
    EXPECT_FALSE(canvas.textAt(642, 63)) << "the weather reader stopped";
    EXPECT_FALSE(canvas.textAt(458, 63));
    EXPECT_EQ(canvas.textAt(458, 91)->colour, kYellow) << "stale";
    g_mainWindow.weatherReaderState = 2;
    canvas = paint();
    EXPECT_EQ(canvas.textAt(642, 63)->text, "qnh: 1013");
}

TEST_F(PaintTest, TheLabelsTakeTheColoursOfTheirStates)
{
    // The two switches have opposite senses: TESSARO is yellow when on, GUID_CHANGES when off.
    TESSARO.value = true;
    GUID_CHANGES.value = false;
    AUTO_RANGE.value = false;
    STRAIGHT_PBS_ONLY.value = true;
    MAX_PARK_SEL.value = 0;
    MAX_LIVE_SEL.value = 0;
    // Here the label follows the enabled state of the control's window, not the control's value.
    ui::enable(HELICOPTERS.window.load(), false);
    g_parkingControlsLocked = true;
    RecordingCanvas canvas = paint();
    // The y positions come from the controls themselves and the x positions are fixed, so moving a
    // control to another row keeps these checks valid, while moving a label sideways does not.
    EXPECT_EQ(canvas.textAt(672, TESSARO.y)->colour, kYellow);
    EXPECT_EQ(canvas.textAt(768, GUID_CHANGES.y)->colour, kYellow);
    EXPECT_EQ(canvas.textAt(430, AR_ABOVE_HEIGHT.y)->colour, kGrey);
    EXPECT_EQ(canvas.textAt(450, HELICOPTERS.y)->colour, kGrey);
    EXPECT_EQ(canvas.textAt(343, LIGHT_AIRCRAFT.y)->colour, kBlack);
    EXPECT_EQ(canvas.textAt(5, MAX_PARK_SEL.y)->colour, kYellow) << "\"Airport parking\" while locked";
    EXPECT_EQ(canvas.textAt(171, MAX_PARK_SEL.y)->colour, kRed);
    EXPECT_EQ(canvas.textAt(401, MAX_LIVE_SEL.y)->colour, kRed);
    EXPECT_EQ(canvas.textAt(672, STRAIGHT_PBS_ONLY.y)->colour, kBlack);
    EXPECT_EQ(canvas.textAt(5, ALL_INSTALL_PATH.y)->text, "Install path:");
    EXPECT_FALSE(canvas.textAt(5, AIRP_RANGE.y)) << "no next-update note while locked";
    EXPECT_FALSE(canvas.textAt(323, SCAN_AIRPORTS.y));

    MAX_LIVE_SEL.value = 25;
    g_parkingControlsLocked = false;
    g_airportFileLoaded = true;
    g_mainWindow.labelState = 19;
    g_tbloCount = 2;
    canvas = paint();
    // MAX_PARK_SEL is still 0, so the change from red to yellow comes from the other state set
    // above, not from its own value.
    EXPECT_EQ(canvas.textAt(171, MAX_PARK_SEL.y)->colour, kYellow);
    EXPECT_EQ(canvas.textAt(401, MAX_LIVE_SEL.y)->colour, kBlack);
    EXPECT_EQ(canvas.textAt(5, AIRP_RANGE.y)->text, "(next in 19 min)");
    EXPECT_EQ(canvas.textAt(323, SCAN_AIRPORTS.y)->colour, kRed);
    g_mainWindow.labelState = 20;
    EXPECT_FALSE(paint().textAt(5, AIRP_RANGE.y)) << "20 is not shown";
    // labelState is still 20, which showed no note a moment ago, so this option brings up its own
    // text whatever the minutes are.
    INITIAL_LOAD_ONLY.value = true;
    EXPECT_EQ(paint().textAt(5, AIRP_RANGE.y)->text, "(no next ... )");
}

TEST_F(PaintTest, TheStatisticsBandInEachOfItsStates)
{
    // No park airport: the band stays black, nothing drawn in it.
    RecordingCanvas canvas = paint();
    // Texts of the status line, from y 448 down, are in both counts and drop out, so only the band
    // from 392 to 447 is measured.
    EXPECT_EQ(canvas.textsBelow(392) - canvas.textsBelow(448), 0);

    // A park airport whose file failed to load: only its label, in yellow.
    setTexts([](MainWindow& mw) { mw.parkAirportLabel = "EHAM (AMS)"; });
    g_mainWindow.parkFileOk = false;
    canvas = paint();
    EXPECT_EQ(canvas.textsBelow(392) - canvas.textsBelow(448), 1);
    EXPECT_EQ(canvas.textAt(5, 399)->colour, kYellow);

    // Loaded, no max park.
    parkAirportLoaded();
    g_mainWindow.maxPark = 0;
    // The averages are printed without trailing zeros: 2.5 here stays "2.5", and the static
    // average of 3.0 below becomes "3".
    g_mainWindow.liveAverageFit = 2.5f;
    canvas = paint();
    EXPECT_EQ(canvas.textAt(5, 399)->colour, kGreen);
    EXPECT_EQ(canvas.textAt(85, 399)->text, " Zurich, stock, wk=12");
    EXPECT_EQ(canvas.textAt(430, 399)->text, "qf: 80/95");
    EXPECT_EQ(canvas.textAt(748, 399)->text, "# updates:    0");
    EXPECT_EQ(canvas.textAt(5, 427)->text, "# stands:   4");
    EXPECT_EQ(canvas.textAt(249, 427)->text, "average fit: 2.5");
    EXPECT_EQ(canvas.textAt(708, 427)->text, "no max park live");
    EXPECT_FALSE(canvas.textAt(430, 427)) << "no static line";
    EXPECT_FALSE(canvas.textAt(370, 399));

    // Max park 12 with 3 candidates waiting, the soft and week modes, a handmade file, a reserved stand.
    g_mainWindow.maxPark = 12;
    g_mainWindow.maxParkPercent = 30;
    g_mainWindow.candidateCount = 3;
    g_mainWindow.staticCount = 5;
    g_mainWindow.staticAverageFit = 3.0f;
    g_mainWindow.softMarker = true;
    g_mainWindow.weekMarker = false;
    g_mainWindow.handmadeFlag = true;
    g_mainWindow.reservedStandOk = false;
    setTexts([](MainWindow& mw) { mw.reservedStandText = "E42"; });
    canvas = paint();
    EXPECT_EQ(canvas.textAt(430, 427)->text, "static:   5");
    EXPECT_EQ(canvas.textAt(500, 427)->text, " (3)");
    EXPECT_EQ(canvas.textAt(500, 427)->colour, kYellow);
    EXPECT_EQ(canvas.textAt(571, 427)->text, "average fit: 3");
    EXPECT_EQ(canvas.textAt(708, 427)->text, "max park:  12 (=30 %)");
    EXPECT_EQ(canvas.textAt(370, 399)->text, "*S*");
    EXPECT_EQ(canvas.textAt(85, 399)->text, " Zurich, stock (h), wk=12");
    EXPECT_EQ(canvas.textAt(571, 399)->text, "reserved stand: E42");
    EXPECT_EQ(canvas.textAt(571, 399)->colour, kRed);
    // The soft marker is still on, so the two letters combine into "*WS*" instead of one replacing
    // the other.
    g_mainWindow.weekMarker = true;
    canvas = paint();
    EXPECT_EQ(canvas.textAt(370, 399)->text, "*WS*");
    EXPECT_FALSE(canvas.textAt(571, 427)) << "no static average in week mode";
    // The fixture's teardown does not reset these three flags, so the test does it. A failed
    // EXPECT does not end the test, so these lines are still reached.
    g_mainWindow.handmadeFlag = false;
    g_mainWindow.softMarker = false;
    g_mainWindow.weekMarker = false;
}

TEST_F(PaintTest, AnErrorIsDrawnOnRedOverTheInformationAndBadTextIsSkipped)
{
    gf_setStatus("information");
    RecordingCanvas canvas = paint();
    EXPECT_EQ(canvas.fillOf(ui::Rect{0, 448, 881, 29}), kGreen);
    EXPECT_EQ(canvas.textAt(3, 455)->text, "information");
    {
        // An error set after the information: the information text stays in memory but is not drawn.
        std::lock_guard lock(g_mainWindow.statusMutex);
        // Both fields are written directly so that both are filled at the same time, which is the
        // case where the painter has to choose.
        g_mainWindow.statusText = "information";
        g_mainWindow.errorText = "the error";
    }
    canvas = paint();
    EXPECT_EQ(canvas.fillOf(ui::Rect{0, 448, 881, 29}), kRed);
    EXPECT_EQ(canvas.textAt(3, 455)->text, "the error");
    EXPECT_EQ(canvas.textAt(3, 455)->colour, kYellow);
    // The error uses the same anchor, so textAt would return it even if the information had been
    // drawn underneath. Searching the whole recording rules that out.
    EXPECT_FALSE(canvas.drew("information"));

    g_mainWindow.simConnected = true;
    setTexts([](MainWindow& mw) {
        // The bytes 0xff and 0xfe never occur in valid UTF-8. The plain "bad " before them is what
        // the log check below looks for.
        mw.userAcTitle = std::string("bad \xff\xfe title");
        mw.simName = "Prepar3D v5";
    });
    canvas = paint();
    EXPECT_FALSE(canvas.textAt(5, 63)) << "not valid UTF-8: left out";
    EXPECT_EQ(canvas.textAt(5, 35)->text, "Prepar3D v5") << "the rest is painted";
    EXPECT_TRUE(canvas.drew("the error"));
    EXPECT_TRUE(logHas("TextOut utf8  to wide failed for 'bad "));
}

TEST_F(PaintTest, TheRecountAsksForRepaintsOnlyWhereAShownValueChanged)
{
    // One aircraft for each outcome of the count: active and not parked counts as live, active and
    // parked counts as parked, and one still in the buffer state counts as neither.
    LiveAc flying, parked, waiting;
    flying.simState = parked.simState = SimState::active;
    parked.setFlightState(FlightState::parked);
    waiting.simState = SimState::buffer;
    g_liveTable = {flying, parked, waiting};
    world.staticParked = 4;
    // Starting from 0 makes sure that the first recount changes all three values.
    g_mainWindow.liveCount = 0;
    g_mainWindow.staticCount = 0;
    g_mainWindow.parkedLiveCount = 0;
    reservedStand = "E42";
    g_rtTrafficWeek = 3;
    // Counts the recorded repaint requests for exactly this rectangle.
    auto asked = [this](const ui::Rect& r) {
        int n = 0;
        for (const auto& inv : recorder->invalidations())
            n += inv.rect == r ? 1 : 0;
        return n;
    };
    lf_refreshCounters();
    EXPECT_EQ(g_mainWindow.liveCount.load(), 1u);
    EXPECT_EQ(g_mainWindow.parkedLiveCount.load(), 1u);
    EXPECT_EQ(g_mainWindow.staticCount.load(), 4u);
    EXPECT_EQ(g_mainWindow.trafficWeek.load(), 3);
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        EXPECT_EQ(g_mainWindow.reservedStandText, "E42");
    }
    EXPECT_EQ(asked(kIndicatorPanelRect), 1);
    // The static count, the traffic week and the reserved stand all feed this band, yet one
    // recount asks for it only once.
    EXPECT_EQ(asked(kStatisticsBandRect), 1);
    // Without this, the requests of the first recount would be counted again. The second one finds
    // the same aircraft and texts, so it must ask for nothing.
    recorder->clearRecords();
    lf_refreshCounters();
    EXPECT_EQ(asked(kIndicatorPanelRect), 0);
    EXPECT_EQ(asked(kStatisticsBandRect), 0);
}

} // namespace
} // namespace qrv::test
