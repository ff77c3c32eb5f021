// The stand-in simulator through the client API, on its stepped clock.
#include "platform/sim/sim_api.h"
#include "platform/sim/stand_in.h"
#include "marelby_config.h"
#include "support/temp_dir.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qrv::sim {
namespace {

// One message copied out of the dispatch callback, so that it can be read after callDispatch has
// returned.
struct Received {
    RecvId id;
    std::vector<std::byte> bytes;
    // Copies the bytes into a T, because the byte vector promises no suitable type for a direct
    // cast. The caller must have checked the id first: a message shorter than T would be read past
    // its end.
    template <class T>
    T as() const
    {
        T t;
        std::memcpy(&t, bytes.data(), sizeof(T));
        return t;
    }
    // The view points into bytes and is valid only while this object lives and is unchanged.
    std::span<const std::byte> data() const
    {
        return dataBlock(reinterpret_cast<const RecvHeader*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
    }
};

// The context is the vector that was handed to callDispatch. The size covers the whole message, so
// the data behind the header is copied as well.
void lf_collect(const RecvHeader* m, std::uint32_t size, void* context)
{
    auto* out = static_cast<std::vector<Received>*>(context);
    const auto* b = reinterpret_cast<const std::byte*>(m);
    out->push_back(Received{m->id, std::vector<std::byte>(b, b + size)});
}

// The tests count on these numbers: 10 frames per second gives 30 frames in three seconds, the two
// titles are the ones that can be created, and the user stands at the terrain's height of 1416 ft.
Scenario lf_zurich()
{
    Scenario s;
    s.simulatorName = "Lockheed Martin\xC2\xAE Prepar3D\xC2\xAE v5";
    s.terrainElevationFt = 1416.0;
    s.frameRate = 10.0;
    s.liveryTitles = {"Airbus A320 Swiss", "Boeing 777-300ER Swiss"};
    s.user.title = "Default Jet";
    s.user.atcModel = "B738";
    s.user.lat = 47.4581;
    s.user.lon = 8.5555;
    s.user.altFt = 1416.0;
    s.user.headingDeg = 280.0;
    return s;
}

// Installs a fresh world for each test, which is the one the free API functions then talk to. The
// clock moves only when a test calls step or advanceSeconds, so results do not depend on real
// time.
class StandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        world = std::make_shared<World>(lf_zurich());
        installWorld(world);
    }
    void TearDown() override { installWorld(nullptr); }
    std::vector<Received> dispatch()
    {
        std::vector<Received> out;
        EXPECT_EQ(callDispatch(handle, &lf_collect, &out), kOk);
        return out;
    }
    // Takes everything that is waiting and drops the messages of other kinds. A test that needs
    // two kinds from the same moment has to use dispatch, since a second call would not find them
    // again.
    std::vector<Received> only(RecvId id)
    {
        std::vector<Received> out;
        for (auto& r : dispatch())
            if (r.id == id)
                out.push_back(std::move(r));
        return out;
    }
    // A failed ASSERT leaves only this helper and not the test that called it.
    void connect()
    {
        ASSERT_EQ(open(&handle, "Marelby_P3D"), kOk);
        ASSERT_NE(handle, 0u);
    }
    std::shared_ptr<World> world;
    Handle handle = 0;
};

TEST_F(StandIn, RefusesThenAcceptsAndReportsItsNameAndVersion)
{
    // The next two calls to open fail and the third goes through, as for a program that keeps
    // trying while the simulator starts. The handle stays 0 until then.
    world->failCalls(Call::Open, 2);
    EXPECT_LT(open(&handle, "Marelby_P3D"), 0);
    EXPECT_EQ(handle, 0u);
    EXPECT_LT(open(&handle, "Marelby_P3D"), 0);
    connect();
    const auto msgs = dispatch();
    ASSERT_EQ(msgs.size(), 1u);
    ASSERT_EQ(msgs[0].id, RecvId::Open);
    const auto rec = msgs[0].as<RecvOpen>();
    EXPECT_STREQ(rec.applicationName, "Lockheed Martin\xC2\xAE Prepar3D\xC2\xAE v5");
    EXPECT_EQ(rec.appVersionMajor, 5u);
    EXPECT_EQ(rec.appBuildMinor, 28482u);
    EXPECT_EQ(close(handle), kOk);
    EXPECT_LT(close(handle), 0);
    // With no world installed, open has nothing to connect to and fails like a refusal.
    installWorld(nullptr);
    EXPECT_LT(open(&handle, "Marelby_P3D"), 0); // no simulator at all
}

