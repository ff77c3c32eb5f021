#include "app/paint.h"

#include "foundation/log.h"
#include "foundation/text_encoding.h"
#include "foundation/version.h"
#include "foundation/window_state.h"

#include <fmt/format.h>

#include <mutex>

namespace qrv {

namespace {
ui::Rgb lf_rgb(const Colour& c)
{
    return ui::Rgb{c.red, c.green, c.blue};
}

constexpr ui::Rgb kWhite{255, 255, 255};
constexpr int kTopBarTextY = 7;
constexpr int kStatusTextX = 3;
constexpr int kStatusTextY = 455;
// The status band as its painter fills it (a pixel wider and taller than the band).
constexpr ui::Rect kStatusFillRect{0, 448, 881, 29};
constexpr int kSplitX = 642;
} // namespace

void lf_textOutUtf8(ui::Canvas& canvas, int x, int y, const std::string& text, ui::Rgb colour)
{
    try {
        (void)utf8_to_wide(text);
    } catch (const std::exception& e) {
        gf_logUnlessStopping(fmt::format("TextOut utf8  to wide failed for '{}': {}", text, e.what()));
        return;
    }
    canvas.text(x, y, text, colour);
}

void lf_paint(ui::Canvas& canvas)
{
    const MainWindow& mw = g_mainWindow;
    const ui::Rgb black = lf_rgb(mw.blackBrush);
    const ui::Rgb green = lf_rgb(mw.greenBrush);
    // The memory bitmap starts black.
    canvas.fillRect(ui::Rect{0, 0, kClientWidth, kPaintHeight}, black);
    canvas.fillRect(ui::Rect{0, 0, 880, 28}, black);                      // top bar
    canvas.fillRect(ui::Rect{0, 28, 880, 84}, black);                     // panel
    canvas.fillRect(ui::Rect{0, 112, 880, 280}, lf_rgb(mw.lightBlueBrush)); // control area
    canvas.fillRect(ui::Rect{0, 392, 880, 56}, black);                    // statistics band
    canvas.fillRect(ui::Rect{0, 448, 880, 28}, green);                    // status band
    for (const int y : {28, 113, 392, 449})
        canvas.line(0, y, 880, y, kWhite);

    lf_textOutUtf8(canvas, 3, kTopBarTextY, fmt::format("Version {}", g_programVersion.toString()), green);
    lf_textOutUtf8(canvas, 390, kTopBarTextY, kProgramName, green);

    const ui::Rgb pen = lf_rgb(mw.blackPen.colour);
    for (const LineRect& s : mw.separators)
        canvas.line(s.left, s.top, s.right, s.bottom, pen);
    canvas.line(kSplitX, 140, kSplitX, 308, pen);

    lf_paintStatusLine(canvas);
}

void lf_paintStatusLine(ui::Canvas& canvas)
{
    std::string error;
    std::string info;
    {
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

} // namespace qrv
