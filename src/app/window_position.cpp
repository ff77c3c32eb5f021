/*
 * Works out where a saved window position must go so that part of the window stays on a work area.
 * gf_fitWindowPosition first replaces coordinates standing at an end of the range, then lets
 * gf_nearestWorkArea choose an area and gf_fitRectToWorkArea shift the rectangle, each axis by
 * itself. No window is moved and nothing is stored here: the caller acts on the flags of the
 * result.
 */
#include "app/window_position.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qrv {

namespace {
// The length two spans share, 0 when they are apart or only touch; the subtraction is done in 64
// bits so that far coordinates cannot overflow it.
std::int64_t lf_overlap(int a0, int a1, int b0, int b1)
{
    return std::max<std::int64_t>(0, std::int64_t{std::min(a1, b1)} - std::max(a0, b0));
}

// The free space between two spans: 2000 to 2880 against 0 to 1920 gives 80, overlapping spans
// give 0.
std::int64_t lf_gap(int a0, int a1, int b0, int b1)
{
    return std::max<std::int64_t>({0, std::int64_t{b0} - a1, std::int64_t{a0} - b1});
}

// One axis of the fit: the start and length of the window and of the area.
int lf_fitAxis(int start, int length, int areaStart, int areaLength)
{
    if (length > areaLength)
        start = areaStart;
    // With an area from 0 to 1920 and a length of 880, start -900 would end at -20 and becomes 48
    // - 880 = -832; start 1900 becomes 1920 - 48 = 1872 below.
    if (start + length < areaStart + kWorkAreaMargin)
        start = areaStart + kWorkAreaMargin - length;
    if (start > areaStart + areaLength - kWorkAreaMargin)
        start = areaStart + areaLength - kWorkAreaMargin;
    return start;
}
} // namespace

int gf_nearestWorkArea(const ui::Rect& r, const std::vector<ui::Rect>& areas)
{
    int best = -1;
    std::int64_t bestOverlap = 0;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const ui::Rect& a = areas[i];
        const std::int64_t overlap = lf_overlap(r.x, r.x + r.width, a.x, a.x + a.width) *
                                     lf_overlap(r.y, r.y + r.height, a.y, a.y + a.height);
        // Strictly greater, so areas without overlap leave best at -1 and the first of equals
        // wins.
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = static_cast<int>(i);
        }
    }
    if (best >= 0)
        return best;
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const ui::Rect& a = areas[i];
        const std::int64_t dx = lf_gap(r.x, r.x + r.width, a.x, a.x + a.width);
        const std::int64_t dy = lf_gap(r.y, r.y + r.height, a.y, a.y + a.height);
        // Squared distances sort like the distances themselves, so no root is needed.
        const std::int64_t distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    return best;
}

ui::Rect gf_fitRectToWorkArea(const ui::Rect& r, const ui::Rect& area)
{
    ui::Rect out = r;
    out.x = lf_fitAxis(r.x, r.width, area.x, area.width);
    out.y = lf_fitAxis(r.y, r.height, area.y, area.height);
    return out;
}

FittedPosition gf_fitWindowPosition(std::int32_t x, std::int32_t y, std::int32_t defaultX, std::int32_t defaultY,
                                    std::int32_t minValue, std::int32_t maxValue,
                                    const std::vector<ui::Rect>& workAreas)
{
    FittedPosition out{x, y, false, false, false};
    if (x == minValue || x == maxValue) {
        out.x = std::clamp(defaultX, minValue, maxValue);
        out.saveX = true;
    }
    if (y == minValue || y == maxValue) {
        out.y = std::clamp(defaultY, minValue, maxValue);
        out.saveY = true;
    }
    const ui::Rect r{out.x, out.y, kWindowWidth, kWindowHeight};
    const int nearest = gf_nearestWorkArea(r, workAreas);
    if (nearest < 0)
        return out;
    const ui::Rect fitted = gf_fitRectToWorkArea(r, workAreas[static_cast<std::size_t>(nearest)]);
    // Nothing to shift; a flag set above for a replaced default still reaches the caller.
    if (fitted.x == r.x && fitted.y == r.y)
        return out;
    // The fit knows nothing of the range, so its result is brought back into it.
    out.x = std::clamp(fitted.x, minValue, maxValue);
    out.y = std::clamp(fitted.y, minValue, maxValue);
    out.saveX = true;
    out.saveY = true;
    out.moved = true;
    return out;
}

} // namespace qrv
