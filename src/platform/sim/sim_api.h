// The simulator client API: the calls the program makes to the flight simulator and the message records
// the simulator sends back. On this platform the calls go to the in-process stand-in simulator
// (platform/sim/stand_in.h) installed with sim::installWorld; with none installed, open fails as it would
// when no simulator runs.
//
// Calls are asynchronous in the simulator's sense: a call that is accepted returns kOk and its errors come
// back later as an exception message carrying the call's packet id (getLastSentPacketId). A negative
// result means the call did not get through (no connection, closed connection, or a refused call).
// Every message begins with a RecvHeader; its size field is the size of the whole message in bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace qrv::sim {

using Handle = std::uint64_t; // 0: no connection
using Result = std::int32_t;  // negative: failure

inline constexpr Result kOk = 0;
inline constexpr Result kFail = -2147467259; // the generic failure code
inline constexpr bool failed(Result r) { return r < 0; }

// Object id 0 in a request on one object means the user's aircraft.
inline constexpr std::uint32_t kUserObject = 0;

// Data types of a definition field.
enum class DataType : std::uint32_t {
    Invalid = 0,
    Int32 = 1,
    Int64 = 2,
    Float32 = 3,
    Float64 = 4,
    String8 = 5,
    String32 = 6,
    String64 = 7,
    String128 = 8,
    String256 = 9,
    String260 = 10,
    StringV = 11, // zero-terminated text of any length
};
// Bytes a field of the type takes in a data block; 0 for StringV (its length is the text's plus one).
std::uint32_t fixedSize(DataType type);

enum class Period : std::uint32_t { Never = 0, Once = 1, VisualFrame = 2, SimFrame = 3, Second = 4 };

enum class ObjectType : std::uint32_t { User = 0, All = 1, Aircraft = 2, Helicopter = 3, Boat = 4, Ground = 5 };

// Exception numbers of exception messages.
enum class Exception : std::uint32_t {
    None = 0,
    Error = 1,
    SizeMismatch = 2,
    UnrecognizedId = 3,
    Unopened = 4,
    VersionMismatch = 5,
    NameUnrecognized = 7,
    TooManyObjects = 11,
    InvalidDataType = 15,
    InvalidDataSize = 19,
    CreateObjectFailed = 22,
    LoadFlightPlanFailed = 23,
    OperationInvalidForObjectType = 24,
};

// Message ids.
enum class RecvId : std::uint32_t {
    Null = 0,
    Exception = 1,
    Open = 2,
    Quit = 3,
    Event = 4,
    EventObjectAddRemove = 5,
    EventFilename = 6,
    EventFrame = 7,
    SimObjectData = 8,
    SimObjectDataByType = 9,
    AssignedObjectId = 12,
    ClientData = 16,
};

struct RecvHeader {
    std::uint32_t size = 0;    // bytes of the whole message
    std::uint32_t version = 1; // version of the message layout
    RecvId id = RecvId::Null;
};

struct RecvOpen {
    RecvHeader header;
    char applicationName[256] = {}; // the simulator's name, zero-terminated
    std::uint32_t appVersionMajor = 0;
    std::uint32_t appVersionMinor = 0;
    std::uint32_t appBuildMajor = 0;
    std::uint32_t appBuildMinor = 0;
    std::uint32_t apiVersionMajor = 0;
    std::uint32_t apiVersionMinor = 0;
    std::uint32_t apiBuildMajor = 0;
    std::uint32_t apiBuildMinor = 0;
};

struct RecvQuit {
    RecvHeader header;
};

struct RecvException {
    RecvHeader header;
    Exception exception = Exception::None;
    std::uint32_t sendId = 0; // packet id of the call that failed, 0 when unknown
    std::uint32_t index = 0;  // index of the argument that failed
};

struct RecvEvent {
    RecvHeader header;
    std::uint32_t groupId = 0xFFFFFFFFu; // 0xFFFFFFFF: no group (system events)
    std::uint32_t eventId = 0;           // the client's id of the event
    std::uint32_t data = 0;
};

struct RecvEventObjectAddRemove {
    RecvEvent event;       // data: the object id
    ObjectType objectType = ObjectType::Aircraft;
};

struct RecvEventFilename {
    RecvEvent event;
    char fileName[260] = {};
    std::uint32_t flags = 0;
};

struct RecvEventFrame {
    RecvEvent event;
    float frameRate = 0.0f;
    float simSpeed = 1.0f;
};

