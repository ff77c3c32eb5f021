#include "airports/stands.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace qrv {

std::vector<StandDetail> standDetails;

namespace {
constexpr std::size_t kNeighboursReserve = 8;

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
    s.stand.radius = radiusMetres * kMetresToNm;
    s.stand.cargo = cargo;
    s.detail.options = std::move(options);
    s.detail.ramp = ramp;
    s.detail.heli = heli;
    return s;
}

void gf_appendStand(FullStand&& stand)
{
    lf_checkInStep();
    standTable.push_back(std::move(stand.stand));
    try {
        standDetails.push_back(std::move(stand.detail));
    } catch (...) {
        standTable.pop_back();
        throw;
    }
}

void gf_clearStands()
{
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

StandDetail& gf_standDetail(std::size_t index)
{
    lf_checkInStep();
    return standDetails.at(index);
}

} // namespace qrv
