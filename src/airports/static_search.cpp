// The stand search for static parking. Each search looks at one half-hour (now, or up to 47 half-hours
// back) and picks at most one option per stand that is neither reserved, chosen nor next to a chosen
// one, whose aircraft is not in use elsewhere and would not touch a static aircraft on a neighbour.
#include "airports/static_search.h"

#include "airports/live_stands.h"
#include "dbase/dbase_queries.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "traffic/engine/live_tables.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <span>
#include <string_view>
#include <utility>

namespace qrv {

namespace {

constexpr std::uint32_t kLastHalfHour = kDaySlots - 1;
constexpr std::size_t kOptionIdsReserve = 256;

bool lf_kindFits(std::uint32_t kind, std::uint32_t real)
{
    if (kind == kRealOptions)
        return real == 1;
    if (kind == kSoftOptions)
        return real == 0;
    return true;
}

// Two empty texts are not the same aircraft: options without a call sign or registration are common,
// and one such static aircraft must not withdraw every other one.
bool lf_sameText(const std::string& a, const std::string& b)
{
    return !a.empty() && a == b;
}

// The flight a call sign names, as a static aircraft would show it without its "*": "BAW123_" and
// "BAW123*" are both BAW123.
std::string_view lf_flightOf(std::string_view cs)
{
    while (!cs.empty() && (cs.back() == '_' || cs.back() == '*'))
        cs.remove_suffix(1);
    return cs;
}

std::uint32_t lf_nextWeekday(std::uint32_t weekday)
{
    return weekday >= 7 ? 1 : weekday + 1;
}

// A static aircraft on one of the stand's neighbours that the option's type would touch.
bool lf_neighbourConflict(const Stand& stand, const StandOption& option)
{
    for (const std::int32_t neighbourId : stand.neighbours) {
        const auto it = std::find_if(g_staticTable.begin(), g_staticTable.end(), [&](const StaticAc& s) {
            return static_cast<std::int64_t>(s.standId) == neighbourId && s.simState == SimState::active;
        });
        if (it == g_staticTable.end())
            continue;
        const double d = gf_distanceNm(LatLon{it->standLat, it->standLon}, LatLon{stand.lat, stand.lon});
        if (d < gf_halfWingspan(it->type) + gf_halfWingspan(option.type))
            return true;
    }
    return false;
}

// Whether the aircraft of the option is still here in the half-hour after (d, h).
bool lf_stays(const StandDetail& detail, const StandOption& option, std::uint32_t d, std::uint32_t h)
{
    if (option.cs2.empty())
        return true;
    if (h + 1 <= kLastHalfHour)
        return option.hh.test(h + 1);
    const std::uint32_t tomorrow = lf_nextWeekday(d);
    return std::any_of(detail.options.begin(), detail.options.end(), [&](const StandOption& o) {
        return o.id >= 1 && o.day == tomorrow && o.airl == option.airl && o.type == option.type && o.hh.test(0);
    });
}

void lf_searchStandsInner(std::uint64_t timeSlot, std::uint32_t kind, std::uint32_t todayOnly, std::uint32_t offset,
                          std::vector<StaticCandidate>& candidates)
{
    const std::uint32_t d = gf_slotWeekday(timeSlot);
    const std::uint32_t h = gf_slotHalfHour(timeSlot);
    const std::uint64_t searchSlot = gf_slotBefore(timeSlot, offset);
    const std::uint32_t searchDay = gf_slotWeekday(searchSlot);
    const std::uint32_t searchHalfHour = gf_slotHalfHour(searchSlot);
    const bool helicopters = HELICOPTERS.value.load();

    static std::vector<std::int32_t> ids;
    ids.reserve(kOptionIdsReserve);
    for (std::size_t i = 0; i < standTable.size(); ++i) {
        const Stand& stand = standTable[i];
        StandDetail& detail = gf_standDetail(i);
        if (detail.reserved || detail.chosen)
            continue;
        ids.clear();
        for (const StandOption& o : detail.options) {
            if (o.id == 0 || (todayOnly == 1 && o.day != searchDay) || !lf_kindFits(kind, o.real) ||
                searchHalfHour >= kDaySlots || !o.hh.test(searchHalfHour))
                continue;
            if ((detail.heli && !helicopters) || detail.adjacent)
                continue;
            if (lf_neighbourConflict(stand, o))
                continue;
            ids.push_back(o.id);
        }
        if (ids.empty())
            continue;
        if (ids.size() >= 2 && RANDOM.value.load())
            lf_orderOptionIds(ids, stand);
        const auto chosen = std::find_if(detail.options.begin(), detail.options.end(),
                                         [&](const StandOption& o) { return o.id >= 1 && o.id == ids.front(); });
        if (chosen == detail.options.end())
            continue;
        if (lf_optionTaken(*chosen, stand.id, candidates)) {
            chosen->id = 0;
            continue;
        }
        StaticCandidate c;
        c.standId = static_cast<std::int32_t>(stand.id);
        c.fitOffset = static_cast<std::int32_t>(offset);
        c.airl = chosen->airl;
        c.type = chosen->type;
        c.cs = chosen->cs;
        c.cs2 = chosen->cs2;
        c.reg = chosen->reg;
        c.stays = lf_stays(detail, *chosen, d, h);
        candidates.push_back(std::move(c));
        lf_markStandChosen(stand);
    }
}

} // namespace

std::uint64_t gf_slotBefore(std::uint64_t slot, std::uint32_t offset)
{
    const std::uint32_t day = gf_slotWeekday(slot);
    const std::uint32_t rank = (day >= 1 ? day - 1 : 0) * kDaySlots + gf_slotHalfHour(slot);
    const std::uint32_t back = (rank + kWeekSlots - offset % kWeekSlots) % kWeekSlots;
    return gf_makeSlot(back / kDaySlots + 1, back % kDaySlots);
}

std::uint32_t gf_halfHoursBetween(std::uint64_t from, std::uint64_t to)
{
    const auto diff = static_cast<std::int64_t>(gf_slotRank(to)) - static_cast<std::int64_t>(gf_slotRank(from));
    const auto week = static_cast<std::int64_t>(kWeekSlots);
    return static_cast<std::uint32_t>(((diff % week) + week) % week);
}

void lf_searchStands(std::uint64_t timeSlot, std::uint32_t kind, std::uint32_t todayOnly, std::uint32_t offset,
                     std::vector<StaticCandidate>& candidates)
{
    try {
        lf_searchStandsInner(timeSlot, kind, todayOnly, offset, candidates);
    } catch (const std::exception& e) {
        gf_logError("{}: day: [{},{}], offset {}: {}", "lf_searchStands", gf_slotWeekday(timeSlot),
                    gf_slotHalfHour(timeSlot), offset, e.what());
    }
}

void lf_orderOptionIds(std::vector<std::int32_t>& ids, const Stand& stand)
{
    if (ids.size() < 2 || !RANDOM.value.load())
        return;
    const auto index = gf_standIndexById(static_cast<std::int32_t>(stand.id));
    if (index) {
        const StandDetail& detail = gf_standDetail(*index);
        for (const StaticAc& s : g_staticTable) {
            if (s.standId != stand.id)
                continue;
            for (const StandOption& o : detail.options) {
                if ((s.cs == o.cs + "*" || s.cs == o.cs2 + "*") && s.airl == o.airl && s.type == o.type) {
                    ids.front() = o.id;
                    return;
                }
            }
        }
    }
    for (std::size_t i = 1; i < ids.size(); ++i)
        std::swap(ids[i], ids[gf_randomIndex(i + 1)]);
}

bool lf_callsignInUse(const std::string& cs)
{
    return g_liveCallsigns.count(cs) != 0 || g_liveCallsigns.count(cs + "_") != 0;
}

bool lf_optionTaken(const StandOption& option, std::int64_t standId, std::span<const StaticCandidate> searchCandidates)
{
    const auto sameReg = [&](const std::string& reg) { return lf_sameText(reg, option.reg); };
    if (!option.reg.empty() && (std::any_of(g_staticCandidates.begin(), g_staticCandidates.end(),
                                            [&](const StaticCandidate& c) { return c.reg == option.reg; }) ||
                                std::any_of(searchCandidates.begin(), searchCandidates.end(),
                                            [&](const StaticCandidate& c) { return c.reg == option.reg; })))
        return true;
    if (!option.cs.empty() && lf_callsignInUse(option.cs))
        return true;
    if (!option.cs2.empty() && lf_callsignInUse(option.cs2))
        return true;
    // A static aircraft shows its arrival or its departure call sign, so either of the option's flights
    // meeting either of another aircraft's would park one flight twice.
    const std::string_view cs = lf_flightOf(option.cs);
    const std::string_view cs2 = lf_flightOf(option.cs2);
    const auto sameFlight = [&](const std::string& other) {
        const std::string_view flight = lf_flightOf(other);
        return !flight.empty() && (flight == cs || flight == cs2);
    };
    const auto plannedHere = [&](const StaticCandidate& c) {
        return sameFlight(c.cs) || sameFlight(c.cs2) || sameReg(c.reg);
    };
    // The aircraft standing on this very stand keeps its own option: the adjustment finds it there as the
    // same aircraft, and only through it can that aircraft turn into its departure flight.
    if (std::any_of(g_staticTable.begin(), g_staticTable.end(), [&](const StaticAc& s) {
            return (standId < 1 || static_cast<std::int64_t>(s.standId) != standId) &&
                   (sameFlight(s.cs0) || sameFlight(s.cs2) || sameFlight(s.cs) || sameReg(s.reg));
        }))
        return true;
    if (std::any_of(g_staticCandidates.begin(), g_staticCandidates.end(), plannedHere) ||
        std::any_of(searchCandidates.begin(), searchCandidates.end(), plannedHere))
        return true;
    return std::any_of(g_liveParkedList.begin(), g_liveParkedList.end(),
                       [&](const LiveParkedEntry& e) { return sameFlight(e.cs); });
}

bool lf_optionSeenInWindow(SeenInWindow& context, const StandOption& option)
{
    if (option.day != context.weekday || option.reg != context.ac.reg || option.airl != context.ac.airl ||
        option.type != context.ac.type)
        return false;
    context.reach = -1;
    const std::int32_t from = std::max(0, context.halfHour - context.window);
    for (std::int32_t h = from; h <= context.halfHour && h < static_cast<std::int32_t>(kDaySlots); ++h)
        if (option.hh.test(static_cast<std::size_t>(h)))
            return true;
    if (context.halfHour - context.window < 0)
        context.reach = std::min(context.window - context.halfHour, 46);
    return false;
}

bool lf_optionSeenLateYesterday(const SeenLateYesterday& context, const StandOption& option)
{
    if (option.day != context.weekday || option.reg != context.ac.reg || option.airl != context.ac.airl ||
        option.type != context.ac.type)
        return false;
    for (std::int32_t h = std::max(0, static_cast<std::int32_t>(kLastHalfHour) - context.count);
         h <= static_cast<std::int32_t>(kLastHalfHour); ++h)
        if (option.hh.test(static_cast<std::size_t>(h)))
            return true;
    return false;
}

} // namespace qrv
