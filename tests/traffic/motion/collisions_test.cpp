// User collisions, the farthest live aircraft, the livery respawn, removal reports and the callsign list.
#include "traffic/motion/collisions.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include "foundation/run_requests.h"
#include "platform/ui/controls.h"
#include "traffic/engine/flight_plan.h"
#include "traffic/motion/stands_fake.h"

namespace qrv::test {
namespace {

using CollisionsTest = MotionFixture;

// Places the user's aircraft in the shared snapshot that the collision checks read. The heading is
// given in degrees and stored in radians. altFt and aglFt are independent, so each test picks the
// pair it needs: 1400 ft with 0 ft above the ground stands on the apron, 1400 with 499 is a low
// pass.
void userAt(const LatLon& p, double altFt, double headingDeg, double aglFt)
{
    g_userAcSnapshot.lat = p.lat;
    g_userAcSnapshot.lon = p.lon;
    g_userAcSnapshot.alt = altFt;
    g_userAcSnapshot.heading = headingDeg * kDeg2Rad;
    g_userAcSnapshot.altAboveGround = aglFt;
}

// Adds an aircraft in the air on top of what addLive sets up. The returned reference points at the
// record in g_liveTable; the tests finish with it before they add another live aircraft, or go by
// index afterwards.
LiveAc& flyingAt(std::uint32_t hexid, const std::string& cs, const LatLon& p, double altFt, double headingDeg)
{
    LiveAc& ac = addLive(hexid, cs, "A320", p, FlightState::flying);
    ac.groundMode = 0;
    ac.alt = altFt;
    ac.heading = headingDeg * kDeg2Rad;
    return ac;
}

// A removal first shows as a state: the record stays in its table until gf_removeFlightPlan is
// called with its object id, so the tests look at simState and not at the table's size.
bool isRemoved(const LiveAc& ac) { return ac.simState == SimState::removingfromsim; }

// The box lies along the aircraft's own course with the user behind it. With the user at the apron
// and the aircraft due east, a heading of 90 degrees keeps the user on that line, 270 turns the
// box away from the user, and 0 puts the user a full 1 nm (6076 ft) to the side.
TEST_F(CollisionsTest, UserPathBoxes)
{
    struct Case {
        const char* name;
        double bearingFromUserDeg, distanceNm, altDiffFt, headingDeg;
        // The waiting box is the larger one in each direction: it still catches 5 nm, 2500 ft and
        // 3165 ft to the side, where the air box ends before 4.2 nm, at 1000 ft and short of 3165
        // ft.
        std::uint32_t box;
        bool removed;
    };
    const std::vector<Case> cases{
        {"3 nm east flying away", 90.0, 3.0, 0.0, 90.0, kPathBoxAir, true},
        {"3 nm east flying towards the user", 90.0, 3.0, 0.0, 270.0, kPathBoxAir, false},
        {"beyond 4 nm", 90.0, 4.2, 0.0, 90.0, kPathBoxAir, false},
        {"999 ft higher", 90.0, 3.0, 999.0, 90.0, kPathBoxAir, true},
        {"1000 ft higher", 90.0, 3.0, 1000.0, 90.0, kPathBoxAir, false},
        // sin(10 deg) x 3 nm = 3165 ft off the line: outside the air box, inside the waiting box.
        {"10 degrees off, air box", 90.0, 3.0, 0.0, 100.0, kPathBoxAir, false},
        {"10 degrees off, waiting box", 90.0, 3.0, 0.0, 100.0, kPathBoxWaiting, true},
        {"5 nm, 2500 ft, waiting box", 90.0, 5.0, 2500.0, 90.0, kPathBoxWaiting, true},
        {"abeam", 90.0, 1.0, 0.0, 0.0, kPathBoxWaiting, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with empty tables, so that an aircraft marked in the case before can't
        // take part.
        resetAll();
        userAt(kApron, 5000.0, 0.0, 3000.0);
        LiveAc& ac =
            flyingAt(0x4B1901, "SWR12", offset(kApron, c.bearingFromUserDeg, c.distanceNm), 5000.0 + c.altDiffFt, c.headingDeg);
        // The result and the mark on the record have to agree: a caller may rely on true meaning
        // that the aircraft is already on its way out.
        EXPECT_EQ(userPathConflict(ac, c.box), c.removed);
        EXPECT_EQ(isRemoved(ac), c.removed);
    }
}

// Below 500 ft above the ground the line is drawn through the user's heading, not the aircraft's.
// It also runs backwards: with a heading of 30 degrees the bearing 210 lies exactly behind the
// user, and the aircraft goes whichever way it points.
TEST_F(CollisionsTest, LowUserRemovesGroundTrafficOnItsLineWhateverItsHeading)
{
    for (const double headingDeg : {0.0, 90.0, 200.0}) {
        resetAll();
        userAt(kApron, 1400.0, 30.0, 499.0);
        // 0.8 nm behind the user, on the line of its heading.
        LiveAc& ac = addLive(0x4B1902, "SWR12", "A320", offset(kApron, 210.0, 0.8), FlightState::taxi);
        ac.heading = headingDeg * kDeg2Rad;
        gf_avoidUserAirCollisions();
        EXPECT_TRUE(isRemoved(ac)) << headingDeg;
    }
    // At 500 ft only the path test can remove it: it taxis away from the user at ground level, 1400 ft
    // below, so nothing happens.
    resetAll();
    // The limit is exclusive: 499 ft in the loop above still counts as low, 500 ft no longer does.
    userAt(kApron, 1400.0, 30.0, 500.0);
    LiveAc& ac = addLive(0x4B1903, "SWR12", "A320", offset(kApron, 210.0, 0.8), FlightState::taxi);
    ac.heading = 210.0 * kDeg2Rad;
    gf_avoidUserAirCollisions();
    EXPECT_FALSE(isRemoved(ac));
    // Off the line by more than 50 ft: stays.
    resetAll();
    userAt(kApron, 1400.0, 30.0, 100.0);
    // Two degrees off the line at 0.8 nm is sin(2 deg) x 0.8 = 0.028 nm, about 170 ft to the side.
    LiveAc& aside = addLive(0x4B1904, "SWR12", "A320", offset(kApron, 212.0, 0.8), FlightState::taxi);
    gf_avoidUserAirCollisions();
    EXPECT_FALSE(isRemoved(aside));
}

// Both aircraft fly away from the user along the same line and meet the air box. The nearer one is
// still being added to the simulator, so it is passed over and doesn't end the search: the second
// is removed in the same call.
TEST_F(CollisionsTest, OneAircraftPerSecondInTheAir)
{
    userAt(kApron, 5000.0, 0.0, 3000.0);
    flyingAt(0x4B1905, "A1", offset(kApron, 90.0, 2.0), 5000.0, 90.0).simState = SimState::adding2sim;
    flyingAt(0x4B1906, "A2", offset(kApron, 90.0, 3.0), 5000.0, 90.0);
    gf_avoidUserAirCollisions();
    EXPECT_FALSE(isRemoved(g_liveTable[0]));
    EXPECT_TRUE(isRemoved(g_liveTable[1]));
}

TEST_F(CollisionsTest, UserOnTheGround)
{
    gf_setUserHalfSpan(0.0097);
    const LatLon user = offset(kApron, 45.0, 0.1);
    userAt(user, 1400.0, 0.0, 0.0);
    // Live: within 1.15 x (0.0097 + 0.0097) = 0.0223 nm.
    addLive(0x4B1910, "NEAR", "A320", offset(user, 0.0, 0.021)).halfSpan = 0.0097;
    addLive(0x4B1911, "FAR", "A320", offset(user, 0.0, 0.024)).halfSpan = 0.0097;
    // Static: within 1.1 x 0.0097 + 1.1 x 0.0097 = 0.0213 nm of its stand.
    StaticAc& s = addStatic(8, "ST8", "A320", offset(user, 180.0, 0.02), 0);
    s.halfSpan = 0.0097;
    // Within reach from the start, but not yet removable. This lets the test tell "looked at and
    // left alone" from "not looked at" in the calls that follow.
    s.simState = SimState::adding2sim;

    gf_avoidUserGroundCollisions();
    EXPECT_TRUE(isRemoved(g_liveTable[0]));
    EXPECT_FALSE(isRemoved(g_liveTable[1]));
    // The live hit ended that call; the statics are looked at in the next one (still being created).
    g_liveTable.clear();
    // This call gets as far as the statics and takes note of the user's position. That is why the
    // next call, with the aircraft now active but the user in the same place, leaves it standing.
    gf_avoidUserGroundCollisions();
    EXPECT_EQ(g_staticTable[0].simState, SimState::adding2sim);
    // Now in the simulator, but the user has not moved: statics are not looked at again.
    g_staticTable[0].simState = SimState::active;
    gf_avoidUserGroundCollisions();
    EXPECT_EQ(g_staticTable[0].simState, SimState::active);
    // A live aircraft is checked every second even so.
    LiveAc& again = addLive(0x4B1912, "AGAIN", "A320", offset(user, 0.0, 0.01));
    again.halfSpan = 0.0097;
    gf_avoidUserGroundCollisions();
    EXPECT_TRUE(isRemoved(g_liveTable[0]));
    // The user moves a metre: the static aircraft goes.
    g_liveTable.clear();
    // The live table has to be empty here, since a live hit ends the call before the statics.
    // After the move north the static aircraft is 0.02 + 0.0006 = 0.0206 nm away, still inside
    // 0.0213, so the movement is what makes the difference and not the distance.
    userAt(offset(user, 0.0, 0.0006), 1400.0, 0.0, 0.0);
    gf_avoidUserGroundCollisions();
    EXPECT_EQ(g_staticTable[0].simState, SimState::removingfromsim);
}

// With no span set for the user only the other aircraft's half span counts, and 0.0115 nm lies
// just outside 0.01116. Setting 0.002 widens the limit to 1.15 x (0.0097 + 0.002) = 0.01346 nm,
// and the same aircraft is hit. The first half holds only if no span is left over from another
// test.
TEST_F(CollisionsTest, UnknownUserSpanCountsAsZero)
{
    userAt(kApron, 1400.0, 0.0, 0.0);
    LiveAc& ac = addLive(0x4B1913, "SWR12", "A320", offset(kApron, 0.0, 0.0115));
    ac.halfSpan = 0.0097; // 1.15 x 0.0097 = 0.01116 nm
    gf_avoidUserGroundCollisions();
    EXPECT_FALSE(isRemoved(ac));
    gf_setUserHalfSpan(0.002);
    gf_avoidUserGroundCollisions();
    EXPECT_TRUE(isRemoved(ac));
}

TEST_F(CollisionsTest, LiveAircraftPushStaticsAsideOnlyWhenTheyMoved)
{
    StaticAc& s = addStatic(9, "ST9", "A320", kApron, 0);
    s.halfSpan = 0.0097;
    LiveAc& ac = addLive(0x4B1914, "SWR12", "A320", offset(kApron, 0.0, 0.015), FlightState::taxi);
    ac.halfSpan = 0.0097;
    // The aircraft are 0.015 nm apart with half spans adding up to 0.0194, so they overlap from
    // the start. Equal check and current positions mark the live one as not moved, and the overlap
    // is left alone.
    ac.collisionCheckLat = ac.lat;
    ac.collisionCheckLon = ac.lon;
    gf_avoidLiveParkedCollisions();
    EXPECT_EQ(g_staticTable[0].simState, SimState::active);
    // About 0.11 m of latitude: even so small a step counts as movement.
    ac.lat += 1e-6;
    gf_avoidLiveParkedCollisions();
    EXPECT_EQ(g_staticTable[0].simState, SimState::removingfromsim);
    // The check stores the position it was made for, so an aircraft that stops is not compared
    // with the statics again.
    EXPECT_DOUBLE_EQ(g_liveTable[0].collisionCheckLat, g_liveTable[0].lat);
}

// With a minimum of 5.0 nm an aircraft must be more than 0.1 nm beyond the minimum, and then more
// than 0.1 nm beyond the farthest found before it. So 10.05 doesn't displace 10.0, but 10.15 does;
// 5.05 fails against 5.1 and 5.11 passes. With -1 the margin falls away and 10.05 wins.
TEST_F(CollisionsTest, FarthestLiveAircraftWithItsMargin)
{
    struct Case {
        const char* name;
        double minNm;
        std::vector<double> distancesNm;
        int removedIndex; // -1: none
    };
    const std::vector<Case> cases{
        {"within 0.1 nm of each other the earlier goes", 5.0, {10.0, 10.05}, 0},
        {"more than 0.1 nm farther wins", 5.0, {10.0, 10.15}, 1},
        {"any distance: the farthest", -1.0, {10.0, 10.05}, 1},
        {"nobody beyond 5.1 nm", 5.0, {3.0, 5.05, 4.0}, -1},
        {"just beyond 5.1 nm", 5.0, {3.0, 5.11}, 1},
        {"empty table", -1.0, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        userAt(kApron, 3000.0, 0.0, 2000.0);
        std::uint32_t hexid = 0x4B1920;
        for (const double d : c.distancesNm) flyingAt(hexid++, "F", offset(kApron, 90.0, d), 3000.0, 0.0);
        // The return value is true when nothing was removed, which includes an empty table.
        EXPECT_EQ(gf_removeFarthestLiveAc(c.minNm), c.removedIndex < 0);
        for (int i = 0; i < static_cast<int>(g_liveTable.size()); ++i)
            EXPECT_EQ(isRemoved(g_liveTable[static_cast<std::size_t>(i)]), i == c.removedIndex) << i;
    }
}

TEST_F(CollisionsTest, TrimToMaxLiveRemovesTheFarthest)
{
    userAt(kApron, 3000.0, 0.0, 2000.0);
    // The distances are 2, 3, 4 and 5 nm for F0 to F3.
    for (std::uint32_t i = 0; i < 4; ++i) flyingAt(0x4B1930 + i, fmt::format("F{}", i), offset(kApron, 90.0, 2.0 + i), 3000.0, 0.0);
    g_liveTable[0].simState = SimState::adding2sim; // does not count
    // F0 is not counted, which leaves three active aircraft for one place. F3 and F2 go as the
    // farthest, and F1 at 3 nm stays.
    MAX_LIVE_SEL.value = 1;
    lf_trimLiveAircraft();
    std::vector<std::string> removed;
    for (const auto& ac : g_liveTable)
        if (isRemoved(ac)) removed.push_back(ac.cs);
    // The names come in table order, not in the order of removal.
    EXPECT_EQ(removed, (std::vector<std::string>{"F2", "F3"}));
}

// Flight plans go to the fixture's own directory, so the tests can check which files outlive a
// removal. The folder is a global and is cleared again before the base fixture is torn down.
class RespawnTest : public MotionFixture {
protected:
    void SetUp() override
    {
        MotionFixture::SetUp();
        g_flightPlanFolder = dir.path();
    }
    void TearDown() override
    {
        g_flightPlanFolder.clear();
        MotionFixture::TearDown();
    }
};

// A respawn has two halves. liveryRespawn puts a sample of the present position in front of the
// stream, marks the record and queues its object id; gf_removeFlightPlan then stands for the
// simulator's report that the object is gone. Because of the mark, that report sends the record
// back to the buffer instead of erasing it.
TEST_F(RespawnTest, RoundTripKeepsTheRecordAndItsFlightPlan)
{
    g_tickCounter = 5000;
    LiveAc& ac = flyingAt(0x4B1940, "SWR12", offset(kApron, 0.0, 3.0), 4000.0, 135.0);
    ac.oid = 77;
    ac.bank = 0.1;
    ac.flightPlanSet = 1;
    ac.throttleIdx = 2;
    ac.flapsIdx = 1;
    // Both reports are still to be played at tick 5000, so they stay behind the new sample, which
    // is due at 5001.
    ac.stream = {groundSample(offset(kApron, 0.0, 4.0), 250.0, 6000), groundSample(offset(kApron, 0.0, 5.0), 250.0, 6800)};
    writeFileBytes(gf_flightPlanPath(77), "<plan/>");

    liveryRespawn(ac);
    ASSERT_EQ(ac.stream.size(), 3u);
    const StreamSample& here = ac.stream.front();
    EXPECT_DOUBLE_EQ(here.lat, ac.lat);
    EXPECT_DOUBLE_EQ(here.alt, 4000.0);
    EXPECT_EQ(here.playTick, 5001);
    ASSERT_TRUE(here.bank.has_value());
    EXPECT_DOUBLE_EQ(*here.bank, 0.1);
    EXPECT_EQ(ac.stream[1].noMove, 0);
    EXPECT_EQ(ac.simState, SimState::liveryrespawn);
    EXPECT_DOUBLE_EQ(ac.respawnHeading.value(), 135.0 * kDeg2Rad);
    EXPECT_EQ(g_removalQueue, std::deque<std::uint32_t>{77});

    gf_removeFlightPlan(77);
    ASSERT_EQ(g_liveTable.size(), 1u);
    EXPECT_EQ(ac.simState, SimState::buffer);
    EXPECT_EQ(ac.oid, 0u);
    EXPECT_EQ(ac.throttleIdx, 5u);
    EXPECT_EQ(ac.flapsIdx, 4u);
    // The record lives on and will need its plan again, unlike an ordinary removal, which deletes
    // the file.
    EXPECT_TRUE(std::filesystem::exists(gf_flightPlanPath(77)));
}

// A standing aircraft must not be moved by what is left in its stream: two samples remain, both
// with noMove set. The first is due on the next tick, although the reports given here were due at
// 50 and 90, before the current tick 100.
TEST_F(RespawnTest, ParkedAircraftRespawnsStanding)
{
    g_tickCounter = 100;
    LiveAc& ac = addLive(0x4B1941, "SWR12", "A320", kApron, FlightState::parked);
    ac.heading = 1.0;
    ac.stream = {groundSample(kApron, 0.0, 50), groundSample(offset(kApron, 0.0, 0.01), 0.0, 90)};
    liveryRespawn(ac);
    ASSERT_EQ(ac.stream.size(), 2u);
    EXPECT_EQ(ac.stream[0].noMove, 1);
    EXPECT_EQ(ac.stream[1].noMove, 1);
    // The track of a sample is in degrees while the aircraft's heading is in radians: 1.0 becomes
    // about 57.3.
    EXPECT_DOUBLE_EQ(ac.stream[1].track, 1.0 * kRad2Deg);
    EXPECT_EQ(ac.stream[0].playTick, 101);
}

TEST_F(RespawnTest, WithoutObjectIdBackToTheBufferAtOnce)
{
    LiveAc& ac = flyingAt(0x4B1942, "SWR12", kApron, 4000.0, 0.0);
    // Without an object no removal report can follow, and gf_removeFlightPlan ignores id 0. The
    // record would wait in liveryrespawn for good, so it goes to the buffer in the same call and
    // nothing is queued.
    ac.oid = 0;
    ac.throttleIdx = 2;
    liveryRespawn(ac);
    EXPECT_EQ(ac.simState, SimState::buffer);
    EXPECT_EQ(ac.throttleIdx, 5u);
    EXPECT_TRUE(g_removalQueue.empty());
    const auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "==> liveryRespawn removing act " + acText(ac) + " with objectid=0 ?");

    // An empty stream is logged, nothing changes.
    LiveAc& empty = flyingAt(0x4B1943, "EMPTY", kApron, 4000.0, 0.0);
    empty.stream.clear();
    liveryRespawn(empty);
    EXPECT_EQ(empty.simState, SimState::active);
    EXPECT_EQ(logLines().back(), "==> liveryRespawn: empty stream");
}

TEST_F(RespawnTest, RemovalReportsEndTheirRecords)
{
    LiveAc& a = flyingAt(0x4B1944, "A", kApron, 4000.0, 0.0);
    a.oid = 11;
    a.flightPlanSet = 1;
    flyingAt(0x4B1945, "B", kApron, 4000.0, 0.0).oid = 12;
    writeFileBytes(gf_flightPlanPath(11), "<plan/>");
    gf_removeFlightPlan(11);
    ASSERT_EQ(g_liveTable.size(), 1u);
    EXPECT_EQ(g_liveTable[0].cs, "B");
    EXPECT_FALSE(std::filesystem::exists(gf_flightPlanPath(11)));

    // A plan that cannot be deleted is logged; the record goes all the same.
    g_liveTable[0].flightPlanSet = 1;
    // Puts a directory with something in it where the plan file would be, which makes the deletion
    // fail.
    std::filesystem::create_directories(gf_flightPlanPath(12) / "busy");
    gf_removeFlightPlan(12);
    EXPECT_TRUE(g_liveTable.empty());
    // rfind from position 0 tests for the prefix only; the text after it depends on the system's
    // error message.
    EXPECT_EQ(logLines().back().rfind("gf_removeFlightPlan: ", 0), 0u);

    // Statics: the last record takes the place of the removed one.
    addStatic(1, "S1", "A320", kApron).oid = 21;
    addStatic(2, "S2", "A320", kApron).oid = 22;
    addStatic(3, "S3", "A320", kApron).oid = 23;
    // S3 moves from index 2 to index 0 and S2 keeps index 1. The order of g_staticTable is
    // therefore not kept, and an index or reference held across a removal may mean another
    // aircraft.
    gf_removeFlightPlan(21);
    ASSERT_EQ(g_staticTable.size(), 2u);
    EXPECT_EQ(g_staticTable[0].cs, "S3");
    EXPECT_EQ(g_staticTable[1].cs, "S2");

    // Unknown ids and id 0 (records that have no object) are ignored.
    flyingAt(0x4B1946, "BUF", kApron, 4000.0, 0.0).oid = 0;
    gf_removeFlightPlan(99);
    // Records waiting in the buffer all carry id 0. If it matched, one report would erase an
    // aircraft that has not been created yet.
    gf_removeFlightPlan(0);
    EXPECT_EQ(g_liveTable.size(), 1u);
    EXPECT_EQ(g_staticTable.size(), 2u);
}

// Builds the combo box and the two buttons and hands them to the global controls that the list
// code works on. The globals outlive each test, so TearDown takes the handles out again and clears
// any request left pending.
class CallsignListTest : public MotionFixture {
protected:
    void SetUp() override
    {
        MotionFixture::SetUp();
        top = ui::createTopWindow("test", {0, 0, 800, 600});
        CALLSIGN_2_OBJECTID.window = ui::createComboBox(top, CALLSIGN_2_OBJECTID.id, {375, 259, 100, 300});
        g_blockButton.window = ui::createPushButton(top, g_blockButton.id, "Block", {0, 257, 50, 20}, false);
        g_unblockButton.window = ui::createPushButton(top, g_unblockButton.id, "Unblock", {60, 257, 50, 20}, false);
        // "Block" is enabled by a fill only while "Unblock" is disabled, so this is the state that
        // the tests start from.
        ui::enable(g_unblockButton.window, false);
        g_callsignListRequest = false;
    }
    void TearDown() override
    {
        ui::destroy(top);
        CALLSIGN_2_OBJECTID.window = ui::kNoWindow;
        g_blockButton.window = ui::kNoWindow;
        g_unblockButton.window = ui::kNoWindow;
        g_callsignListRequest = false;
        gf_resetCallsignList();
        MotionFixture::TearDown();
    }
    ui::Handle top = ui::kNoWindow;
};

// EZY8 is left out as parked and AUA1 because it is not active yet; an aircraft being pushed back
// already counts. The first callsign in sorted order becomes the selected value.
TEST_F(CallsignListTest, FillsSortedCallsignsOfActiveAircraftNotParked)
{
    addLive(0x4B1950, "SWR12", "A320", kApron, FlightState::taxi);
    addLive(0x4B1951, "DLH4", "A320", kApron, FlightState::flying);
    addLive(0x4B1952, "EZY8", "A320", kApron, FlightState::parked);
    addLive(0x4B1953, "AUA1", "A320", kApron, FlightState::flying).simState = SimState::adding2sim;
    addLive(0x4B1954, "BAW9", "A320", kApron, FlightState::pushing_back);
    EXPECT_TRUE(gf_fillCallsignList());
    const std::vector<std::string> expected{"BAW9", "DLH4", "SWR12"};
    EXPECT_EQ(*CALLSIGN_2_OBJECTID.list(), expected);
    EXPECT_EQ(CALLSIGN_2_OBJECTID.value(), "BAW9");
    EXPECT_EQ(ui::items(CALLSIGN_2_OBJECTID.window), expected);
    EXPECT_TRUE(ui::isEnabled(CALLSIGN_2_OBJECTID.window));
    EXPECT_TRUE(ui::isEnabled(g_blockButton.window));
    // While "Unblock" is enabled, "Block" stays disabled.
    ui::enable(g_unblockButton.window, true);
    EXPECT_TRUE(gf_fillCallsignList());
    EXPECT_FALSE(ui::isEnabled(g_blockButton.window));
}

TEST_F(CallsignListTest, OnlyParkedAircraftGiveAnEmptyList)
{
    addLive(0x4B1955, "EZY8", "A320", kApron, FlightState::parked);
    // Both controls are enabled first, so that finding them disabled afterwards shows the call's
    // own work.
    ui::enable(CALLSIGN_2_OBJECTID.window, true);
    ui::enable(g_blockButton.window, true);
    EXPECT_FALSE(gf_fillCallsignList());
    // The list has no entries at all here, whereas a requested reset leaves a single empty one.
    EXPECT_TRUE(CALLSIGN_2_OBJECTID.list()->empty());
    EXPECT_EQ(CALLSIGN_2_OBJECTID.value(), "");
    EXPECT_FALSE(ui::isEnabled(CALLSIGN_2_OBJECTID.window));
    EXPECT_FALSE(ui::isEnabled(g_blockButton.window));
}

// A request only records what is wanted and raises g_callsignListRequest. The test plays the run
// thread: it takes the flag with exchange and then calls gf_fillCallsignList, which carries out
// the recorded request.
TEST_F(CallsignListTest, TheWindowsRequestsAreCarriedOutByTheRunThread)
{
    addLive(0x4B1956, "SWR12", "A320", kApron, FlightState::taxi);
    // "Block": the run thread empties the list on its next second.
    EXPECT_TRUE(gf_fillCallsignList());
    gf_requestCallsignListReset();
    ASSERT_TRUE(g_callsignListRequest.exchange(false));
    // Returns false although SWR12 is taxiing and would be listed, because the pending reset takes
    // precedence over filling.
    EXPECT_FALSE(gf_fillCallsignList());
    EXPECT_EQ(*CALLSIGN_2_OBJECTID.list(), std::vector<std::string>{""});
    EXPECT_EQ(CALLSIGN_2_OBJECTID.value(), "");
    EXPECT_FALSE(ui::isEnabled(CALLSIGN_2_OBJECTID.window));
    EXPECT_FALSE(ui::isEnabled(g_blockButton.window));
    // The latest request wins: reset, then fill.
    gf_requestCallsignListReset();
    gf_requestCallsignListFill();
    ASSERT_TRUE(g_callsignListRequest.exchange(false));
    EXPECT_TRUE(gf_fillCallsignList());
    EXPECT_EQ(*CALLSIGN_2_OBJECTID.list(), std::vector<std::string>{"SWR12"});
}

// A window thread asking while the run thread takes the requests each "second": the list and value the
// run thread leaves are always one of the two consistent states.
TEST_F(CallsignListTest, RequestsFromAnotherThread)
{
    addLive(0x4B1957, "SWR12", "A320", kApron, FlightState::taxi);
    std::atomic<bool> done{false};
    std::thread window([&] {
        for (int i = 0; i < 2000; ++i) {
            if (i % 2 == 0)
                gf_requestCallsignListReset();
            else
                gf_requestCallsignListFill();
        }
        // Set after the last request. Once the loop below sees it, that request's flag is visible
        // too, so the loop can't end with a request still untaken.
        done = true;
    });
    int taken = 0;
    while (!done.load() || g_callsignListRequest.load()) {
        // Requests that arrive between two rounds merge into one flag, so the number taken varies
        // from run to run; only at least one is certain.
        if (!g_callsignListRequest.exchange(false)) continue;
        ++taken;
        const bool filled = gf_fillCallsignList();
        const auto list = *CALLSIGN_2_OBJECTID.list();
        // Compared with what this call returned and not with the latest request, since the window
        // thread may have asked for something else in the meantime.
        EXPECT_EQ(list, std::vector<std::string>{filled ? "SWR12" : ""});
        EXPECT_EQ(CALLSIGN_2_OBJECTID.value(), filled ? "SWR12" : "");
    }
    // The checks in the loop are EXPECT_ and not ASSERT_: leaving the function early would destroy
    // a thread that is still joinable, which ends the whole test program.
    window.join();
    EXPECT_GE(taken, 1);
}

} // namespace
} // namespace qrv::test
