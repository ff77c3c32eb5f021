/*
 * Locks the parking controls and announces a static parking update, and keeps MAX_FIT and its box
 * in step. MAX_FIT counts half hours less one, and the box shows hours. gf_syncMaxFitCombo goes
 * from count to hours, gf_maxFitFromHours goes back.
 */
#include "app/parking_announcement.h"

#include "airports/static_parking.h"

#include "app/main_controls.h"
#include "app/main_loop.h"
#include "foundation/parameter_table.h"
#include "foundation/run_requests.h"
#include "foundation/version.h"
#include "foundation/window_state.h"
#include "platform/ui/controls.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace qrv {

namespace {
constexpr std::int32_t kStepSeconds = 15;
} // namespace

void lf_announceParkingUpdate()
{
    gf_disableParkingControls();
    const std::int32_t s = g_secondsCounter.load();
    // Seconds to the next multiple of 15: at 47 the remainder is 2, so 13 are left; at 45 the full
    // 15.
    const std::int32_t w = kStepSeconds - s % kStepSeconds;
    if (w > 0)
        gf_setStatus(
            fmt::format("{} will update static parking in {} second{} ...", kProgramName, w, w == 1 ? "" : "s"));
    g_updateNowRequest.exchange(true);
}

float gf_maxFitHours(std::int32_t n)
{
    return lf_maxFitHours(n);
}

std::int32_t gf_maxFitFromHours(float hours)
{
    // 2.5 hours give 5 half hours, so 4.
    const double halves = std::round(2.0 * static_cast<double>(hours)) - 1.0;
    // Clamped while still a double, because casting a value beyond int32 is undefined.
    const double bounded =
        std::clamp(halves, static_cast<double>(MAX_FIT.minValue), static_cast<double>(MAX_FIT.maxValue));
    return static_cast<std::int32_t>(bounded);
}

void gf_syncMaxFitCombo()
{
    const float h = gf_maxFitHours(MAX_FIT.value.load());
    MAX_FIT_FL.value = h;
    const auto& choices = MAX_FIT_FL.choices;
    // 11 hours is on the list of gf_maxFitHours but not in the box: the box keeps its selection.
    if (const auto it = std::find(choices.begin(), choices.end(), h); it != choices.end())
        ui::selectItem(MAX_FIT_FL.window.load(), static_cast<int>(it - choices.begin()));
}

} // namespace qrv
