// A scripted session of the real client thread against the stand-in simulator on its stepped clock.
#include "sim_fixture.h"

#include "traffic/simconnect/sim_ids.h"

#include <algorithm>
#include <fmt/format.h>

namespace qrv::test {
namespace {

// The set-up as the client must make it, written out from the identifier tables.
std::vector<std::string> lf_expectedSetup()
{
    std::vector<std::string> out = {"Open|Marelby_P3D"};
    for (const auto& [id, name] : std::vector<std::pair<int, const char*>>{
             {201, "Sim"}, {202, "ObjectAdded"}, {203, "ObjectRemoved"}, {205, "PositionChanged"},
             {206, "FlightLoaded"}, {204, "Frame"}})
        out.push_back(fmt::format("SubscribeToSystemEvent|{}|{}", id, name));
    const char* f64 = "4";
    const char* i64 = "2";
    const std::vector<std::tuple<int, const char*, const char*, const char*>> fields = {
        {407, "TITLE", "", "11"},
        {408, "ATC MODEL", "", "6"},
        {409, "SIM ON GROUND", "Bool", i64},
        {402, "Plane Latitude", "degree", f64},
        {402, "Plane Longitude", "degree", f64},
        {402, "Plane Pitch degrees", "radians", f64},
        {402, "Plane Bank degrees", "radians", f64},
        {402, "Plane Heading degrees true", "radians", f64},
        {402, "Plane Altitude", "feet", f64},
        {402, "Vertical Speed", "feet per second", f64},
        {402, "Airspeed True", "knots", f64},
        {403, "Plane Latitude", "degree", f64},
        {403, "Plane Longitude", "degree", f64},
        {403, "Plane Pitch degrees", "radians", f64},
        {403, "Plane Bank degrees", "radians", f64},
        {403, "Plane Heading degrees true", "radians", f64},
        {403, "Plane Altitude", "feet", f64},
        {403, "Plane Alt Above Ground", "feet", f64},
        {403, "Ground Velocity", "knots", f64},
        {403, "ZULU TIME", "Seconds", i64},
        {403, "ZULU DAY OF YEAR", "Number", i64},
        {403, "ZULU YEAR", "Number", i64},
        {403, "LIGHT STATES", "Mask", i64},
        {405, "Static CG to Ground", "feet", f64},
        {405, "Static Pitch", "radians", f64},
        {404, "Plane Alt Above Ground", "feet", f64},
        {404, "Ground Altitude", "feet", f64},
        {404, "SIM ON GROUND", "Bool", i64},
        {404, "ATC ID", "", "6"},
        {401, "SPOILERS HANDLE POSITION", "percent", f64},
        {401, "GENERAL ENG THROTTLE LEVER POSITION:1", "percent", f64},
        {401, "GENERAL ENG THROTTLE LEVER POSITION:2", "percent", f64},
    };
    for (const auto& [def, name, units, type] : fields)
        out.push_back(fmt::format("AddToDataDefinition|{}|{}|{}|{}", def, name, units, type));
    for (const auto& [id, name] : std::vector<std::pair<int, const char*>>{
             {220, "GEAR_SET"}, {221, "ENGINE_AUTO_START"}, {222, "ENGINE_AUTO_SHUTDOWN"}, {223, "THROTTLE_SET"},
             {218, "FLAPS_SET"}, {219, "SPOILERS_SET"}, {208, "NAV_LIGHTS_SET"}, {207, "BEACON_LIGHTS_SET"},
             {211, "LANDING_LIGHTS_SET"}, {209, "TAXI_LIGHTS_SET"}, {210, "STROBES_SET"}, {213, "LOGO_LIGHTS_SET"},
             {212, "CABIN_LIGHTS_SET"}, {214, "ALL_LIGHTS_TOGGLE"}, {215, "FREEZE_LATITUDE_LONGITUDE_SET"},
             {216, "FREEZE_ALTITUDE_SET"}, {217, "FREEZE_ATTITUDE_SET"}})
        out.push_back(fmt::format("MapClientEventToSimEvent|{}|{}", id, name));
    for (int id : {208, 207, 211, 209, 210, 213, 212, 214, 218, 219, 220, 222, 223, 215, 216, 217})
        out.push_back(fmt::format("AddClientEventToNotificationGroup|301|{}|maskable", id));
    out.push_back("SetNotificationGroupPriority|301|1");
    return out;
}

CreateRequest lf_request(const char* cs, std::string_view title, std::uint32_t hexid)
{
    CreateRequest r;
    r.initPos.latitude = 47.4510;
    r.initPos.longitude = 8.5600;
    r.initPos.altitude = 1424.0;
    r.initPos.heading = 160.0;
    r.initPos.onGround = 1;
    r.cs = cs;
    r.title = title;
    r.hexid = hexid;
    return r;
}

class Session : public SimFixture {
protected:
    sim::Handle handle()
    {
        std::lock_guard lock(g_simConnectMutex);
        return g_simConnectHandle;
    }
    // One frame of the world, then wait until the client thread has handled every message of it: a
    // "Sim" event queued after the frame comes through only once the frame's messages are done.
    void frame()
    {
        world->step();
        sentinel();
    }
    void sentinel()
    {
        g_simRunning = false;
        world->setFlightRunning(true);
        ASSERT_TRUE(waitFor([] { return g_simRunning.load(); }));
    }
    std::vector<SimEvent> waitForEvents(std::size_t n)
    {
        std::vector<SimEvent> got;
        EXPECT_TRUE(waitFor([&] {
            auto more = takeSimEvents();
            got.insert(got.end(), more.begin(), more.end());
            return got.size() >= n;
        })) << got.size();
        return got;
    }
    std::optional<sim::ObjectState> objectWithAtcId(const std::string& atcId)
    {
        for (const auto& o : world->objects())
            if (o.atcId == atcId)
                return o;
        return std::nullopt;
    }
    static void queueRemoval(std::uint32_t oid)
    {
        std::lock_guard lock(g_simConnectMutex);
        g_simRemoveList.push_back(oid);
    }
    void requestRange()
    {
        std::lock_guard lock(g_simConnectMutex);
        ASSERT_EQ(sim::requestDataOnSimObjectType(g_simConnectHandle, kReqRangeAircraft, kDefRange, 20000,
                                                  sim::ObjectType::Aircraft),
                  sim::kOk);
    }
    void requestUserAcData()
    {
        std::lock_guard lock(g_simConnectMutex);
        ASSERT_EQ(sim::requestDataOnSimObject(g_simConnectHandle, kReqUserAcData, kDefUserAcData, sim::kUserObject,
                                              sim::Period::Once, 0, 0, 0, 0),
                  sim::kOk);
    }
};

TEST_F(Session, ScriptedRunFromConnectionToAJump)
{
    const std::string a320 = "Airbus A320 Swiss";
    const std::string unknown = "No Such Livery";

    // Refused twice, then accepted; the waiting status is shown and logged once, then cleared.
    world->failCalls(sim::Call::Open, 2);
    gf_initSimConnectQueues(5);
    gf_startSimClient();
    ASSERT_TRUE(waitFor([&] { return handle() != 0 && g_simRunning; }));
    EXPECT_EQ(world->refusalsLeft(sim::Call::Open), 0u);
    EXPECT_EQ(logCount("Waiting for Prepar3Dv5 ..."), 1u);
    EXPECT_EQ(logCount("Lockheed Martin Prepar3D v5 (5.4.9.28482) connected"), 1u);
    EXPECT_TRUE(g_mainWindow.simConnected);
    EXPECT_TRUE(g_mainWindow.simRunning);
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        EXPECT_EQ(g_mainWindow.statusText, "");
        EXPECT_EQ(g_mainWindow.simName, "Lockheed Martin Prepar3D v5 (5.4.9.28482)");
    }

