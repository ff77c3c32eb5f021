// The simulator client thread: it owns the connection for the length of a run, registers the program's
// events, definitions and notification group, and hands every message of the simulator to the dispatch
// about once a millisecond. The run thread makes its own requests under g_simConnectMutex with
// g_simConnectHandle, which it reads under that lock.
#pragma once

#include "platform/sim/sim_api.h"
#include "traffic/simconnect/sim_queue_api.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>

namespace qrv {

// A position within 0.0001 degrees of zero in both latitude and longitude has not been delivered yet.
inline bool gf_positionKnown(double lat, double lon)
{
    return !(lat > -0.0001 && lat < 0.0001 && lon > -0.0001 && lon < 0.0001);
}

// g_simConnectMutex (lock order: g_simEventMutex or g_trafficMutex, then it, then the status lock, then
// the log lock) guards the queued calls, the swap of the position buffers, g_simConnectHandle and every
// call into the simulator made off the client thread, and the frame handler's calls.
// g_simConnectHandle (sim_queue_api.h) is written by the client thread and the restart reset under that
// lock; other threads read it under the lock.
static_assert(sizeof(UserAcData) == 96 && std::is_trivially_copyable_v<UserAcData>, "definition 403");

extern std::jthread g_simClientThread;
extern std::atomic<bool> g_simRunning;       // the simulator runs a flight
extern std::atomic<std::uint32_t> g_userObjectId; // 2 until the first user-data delivery of a run
extern std::atomic<std::uint32_t> g_p3dVersion;   // 5 or 6, P3D_VERSION at the start of the run

// The last delivered user data (client thread) and the run thread's copy. g_userAcData is written and
// copied under its own small lock, taken last and alone.
extern std::mutex g_userAcDataMutex;
extern UserAcData g_userAcData;
extern UserAcData g_userAcSnapshot; // the run thread's (kept with the live tables)
UserAcData gf_userAcDataCopy();

// The client thread's body.
void SimClient(std::stop_token stop);
// The set-up calls on the client thread's connection.
void lf_setupSimConnect(sim::Handle handle);
// Closes an open connection (logging the result) and forgets it; a zero handle is left alone.
void lf_closeSimConnect(sim::Handle& handle);
// The connection ended on its own: "SIM WAS CLOSED" unless a stop was already requested; once only.
void lf_simNoLongerConnected(bool& reported);
// What every caller does when a request fails: status, g_simConnectFailed, a "SIMCONNECT ERROR" stop.
void gf_simConnectRequestError();
// At the start of every run: the version, room in the queues, g_simConnectFailed cleared. A client
// thread of an earlier run is stopped and joined first, since it owns some of these queues.
void gf_initSimConnectQueues(std::uint32_t simVersion);

// The thread's life as the run thread drives it.
void gf_startSimClient();       // a new thread in g_simClientThread (the one before is stopped and joined)
void gf_requestSimClientStop(); // no wait
void gf_joinSimClient();        // stop and wait
// Back to the state of a fresh process for an in-process restart; joins the client thread first.
void gf_resetSimConnectSide();

// Request 108: the user's on-ground value every second (made once per run when the flight runs).
// Under g_simConnectMutex; false when the call failed.
bool gf_requestUserOnGroundEverySecond();

// The user's stand is saved on the run thread: the client thread only asks for it (a flight loaded, a
// new file, the end of the connection) and the run thread takes the request.
void gf_requestUserStandSave();
bool gf_takeUserStandSaveRequest();

} // namespace qrv
