// The live engine's tables, all owned by the run thread unless a lock is named, and the 10 ms tick.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <vector>

#include "traffic/engine/aircraft.h"
#include "traffic/engine/sim_events.h"
#include "traffic/engine/traffic_queue.h"
#include "traffic/simconnect/sim_queue_api.h"

namespace qrv {

// The live aircraft, in the order they were added.
extern std::vector<LiveAc> g_liveTable;
// The static parked aircraft.
extern std::vector<StaticAc> g_staticTable;
// Hexids of spawned live aircraft waiting for their create request, last in first out.
extern std::vector<std::uint32_t> g_addingStack;
extern std::deque<CreateRequest> g_liveCreateQueue;
extern std::deque<CreateRequest> g_staticCreateQueue;
// Object ids to remove from the simulator.
extern std::deque<std::uint32_t> g_removalQueue;
// Callsigns ending in '_' whose aircraft were removed as ghosts; not spawned again in the run.
extern std::vector<std::string> g_ghostCallsigns;
// Hexids whose static twin is to be looked for, one per second.
extern std::list<std::uint32_t> g_twinCheckList;
// A live aircraft is in its landing flare: the range request runs every 20 ticks instead of 100.
extern bool g_fastRangeRequest;
// The run thread's copy of the user aircraft's data, refreshed every 100 ticks.
extern UserAcData g_userAcSnapshot;
// Radius of the aircraft-within-range request: RANGE x kMetresPerNm.
extern std::atomic<std::uint32_t> g_rangeMetres;
// Simulator objects given to live aircraft since the process started.
extern std::atomic<std::uint64_t> g_liveObjectsCreated;

// The live aircraft with that hexid (a hexid is in the table at most once), or nullptr: in g_liveTable,
// or in the table given (the run services hand the run thread its table).
LiveAc* gf_findLiveAc(std::uint32_t hexid);
LiveAc* gf_findLiveAc(std::vector<LiveAc>& table, std::uint32_t hexid);

// Every live record's copy of its front sample made afresh (refreshFrontCopy): after work that may
// have changed streams outside the tick's own steps.
void gf_refreshFrontCopies();

// The tick, every 10 ms while a flight runs and no simulator call failed (run thread).
void lf_handleAddingStack();
void lf_periodicQueues();
void lf_requestAcInRange();
// Forgets the removals, creations and range request the tick could not yet hand to the client thread
// (the lock was busy); with the tables at a restart.
void gf_clearTickHandOvers();
// Reserves the tables once per process.
void gf_reserveLiveTables();
// Empties the tables for a new run in the same process (after the previous run's threads stopped).
void gf_clearLiveTables();

} // namespace qrv
