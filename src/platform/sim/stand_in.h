// The stand-in simulator: a thread-safe in-process world behind the client API of platform/sim/sim_api.h.
// It holds the user's aircraft (driven by a scenario, optionally along a timed path) and the AI objects
// the program creates; it answers data requests field by field from the definitions the program built,
// raises the system events, and can be told to refuse or fail calls, send exceptions, jump the user or
// quit, so that every error path of the program can be driven.
//
// Time: in real-time mode a thread of the world steps it at its frame rate; in tests the world stands
// still until step() or advanceSeconds() is called (a stepped clock). Both use the same frame step: one
// "Frame" event per frame, "once" requests answered on the next frame, "every second" requests and the
// trace on every whole second of world time.
#pragma once

#include "platform/sim/sim_api.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qrv::sim {

// One point of the user's timed path; between points the aircraft moves linearly.
struct PathPoint {
    double t = 0.0; // seconds of world time
    double lat = 0.0;
    double lon = 0.0;
    double altFt = 0.0;
    double headingDeg = 0.0;
    double groundSpeedKt = 0.0;
    bool onGround = false;
};

struct UserAircraft {
    std::string title;
    std::string atcModel;
    std::string atcId;
    std::uint32_t objectId = 1;
    double lat = 0.0;
    double lon = 0.0;
    double altFt = 0.0;
    double headingDeg = 0.0;
    double groundSpeedKt = 0.0;
    bool onGround = true;
    std::vector<PathPoint> path; // sorted by t; empty: the aircraft stands where it is
};

struct Scenario {
    std::string simulatorName = "Lockheed Martin Prepar3D v5";
    std::array<std::uint32_t, 4> simulatorVersion = {5, 4, 9, 28482}; // major, minor, build major, minor
    double frameRate = 30.0;            // frames per second of world time
    double terrainElevationFt = 0.0;    // flat ground everywhere
    std::int64_t startUtc = 1798200000; // world time 0, seconds since 1970
    bool flightRunning = true;          // "Sim" state at the start
    double aiStaticCgFt = 8.0;          // static data of every AI object
    double aiStaticPitchDeg = 0.5;
    std::vector<std::string> liveryTitles; // titles that can be created
    UserAircraft user;
};

// Reads a scenario file (JSON); throws std::runtime_error naming the file and the fault.
Scenario gf_loadScenario(const std::filesystem::path& file);
Scenario gf_parseScenario(const std::string& jsonText);

// The calls the program makes, for refusing them on purpose.
enum class Call : std::uint32_t {
    Open,
    Close,
    SubscribeToSystemEvent,
    AddToDataDefinition,
    MapClientEvent,
    AddToNotificationGroup,
    SetGroupPriority,
    RequestData,
    RequestDataByType,
    SetData,
    TransmitClientEvent,
    AiCreate,
    AiReleaseControl,
    AiRemove,
    AiSetFlightPlan,
    GetLastSentPacketId,
    Count,
};

// A client event the program sent, as recorded by the world.
struct RecordedEvent {
    double time = 0.0; // world seconds
    std::uint32_t objectId = 0;
    std::string name; // simulator event name, upper case
    std::uint32_t data = 0;
};

// What the world knows of one object (copies for tests and the trace).
struct ObjectState {
    std::uint32_t id = 0;
    bool isUser = false;
    std::string title;
    std::string atcId;
    std::string atcModel;
    double lat = 0.0;
    double lon = 0.0;
    double altFt = 0.0;
    double pitchRad = 0.0;
    double bankRad = 0.0;
    double headingRad = 0.0;
    double verticalSpeedFps = 0.0;
    double airspeedKt = 0.0;
    double groundSpeedKt = 0.0;
    bool onGround = false;
    double staticCgFt = 0.0;
    double staticPitchRad = 0.0;
    std::int64_t lightStates = 0;
    double spoilersPct = 0.0;
    std::array<double, 2> throttlePct = {0.0, 0.0};
    std::uint32_t gear = 1;
    std::uint32_t flaps = 0;
    bool enginesRunning = false;
    bool frozenLatLon = false;
    bool frozenAltitude = false;
    bool frozenAttitude = false;
    std::uint32_t controlReleases = 0;
    std::string flightPlan;
    std::uint32_t positionSets = 0; // data definitions written to the object
    std::uint32_t address = 0;      // the traffic address the program gave for it (0: none)
};

