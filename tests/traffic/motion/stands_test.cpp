// Taking a stand, driving onto it and parking, pulling out and pushing back; the arrival and the ways
// off the stand are driven through the real motion model tick by tick.
#include "traffic/motion/stands.h"

#include <cmath>
#include <functional>

#include "traffic/engine/removal.h"
#include "traffic/motion/motion_common.h"
#include "traffic/motion/new_samples.h"
#include "traffic/motion/stands_fake.h"
#include "traffic/motion/stream_playback.h"
#include "traffic/simconnect/sim_ids.h"

namespace qrv::test {
namespace {

constexpr double kMetreNm = 1.0 / 1852.0;

double metresBetween(const LatLon& a, const LatLon& b) { return gf_distanceNm(a, b) * 1852.0; }

class StandsTest : public MotionFixture {
protected:
    void SetUp() override
    {
        MotionFixture::SetUp();
        g_airportFileLoaded = true;
        standTable = {stand(1, "E22", offset(kApron, 270.0, 0.03)), stand(2, "E24", kApron, 0.0, {1, 3}, 0.012),
                      stand(3, "E26", offset(kApron, 90.0, 0.02))};
    }
    // A taxiing A320 whose stream ends, standing, at `end`.
    LiveAc& taxiingTo(const LatLon& end)
    {
        LiveAc& ac = addLive(0x4B2001, "SWR12", "A320", offset(end, 180.0, 0.05));
        ac.stream = {groundSample(offset(end, 180.0, 0.05), 8.0, 100), groundSample(end, 3.0, 900),
                     groundSample(end, 0.0, 1200, true)};
        return ac;
    }
    std::vector<std::uint32_t> eventIds()
    {
        std::lock_guard lock(g_simConnectMutex);
        std::vector<std::uint32_t> ids;
        for (const auto& e : g_simClientEvents) ids.push_back(e.eventId);
        g_simClientEvents.clear();
        return ids;
    }
};

TEST_F(StandsTest, SameStreamEndIsSearchedOnce)
{
    standTable.clear();
    LiveAc& ac = taxiingTo(kApron);
    try2Park(ac, false);
    try2Park(ac, false);
    EXPECT_EQ(fake::answers.standSearches, 1);
    ac.stream.push_back(groundSample(offset(kApron, 0.0, 0.001), 0.0, 1500, true));
    try2Park(ac, false);
    EXPECT_EQ(fake::answers.standSearches, 2);
    ac.stream.clear();
    try2Park(ac, false);
    EXPECT_EQ(logLines().back(), "==> try2Park empty sz?");
}

TEST_F(StandsTest, SearchRadiusAndStandsThatAreNeverTaken)
{
    struct Case {
        const char* name;
        double endFromE24Nm;
        bool nearStand;
        std::string reserved, userStand;
        bool taken;
    };
    const std::vector<Case> cases{
        {"15 m away", 15 * kMetreNm, false, "", "", true},
        {"30 m away", 30 * kMetreNm, false, "", "", false},
        {"30 m away after landing here", 30 * kMetreNm, true, "", "", true},
        {"the user's reserved stand", 5 * kMetreNm, false, "E24", "", false},
        {"the stand under the user's aircraft", 5 * kMetreNm, false, "", "E24", false},
        {"another reserved stand", 5 * kMetreNm, false, "E22", "E26", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        SetUp();
        reservedStand = c.reserved;
        fake::answers.userStandName = c.userStand;
        LiveAc& ac = taxiingTo(offset(kApron, 200.0, c.endFromE24Nm));
        try2Park(ac, c.nearStand);
        EXPECT_EQ(ac.flightState == FlightState::parking, c.taken);
        EXPECT_EQ(ac.standId, c.taken ? 2u : 0u);
    }
}

TEST_F(StandsTest, TakingAStandClearsItAndDrivesOntoIt)
{
    // A parked live aircraft on E24 and one parked too close at the neighbour E26 (37 m; two A320 need
    // 40 m); E22 is 56 m away and keeps its aircraft.
    LiveAc& holder = addLive(0x4B2002, "DLH4", "A320", kApron, FlightState::parked);
    holder.standId = 2;
    addLive(0x4B2003, "EZY8", "A320", {standTable[2].lat, standTable[2].lon}, FlightState::parked).standId = 3;
    addLive(0x4B2004, "AUA1", "A320", {standTable[0].lat, standTable[0].lon}, FlightState::parked).standId = 1;
    g_tickCounter = 880;
    LiveAc& ac = taxiingTo(offset(kApron, 180.0, 15 * kMetreNm));
    ac.stream.pop_front(); // the front sample is the one being flown to
    ac.lat = ac.stream.front().lat;
    ac.lon = ac.stream.front().lon;
    ac.extrapolations = 3;
    try2Park(ac, false);

    EXPECT_EQ(g_liveTable[0].simState, SimState::removingfromsim);
    EXPECT_EQ(g_liveTable[1].simState, SimState::removingfromsim);
    EXPECT_EQ(g_liveTable[2].simState, SimState::active);
    EXPECT_TRUE(logged("E24     : DLH4     removed, SWR12 wants to park there"));
    EXPECT_TRUE(logged("E26     : EZY8     removed by parking SWR12 at adjacent and possibly colliding stand E24"));
    EXPECT_TRUE(fake::called("makeWay SWR12 E24"));

    EXPECT_EQ(ac.flightState, FlightState::parking);
    EXPECT_EQ(ac.standId, 2u);
    EXPECT_DOUBLE_EQ(ac.standLat, kApron.lat);
    EXPECT_DOUBLE_EQ(ac.targetHeading, 0.0);
    EXPECT_EQ(ac.extrapolations, 0);
    EXPECT_EQ(ac.maxAdvance, kWideLimitTicks);
    ASSERT_EQ(ac.stream.size(), 3u);
    const StreamSample& onStand = ac.stream[1];
    const StreamSample& standing = ac.stream[2];
    EXPECT_DOUBLE_EQ(ac.stream[0].gs, ac.pullOutSpeed);
    EXPECT_DOUBLE_EQ(onStand.lat, kApron.lat);
    EXPECT_DOUBLE_EQ(onStand.gs, ac.pullOutSpeed);
    EXPECT_EQ(onStand.noMove, 0);
    // 15 m at 4 kt: 729 ticks.
    EXPECT_EQ(onStand.playTick, 900 + gf_roundToI32(15 * kMetreNm * 360000.0 / ac.pullOutSpeed));
    EXPECT_EQ(standing.playTick, onStand.playTick + 50);
    EXPECT_EQ(standing.noMove, 1);
    EXPECT_EQ(standing.gs, 0.0);
}

TEST_F(StandsTest, DriveTakesAtLeastHundredTicks)
{
    LiveAc& ac = addLive(0x4B2005, "SWR12", "A320", kApron);
    ac.stream = {groundSample(offset(kApron, 0.0, 0.3 * kMetreNm), 2.0, 400)};
    drive2Stand(ac, {kApron.lat, kApron.lon, 0.5});
    ASSERT_EQ(ac.stream.size(), 3u);
    EXPECT_EQ(ac.stream[1].playTick, 500);
    EXPECT_EQ(ac.stream[2].playTick, 550);
    EXPECT_DOUBLE_EQ(ac.stream[1].track, 0.5 * kRad2Deg);
    // Already at the stand: the drive does not move.
    ac.stream = {groundSample(kApron, 2.0, 400)};
    drive2Stand(ac, {kApron.lat, kApron.lon, 0.5});
    EXPECT_EQ(ac.stream[1].noMove, 1);
}

TEST_F(StandsTest, ArrivalCheck)
{
    g_timeSlot = slotOf(3, 21);
    g_mainWindow.maxPark = 1;
    LiveAc& early = addLive(0x4B2006, "EARLY", "A320", {standTable[0].lat, standTable[0].lon}, FlightState::parked);
    early.standId = 1;
    early.arrivalTime = gf_systemTime100ns() - 36'000'000'000;

    LiveAc& ac = addLive(0x4B2007, "SWR12", "A320", offset(kApron, 0.0, 1.5 * kMetreNm), FlightState::parking);
    ac.standId = 2;
    ac.standLat = kApron.lat;
    ac.standLon = kApron.lon;
    ac.towed = 1;
    atStandCheck(ac);
    EXPECT_EQ(ac.flightState, FlightState::parked);
    EXPECT_TRUE(standTable[1].occupied);
    EXPECT_EQ(ac.arrivalSlot, slotOf(3, 21));
    EXPECT_EQ(ac.stream.front().noMove, 1);
    EXPECT_GT(ac.arrivalTime, 0);
    EXPECT_EQ(g_twinCheckList.back(), 0x4B2007u);
    EXPECT_TRUE(fake::called("stand option 2 SWR12 0"));
    EXPECT_TRUE(fake::called("reset cargo SWR12"));
    EXPECT_TRUE(logged("          towed aircraft " + acText(ac) + " parks"));
    EXPECT_TRUE(logged("E24     : SWR12    arrived at stand"));
    const auto ids = eventIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), kEvEngineAutoShutdown), ids.end());
    // Two parked with room for one: the one parked longest goes.
    EXPECT_EQ(g_liveTable[0].simState, SimState::removingfromsim);
    EXPECT_EQ(ac.simState, SimState::active);
}

