// The painted parts of the main window: the bands, lines and top bar, the simulator and traffic
// application indicators with their counts, the labels beside the controls, the statistics band about
// the park airport and its parked aircraft, and the status line. Painting runs on the window thread
// and reads only atomics and texts copied under the status lock; the run thread keeps the counts
// fresh once a second (lf_refreshCounters).
#pragma once

#include "platform/ui/canvas.h"

#include <string>

namespace qrv {

// The main window's client area as painted.
inline constexpr int kClientWidth = 880;
inline constexpr int kPaintHeight = 516;
// The rectangles the writers of the shown values ask to be repainted.
inline constexpr ui::Rect kIndicatorPanelRect{0, 28, 880, 84};
inline constexpr ui::Rect kStatisticsBandRect{0, 392, 880, 56};
inline constexpr ui::Rect kStatusBandRect{0, 448, 880, 28};

// Paints the whole window.
void lf_paint(ui::Canvas& canvas);
// The simulator and traffic application boxes and the texts beside them.
void lf_paintPanel(ui::Canvas& canvas);
// The text beside every control, in the colour its state asks for.
void lf_paintLabels(ui::Canvas& canvas);
// The park airport, its file and its parked aircraft; nothing while there is no park airport.
void lf_paintStatistics(ui::Canvas& canvas);
// The error text on red, else the information text on green, in yellow at (3, 455).
void lf_paintStatusLine(ui::Canvas& canvas);
// One text at (x, y) in the colour; a text that is not valid UTF-8 is left out and logged.
void lf_textOutUtf8(ui::Canvas& canvas, int x, int y, const std::string& text, ui::Rgb colour);

// Run thread, once a second: recounts the live, static and parked live aircraft, copies the park
// airport's reserved stand and traffic week for the painter, and asks for repaints where they changed.
void lf_refreshCounters();

} // namespace qrv