// Answer to a data request (id SimObjectData or SimObjectDataByType); the definition's data block
// follows the record directly (at offset sizeof(RecvSimObjectData)).
struct RecvSimObjectData {
    RecvHeader header;
    std::uint32_t requestId = 0;
    std::uint32_t objectId = 0;
    std::uint32_t defineId = 0;
    std::uint32_t flags = 0;
    std::uint32_t entryNumber = 0; // 1-based, for answers by type
    std::uint32_t outOf = 0;
    std::uint32_t defineCount = 0;
};
static_assert(sizeof(RecvSimObjectData) % 8 == 0, "the data block starts 8-byte aligned");

// Reads a record of type T from a received message: nothing when the message is shorter than T or its
// header's size disagrees with the size the library passed.
template <class T>
std::optional<T> readRecord(const RecvHeader* message, std::uint32_t size)
{
    if (message == nullptr || size < sizeof(T) || message->size != size)
        return std::nullopt;
    T record;
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(static_cast<void*>(&record), static_cast<const void*>(message), sizeof(T));
    return record;
}

// The data block of a data message: the bytes after the record, within the message.
std::span<const std::byte> dataBlock(const RecvHeader* message, std::uint32_t size);

// Position of a new AI object.
struct InitPosition {
    double latitude = 0.0;  // degrees
    double longitude = 0.0; // degrees
    double altitude = 0.0;  // feet
    double pitch = 0.0;     // degrees
    double bank = 0.0;      // degrees
    double heading = 0.0;   // degrees true
    std::uint32_t onGround = 0;
    std::uint32_t airspeed = 0; // knots
};

using DispatchProc = void (*)(const RecvHeader* message, std::uint32_t size, void* context);

// Opens a connection under the application name; the simulator answers with an Open message.
Result open(Handle* handle, std::string_view applicationName);
Result close(Handle handle);
// Calls proc once for every message received since the previous call, on the calling thread.
Result callDispatch(Handle handle, DispatchProc proc, void* context);

Result subscribeToSystemEvent(Handle handle, std::uint32_t eventId, std::string_view eventName);
// datumId is accepted and unused (-1: none); an empty units text means a field without units.
Result addToDataDefinition(Handle handle, std::uint32_t defineId, std::string_view datumName,
                           std::string_view unitsName, DataType type, float epsilon, std::uint32_t datumId);
Result mapClientEventToSimEvent(Handle handle, std::uint32_t eventId, std::string_view eventName);
Result addClientEventToNotificationGroup(Handle handle, std::uint32_t groupId, std::uint32_t eventId,
                                         bool maskable);
Result setNotificationGroupPriority(Handle handle, std::uint32_t groupId, std::uint32_t priority);
Result requestDataOnSimObject(Handle handle, std::uint32_t requestId, std::uint32_t defineId,
                              std::uint32_t objectId, Period period, std::uint32_t flags, std::uint32_t origin,
                              std::uint32_t interval, std::uint32_t limit);
Result requestDataOnSimObjectType(Handle handle, std::uint32_t requestId, std::uint32_t defineId,
                                  std::uint32_t radiusMetres, ObjectType type);
Result setDataOnSimObject(Handle handle, std::uint32_t defineId, std::uint32_t objectId, std::uint32_t flags,
                          std::uint32_t arrayCount, std::uint32_t unitSize, const void* data);
Result transmitClientEvent(Handle handle, std::uint32_t objectId, std::uint32_t eventId, std::uint32_t data,
                           std::uint32_t groupId, std::uint32_t flags);
Result aiCreateNonAtcAircraft(Handle handle, std::string_view title, std::string_view tailNumber,
                              const InitPosition& position, std::uint32_t requestId);
Result aiReleaseControl(Handle handle, std::uint32_t objectId, std::uint32_t requestId);
Result aiRemoveObject(Handle handle, std::uint32_t objectId, std::uint32_t requestId);
// The plan's path without its ".pln" extension (a path that already ends in ".pln" is taken as it is).
Result aiSetAircraftFlightPlan(Handle handle, std::uint32_t objectId, std::string_view flightPlanPath,
                               std::uint32_t requestId);
// Packet id of the last call made on the connection; kOk on success.
Result getLastSentPacketId(Handle handle, std::uint32_t* packetId);
// Tells the simulator which traffic address the program flies the object for. Only the stand-in's trace
// shows it (a simulator without the call ignores it); it changes nothing in the world.
Result noteObjectAddress(Handle handle, std::uint32_t objectId, std::uint32_t address);

} // namespace qrv::sim