class World : public std::enable_shared_from_this<World> {
public:
    explicit World(Scenario scenario);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // --- driving the world (tests, the program's start-up) ---
    void step(std::uint32_t frames = 1);
    void advanceSeconds(double seconds);
    double now() const; // world seconds since the start
    void startRealTime();
    static constexpr const char* kFrameThreadName = "mrl-sim-frame"; // the real-time frame thread
    void stopRealTime();

    // The next count calls of the kind return kFail and do nothing (Open: the connection is refused).
    void failCalls(Call call, std::uint32_t count);
    // An exception message to every open connection.
    void sendException(Exception exception, std::uint32_t sendId, std::uint32_t index);
    // Puts the user's aircraft somewhere else at once and ends its timed path.
    void jumpUser(double lat, double lon);
    void setUserOnGround(bool onGround, double altFt);
    // "Sim" event with 1 (a flight runs) or 0 to every subscriber.
    void setFlightRunning(bool running);
    void raisePositionChanged();
    // A flight was loaded: the "FlightLoaded" event with the file name.
    void loadFlight(const std::string& fileName);
    // The simulator ends: a quit message to every connection; from then on every call fails.
    void quit();
    // Writes one CSV line per object every world second from now on.
    void startTrace(const std::filesystem::path& file);
    void stopTrace();

    // --- looking at the world ---
    std::vector<ObjectState> objects() const; // user first, then AI objects by id
    std::optional<ObjectState> object(std::uint32_t id) const;
    // The client events sent, oldest first (at most kRecordedEventEntries: the most recent ones).
    std::vector<RecordedEvent> recordedEvents() const;
    static constexpr std::size_t kRecordedEventEntries = 4096;
    // The connection's last calls in order (at most kCallLogEntries), one text each
    // ("SubscribeToSystemEvent 201 Sim", ...), and how many calls it made in all.
    std::vector<std::string> callLog(Handle handle) const;
    std::uint64_t callCount(Handle handle) const;
    // A running program makes hundreds of calls a frame: only the recent ones are kept.
    static constexpr std::size_t kCallLogEntries = 4096;
    std::vector<Handle> connections() const;
    std::size_t pendingMessages(Handle handle) const;
    std::uint32_t framesSent() const;
    std::uint32_t refusalsLeft(Call call) const;
    const Scenario& scenario() const { return scenario_; }
    // Seconds the client API's calls spent inside the world (lock held) since it was made: the work a
    // real simulator does in its own process, which here runs on the caller's thread.
    double callWorkSeconds() const;

    // --- the client API's calls (sim_api.cpp forwards here) ---
    Result open(Handle* handle, std::string_view applicationName);
    Result close(Handle handle);
    Result callDispatch(Handle handle, DispatchProc proc, void* context);
    Result subscribeToSystemEvent(Handle handle, std::uint32_t eventId, std::string_view eventName);
    Result addToDataDefinition(Handle handle, std::uint32_t defineId, std::string_view datumName,
                               std::string_view unitsName, DataType type);
    Result mapClientEventToSimEvent(Handle handle, std::uint32_t eventId, std::string_view eventName);
    Result addClientEventToNotificationGroup(Handle handle, std::uint32_t groupId, std::uint32_t eventId,
                                             bool maskable);
    Result setNotificationGroupPriority(Handle handle, std::uint32_t groupId, std::uint32_t priority);
    Result requestDataOnSimObject(Handle handle, std::uint32_t requestId, std::uint32_t defineId,
                                  std::uint32_t objectId, Period period);
    Result requestDataOnSimObjectType(Handle handle, std::uint32_t requestId, std::uint32_t defineId,
                                      std::uint32_t radiusMetres, ObjectType type);
    Result setDataOnSimObject(Handle handle, std::uint32_t defineId, std::uint32_t objectId,
                              std::uint32_t unitSize, const void* data);
    Result transmitClientEvent(Handle handle, std::uint32_t objectId, std::uint32_t eventId, std::uint32_t data,
                               std::uint32_t groupId);
    Result aiCreateNonAtcAircraft(Handle handle, std::string_view title, std::string_view tailNumber,
                                  const InitPosition& position, std::uint32_t requestId);
    Result aiReleaseControl(Handle handle, std::uint32_t objectId, std::uint32_t requestId);
    Result aiRemoveObject(Handle handle, std::uint32_t objectId, std::uint32_t requestId);
    Result aiSetAircraftFlightPlan(Handle handle, std::uint32_t objectId, std::string_view path,
                                   std::uint32_t requestId);
    Result getLastSentPacketId(Handle handle, std::uint32_t* packetId);
    Result noteObjectAddress(Handle handle, std::uint32_t objectId, std::uint32_t address);

