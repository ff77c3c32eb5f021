// Static parked aircraft from the plan's candidates, their removal and count, and the parked live
// aircraft of the adjustments.
#include "airports/static_aircraft.h"

#include "airports/live_stands.h"
#include "dbase/dbase_queries.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/time_slot.h"
#include "foundation/units.h"
#include "foundation/window_state.h"
#include "liveries/livery_matching.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/removal.h"
#include "traffic/engine/stand_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qrv {

namespace {

// Turns planned candidates into static parked aircraft, and takes static or parked live aircraft
// out again. lf_detcs handles one candidate a call: it checks the stand and its neighbours, adds
// an entry to g_staticTable and queues a creation request under the same hexid in
// g_staticCreateQueue. gf_clearReservedStand, the count and the live list choose entries by
// simState, so an aircraft still being added is passed over. The live list is only appended to
// here, so the caller decides when it starts empty.
constexpr std::int64_t k100nsPerMinute = 600'000'000;
constexpr std::int64_t kLongParkedMinutes = 90;
constexpr std::int64_t kLongParkedMinutesHeavy = 180;
constexpr std::size_t kLiveParkedCollect = 128;

bool lf_parkingOrParked(FlightState state)
{
    return state == FlightState::parking || state == FlightState::parked;
}

// The aircraft's stand is the candidate's stand or one of its neighbours.
template <typename Ac>
bool lf_onOrBeside(const Ac& ac, std::int32_t standId, const Stand* stand)
{
    // Ids are compared as 64-bit signed numbers, because in a mixed 32-bit comparison a standId of
    // -1 would equal the unsigned id 4294967295.
    if (static_cast<std::int64_t>(ac.standId) == standId)
        return true;
    return stand != nullptr && std::find(stand->neighbours.begin(), stand->neighbours.end(),
                                         static_cast<std::int64_t>(ac.standId)) != stand->neighbours.end();
}

// The pointer leads into standTable itself, so it must not be kept across a change to that table;
// null means that no stand has the id.
const Stand* lf_standById(std::int32_t id)
{
    const auto index = gf_standIndexById(id);
    return index ? &standTable[*index] : nullptr;
}

std::string lf_nameOf(std::int32_t standId)
{
    return lf_standNameById(static_cast<std::uint32_t>(standId));
}

} // namespace

// "BAW123_" becomes "BAW123*", "BAW123*" stays as it is, and an empty text gives "*" alone. The
// underscores go first, so "BAW123*_" does not end up with two stars.
std::string lf_staticCallsign(std::string cs)
{
    while (!cs.empty() && cs.back() == '_')
        cs.pop_back();
    if (!cs.empty() && cs.back() == '*')
        return cs;
    return cs + "*";
}

void lf_detcs()
{
    if (g_staticCandidates.empty() || standTable.empty())
        return;
    // The candidate is used up before the checks, so one that is turned down below is not tried
    // again on the next call.
    const StaticCandidate c = std::move(g_staticCandidates.back());
    g_staticCandidates.pop_back();
    const Stand* stand = c.standId >= 1 ? lf_standById(c.standId) : nullptr;

    for (const LiveAc& ac : g_liveTable) {
        if (!lf_parkingOrParked(ac.flightState) || !lf_onOrBeside(ac, c.standId, stand))
            continue;
        if (static_cast<std::int64_t>(ac.standId) == c.standId)
            gf_log("{:8}: no static parking for {}, live aircraft {} standing here", lf_nameOf(c.standId),
                   c.cs, ac.cs);
        else
            gf_log("{:8}: no static parking for {}, live aircraft {} is adjacent at {}, possibly colliding",
                   lf_nameOf(c.standId), c.cs, ac.cs, lf_standNameById(ac.standId));
        return;
    }
    // The simState is not looked at here: a static aircraft still being added or removed blocks
    // the stand as much as an active one.
    for (const StaticAc& s : g_staticTable) {
        if (!lf_onOrBeside(s, c.standId, stand))
            continue;
        gf_log("{:8}: no static parking for {}, static aircraft {} is adjacent at {}, possibly colliding",
               lf_nameOf(c.standId), c.cs, s.cs, lf_standNameById(s.standId));
        return;
    }
    if (stand == nullptr) {
        gf_logError("stand with id {} not found", lf_nameOf(c.standId));
        return;
    }

    // Counting up before use makes 1 the first address after a start from 0. The remainder keeps
    // addresses below kMaxStaticHexid, so after the highest one the count goes on at 0.
    g_staticHexidCounter = (g_staticHexidCounter + 1) % kMaxStaticHexid;
    const std::uint32_t a = g_staticHexidCounter;
    std::string callsign;
    if (c.cs.empty()) {
        callsign = fmt::format("{}{}*", c.airl, a);
    } else {
        // An aircraft that stays shows its arriving flight, one about to leave its departing
        // flight; if the preferred text is empty, the other is used. Without an arriving call sign
        // the branch above makes one up from airline and address, such as "KLM7*" for "KLM" and 7.
        std::string taken = c.stays ? c.cs : c.cs2;
        if (taken.empty())
            taken = c.stays ? c.cs2 : c.cs;
        callsign = lf_staticCallsign(std::move(taken));
    }

    FlightInfo flight;
    flight.airl = c.airl;
    flight.type = c.type;
    flight.cs = callsign;
    // Both flights are kept without the added star, whichever of them is shown, since
    // lf_optionTaken compares new options with either one.
    flight.cs0 = c.cs;
    flight.cs2 = c.cs2;
    flight.reg = c.reg;
    AcInfo info(flight);
    info.hexid = a;
    g_staticTable.emplace_back(std::move(info), stand->id, stand->lat, stand->lon, stand->heading, stand->cargo);
    // The livery is matched on the entry already in the table, so a failure has to take that entry
    // out again. Nothing has been queued by then, and no request is left without its aircraft.
    if (!gf_matchLiveryStatic(g_staticTable.back(), *stand)) {
        g_staticTable.pop_back();
        return;
    }
    StaticAc& ac = g_staticTable.back();
    // The arrival is dated back by the fit offset: with Monday, half-hour 3, and an offset of 5 it
    // becomes Sunday, half-hour 46. A negative offset counts as 0, as the unsigned conversion
    // would otherwise make it huge.
    ac.arrivalSlot = gf_slotBefore(g_timeSlot.load(), static_cast<std::uint32_t>(std::max(0, c.fitOffset)));
    ac.simState = SimState::adding2sim;

    CreateRequest request;
    request.initPos.latitude = stand->lat;
    request.initPos.longitude = stand->lon;
    request.initPos.altitude = 0.0;
    request.initPos.pitch = 0.0;
    request.initPos.bank = 0.0;
    // Stand headings are in radians, the request wants degrees.
    request.initPos.heading = stand->heading * kRad2Deg;
    request.initPos.onGround = 1;
    request.initPos.airspeed = 0;
    request.cs = ac.cs;
    request.title = ac.title;
    request.hexid = a;
    g_staticCreateQueue.push_back(std::move(request));
}

