// The fit of the main window's saved position onto the monitors' work areas, as a pure function.
#include "app/window_position.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qrv {
namespace {

// These are the ends of the range a saved coordinate may take. A coordinate equal to either end
// counts as clamped rather than as a real position, so the fit replaces it by the default passed
// in, here 400 for X and 20 for Y.
constexpr std::int32_t kMin = -30000;
constexpr std::int32_t kMax = 30000;

TEST(WindowPosition, FitTable)
{
    const std::vector<ui::Rect> single{{0, 0, 1920, 1040}};
    const std::vector<ui::Rect> pair{{0, 0, 1920, 1040}, {1920, -200, 1280, 984}};
    struct Case {
        const char* name;
        std::int32_t x, y;
        std::vector<ui::Rect> areas;
        FittedPosition want;
    };
    // The expected values rest on a window of 880 by 516 and a margin of 48 that must stay
    // visible. For (5000, -1000) the second area ends at x = 1920 + 1280 = 3200, so X becomes
    // 3152, and its top is -200, so Y becomes -200 + 48 - 516 = -668. When a window is moved, both
    // coordinates are to be saved, even one that kept its value.
    const std::vector<Case> cases = {
        {"(400, 20) on a work area at (0, 0) stays", 400, 20, single, {400, 20, false, false, false}},
        {"X clamped to the range's end is replaced by the default and saved", kMax, 20, single,
         {400, 20, true, false, false}},
        {"Y at the range's start likewise", 400, kMin, single, {400, 20, false, true, false}},
        {"left of a single 1920-wide monitor: right edge onto 48", -2000, 300, single, {48 - 880, 300, true, true, true}},
        {"below it: top edge onto its bottom less 48", 100, 1500, single, {100, 1040 - 48, true, true, true}},
        {"above it: bottom edge onto 48", 100, -900, single, {100, 48 - 516, true, true, true}},
        {"beyond the second monitor: onto its work area with the margin", 5000, -1000, pair,
         {3200 - 48, -200 + 48 - 516, true, true, true}},
        {"mostly on the second monitor: fitted to it, not to the first", 3100, 100, pair, {3100, 100, false, false, false}},
        {"no work area known: only the range's ends are replaced", -2000, kMax, {}, {-2000, 20, false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FittedPosition got = gf_fitWindowPosition(c.x, c.y, 400, 20, kMin, kMax, c.areas);
        EXPECT_EQ(got.x, c.want.x);
        EXPECT_EQ(got.y, c.want.y);
        EXPECT_EQ(got.saveX, c.want.saveX);
        EXPECT_EQ(got.saveY, c.want.saveY);
        EXPECT_EQ(got.moved, c.want.moved);
    }
}

TEST(WindowPosition, NearestWorkAreaAndTheFitOfOneWiderThanTheArea)
{
    // A window 880 wide at x = 700 covers 100 pixels of the first area and 780 of the second, so
    // index 1 wins. Without areas the index is -1, which a caller must check before using it.
    const std::vector<ui::Rect> areas{{0, 0, 800, 600}, {800, 0, 800, 600}};
    EXPECT_EQ(gf_nearestWorkArea({700, 0, 880, 516}, areas), 1) << "overlaps the second more";
    EXPECT_EQ(gf_nearestWorkArea({-5000, 100, 880, 516}, areas), 0) << "touches none: the closest";
    EXPECT_EQ(gf_nearestWorkArea({0, 0, 1, 1}, {}), -1);
    // Wider than its area: its left edge goes onto the area's, then nothing else moves it.
    EXPECT_EQ(gf_fitRectToWorkArea({700, 0, 880, 516}, {800, 0, 800, 600}), (ui::Rect{800, 0, 880, 516}));
}

} // namespace
} // namespace qrv
