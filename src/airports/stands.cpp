/*
 * Keeps the stand table and its details as two parallel vectors that must have the same length.
 * Stands are built whole, then appended or cleared in both at once, and each such change raises a
 * version number. Lookups go from a stand id to an index, and from the index to the detail, where
 * the lengths are checked first.
 */
#include "airports/stands.h"

#include "foundation/window_state.h"
#include "platform/ui/controls.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace qrv {

std::vector<StandDetail> standDetails;
std::uint32_t g_standUpdates = 0;

namespace {
constexpr std::size_t kNeighboursReserve = 8;
// The statistics band of the main window, where "# updates" is painted.
constexpr ui::Rect kStatisticsRect{0, 392, 880, 448 - 392};

std::uint64_t s_standTableVersion = 0;

void lf_checkInStep()
{
    if (standDetails.size() != standTable.size())
        throw std::logic_error("stand table and stand details out of step");
}
} // namespace

FullStand gf_makeStand(std::string name, std::vector<StandOption> options, double lat, double lon, double headingRad,
                       double radiusMetres, bool cargo, bool ramp, bool heli)
{
    FullStand s;
    s.stand.name = std::move(name);
    s.stand.neighbours.reserve(kNeighboursReserve);
    s.stand.lat = lat;
    s.stand.lon = lon;
    s.stand.heading = headingRad;
    s.stand.radius = radiusMetres * kNmPerMetre;
    s.stand.cargo = cargo;
    s.detail.options = std::move(options);
    s.detail.ramp = ramp;
    s.detail.heli = heli;
    return s;
}

// Stores the id the stand arrives with; ids must rise from one append to the next, or the binary
// search in gf_standIndexById misses stands.
void gf_appendStand(FullStand&& stand)
{
    lf_checkInStep();
    ++s_standTableVersion;
    standTable.push_back(std::move(stand.stand));
    try {
        standDetails.push_back(std::move(stand.detail));
    } catch (...) {
        // Takes the stand out again when its detail could not be added, so both tables keep equal
        // length.
        standTable.pop_back();
        throw;
    }
}

void gf_clearStands()
{
    ++s_standTableVersion;
    standTable.clear();
    standDetails.clear();
}

void gf_reserveStands(std::size_t count)
{
    standTable.reserve(count);
    standDetails.reserve(count);
}

std::optional<std::size_t> gf_standIndexById(std::int32_t id)
{
    if (id < 1)
        return std::nullopt;
    const auto wanted = static_cast<std::uint32_t>(id);
    const auto it = std::lower_bound(standTable.begin(), standTable.end(), wanted,
                                     [](const Stand& s, std::uint32_t v) { return s.id < v; });
    if (it == standTable.end() || it->id != wanted)
        return std::nullopt;
    return static_cast<std::size_t>(it - standTable.begin());
}

void gf_countStandUpdate()
{
    ++g_standUpdates;
    // The new count is stored before the repaint is requested, and an unchanged number causes no
    // repaint.
    if (g_mainWindow.updateCount.exchange(g_standUpdates) != g_standUpdates)
        ui::invalidate(g_mainWindow.hWnd.load(), kStatisticsRect, true);
}

std::uint64_t gf_standTableVersion()
{
    return s_standTableVersion;
}

// The reference is good only until the next append or clear. An index past the end throws
// std::out_of_range.
StandDetail& gf_standDetail(std::size_t index)
{
    lf_checkInStep();
    return standDetails.at(index);
}

} // namespace qrv
