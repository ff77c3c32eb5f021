// Stream playback on a stepped tick counter: the 30 s lag, retiming limits, holding, extrapolation and
// removal when a stream runs dry, the wrap of the tick counter and the checked tick conversions.
#include "traffic/motion/stream_playback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include <gsl/gsl>

#include "motion_world.h"

using namespace qrv;
using namespace qrv::test;

namespace {

constexpr LatLon kStart{47.30, 8.55};
constexpr double kKnots = 240.0;

// Where a straight northbound flight at 240 kt is t ticks after it passed kStart.
LatLon lf_realAt(double t) { return gf_destination(kStart, 0.0, kKnots / 360000.0 * t * kFeetPerNm); }

StreamSample lf_reportAt(std::int32_t arrivalTick, double altFt = 5000.0)
{
    const LatLon p = lf_realAt(arrivalTick);
    return sample(p.lat, p.lon, altFt, kKnots, arrivalTick + kPlayDelayTicks, true);
}

class StreamPlayback : public MotionFixture {};

TEST_F(StreamPlayback, PlayedPositionTrailsTheReportsByThirtySeconds)
{
    // Reports every 5 s arrive in real time; the aircraft is created with the first ones buffered.
    constexpr std::int32_t kEvery = 500;
    constexpr std::int32_t kLastArrival = 60000;
    LiveAc* ac = nullptr;
    std::vector<StreamSample> early;
    double worstNm = 0.0;
    onTick = [&] {
        const std::int32_t t = g_tickCounter.load();
        if (t % kEvery == 0 && t <= kLastArrival) {
            StreamSample s = lf_reportAt(t);
            if (ac) decodeExisting(*ac, s);
            else early.push_back(s);
        }
        if (t == kPlayDelayTicks - 100) {
            LiveAc made = makeAc(AcCategory::Large, early.front());
            made.heading = 0.0;
            for (std::size_t i = 1; i < early.size(); ++i) made.stream.push_back(early[i]);
            ac = &add(std::move(made));
        }
        if (ac && t > kPlayDelayTicks + 1000 && t < kLastArrival + kPlayDelayTicks) {
            worstNm = std::max(worstNm, gf_distanceNm(posOf(*ac), lf_realAt(t + 1 - kPlayDelayTicks)));
            ASSERT_LT(std::fabs(ac->alt - 5000.0), 1e-6);
        }
    };
    runUntil(kLastArrival + kPlayDelayTicks);
    ASSERT_NE(ac, nullptr);
    EXPECT_EQ(ac->simState, SimState::active);
    // 240 kt is 0.00067 nm per tick: the lag is exact to well within a tick.
    EXPECT_LT(worstNm, 0.0007);
    EXPECT_NEAR(ac->tasOut, kKnots, 1e-9);
}

// Each leg is aimed at the tick its sample is due (arrival + 30 s), a quarter shorter or half longer
// than distance and speed make it at most: an aircraft that starts late catches up, one whose reported
// speed runs it early waits, and the played delay settles at 30 s. Samples the engine made up (no due)
// keep distance and speed alone.
TEST_F(StreamPlayback, ThePlayedDelayConvergesToThirtySeconds)
{
    struct Case {
        const char* name;
        std::int32_t startLateTicks; // activation after the first sample was due
        double reportedGsFactor;     // the reports' ground speed against the real one
        bool due;                    // the samples carry their due ticks
        double lagTicksAfterAMinute; // expected lag behind 30 s, ticks (within 100)
    };
    const Case cases[] = {
        {"created 5 s late", 500, 1.0, true, 0.0},
        {"reported speed 25 % high", 0, 1.25, true, 0.0},
        {"reported speed 20 % low", 0, 0.8, true, 0.0},
        {"replayed four times fast: the positions run at four times the reported speed", 0, 0.25, true, 0.0},
        {"created 5 s late, reported speed 40 % high", 500, 1.4, true, 0.0},
        {"no due ticks: the lag stays", 500, 1.0, false, 400.0},
    };
    constexpr std::int32_t kEvery = 200;
    constexpr std::int32_t kLastArrival = 20000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        g_tickCounter = 0;
        LiveAc* ac = nullptr;
        std::vector<StreamSample> early;
        double worstLag = 0.0;
        onTick = [&] {
            const std::int32_t t = g_tickCounter.load();
            if (t % kEvery == 0 && t <= kLastArrival) {
                StreamSample s = lf_reportAt(t);
                s.gs *= c.reportedGsFactor;
                s.hasDue = c.due ? 1 : 0;
                s.dueTick = s.playTick;
                if (ac) decodeExisting(*ac, s);
                else early.push_back(s);
            }
            if (t == kPlayDelayTicks - 100 + c.startLateTicks) {
                LiveAc made = makeAc(AcCategory::Large, early.front());
                made.heading = 0.0;
                for (std::size_t i = 1; i < early.size(); ++i) made.stream.push_back(early[i]);
                ac = &add(std::move(made));
            }
            if (ac && t > kPlayDelayTicks + 6000 + c.startLateTicks && t < kLastArrival + kPlayDelayTicks) {
                // Ticks behind the real position 30 s ago along the northbound line.
                const double perTick = lf_realAt(1).lat - lf_realAt(0).lat;
                const double lag = (lf_realAt(t - kPlayDelayTicks).lat - ac->lat) / perTick;
                worstLag = std::max(worstLag, std::fabs(lag - c.lagTicksAfterAMinute));
            }
        };
        runUntil(kLastArrival + kPlayDelayTicks);
        ASSERT_NE(ac, nullptr);
        EXPECT_LT(worstLag, 100.0); // within a second of the delay
        onTick = nullptr;
    }
}

