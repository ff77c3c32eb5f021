// The client API's calls, handed to the installed stand-in world.
#include "platform/sim/sim_api.h"

#include "platform/sim/stand_in.h"

#include <mutex>

namespace qrv::sim {

namespace {
// Guards only the pointer below, not the world behind it: the lock is held while the pointer is
// copied or replaced and is gone before a call is forwarded.
std::mutex g_worldMutex;
std::shared_ptr<World> g_world;
} // namespace

// Replaces the world for later calls; a null pointer makes them fail with kFail again. A call
// already under way finishes on the former world, since it holds its own reference. Handles are
// not translated: one opened on the former world is passed as it is to the new one.
void installWorld(std::shared_ptr<World> world)
{
    std::lock_guard lock(g_worldMutex);
    g_world = std::move(world);
}

// Hands out a copy of the pointer, so the world stays alive for the caller even when another
// thread installs a different one meanwhile.
std::shared_ptr<World> installedWorld()
{
    std::lock_guard lock(g_worldMutex);
    return g_world;
}

// The world is installed last, so no API call can reach it before its scenario is loaded and its
// trace, if wanted, is started. If loading throws, the world installed before stays in place.
std::shared_ptr<World> gf_startStandIn(const std::filesystem::path& scenarioFile,
                                       const std::filesystem::path& traceFile)
{
    auto world = std::make_shared<World>(gf_loadScenario(scenarioFile));
    if (!traceFile.empty())
        world->startTrace(traceFile);
    world->startRealTime();
    installWorld(world);
    return world;
}

// The result 0 covers both StringV and Invalid, so a caller that must tell them apart has to look
// at the type itself. The switch has no default, which lets compiler warnings point out a type
// added to the enum but not here.
std::uint32_t fixedSize(DataType type)
{
    switch (type) {
    case DataType::Int32:
    case DataType::Float32:
        return 4;
    case DataType::Int64:
    case DataType::Float64:
    case DataType::String8:
        return 8;
    case DataType::String32:
        return 32;
    case DataType::String64:
        return 64;
    case DataType::String128:
        return 128;
    case DataType::String256:
        return 256;
    case DataType::String260:
        return 260;
    case DataType::StringV:
    case DataType::Invalid:
        break;
    }
    return 0;
}

std::span<const std::byte> dataBlock(const RecvHeader* message, std::uint32_t size)
{
    // The order of the tests matters: the header is read only once the pointer is known to be
    // non-null and the passed size to exceed the record.
    if (message == nullptr || size <= sizeof(RecvSimObjectData) || message->size != size)
        return {};
    const auto* bytes = reinterpret_cast<const std::byte*>(message);
    // The record takes 40 bytes (12 of header, seven fields of 4), so a message of 56 gives 16
    // bytes from offset 40, and one of exactly 40 gives an empty span. The span points into the
    // message and is valid only as long as that is.
    return {bytes + sizeof(RecvSimObjectData), size - sizeof(RecvSimObjectData)};
}

// With no world installed every call fails, as it does when no simulator is running.
#define QRV_SIM_FORWARD(call)                                                                              \
    const auto world = installedWorld();                                                                   \
    if (!world)                                                                                            \
        return kFail;                                                                                      \
    return world->call

// The handle is set to 0 before forwarding, so without a world the caller is left with "no
// connection" rather than an old number.
Result open(Handle* handle, std::string_view applicationName)
{
    if (handle == nullptr)
        return kFail;
    *handle = 0;
    QRV_SIM_FORWARD(open(handle, applicationName));
}

// Takes the handle by value: the caller's variable keeps its number and must be reset there.
Result close(Handle handle)
{
    QRV_SIM_FORWARD(close(handle));
}

// No lock of this layer is held while proc runs, so proc may itself make API calls.
Result callDispatch(Handle handle, DispatchProc proc, void* context)
{
    QRV_SIM_FORWARD(callDispatch(handle, proc, context));
}

Result subscribeToSystemEvent(Handle handle, std::uint32_t eventId, std::string_view eventName)
{
    QRV_SIM_FORWARD(subscribeToSystemEvent(handle, eventId, eventName));
}

Result addToDataDefinition(Handle handle, std::uint32_t defineId, std::string_view datumName,
                           std::string_view unitsName, DataType type, float /*epsilon*/, std::uint32_t /*datumId*/)
{
    QRV_SIM_FORWARD(addToDataDefinition(handle, defineId, datumName, unitsName, type));
}

Result mapClientEventToSimEvent(Handle handle, std::uint32_t eventId, std::string_view eventName)
{
    QRV_SIM_FORWARD(mapClientEventToSimEvent(handle, eventId, eventName));
}

Result addClientEventToNotificationGroup(Handle handle, std::uint32_t groupId, std::uint32_t eventId,
                                         bool maskable)
{
    QRV_SIM_FORWARD(addClientEventToNotificationGroup(handle, groupId, eventId, maskable));
}

Result setNotificationGroupPriority(Handle handle, std::uint32_t groupId, std::uint32_t priority)
{
    QRV_SIM_FORWARD(setNotificationGroupPriority(handle, groupId, priority));
}

// Only the period is passed on for timing; flags, origin, interval and limit have no effect here.
Result requestDataOnSimObject(Handle handle, std::uint32_t requestId, std::uint32_t defineId,
                              std::uint32_t objectId, Period period, std::uint32_t /*flags*/,
                              std::uint32_t /*origin*/, std::uint32_t /*interval*/, std::uint32_t /*limit*/)
{
    QRV_SIM_FORWARD(requestDataOnSimObject(handle, requestId, defineId, objectId, period));
}

Result requestDataOnSimObjectType(Handle handle, std::uint32_t requestId, std::uint32_t defineId,
                                  std::uint32_t radiusMetres, ObjectType type)
{
    QRV_SIM_FORWARD(requestDataOnSimObjectType(handle, requestId, defineId, radiusMetres, type));
}

// unitSize is the only size that goes along with data, as arrayCount is dropped.
Result setDataOnSimObject(Handle handle, std::uint32_t defineId, std::uint32_t objectId, std::uint32_t /*flags*/,
                          std::uint32_t /*arrayCount*/, std::uint32_t unitSize, const void* data)
{
    QRV_SIM_FORWARD(setDataOnSimObject(handle, defineId, objectId, unitSize, data));
}

Result transmitClientEvent(Handle handle, std::uint32_t objectId, std::uint32_t eventId, std::uint32_t data,
                           std::uint32_t groupId, std::uint32_t /*flags*/)
{
    QRV_SIM_FORWARD(transmitClientEvent(handle, objectId, eventId, data, groupId));
}

Result aiCreateNonAtcAircraft(Handle handle, std::string_view title, std::string_view tailNumber,
                              const InitPosition& position, std::uint32_t requestId)
{
    QRV_SIM_FORWARD(aiCreateNonAtcAircraft(handle, title, tailNumber, position, requestId));
}

Result aiReleaseControl(Handle handle, std::uint32_t objectId, std::uint32_t requestId)
{
    QRV_SIM_FORWARD(aiReleaseControl(handle, objectId, requestId));
}

Result aiRemoveObject(Handle handle, std::uint32_t objectId, std::uint32_t requestId)
{
    QRV_SIM_FORWARD(aiRemoveObject(handle, objectId, requestId));
}

Result aiSetAircraftFlightPlan(Handle handle, std::uint32_t objectId, std::string_view flightPlanPath,
                               std::uint32_t requestId)
{
    QRV_SIM_FORWARD(aiSetAircraftFlightPlan(handle, objectId, flightPlanPath, requestId));
}

// Without a world, packetId is left unwritten, so check the result before using it.
Result getLastSentPacketId(Handle handle, std::uint32_t* packetId)
{
    if (packetId == nullptr)
        return kFail;
    QRV_SIM_FORWARD(getLastSentPacketId(handle, packetId));
}

Result noteObjectAddress(Handle handle, std::uint32_t objectId, std::uint32_t address)
{
    QRV_SIM_FORWARD(noteObjectAddress(handle, objectId, address));
}

#undef QRV_SIM_FORWARD

} // namespace qrv::sim