    // The set-up calls in their order, and no exception for any of them.
    const auto expected = lf_expectedSetup();
    auto calls = world->callLog(handle());
    ASSERT_GE(calls.size(), expected.size());
    calls.resize(expected.size());
    EXPECT_EQ(calls, expected);

    // The user's data: the object id and the on-ground value become known.
    ASSERT_TRUE(gf_requestUserOnGroundEverySecond());
    requestUserAcData();
    frame();
    world->advanceSeconds(1.0);
    ASSERT_TRUE(waitFor([] { return g_userDataValid.load(); }));
    EXPECT_EQ(g_userObjectId, 1u);
    EXPECT_TRUE(g_userOnGround);
    EXPECT_TRUE(g_oneSecondTick);
    EXPECT_NEAR(gf_userAcDataCopy().lat, 47.45036, 1e-9);

    // A creation queued by the run thread goes out on the next frame; an unknown title fails with the
    // exception of its packet id, which reaches the run thread as a kind 6 event.
    gf_queueCreateRequest(lf_request("SWR123", a320, 0x4B1234));
    gf_queueCreateRequest(lf_request("SWR999", unknown, 0x4B9999));
    frame();
    auto events = waitForEvents(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, (kEventCreateFailed));
    EXPECT_EQ(events[0].number, 0x4B9999u);
    EXPECT_EQ(events[0].oid, 0u);
    const auto created = objectWithAtcId("SWR123");
    ASSERT_TRUE(created);
    EXPECT_GT(created->id, 2u);
    EXPECT_EQ(g_pendingCreates.size(), 1u);
    EXPECT_EQ(g_addedObjectIds, std::vector<std::uint32_t>{created->id});