TEST_F(StandIn, AnswersInTheRegisteredFieldsUnitsAndTypes)
{
    connect();
    // The fields come back packed in the order of these calls, with no padding: 8 + 8 + 4 + 8
    // bytes of numbers, then the title at offset 28. "Default Jet" takes 12 bytes with its end
    // mark, so the model starts at 40 and fills 32, which makes 72. Variable names are matched
    // without regard to case.
    addToDataDefinition(handle, 1, "Plane Latitude", "degree", DataType::Float64, 0, 0xFFFFFFFFu);
    addToDataDefinition(handle, 1, "PLANE HEADING DEGREES TRUE", "radians", DataType::Float64, 0, 0xFFFFFFFFu);
    addToDataDefinition(handle, 1, "Plane Altitude", "meters", DataType::Float32, 0, 0xFFFFFFFFu);
    addToDataDefinition(handle, 1, "SIM ON GROUND", "Bool", DataType::Int64, 0, 0xFFFFFFFFu);
    addToDataDefinition(handle, 1, "TITLE", "", DataType::StringV, 0, 0xFFFFFFFFu);
    addToDataDefinition(handle, 1, "ATC MODEL", "", DataType::String32, 0, 0xFFFFFFFFu);
    ASSERT_EQ(requestDataOnSimObject(handle, 7, 1, kUserObject, Period::Once, 0, 0, 0, 0), kOk);
    // Takes the opening message away. The data itself is sent with the next step, not with the
    // request.
    dispatch();
    world->step();
    const auto data = only(RecvId::SimObjectData);
    ASSERT_EQ(data.size(), 1u);
    const auto rec = data[0].as<RecvSimObjectData>();
    EXPECT_EQ(rec.requestId, 7u);
    // The request named kUserObject, but the answer carries the user's real id, which is 1.
    EXPECT_EQ(rec.objectId, 1u);
    const auto block = data[0].data();
    ASSERT_EQ(block.size(), 8u + 8 + 4 + 8 + std::strlen("Default Jet") + 1 + 32);
    double lat = 0, heading = 0;
    float altM = 0;
    std::int64_t onGround = 0;
    // Copied and not cast, because packed fields need not be aligned: the 64 bit one starts at
    // offset 20.
    std::memcpy(&lat, block.data(), 8);
    std::memcpy(&heading, block.data() + 8, 8);
    std::memcpy(&altM, block.data() + 16, 4);
    std::memcpy(&onGround, block.data() + 20, 8);
    EXPECT_NEAR(lat, 47.4581, 1e-12);
    EXPECT_NEAR(heading, 280.0 * 0.017453292519943295, 1e-12);
    // 1416 ft is about 431.6 m. The tolerance is wider than for the others since this field was
    // registered as a 32 bit float.
    EXPECT_NEAR(altM, 1416.0 / 3.280839895, 1e-3);
    EXPECT_EQ(onGround, 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + 28), "Default Jet");
    EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + 40), "B738");
    world->step();
    EXPECT_TRUE(only(RecvId::SimObjectData).empty()); // once means once
}

TEST_F(StandIn, RejectsBadFieldsWithExceptionsCarryingThePacketId)
{
    connect();
    struct Case {
        const char* name;
        const char* units;
        DataType type;
    };
    // The four cases are an unknown variable, an unknown unit, a text variable asked for as a
    // number, and a number asked for as text.
    const Case cases[] = {
        {"NO SUCH VARIABLE", "feet", DataType::Float64},
        {"Plane Altitude", "furlongs", DataType::Float64},
        {"ATC ID", "", DataType::Float64},
        {"Plane Altitude", "feet", DataType::String32},
    };
    std::vector<std::uint32_t> packets;
    for (const auto& c : cases) {
        addToDataDefinition(handle, 3, c.name, c.units, c.type, 0, 0);
        // Has to be read right after each call, as the next call replaces it. The id is the only
        // link between an exception and the call that caused it.
        std::uint32_t p = 0;
        ASSERT_EQ(getLastSentPacketId(handle, &p), kOk);
        packets.push_back(p);
    }
    const auto ex = only(RecvId::Exception);
    ASSERT_EQ(ex.size(), std::size(cases));
    for (std::size_t i = 0; i < ex.size(); ++i)
        EXPECT_EQ(ex[i].as<RecvException>().sendId, packets[i]) << i;
}

