// The painted parts of the main window: the bands, lines and top bar, and the status line at the
// bottom, drawn from the window's state on the window thread whenever it repaints.
#pragma once

#include "platform/ui/canvas.h"

#include <string>

namespace qrv {

// The main window's client area as painted.
inline constexpr int kClientWidth = 880;
inline constexpr int kPaintHeight = 516;
// The status band, repainted alone when the status line changes.
inline constexpr ui::Rect kStatusBandRect{0, 448, 880, 28};

// Paints the whole window. Not painted yet: the indicator panel, the labels beside the controls and
// the statistics band (their painters come with the panel).
void lf_paint(ui::Canvas& canvas);
// The error text on red, else the information text on green, in yellow at (3, 455).
void lf_paintStatusLine(ui::Canvas& canvas);
// One text at (x, y) in the colour; a text that is not valid UTF-8 is left out and logged.
void lf_textOutUtf8(ui::Canvas& canvas, int x, int y, const std::string& text, ui::Rgb colour);

} // namespace qrv
