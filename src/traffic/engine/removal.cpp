// removeAircraftFromSim and the table operations of the removal rules (run thread).
#include "traffic/engine/removal.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>

#include <fmt/format.h>

#include "foundation/geodesy.h"
#include "foundation/log.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/neighbour_services.h"

namespace qrv {

namespace {
constexpr std::int64_t k100nsPerSecond = 10'000'000;
constexpr double kStaticClearanceFactor = 1.1;
} // namespace

std::int64_t gf_systemTime100ns()
{
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, k100nsPerSecond>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool gf_removeCreateRequests(std::deque<CreateRequest>& queue, const std::string& cs, std::uint32_t hexid)
{
    if (cs.empty()) return false;
    // The address too: a callsign alone may belong to a static aircraft made from a stand use and to a
    // live aircraft at the same time.
    const auto dropped =
        std::erase_if(queue, [&](const CreateRequest& r) { return r.cs == cs && r.hexid == hexid; });
    return dropped > 0;
}

void removeAircraftFromSim(StaticAc& ac)
{
    if (ac.simState == SimState::buffer) {
        ac.eraseMark = 1; // no object yet: erased at the end of the tick
        return;
    }
    if (ac.removePending) return;
    if (ac.simState == SimState::adding2sim) {
        const bool dropped = gf_removeCreateRequests(g_liveCreateQueue, ac.cs, ac.hexid) ||
                             gf_removeCreateRequests(g_staticCreateQueue, ac.cs, ac.hexid);
        if (dropped)
            ac.eraseQueued = 1;
        else
            ac.removePending = 1; // with the simulator: removed right after its activation
        return;
    }
    // Its removal is already queued or under way; a second one would reach the simulator for an object
    // that is gone.
    if (ac.simState == SimState::removingfromsim) return;
    if (isLiveHexid(ac.hexid)) gf_standServices().setStandOccupied(static_cast<std::int32_t>(ac.standId), 0);
    if (ac.simState == SimState::liveryrespawn) {
        // The respawn has queued this object's removal already; a second one would reach the simulator
        // for an object that is gone. When its report comes the aircraft now ends instead of coming back.
        ac.simState = SimState::removingfromsim;
        return;
    }
    ac.simState = SimState::removingfromsim;
    if (ac.oid != 0) {
        g_removalQueue.push_back(ac.oid);
        return;
    }
    gf_logError("{} removing act {}, with objectid=0 ?", "removeAircraftFromSim", acText(ac));
    // No simulator report will ever end this record: erase it instead of leaving it in the table.
    ac.eraseMark = 1;
}

void lf_pushStaticAside(LiveAc& ac)
{
    if (!ac.groundMode || ac.landingRoll || ac.takeOffRoll) return;
    ac.collisionCheckLat = ac.lat;
    ac.collisionCheckLon = ac.lon;
    const LatLon here{ac.lat, ac.lon};
    for (auto& s : g_staticTable) {
        if (s.simState != SimState::active || s.cs == ac.cs) continue;
        const double limitNm = kStaticClearanceFactor * (ac.halfSpan + s.halfSpan);
        if (gf_distanceNm(here, LatLon{s.standLat, s.standLon}) > limitNm) continue;
        try {
            removeAircraftFromSim(s);
        } catch (const std::exception&) {
            // The next per-second check tries again.
        }
        return;
    }
}

void lf_eraseLiveAc(LiveAc& ac)
{
    const auto index = static_cast<std::size_t>(&ac - g_liveTable.data());
    if (index >= g_liveTable.size()) return; // not a record of the table
    if (index + 1 != g_liveTable.size()) g_liveTable[index] = std::move(g_liveTable.back());
    g_liveTable.pop_back();
}

void gf_collectLiveParked(std::vector<LiveParked>& out)
{
    out.clear();
    out.reserve(128);
    const std::int64_t now = gf_systemTime100ns();
    for (const auto& ac : g_liveTable)
        if (ac.simState == SimState::active && ac.flightState == FlightState::parked)
            out.push_back(LiveParked{ac.hexid, (now - ac.arrivalTime) / k100nsPerSecond});
    std::stable_sort(out.begin(), out.end(),
                     [](const LiveParked& a, const LiveParked& b) { return a.seconds > b.seconds; });
}

} // namespace qrv