TEST_F(StandIn, CreatesKnownTitlesRaisesAddedAndRemovedAndAnswersByRadius)
{
    connect();
    subscribeToSystemEvent(handle, 202, "ObjectAdded");
    subscribeToSystemEvent(handle, 203, "ObjectRemoved");
    addToDataDefinition(handle, 404, "ATC ID", "", DataType::String32, 0, 0);
    dispatch();

    InitPosition near;
    near.latitude = 47.46;
    near.longitude = 8.55;
    near.onGround = 1;
    // The title is found although its case differs from the scenario's.
    ASSERT_EQ(aiCreateNonAtcAircraft(handle, "airbus a320 swiss", "SWR12", near, 104), kOk);
    InitPosition far = near;
    far.latitude = 48.5; // about 115 km north
    ASSERT_EQ(aiCreateNonAtcAircraft(handle, "Boeing 777-300ER Swiss", "SWR40", far, 104), kOk);
    // The call itself succeeds even though the title is unknown. The failure arrives later as an
    // exception with this call's packet id.
    ASSERT_EQ(aiCreateNonAtcAircraft(handle, "No Such Livery", "SWR99", near, 104), kOk);
    std::uint32_t failedPacket = 0;
    getLastSentPacketId(handle, &failedPacket);

    std::vector<std::uint32_t> added;
    std::vector<Received> exceptions;
    // One pass sorts both kinds, because the added events and the exception wait in the same
    // queue.
    for (const auto& r : dispatch()) {
        if (r.id == RecvId::EventObjectAddRemove)
            added.push_back(r.as<RecvEventObjectAddRemove>().event.data);
        if (r.id == RecvId::Exception)
            exceptions.push_back(r);
    }
    ASSERT_EQ(added.size(), 2u);
    EXPECT_GT(added[0], 2u);
    EXPECT_GT(added[1], added[0]);
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_EQ(exceptions[0].as<RecvException>().exception, Exception::CreateObjectFailed);
    EXPECT_EQ(exceptions[0].as<RecvException>().sendId, failedPacket);
    const auto created = world->object(added[0]);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->atcId, "SWR12");
    EXPECT_DOUBLE_EQ(created->altFt, 1416.0 + 8.0); // on the ground: terrain plus its static CG

    // The radius is in metres, so the aircraft near the airport lies within 20 km and the one to
    // the north does not.
    requestDataOnSimObjectType(handle, 101, 404, 20000, ObjectType::Aircraft);
    world->step();
    std::vector<std::string> ids;
    // Definition 404 has a single text field, so the ATC id starts at the first byte of the data.
    for (const auto& r : only(RecvId::SimObjectDataByType))
        ids.emplace_back(reinterpret_cast<const char*>(r.data().data()));
    EXPECT_EQ(ids, (std::vector<std::string>{"", "SWR12"})); // the user (no ATC id) and the near one

    ASSERT_EQ(aiRemoveObject(handle, added[0], 105), kOk);
    const auto removed = only(RecvId::EventObjectAddRemove);
    ASSERT_EQ(removed.size(), 1u);
    // Added and removed events share one message type. The event id from the subscription tells
    // them apart.
    EXPECT_EQ(removed[0].as<RecvEventObjectAddRemove>().event.eventId, 203u);
    EXPECT_FALSE(world->object(added[0]));
    aiRemoveObject(handle, 1, 105); // the user's aircraft cannot be removed
    const auto ex = only(RecvId::Exception);
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].as<RecvException>().exception, Exception::OperationInvalidForObjectType);
}

