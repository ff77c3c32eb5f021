// Ghosts, static twins, stand claims, neighbour stands and the limit on parked aircraft.
#include "traffic/motion/conflicts.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include <fmt/format.h>

#include "dbase/dbase_queries.h"
#include "foundation/geodesy.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/time_slot.h"
#include "foundation/window_state.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/neighbour_services.h"
#include "traffic/engine/removal.h"

namespace qrv {

namespace {

// Two aircraft at two stands touch when the stands are closer than this many times their half spans.
constexpr double kStandClearanceFactor = 1.1;
constexpr std::int32_t kHalfHoursPerDay = 48;

bool lf_endsInUnderscore(const std::string& cs) { return !cs.empty() && cs.back() == '_'; }

// Drops the last character whatever it is, so a caller that means a trailing '_' has to test for
// it first. An empty string stays empty.
std::string lf_withoutLast(const std::string& cs) { return cs.empty() ? cs : cs.substr(0, cs.size() - 1); }

// A stand holder that blocks the stand: parked or on its way out, and in the simulator.
bool lf_holdsStand(const LiveAc& ac)
{
    // pushed_back counts here, so such an aircraft still blocks its own stand. The two neighbour
    // stand checks further down leave that state out.
    const bool standing = ac.flightState == FlightState::parked || ac.flightState == FlightState::pushing_back ||
                          ac.flightState == FlightState::pushed_back;
    return standing && ac.simState == SimState::active;
}

// The first entry of the live table with this stand id, whatever its state: it may be moving or
// already on its way out of the simulator, so callers test the states themselves. The result
// points into g_liveTable and is not a copy.
LiveAc* lf_liveAtStand(std::uint32_t standId)
{
    const auto it = std::find_if(g_liveTable.begin(), g_liveTable.end(),
                                 [standId](const LiveAc& ac) { return ac.standId == standId; });
    return it == g_liveTable.end() ? nullptr : &*it;
}

// Latitude and longitude both exactly 0 mean that no position is known; a single 0 is a valid
// coordinate.
bool lf_hasPosition(const Stand* stand) { return stand != nullptr && !(stand->lat == 0.0 && stand->lon == 0.0); }

// The twin's removal must not end the per-second step.
void lf_removeDropping(StaticAc& ac)
{
    try {
        removeAircraftFromSim(ac);
    } catch (const std::exception&) {
    }
}

// Compares both callsigns of the live aircraft with cs0 and cs2 of the static one, then tries the
// live callsign without its '_': live SWR12_ matches a static whose cs0 is SWR12. The caller has
// already turned away an empty live.cs, which would match an empty cs0 or cs2.
bool lf_isTwinOf(const StaticAc& s, const LiveAc& live)
{
    if (s.cs0 == live.cs || s.cs2 == live.cs) return true;
    if (!live.cs2.empty() && (live.cs2 == s.cs0 || live.cs2 == s.cs2)) return true;
    // Two characters at least, so that the base is never empty and cannot match an empty cs0 or
    // cs2.
    if (live.cs.size() >= 2 && lf_endsInUnderscore(live.cs)) {
        const std::string base = lf_withoutLast(live.cs);
        if (base == s.cs0 || base == s.cs2) return true;
    }
    return false;
}

} // namespace

const Stand* gf_standById(std::int32_t standId)
{
    if (standId < 1) return nullptr;
    const auto id = static_cast<std::uint32_t>(standId);
    // lower_bound gives the first id not below the wanted one, which may be a larger id, hence the
    // equality test afterwards. standTable has to stay sorted by id.
    const auto it = std::lower_bound(standTable.begin(), standTable.end(), id,
                                     [](const Stand& s, std::uint32_t wanted) { return s.id < wanted; });
    return (it != standTable.end() && it->id == id) ? &*it : nullptr;
}

void removeGhostOf(const std::string& cs)
{
    const std::string ghostCs = cs + '_';
    // An entry already being removed is passed over, so that its removal is not asked for twice.
    const auto it = std::find_if(g_liveTable.begin(), g_liveTable.end(), [&](const LiveAc& ac) {
        return ac.cs == ghostCs && ac.simState != SimState::removingfromsim;
    });
    if (it == g_liveTable.end()) return;
    if (it->flightState == FlightState::parked)
        gf_log("{:8}: {:8} is a ghost and will be removed, continue with {}", gf_standServices().standNameById(it->standId),
               ghostCs, cs);
    else
        gf_log("          {:8} is a ghost and will be removed, continue with {}", ghostCs, cs);
    // Recorded before the removal, so the callsign is remembered even if the removal throws.
    g_ghostCallsigns.push_back(ghostCs);
    removeAircraftFromSim(*it);
}

bool baseCallsignLive(const std::string& cs)
{
    const std::string base = lf_withoutLast(cs);
    return std::any_of(g_liveTable.begin(), g_liveTable.end(), [&](const LiveAc& ac) {
        return ac.cs == base && ac.simState != SimState::removingfromsim;
    });
}

void gf_removeStaticTwinOf(LiveAc& live)
{
    if (live.cs.empty()) return;
    for (auto& s : g_staticTable) {
        if (s.simState != SimState::active) continue;
        // The registration counts only when the live aircraft has one; otherwise two empty
        // registrations would make unrelated aircraft twins.
        if ((!live.reg.empty() && live.reg == s.reg) || lf_isTwinOf(s, live)) {
            lf_removeDropping(s);
            return;
        }
    }
}

// Sweeps the tables for one pair and stops at the first. Unlike gf_removeStaticTwinOf it takes
// only active live aircraft in ground mode, and by callsign it matches only the live one plus '*':
// live SWR12 and static SWR12*.
void gf_removeOneStaticTwin()
{
    if (g_staticTable.empty()) return;
    for (const auto& live : g_liveTable) {
        if (live.simState != SimState::active || !live.groundMode) continue;
        for (auto& s : g_staticTable) {
            if (s.simState != SimState::active) continue;
            if ((!live.reg.empty() && live.reg == s.reg) || s.cs == live.cs + '*') {
                lf_removeDropping(s);
                return;
            }
        }
    }
}

// A stand without a blocking holder is granted at once. Otherwise the order of the tests decides:
// with SWR1 on the stand, a new SWR1 replaces it, SWR1_ is refused, and DLH5 replaces it unless
// the holder has dataAtStand set. Where a holder has to go, its removal is requested before true
// is returned.
bool standClaim(std::uint32_t standId, const std::string& cs)
{
    LiveAc* holder = lf_liveAtStand(standId);
    if (holder == nullptr || !lf_holdsStand(*holder)) return true;
    const std::string& held = holder->cs;
    const std::string standName = gf_standServices().standNameById(standId);
    if (cs == held) {
        gf_log("{:8}: {:8} ac with same callsign {} wants it, remove existing ... ", standName, held, cs);
        removeAircraftFromSim(*holder);
        return true;
    }
    // Ghost relations are only those of a trailing '_': SWR12 is not the ghost of SWR1.
    if (lf_endsInUnderscore(cs) && lf_withoutLast(cs) == held) return false;
    // Any holder ending in '_' gives way to any claimant without one; the rest of the callsigns
    // need not agree.
    const bool holderIsGhost = lf_endsInUnderscore(held) && !lf_endsInUnderscore(cs);
    if (holderIsGhost) {
        gf_log("{:8}: {:8} ghost, replace by {}", standName, held, cs);
        removeAircraftFromSim(*holder);
        return true;
    }
    if (lf_endsInUnderscore(cs)) return false;
    if (holder->dataAtStand) return false;
    gf_log("{:8}: {:8} removed because another live {} wants the stand ...", standName, held, cs);
    removeAircraftFromSim(*holder);
    return true;
}

bool adjacentStandClear(std::int32_t neighbourId, const LiveAc& ac, const Stand& target)
{
    // Whatever cannot be judged counts as clear: no neighbour, nobody there, or a neighbour stand
    // without a position.
    if (neighbourId < 1) return true;
    const LiveAc* other = lf_liveAtStand(static_cast<std::uint32_t>(neighbourId));
    if (other == nullptr) return true;
    const bool standing = other->flightState == FlightState::parked || other->flightState == FlightState::pushing_back;
    if (!standing || other->simState != SimState::active || other->cs == ac.cs) return true;
    const Stand* neighbour = gf_standById(neighbourId);
    if (!lf_hasPosition(neighbour)) return true;
    const double distanceNm = gf_distanceNm({neighbour->lat, neighbour->lon}, {target.lat, target.lon});
    // The distance must be strictly greater than the limit. With half spans of 0.010 and 0.015 nm
    // the limit is 1.1 * 0.025 = 0.0275 nm.
    return distanceNm > kStandClearanceFactor * (gf_halfWingspan(other->type) + gf_halfWingspan(ac.type));
}

void removeAtAdjacentStand(std::int32_t neighbourId, const LiveAc& parker, const Stand& target)
{
    if (neighbourId < 1) return;
    LiveAc* other = lf_liveAtStand(static_cast<std::uint32_t>(neighbourId));
    // The parker itself may still carry the id of the stand it left.
    if (other == nullptr || other == &parker) return;
    const bool standing = other->flightState == FlightState::parked || other->flightState == FlightState::pushing_back;
    if (!standing || other->simState != SimState::active) return;
    const Stand* neighbour = gf_standById(neighbourId);
    if (!lf_hasPosition(neighbour)) return;
    const double distanceNm = gf_distanceNm({neighbour->lat, neighbour->lon}, {target.lat, target.lon});
    // Same limit as in adjacentStandClear, so both agree on which pairs touch; keep the two in
    // step.
    if (distanceNm > kStandClearanceFactor * (gf_halfWingspan(parker.type) + gf_halfWingspan(other->type))) return;
    gf_log("{:8}: {:8} removed by parking {} at adjacent and possibly colliding stand {}", neighbour->name,
           other->cs, parker.cs, target.name);
    removeAircraftFromSim(*other);
}

// The low 32 bits hold the weekday, counted from 1 for Monday, and the high 32 bits the half hour
// of the day. Weekday 3 with slot 20 gives 2 * 48 + 20 = 116.
std::int32_t gf_weekIndex(std::uint64_t timeSlot)
{
    // 32-bit signed arithmetic on both parts, as the value is defined.
    const auto weekday = static_cast<std::int32_t>(static_cast<std::uint32_t>(timeSlot & 0xFFFFFFFFu));
    const auto slot = static_cast<std::int32_t>(static_cast<std::uint32_t>(timeSlot >> 32));
    return (weekday - 1) * kHalfHoursPerDay + slot;
}

std::int64_t gf_countLiveParked(bool withAverage)
{
    std::int64_t n = 0;
    std::int64_t sumHalfHours = 0;
    const std::int32_t now = gf_weekIndex(g_timeSlot.load());
    const bool nowValid = now >= 0 && now < kHalfHoursPerWeek;
    for (const auto& ac : g_liveTable) {
        if (ac.simState != SimState::active || ac.flightState != FlightState::parked) continue;
        // Counted before the arrival slot is looked at, so aircraft with an unknown parked time
        // still enlarge the divisor of the average.
        ++n;
        // No arrival slot: parked time unknown, nothing added.
        if (!withAverage || !nowValid || ac.arrivalSlot == 0) continue;
        const std::int32_t arrived = gf_weekIndex(ac.arrivalSlot);
        if (arrived < 0 || arrived >= kHalfHoursPerWeek) continue;
        // Arrived before the week turned: counted, nothing added.
        if (arrived <= now) sumHalfHours += now - arrived;
    }
    if (!withAverage) return n;
    // Half hours divided by 2n are hours per aircraft, with 0.5 added: two aircraft parked for 4
    // and 8 half hours give 12 / 4 + 0.5 = 3.5. With none parked the average is 0, which also
    // avoids dividing by zero.
    const float average = n == 0 ? 0.0f : static_cast<float>(static_cast<double>(sumHalfHours) / (2.0 * n) + 0.5);
    const float shown = g_mainWindow.liveAverageFit.load();
    // The panel is repainted only when the value changes.
    if (average != shown || std::isnan(average) || std::isnan(shown)) {
        g_mainWindow.liveAverageFit.store(average);
        gf_repaintPanel();
    }
    return n;
}

// Looks at the live aircraft alone first, then at live and static together, so one call can
// request the removal of one of each. A limit below 1 switches both parts off.
void enforceMaxPark(bool oneMore)
{
    const std::int64_t n = gf_countLiveParked(false);
    const std::int32_t maxPark = g_mainWindow.maxPark.load();
    if (maxPark < 1) return;
    const std::int64_t wanted = n + (oneMore ? 1 : 0);

    // INITIAL_LOAD_ONLY spares the live aircraft only; the static part below still runs.
    if (!INITIAL_LOAD_ONLY.value.load() && wanted > maxPark) {
        std::vector<LiveParked> parked;
        gf_collectLiveParked(parked);
        if (!parked.empty()) {
            const std::uint32_t hexid = parked.front().hexid;
            // The list holds separate records, so the table entry is looked up again by hexid and
            // may be gone or no longer active.
            LiveAc* const it = gf_findLiveAc(hexid);
            if (it != nullptr && it->simState == SimState::active) {
                gf_log("{:8}: {} live max park exceeded, removed", gf_standServices().standNameById(it->standId), it->cs);
                removeAircraftFromSim(*it);
            }
        }
    }

    // Statics still being removed count as present. With a limit of 10, 4 live wanted and 7
    // statics, 11 exceeds it and one static goes.
    const auto statics = std::count_if(g_staticTable.begin(), g_staticTable.end(), [](const StaticAc& s) {
        return s.simState == SimState::active || s.simState == SimState::removingfromsim;
    });
    if (g_staticTable.empty() || statics + wanted <= maxPark) return;
    // The smallest week index goes first; an arrival slot of 0 gives -48 and so comes before every
    // valid arrival.
    const auto oldest = std::min_element(g_staticTable.begin(), g_staticTable.end(), [](const StaticAc& a, const StaticAc& b) {
        return gf_weekIndex(a.arrivalSlot) < gf_weekIndex(b.arrivalSlot);
    });
    // While the chosen one is still leaving, no other static is taken in its place.
    if (oldest->simState != SimState::active) return;
    gf_log("{:8}: {} static max park exceeded, removed", gf_standServices().standNameById(oldest->standId), oldest->cs);
    removeAircraftFromSim(*oldest);
}

} // namespace qrv
