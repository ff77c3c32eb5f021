// Queued simulator calls: filled by the run thread, sent by the client thread's frame handler.
#include "traffic/simconnect/sim_queue.h"

#include "foundation/log.h"
#include "foundation/time_texts.h"
#include "foundation/window_state.h"
#include "traffic/simconnect/sim_client.h"
#include "traffic/simconnect/sim_ids.h"

#include <fmt/format.h>
#include <atomic>
#include <mutex>

namespace qrv {

// Carries simulator calls from the run thread to the client thread. Callers append creations and
// client events under g_simConnectMutex, and lf_onFrame, when it gets that lock, sends positions,
// events, creations and removals in this order and empties each list after sending it. The user
// aircraft's data request takes a shorter way: it goes out at once if the lock is free, otherwise
// an atomic flag leaves it to a frame. Once g_simConnectFailed is set, a frame discards what is
// queued instead of sending it.
std::vector<CreateRequest> g_simCreateList;
std::vector<ClientEvent> g_simClientEvents;
std::vector<std::uint32_t> g_simRemoveList;
PosUpdateBuffers g_posUpdateBuffers;
std::vector<PendingCreate> g_pendingCreates;
std::vector<std::uint32_t> g_addedObjectIds;

namespace {
// A user data request the run thread left to the client thread's frame.
std::atomic<bool> s_userAcDataRequestDue{false};
} // namespace

void lf_requestUserAcData()
{
    if (sim::failed(sim::requestDataOnSimObject(g_simConnectHandle, kReqUserAcData, kDefUserAcData, sim::kUserObject,
                                                sim::Period::Once, 0, 0, 0, 0))) {
        gf_logError("SimConnect request user ac position fails");
        gf_simConnectRequestError();
    }
}

void gf_requestUserAcDataOrLeaveToFrame()
{
    // The caller must not hold g_simConnectMutex already, since std::mutex is not recursive. When
    // the try fails only a flag is set, so several requests missed before the next frame become a
    // single one.
    std::unique_lock lock(g_simConnectMutex, std::try_to_lock);
    if (lock.owns_lock())
        lf_requestUserAcData();
    else
        s_userAcDataRequestDue.store(true);
}

void gf_clearUserAcDataRequestDue()
{
    // Needs no lock: the flag is atomic and stands apart from the queues.
    s_userAcDataRequestDue.store(false);
}

void gf_queueCreateRequest(const CreateRequest& request)
{
    std::lock_guard lock(g_simConnectMutex);
    g_simCreateList.push_back(request);
}

void lf_appendClientEvent(std::uint32_t oid, std::uint32_t eventId, std::uint32_t data)
{
    // Takes no lock itself, so that gf_setLights can append several events under one lock. Without
    // the lock held, the push could reallocate the vector while a frame walks it.
    g_simClientEvents.push_back(ClientEvent{oid, eventId, data});
}

void gf_queueClientEvent(std::uint32_t oid, std::uint32_t eventId, std::uint32_t data)
{
    std::lock_guard lock(g_simConnectMutex);
    lf_appendClientEvent(oid, eventId, data);
}

void gf_engineAutoStart(std::uint32_t oid)
{
    gf_queueClientEvent(oid, kEvEngineAutoStart, 0);
}

void gf_engineAutoShutdown(std::uint32_t oid)
{
    gf_queueClientEvent(oid, kEvEngineAutoShutdown, 0);
}

void gf_setNavLights(std::uint32_t oid, std::uint32_t on)
{
    gf_queueClientEvent(oid, kEvNavLights, on);
}

void gf_setCabinLights(std::uint32_t oid, std::uint32_t on)
{
    gf_queueClientEvent(oid, kEvCabinLights, on);
}

void gf_setLights(std::uint32_t oid, const std::array<std::uint32_t, 7>& lights)
{
    // Translates positions in the array to event ids. The ids do not follow the array's order (nav
    // is 208, beacon 207, landing 211), so they cannot be computed from the index.
    static constexpr std::uint32_t kOrder[7] = {kEvNavLights, kEvBeaconLights, kEvLandingLights, kEvTaxiLights,
                                                kEvStrobes,   kEvLogoLights,   kEvCabinLights};
    // One lock spans all seven events, so a frame sends either the whole set or none of it.
    // Calling gf_queueClientEvent in the loop would lock the same mutex twice.
    std::lock_guard lock(g_simConnectMutex);
    for (std::size_t i = 0; i < lights.size(); ++i)
        lf_appendClientEvent(oid, kOrder[i], lights[i]);
}

void gf_clearPosUpdateBuffers()
{
    std::lock_guard lock(g_simConnectMutex);
    for (auto& b : g_posUpdateBuffers.buffers)
        b.clear();
}

void lf_createAiAc(const CreateRequest& request)
{
    const std::string title(request.title);
    if (sim::failed(sim::aiCreateNonAtcAircraft(g_simConnectHandle, title, request.cs, request.initPos, kReqCreate))) {
        gf_logError("! Simcon call to create ac in sim failed, hexid:{}, liv: '{}', callsign: {})",
                    request.hexid, title, request.cs);
        // A creation that could not be sent leaves no entry in g_pendingCreates, as no aircraft
        // will come of it.
        gf_simConnectRequestError();
        return;
    }
    // The packet id must be read right after the creation call: any other call on the handle in
    // between would make it the id of that call. If it cannot be read, the creation is still
    // recorded, with id 0.
    std::uint32_t packetId = 0;
    if (sim::getLastSentPacketId(g_simConnectHandle, &packetId) != sim::kOk) {
        gf_logError("GetLastSentPacketID");
        packetId = 0;
    }
    g_pendingCreates.push_back(PendingCreate{packetId, request.hexid, request.cs});
}

void lf_removeAiAc(std::uint32_t oid)
{
    // Object ids up to and including the user's own are not removed, only logged. With a user id
    // of 1, a request for id 1 makes no simulator call and one for id 2 does.
    if (oid > g_userObjectId) {
        if (sim::failed(sim::aiRemoveObject(g_simConnectHandle, oid, kReqRemove))) {
            gf_logError("{} !SimConnect call to remove AI ac from sim failed, id {}?", gf_utcClockText(),
                        oid);
            gf_simConnectRequestError();
        }
        return;
    }
    gf_logError("SimConnect call to remove ac with objectid {}", oid);
}

void lf_onFrame()
{
    // The frame never waits: with the lock busy this frame sends nothing and the queues stay.
    std::unique_lock lock(g_simConnectMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    // After a failure the queued calls are dropped, not kept, so they neither pile up nor reach
    // the simulator later. The request flag goes with them.
    if (g_simConnectFailed) {
        g_posUpdateBuffers.consumer->clear();
        g_simClientEvents.clear();
        g_simCreateList.clear();
        g_simRemoveList.clear();
        s_userAcDataRequestDue.store(false);
        return;
    }
    const sim::Handle handle = g_simConnectHandle;
    const std::uint32_t userOid = g_userObjectId;
    // The same id rule as in lf_removeAiAc keeps a queued position from moving the user's
    // aircraft.
    for (const auto& p : *g_posUpdateBuffers.consumer)
        if (p.oid > userOid)
            sim::setDataOnSimObject(handle, kDefPosition, p.oid, 0, 0, kPositionDataSize, p.data.data());
    // Emptied after sending, so that a frame coming before new positions does not send the old
    // ones again.
    g_posUpdateBuffers.consumer->clear();

    for (const auto& e : g_simClientEvents) {
        // Flaps only move on an aircraft that AI does not fly.
        if (e.eventId == kEvFlaps)
            sim::aiReleaseControl(handle, e.oid, kReqReleaseControl);
        // A failed event only sets the status line; the loop goes on with the next event and the
        // failure mark is not set here.
        if (sim::failed(sim::transmitClientEvent(handle, e.oid, e.eventId, e.data, kGroupAi, 0))) {
            gf_setStatus(fmt::format("SimConnect TransmitClientEvent: {} fails", e.eventId), true);
        } else if (e.eventId == kEvFlaps) {
            // Control is released a second time after the flaps event, but only if that event was
            // sent.
            sim::aiReleaseControl(handle, e.oid, kReqReleaseControl);
        }
    }
    g_simClientEvents.clear();

    for (const auto& r : g_simCreateList)
        lf_createAiAc(r);
    g_simCreateList.clear();

    for (const auto oid : g_simRemoveList)
        lf_removeAiAc(oid);
    g_simRemoveList.clear();

    // exchange reads and clears the flag in one step, so a request stored just after it waits for
    // the next frame and is not lost. The failure mark is tested again because a creation or
    // removal above may have set it.
    if (s_userAcDataRequestDue.exchange(false) && !g_simConnectFailed)
        lf_requestUserAcData();
}

} // namespace qrv
