// The simulator calls that the run thread queues and the client thread sends when a frame begins:
// creations and removals of AI aircraft, client events, and the positions of the last tick (a double
// buffer: the tick fills the producer, the frame sends the consumer).
#pragma once

#include "platform/sim/sim_api.h"
#include "traffic/simconnect/sim_queue_api.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qrv {

// A creation sent and not yet recognised (client thread only).
struct PendingCreate {
    std::uint32_t packetId = 0; // 0 when it could not be read
    std::uint32_t hexid = 0;
    std::string cs;
};

struct ClientEvent {
    std::uint32_t oid = 0;
    std::uint32_t eventId = 0; // 207 to 223
    std::uint32_t data = 0;
};

// Under g_simConnectMutex (with g_simRemoveList and g_posUpdateBuffers of sim_queue_api.h).
extern std::vector<CreateRequest> g_simCreateList;
extern std::vector<ClientEvent> g_simClientEvents;
// The client thread's own.
extern std::vector<PendingCreate> g_pendingCreates;
extern std::vector<std::uint32_t> g_addedObjectIds;

// Each takes g_simConnectMutex (blocking) and appends (gf_queueCreateRequest: sim_queue_api.h).
void gf_queueClientEvent(std::uint32_t oid, std::uint32_t eventId, std::uint32_t data);
void gf_engineAutoStart(std::uint32_t oid);
void gf_engineAutoShutdown(std::uint32_t oid);
void gf_setNavLights(std::uint32_t oid, std::uint32_t on);
void gf_setCabinLights(std::uint32_t oid, std::uint32_t on);
// nav, beacon, landing, taxi, strobe, logo, cabin.
void gf_setLights(std::uint32_t oid, const std::array<std::uint32_t, 7>& lights);
// Appends with g_simConnectMutex already held by the caller.
void lf_appendClientEvent(std::uint32_t oid, std::uint32_t eventId, std::uint32_t data);

// Both buffers emptied under g_simConnectMutex.
void gf_clearPosUpdateBuffers();

// The user aircraft's data request (definition 403, once) with g_simConnectMutex held; a failure is
// logged and ends the run with "SIMCONNECT ERROR".
void lf_requestUserAcData();
// Made by the run thread when the lock is free; when the client thread holds it (sending a frame) the
// request is left to the end of that frame or the next one, so that the tick never waits for a frame.
void gf_requestUserAcDataOrLeaveToFrame();
// A request left to the frame is forgotten (a new run).
void gf_clearUserAcDataRequestDue();

// The frame handler and its two calls (client thread; the handler holds g_simConnectMutex for them).
void lf_onFrame();
void lf_createAiAc(const CreateRequest& request);
void lf_removeAiAc(std::uint32_t oid);

} // namespace qrv