    struct Field;
    struct Request;
    struct Connection;
    struct Object;

private:
    Connection* lf_connection(Handle handle);
    const Connection* lf_connection(Handle handle) const;
    // A position call (SetDataOnSimObject) is logged by its two ids, written out only when the log is read.
    struct SetDataIds {
        std::uint32_t defineId = 0;
        std::uint32_t objectId = 0;
    };
    Connection* lf_beginCall(Handle handle, Call call, std::string_view logText, const SetDataIds* ids = nullptr);
    bool lf_refused(Call call);
    Object* lf_object(std::uint32_t id);
    void lf_indexObject(std::uint32_t id, Object* object); // nullptr: the object is gone
    // The AI object with that id, or none after the exception the simulator sends for it.
    Object* lf_aiObject(Connection& c, std::uint32_t objectId);
    void lf_frame();
    void lf_moveUser();
    void lf_answer(Connection& c, const Request& r, bool byType);
    void lf_sendData(Connection& c, const Request& r, const Object& o, RecvId id, std::uint32_t entry,
                     std::uint32_t outOf);
    void lf_sendException(Connection& c, Exception e, std::uint32_t sendId, std::uint32_t index);
    void lf_sendSystemEvent(const std::string& name, std::uint32_t data, std::uint32_t objectId);
    void lf_writeTrace();
    void lf_flushTrace(); // writes what lf_writeTrace formatted, with mutex_ not held
    class CallLock;
    void lf_applyClientEvent(Object& o, const std::string& name, std::uint32_t data);

    mutable std::mutex mutex_;
    Scenario scenario_;
    std::map<Handle, std::unique_ptr<Connection>> connections_;
    std::map<std::uint32_t, std::unique_ptr<Object>> objects_; // the user's aircraft and the AI objects
    // The same objects by id for the calls, sorted by id in one block of memory: hundreds of positions
    // a frame are set by id, and a search here finds them without a cache miss per step.
    std::vector<std::pair<std::uint32_t, Object*>> objectIndex_;
    std::set<std::string> liveryTitles_;                       // upper case
    std::deque<RecordedEvent> recorded_; // bounded by kRecordedEventEntries
    std::array<std::uint32_t, static_cast<std::size_t>(Call::Count)> refusals_{};
    std::uint64_t frame_ = 0;
    std::uint32_t framesSent_ = 0;
    std::uint32_t nextAiId_ = 0;
    bool flightRunning_ = true;
    bool quit_ = false;
    bool pathActive_ = true;
    std::int64_t lastTraceSecond_ = -1;
    // The trace's rows are formatted under mutex_ and written under traceMutex_ alone: a write that
    // waits for the disk must not hold up the program's calls.
    bool tracing_ = false;
    std::string traceRows_;
    std::mutex traceMutex_;
    std::ofstream trace_; // traceMutex_
    mutable std::atomic<std::uint64_t> callWorkNs_{0};
    std::jthread realTime_;
};

// The program's simulator on this platform: the scenario's world installed and run in real time, with
// a trace when a trace file is given. Throws std::runtime_error for a bad scenario or trace file.
std::shared_ptr<World> gf_startStandIn(const std::filesystem::path& scenarioFile,
                                       const std::filesystem::path& traceFile = {});

// The world the client API talks to; nullptr: no simulator (open fails).
void installWorld(std::shared_ptr<World> world);
std::shared_ptr<World> installedWorld();

} // namespace qrv::sim