// The range answer measures on the program's sphere (one minute of arc is one nautical mile), so an
// aircraft the program takes as within 40 nm is within a radius of 40 x 1852 m here too, to the metre.
TEST_F(StandIn, ARangeAnswerAgreesWithTheProgramsDistanceAtTheEdge)
{
    connect();
    subscribeToSystemEvent(handle, 202, "ObjectAdded");
    addToDataDefinition(handle, 404, "ATC ID", "", DataType::String32, 0, 0);
    const double edgeNm = 40.0;
    InitPosition p;
    p.longitude = 8.5555;
    // About 3 nm above the user. A slant distance would come to more than 40 nm and lose the inner
    // aircraft too, so its presence in the answer shows that height is not counted.
    p.altitude = 20000.0;
    // On the user's own longitude only the latitude counts, and 40 nm is 40/60 of a degree. The
    // margin of 0.003 nm is about 5.6 m.
    p.latitude = 47.4581 + (edgeNm - 0.003) / 60.0; // 5 m inside, due north of the user
    ASSERT_EQ(aiCreateNonAtcAircraft(handle, "Airbus A320 Swiss", "INSIDE", p, 104), kOk);
    p.latitude = 47.4581 + (edgeNm + 0.003) / 60.0; // 5 m outside
    ASSERT_EQ(aiCreateNonAtcAircraft(handle, "Airbus A320 Swiss", "OUTSIDE", p, 104), kOk);
    dispatch();
    // 40 x 1852 is 74080, a whole number of metres, so the conversion loses nothing that matters
    // at this edge.
    requestDataOnSimObjectType(handle, 101, 404, static_cast<std::uint32_t>(edgeNm * 1852.0), ObjectType::Aircraft);
    world->step();
    std::vector<std::string> ids;
    for (const auto& r : only(RecvId::SimObjectDataByType))
        ids.emplace_back(reinterpret_cast<const char*>(r.data().data()));
    EXPECT_EQ(ids, (std::vector<std::string>{"", "INSIDE"}));
}

// The trace names each AI object by its ATC id and the traffic address the program gave for it.
TEST_F(StandIn, TheTraceCarriesTheAtcIdAndTheAddressTheProgramNoted)
{
    test::TempDir dir;
    connect();
    subscribeToSystemEvent(handle, 202, "ObjectAdded");
    InitPosition p;
    p.latitude = 47.46;
    p.longitude = 8.55;
    p.onGround = 1;
    ASSERT_EQ(aiCreateNonAtcAircraft(handle, "Airbus A320 Swiss", "SWR12", p, 104), kOk);
    const auto added = only(RecvId::EventObjectAddRemove);
    ASSERT_EQ(added.size(), 1u);
    const std::uint32_t id = added[0].as<RecvEventObjectAddRemove>().event.data;
    EXPECT_EQ(noteObjectAddress(handle, id, 4921528u), kOk);
    // The call is accepted for the user's aircraft, but the address stays 0, as checked below.
    EXPECT_EQ(noteObjectAddress(handle, 1, 77u), kOk); // the user's aircraft keeps none
    EXPECT_EQ(world->object(id)->address, 4921528u);
    EXPECT_EQ(world->objects().front().address, 0u);
    const auto callsBefore = world->callCount(handle);
    // Started after the address is noted, so the lines of this trace already carry it.
    world->startTrace(dir / "trace.csv");
    world->advanceSeconds(1.0);
    world->stopTrace();
    EXPECT_EQ(world->callCount(handle), callsBefore); // not a simulator call: nothing the program's calls count
    const std::string trace = test::readFileBytes(dir / "trace.csv");
    // The leading comma skips the time and id columns. The altitude is 1416 ft of terrain plus 8
    // ft for an aircraft on the ground, and the closing comma stands before the wall clock.
    EXPECT_NE(trace.find(",Airbus A320 Swiss,47.4600000,8.5500000,1424.0,0.0,1,SWR12,4921528,"),
              std::string::npos)
        << trace;
    EXPECT_EQ(noteObjectAddress(handle + 1000, id, 1u), kFail); // no such connection
}

