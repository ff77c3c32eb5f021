// Taking an aircraft out of the simulator, whatever state it is in, and the small table operations of
// the removal rules.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "traffic/engine/aircraft.h"
#include "traffic/simconnect/sim_queue_api.h"

namespace qrv {

// A static or live aircraft (a LiveAc is passed as its StaticAc part). Takes no lock.
void removeAircraftFromSim(StaticAc& ac);
// Drops every queued request of that callsign and address; true when one was dropped. An empty
// callsign drops nothing.
bool gf_removeCreateRequests(std::deque<CreateRequest>& queue, const std::string& cs, std::uint32_t hexid);
// Takes every aircraft of the table that picked(ac) selects out of the simulator, whatever its state:
// an active one through removeAircraftFromSim; one being added whose removal is not pending yet has its
// create request withdrawn from createQueue and leaves the table at once, or, when the request is
// already with the simulator, is removed right after its activation (removePending). A buffered or a
// removing aircraft ends on its own. Records marked for erasing (here or earlier in the tick) leave the
// table here, so no reference into it may be held across the call.
template <typename Ac, typename Picked>
void gf_removeAllFromSim(std::vector<Ac>& table, std::deque<CreateRequest>& createQueue, Picked picked)
{
    bool erase = false;
    for (Ac& ac : table) {
        if (!picked(static_cast<const Ac&>(ac)))
            continue;
        if (ac.simState == SimState::active) {
            removeAircraftFromSim(ac);
        } else if (ac.simState == SimState::adding2sim && !ac.removePending) {
            if (gf_removeCreateRequests(createQueue, ac.cs, ac.hexid)) {
                ac.eraseQueued = 1;
                erase = true;
            } else {
                ac.removePending = 1;
            }
        }
    }
    if (erase)
        std::erase_if(table, [](const Ac& ac) { return ac.eraseQueued != 0 || ac.eraseMark != 0; });
}

// Removes the first active static aircraft in the way of a live aircraft on the ground.
void lf_pushStaticAside(LiveAc& ac);
// Erases one record of g_liveTable; the last record takes its place.
void lf_eraseLiveAc(LiveAc& ac);

struct LiveParked {
    std::uint32_t hexid = 0;
    std::int64_t seconds = 0; // parked for
};
// The active parked live aircraft, longest parked first.
void gf_collectLiveParked(std::vector<LiveParked>& out);

// The system time in 100 ns units since 1970 (arrival times at stands).
std::int64_t gf_systemTime100ns();

} // namespace qrv