TEST(StreamPlaybackLeg, ALegIsDrawnTowardsItsDueTickWithinAQuarterShorterAndHalfLonger)
{
    StreamSample f, e;
    e.hasDue = 1;
    g_tickCounter = 10000;
    LiveAc ac(f, AcInfo{}, 0.0);
    ac.stream.push_back(e);
    struct Case {
        std::int32_t due, natural, expected;
        std::int8_t extrapolations = 0;
    };
    const Case cases[] = {
        {10400, 400, 400},      // due as distance and speed say
        {10100, 400, 300},      // late: at most a quarter shorter
        {9000, 400, 300},       // due already passed
        {11000, 400, 600},      // early: at most half longer
        {10500, 400, 500},      // within the band: the due tick
        {10010, 30, 25},        // never below 25 ticks
        {10100, 400, 400, 1},   // extrapolated: no due
    };
    for (const Case& c : cases) {
        ac.stream[1].dueTick = c.due;
        ac.extrapolations = c.extrapolations;
        EXPECT_EQ(gf_legTowardsDue(ac, c.natural), c.expected) << c.due << " " << c.natural;
    }
    // After a report, the time the two were apart is the measure, whatever distance and speed say.
    ac.extrapolations = 0;
    ac.stream[0].hasDue = 1;
    ac.stream[0].dueTick = 9800;
    ac.stream[1].dueTick = 10100;
    EXPECT_EQ(gf_legTowardsDue(ac, 1200), 225); // 300 apart, 300 late: a quarter shorter
    ac.stream[0].dueTick = 10000;
    ac.stream[1].dueTick = 10250;
    EXPECT_EQ(gf_legTowardsDue(ac, 90), 250); // due, though distance and speed say 90
    ac.stream[1].hasDue = 0;
    EXPECT_EQ(gf_legTowardsDue(ac, 400), 400);
    g_tickCounter = 0;
}

TEST_F(StreamPlayback, RetimingStaysWithinTheLimitsAndNeverBeforeNow)
{
    LiveAc ac = makeAc(AcCategory::Large, sample(47.3, 8.55, 5000, 240, 0, true));
    ac.stream.push_back(sample(47.31, 8.55, 5000, 240, 20000, true));
    g_tickCounter = 10000;
    struct Case {
        std::int32_t extrapolations;
        std::int64_t wantedFromNow;
        std::int32_t expected;
    } cases[] = {
        {0, 15000, 21000}, // 5000 after the old play tick: held to old + 1000
        {0, 5000, 19000},  // 5000 before it: old - 1000
        {0, 10500, 20500}, // inside the limits: as wanted
        {1, 15000, 25000}, // extrapolating: kept
        {1, -50, 10000},   // never before the current tick
    };
    for (const Case& c : cases) {
        ac.stream[1].playTick = 20000;
        ac.extrapolations = c.extrapolations;
        gf_retimeSecondTo(ac, c.wantedFromNow);
        EXPECT_EQ(ac.stream[1].playTick, c.expected) << c.wantedFromNow;
    }
    // A far earlier wanted tick with the old play tick already close: never before now.
    ac.extrapolations = 0;
    ac.stream[1].playTick = 10400;
    gf_retimeSecondTo(ac, -3000);
    EXPECT_EQ(ac.stream[1].playTick, 10000);
}

