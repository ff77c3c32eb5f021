// Stand operations for live aircraft on the park airport's stand table.
//
// A stand fits an aircraft when the aircraft's half span is at most 1.8 m more than the stand's radius.
// A live aircraft gets, in this order: the nearest free stand within the search distance that fits or
// lies within 20 m (enlarged then, when it does not fit); with the option search, the nearest free
// fitting stand within 85 m that has a matching stand option. Helicopter stands are for helicopters
// only and helicopters only take them; a chosen stand that breaks this gives none.
#include "airports/live_stands.h"

#include "foundation/log.h"
#include "traffic/engine/stand_table.h"
#include "traffic/simconnect/sim_dispatch.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <limits>

namespace qrv {

namespace {

constexpr double kNoBestNm = 900.0;
// Lengths are compared in nautical miles; a length given in whole metres comes back from the
// conversions and the great-circle formula a hair off, which must not decide a rule.
constexpr double kSlackNm = 1e-9;
constexpr double kSameUserPositionDeg = 1e-8;
constexpr std::uint32_t kCopyWindow = 10;
constexpr std::uint32_t kCopyWindowHeavy = 14;
constexpr std::uint32_t kLastHalfHour = 47;

double lf_distanceToStandNm(const LatLon& position, const Stand& stand)
{
    return gf_distanceNm(position, LatLon{stand.lat, stand.lon});
}

bool lf_fits(const LiveAc& ac, const Stand& stand)
{
    return ac.halfSpan - stand.radius <= kStandFitNm + kSlackNm;
}

bool lf_within(double distanceNm, double limitNm)
{
    return distanceNm <= limitNm + kSlackNm;
}

// Index of the nearest free stand within limitNm that the rule accepts; ties go to the lower id.
template <typename Accept>
std::optional<std::size_t> lf_nearestFreeStand(const LatLon& position, double limitNm, Accept accept)
{
    std::optional<std::size_t> best;
    double bestNm = kNoBestNm;
    for (std::size_t i = 0; i < standTable.size(); ++i) {
        const Stand& s = standTable[i];
        if (s.occupied)
            continue;
        const double d = lf_distanceToStandNm(position, s);
        if (!lf_within(d, limitNm) || !accept(i, d))
            continue;
        if (d < bestNm) {
            bestNm = d;
            best = i;
        }
    }
    return best;
}

// The engine passes stand ids unsigned: a negative id arrives as a large one and finds nothing.
std::optional<std::size_t> lf_indexOfId(std::uint32_t id)
{
    if (id > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return gf_standIndexById(static_cast<std::int32_t>(id));
}

std::string lf_withoutTrailingUnderscore(const std::string& text)
{
    if (!text.empty() && text.back() == '_')
        return text.substr(0, text.size() - 1);
    return text;
}

struct UserStandCache {
    double lat = 0.0;
    double lon = 0.0;
    std::uint64_t tableVersion = 0;
    bool valid = false;
    std::string answer;
};

} // namespace

std::string gf_standNameAt(LatLon position)
{
    static UserStandCache cache;
    if (standTable.empty() || !g_userOnGround.load())
        return {};
    // The cache belongs to one stand table: after a load or a clear the old airport's name would be
    // shown, and saved as the reserved stand.
    if (cache.valid && cache.tableVersion == gf_standTableVersion() &&
        std::fabs(position.lat - cache.lat) < kSameUserPositionDeg &&
        std::fabs(position.lon - cache.lon) < kSameUserPositionDeg)
        return cache.answer;
    const Stand* best = nullptr;
    double bestNm = kNoBestNm;
    for (const Stand& s : standTable) {
        const double d = lf_distanceToStandNm(position, s);
        if (lf_within(d, kUserStandNm) && d < bestNm) {
            bestNm = d;
            best = &s;
        }
    }
    cache.lat = position.lat;
    cache.lon = position.lon;
    cache.tableVersion = gf_standTableVersion();
    cache.valid = true;
    cache.answer = best ? best->name : std::string();
    return cache.answer;
}

std::optional<Stand> lf_findStandForAc(LatLon position, const LiveAc& ac, double distanceNm, std::uint8_t optionSearch)
{
    std::optional<std::size_t> chosen = lf_nearestFreeStand(position, distanceNm, [&](std::size_t i, double d) {
        return lf_fits(ac, standTable[i]) || lf_within(d, kStandNearNm);
    });
    if (!chosen && optionSearch != 0 && !ac.cs.empty()) {
        chosen = lf_nearestFreeStand(position, kOptionStandNm, [&](std::size_t i, double) {
            if (!lf_fits(ac, standTable[i]))
                return false;
            const auto& options = gf_standDetail(i).options;
            return std::any_of(options.begin(), options.end(),
                               [&](const StandOption& o) { return gf_optionMatches(ac.cs, ac, o); });
        });
    }
    if (!chosen)
        return std::nullopt;
    Stand& stand = standTable[*chosen];
    StandDetail& detail = gf_standDetail(*chosen);
    if (detail.heli != (ac.category == AcCategory::Rotorcraft))
        return std::nullopt;
    if (!lf_fits(ac, stand)) {
        stand.radius = ac.halfSpan - kEnlargedOverhangNm;
        detail.radiusChanged = true;
        gf_countStandUpdate();
    }
    return stand;
}

bool gf_optionMatches(const std::string& cs, const AcInfo& ac, const StandOption& option)
{
    if (option.id == 0 || option.real != 1)
        return false;
    return option.cs == cs || option.cs2 == cs || (option.airl == ac.airl && option.type == ac.type);
}

void lf_setStandOccupied(std::int32_t standId, std::uint8_t occupied)
{
    if (const auto index = gf_standIndexById(standId))
        standTable[*index].occupied = occupied != 0;
}

void lf_markStandChosen(const Stand& stand)
{
    if (const auto index = lf_indexOfId(stand.id))
        gf_standDetail(*index).chosen = true;
    // Its neighbours keep off candidates even when the stand itself is not in the table.
    for (const std::int32_t neighbourId : stand.neighbours)
        if (const auto n = gf_standIndexById(neighbourId))
            gf_standDetail(*n).adjacent = true;
}

void lf_resetStandCargo(const StaticAc& ac)
{
    if (ac.cargo != 0 || ac.cargoStand == 0)
        return;
    for (std::size_t i = 0; i < standTable.size(); ++i) {
        Stand& s = standTable[i];
        if (s.id != ac.standId || !s.cargo)
            continue;
        s.cargo = false;
        gf_standDetail(i).cargoChanged = true;
        gf_logError("{} stand: {}, cargo attribute set to false, {} parked here", parkAirport.icao,
                    lf_standNameById(ac.standId), acText(ac));
        gf_countStandUpdate();
        return;
    }
}

std::string lf_standNameById(std::uint32_t standId)
{
    if (standId == 0)
        return "sid==0?";
    if (const auto index = lf_indexOfId(standId))
        return standTable[*index].name;
    return "sid==?";
}

void gf_copyStandOptionCallsigns(std::uint64_t timeSlot, LiveAc& ac)
{
    const std::uint32_t weekday = gf_slotWeekday(timeSlot);
    const std::uint32_t halfHour = gf_slotHalfHour(timeSlot);
    const std::uint32_t window = ac.category == AcCategory::Heavy ? kCopyWindowHeavy : kCopyWindow;
    // The window stays within the slot's day.
    std::bitset<48> windowSet;
    const std::uint32_t from = halfHour > window ? halfHour - window : 0;
    const std::uint32_t to = std::min(halfHour + window, kLastHalfHour);
    for (std::uint32_t h = from; h <= to; ++h)
        windowSet.set(h);

    const std::string& cs = ac.cs;
    const std::string shortCs = lf_withoutTrailingUnderscore(cs);
    if (shortCs.empty())
        return;
    auto named = [&](const std::string& text) { return text == cs || text == shortCs; };
    for (std::size_t i = 0; i < standTable.size(); ++i) {
        for (const StandOption& o : gf_standDetail(i).options) {
            if (o.id == 0 || o.day != weekday || o.airl != ac.airl || o.cs2.empty() || (o.hh & windowSet).none())
                continue;
            if (!named(o.cs) && !named(o.cs2))
                continue;
            ac.cs0 = o.cs;
            ac.cs2 = o.cs2;
            return;
        }
    }
}

} // namespace qrv
