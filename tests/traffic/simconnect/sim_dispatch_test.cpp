// The dispatch handlers fed with crafted messages on the test thread.
#include "sim_fixture.h"

#include "foundation/error.h"
#include "foundation/sim_shell.h"
#include "traffic/simconnect/sim_ids.h"

#include <cstring>

namespace qrv::test {
namespace {

// A message as the library hands it over: the record, then the extra bytes, 8-byte aligned storage.
struct Msg {
    // Storage in 64-bit words gives the 8-byte alignment that the cast to a RecvHeader needs.
    std::vector<std::uint64_t> words;
    // The true message length, not rounded up to whole words. The handlers must stop at it and not
    // at the end of the storage.
    std::uint32_t size = 0;
    template <class T>
    Msg(T rec, sim::RecvId id, std::vector<std::byte> extra = {})
    {
        size = static_cast<std::uint32_t>(sizeof(T) + extra.size());
        // Rounds up to whole words: 20 bytes take (20 + 7) / 8 = 3 words, or 24 bytes. The spare
        // bytes are zero.
        words.assign((size + 7) / 8, 0);
        auto* b = reinterpret_cast<std::byte*>(words.data());
        std::memcpy(static_cast<void*>(b), static_cast<const void*>(&rec), sizeof(T));
        // The header is written over the start of the record after the copy, so size and id
        // describe this message whatever the record carried. This relies on each record type
        // beginning with its header.
        sim::RecvHeader h;
        h.size = size;
        h.id = id;
        std::memcpy(b, &h, sizeof h);
        if (!extra.empty())
            std::memcpy(b + sizeof(T), extra.data(), extra.size());
    }
    // The length goes in twice, in the header and as an argument. A test further down makes the
    // two disagree on purpose.
    void dispatch() const { lf_dispatchProc(reinterpret_cast<const sim::RecvHeader*>(words.data()), size, nullptr); }
};

// Appends the raw bytes of each argument in the order given, without padding between them. Order
// and width must match the data definition the handler reads: two doubles and a std::int64_t give
// 24 bytes, while a plain int would shift everything behind it.
template <class... T>
std::vector<std::byte> lf_bytes(const T&... values)
{
    std::vector<std::byte> out;
    (
        [&] {
            const auto* p = reinterpret_cast<const std::byte*>(&values);
            out.insert(out.end(), p, p + sizeof(values));
        }(),
        ...);
    return out;
}

// A fixed field of 32 bytes filled up with zeros. Longer text is cut, and text of exactly 32
// characters leaves no terminator, which one test uses.
std::vector<std::byte> lf_string32(const std::string& s)
{
    std::vector<std::byte> out(32, std::byte{0});
    std::memcpy(out.data(), s.data(), std::min<std::size_t>(s.size(), 32));
    return out;
}

// The default version numbers are what appears as (5.4.9.28482) in the expected texts. The name is
// cut one byte short of the array, so that its last byte stays as RecvOpen initialised it.
Msg lf_open(const std::string& name, std::array<std::uint32_t, 4> v = {5, 4, 9, 28482})
{
    sim::RecvOpen rec;
    std::memcpy(rec.applicationName, name.data(), std::min(name.size(), sizeof rec.applicationName - 1));
    rec.appVersionMajor = v[0];
    rec.appVersionMinor = v[1];
    rec.appBuildMajor = v[2];
    rec.appBuildMinor = v[3];
    return Msg(rec, sim::RecvId::Open);
}

// sendId is what the handler compares with the packet ids in g_pendingCreates; index appears in
// the version mismatch text.
Msg lf_exception(sim::Exception e, std::uint32_t sendId = 0, std::uint32_t index = 0)
{
    sim::RecvException rec;
    rec.exception = e;
    rec.sendId = sendId;
    rec.index = index;
    return Msg(rec, sim::RecvId::Exception);
}

// One record type serves both the answers for a single object and the range answers; only the id
// given to Msg tells them apart.
Msg lf_data(sim::RecvId id, std::uint32_t request, std::uint32_t oid, std::vector<std::byte> block)
{
    sim::RecvSimObjectData rec;
    rec.requestId = request;
    rec.objectId = oid;
    return Msg(rec, id, std::move(block));
}

// The block is 24 bytes of numbers followed by the 32-byte callsign, 56 in all. The request can be
// changed to show that the handler does not take a range block under another request.
Msg lf_range(std::uint32_t oid, double agl, double groundAlt, std::int64_t onGround, const std::string& atcId,
             std::uint32_t request = kReqRangeAircraft)
{
    auto block = lf_bytes(agl, groundAlt, onGround);
    const auto s = lf_string32(atcId);
    block.insert(block.end(), s.begin(), s.end());
    return lf_data(sim::RecvId::SimObjectDataByType, request, oid, block);
}

// The defaults stand for day 352 of 2026, 18 December, at 36000 s or 10:00 UTC. The message comes
// from object 1, which the handler then keeps as the user's own object id.
Msg lf_userData(double lat, double lon, double alt = 1416.0, std::int64_t year = 2026, std::int64_t day = 352,
                std::int64_t time = 36000)
{
    UserAcData d;
    d.lat = lat;
    d.lon = lon;
    d.alt = alt;
    d.zuluTime = time;
    d.zuluDayOfYear = day;
    d.zuluYear = year;
    return lf_data(sim::RecvId::SimObjectData, kReqUserAcData, 1, lf_bytes(d));
}

Msg lf_event(std::uint32_t eventId, std::uint32_t data)
{
    sim::RecvEvent rec;
    rec.eventId = eventId;
    rec.data = data;
    return Msg(rec, sim::RecvId::Event);
}

// The object's id travels in the data field of the event inside the record; only the object type
// is added to a plain event.
Msg lf_addRemove(std::uint32_t eventId, std::uint32_t oid, sim::ObjectType type = sim::ObjectType::Aircraft)
{
    sim::RecvEventObjectAddRemove rec;
    rec.event.eventId = eventId;
    rec.event.data = oid;
    rec.objectType = type;
    return Msg(rec, sim::RecvId::EventObjectAddRemove);
}

using Dispatch = SimFixture;

TEST_F(Dispatch, OpenAcceptsOnlyAFittingSimulator)
{
    struct Case {
        std::string name;
        std::string installPath;
        std::int32_t p3dVersion;
        std::string error; // "" accepted
    };
    const std::string v5tm = "Lockheed Martin\xC2\xAE Prepar3D\xC2\xAE v5";
    // The \xC2\xAE bytes are the registered sign in UTF-8. The expected texts lack it, so the
    // handler must strip it before it compares or logs the name.
    const Case cases[] = {
        {v5tm, "", 5, ""},
        {v5tm, "C:\\Prepar3D V5", 6, ""},
        {v5tm, "", 6, "78: wrong P3D version 'Lockheed Martin Prepar3D v5 (5.4.9.28482)' connects ... ?)"},
        {"Lockheed Martin Prepar3D v6", "D:\\Prepar3D v6", 5, ""},
        {"Lockheed Martin Prepar3D v6", "D:\\Prepar3D v5", 5,
         "78: wrong P3D version 'Lockheed Martin Prepar3D v6 (5.4.9.28482)' connects ... ?)"},
        {"KittyHawk", "", 5, "78: KittyHawk, (MSFS) not being P3D connects ... ?"},
        {"Sun\xE2\x84\xA2Rise", "", 5, "78: SunRise, (MSFS) not being P3D connects ... ?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.installPath);
        SIM_INSTALL_PATH.setValue(c.installPath);
        g_p3dVersion = static_cast<std::uint32_t>(c.p3dVersion);
        // A text set before each case shows the outcome: an accepted simulator clears it, a
        // refused one leaves it standing.
        gf_setStatus("Waiting for Prepar3Dv5 ...");
        std::string error;
        try {
            lf_open(c.name).dispatch();
        } catch (const UserErrorException& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
        // A refusal does not clear simConnected, which has been set since the first case.
        EXPECT_TRUE(g_mainWindow.simConnected);
        std::lock_guard lock(g_mainWindow.statusMutex);
        EXPECT_EQ(g_mainWindow.statusText, c.error.empty() ? "" : "Waiting for Prepar3Dv5 ...");
    }
    EXPECT_EQ(logCount("KittyHawk ("), 0u); // refused before anything is logged as connected
    // Three v5 names are sent and the third is refused, yet all three are logged as connected. The
    // version is thus compared after this line is written, unlike the check for a foreign
    // simulator.
    EXPECT_EQ(logCount("Lockheed Martin Prepar3D v5 (5.4.9.28482) connected"), 3u);
}

TEST_F(Dispatch, OpenWithAnEmptyNameOnlyLogs)
{
    lf_open("").dispatch();
    EXPECT_FALSE(g_mainWindow.simConnected);
    EXPECT_EQ(logCount("! Simulator name empty?"), 1u);
}

TEST_F(Dispatch, ExceptionsBecomeLogLinesStatusErrorsOrFailedCreations)
{
    lf_exception(sim::Exception::UnrecognizedId).dispatch(); // before the user's position: quiet
    EXPECT_EQ(logCount("SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID"), 0u);
    // Delivers a user position; from here on the same exception is logged instead of passed over.
    lf_userData(47.45, 8.56).dispatch();
    lf_exception(sim::Exception::UnrecognizedId).dispatch();
    EXPECT_EQ(logCount("==> SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID"), 1u);

    lf_exception(sim::Exception::InvalidDataSize).dispatch();
    lf_exception(sim::Exception::LoadFlightPlanFailed).dispatch();
    lf_exception(sim::Exception::OperationInvalidForObjectType).dispatch();
    lf_exception(sim::Exception::NameUnrecognized).dispatch();
    EXPECT_EQ(logCount("SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE"), 1u);
    EXPECT_EQ(logCount("==> SimConnect exception: load flight plan failed"), 1u);
    EXPECT_EQ(logCount("SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE"), 1u);
    // NameUnrecognized has no text of its own in the handler and is logged by its number, 7.
    EXPECT_EQ(logCount("==> SIMCONNECT_EXCEPTION #7"), 1u);

    lf_exception(sim::Exception::TooManyObjects).dispatch();
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        EXPECT_EQ(g_mainWindow.statusText, "SimConnect: too many objects (max 1000)");
    }
    // A version mismatch is the one exception here that throws, so it leaves the dispatch call as
    // an error; the 4 in its text is the index given to lf_exception.
    try {
        lf_exception(sim::Exception::VersionMismatch, 0, 4).dispatch();
        ADD_FAILURE();
    } catch (const UserErrorException& e) {
        EXPECT_STREQ(e.what(), "95: SimConnect Version Mismatch, dwIndex: 4");
    }

    // A failed creation is found by its packet id; the last pending one takes its place.
    g_pendingCreates = {{7, 0x400001, "AAA1"}, {8, 0x400002, "AAA2"}, {9, 0x400003, "AAA3"}};
    // Packet 42 belongs to no pending creation, so it makes no event and removes nothing. Packet 7
    // then removes the first entry by moving the last one into its place, which leaves AAA3, AAA2;
    // code that walks this list must not count on its order.
    lf_exception(sim::Exception::CreateObjectFailed, 42).dispatch();
    EXPECT_TRUE(takeSimEvents().empty());
    lf_exception(sim::Exception::CreateObjectFailed, 7).dispatch();
    const auto events = takeSimEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kEventCreateFailed);
    EXPECT_EQ(events[0].number, 0x400001u);
    ASSERT_EQ(g_pendingCreates.size(), 2u);
    EXPECT_EQ(g_pendingCreates[0].cs, "AAA3");
    EXPECT_EQ(g_pendingCreates[1].cs, "AAA2");
}

TEST_F(Dispatch, RangeAnswersRecogniseNewObjectsAndReportKnownOnes)
{
    g_userObjectId = 1;
    // A range answer is matched to these by callsign; the packet ids 11 to 13 play no part in it.
    // The second number tells static from live aircraft, with 10000 still static and 10001 already
    // live.
    g_pendingCreates = {{11, 10000, "STATIC1"}, {12, 10001, "LIVE1"}, {13, 0x4B1234, "LIVE2"}};
    for (std::uint32_t oid : {2u, 101u, 102u, 103u})
        lf_addRemove(kEvObjectAdded, oid).dispatch();
    lf_addRemove(kEvObjectAdded, 1).dispatch();                            // the user's id: not an AI object
    lf_addRemove(kEvObjectAdded, 150, sim::ObjectType::Boat).dispatch(); // not an aircraft
    EXPECT_EQ(g_addedObjectIds, (std::vector<std::uint32_t>{2, 101, 102, 103}));

    lf_range(101, 7.5, 1416.0, 1, "STATIC1").dispatch();
    lf_range(102, 120.0, 1416.0, 0, "LIVE1").dispatch();
    // Object 103 is new but its callsign is not pending. It is logged as foreign, makes no event
    // and leaves the list of new objects, so the next answer for it counts as plain ground data.
    lf_range(103, 9.0, 1416.0, 1, "someone else").dispatch();
    lf_range(103, 9.0, 1416.0, 1, "SOMEONE").dispatch(); // no longer new: ground data
    auto events = takeSimEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, kEventStaticCreated); // hexid 10000 counts as static
    EXPECT_EQ(events[0].oid, 101u);
    // A static aircraft reports 0 here although its answer said 7.5 ft, while a live one reports
    // its height above ground.
    EXPECT_EQ(events[0].value2, 0.0);
    EXPECT_EQ(events[1].kind, kEventLiveCreated); // 10001 as live
    EXPECT_EQ(events[1].number, 10001u);
    EXPECT_EQ(events[1].value2, 120.0);
    EXPECT_EQ(events[2].kind, kEventGroundData);
    EXPECT_EQ(logCount("just spawned, but not by Marelby_P3D, oid: 103, callsign 'someone else', altaboveGnd:9 ft, "
                       "onground:1, gnd_alt:1416 ft"),
              1u);
    // LIVE2 stays pending and object 2 stays in the list of new ones, because no range answer has
    // joined the two yet.
    EXPECT_EQ(g_pendingCreates.size(), 1u);
    EXPECT_EQ(g_addedObjectIds, std::vector<std::uint32_t>{2});
    // Each recognised object is frozen on the next frame.
    std::vector<std::uint32_t> freezes;
    // Packs object and event into one number for comparison: 101215 is event 215 for object 101.
    // The three freezes go to the recognised objects 101 and 102 only, not to the foreign 103.
    for (const auto& e : g_simClientEvents)
        if (e.data == 1)
            freezes.push_back(e.oid * 1000 + e.eventId);
    EXPECT_EQ(freezes, (std::vector<std::uint32_t>{101215, 101216, 101217, 102215, 102216, 102217}));
    g_simClientEvents.clear();

