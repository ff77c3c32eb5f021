// Ground movement: corners rounded into quadratic curves (or split, or not rounded at all), midway
// samples on large speed changes, the end of the landing run and the push-back turn step.
#include "traffic/motion/ground_motion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "motion_world.h"

using namespace qrv;
using namespace qrv::test;

namespace {

constexpr LatLon kStart{47.4550, 8.5600};

// The point `north` and `east` metres from kStart.
StreamSample lf_at(double north, double east, double gs, std::int32_t playTick)
{
    const double lat = kStart.lat + north / kMetresPerDegree;
    const double lon = kStart.lon + east / (kMetresPerDegree * std::cos(kStart.lat * kDeg2Rad));
    return sample(lat, lon, 0.0, gs, playTick, false);
}

class GroundMotion : public MotionFixture {
protected:
    void SetUp() override
    {
        MotionFixture::SetUp();
        reportGround = false;
    }
    LiveAc& taxiing(std::vector<StreamSample> samples, AcCategory category = AcCategory::Large)
    {
        LiveAc ac = makeAc(category, samples.front());
        ac.heading = 0.0;
        for (std::size_t i = 1; i < samples.size(); ++i) ac.stream.push_back(samples[i]);
        return add(std::move(ac));
    }
    // Records the first aircraft's speed over each second of the run, knots, into kt; `also` is called
    // with it every tick before (to change its stream under way).
    void recordSpeedEverySecond(std::vector<double>& kt, std::function<void(LiveAc&)> also = {})
    {
        auto before = std::make_shared<LatLon>(posOf(g_liveTable.front()));
        onTick = [&kt, before, also] {
            LiveAc& a = g_liveTable.front();
            if (also) also(a);
            if (g_tickCounter.load() % 100 != 0) return;
            kt.push_back(gf_distanceNm(*before, posOf(a)) * 3600.0);
            *before = posOf(a);
        };
    }
};

// An aircraft on a curve from kStart through the control point (p1North, p1East) to 40 m north and east.
LiveAc lf_onCurve(double p1North, double p1East)
{
    LiveAc ac = makeAc(AcCategory::Large, lf_at(0, 0, 15, 0));
    ac.curve.tStart = 0.0;
    ac.curve.tEnd = 1.0;
    ac.curve.p1North = p1North;
    ac.curve.p1East = p1East;
    ac.curve.p2North = 40.0;
    ac.curve.p2East = 40.0;
    ac.curve.originLat = kStart.lat;
    ac.curve.originLon = kStart.lon;
    return ac;
}

TEST_F(GroundMotion, NinetyDegreeCornerAtTaxiSpeedBecomesACurve)
{
    // A light aircraft 40 m north to the corner, then 40 m east, at 20 kt (about 3.9 s a leg).
    taxiing({lf_at(0, 0, 20, 0), lf_at(40, 0, 20, 389), lf_at(40, 40, 20, 778)}, AcCategory::Light);
    tick();
    LiveAc& a = g_liveTable.front();
    ASSERT_TRUE(a.curve.inUse());
    EXPECT_NEAR(a.curve.p1North, 40.0, 1e-6); // the corner is the control point
    EXPECT_NEAR(a.curve.p1East, 0.0, 1e-6);
    EXPECT_NEAR(a.curve.p2North, 40.0, 1e-6);
    EXPECT_NEAR(a.curve.p2East, 40.0, 1e-6);
    EXPECT_NEAR(a.curveAngle, 90.0, 1e-3);
    ASSERT_EQ(a.stream.size(), 1u); // the corner sample is gone, the end of the curve is next
    EXPECT_EQ(a.turnNeeded, 0);
    const std::int32_t end = a.stream.front().playTick;
    EXPECT_GT(end, 389); // the diagonal at 20 kt, not the two legs
    double closestToCorner = 1e9;
    double headingAtMiddle = 0.0;
    while (tickDiff(end, g_tickCounter.load()) > 1) {
        tick();
        const LiveAc& p = g_liveTable.front();
        const double north = (p.lat - kStart.lat) * kMetresPerDegree;
        const double east = (p.lon - kStart.lon) * kMetresPerDegree * std::cos(kStart.lat * kDeg2Rad);
        closestToCorner = std::min(closestToCorner, std::hypot(north - 40.0, east));
        if (std::fabs(p.curveT - 0.5) < 0.5 / (end - 1)) headingAtMiddle = p.heading * kRad2Deg;
        ASSERT_LT(p.curveT, 1.0);
    }
    const LiveAc& p = g_liveTable.front();
    EXPECT_NEAR(p.curveT, 0.999999, 0.01);
    EXPECT_GT(closestToCorner, 8.0); // the corner is cut: B(0.5) lies 10 m inside it
    EXPECT_NEAR(headingAtMiddle, 45.0, 6.0);
    EXPECT_NEAR(p.heading * kRad2Deg, 90.0, 6.0);
    EXPECT_NEAR(p.lat, lf_at(40, 40, 0, 0).lat, 2e-6);
    EXPECT_NEAR(p.lon, lf_at(40, 40, 0, 0).lon, 2e-6);
}

TEST_F(GroundMotion, CornersThatAreNotRounded)
{
    struct Case {
        const char* what;
        std::vector<StreamSample> samples;
        std::size_t streamAfter; // after the first per-sample step
        bool curve;
    } cases[] = {
        // A slow sharp corner over 100 m with time to spare is split first.
        {"split", {lf_at(0, 0, 20, 0), lf_at(100, 0, 20, 972), lf_at(100, 100, 20, 1944)}, 3, false},
        // A U-turn in the reports (over 160 degrees) is turned on the spot.
        {"u-turn", {lf_at(0, 0, 10, 0), lf_at(40, 0, 10, 300), lf_at(10, 1, 10, 600)}, 2, false},
        // Hardly a corner: a straight leg.
        {"straight", {lf_at(0, 0, 20, 0), lf_at(40, 0, 20, 389), lf_at(80, 1, 20, 778)}, 2, false},
    };
    for (auto& c : cases) {
        resetAll();
        taxiing(c.samples);
        tick();
        const LiveAc& a = g_liveTable.front();
        EXPECT_EQ(a.curve.inUse(), c.curve) << c.what;
        EXPECT_EQ(a.stream.size(), c.streamAfter) << c.what;
    }
    // The U-turn: at the turning point the aircraft turns on the spot at the adapted rate (and taxies on
    // after it, at the speed it came with).
    resetAll();
    taxiing({lf_at(0, 0, 10, 0), lf_at(40, 0, 10, 300), lf_at(10, 1, 10, 600), lf_at(-20, 2, 10, 900)});
    tick();
    runUntil(g_liveTable.front().stream.front().playTick + 1);
    const LiveAc& a = g_liveTable.front();
    EXPECT_FALSE(a.curve.inUse());
    EXPECT_EQ(a.turnNeeded, 1);
    EXPECT_GT(a.headingError, 160.0);
    // The rate for more than 45 degrees: times min(r, 3), r = the ticks of the leg over the angle in
    // degrees divided by the rate in radians per tick and by 100.
    const double d = gf_distanceNm(posOf(lf_at(40, 0, 0, 0)), posOf(lf_at(10, 1, 0, 0)));
    const double n = std::max(std::round(d * 360000.0 / 10.0), 25.0);
    const double k = std::max(std::round(a.headingError / a.groundTurnRate / 100.0), 1.0);
    EXPECT_NEAR(a.groundTurnRateNow, a.groundTurnRate * std::min(n / k, 3.0), 1e-12);
    EXPECT_EQ(a.maxDelay, 1900); // widened to 2000 for 90 degrees or more, then one decay
}

// A planned leg adds up to its length on time, starts at the speed the aircraft has, never goes
// backwards or jumps, changes no faster than the rates where they allow the leg, and ends standing
// when asked to.
TEST(LegRampPlan, ReachesTheEndOnTimeFromTheSpeedItHasWithoutAJump)
{
    struct Case {
        const char* what;
        double n, v0, up, down;
        bool stop;
        bool withinRates; // the rates leave the leg a way
    } cases[] = {
        {"speeding up", 500, 0.5, 0.004, 0.006, false, true},
        {"braking", 500, 1.6, 0.004, 0.006, false, true},
        {"from standing into a stop", 800, 0.0, 0.01, 0.01, true, true},
        {"braking first into a stop", 800, 1.5, 0.01, 0.01, true, true},
        {"a leg too short for the change", 100, 0.0, 0.001, 0.001, false, false},
        {"too fast to stop in the leg", 300, 4.0, 0.004, 0.004, true, false},
        {"too fast for the leg, braking", 300, 5.0, 0.004, 0.004, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<LegRamp> plan = gf_planRamp(c.n, c.v0, c.up, c.down, c.stop);
        ASSERT_TRUE(plan.has_value());
        LegRamp r = *plan;
        EXPECT_DOUBLE_EQ(gf_rampSpeed(r, 0.0), c.v0);
        double way = 0.0;
        double last = c.v0;
        double fastestChange = 0.0;
        for (int t = 0; t < static_cast<int>(c.n); ++t) {
            const double step = gf_rampStep(r);
            EXPECT_GE(step, -1e-12) << t;
            way += step;
            const double v = gf_rampSpeed(r, t + 1);
            fastestChange = std::max(fastestChange, std::fabs(v - last));
            last = v;
        }
        EXPECT_NEAR(way, c.n, 1e-6 * c.n);
        if (c.withinRates) EXPECT_LE(fastestChange, std::max(c.up, c.down) * (1.0 + 1e-9));
        if (c.stop) EXPECT_NEAR(last, 0.0, 1e-9);
    }
    // A leg at the speed the aircraft has is flown as it is.
    EXPECT_FALSE(gf_planRamp(500, 1.0, 0.004, 0.006, false).has_value());
}

// Taxiing off from standing to a stop at its last report: the played speed rises and falls by no more
// than a taxiing aircraft speeds up and brakes in a second, and the aircraft stops at the report.
TEST_F(GroundMotion, ATaxiFromStandingToAStopSpeedsUpAndBrakesEvenly)
{
    std::vector<StreamSample> samples{lf_at(0, 0, 0, 0)};
    samples.front().noMove = 1;
    samples.push_back(lf_at(0, 0, 0, 300));
    samples.back().noMove = 1;
    for (int i = 1; i <= 6; ++i) samples.push_back(lf_at(40.0 * i, 0, 15, 300 + 520 * i));
    samples.push_back(samples.back());
    samples.back().playTick += 500;
    samples.back().gs = 0.0;
    samples.back().noMove = 1;
    taxiing(samples);
    std::vector<double> kt;
    recordSpeedEverySecond(kt);
    runUntil(samples.back().playTick + 1000);
    ASSERT_GT(kt.size(), 20u);
    EXPECT_GT(*std::max_element(kt.begin(), kt.end()), 10.0);
    for (std::size_t i = 1; i < kt.size(); ++i) EXPECT_LE(std::fabs(kt[i] - kt[i - 1]), 3.0 + 0.2) << i;
    EXPECT_LT(kt.back(), 1e-6);
    EXPECT_NEAR(g_liveTable.front().lat, samples.back().lat, 1e-7);
}

// Reports that stop after the aircraft's leg was planned (a standing rule turned the next sample into a
// standing one): at the sample the aircraft brakes to a stop on its heading instead of standing at once,
// and waits there.
TEST_F(GroundMotion, AStopTheReportsMakeLateIsBrakedTo)
{
    taxiing({lf_at(0, 0, 15, 0), lf_at(39, 0, 15, 500), lf_at(78, 0, 15, 1000), lf_at(117, 0, 15, 1500)});
    std::vector<double> kt;
    recordSpeedEverySecond(kt, [](LiveAc& a) {
        if (g_tickCounter.load() != 700) return;
        // The leg to the second report is under way: the third now stands where the second is.
        a.stream[1].lat = a.stream[0].lat;
        a.stream[1].lon = a.stream[0].lon;
        a.stream[1].noMove = 1;
    });
    runUntil(1800);
    ASSERT_GT(kt.size(), 16u);
    for (std::size_t i = 2; i < kt.size(); ++i) EXPECT_LE(std::fabs(kt[i] - kt[i - 1]), 3.0 + 0.2) << i;
    EXPECT_LT(kt.back(), 1e-6);
    // It stopped beyond the report by the way it braked: about 15^2 / (2 * 3) kt-seconds, 19 m.
    const double beyondM = (g_liveTable.front().lat - lf_at(78, 0, 0, 0).lat) * kMetresPerDegree;
    EXPECT_GT(beyondM, 15.0);
    EXPECT_LT(beyondM, 23.0);
}

// A position the feed repeats for a second while the aircraft taxies on at 20 kt is no stop: the
// aircraft goes on to the report after it without braking.
TEST_F(GroundMotion, APositionRepeatedForASecondIsNoStop)
{
    std::vector<StreamSample> samples;
    for (int i = 0; i <= 12; ++i) samples.push_back(lf_at(10.3 * i, 0, 20, 100 * i));
    samples[6] = samples[5]; // the report at 6 s repeats the one at 5 s ...
    samples[6].playTick = 600;
    for (int i = 7; i <= 12; ++i) samples[i].playTick = 100 * i; // ... and the next one is where it should be
    taxiing(samples);
    std::vector<double> kt;
    recordSpeedEverySecond(kt);
    runUntil(1100);
    ASSERT_GE(kt.size(), 10u);
    for (std::size_t i = 2; i < kt.size(); ++i) EXPECT_GT(kt[i], 15.0) << i;
}

TEST_F(GroundMotion, LargeSpeedChangeGetsAMidwaySample)
{
    // A stop from 30 kt over 200 m.
    LiveAc& ac = taxiing({lf_at(0, 0, 30, 0), lf_at(200, 0, 0, 2000)});
    ac.stream.back().noMove = 0;
    nextPosSample(ac);
    ASSERT_EQ(ac.stream.size(), 2u); // the front was consumed: the midway sample and the stop
    const StreamSample& mid = ac.stream.front();
    EXPECT_DOUBLE_EQ(mid.gs, 15.0);
    EXPECT_NEAR(mid.lat, lf_at(100, 0, 0, 0).lat, 1e-9);
    EXPECT_EQ(mid.noMove, 0);
    // Below 100 m, or a change of 5 kt or less: no midway sample.
    resetAll();
    LiveAc& shortStop = taxiing({lf_at(0, 0, 30, 0), lf_at(90, 0, 0, 2000)});
    nextPosSample(shortStop);
    EXPECT_EQ(shortStop.stream.size(), 1u);
    resetAll();
    LiveAc& gentle = taxiing({lf_at(0, 0, 20, 0), lf_at(200, 0, 15, 2000)});
    nextPosSample(gentle);
    EXPECT_EQ(gentle.stream.size(), 1u);
}

TEST_F(GroundMotion, LandingRunEndsFifteenDegreesOffTheRunwayHeading)
{
    struct Case {
        double headingDeg;
        double frontGs;
        bool stillLanding;
        std::uint32_t flaps;
    } cases[] = {
        {14.0, 100.0, true, 4}, // fast and on the runway: nothing changes yet
        {14.0, 80.0, true, 1},  // slow: spoilers in, flaps 1
        {-15.01, 30.0, false, 0}, // turned off: taxi
        {15.01, 30.0, false, 0},
    };
    for (const Case& c : cases) {
        resetAll();
        LiveAc ac = makeAc(AcCategory::Large, lf_at(0, 0, c.frontGs, 0));
        ac.stream.push_back(lf_at(50, 0, c.frontGs, 300));
        ac.landingRoll = 1;
        ac.runwayHeading = 0.0;
        ac.heading = normalisedHeading(c.headingDeg * kDeg2Rad);
        groundStep(ac);
        EXPECT_EQ(ac.landingRoll != 0, c.stillLanding) << c.headingDeg << " " << c.frontGs;
        EXPECT_EQ(ac.flapsIdx, c.flaps) << c.headingDeg << " " << c.frontGs;
        const auto events = takeClientEvents();
        if (!c.stillLanding) {
            EXPECT_EQ(ac.runwayHeading, 0.0);
            bool taxiLightsOn = false;
            bool landingLightsOff = false;
            for (const auto& e : events) {
                if (e.eventId == kEvTaxiLights) taxiLightsOn = e.data == 1;
                if (e.eventId == kEvLandingLights) landingLightsOff = e.data == 0;
            }
            EXPECT_TRUE(taxiLightsOn && landingLightsOff) << c.headingDeg;
        }
    }
}

// A taxi curve whose control point lies right at its start (where the parameter's rate of way is
// nothing), flown by its length: the aircraft goes round it at an even speed, neither creeping off nor
// leaping to its end.
TEST_F(GroundMotion, ACurveIsFlownAtAnEvenSpeed)
{
    LiveAc ac = lf_onCurve(0.0, 0.0);
    ac.flightState = FlightState::taxi;
    ac.lat = kStart.lat;
    ac.lon = kStart.lon;
    const double length = std::hypot(40.0, 40.0);
    ac.ramp.curveMetres = length;
    ac.ramp.curveMetresPerTick = length / 500.0;
    double most = 0.0;
    for (int t = 0; t < 480; ++t) {
        const LatLon before = posOf(ac);
        curveAdvance(ac);
        most = std::max(most, gf_distanceNm(before, posOf(ac)) * kMetresPerNm);
    }
    EXPECT_LT(most, 3.0 * length / 500.0);
    EXPECT_NEAR(gf_distanceNm(posOf(ac), posOf(lf_at(40, 40, 0, 0))) * kMetresPerNm, 20.0 * length / 500.0, 1.0);
}

TEST_F(GroundMotion, CurveParameterStopsShortOfTheEnd)
{
    LiveAc ac = lf_onCurve(40.0, 0.0);
    ac.curveStep = 0.4;
    for (int i = 0; i < 5; ++i) curveAdvance(ac);
    EXPECT_DOUBLE_EQ(ac.curveT, 0.999999);
    LatLon p;
    double direction = 0.0;
    EXPECT_FALSE(evaluateCurve(ac.curve, 1.5, p, direction));
    TaxiCurve none;
    EXPECT_FALSE(evaluateCurve(none, 0.5, p, direction));
    ASSERT_TRUE(evaluateCurve(ac.curve, 0.0, p, direction));
    EXPECT_NEAR(direction, 0.0, 1e-12); // leaving northwards
}

TEST_F(GroundMotion, PushBackTurnStepIsFiniteWhateverTheTurnRate)
{
    struct Case {
        double rate;
        double expectedStep;
    } cases[] = {
        {0.07 * kDeg2Rad, 1.0 / 737.0}, // 90 degrees at 0.07 degrees a tick
        {5.0, 1.0},                     // a quarter turn in under half a tick: one tick
        {0.0, 1.0},
    };
    for (const Case& c : cases) {
        resetAll();
        LiveAc ac = makeAc(AcCategory::Large, lf_at(0, 0, 4, 0));
        ac.flightState = FlightState::pushing_back;
        ac.pushBackCountdown = 2;
        ac.pushTurnSide = true;
        ac.stream.push_back(lf_at(-30, 0, 4, 1400));
        ac.stream.push_back(lf_at(-30, -15, 4, 2000));
        ac.sideSample = lf_at(-30, 15, 4, 2000);
        // The pre-step alone: the ground step would fit the curve to the time left afterwards.
        ac.groundTurnRate = ac.groundTurnRateNow = c.rate;
        nextPosGround(ac);
        EXPECT_TRUE(std::isfinite(ac.curveStep)) << c.rate;
        EXPECT_NEAR(ac.curveStep, c.expectedStep, 1e-12) << c.rate;
        EXPECT_TRUE(ac.curve.inUse());
        EXPECT_NEAR(ac.curve.p2East, 15.0, 1e-6); // the tail swings to the side the reports chose
        EXPECT_DOUBLE_EQ(ac.curveAngle, 90.0);
    }
}

} // namespace