TEST_F(StreamPlayback, FlyingAircraftWithoutReportsIsExtrapolatedEightTimesThenRemoved)
{
    LiveAc& ac = add(makeAc(AcCategory::Large, lf_reportAt(0)));
    ac.stream.push_back(lf_reportAt(500));
    ac.heading = 0.0;
    std::int32_t removedAt = -1;
    int extrapolated = 0;
    std::int32_t lastExtrapolations = 0;
    onTick = [&] {
        LiveAc& a = g_liveTable.front();
        if (a.extrapolations != lastExtrapolations && a.extrapolations > 0) ++extrapolated;
        lastExtrapolations = a.extrapolations;
        if (removedAt < 0 && a.simState == SimState::removingfromsim) removedAt = g_tickCounter.load();
    };
    run(12000);
    // Samples at 3000 and 3500, then eight of 8 s each (flown a little sooner as the speed falls): the
    // ninth dry stream removes it.
    EXPECT_EQ(extrapolated, 8);
    EXPECT_GT(removedAt, 3500 + 7 * 800);
    EXPECT_LE(removedAt, 3500 + 8 * 800);
    ASSERT_EQ(g_removalQueue.size(), 1u);
    EXPECT_EQ(g_removalQueue.front(), ac.oid);
    // It flew on along its heading at a slowly falling speed: still northbound of the last report.
    EXPECT_GT(g_liveTable.front().lat, lf_realAt(500).lat + 0.04);
}

TEST_F(StreamPlayback, AircraftNearTheEdgeOfTheRangeIsRemovedWhenItsStreamRunsDry)
{
    g_userAcSnapshot.lat = 47.30;
    g_userAcSnapshot.lon = 8.55 + 40.0 / 60.0 / std::cos(47.3 * kDeg2Rad) - 0.3 / 60.0; // ~39.7 nm east
    LiveAc& ac = add(makeAc(AcCategory::Large, lf_reportAt(0)));
    ac.stream.push_back(lf_reportAt(500));
    runUntil(3600);
    EXPECT_EQ(g_liveTable.front().simState, SimState::removingfromsim);
    EXPECT_EQ(g_liveTable.front().extrapolations, 0);
}

TEST_F(StreamPlayback, TaxiingAircraftHoldsUntilTheHoldingLimit)
{
    struct Case {
        bool airborneOnly;
        std::int32_t minutes;
        std::int32_t removedAfterHoldMin;
        std::int32_t removedAfterHoldMax;
    } cases[] = {
        {true, 20, 300, 300},          // one step of 3 s, then gone
        {false, 1, 12000, 12000 + 300}, // more than one whole minute held
    };
    for (const Case& c : cases) {
        resetAll();
        AIRBORNE_ONLY.value = c.airborneOnly;
        MAX_HOLDING_MINUTES.value = c.minutes;
        reportGround = false;
        LiveAc& ac = add(makeAc(AcCategory::Large, sample(47.45, 8.56, 0, 10, 0, false)));
        ac.stream.push_back(sample(47.4502, 8.56, 0, 10, 400, false));
        std::int32_t removedAt = -1;
        onTick = [&] {
            if (removedAt < 0 && g_liveTable.front().simState == SimState::removingfromsim)
                removedAt = g_tickCounter.load();
        };
        run(20000);
        const LiveAc& held = g_liveTable.front();
        ASSERT_GE(removedAt, 0);
        // The last report (10 kt over 22 m, at 432) is reached braking to a stop, where the hold begins.
        EXPECT_GE(held.holdStartTick, 432);
        EXPECT_LE(held.holdStartTick, 700);
        EXPECT_GE(removedAt - held.holdStartTick, c.removedAfterHoldMin);
        EXPECT_LE(removedAt - held.holdStartTick, c.removedAfterHoldMax);
        // It held where its reports ended.
        EXPECT_NEAR(held.lat, 47.4502, 1e-9);
    }
}

TEST_F(StreamPlayback, HoldingAircraftNextToAnotherTaxiingOneIsRemoved)
{
    reportGround = false;
    LiveAc& a = add(makeAc(AcCategory::Large, sample(47.45, 8.56, 0, 10, 0, false), 101));
    a.stream.push_back(sample(47.4502, 8.56, 0, 10, 400, false));
    LiveAc b = makeAc(AcCategory::Large, sample(47.4502, 8.5601, 0, 10, 0, false), 102);
    b.stream.push_back(sample(47.4502, 8.5601, 0, 0, 1000000, false)); // standing far ahead
    b.stream.back().noMove = 1;
    b.stream.front().noMove = 1;
    add(std::move(b));
    runUntil(700);
    EXPECT_EQ(g_liveTable[0].simState, SimState::removingfromsim);
    EXPECT_EQ(g_liveTable[0].holding, 0);
    EXPECT_EQ(g_liveTable[1].simState, SimState::active);
}