TEST_F(StandsTest, ArrivalAwayFromTheStandOrAtAStandTakenMeanwhile)
{
    LiveAc& ac = addLive(0x4B2008, "SWR12", "A320", offset(kApron, 0.0, 3 * kMetreNm), FlightState::parking);
    ac.standId = 2;
    ac.standLat = kApron.lat;
    ac.standLon = kApron.lon;
    atStandCheck(ac);
    EXPECT_EQ(ac.flightState, FlightState::taxi);
    EXPECT_FALSE(standTable[1].occupied);

    ac.flightState = FlightState::parking;
    ac.lat = kApron.lat;
    ac.lon = kApron.lon;
    standTable[1].occupied = true; // another aircraft arrived first
    atStandCheck(ac);
    EXPECT_EQ(ac.simState, SimState::removingfromsim);
    EXPECT_EQ(ac.extrapolations, 1);
    EXPECT_TRUE(standTable[1].occupied);

    // One parked there whose stand was marked free while it waited for reports.
    LiveAc& second = addLive(0x4B2012, "DLH4", "A320", kApron, FlightState::parking);
    second.standId = 2;
    second.standLat = kApron.lat;
    second.standLon = kApron.lon;
    g_liveTable[0].simState = SimState::active;
    g_liveTable[0].flightState = FlightState::parked;
    standTable[1].occupied = false;
    atStandCheck(second);
    EXPECT_EQ(second.simState, SimState::removingfromsim);
    EXPECT_EQ(g_liveTable[0].simState, SimState::active);
}

