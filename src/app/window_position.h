// Keeping the main window reachable: its saved position is brought onto the nearest monitor's work
// area, so that at least a margin of the window stays on it whatever monitors were removed.
#pragma once

#include "platform/ui/controls.h"

#include <cstdint>
#include <vector>

namespace qrv {

// The main window's outer size, never changed.
inline constexpr int kWindowWidth = 880;
inline constexpr int kWindowHeight = 516;
// At least this much of the window stays inside a work area, on either axis.
inline constexpr int kWorkAreaMargin = 48;

// The index of the work area nearest to the rectangle: the one it overlaps most, else the one closest
// to it (the first of equals); -1 when there is none.
int gf_nearestWorkArea(const ui::Rect& rect, const std::vector<ui::Rect>& workAreas);

// The rectangle moved onto the work area: one wider (taller) than the area first gets the area's left
// (top) edge; then it moves right (down) when less than the margin of it is right of (below) the area's
// left (top) edge, and left (up) when its left (top) edge lies less than the margin inside the area's
// right (bottom) edge.
ui::Rect gf_fitRectToWorkArea(const ui::Rect& rect, const ui::Rect& workArea);

struct FittedPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool saveX = false;
    bool saveY = false;
    bool moved = false; // the window (when it exists) must move there
};

// What the fit does with a saved position inside its range [minValue, maxValue]: a coordinate at either
// end of the range is replaced by its default (clamped) and saved; then the window's rectangle at that
// position is fitted onto the nearest work area, and both coordinates are saved when that moved it.
// With no work area known only the first step applies.
FittedPosition gf_fitWindowPosition(std::int32_t x, std::int32_t y, std::int32_t defaultX, std::int32_t defaultY,
                                    std::int32_t minValue, std::int32_t maxValue,
                                    const std::vector<ui::Rect>& workAreas);

} // namespace qrv
