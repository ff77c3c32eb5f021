// The simulator client thread: connect (retried every 100 ms), set up, dispatch every millisecond.
#include "traffic/simconnect/sim_client.h"

#include "foundation/error.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/sim_shell.h"
#include "foundation/stop.h"
#include "foundation/time_texts.h"
#include "foundation/version.h"
#include "foundation/window_state.h"
#include "platform/ui/post.h"
#include "traffic/simconnect/sim_dispatch.h"
#include "traffic/simconnect/sim_ids.h"
#include "traffic/simconnect/sim_queue.h"
#include "traffic/simconnect/user_aircraft.h"

#include <chrono>
#include <fmt/format.h>

namespace qrv {

// Runs the simulator connection on a thread of its own: SimClient waits for the simulator,
// registers events and data definitions, then dispatches messages until asked to stop. This mutex
// guards the published handle and the create, remove, event and position queues shared with other
// threads; the aircraft data has its own mutex. The remaining client state is touched without a
// lock, so initialising and resetting join the thread first. Each run goes through reset, queue
// set-up, start, stop request and join.
std::mutex g_simConnectMutex;
std::jthread g_simClientThread;
// The handle as other threads see it, 0 while there is no connection. SimClient works with its own
// copy and publishes it here under g_simConnectMutex.
sim::Handle g_simConnectHandle = 0;
std::atomic<bool> g_simConnectFailed{false};
std::atomic<bool> g_simRunning{false};
std::atomic<std::uint32_t> g_userObjectId{2};
std::atomic<std::uint32_t> g_p3dVersion{5};
std::mutex g_userAcDataMutex;
UserAcData g_userAcData;

namespace {

constexpr auto kOpenRetryPeriod = std::chrono::milliseconds(100);
constexpr auto kDispatchPeriod = std::chrono::milliseconds(1);
constexpr std::size_t kQueueRoom = 256;
constexpr std::uint32_t kInitialUserObjectId = 2;
constexpr std::int32_t kSimConnectErrorRestartSeconds = 9;

// Set when the client thread ends, or by a request, and cleared by whoever takes it.
std::atomic<bool> g_userStandSaveRequested{false};

// Sleeps until the deadline has passed, also when a sleep ends early.
void lf_sleepUntil(std::chrono::steady_clock::time_point deadline)
{
    while (std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_until(deadline);
}

void lf_repaintPanel()
{
    ui::postMessage(ui::kStatusRepaintMessage);
}

// SimConnect delivers the values of a definition in the order they were added, so the order and
// types listed here must match the structure that receives them.
struct FieldSpec {
    const char* name;
    const char* units; // "" for none
    sim::DataType type;
};

struct DefinitionSpec {
    std::uint32_t id;
    std::vector<FieldSpec> fields;
};

using sim::DataType;

// In the order of the set-up.
const std::vector<DefinitionSpec>& lf_definitions()
{
    // Built on the first call and kept for the life of the process, so a reconnect registers the
    // same list.
    static const std::vector<DefinitionSpec> defs = {
        {kDefUserTitle, {{"TITLE", "", DataType::StringV}}},
        {kDefUserModel, {{"ATC MODEL", "", DataType::String32}}},
        {kDefUserOnGround, {{"SIM ON GROUND", "Bool", DataType::Int64}}},
        {kDefPosition,
         {{"Plane Latitude", "degree", DataType::Float64},
          {"Plane Longitude", "degree", DataType::Float64},
          {"Plane Pitch degrees", "radians", DataType::Float64},
          {"Plane Bank degrees", "radians", DataType::Float64},
          {"Plane Heading degrees true", "radians", DataType::Float64},
          {"Plane Altitude", "feet", DataType::Float64},
          {"Vertical Speed", "feet per second", DataType::Float64},
          {"Airspeed True", "knots", DataType::Float64}}},
        {kDefUserAcData,
         {{"Plane Latitude", "degree", DataType::Float64},
          {"Plane Longitude", "degree", DataType::Float64},
          {"Plane Pitch degrees", "radians", DataType::Float64},
          {"Plane Bank degrees", "radians", DataType::Float64},
          {"Plane Heading degrees true", "radians", DataType::Float64},
          {"Plane Altitude", "feet", DataType::Float64},
          {"Plane Alt Above Ground", "feet", DataType::Float64},
          {"Ground Velocity", "knots", DataType::Float64},
          {"ZULU TIME", "Seconds", DataType::Int64},
          {"ZULU DAY OF YEAR", "Number", DataType::Int64},
          {"ZULU YEAR", "Number", DataType::Int64},
          {"LIGHT STATES", "Mask", DataType::Int64}}},
        {kDefStaticData,
         {{"Static CG to Ground", "feet", DataType::Float64}, {"Static Pitch", "radians", DataType::Float64}}},
        {kDefRange,
         {{"Plane Alt Above Ground", "feet", DataType::Float64},
          {"Ground Altitude", "feet", DataType::Float64},
          {"SIM ON GROUND", "Bool", DataType::Int64},
          {"ATC ID", "", DataType::String32}}},
        {kDefControls,
         {{"SPOILERS HANDLE POSITION", "percent", DataType::Float64},
          {"GENERAL ENG THROTTLE LEVER POSITION:1", "percent", DataType::Float64},
          {"GENERAL ENG THROTTLE LEVER POSITION:2", "percent", DataType::Float64}}},
    };
    return defs;
}

struct NamedEvent {
    std::uint32_t id;
    const char* name;
};

constexpr NamedEvent kSystemEvents[] = {
    {kEvSim, "Sim"},
    {kEvObjectAdded, "ObjectAdded"},
    {kEvObjectRemoved, "ObjectRemoved"},
    {kEvPositionChanged, "PositionChanged"},
    {kEvFlightLoaded, "FlightLoaded"},
    {kEvFrame, "Frame"},
};

constexpr NamedEvent kClientEvents[] = {
    {kEvGear, "GEAR_SET"},
    {kEvEngineAutoStart, "ENGINE_AUTO_START"},
    {kEvEngineAutoShutdown, "ENGINE_AUTO_SHUTDOWN"},
    {kEvThrottle, "THROTTLE_SET"},
    {kEvFlaps, "FLAPS_SET"},
    {kEvSpoilers, "SPOILERS_SET"},
    {kEvNavLights, "NAV_LIGHTS_SET"},
    {kEvBeaconLights, "BEACON_LIGHTS_SET"},
    {kEvLandingLights, "LANDING_LIGHTS_SET"},
    {kEvTaxiLights, "TAXI_LIGHTS_SET"},
    {kEvStrobes, "STROBES_SET"},
    {kEvLogoLights, "LOGO_LIGHTS_SET"},
    {kEvCabinLights, "CABIN_LIGHTS_SET"},
    {kEvAllLightsToggle, "ALL_LIGHTS_TOGGLE"},
    {kEvFreezeLatLon, "FREEZE_LATITUDE_LONGITUDE_SET"},
    {kEvFreezeAltitude, "FREEZE_ALTITUDE_SET"},
    {kEvFreezeAttitude, "FREEZE_ATTITUDE_SET"},
};

constexpr std::uint32_t kGroupMembers[] = {
    kEvNavLights, kEvBeaconLights, kEvLandingLights, kEvTaxiLights, kEvStrobes, kEvLogoLights,
    kEvCabinLights, kEvAllLightsToggle, kEvFlaps, kEvSpoilers, kEvGear, kEvEngineAutoShutdown,
    kEvThrottle, kEvFreezeLatLon, kEvFreezeAltitude, kEvFreezeAttitude,
};
// 16 group members plus one make the 17 client events. Only the counts are compared, so an event
// added to kClientEvents alone stops the build, but a duplicate in the group would not.
static_assert(std::size(kGroupMembers) + 1 == std::size(kClientEvents), "all but ENGINE_AUTO_START");

} // namespace

UserAcData gf_userAcDataCopy()
{
    // The whole structure is copied under the lock, so the caller gets values of one update and
    // can use them without blocking the writer.
    std::lock_guard lock(g_userAcDataMutex);
    return g_userAcData;
}

void lf_setupSimConnect(sim::Handle handle)
{
    // Results are not examined: a rejected set-up call comes back as an exception message.
    for (const auto& e : kSystemEvents)
        sim::subscribeToSystemEvent(handle, e.id, e.name);
    // Fields with the same definition id are appended to one another, which makes the order of
    // these two loops the layout of the data.
    for (const auto& def : lf_definitions())
        for (const auto& f : def.fields)
            sim::addToDataDefinition(handle, def.id, f.name, f.units, f.type, 0.0f, 0xFFFFFFFFu);
    for (const auto& e : kClientEvents)
        sim::mapClientEventToSimEvent(handle, e.id, e.name);
    // Comes after the mapping because the group refers to the events by the client ids defined
    // there.
    for (const auto id : kGroupMembers)
        sim::addClientEventToNotificationGroup(handle, kGroupAi, id, true);
    sim::setNotificationGroupPriority(handle, kGroupAi, kGroupPriorityHighest);
}

void lf_closeSimConnect(sim::Handle& handle)
{
    if (handle == 0)
        return;
    if (sim::failed(sim::close(handle)))
        gf_logError("Closing SimConnect failed?!");
    else
        gf_log("SimConnect closed ok");
    // Zeroed even when closing failed, so a second call returns at once and no handle is closed
    // twice.
    handle = 0;
}

void lf_simNoLongerConnected(bool& reported)
{
    // The caller's flag lets only the first call log and request the stop. If a stop is already
    // under way, only g_simRunning changes, and the earlier exit reason stays.
    if (!reported) {
        g_simRunning = false;
        if (!g_stopRequested) {
            gf_log("{} Flight Simulator no longer connected, {} will stop ...", gf_utcClockText(),
                   kProgramName);
            gf_requestStop(ExitReason::SimWasClosed, 0);
        }
    }
    reported = true;
}

void gf_simConnectRequestError()
{
    gf_setStatus("SimConnect request error", true);
    // Set before the stop request, so code woken by the stop already finds the failure recorded.
    g_simConnectFailed = true;
    gf_requestStop(ExitReason::SimConnectError, kSimConnectErrorRestartSeconds);
}

void gf_initSimConnectQueues(std::uint32_t simVersion)
{
    gf_joinSimClient(); // the queues of the client thread are touched below
    g_p3dVersion = simVersion;
    {
        // Only capacity is set aside here; entries already queued stay.
        std::lock_guard lock(g_simConnectMutex);
        for (auto& b : g_posUpdateBuffers.buffers)
            b.reserve(kQueueRoom);
        g_simCreateList.reserve(kQueueRoom);
        g_simRemoveList.reserve(kQueueRoom);
    }
    g_pendingCreates.reserve(kQueueRoom);
    g_addedObjectIds.reserve(kQueueRoom);
    g_simConnectFailed = false;
}

// Has three phases: waiting for the simulator, dispatching, and exit steps that run on every way
// out. It takes g_simConnectMutex at the start and the end, so nobody may hold that mutex while
// joining this thread.
void SimClient(std::stop_token stop)
{
    {
        std::lock_guard lock(g_simConnectMutex);
        g_simConnectHandle = 0;
    }
    sim::Handle handle = 0; // this thread's own copy, used without the lock
    bool reported = false;
    try {
        bool firstPass = true;
        for (;;) {
            // The general stop is looked at only while waiting. Once connected, the dispatch loop
            // ends through the stop token, so gf_requestSimClientStop or gf_joinSimClient is
            // needed.
            if (gf_stopping() || stop.stop_requested())
                break;
            if (firstPass) {
                gf_setStatus(fmt::format("Waiting for Prepar3Dv{} ...", gf_p3dVersionText()), true);
                gf_flushLog();
                firstPass = false;
            }
            lf_closeSimConnect(handle);
            if (!sim::failed(sim::open(&handle, kProgramName)))
                break;
            // A failed open must not leave a value behind: the test after the loop takes any
            // handle other than 0 for a connection.
            handle = 0;
            lf_sleepUntil(std::chrono::steady_clock::now() + kOpenRetryPeriod);
        }
        // Still 0 when the stop came before the simulator answered; set-up and dispatch are then
        // skipped and only the exit steps run.
        if (handle != 0) {
            {
                std::lock_guard lock(g_simConnectMutex);
                g_simConnectHandle = handle;
            }
            lf_setupSimConnect(handle);
            // No timer resolution to raise here: a 1 ms sleep is a 1 ms sleep on this platform.
            while (!stop.stop_requested()) {
                // Messages are handled on this thread inside the callback, and slow handling
                // delays the next round, since the pause is counted from the end of the call.
                sim::callDispatch(handle, &lf_dispatchProc, nullptr);
                lf_sleepUntil(std::chrono::steady_clock::now() + kDispatchPeriod);
            }
        }
    } catch (const UserErrorException& e) {
        // The error stays shown; no stop is requested, the user has to act.
        gf_setError(e.what()[0] != '\0' ? e.what() : "Unknown exception");
    } catch (const std::exception& e) {
        gf_setError(e.what()[0] != '\0' ? e.what() : "Unknown exception");
        lf_simNoLongerConnected(reported);
    } catch (...) {
        gf_setError(fmt::format("Exception in {}", "SimClient"));
        lf_simNoLongerConnected(reported);
    }

    // Exit steps, on every way out.
    try {
        // Asked for even if no connection was ever made. Its exceptions are swallowed so that the
        // handle is still withdrawn and closed below.
        gf_requestUserStandSave();
    } catch (...) {
    }
    g_mainWindow.simConnected = false;
    lf_repaintPanel();
    // Under the lock: the run thread may be inside a request on this handle.
    std::lock_guard lock(g_simConnectMutex);
    // The published handle is withdrawn before closing, and the lock is held to the end of the
    // function. A thread that waits for it therefore finds 0, not a closed handle.
    g_simConnectHandle = 0;
    lf_closeSimConnect(handle);
}

void gf_startSimClient()
{
    // The thread object passes its own stop token to SimClient. Assigning over a thread that is
    // still running would request its stop and wait for it.
    g_simClientThread = std::jthread(SimClient);
}

void gf_requestSimClientStop()
{
    // Returns without waiting, and has no effect when no thread was started.
    g_simClientThread.request_stop();
}

void gf_joinSimClient()
{
    // A joined thread is no longer joinable, so repeated calls do nothing. Call it from another
    // thread and without g_simConnectMutex, which SimClient needs in order to finish.
    if (g_simClientThread.joinable()) {
        g_simClientThread.request_stop();
        g_simClientThread.join();
    }
}

void gf_resetSimConnectSide()
{
    // Must come first: the ending thread still requests a stand save and writes shared state,
    // which would undo part of the reset.
    gf_joinSimClient();
    {
        std::lock_guard lock(g_simConnectMutex);
        g_simConnectHandle = 0;
        g_simCreateList.clear();
        g_simClientEvents.clear();
        g_simRemoveList.clear();
        for (auto& b : g_posUpdateBuffers.buffers)
            b.clear();
        // Producer and consumer must point to different buffers; the reset restores the starting
        // pair, however often they were swapped.
        g_posUpdateBuffers.producer = &g_posUpdateBuffers.buffers[0];
        g_posUpdateBuffers.consumer = &g_posUpdateBuffers.buffers[1];
    }
    gf_clearUserAcDataRequestDue();
    g_pendingCreates.clear();
    g_addedObjectIds.clear();
    g_userObjectId = kInitialUserObjectId;
    g_simConnectFailed = false;
    g_simRunning = false;
    // Back to the configured version until gf_initSimConnectQueues sets the one for the next run.
    g_p3dVersion = static_cast<std::uint32_t>(P3D_VERSION.value.load());
    {
        std::lock_guard lock(g_userAcDataMutex);
        g_userAcData = UserAcData{};
    }
    // These belong to the client side and need no lock here because the thread has been joined.
    g_userAcSnapshot = UserAcData{};
    g_lastUserPos = LatLon{};
    g_userDataValid = false;
    g_userOnGround = false;
    g_oneSecondTick = false;
    // The next run's simulator delivers the same title again: it must not be taken for unchanged.
    g_userAcTitle.clear();
    gf_setUserHalfSpan(std::nullopt);
    g_userStandName.clear();
    gf_publishUserStandAt({});
    // Drops the save request that the thread made on its way out, unless it was taken before the
    // reset.
    g_userStandSaveRequested = false;
    g_mainWindow.simRunning = false;
}

bool gf_requestUserOnGroundEverySecond()
{
    // Held across the request so that SimClient can't close the handle in the middle of it. True
    // means the call was accepted; the data arrives later through the dispatch.
    std::lock_guard lock(g_simConnectMutex);
    return !sim::failed(sim::requestDataOnSimObject(g_simConnectHandle, kReqUserOnGround, kDefUserOnGround,
                                                    sim::kUserObject, sim::Period::Second, 0, 0, 0, 0));
}

void gf_requestUserStandSave()
{
    g_userStandSaveRequested = true;
}

bool gf_takeUserStandSaveRequest()
{
    // Reads and clears in one step, so two callers can't both take the same request. Several
    // requests made before one take count as one.
    return g_userStandSaveRequested.exchange(false);
}

} // namespace qrv