    // The next range answer carries the tail number: matched to its pending creation, control
    // released, and handed to the run thread as a live creation.
    requestRange();
    frame();
    events = waitForEvents(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, (kEventLiveCreated));
    EXPECT_EQ(events[0].oid, created->id);
    EXPECT_EQ(events[0].number, 0x4B1234u);
    EXPECT_DOUBLE_EQ(events[0].value2, 8.0); // its height above the ground: the static CG
    EXPECT_TRUE(g_pendingCreates.empty());
    EXPECT_TRUE(g_addedObjectIds.empty());
    frame(); // the freeze events go out on the frame after
    auto o = world->object(created->id);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->controlReleases, 1u);
    EXPECT_TRUE(o->frozenLatLon && o->frozenAltitude && o->frozenAttitude);

    // A later range answer is ground data of a known object.
    requestRange();
    frame();
    events = waitForEvents(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, (kEventGroundData));
    EXPECT_EQ(events[0].number, 1u); // on the ground
    EXPECT_DOUBLE_EQ(events[0].value1, 1416.0);

    // A removal.
    queueRemoval(created->id);
    frame();
    events = waitForEvents(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, (kEventRemoved));
    EXPECT_EQ(events[0].oid, created->id);
    EXPECT_FALSE(world->object(created->id));

    // While another thread holds the lock the frame is skipped; its work waits for the next frame.
    gf_queueCreateRequest(lf_request("SWR200", a320, 0x4B0200));
    frame();
    const auto second = objectWithAtcId("SWR200");
    ASSERT_TRUE(second);
    gf_queueCreateRequest(lf_request("SWR300", a320, 0x4B0300));
    gf_setNavLights(second->id, 0);
    queueRemoval(second->id);
    const auto recordedBefore = world->recordedEvents().size();
    {
        std::lock_guard lock(g_simConnectMutex);
        g_posUpdateBuffers.consumer->push_back(PosUpdate{{47.46, 8.57, 0, 0, 0, 1500, 0, 140}, second->id});
        world->step();
        sentinel();
        EXPECT_EQ(g_simCreateList.size(), 1u);
        EXPECT_EQ(g_simClientEvents.size(), 1u);
        EXPECT_EQ(g_simRemoveList.size(), 1u);
        EXPECT_EQ(g_posUpdateBuffers.consumer->size(), 1u);
    }
    EXPECT_FALSE(objectWithAtcId("SWR300"));
    EXPECT_TRUE(world->object(second->id));
    EXPECT_EQ(world->recordedEvents().size(), recordedBefore);
    frame();
    EXPECT_TRUE(objectWithAtcId("SWR300"));
    EXPECT_FALSE(world->object(second->id)); // removed after its position and nav lights went out
    const auto recorded = world->recordedEvents();
    ASSERT_EQ(recorded.size(), recordedBefore + 1);
    EXPECT_EQ(recorded.back().name, "NAV_LIGHTS_SET");
    EXPECT_EQ(recorded.back().objectId, second->id);

