// Taking an aircraft out of the simulator, whatever state it is in, and the small table operations of
// the removal rules.
#pragma once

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
