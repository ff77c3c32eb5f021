/*
 * Draws the main window from shared state and keeps part of that state up to date. lf_paint fills
 * the background bands first and then lets the panel, label, statistics and status painters write
 * over them; a band filled later would wipe out their text. Texts are copied under statusMutex,
 * while numbers and flags are loaded one at a time. lf_refreshCounters works from the other side:
 * it counts the aircraft, stores what differs in g_mainWindow and invalidates only the bands
 * concerned, so painting does not have to walk the live table.
 */
#include "app/paint.h"

#include "airports/apf_state.h"
#include "airports/tblo.h"
#include "app/main_controls.h"
#include "app/run_services.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/text_encoding.h"
#include "foundation/version.h"
#include "foundation/window_state.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/stand_table.h"
#include "traffic/motion/conflicts.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

// The maker's notice in the top bar: a setting of the build.
#ifndef MARELBY_MAKER_NOTICE
#define MARELBY_MAKER_NOTICE "(c) the Marelby_P3D developers"
#endif

namespace qrv {

namespace {
ui::Rgb lf_rgb(const Colour& c)
{
    return ui::Rgb{c.red, c.green, c.blue};
}

constexpr ui::Rgb kWhite{255, 255, 255};
constexpr ui::Rgb kBlack{0, 0, 0};
constexpr ui::Rgb kGrey{160, 160, 160};
constexpr int kTopBarTextY = 7;
constexpr int kStatusTextX = 3;
constexpr int kStatusTextY = 455;
// The status band as its painter fills it (a pixel wider and taller than the band).
constexpr ui::Rect kStatusFillRect{0, 448, 881, 29};
constexpr int kSplitX = 642;
// The rows are 28 pixels apart and lie in the panel band, which runs from y 28 to 112.
constexpr int kPanelRow1 = 35;
constexpr int kPanelRow2 = 63;
constexpr int kPanelRow3 = 91;
constexpr ui::Rect kSimBox{397, 30, 29, 83};
constexpr ui::Rect kRtBox{425, 30, 29, 83};
// States of the traffic and weather readers. Any other value, such as 0, still gets its word in
// yellow on the panel, but lf_readerShown then hides the qnh or live figure.
constexpr std::int32_t kReceiving = 1;
constexpr std::int32_t kStale = 2;
constexpr std::int32_t kStopped = 3;
constexpr std::int32_t kLastNextMinute = 19;

struct Colours {
    ui::Rgb green, yellow, red, black, lightBlue;
};
Colours lf_colours()
{
    const MainWindow& mw = g_mainWindow;
    return {lf_rgb(mw.greenBrush), lf_rgb(mw.yellowBrush), lf_rgb(mw.redBrush), lf_rgb(mw.blackBrush),
            lf_rgb(mw.lightBlueBrush)};
}

// The panel's texts, copied under the status lock.
struct PanelTexts {
    // lf_copyTexts fills these by position. As they are all strings, a changed order here would
    // compile and put texts in the wrong places.
    std::string userAcTitle, parkAirportLabel, parkFileText, apfText, qualityText, simName, rtVersionText, userStand,
        reservedStand;
};
PanelTexts lf_copyTexts()
{
    MainWindow& mw = g_mainWindow;
    // Held for the copy only, so a thread that sets a text does not wait for the drawing. The
    // copies also belong to one moment.
    std::lock_guard lock(mw.statusMutex);
    return {mw.userAcTitle, mw.parkAirportLabel, mw.parkFileText, mw.apfText,          mw.qualityText,
            mw.simName,     mw.rtVersionText,    mw.userStand,    mw.reservedStandText};
}

bool lf_readerShown(std::int32_t state)
{
    return state == kReceiving || state == kStale;
}

// A label beside a control: its text at x on the control's row.
struct Label {
    // Only x is fixed here; y is read from the row's control at each paint, so a label follows its
    // control.
    const char* text;
    int x;
    const Control* row;
};
// lf_labelColour recognises "Optional:", "Airport parking" and the two "Max ..." labels by their
// text, so rewording one of them here means rewording it there too.
const Label kLabels[] = {
    {"Install path:", 5, &ALL_INSTALL_PATH},
    {"Scan for liveries", 25, &SCAN_LIVERIES},
    {"Prioritize", 556, &LIG_PRIORITIZE},
    {"Stay on top", 768, &ALWAYS_ON_TOP},
    {"Scan for addon airports", 25, &SCAN_AIRPORTS},
    {"Nav lights", 768, &NAV_LIGHTS_WHILE_PARKED},
    {"Max aircraft matching depth", 5, &MATCHING_DEPTH},
    {"Optional:", 258, &LIGHT_AIRCRAFT},
    {"Light aircraft", 343, &LIGHT_AIRCRAFT},
    {"Helicopters", 450, &HELICOPTERS},
    {"FighterJets", 556, &HIGH_PERF_AIRCRAFT},
    {"Tessaro", 672, &TESSARO},
    {"GUID changes", 768, &GUID_CHANGES},
    {"Traffic injection", 5, &RANGE},
    {"Radius:", 163, &RANGE},
    {"nm, or", 270, &RANGE},
    {"Auto range", 343, &AUTO_RANGE},
    {"Ah:", 430, &AR_ABOVE_HEIGHT},
    {"ft", 536, &AR_ABOVE_HEIGHT},
    {"AirOnly", 592, &AIRBORNE_ONLY},
    {"Collision avoidance", 5, &COLLISION_USER_GND},
    {"User ground", 237, &COLLISION_USER_GND},
    {"User air", 343, &COLLISION_USER_AIR},
    {"Live X parked", 450, &COLLISION_LIVE_PARKED_GND},
    {"Block callsign:", 5, &BLOCK_CALLSIGN},
    {"Airport parking", 5, &MAX_PARK_SEL},
    {"Max park (static+live):", 171, &MAX_PARK_SEL},
    {"Max live (park incl):", 401, &MAX_LIVE_SEL},
    {"Destination:", 137, &DESTINATION},
    {"Range:", 303, &AIRP_RANGE},
    {"nm", 403, &AIRP_RANGE},
    {"Height above gnd:", 440, &AIRP_HEIGHT},
    {"ft", 646, &AIRP_HEIGHT},
    {"Straight push backs only", 672, &STRAIGHT_PBS_ONLY},
    {"ILO", 25, &INITIAL_LOAD_ONLY},
    {"Week", 91, &WEEK},
    {"Soft", 171, &PARK_SOFT},
    {"Target: ", 264, &parking_percentage},
    {"%", 378, &parking_percentage},
    {"Max fit:", 506, &MAX_FIT_FL},
    {"hrs", 632, &MAX_FIT_FL},
};

// The first matching rule wins. Yellow marks a setting that deserves notice, grey one that is out
// of use for now, and labels without a rule are black.
ui::Rgb lf_labelColour(const Label& label, const Colours& c)
{
    const std::string text = label.text;
    const Control* row = label.row;
    auto yellowWhen = [&](bool on) { return on ? c.yellow : kBlack; };
    if (row == &TESSARO)
        return yellowWhen(TESSARO.value.load());
    // The other way round from the boxes around it: this label turns yellow when the box is off.
    if (row == &GUID_CHANGES)
        return yellowWhen(!GUID_CHANGES.value.load());
    for (const CheckboxParameter* box : {&SCAN_LIVERIES, &SCAN_AIRPORTS, &AIRBORNE_ONLY, &INITIAL_LOAD_ONLY})
        if (row == box)
            return yellowWhen(box->value.load());
    // "Optional:" shares its row with the light aircraft box but heads the whole group, so it is
    // left out here and stays black when that box is disabled.
    if (text != "Optional:")
        for (const CheckboxParameter* box : {&LIGHT_AIRCRAFT, &HELICOPTERS, &HIGH_PERF_AIRCRAFT})
            if (row == box)
                return ui::isEnabled(box->window.load()) ? kBlack : kGrey;
    if (row == &AR_ABOVE_HEIGHT)
        return AUTO_RANGE.value.load() ? kBlack : kGrey;
    // Chosen by text because the label shares its row, MAX_PARK_SEL, with "Max park
    // (static+live):", which follows another rule.
    if (text == "Airport parking")
        return yellowWhen(g_parkingControlsLocked.load());
    // With park 0 and live 40 the park label is yellow and the live label black; with both at 0
    // both are red.
    if (text == "Max park (static+live):" || text == "Max live (park incl):") {
        const std::int32_t park = MAX_PARK_SEL.value.load();
        const std::int32_t live = MAX_LIVE_SEL.value.load();
        if (park == 0 && live == 0)
            return c.red;
        return yellowWhen((text == "Max park (static+live):" ? park : live) == 0);
    }
    if (row == &STRAIGHT_PBS_ONLY)
        return STRAIGHT_PBS_ONLY.value.load() ? kBlack : kGrey;
    return kBlack;
}

void lf_invalidate(const ui::Rect& rect)
{
    ui::invalidate(g_mainWindow.hWnd.load(), rect, true);
}
} // namespace

// The conversion serves only as a test and its result is dropped; the canvas gets the UTF-8 text
// itself. A text that does not convert is logged and left out, so the exception does not break off
// the rest of the painting.
void lf_textOutUtf8(ui::Canvas& canvas, int x, int y, const std::string& text, ui::Rgb colour)
{
    try {
        (void)utf8_to_wide(text);
    } catch (const std::exception& e) {
        gf_logUnlessStopping("TextOut utf8  to wide failed for '{}': {}", text, e.what());
        return;
    }
    canvas.text(x, y, text, colour);
}

void lf_paint(ui::Canvas& canvas)
{
    const MainWindow& mw = g_mainWindow;
    const Colours c = lf_colours();
    // The memory bitmap starts black.
    canvas.fillRect(ui::Rect{0, 0, kClientWidth, kPaintHeight}, c.black);
    // The bands adjoin: 28 + 84 = 112, 112 + 280 = 392, 392 + 56 = 448. A change to one height has
    // to be carried on to the bands below it and to the text rows placed in them.
    canvas.fillRect(ui::Rect{0, 0, 880, 28}, c.black);        // top bar
    canvas.fillRect(ui::Rect{0, 28, 880, 84}, c.black);       // panel
    canvas.fillRect(ui::Rect{0, 112, 880, 280}, c.lightBlue); // control area
    canvas.fillRect(ui::Rect{0, 392, 880, 56}, c.black);      // statistics band
    canvas.fillRect(ui::Rect{0, 448, 880, 28}, c.green);      // status band
    const ui::Rgb white = lf_rgb(mw.whitePen.colour);
    for (const int y : {28, 113, 392, 449})
        canvas.line(0, y, 880, y, white);

    lf_textOutUtf8(canvas, 3, kTopBarTextY, fmt::format("Version {}", g_programVersion.toString()), c.green);
    lf_textOutUtf8(canvas, 390, kTopBarTextY, kProgramName, c.green);
    lf_textOutUtf8(canvas, 632, kTopBarTextY, MARELBY_MAKER_NOTICE, c.green);

    const ui::Rgb pen = lf_rgb(mw.blackPen.colour);
    for (const LineRect& s : mw.separators)
        canvas.line(s.left, s.top, s.right, s.bottom, pen);
    canvas.line(kSplitX, 140, kSplitX, 308, pen);

    lf_paintPanel(canvas);
    if (mw.rtIndicator.load()) {
        // Read once, so the value tested is the value printed. Below 1 it is left out, and a
        // shorter figure is padded to four places: 998 is printed as " 998".
        const std::int32_t qnh = mw.qnh.load();
        if (lf_readerShown(mw.weatherReaderState.load()) && qnh >= 1)
            lf_textOutUtf8(canvas, kSplitX, kPanelRow2, fmt::format("qnh: {:4}", qnh), c.green);
        if (lf_readerShown(mw.trafficReaderState.load()))
            lf_textOutUtf8(canvas, kSplitX, kPanelRow3, fmt::format("live: {:3}", mw.liveCount.load()), c.green);
    }
    lf_paintLabels(canvas);
    lf_paintStatistics(canvas);
    lf_paintStatusLine(canvas);
}

void lf_paintPanel(ui::Canvas& canvas)
{
    const MainWindow& mw = g_mainWindow;
    const Colours c = lf_colours();
    const PanelTexts t = lf_copyTexts();

    const bool simConnected = mw.simConnected.load();
    // Red without a connection, green when the simulator runs and the user aircraft's title is
    // known, yellow for the states in between. The texts beside the box reuse this colour.
    const ui::Rgb sim = !simConnected ? c.red : (mw.simRunning.load() && !t.userAcTitle.empty()) ? c.green : c.yellow;
    canvas.fillRect(kSimBox, sim);
    lf_textOutUtf8(canvas, 398, kPanelRow2, "Sim", c.green);
    if (simConnected) {
        std::string first = t.simName;
        if (!t.userStand.empty())
            first += ", user stand " + t.userStand;
        lf_textOutUtf8(canvas, 5, kPanelRow1, first, sim);
        // An unknown model turns the title yellow even when the box is green.
        lf_textOutUtf8(canvas, 5, kPanelRow2, t.userAcTitle, mw.userModelKnown.load() ? sim : c.yellow);
    }
    // A count of 0 is shown as dots: in red for the liveries, in yellow for the two counts after
    // it.
    const std::uint64_t liveries = mw.liveryCount.load();
    if (liveries > 0)
        lf_textOutUtf8(canvas, 5, kPanelRow3, fmt::format("# liveries: {}", liveries), c.green);
    else
        lf_textOutUtf8(canvas, 5, kPanelRow3, "# liveries: ...", c.red);
    const std::uint64_t simaddon = mw.simaddonCount.load();
    lf_textOutUtf8(canvas, 141, kPanelRow3,
                   simaddon > 0 ? fmt::format("# simaddon: {}", simaddon) : std::string("# simaddon: ..."),
                   simaddon > 0 ? c.green : c.yellow);
    const std::uint64_t thirdp = mw.thirdpCount.load();
    lf_textOutUtf8(canvas, 278, kPanelRow3,
                   thirdp > 0 ? fmt::format("# thirdp: {}", thirdp) : std::string("# thirdp: ..."),
                   thirdp > 0 ? c.green : c.yellow);

    const bool indicator = mw.rtIndicator.load();
    const std::int32_t traffic = mw.trafficReaderState.load();
    const std::int32_t weather = mw.weatherReaderState.load();
    // The order of the tests is the priority: waiting blacks the box out whatever else holds, then
    // a missing indicator makes it red, and only then does the traffic reader decide. The weather
    // reader has no say in this box.
    const ui::Rgb rt = mw.rtWaiting.load() ? c.black : !indicator ? c.red : traffic == kReceiving ? c.green : c.yellow;
    canvas.fillRect(kRtBox, rt);
    lf_textOutUtf8(canvas, 430, kPanelRow2, "RT", c.green);
    if (indicator) {
        lf_textOutUtf8(canvas, 458, kPanelRow1, t.rtVersionText, traffic == kReceiving ? c.green : c.yellow);
        if (weather != kStopped)
            lf_textOutUtf8(canvas, 458, kPanelRow2, "Weather", weather == kReceiving ? c.green : c.yellow);
        if (traffic != kStopped)
            lf_textOutUtf8(canvas, 458, kPanelRow3, "Traffic", traffic == kReceiving ? c.green : c.yellow);
    }
    // Drawn after both fills because the boxes overlap here: the left one covers x 397 to 425 and
    // the right one starts at 425, so either fill would paint over the line.
    canvas.line(425, 29, 425, 112, lf_rgb(mw.blackPen.colour));
}

void lf_paintLabels(ui::Canvas& canvas)
{
    const Colours c = lf_colours();
    for (const Label& label : kLabels)
        lf_textOutUtf8(canvas, label.x, label.row->y, label.text, lf_labelColour(label, c));
    if (g_tbloCount.load() > 0)
        lf_textOutUtf8(canvas, 323, SCAN_AIRPORTS.y,
                       fmt::format("Please mail tblo\\tblo.zip to {}", kSupportMailAddress), c.red);
    // The hint appears only when an airport file is loaded and the parking controls are free. In
    // the automatic mode minutes 1 to 19 are written out, while 0 or 20 leaves the place empty.
    if (g_airportFileLoaded.load() && !g_parkingControlsLocked.load()) {
        if (!INITIAL_LOAD_ONLY.value.load()) {
            const std::int32_t minutes = g_mainWindow.labelState.load();
            if (minutes >= 1 && minutes <= kLastNextMinute)
                lf_textOutUtf8(canvas, 5, AIRP_RANGE.y, fmt::format("(next in {} min)", minutes), kBlack);
        } else {
            lf_textOutUtf8(canvas, 5, AIRP_RANGE.y, "(no next ... )", kBlack);
        }
    }
}

void lf_paintStatistics(ui::Canvas& canvas)
{
    const MainWindow& mw = g_mainWindow;
    const Colours c = lf_colours();
    const PanelTexts t = lf_copyTexts();
    // Without a label for the park airport the whole band stays black.
    if (t.parkAirportLabel.empty())
        return;
    const int y1 = mw.statisticsTop;
    const int y2 = y1 + 28;
    // When the park file is not in order, the yellow label is all that is drawn; the figures below
    // would have nothing to rest on.
    const bool ok = mw.parkFileOk.load();
    lf_textOutUtf8(canvas, 5, y1, t.parkAirportLabel, ok ? c.green : c.yellow);
    if (!ok)
        return;
    lf_textOutUtf8(canvas, 85, y1,
                   fmt::format(" {}, {}{}, wk={}", t.parkFileText, t.apfText, mw.handmadeFlag.load() ? " (h)" : "",
                               mw.trafficWeek.load()),
                   c.green);
    const bool week = mw.weekMarker.load();
    const bool soft = mw.softMarker.load();
    // Both markers give "*WS*", soft alone "*S*" and week alone "*W*". The empty text means that
    // nothing is drawn.
    const char* marker = week && soft ? "*WS*" : soft ? "*S*" : week ? "*W*" : "";
    if (*marker != '\0')
        lf_textOutUtf8(canvas, 370, y1, marker, c.green);
    lf_textOutUtf8(canvas, 430, y1, fmt::format("qf: {}", t.qualityText), c.green);
    if (!t.reservedStand.empty())
        lf_textOutUtf8(canvas, 571, y1, fmt::format("reserved stand: {}", t.reservedStand),
                       mw.reservedStandOk.load() ? c.green : c.red);
    lf_textOutUtf8(canvas, 748, y1, fmt::format("# updates: {:4}", mw.updateCount.load()), c.green);

    lf_textOutUtf8(canvas, 5, y2, fmt::format("# stands: {:3}", mw.standCount.load()), c.green);
    lf_textOutUtf8(canvas, 111, y2, fmt::format("parked live: {:3}", mw.parkedLiveCount.load()), c.green);
    // A fit of 0 is left out instead of being printed as an average.
    if (const float fit = mw.liveAverageFit.load(); fit > 0.0f)
        lf_textOutUtf8(canvas, 249, y2, fmt::format("average fit: {}", gf_floatText(fit)), c.green);
    const std::int32_t maxPark = mw.maxPark.load();
    if (maxPark > 0) {
        lf_textOutUtf8(canvas, 430, y2, fmt::format("static: {:3}", mw.staticCount.load()), c.green);
        // Follows the static count on the same row and goes away at 0. lf_everySecond renews it
        // while the parking controls are locked.
        if (const std::uint64_t candidates = mw.candidateCount.load(); candidates != 0)
            lf_textOutUtf8(canvas, 500, y2, fmt::format(" ({})", candidates), c.yellow);
        // The week marker suppresses this figure even when the fit is above 0.
        if (const float fit = mw.staticAverageFit.load(); !week && fit > 0.0f)
            lf_textOutUtf8(canvas, 571, y2, fmt::format("average fit: {}", gf_floatText(fit)), c.green);
        lf_textOutUtf8(canvas, 708, y2, fmt::format("max park: {:3} (={} %)", maxPark, mw.maxParkPercent.load()),
                       c.green);
    } else {
        lf_textOutUtf8(canvas, 708, y2, "no max park live", c.green);
    }
}

// An error takes precedence: while one is set, the band is red and the status text is not drawn at
// all. The band is filled again here because lf_paint has made it green in either case.
void lf_paintStatusLine(ui::Canvas& canvas)
{
    std::string error;
    std::string info;
    {
        // One lock for both texts, so the error and the status drawn belong to the same moment.
        std::lock_guard lock(g_mainWindow.statusMutex);
        error = g_mainWindow.errorText;
        info = g_mainWindow.statusText;
    }
    const ui::Rgb yellow = lf_rgb(g_mainWindow.yellowBrush);
    if (!error.empty()) {
        canvas.fillRect(kStatusFillRect, lf_rgb(g_mainWindow.redBrush));
        lf_textOutUtf8(canvas, kStatusTextX, kStatusTextY, error, yellow);
        return;
    }
    canvas.fillRect(kStatusFillRect, lf_rgb(g_mainWindow.greenBrush));
    if (!info.empty())
        lf_textOutUtf8(canvas, kStatusTextX, kStatusTextY, info, yellow);
}

void lf_refreshCounters()
{
    MainWindow& mw = g_mainWindow;
    // Counts aircraft that are active in the simulator and not parked. With five active, two of
    // them parked, n is 3; the parked ones are counted separately below.
    const auto n =
        static_cast<std::uint64_t>(std::count_if(g_liveTable.begin(), g_liveTable.end(), [](const LiveAc& ac) {
            return ac.simState == SimState::active && ac.flightState != FlightState::parked;
        }));
    // Stored and repainted only on a change, so a steady count causes no drawing.
    if (n != mw.liveCount.load()) {
        mw.liveCount = n;
        lf_invalidate(kIndicatorPanelRect);
    }
    // Negative results are raised to 0 before the cast, since -1 as an unsigned 64-bit number
    // would be shown as 18446744073709551615.
    const auto s = static_cast<std::uint64_t>(std::max<std::int64_t>(0, gf_runServices().countStaticParked(true)));
    const auto p = static_cast<std::uint64_t>(std::max<std::int64_t>(0, gf_countLiveParked(true)));
    bool changed = false;
    if (s != mw.staticCount.load() || p != mw.parkedLiveCount.load()) {
        mw.staticCount = s;
        mw.parkedLiveCount = p;
        changed = true;
    }
    // What the painter may not read from the run's own state: copied here.
    const std::string stand = reservedStand;
    {
        // The comparison needs the lock as much as the assignment does. The block ends before the
        // invalidation, so the mutex is not held during a call into the toolkit.
        std::lock_guard lock(mw.statusMutex);
        if (mw.reservedStandText != stand) {
            mw.reservedStandText = stand;
            changed = true;
        }
    }
    if (g_rtTrafficWeek != mw.trafficWeek.load()) {
        mw.trafficWeek = g_rtTrafficWeek;
        changed = true;
    }
    // One repaint covers all changes to the band found above.
    if (changed)
        lf_invalidate(kStatisticsBandRect);
}

} // namespace qrv
