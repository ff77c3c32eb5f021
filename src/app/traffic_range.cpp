/*
 * Turns a range in nautical miles into the radius shared through g_trafficRangeNm and
 * g_rangeMetres. Manual and automatic choices both end in gf_setRange, which keeps the RANGE
 * parameter, its box and the two globals in step. Switching AUTO_RANGE on only raises a request;
 * lf_autoRange then gathers the user's state and gf_autoRangeNm picks the number.
 */
#include "app/traffic_range.h"

#include "foundation/geodesy.h"
#include "foundation/parameter_table.h"
#include "foundation/rt_state.h"
#include "foundation/run_requests.h"
#include "foundation/units.h"
#include "foundation/window_state.h"
#include "platform/ui/controls.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/stand_table.h"
#include "traffic/simconnect/sim_dispatch.h"

#include <algorithm>
#include <cmath>

namespace qrv {

std::atomic<std::int32_t> g_manualRange{kDefaultRangeNm};

namespace {
std::atomic<bool> g_autoRangeApplied{false};

constexpr std::int32_t kGroundRangeNm = 10;
constexpr std::int32_t kHighRangeNm = 100;
constexpr std::int32_t kCruiseRangeNm = 40;
constexpr double kNoParkAirportNm = 10000.0;
constexpr double kNearNm = 7.0;
constexpr double kFarNm = 37.0;

// Rounded distance (nm) -> range, from the nearest band down.
struct Band {
    std::int32_t from;
    std::int32_t range;
};
// The first match wins, so the entries must stay in falling order of "from": 26 fails 33 and 28,
// meets 23 and gives 25.
constexpr Band kBands[] = {{33, 35}, {28, 30}, {23, 25}, {19, 20}, {17, 18},
                           {15, 16}, {13, 14}, {11, 12}, {9, 10},  {7, 8}};
} // namespace

std::uint32_t gf_setRange(std::int32_t nm)
{
    const std::int32_t r = RANGE.clamped(nm);
    RANGE.value = r;
    const auto& choices = RANGE.choices;
    if (const auto it = std::find(choices.begin(), choices.end(), r); it != choices.end())
        ui::selectItem(RANGE.window.load(), static_cast<int>(it - choices.begin()));
    const auto metres = static_cast<std::uint32_t>(r) * static_cast<std::uint32_t>(kMetresPerNm);
    g_trafficRangeNm = static_cast<double>(r);
    g_rangeMetres = metres;
    return metres;
}

std::int32_t gf_autoRangeNm(bool onGround, double altitudeFt, std::optional<double> parkAirportDistanceNm)
{
    if (onGround)
        return kGroundRangeNm;
    // Strict: exactly at a height the lower rule still holds.
    if (altitudeFt > AR_ABOVE_HEIGHT.value.load())
        return kHighRangeNm;
    if (altitudeFt > AIRP_HEIGHT.value.load())
        return kCruiseRangeNm;
    const double d = parkAirportDistanceNm.value_or(kNoParkAirportNm);
    if (d <= kNearNm)
        return kGroundRangeNm;
    if (d >= kFarNm)
        return kCruiseRangeNm;
    // Between the two limits the rounding decides the band: 22.4 becomes 22 and gives 20, 22.5
    // becomes 23 and gives 25.
    const auto n = static_cast<std::int32_t>(std::round(d)); // halves away from zero
    for (const Band& b : kBands)
        if (n >= b.from)
            return b.range;
    return kGroundRangeNm;
}

void lf_autoRange()
{
    // One copy, so that position and height belong to the same snapshot.
    const UserAcData user = g_userAcSnapshot;
    std::optional<double> distance;
    if (!parkAirports.empty())
        distance = gf_distanceNm(LatLon{user.lat, user.lon}, parkAirports.front().position);
    gf_setRange(gf_autoRangeNm(g_userOnGround.load(), user.alt, distance));
}

void gf_applyAutoRange()
{
    // True only for the first call since the process began or was reset. If AUTO_RANGE is off
    // then, RANGE goes to its default, as no manual range has been kept yet.
    if (!g_autoRangeApplied.exchange(true))
        g_manualRange = RANGE.defaultValue;
    const bool on = AUTO_RANGE.value.load();
    if (on) {
        g_manualRange = RANGE.value.load();
        // The run thread owns the user's position and the park airports: it chooses the range.
        gf_raiseRequest(g_autoRangeRequest);
    } else {
        gf_setRange(g_manualRange.load());
        gf_clearStatus();
    }
    ui::enable(RANGE.window.load(), !on);
}

void gf_resetRangeState()
{
    // RANGE itself is left alone; only this code's flag, the kept range and the two radius globals
    // go back.
    g_autoRangeApplied = false;
    g_manualRange = kDefaultRangeNm;
    g_trafficRangeNm = static_cast<double>(kDefaultRangeNm);
    g_rangeMetres = static_cast<std::uint32_t>(kDefaultRangeNm * kMetresPerNm);
}

} // namespace qrv