    struct Known {
        std::uint32_t oid;
        double agl;
        std::string atcId;
        std::uint32_t request;
        bool reported;
    };
    // Each refused row differs from the first in what stops it: a height above 2500 ft, where
    // 2500.0 itself still passes, a callsign ending in a star, an empty callsign, the user's own
    // object and a different request.
    const Known cases[] = {
        {120, 2500.0, "SWR1", kReqRangeAircraft, true},
        {120, 2500.1, "SWR1", kReqRangeAircraft, false},
        {120, 100.0, "SWR1*", kReqRangeAircraft, false},
        {120, 100.0, "", kReqRangeAircraft, false},
        {1, 100.0, "USER", kReqRangeAircraft, false},
        {120, 100.0, "SWR1", kReqUserAcData, false},
    };
    for (const auto& c : cases) {
        lf_range(c.oid, c.agl, 500.0, 0, c.atcId, c.request).dispatch();
        events = takeSimEvents();
        EXPECT_EQ(events.size(), c.reported ? 1u : 0u) << c.agl << " " << c.atcId;
    }
}

// Against the stand-in: an object made beyond the range the program asks about never shows up in a range
// answer. After three answers without it, it is asked for by its id; it is then removed and its record
// ended. One inside the range is recognised as usual and its traffic address noted for the trace.
TEST_F(Dispatch, AnObjectNoRangeAnswerShowsIsAskedForThenRemoved)
{
    const sim::Handle h = connectHere();
    dispatchHere(h);
    // Drops the events left from connecting, so that the list read at the end holds only this
    // test's.
    takeSimEvents();
    sim::InitPosition far;
    // One minute of latitude is one nautical mile, so 41.5 / 60 degrees puts this object just
    // beyond the 40 nm asked for below. The third one, 0.1 degree further, is at 47.5 nm, and the
    // near one at 10 nm is well inside.
    far.latitude = 47.45036 + 41.5 / 60.0; // 41.5 nm north of the user
    far.longitude = 8.56188;
    far.altitude = 30000.0;
    sim::InitPosition near = far;
    near.latitude = 47.45036 + 10.0 / 60.0;
    sim::InitPosition farther = far;
    farther.latitude += 0.1;
    g_pendingCreates = {{0, 0x4B0001, "FAR1"}, {0, 0x4B0002, "NEAR1"}, {0, 0x4B0003, "FAR2"}};
    ASSERT_EQ(sim::aiCreateNonAtcAircraft(h, "Airbus A320 Swiss", "FAR1", far, kReqCreate), sim::kOk);
    ASSERT_EQ(sim::aiCreateNonAtcAircraft(h, "Airbus A320 Swiss", "NEAR1", near, kReqCreate), sim::kOk);
    ASSERT_EQ(sim::aiCreateNonAtcAircraft(h, "Airbus A320 Swiss", "FAR2", farther, kReqCreate), sim::kOk);
    dispatchHere(h);
    ASSERT_EQ(g_addedObjectIds.size(), 3u);
    // The ids arrive in the order of creation, which is how the test knows which one belongs to
    // which aircraft.
    const std::uint32_t farId = g_addedObjectIds[0];
    const std::uint32_t nearId = g_addedObjectIds[1];
    const std::uint32_t fartherId = g_addedObjectIds[2];
    // FAR1 has to be missing from three answers before it is asked for, so it must still exist
    // after the first two. The remaining rounds leave time for FAR2, which waits its turn.
    for (int answer = 1; answer <= 5; ++answer) { // the two far ones are asked for one after the other
        sim::requestDataOnSimObjectType(h, kReqRangeAircraft, kDefRange, 40 * 1852, sim::ObjectType::Aircraft);
        world->step();
        dispatchHere(h);
        if (answer < 3) EXPECT_TRUE(world->object(farId)) << answer;
    }
    const auto events = takeSimEvents();
    std::vector<std::uint32_t> kinds;
    // Ground data and removals depend on how the rounds fall and are left out. What remains is
    // packed as kind x 1000 + object id and must come in this order: the near one, then the two
    // far ones as they were created.
    for (const SimEvent& e : events)
        if (e.kind != kEventGroundData && e.kind != kEventRemoved) kinds.push_back(e.kind * 1000 + e.oid);
    EXPECT_EQ(kinds, (std::vector<std::uint32_t>{kEventLiveCreated * 1000 + nearId, kEventCreatedOutOfRange * 1000 + farId,
                                                 kEventCreatedOutOfRange * 1000 + fartherId}));
    for (const SimEvent& e : events)
        if (e.kind == kEventCreatedOutOfRange) EXPECT_EQ(e.number, e.oid == farId ? 0x4B0001u : 0x4B0003u);
    EXPECT_FALSE(world->object(farId));
    EXPECT_FALSE(world->object(fartherId));
    EXPECT_EQ(world->object(nearId)->address, 0x4B0002u);
    EXPECT_TRUE(g_pendingCreates.empty());
    EXPECT_TRUE(g_addedObjectIds.empty());
    const auto calls = world->callLog(h);
    // The object is asked for by its id exactly once, even though range answers without it may
    // keep coming.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), fmt::format("RequestDataOnSimObject|111|404|{}|Once", farId)), 1);
}

TEST_F(Dispatch, UserDataKeepsPositionStandAndSimulatorTimeAndEndsTheRunOnAJump)
{
    g_rtProfessional = true;
    gf_publishUserStandAt("E42"); // the run thread's answer
    // An on-ground answer alone starts the one-second tick but does not make the user data valid;
    // that takes a position first and then another such answer, as the second one below shows.
    lf_data(sim::RecvId::SimObjectData, kReqUserOnGround, 1, lf_bytes(std::int64_t{1})).dispatch();
    EXPECT_TRUE(g_oneSecondTick);
    EXPECT_FALSE(g_userDataValid); // the position is not known yet

    // With no earlier position there is no distance to judge, so the step from 0, 0 to Zurich does
    // not end the run. The altitude of -12 is raised to 0.
    lf_userData(47.45, 8.56, -12.0).dispatch(); // the first delivery never jumps
    EXPECT_FALSE(g_stopRequested);
    EXPECT_EQ(g_userObjectId, 1u);
    EXPECT_EQ(gf_userAcDataCopy().alt, 0.0);
    EXPECT_EQ(g_simUtcSeconds, 20805LL * 86400 + 36000); // 2026-12-18 10:00:00
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        EXPECT_EQ(g_mainWindow.userStand, "E42");
    }
    lf_data(sim::RecvId::SimObjectData, kReqUserOnGround, 1, lf_bytes(std::int64_t{1})).dispatch();
    EXPECT_TRUE(g_userDataValid);
    EXPECT_TRUE(g_userOnGround);