TEST_F(StandsTest, PullOutOneSpanAhead)
{
    g_tickCounter = 1000;
    LiveAc& ac = addLive(0x4B2009, "SWR12", "A320", kApron, FlightState::parked);
    ac.standId = 2;
    ac.standLat = kApron.lat;
    ac.standLon = kApron.lon;
    ac.standHeading = 90.0 * kDeg2Rad;
    ac.heading = ac.standHeading;
    ac.leavingStand = 1;
    ac.extrapolations = 1;
    pullOut(ac);
    EXPECT_EQ(ac.flightState, FlightState::taxi);
    EXPECT_EQ(ac.leavingStand, 0);
    EXPECT_EQ(ac.extrapolations, 0);
    ASSERT_EQ(ac.stream.size(), 2u);
    const StreamSample& out = ac.stream[1];
    const LatLon expected = offset(kApron, 90.0, 2.0 * ac.halfSpan);
    EXPECT_LT(metresBetween({out.lat, out.lon}, expected), 0.01);
    EXPECT_EQ(out.playTick, 1000 + gf_roundToI32(2.0 * ac.halfSpan / ac.pullOutSpeed * 360000.0));
    EXPECT_EQ(out.alt, 0.0);
    const auto ids = eventIds();
    // Lights first (seven events), then engines, throttle and flaps.
    ASSERT_GE(ids.size(), 7u);
    EXPECT_NE(std::find(ids.begin(), ids.end(), kEvEngineAutoStart), ids.end());
    EXPECT_TRUE(logged("E24     : SWR12    pulling out"));
}