TEST_F(StandIn, RecordsClientEventsAndTakesPositions)
{
    connect();
    mapClientEventToSimEvent(handle, 208, "NAV_LIGHTS_SET");
    mapClientEventToSimEvent(handle, 215, "FREEZE_LATITUDE_LONGITUDE_SET");
    // Latitude, longitude and altitude are registered in this order, and the array sent below has
    // to follow it, as the data carries no names.
    for (const char* f : {"Plane Latitude", "Plane Longitude"})
        addToDataDefinition(handle, 402, f, "degree", DataType::Float64, 0, 0);
    addToDataDefinition(handle, 402, "Plane Altitude", "feet", DataType::Float64, 0, 0);
    subscribeToSystemEvent(handle, 202, "ObjectAdded");
    InitPosition p;
    p.latitude = 47.46;
    p.longitude = 8.55;
    p.altitude = 5000;
    aiCreateNonAtcAircraft(handle, "Airbus A320 Swiss", "SWR12", p, 104);
    const auto added = only(RecvId::EventObjectAddRemove);
    ASSERT_EQ(added.size(), 1u);
    const auto oid = added[0].as<RecvEventObjectAddRemove>().event.data;

    // The number 208 means something only through the mapping above. The record later shows the
    // event under its mapped name.
    transmitClientEvent(handle, oid, 208, 1, 301, 0);
    transmitClientEvent(handle, oid, 215, 1, 301, 0);
    const double pos[3] = {47.47, 8.56, 4500.0};
    // Sent after the freeze event on purpose: a frozen aircraft still takes the positions that the
    // program sets.
    ASSERT_EQ(setDataOnSimObject(handle, 402, oid, 0, 0, sizeof pos, pos), kOk);
    // 16 bytes hold two of the three registered doubles. The block is refused with an exception,
    // and the altitude remains 4500 ft from the call before.
    setDataOnSimObject(handle, 402, oid, 0, 0, 16, pos); // wrong size
    const auto ex = only(RecvId::Exception);
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].as<RecvException>().exception, Exception::InvalidDataSize);

    const auto o = world->object(oid);
    ASSERT_TRUE(o);
    EXPECT_NEAR(o->lat, 47.47, 1e-9);
    EXPECT_DOUBLE_EQ(o->altFt, 4500.0);
    EXPECT_TRUE(o->frozenLatLon);
    EXPECT_TRUE(o->lightStates & 1);
    const auto events = world->recordedEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "NAV_LIGHTS_SET");
    EXPECT_EQ(events[1].objectId, oid);

    // A long run: the record keeps the most recent events, oldest first.
    for (std::uint32_t i = 0; i < World::kRecordedEventEntries; ++i)
        transmitClientEvent(handle, oid, 208, i, 301, 0);
    // The loop alone fills the record, so the two earlier events have been pushed out and the
    // first one kept is the loop's own first, with data 0.
    const auto kept = world->recordedEvents();
    ASSERT_EQ(kept.size(), World::kRecordedEventEntries);
    EXPECT_EQ(kept.front().data, 0u);
    EXPECT_EQ(kept.back().data, World::kRecordedEventEntries - 1);
}

TEST_F(StandIn, TheCallLogKeepsTheLastCallsInOrderWithPositionsAndRefusalsWrittenOut)
{
    connect();
    const double pos[1] = {47.0};
    // Refuses just the next position call. It is logged all the same, with "refused" at its end,
    // and the following one goes through.
    world->failCalls(Call::SetData, 1);
    EXPECT_LT(setDataOnSimObject(handle, 402, 7, 0, 0, sizeof pos, pos), 0);
    setDataOnSimObject(handle, 402, 8, 0, 0, sizeof pos, pos);
    subscribeToSystemEvent(handle, 201, "Sim");
    auto calls = world->callLog(handle);
    // The opening call made by connect counts as the first entry.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "Open|Marelby_P3D");
    EXPECT_EQ(calls[1], "SetDataOnSimObject|402|7|refused");
    EXPECT_EQ(calls[2], "SetDataOnSimObject|402|8");
    EXPECT_EQ(calls[3], "SubscribeToSystemEvent|201|Sim");

    // Full: the oldest entries make room, a text entry reused for a position and back again.
    for (std::uint32_t i = 0; i < World::kCallLogEntries; ++i)
        setDataOnSimObject(handle, 402, 1000 + i, 0, 0, sizeof pos, pos);
    subscribeToSystemEvent(handle, 202, "ObjectAdded");
    calls = world->callLog(handle);
    ASSERT_EQ(calls.size(), World::kCallLogEntries);
    // The count goes on when the log is full: four calls before the loop, kCallLogEntries in it
    // and one after it. The log keeps the last kCallLogEntries of them, so five are gone: the
    // first four and the position for object 1000.
    EXPECT_EQ(world->callCount(handle), World::kCallLogEntries + 5);
    EXPECT_EQ(calls.front(), "SetDataOnSimObject|402|1001");
    EXPECT_EQ(calls[calls.size() - 2], fmt::format("SetDataOnSimObject|402|{}", 1000 + World::kCallLogEntries - 1));
    EXPECT_EQ(calls.back(), "SubscribeToSystemEvent|202|ObjectAdded");
}