    gf_publishUserStandAt(""); // airborne
    // The year arrives as 67560, whose low 16 bits are 2024. Day 60 of that leap year is 29
    // February, 19782 days after 1 January 1970.
    lf_userData(47.45, 8.70, 3000.0, 2024 + 0x10000, 60, 0).dispatch(); // 5.7 nm on, the year in its low 16 bits
    EXPECT_EQ(g_simUtcSeconds, 19782LL * 86400);
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        EXPECT_EQ(g_mainWindow.userStand, "");
    }
    EXPECT_FALSE(g_stopRequested);
    // 10.1 / 60 degrees north is 10.1 nm in one step and counts as a new flight, while the 5.7 nm
    // before did not. The limit therefore lies between the two.
    lf_userData(47.45 + 10.1 / 60.0, 8.70).dispatch();
    EXPECT_EQ(g_exitReason, ExitReason::NewFlight);
    EXPECT_EQ(logCount("Teleport"), 1u);
}

TEST_F(Dispatch, EventsFollowTheFlightAndNoticeANewOne)
{
    lf_event(kEvSim, 1).dispatch();
    EXPECT_TRUE(g_simRunning);
    EXPECT_TRUE(g_mainWindow.simRunning);
    lf_event(kEvSim, 0).dispatch();
    EXPECT_FALSE(g_simRunning);
    lf_event(kEvSim, 1).dispatch();
    // Quit clears the running flag just as a Sim event with 0 does, so the flag is set again
    // first.
    Msg(sim::RecvQuit{}, sim::RecvId::Quit).dispatch();
    EXPECT_FALSE(g_simRunning);

    lf_event(kEvFlightLoaded, 0).dispatch();
    EXPECT_EQ(logCount("SimConnect: flight loaded event"), 1u);
    EXPECT_TRUE(gf_takeUserStandSaveRequest());
    EXPECT_EQ(g_exitReason, ExitReason::NewFlight);
    EXPECT_EQ(g_restartDelay, 30);

    // The reason and delay of the last stop are cleared, so that the next check of g_exitReason
    // proves the next message and not the previous one.
    gf_resetStopState();
    // The same event id can also arrive in a filename message; it is logged differently but saves
    // the stand and ends the run in the same way.
    sim::RecvEventFilename file;
    file.event.eventId = kEvFlightLoaded;
    Msg(file, sim::RecvId::EventFilename).dispatch();
    EXPECT_EQ(logCount("==> SimConnect: New file event"), 1u);
    EXPECT_TRUE(gf_takeUserStandSaveRequest());
    EXPECT_EQ(g_exitReason, ExitReason::NewFlight);

    gf_resetStopState();
    lf_event(kEvPositionChanged, 0).dispatch();
    EXPECT_EQ(logCount("==> User ac position changed"), 1u);
    EXPECT_EQ(g_exitReason, ExitReason::NewFlight);
    // A changed position ends the run like a loaded flight, but does not ask for the user's stand
    // to be saved.
    EXPECT_FALSE(gf_takeUserStandSaveRequest());

    lf_addRemove(kEvObjectRemoved, 1234).dispatch();
    const auto events = takeSimEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kEventRemoved);
    EXPECT_EQ(events[0].oid, 1234u);

    // The record is only a carrier for ids. Id 99 is unknown and logged; AssignedObjectId is
    // passed over without a line, so the count stays at 1.
    sim::RecvQuit odd;
    Msg(odd, static_cast<sim::RecvId>(99)).dispatch();
    EXPECT_EQ(logCount("! Unknown Dispatch dwID 99"), 1u);
    Msg(odd, sim::RecvId::AssignedObjectId).dispatch();
    EXPECT_EQ(logCount("Unknown Dispatch"), 1u);
}

