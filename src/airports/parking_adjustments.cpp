// Parking adjustments. Arrival slots are ordered as weekday x 48 + half-hour, without a wrap at the
// week's end, as the stand data order them.
#include "airports/parking_adjustments.h"

#include "airports/live_stands.h"
#include "airports/static_aircraft.h"
#include "airports/static_plan.h"
#include "airports/static_search.h"
#include "dbase/dbase_queries.h"
#include "foundation/log.h"
#include "foundation/window_state.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/removal.h"
#include "traffic/engine/stand_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <optional>

namespace qrv {

namespace {

// The last half-hour index of a day. Beyond it a lookup has to move on to the next weekday's
// options.
constexpr std::int32_t kLastHalfHour = static_cast<std::int32_t>(kDaySlots) - 1;

// Weekdays run from 1 to 7 and wrap: 7 is followed by 1, and 1 is preceded by 7 in
// lf_previousWeekday.
std::uint32_t lf_nextWeekday(std::uint32_t weekday)
{
    return weekday >= 7 ? 1 : weekday + 1;
}

std::uint32_t lf_previousWeekday(std::uint32_t weekday)
{
    return weekday <= 1 ? 7 : weekday - 1;
}

// Records the verdict "stays" as a copy. The arrival slot is split into weekday and half-hour
// here, and lf_arrivalOf joins the two again for sorting and for the fit offset.
void lf_keep(const StaticAc& s)
{
    KeptStatic k;
    k.cs = s.cs;
    k.cs0 = s.cs0;
    k.cs2 = s.cs2;
    k.reg = s.reg;
    k.airl = s.airl;
    k.type = s.type;
    k.arrivalDay = gf_slotWeekday(s.arrivalSlot);
    k.arrivalHalfHour = gf_slotHalfHour(s.arrivalSlot);
    k.standId = static_cast<std::int32_t>(s.standId);
    g_keptStatics.push_back(std::move(k));
}

// Only queues the removal. gf_adjustStaticParking carries it out at its end, so g_staticTable is
// not touched while lf_reconcileStatics walks it.
void lf_remove(const StaticAc& s)
{
    g_staticRemovals.push_back(StaticRemoval{s.cs, static_cast<std::int32_t>(s.standId)});
}

std::uint64_t lf_arrivalOf(const KeptStatic& k)
{
    return gf_makeSlot(k.arrivalDay, k.arrivalHalfHour);
}

// The index returned holds only until g_staticCandidates next changes, since candidates are erased
// from the middle.
std::optional<std::size_t> lf_firstCandidateAt(std::int64_t standId)
{
    for (std::size_t i = 0; i < g_staticCandidates.size(); ++i)
        if (g_staticCandidates[i].standId == standId)
            return i;
    return std::nullopt;
}

// A planned aircraft on a neighbour stand that s would touch: resolved by arrival.
bool lf_resolvedWithNeighbour(std::uint64_t slot, const StaticAc& s, const Stand& stand)
{
    for (const std::int32_t n : stand.neighbours) {
        if (n < 1)
            continue;
        // A neighbour matters only when the new plan puts an aircraft on it and its id is still in
        // the stand table.
        const auto c = lf_firstCandidateAt(n);
        const auto other = gf_standIndexById(n);
        if (!c || !other)
            continue;
        const Stand& o = standTable[*other];
        const double d = gf_distanceNm(LatLon{stand.lat, stand.lon}, LatLon{o.lat, o.lon});
        // Two aircraft touch when their half wingspans add up to more than the distance between
        // the stand centres: 0.010 + 0.012 = 0.022 collides at 0.020.
        if (d < gf_halfWingspan(s.type) + gf_halfWingspan(g_staticCandidates[*c].type)) {
            // This settles s one way or the other and may erase candidate c, so the walk over the
            // neighbours ends here.
            lf_resolveByArrival(slot, s, *c);
            return true;
        }
    }
    return false;
}

bool lf_seenRecently(std::uint64_t slot, const StaticAc& s, const StandDetail& detail)
{
    // The wider of the two fit offsets sets the window, capped at kLastHalfHour so that it spans
    // less than a day.
    const std::int32_t w = std::min(std::max(g_realFitOffset, g_softFitOffset), kLastHalfHour);
    const auto h = static_cast<std::int32_t>(gf_slotHalfHour(slot));
    SeenInWindow window{s, gf_slotWeekday(slot), h, w, -1};
    for (const StandOption& o : detail.options)
        if (lf_optionSeenInWindow(window, o))
            return true;
    // How far the window reaches into yesterday depends on the window alone: an aircraft that came late
    // yesterday and has no use of the stand today is looked for there too.
    const std::int32_t reach = h - w < 0 ? std::min(w - h, 46) : -1;
    // With h = 3 and w = 10 the window starts 7 half-hours before midnight, so reach is 7. With h
    // = 10 and w = 3 it lies within today and reach is -1.
    if (reach < 0)
        return false;
    const SeenLateYesterday late{s, lf_previousWeekday(gf_slotWeekday(slot)), reach};
    return std::any_of(detail.options.begin(), detail.options.end(),
                       [&](const StandOption& o) { return lf_optionSeenLateYesterday(late, o); });
}

// The arrival flight's use of the stand ends with the current half-hour.
bool lf_departureDue(std::uint64_t slot, const KeptStatic& k, const StandDetail& detail)
{
    const std::uint32_t d = gf_slotWeekday(slot);
    const auto h = static_cast<std::int32_t>(gf_slotHalfHour(slot));
    // A parked aircraft's callsign may end in '*', which the options do not carry, so it is
    // dropped before comparing.
    std::string arrival = k.cs;
    if (!arrival.empty() && arrival.back() == '*')
        arrival.pop_back();
    const auto o = std::find_if(detail.options.begin(), detail.options.end(), [&](const StandOption& x) {
        return x.id >= 1 && x.day == d && x.cs == arrival && x.airl == k.airl && x.type == k.type;
    });
    if (o == detail.options.end())
        return false;
    // The use ends now if the next half-hour is not set: at h = 20, bit 21 decides.
    if (h < kLastHalfHour)
        return !o->hh.test(static_cast<std::size_t>(h + 1));
    // After the day's last half-hour the use can go on only in an option of the next weekday. That
    // option is matched by airline and type alone, and its first half-hour decides.
    const std::uint32_t tomorrow = lf_nextWeekday(d);
    return std::none_of(detail.options.begin(), detail.options.end(), [&](const StandOption& x) {
        return x.id >= 1 && x.day == tomorrow && x.airl == k.airl && x.type == k.type && x.hh.test(0);
    });
}

} // namespace

void lf_resolveByArrival(std::uint64_t timeSlot, const StaticAc& s, std::size_t candidateIndex)
{
    const StaticCandidate& c = g_staticCandidates[candidateIndex];
    // fitOffset counts half-hours back from timeSlot, and a negative one counts as 0. On weekday 2
    // at half-hour 20, an offset of 4 gives half-hour 16, rank 2 x 48 + 16 = 112. An s that
    // arrived at half-hour 18 has rank 114 and stays; at equal rank s stays too.
    const std::uint64_t arrival = gf_slotBefore(timeSlot, static_cast<std::uint32_t>(std::max(0, c.fitOffset)));
    if (gf_slotRank(arrival) <= gf_slotRank(s.arrivalSlot)) {
        lf_keep(s);
        g_staticCandidates.erase(g_staticCandidates.begin() + static_cast<std::ptrdiff_t>(candidateIndex));
    } else {
        lf_remove(s);
    }
}

// Gives each active static aircraft one verdict, kept or queued for removal. The tests run from
// strongest to weakest: callsign now live, plan for the same stand, plan for a touching neighbour,
// recent use of the stand. What passes none of them goes. It needs the finished plan in
// g_staticCandidates and takes out the candidates that lose their place.
void lf_reconcileStatics(std::uint64_t timeSlot)
{
    for (const StaticAc& s : g_staticTable) {
        if (s.simState != SimState::active)
            continue;
        // Empty callsigns are left out of the test, as they identify no flight.
        if ((!s.cs0.empty() && g_liveCallsigns.count(s.cs0) != 0) ||
            (!s.cs2.empty() && g_liveCallsigns.count(s.cs2) != 0)) {
            lf_remove(s);
            continue;
        }
        if (const auto c = lf_firstCandidateAt(s.standId)) {
            const StaticCandidate& cand = g_staticCandidates[*c];
            // The plan wants the very aircraft that is already there: a candidate "ABC1" matches a
            // parked "ABC1*". Erasing the candidate keeps it from being added a second time.
            if (cand.airl == s.airl && cand.type == s.type && (s.cs == cand.cs + "*" || s.cs == cand.cs2 + "*")) {
                lf_keep(s);
                g_staticCandidates.erase(g_staticCandidates.begin() + static_cast<std::ptrdiff_t>(*c));
            } else {
                lf_resolveByArrival(timeSlot, s, *c);
            }
            continue;
        }
        const auto index = s.standId >= 1 ? gf_standIndexById(static_cast<std::int32_t>(s.standId)) : std::nullopt;
        if (index && lf_resolvedWithNeighbour(timeSlot, s, standTable[*index]))
            continue;
        if (index && lf_seenRecently(timeSlot, s, gf_standDetail(*index))) {
            lf_keep(s);
            continue;
        }
        lf_remove(s);
    }

    // Latest arrival first, because lf_trimToWanted takes kept aircraft from the back and so gives
    // up the earliest arrivals first.
    std::stable_sort(g_keptStatics.begin(), g_keptStatics.end(), [](const KeptStatic& a, const KeptStatic& b) {
        return gf_slotRank(lf_arrivalOf(a)) > gf_slotRank(lf_arrivalOf(b));
    });
    for (KeptStatic& k : g_keptStatics) {
        // Renaming needs a second callsign to change to, and an aircraft that still shows its
        // first one.
        if (k.cs2.empty() || k.cs.find(k.cs0) == std::string::npos)
            continue;
        const auto index = k.standId >= 1 ? gf_standIndexById(k.standId) : std::nullopt;
        if (!index)
            continue;
        k.replace = lf_departureDue(timeSlot, k, gf_standDetail(*index));
    }
}

void lf_trimToWanted(std::int64_t wanted)
{
    // The surplus over the wanted number. With 5 candidates, 4 kept and 3 live against 9 wanted, e
    // is 3 and three candidates go. Planned aircraft go first, since they are not in the sim yet,
    // then kept ones, then live ones.
    std::int64_t e =
        static_cast<std::int64_t>(g_staticCandidates.size() + g_keptStatics.size() + g_liveParkedList.size()) - wanted;
    for (; e > 0; --e) {
        if (!g_staticCandidates.empty()) {
            g_staticCandidates.pop_back();
        } else if (!g_keptStatics.empty()) {
            g_staticRemovals.push_back(StaticRemoval{g_keptStatics.back().cs, g_keptStatics.back().standId});
            g_keptStatics.pop_back();
        } else if (!g_liveParkedList.empty() && wanted > 0) {
            // Live traffic is trimmed to a wanted number only while static parking is on at all.
            const std::int32_t standId = g_liveParkedList.back().standId;
            const auto ac = std::find_if(g_liveTable.begin(), g_liveTable.end(), [&](const LiveAc& a) {
                return static_cast<std::int64_t>(a.standId) == standId;
            });
            if (ac != g_liveTable.end())
                removeAircraftFromSim(*ac);
            // Dropped from the list even when no live aircraft was found at the stand, so that
            // each turn of the loop makes progress.
            g_liveParkedList.pop_back();
        } else {
            break;
        }
    }
}

void gf_adjustStaticParking()
{
    const std::uint64_t slot = lf_logTimeSlot();
    lf_takeLiveCallsigns();
    g_mainWindow.softMarker = false;
    gf_repaintPanel();
    g_mainWindow.weekMarker = false;
    gf_repaintPanel();

    // The helpers below append to these lists, so leftovers of an earlier run would count as part
    // of the new plan.
    g_staticRemovals.clear();
    g_keptStatics.clear();
    g_liveParkedList.clear();
    g_staticCandidates.clear();

    for (StandDetail& d : standDetails) {
        d.reserved = d.adjacent = d.chosen = false;
        std::int32_t id = 0;
        // Numbering from 1 puts back into use the options withdrawn with id 0.
        for (StandOption& o : d.options)
            o.id = ++id;
    }
    lf_markReservedStands();

    const std::int64_t w = lf_wantedStaticCount();
    lf_listParkedLive();
    const auto listed = static_cast<std::int64_t>(g_liveParkedList.size());
    // With 10 wanted and 13 parked live, the 3 longest parked are removed and the list is built
    // again without them.
    if (w > 0 && listed > w) {
        gf_setStatus(fmt::format("Parking adjustments: {} more live ac than wanted", listed - w), true);
        lf_removeLongestParkedLive(static_cast<std::uint64_t>(listed - w));
        g_liveParkedList.clear();
        lf_listParkedLive();
    }
    // Must precede lf_fillPasses, so that stands held by live aircraft are marked before the plan
    // picks its own.
    for (const LiveParkedEntry& e : g_liveParkedList)
        if (const auto index = gf_standIndexById(e.standId))
            lf_markStandChosen(standTable[*index]);

    const auto existing = static_cast<std::int64_t>(g_liveParkedList.size());
    if (w != existing)
        lf_fillPasses(slot, w, static_cast<std::uint64_t>(existing));

    lf_reconcileStatics(slot);

    // The stable partition keeps the arrival order of the remaining aircraft, on which
    // lf_trimToWanted relies.
    const auto replaced = std::stable_partition(g_keptStatics.begin(), g_keptStatics.end(),
                                                [](const KeptStatic& k) { return !k.replace; });
    // Renaming means removing the aircraft and planning it again on the same stand with both
    // callsigns, without the '*'. Its fit offset is worked out from its real arrival: arrived at
    // half-hour 30, now 36, gives 6.
    for (auto k = replaced; k != g_keptStatics.end(); ++k) {
        StaticCandidate c;
        c.standId = k->standId;
        c.fitOffset = static_cast<std::int32_t>(gf_halfHoursBetween(lf_arrivalOf(*k), slot));
        c.airl = k->airl;
        c.type = k->type;
        c.cs = k->cs0;
        c.cs2 = k->cs2;
        c.reg = k->reg;
        c.stays = false;
        g_staticCandidates.push_back(std::move(c));
        g_staticRemovals.push_back(StaticRemoval{k->cs, k->standId});
    }
    // These now stand among the candidates; left here as well, they would be counted twice in the
    // trim.
    g_keptStatics.erase(replaced, g_keptStatics.end());

    // Trimming works from the back of the plan's own order, so it comes before the sort by fit
    // offset.
    lf_trimToWanted(w);
    std::stable_sort(g_staticCandidates.begin(), g_staticCandidates.end(),
                     [](const StaticCandidate& a, const StaticCandidate& b) { return a.fitOffset > b.fitOffset; });
    gf_setStatus(fmt::format("Parking adjustments: {} to be removed, {} to be added\n", g_staticRemovals.size(),
                             g_staticCandidates.size()),
                 true);

    for (const StaticRemoval& r : g_staticRemovals) {
        const auto s = std::find_if(g_staticTable.begin(), g_staticTable.end(), [&](const StaticAc& a) {
            // The aircraft is looked up by its stand; the queued callsign plays no part.
            return static_cast<std::int64_t>(a.standId) == r.standId;
        });
        if (s != g_staticTable.end() && (s->simState == SimState::active || s->simState == SimState::removingfromsim))
            removeAircraftFromSim(*s);
    }
    // The removals are done, while g_staticCandidates stays filled with the aircraft to be added.
    g_staticRemovals.clear();
}

} // namespace qrv