TEST_F(StandIn, LoadsFlightPlansThatExistAndRefusesOthers)
{
    test::TempDir dir;
    test::writeFileBytes(dir / "4711.pln", "<?xml version=\"1.0\"?>\n");
    connect();
    subscribeToSystemEvent(handle, 202, "ObjectAdded");
    InitPosition p;
    p.latitude = 47.46;
    p.longitude = 8.55;
    aiCreateNonAtcAircraft(handle, "Airbus A320 Swiss", "SWR12", p, 104);
    const auto oid = only(RecvId::EventObjectAddRemove).at(0).as<RecvEventObjectAddRemove>().event.data;
    ASSERT_EQ(aiSetAircraftFlightPlan(handle, oid, (dir / "4711").string(), 110), kOk);
    EXPECT_EQ(world->object(oid)->flightPlan, (dir / "4711.pln").string());
    EXPECT_TRUE(only(RecvId::Exception).empty());
    // As with an unknown title, the failure comes as an exception message. The result of the call
    // is therefore not what is tested.
    aiSetAircraftFlightPlan(handle, oid, (dir / "missing").string(), 110);
    const auto ex = only(RecvId::Exception);
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].as<RecvException>().exception, Exception::LoadFlightPlanFailed);
}

TEST_F(StandIn, FramesSecondsSimStateAndQuit)
{
    connect();
    subscribeToSystemEvent(handle, 201, "Sim");
    subscribeToSystemEvent(handle, 204, "Frame");
    addToDataDefinition(handle, 409, "SIM ON GROUND", "Bool", DataType::Int64, 0, 0);
    requestDataOnSimObject(handle, 108, 409, kUserObject, Period::Second, 0, 0, 0, 0);
    auto first = dispatch();
    // The opening message comes first and the "Sim" state second. The check has to stop the test
    // here, since the next line reads the second entry.
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[1].as<RecvEvent>().data, 1u); // the current "Sim" state comes with the subscription

    world->advanceSeconds(3.0); // 30 frames at 10 per second
    // A comparison counts as 0 or 1, so each sum is the number of messages of that kind.
    int frames = 0, seconds = 0;
    for (const auto& r : dispatch()) {
        frames += r.id == RecvId::EventFrame;
        seconds += r.id == RecvId::SimObjectData;
    }
    EXPECT_EQ(frames, 30);
    EXPECT_EQ(seconds, 4); // on the first frame, then at seconds 1, 2 and 3

    // The change of state is sent at once, without a step of the clock.
    world->setFlightRunning(false);
    const auto sim = only(RecvId::Event);
    ASSERT_EQ(sim.size(), 1u);
    EXPECT_EQ(sim[0].as<RecvEvent>().data, 0u);

    world->quit();
    // Messages can still be fetched after the end. New requests on the old handle and a new open
    // are refused, as the last two checks show.
    const auto quit = only(RecvId::Quit);
    EXPECT_EQ(quit.size(), 1u);
    EXPECT_LT(requestDataOnSimObject(handle, 108, 409, kUserObject, Period::Once, 0, 0, 0, 0), 0);
    EXPECT_LT(open(&handle, "again"), 0);
}