TEST_F(Dispatch, TextsAreReadOnlyWithinTheMessageAndShortMessagesAreRefused)
{
    // An ATC id that fills its 32 bytes without a terminator, the title with none at the message's end.
    g_userObjectId = 1;
    // The callsign fills its field completely, so a handler that looked for a terminator would
    // read past the message. The answer must still give its one event.
    lf_range(120, 10.0, 0.0, 1, std::string(32, 'A')).dispatch();
    const auto events = takeSimEvents();
    EXPECT_EQ(events.size(), 1u);
    const std::string title = "A title that runs to the very end";
    // The title is 33 bytes with no terminator, so its length can come only from the message size.
    std::vector<std::byte> raw(title.size());
    std::memcpy(raw.data(), title.data(), title.size());
    lf_data(sim::RecvId::SimObjectData, kReqUserTitle, 1, raw).dispatch();
    lf_data(sim::RecvId::SimObjectData, kReqUserModel, 1, lf_string32("B738")).dispatch();
    {
        std::lock_guard lock(fake::mutex);
        ASSERT_EQ(fake::titles.size(), 1u);
        // The message is padded to 8 bytes by its storage; the text still stops at the message's end.
        EXPECT_EQ(fake::titles[0], title);
        EXPECT_EQ(fake::models, std::vector<std::string>{"B738"});
    }

    // Blocks shorter than their definition, a record cut short, and a size that disagrees.
    lf_data(sim::RecvId::SimObjectDataByType, kReqRangeAircraft, 120, std::vector<std::byte>(20)).dispatch();
    lf_data(sim::RecvId::SimObjectData, kReqUserAcData, 1, std::vector<std::byte>(95)).dispatch();
    lf_data(sim::RecvId::SimObjectData, kReqStaticData, 120, std::vector<std::byte>(8)).dispatch();
    // A message that consists of the header alone but claims to be an Open record; the handler
    // must check the size before it reads the name.
    sim::RecvHeader shortOpen;
    Msg(shortOpen, sim::RecvId::Open).dispatch();
    auto bad = lf_event(kEvSim, 1);
    // The header still gives the full size while the argument is 4 bytes less, so the two lengths
    // disagree.
    lf_dispatchProc(reinterpret_cast<const sim::RecvHeader*>(bad.words.data()), bad.size - 4, nullptr);
    EXPECT_TRUE(takeSimEvents().empty());
    EXPECT_FALSE(g_simRunning);
    EXPECT_EQ(gf_userAcDataCopy().lat, 0.0);
    // Each of the five messages above leaves one line and has no other effect: no event, no
    // running flag and no position.
    EXPECT_EQ(logCount("is too short"), 5u);
    // A null message with size 0 must simply return; the test passes if this does not crash.
    lf_dispatchProc(nullptr, 0, nullptr);
}

TEST_F(Dispatch, TheVersionWaitedForComesFromTheInstallPathElseTheParameter)
{
    // A v5 or v6 in the install path, in either case, wins over P3D_VERSION, so the first row
    // gives 5 although the parameter says 6. Without one the parameter decides, and only 5 and 6
    // are accepted; 4 throws the error text.
    const std::tuple<const char*, std::int32_t, const char*> cases[] = {
        {"C:\\Lockheed Martin\\Prepar3D v5", 6, "5"},
        {"D:\\P3DV6", 5, "6"},
        {"D:\\Sim", 6, "6"},
        {"", 5, "5"},
        {"", 4, "77: P3D install path does not contain v5 or v6. Use hidden parameter P3D_VERSION, set it to 5 or 6."},
    };
    for (const auto& [path, version, expected] : cases) {
        SIM_INSTALL_PATH.setValue(path);
        P3D_VERSION.value = version;
        std::string got;
        // The text and the error share one variable, so a row that should throw but returns a
        // version fails in the same comparison.
        try {
            got = gf_p3dVersionText();
        } catch (const UserErrorException& e) {
            got = e.what();
        }
        EXPECT_EQ(got, expected) << path;
    }
}

} // namespace
} // namespace qrv::test