TEST_F(StreamPlayback, ParkedAircraftWaitsAWeekOnItsStand)
{
    reportGround = false;
    LiveAc& ac = add(makeAc(AcCategory::Large, sample(47.45, 8.56, 0, 0, 0, false)));
    ac.flightState = FlightState::parked;
    ac.standId = 7;
    ac.dataAtStand = 1;
    ac.stream.front().noMove = 1;
    run(10);
    const LiveAc& p = g_liveTable.front();
    ASSERT_EQ(p.stream.size(), 1u);
    EXPECT_EQ(p.stream.front().playTick, 60480000);
    EXPECT_EQ(p.extrapolations, 1);
    EXPECT_EQ(p.dataAtStand, 0);
    EXPECT_FALSE(fake::called("occupied 7 0")); // it still stands there
    EXPECT_EQ(p.simState, SimState::active);
}

TEST_F(StreamPlayback, StandingSamplesInTheAirAreSkippedAndLegsTakeAtLeast25Ticks)
{
    LiveAc& ac = add(makeAc(AcCategory::Large, lf_reportAt(0)));
    StreamSample repeat = ac.stream.front();
    repeat.playTick = 3200;
    repeat.noMove = 1;
    ac.stream.push_back(repeat);
    ac.stream.push_back(lf_reportAt(500));
    g_tickCounter = 5000; // every play tick has passed
    tick();
    const LiveAc& a = g_liveTable.front();
    ASSERT_EQ(a.stream.size(), 1u);
    EXPECT_EQ(a.stream.front().playTick, 5000); // retimed no earlier than now, aimed at over 25 ticks
    EXPECT_NEAR(a.stepLat * 25.0, lf_realAt(500).lat - lf_realAt(0).lat, 1e-12);
}

TEST_F(StreamPlayback, PlaybackCarriesOnAcrossTheWrapOfTheTickCounter)
{
    constexpr std::int32_t kBeforeWrap = std::numeric_limits<std::int32_t>::max() - 1500;
    g_tickCounter = kBeforeWrap;
    LiveAc made = makeAc(AcCategory::Large, lf_reportAt(0));
    made.stream.front().playTick = kBeforeWrap;
    for (int k = 1; k <= 6; ++k) {
        StreamSample s = lf_reportAt(500 * k);
        s.playTick = tickAdd(kBeforeWrap, 500 * k);
        made.stream.push_back(s);
    }
    add(std::move(made));
    double prevLat = 0.0;
    for (int i = 0; i < 3000; ++i) {
        tick();
        const LiveAc& a = g_liveTable.front();
        ASSERT_EQ(a.simState, SimState::active);
        if (i > 0) {
            ASSERT_GT(a.lat, prevLat);                      // always onwards
            ASSERT_LT(a.lat - prevLat, 2 * 240.0 / 360000.0 / 60.0); // never a jump
        }
        prevLat = a.lat;
    }
    EXPECT_LT(g_tickCounter.load(), 0); // the counter did wrap
    EXPECT_NEAR(g_liveTable.front().lat, lf_realAt(3000).lat, 1e-6);
}

TEST(MotionLimits, ComeFromTheCategorysRowAndRefuseAValueOutsideTheTable)
{
    EXPECT_DOUBLE_EQ(liftOffSpeedKt(AcCategory::Heavy), 150.0);
    EXPECT_DOUBLE_EQ(maxBankRad(AcCategory::Rotorcraft), 75.0 * kDeg2Rad);
    EXPECT_DOUBLE_EQ(pitchChangePerTickRad(AcCategory::Light), 0.01 * kDeg2Rad);
    EXPECT_THROW(bankChangePerTickRad(static_cast<AcCategory>(kAcCategoryCount)), std::out_of_range);
}

TEST_F(StreamPlayback, TickConversionsRefuseNaNAndOutOfRangeValues)
{
    EXPECT_THROW(gf_roundToI32(std::nan("")), gsl::narrowing_error);
    EXPECT_THROW(gf_roundToI32(std::numeric_limits<double>::infinity()), gsl::narrowing_error);
    EXPECT_THROW(gf_roundToI32(3e9), gsl::narrowing_error);
    EXPECT_EQ(gf_roundToI32(-2147483648.0), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(gf_roundToI32(24.5), 25);

    // A sample without a position: the step logs and throws on, and the record stays as it was.
    LiveAc& ac = add(makeAc(AcCategory::Large, lf_reportAt(0)));
    StreamSample bad = lf_reportAt(500);
    bad.lat = std::nan("");
    ac.stream.push_back(bad);
    g_tickCounter = 3000;
    EXPECT_THROW(nextPosMain(ac), gsl::narrowing_error);
    EXPECT_EQ(ac.stream.size(), 2u);
    EXPECT_EQ(ac.simState, SimState::active);
    gf_flushLog();
    const std::string log = readFileBytes(dir / "Log.txt");
    EXPECT_NE(log.find("==> nextPosMain: "), std::string::npos) << log;
    EXPECT_NE(log.find("sz:2, fs:flying, st:active"), std::string::npos) << log;
}

} // namespace