TEST(StandInScenario, FileDrivesTheUserAlongItsPathAndTheTraceRecordsIt)
{
    test::TempDir dir;
    // The first path point has no altitude, and the results show that the user's 1416 ft is used
    // for it. The comma in the title is there to test the quoting in the trace.
    test::writeFileBytes(dir / "s.json", R"({
      "simulator": {"name": "Lockheed Martin Prepar3D v6", "version": [6, 0, 30, 30000]},
      "frameRate": 4, "terrainElevationFt": 1416,
      "liveries": ["Airbus A320 Swiss"],
      "user": {"title": "Default, Jet", "atcModel": "B738", "lat": 47.0, "lon": 8.0, "altFt": 1416,
               "path": [{"t": 0, "lat": 47.0, "lon": 8.0, "onGround": true},
                        {"t": 10, "lat": 47.1, "lon": 8.0, "altFt": 3416, "onGround": false}]}})");
    auto world = std::make_shared<World>(gf_loadScenario(dir / "s.json"));
    world->startTrace(dir / "trace.csv");
    world->advanceSeconds(5.0);
    auto user = world->objects().front();
    // Five of ten seconds is half the way: latitude 47.05 between 47.0 and 47.1, and 2416 ft
    // between 1416 and 3416. The ground flag is not blended but stays that of the last point
    // passed.
    EXPECT_NEAR(user.lat, 47.05, 1e-9);
    EXPECT_NEAR(user.altFt, 2416.0, 1e-9);
    EXPECT_TRUE(user.onGround);
    // This makes eleven seconds, one past the last point. The user stays there and takes over its
    // ground flag.
    world->advanceSeconds(6.0);
    user = world->objects().front();
    EXPECT_NEAR(user.lat, 47.1, 1e-9);
    EXPECT_FALSE(user.onGround);
    // A jump ends the path. Otherwise the next step would put the user back at 47.1.
    world->jumpUser(10.0, 10.0);
    world->advanceSeconds(1.0);
    EXPECT_DOUBLE_EQ(world->objects().front().lat, 10.0);
    world->stopTrace();

    std::ifstream in(dir / "trace.csv");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // The clock ran 5 + 6 + 1 seconds, with one line for each second.
    ASSERT_EQ(lines.size(), 1u + 13u); // header, the first frame, then seconds 1 to 12
    EXPECT_EQ(lines[0], "time_s,id,title,lat,lon,alt_ft,heading_deg,on_ground,atc_id,address,wall_s");
    // The user has an ATC id of its own and no traffic address; the wall clock ends the line.
    const std::string row = "5.00,1,\"Default, Jet\",47.0500000,8.0000000,2416.0,0.0,1,,0,";
    EXPECT_EQ(lines[6].substr(0, row.size()), row);
    EXPECT_GT(std::stod(lines[6].substr(row.size())), 1.7e9);
}

TEST(StandInScenario, NumbersAtTheEdgesOfTheirRangesAreRead)
{
    // The limits themselves are allowed: the largest 32 bit number, the south pole, longitude 180
    // and a start time of 0. A version part written as 1.0 passes because its value is whole.
    const auto s = gf_parseScenario(R"({"simulator": {"version": [4294967295, 0, 9, 1.0]}, "startUtc": 0,
        "user": {"title": "x", "lat": -90, "lon": 180, "objectId": 100, "altFt": -2000}})");
    EXPECT_EQ(s.simulatorVersion[0], 4294967295u);
    EXPECT_EQ(s.simulatorVersion[3], 1u);
    EXPECT_EQ(s.startUtc, 0);
    EXPECT_EQ(s.user.objectId, 100u);
    EXPECT_EQ(s.user.altFt, -2000.0);
}

TEST(StandInScenario, TheDemoScenarioParksTheUserAtZurich)
{
    // The path starts at the source folder, so the test does not depend on the folder it is run
    // from.
    const auto s = gf_loadScenario(std::filesystem::path(MARELBY_SOURCE_DIR) / "data/scenarios/lszh_parked.json");
    EXPECT_NE(s.simulatorName.find("v5"), std::string::npos);
    EXPECT_TRUE(s.user.onGround);
    EXPECT_NEAR(s.user.lat, 47.45, 0.01);
    EXPECT_NEAR(s.user.lon, 8.56, 0.01);
    EXPECT_FALSE(s.liveryTitles.empty());
}