    // The user jumps more than 10 nm: "NEW FLIGHT". A stop request does not end the dispatch loop.
    world->jumpUser(47.8, 8.56);
    requestUserAcData();
    frame();
    ASSERT_TRUE(waitFor([] { return g_stopRequested.load(); }));
    EXPECT_EQ(g_exitReason, ExitReason::NewFlight);
    EXPECT_EQ(g_restartDelay, 30);
    EXPECT_EQ(logCount("Teleport"), 1u);
    frame();
    EXPECT_NE(handle(), 0u);

    // Only the stop token ends it: the user's stand save is handed over, the indicator goes off and the
    // connection is closed.
    gf_requestSimClientStop();
    gf_joinSimClient();
    EXPECT_EQ(handle(), 0u);
    EXPECT_FALSE(g_mainWindow.simConnected);
    EXPECT_TRUE(world->connections().empty());
    EXPECT_EQ(logCount("SimConnect closed ok"), 1u);
    EXPECT_TRUE(gf_takeUserStandSaveRequest());
}

TEST_F(Session, AFailedCloseIsLoggedAndTheHandleForgotten)
{
    gf_initSimConnectQueues(5);
    gf_startSimClient();
    ASSERT_TRUE(waitFor([&] { return handle() != 0 && g_simRunning; }));
    world->failCalls(sim::Call::Close, 1);
    gf_joinSimClient();
    EXPECT_EQ(handle(), 0u);
    EXPECT_EQ(logCount("==> Closing SimConnect failed?!"), 1u);
    EXPECT_EQ(logCount("SimConnect closed ok"), 0u);
}

TEST_F(Session, WithoutASimulatorItWaitsUntilTheUserCloses)
{
    sim::installWorld(nullptr);
    gf_initSimConnectQueues(6);
    P3D_VERSION.value = 6;
    gf_startSimClient();
    std::this_thread::sleep_for(std::chrono::milliseconds(350)); // a few retries
    gf_requestUserClose();
    ASSERT_TRUE(waitFor([] { return !g_mainWindow.simConnected && gf_takeUserStandSaveRequest(); },
                        std::chrono::seconds(2)));
    gf_joinSimClient();
    EXPECT_EQ(logCount("Waiting for Prepar3Dv6 ..."), 1u);
    EXPECT_EQ(logCount("SimConnect closed"), 0u);
}

class WrongVersion : public Session {
protected:
    sim::Scenario scenario() override
    {
        auto s = zurichScenario();
        s.simulatorName = "Lockheed Martin\xC2\xAE Prepar3D\xC2\xAE v6";
        s.simulatorVersion = {6, 0, 30, 31000};
        return s;
    }
};

TEST_F(WrongVersion, EndsTheThreadWithTheErrorShownAndNoStop)
{
    gf_initSimConnectQueues(5);
    gf_startSimClient();
    ASSERT_TRUE(waitFor([&] { return world->connections().empty() && logCount("SimConnect closed ok") == 1; }));
    gf_joinSimClient();
    std::lock_guard lock(g_mainWindow.statusMutex);
    EXPECT_EQ(g_mainWindow.errorText, "78: wrong P3D version 'Lockheed Martin Prepar3D v6 (6.0.30.31000)' connects ... ?)");
    EXPECT_FALSE(g_stopRequested);
}

} // namespace
} // namespace qrv::test