TEST_F(StandsTest, PushBackSamples)
{
    g_tickCounter = 2000;
    LiveAc& ac = addLive(0x4B2010, "SWR12", "A320", kApron, FlightState::parked);
    ac.standId = 2;
    ac.standLat = kApron.lat;
    ac.standLon = kApron.lon;
    ac.standHeading = 0.0;
    ac.leavingStand = 1;
    pushBack(ac);
    EXPECT_EQ(ac.flightState, FlightState::pushing_back);
    EXPECT_EQ(ac.pushBackCountdown, 2);
    ASSERT_EQ(ac.stream.size(), 4u); // the front, M, A, C
    const LatLon p1 = offset(kApron, 180.0, 2.5 * 0.012);
    EXPECT_LT(metresBetween(posOf(ac.stream[2]), p1), 0.01);
    EXPECT_LT(metresBetween(posOf(ac.stream[1]), offset(kApron, 180.0, 1.25 * 0.012)), 0.05);
    // The tail swings half a span to either side of P1: C to the east of the push line (x - 90 deg from
    // a push to the south), the side sample to the west.
    EXPECT_LT(metresBetween(posOf(ac.stream[3]), offset(p1, 90.0, ac.halfSpan)), 0.01);
    EXPECT_LT(metresBetween(posOf(ac.sideSample), offset(p1, 270.0, ac.halfSpan)), 0.01);
    const std::int32_t t1 = gf_roundToI32(2.5 * 0.012 / ac.pullOutSpeed * 360000.0);
    EXPECT_EQ(ac.stream[2].playTick, 2000 + t1);
    EXPECT_EQ(ac.stream[3].playTick, ac.sideSample.playTick);
    EXPECT_GT(ac.sideSample.playTick, 2000 + t1 / 2);

    // A stand that is not in the table: the aircraft stays parked and still leaving.
    LiveAc& lost = addLive(0x4B2011, "DLH4", "A320", kApron, FlightState::parked);
    lost.standId = 9;
    lost.leavingStand = 1;
    pushBack(lost);
    EXPECT_EQ(lost.flightState, FlightState::parked);
    EXPECT_EQ(lost.leavingStand, 1);
    EXPECT_EQ(lost.stream.size(), 1u);
}

// The arrival and the ways off the stand through the real motion model: the engine's per-tick update of
// an active aircraft, without its position hand-over.
class StandsWorldTest : public StandsTest {
protected:
    void tick(LiveAc& ac)
    {
        if (ac.simState == SimState::active && !ac.stream.empty() &&
            tickReached(g_tickCounter.load(), ac.stream.front().playTick)) {
            nextPosMain(ac);
            if (ac.simState == SimState::active && !ac.stream.empty()) {
                ac.vsOut = ac.legVs / 60.0;
                ac.tasOut = ac.stream.front().noMove ? 0.0 : ac.legTas;
            }
        }
        if (ac.simState == SimState::active && !ac.stream.empty() && !ac.stream.front().noMove) advancePose(ac);
        g_tickCounter = g_tickCounter + 1;
    }
    // Ticks until the condition holds (at most maxTicks); the ticks it took.
    int runUntil(LiveAc& ac, const std::function<bool()>& done, int maxTicks = 20000)
    {
        for (int n = 0; n < maxTicks; ++n) {
            if (done()) return n;
            tick(ac);
        }
        ADD_FAILURE() << "not reached in " << maxTicks << " ticks";
        return maxTicks;
    }
    // A report of the aircraft as the intake hands it over: played back 30 s after now.
    void report(LiveAc& ac, const LatLon& at, double gs, double trackDeg = 0.0)
    {
        StreamSample s = groundSample(at, gs, g_tickCounter.load() + kPlayDelayTicks);
        s.track = trackDeg;
        decodeExisting(ac, s);
    }
    // Taxis the aircraft onto E24 (heading north) until it is parked there.
    LiveAc& parkAtE24()
    {
        LiveAc& ac = addLive(0x4B2020, "SWR12", "A320", offset(kApron, 180.0, 0.10));
        ac.heading = 0.0;
        ac.stream = {groundSample(offset(kApron, 180.0, 0.10), 10.0, 0), groundSample(offset(kApron, 180.0, 0.06), 10.0, 1400),
                     groundSample(offset(kApron, 180.0, 0.008), 4.0, 3500), groundSample(offset(kApron, 180.0, 0.008), 0.0, 4000, true)};
        runUntil(ac, [&] { return ac.flightState == FlightState::parking; });
        const std::int32_t driveStart = g_tickCounter.load();
        runUntil(ac, [&] { return ac.flightState == FlightState::parked; });
        EXPECT_GE(g_tickCounter.load() - driveStart, 100);
        return ac;
    }
};