void gf_removeAllStatic()
{
    gf_removeAllFromSim(g_staticTable, g_staticCreateQueue, [](const StaticAc&) { return true; });
}

void gf_clearReservedStand(std::string_view standName)
{
    if (standName.empty())
        return;
    const auto stand =
        std::find_if(standTable.begin(), standTable.end(), [&](const Stand& s) { return s.name == standName; });
    if (stand == standTable.end())
        return;
    try {
        for (StaticAc& s : g_staticTable) {
            if (s.simState == SimState::active && s.standId == stand->id) {
                removeAircraftFromSim(s);
                return;
            }
        }
        for (LiveAc& ac : g_liveTable) {
            if (ac.simState == SimState::active && ac.flightState == FlightState::parked && ac.standId == stand->id) {
                removeAircraftFromSim(ac);
                return;
            }
        }
    } catch (const std::exception&) {
        // The next 5-second call tries again.
    }
}

std::int64_t gf_countStaticParked(bool refresh)
{
    std::int64_t count = 0;
    std::int64_t halfHours = 0;
    const std::uint64_t nowSlot = g_timeSlot.load();
    for (const StaticAc& s : g_staticTable) {
        if (s.simState != SimState::active && s.simState != SimState::removingfromsim)
            continue;
        ++count;
        // Over the week's end: an aircraft that came on Sunday evening has stood since then on Monday.
        halfHours += gf_halfHoursBetween(s.arrivalSlot, nowSlot);
    }
    if (refresh && !g_mainWindow.weekMarker.load()) {
        // Half-hours are halved into hours, and half an hour is added to the mean: two aircraft
        // with 3 and 5 half-hours give 8 / 4 + 0.5 = 2.5. Without aircraft the average is 0, which
        // also avoids a division by zero.
        const float average = count == 0 ? 0.0f : static_cast<float>(halfHours) / static_cast<float>(2 * count) + 0.5f;
        if (g_mainWindow.staticAverageFit.exchange(average) != average)
            gf_repaintPanel();
    }
    return count;
}

void lf_listParkedLive()
{
    const std::int64_t now = gf_systemTime100ns();
    const bool initialLoadOnly = INITIAL_LOAD_ONLY.value.load();
    for (LiveAc& ac : g_liveTable) {
        if (ac.flightState != FlightState::parked || ac.simState != SimState::active)
            continue;
        // An aircraft leaving its stand is listed with 0 minutes whatever its parked time, and the
        // time limit below does not apply to it.
        if (ac.leavingStand != 0) {
            g_liveParkedList.push_back(LiveParkedEntry{ac.cs, static_cast<std::int32_t>(ac.standId), 0});
            continue;
        }
        // Whole minutes only: 90 minutes and 59 seconds count as 90 and are still within the
        // limit, so removal starts at 91, or at 181 for a heavy.
        const std::int64_t minutes = (now - ac.arrivalTime) / k100nsPerMinute;
        const std::int64_t limit = ac.category == AcCategory::Heavy ? kLongParkedMinutesHeavy : kLongParkedMinutes;
        if (!initialLoadOnly && minutes > limit) {
            removeAircraftFromSim(ac);
            continue;
        }
        g_liveParkedList.push_back(LiveParkedEntry{
            ac.cs, static_cast<std::int32_t>(ac.standId),
            static_cast<std::int32_t>(std::clamp<std::int64_t>(minutes, 0, std::numeric_limits<std::int32_t>::max()))});
    }
    std::stable_sort(g_liveParkedList.begin(), g_liveParkedList.end(),
                     [](const LiveParkedEntry& a, const LiveParkedEntry& b) { return a.minutes < b.minutes; });
}

void lf_removeLongestParkedLive(std::uint64_t n)
{
    std::vector<LiveParked> parked;
    parked.reserve(kLiveParkedCollect);
    gf_collectLiveParked(parked);
    std::unordered_set<std::uint32_t> hexids;
    // The first n entries are taken in the order gf_collectLiveParked delivers, so that order
    // decides who goes. An n beyond the list's size takes the whole list.
    for (std::size_t i = 0; i < parked.size() && i < n; ++i)
        hexids.insert(parked[i].hexid);
    for (LiveAc& ac : g_liveTable) {
        if (hexids.count(ac.hexid) == 0)
            continue;
        gf_log("live parked {} at {} removed", acText(ac), lf_standNameById(ac.standId));
        removeAircraftFromSim(ac);
    }
}

} // namespace qrv