TEST(StandInScenario, InRealTimeItRunsByItself)
{
    test::TempDir dir;
    // Unlike the tests above, this neither installs a world nor steps it: the call does the first,
    // and the world then runs on its own clock.
    auto world = gf_startStandIn(std::filesystem::path(MARELBY_SOURCE_DIR) / "data/scenarios/lszh_parked.json",
                                 dir / "trace.csv");
    Handle h = 0;
    ASSERT_EQ(open(&h, "Marelby_P3D"), kOk);
    subscribeToSystemEvent(h, 204, "Frame");
    std::vector<Received> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Runs until the simulator has passed 1.2 seconds, so that the trace line for second 1 exists.
    // The ten second limit ends the test if the clock should stand still.
    while (world->now() < 1.2 && std::chrono::steady_clock::now() < end) {
        callDispatch(h, &lf_collect, &got);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Stopped first, so that the last dispatch collects what is left while no new frames arrive.
    world->stopRealTime();
    callDispatch(h, &lf_collect, &got);
    installWorld(nullptr);
    EXPECT_GE(std::count_if(got.begin(), got.end(), [](const Received& r) { return r.id == RecvId::EventFrame; }), 30);
    // The trace is ended before its file is read, so that the line looked for has been written
    // out.
    world->stopTrace();
    EXPECT_NE(test::readFileBytes(dir / "trace.csv").find("\n1.00,1,Airbus A320 Demo User,"), std::string::npos);
}

TEST(StandInScenario, BadFilesSayWhatIsWrong)
{
    // Each text is paired with a part of the message it must cause, mostly the name of the bad
    // entry, so the rest of the wording may change. Path times have to rise strictly: two points
    // at second 1 are refused. The range cases use values far outside or just beyond the limit,
    // such as 91 for a latitude or 0 for an object id.
    const std::pair<const char*, const char*> cases[] = {
        {"{", "scenario"},
        {R"({"user": {"lat": 1, "lon": 2}})", "\"title\" is missing"},
        {R"({"user": {"title": "x", "lat": 91, "lon": 2}})", "outside the earth"},
        {R"({"frameRate": 0, "user": {"title": "x", "lat": 1, "lon": 2}})", "frameRate"},
        {R"({"user": {"title": "x", "lat": 1, "lon": 2, "path": [{"t": 1, "lat": 1, "lon": 2},
            {"t": 1, "lat": 1, "lon": 2}]}})",
         "increase"},
        {R"({"simulator": {"version": [5, 4]}, "user": {"title": "x", "lat": 1, "lon": 2}})", "four numbers"},
        // Every number is checked against its range before it is converted.
        {R"({"simulator": {"version": [5, 3e37, 9, 1]}, "user": {"title": "x", "lat": 1, "lon": 2}})",
         "\"version\" must lie in [0, 4294967295]"},
        {R"({"simulator": {"version": [5, -1, 9, 1]}, "user": {"title": "x", "lat": 1, "lon": 2}})", "version"},
        {R"({"simulator": {"version": [5, 4.5, 9, 1]}, "user": {"title": "x", "lat": 1, "lon": 2}})", "whole number"},
        {R"({"simulator": {"version": "5.4"}, "user": {"title": "x", "lat": 1, "lon": 2}})", "four numbers"},
        {R"({"user": {"title": "x", "lat": 1, "lon": 2, "objectId": 1e300}})", "objectId"},
        {R"({"user": {"title": "x", "lat": 1, "lon": 2, "objectId": 0}})", "objectId"},
        {R"({"startUtc": 1e300, "user": {"title": "x", "lat": 1, "lon": 2}})", "startUtc"},
        {R"({"startUtc": -5, "user": {"title": "x", "lat": 1, "lon": 2}})", "startUtc"},
        {R"({"startUtc": 18446744073709551615, "user": {"title": "x", "lat": 1, "lon": 2}})", "startUtc"},
        {R"({"startUtc": "2026-13-40T10:00:00Z", "user": {"title": "x", "lat": 1, "lon": 2}})", "startUtc"},
        {R"({"frameRate": 1e300, "user": {"title": "x", "lat": 1, "lon": 2}})", "frameRate"},
        {R"({"terrainElevationFt": 1e300, "user": {"title": "x", "lat": 1, "lon": 2}})", "terrainElevationFt"},
        {R"({"user": {"title": "x", "lat": 1, "lon": 2, "altFt": 1e300}})", "altFt"},
        {R"({"user": {"title": "x", "lat": "47", "lon": 2}})", "\"lat\" has the wrong type"},
        {R"({"user": {"title": "x", "lat": 1, "lon": 2, "groundSpeedKt": -1}})", "groundSpeedKt"},
        {R"({"user": {"title": "x", "lat": 1, "lon": 2, "path": [{"t": -1, "lat": 1, "lon": 2}]}})", "\"t\""},
        {R"({"user": {"title": "x", "lat": 1, "lon": 2, "path": [5]}})", "point of \"path\""},
        {R"({"user": {"title": "x", "lat": 1, "lon": 2, "path": [{"t": 0, "lat": 1, "lon": 2,
            "headingDeg": 1e300}]}})",
         "headingDeg"},
    };
    for (const auto& [text, expected] : cases) {
        try {
            gf_parseScenario(text);
            // Reached only if the text was accepted. It marks the test as failed but lets the
            // remaining cases run.
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            // Only std::runtime_error counts as a proper report. An exception of an unrelated type
            // leaves the loop and fails the test.
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace qrv::sim