TEST_F(StandsWorldTest, ArrivalTaxisOntoTheStandAndParksWithinTwoMetres)
{
    g_timeSlot = slotOf(5, 30);
    LiveAc& ac = parkAtE24();
    EXPECT_LE(metresBetween(posOf(ac), kApron), 2.0);
    EXPECT_EQ(ac.standId, 2u);
    EXPECT_EQ(ac.arrivalSlot, slotOf(5, 30));
    EXPECT_EQ(ac.simState, SimState::active);
    EXPECT_TRUE(logged("E24     : SWR12    arrived at stand"));
    // It stays there while no report comes.
    const LatLon parkedAt = posOf(ac);
    for (int i = 0; i < 3000; ++i) tick(ac);
    EXPECT_EQ(ac.flightState, FlightState::parked);
    EXPECT_LT(metresBetween(posOf(ac), parkedAt), 0.01);
    // Its stand stays taken while it waits there, also once its reports have run out.
    EXPECT_GE(ac.extrapolations, 1);
    EXPECT_TRUE(standTable[1].occupied);
}

TEST_F(StandsWorldTest, ReportsAheadOfTheStandMakeItPullOut)
{
    LiveAc& ac = parkAtE24();
    report(ac, offset(kApron, 0.0, 1 * kMetreNm), 0.0);
    report(ac, offset(kApron, 0.0, 30 * kMetreNm), 5.0); // more than a span from the first: leaving
    ASSERT_EQ(ac.leavingStand, 1);
    runUntil(ac, [&] { return ac.flightState == FlightState::taxi; }, 200);
    EXPECT_TRUE(logged("E24     : SWR12    pulling out"));
    // It rolls forward one span (two half spans) along the stand heading.
    const LatLon ahead = offset(kApron, 0.0, 2.0 * ac.halfSpan);
    runUntil(ac, [&] { return metresBetween(posOf(ac), ahead) < 1.0; }, 3000);
}

class PushBackWorldTest : public StandsWorldTest, public ::testing::WithParamInterface<bool> {};

// Reports behind the stand make it push back; a report during the push that turns to the right swings
// the tail to that side, unless STRAIGHT_PBS_ONLY keeps every push straight.
TEST_P(PushBackWorldTest, PushBackWithOrWithoutTailSwing)
{
    const bool straightOnly = GetParam();
    STRAIGHT_PBS_ONLY.value = straightOnly;
    LiveAc& ac = parkAtE24();
    report(ac, offset(kApron, 180.0, 1 * kMetreNm), 0.0);
    report(ac, offset(kApron, 180.0, 25 * kMetreNm), 3.0);
    ASSERT_EQ(ac.leavingStand, 1);
    runUntil(ac, [&] { return ac.flightState == FlightState::pushing_back; }, 200);
    EXPECT_LT(ac.legTas, 0.0); // tail first
    const LatLon p1 = offset(kApron, 180.0, kPushBackRadii * standTable[1].radius);
    const LatLon swingEnd{ac.sideSample.lat, ac.sideSample.lon};
    // During the push a report shows the nose turning right (track 30 deg from heading north).
    report(ac, offset(kApron, 180.0, 20 * kMetreNm), 3.0, 30.0);
    EXPECT_EQ(ac.pushTurnSide.has_value(), !straightOnly);
    runUntil(ac, [&] { return ac.flightState == FlightState::pushed_back; }, 5000);
    if (straightOnly) {
        EXPECT_LT(metresBetween(posOf(ac), p1), 1.0);
    } else {
        EXPECT_TRUE(*ac.pushTurnSide);
        // The tail went to the side sample's side (west, for a push to the south).
        EXPECT_LT(metresBetween(posOf(ac), swingEnd), 2.0);
    }
}

INSTANTIATE_TEST_SUITE_P(StraightOnly, PushBackWorldTest, ::testing::Bool());

} // namespace
} // namespace qrv::test
