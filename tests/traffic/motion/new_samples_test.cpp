// New samples in the stream: the plausibility filter as a table, reports while landing that seem to go
// backwards, the stand rules of a departure, push-back reports, standing runs, and a touch and go
// played tick by tick.
#include "traffic/motion/new_samples.h"

#include <gtest/gtest.h>

#include <cmath>

#include "motion_world.h"

using namespace qrv;
using namespace qrv::test;

namespace {

constexpr LatLon kStand{47.4500, 8.5600};
constexpr double kStandHeading = kPi; // nose south

// The point `north` and `east` metres from kStand.
StreamSample lf_at(double north, double east, double gs = 0.0, bool airborne = false, std::int32_t playTick = 0)
{
    const double lat = kStand.lat + north / 111132.95;
    const double lon = kStand.lon + east / (111132.95 * std::cos(kStand.lat * kDeg2Rad));
    return sample(lat, lon, airborne ? 2000.0 : 0.0, gs, playTick, airborne);
}

class NewSamples : public MotionFixture {
protected:
    void SetUp() override
    {
        MotionFixture::SetUp();
        reportGround = false;
    }
    // A live aircraft parked at kStand (stand 12) that landed in this run.
    LiveAc& parked(FlightState state = FlightState::parked)
    {
        LiveAc ac = makeAc(AcCategory::Large, lf_at(0, 0));
        ac.stream.front().noMove = 1;
        ac.flightState = state;
        ac.prevFlightState = FlightState::taxi;
        ac.standId = 12;
        ac.standLat = kStand.lat;
        ac.standLon = kStand.lon;
        ac.standHeading = kStandHeading;
        ac.heading = kStandHeading;
        return add(std::move(ac));
    }
};

TEST_F(NewSamples, FilterTable)
{
    struct Case {
        const char* what;
        StreamSample s;
        double lastGs;
        bool groundMode;
        bool takeOffRoll;
        AcCategory category;
        bool accepted;
        bool standing;
        double gsAfter;
    } cases[] = {
        {"exact repeat on the ground", lf_at(0, 0, 3), 5, true, false, AcCategory::Large, true, true, 0},
        {"exact repeat airborne", lf_at(0, 0, 140, true), 140, true, false, AcCategory::Large, false, true, 140},
        {"exact repeat, flying aircraft", lf_at(0, 0, 0), 0, false, false, AcCategory::Large, false, true, 0},
        {"exact repeat on the take-off run", lf_at(0, 0, 20), 35, true, true, AcCategory::Large, false, true, 20},
        {"exact repeat, helicopter in the air", lf_at(0, 0, 0, true), 0, false, false, AcCategory::Rotorcraft, true, true, 0},
        {"near repeat on the ground", lf_at(5, 5, 4), 5, true, false, AcCategory::Large, true, true, 0},
        {"near repeat airborne", lf_at(5, 5, 140, true), 140, true, false, AcCategory::Large, false, false, 140},
        {"near repeat on the take-off run", lf_at(5, 5, 60), 55, true, true, AcCategory::Large, false, false, 60},
        {"stop in the air", lf_at(50, 0, 0, true), 60, false, false, AcCategory::Large, false, false, 0},
        {"moving on", lf_at(50, 0, 20), 20, true, false, AcCategory::Large, true, false, 20},
    };
    for (const Case& c : cases) {
        LiveAc ac = makeAc(c.category, lf_at(0, 0, c.lastGs));
        ac.groundMode = c.groundMode ? 1 : 0;
        ac.takeOffRoll = c.takeOffRoll ? 1 : 0;
        StreamSample s = c.s;
        EXPECT_EQ(filterSample(ac, s), c.accepted) << c.what;
        EXPECT_EQ(s.noMove != 0, c.standing) << c.what;
        EXPECT_DOUBLE_EQ(s.gs, c.gsAfter) << c.what;
        if (c.accepted && c.standing) {
            // A standing sample stays exactly where the last one was.
            EXPECT_DOUBLE_EQ(s.lat, ac.stream.back().lat) << c.what;
            EXPECT_DOUBLE_EQ(s.lon, ac.stream.back().lon) << c.what;
        }
    }
}

TEST_F(NewSamples, ReportsBehindTheAircraftWhileLanding)
{
    // On the approach northwards with three samples ahead; a report behind the last two drops both.
    LiveAc ac = makeAc(AcCategory::Large, lf_at(0, 0, 140, true));
    ac.heading = 0.0;
    ac.approach = 1;
    ac.stream.push_back(lf_at(300, 0, 140, true));
    ac.stream.push_back(lf_at(600, 0, 140, true));
    StreamSample back = lf_at(200, 0, 140, true);
    EXPECT_TRUE(checkExtendingSituations(ac, back));
    EXPECT_EQ(ac.stream.size(), 1u);
    // With only the front left, a report behind is refused on the approach.
    StreamSample behind = lf_at(-100, 0, 140, true);
    EXPECT_FALSE(checkExtendingSituations(ac, behind));
    // On the landing run a report from behind the front restarts the stream from where the aircraft is.
    ac.approach = 0;
    ac.landingRoll = 1;
    ac.groundMode = 1;
    ac.lat = lf_at(50, 0).lat;
    g_tickCounter = 7000;
    StreamSample reverse = lf_at(-100, 1, 60);
    EXPECT_TRUE(checkExtendingSituations(ac, reverse));
    ASSERT_EQ(ac.stream.size(), 1u);
    EXPECT_DOUBLE_EQ(ac.stream.front().lat, lf_at(50, 0).lat);
    EXPECT_EQ(ac.stream.front().playTick, 7001);
    // ... but not while it is extrapolated.
    ac.extrapolations = 3;
    StreamSample again = lf_at(-200, 1, 60);
    EXPECT_FALSE(checkExtendingSituations(ac, again));
    // No acceleration on the landing run.
    ac.extrapolations = 0;
    ac.stream.front().gs = 60.0;
    StreamSample faster = lf_at(80, 0, 90);
    EXPECT_TRUE(checkExtendingSituations(ac, faster));
    EXPECT_DOUBLE_EQ(faster.gs, 60.0);
}

TEST_F(NewSamples, StandDeparture)
{
    struct Report {
        double north;
        bool accepted;
    };
    struct Case {
        const char* what;
        std::vector<Report> reports;
    } cases[] = {
        // Jitter of up to 3 m does not count; three reports each 3 m farther out and half a span from the
        // first position start the departure.
        {"creeping out", {{2, false}, {4, false}, {1, false}, {5.5, false}, {9, false}, {12.5, true}}},
        // One report more than a span away from the first at once.
        {"a span", {{1, false}, {20, true}}},
        // Outside the stand area but within 200 m.
        {"outside", {{150, true}}},
    };
    for (const Case& c : cases) {
        resetAll();
        LiveAc& ac = parked();
        for (std::size_t i = 0; i < c.reports.size(); ++i) {
            StreamSample s = lf_at(-c.reports[i].north, 0, 2);
            EXPECT_EQ(checkExtendingSituations(ac, s), c.reports[i].accepted) << c.what << " " << i;
        }
        EXPECT_EQ(ac.leavingStand, 1) << c.what;
        EXPECT_EQ(ac.flightState, FlightState::parked) << c.what;
        EXPECT_TRUE(fake::called("stand option 12 TST100 2")) << c.what;
        EXPECT_TRUE(fake::called("occupied 12 0")) << c.what;
    }
    // Beyond 200 m it cannot be the aircraft that parked here.
    resetAll();
    LiveAc& far = parked();
    StreamSample s = lf_at(-250, 0, 10);
    EXPECT_FALSE(checkExtendingSituations(far, s));
    EXPECT_EQ(far.simState, SimState::removingfromsim);
    EXPECT_TRUE(fake::called("stand option 12 TST100 3"));
    // Still driving onto the stand and a report from outside the area: back to taxi.
    resetAll();
    LiveAc& parking = parked(FlightState::parking);
    StreamSample out = lf_at(-120, 0, 10);
    EXPECT_TRUE(checkExtendingSituations(parking, out));
    EXPECT_EQ(parking.flightState, FlightState::taxi);
    EXPECT_EQ(parking.prevFlightState, FlightState::parking);
}

TEST_F(NewSamples, LeavingReportAheadPullsOutBehindPushesBack)
{
    struct Case {
        double north; // the report, seen from the stand (whose nose points south)
        const char* move;
        FlightState after; // what the stand code's own move leaves
    } cases[] = {{-100, "pullOut TST100", FlightState::taxi}, {100, "pushBack TST100", FlightState::pushing_back}};
    for (const Case& c : cases) {
        resetAll();
        Stand stand;
        stand.name = "E12";
        stand.id = 12;
        stand.lat = kStand.lat;
        stand.lon = kStand.lon;
        stand.heading = kStandHeading;
        stand.radius = 0.02;
        standTable = {stand};
        LiveAc& ac = parked();
        StreamSample s = lf_at(c.north, 0, 3, false, 500);
        decodeExisting(ac, s);
        ASSERT_EQ(ac.leavingStand, 1);
        ASSERT_EQ(ac.stream.size(), 2u);
        run(501);
        EXPECT_TRUE(fake::called(c.move) || g_liveTable.front().flightState == c.after) << c.move;
    }
}

TEST_F(NewSamples, AircraftThatLeavesSoonAfterArrivingIsTakenForTowed)
{
    struct Case {
        AcCategory category;
        std::int32_t parkedTicks;
        bool towed;
    } cases[] = {
        {AcCategory::Large, 20 * 6000, true},   // 20 minutes
        {AcCategory::Large, 30 * 6000, false},  // 30 minutes
        {AcCategory::Heavy, 50 * 6000, true},   // 50 minutes
        {AcCategory::Buzjets, 20 * 6000, false},
    };
    for (const Case& c : cases) {
        resetAll();
        LiveAc& ac = parked();
        ac.category = c.category;
        ac.landedHere = 1;
        ac.extrapolations = 1;
        g_tickCounter = 1000000;
        ac.stream.front().playTick = 1000000 - c.parkedTicks + 60480000; // put a week ahead when it parked
        StreamSample s = lf_at(-150, 0, 3);
        EXPECT_TRUE(checkExtendingSituations(ac, s));
        EXPECT_EQ(ac.towed != 0, c.towed) << c.parkedTicks;
        EXPECT_EQ(ac.landedHere, 0);
        EXPECT_EQ(ac.extrapolations, 0);
        EXPECT_EQ(ac.stream.front().playTick, 1000001);
    }
}

TEST_F(NewSamples, PushBackReportsDecideTheTailSwingAndTheEndOfTheWait)
{
    for (bool straightOnly : {false, true}) {
        resetAll();
        STRAIGHT_PBS_ONLY.value = straightOnly;
        LiveAc& ac = parked(FlightState::pushing_back);
        ac.pushBackCountdown = 2;
        StreamSample s = lf_at(10, 0, 3);
        s.track = 200.0; // heading 180 now: the report points a little to the right
        EXPECT_FALSE(checkExtendingSituations(ac, s));
        EXPECT_EQ(ac.pushTurnSide.has_value(), !straightOnly);
        if (!straightOnly) {
            EXPECT_TRUE(*ac.pushTurnSide);
        }
    }
    // Pushed back: waits (holding) until a report is far enough away.
    resetAll();
    LiveAc& ac = parked(FlightState::pushed_back);
    ac.lastReportDist = 900.0;
    StreamSample near = lf_at(-30, 0, 3); // 30 m: less than 2.75 half spans (50 m)
    EXPECT_FALSE(checkExtendingSituations(ac, near));
    EXPECT_EQ(ac.holding, 1);
    StreamSample farther = lf_at(-60, 0, 5);
    EXPECT_TRUE(checkExtendingSituations(ac, farther));
    EXPECT_EQ(ac.flightState, FlightState::taxi);
    EXPECT_EQ(ac.holding, 0);
    EXPECT_EQ(ac.standId, 0u);
}

TEST_F(NewSamples, StandingRunsAndStreamLimits)
{
    // A short standing run before the aircraft moves again is dropped.
    LiveAc& ac = add(makeAc(AcCategory::Large, lf_at(0, 0, 10, false, 3000)));
    ac.flightState = FlightState::taxi;
    for (std::int32_t k = 1; k <= 3; ++k) {
        StreamSample s = lf_at(40, 0, 0, false, 3000 + k * 500);
        decodeExisting(ac, s);
    }
    ASSERT_EQ(ac.stream.size(), 4u);
    EXPECT_EQ(ac.stream[2].noMove, 1);
    StreamSample moving = lf_at(80, 0, 10, false, 5000);
    decodeExisting(ac, moving);
    ASSERT_EQ(ac.stream.size(), 3u); // front, the last moving sample, the new one
    EXPECT_EQ(ac.stream[2].playTick, 5000);

    // Two standing samples only: the front is due at once with the speed of the second.
    resetAll();
    LiveAc& still = add(makeAc(AcCategory::Large, lf_at(0, 0, 0, false, 9000)));
    still.stream.front().noMove = 1;
    g_tickCounter = 100;
    StreamSample repeat = lf_at(0, 0, 0, false, 9500);
    decodeExisting(still, repeat);
    ASSERT_EQ(still.stream.size(), 2u);
    EXPECT_EQ(still.stream.front().playTick, 101);

    // More than 200 samples waiting: removed.
    resetAll();
    LiveAc& full = add(makeAc(AcCategory::Large, lf_at(0, 0, 10, false, 0)));
    for (int i = 0; i < 200; ++i) full.stream.push_back(lf_at(i, 0, 10, false, i + 1));
    StreamSample one = lf_at(300, 0, 10, false, 300);
    decodeExisting(full, one);
    EXPECT_EQ(full.simState, SimState::removingfromsim);

    // Holding, and reappearing beyond the threshold: removed.
    resetAll();
    LiveAc& holding = add(makeAc(AcCategory::Large, lf_at(0, 0, 0, false, 0)));
    holding.holding = 1;
    StreamSample away = lf_at(300, 0, 10, false, 500);
    decodeExisting(holding, away);
    EXPECT_EQ(holding.simState, SimState::removingfromsim);
    EXPECT_EQ(holding.holding, 0);
}

TEST_F(NewSamples, TouchAndGoPlayedTickByTick)
{
    parkAirport.icao = "LSZH";
    parkAirport.lat = kStand.lat;
    parkAirport.lon = kStand.lon;
    parkAirport.elevationFt = 1416.0;
    ground.elevationFt = 1416.0;
    reportGround = true;
    // Northbound: a 740 ft/min approach at 140 kt to touchdown at kStand at real tick 0, 15 s on the
    // runway at 120 kt, then airborne again climbing at 1500 ft/min.
    std::vector<StreamSample> reports;
    const std::int32_t from = -12000;
    for (std::int32_t tau = from; tau <= 9000; tau += 500) {
        StreamSample s;
        double nm = 0.0;
        if (tau < 0) nm = -140.0 / 360000.0 * -tau;
        else nm = 120.0 / 360000.0 * tau;
        const LatLon p = gf_destination(kStand, 0.0, nm * kFeetPerNm);
        if (tau < 0) s = sample(p.lat, p.lon, 1416.0 + 740.0 / 6000.0 * -tau, 140, 0, true, -740);
        else if (tau <= 1500) s = sample(p.lat, p.lon, 0.0, 120, 0, false);
        else s = sample(p.lat, p.lon, 1416.0 + 1500.0 / 6000.0 * (tau - 1500), 150, 0, true, 1500);
        s.playTick = tau - from + kPlayDelayTicks;
        reports.push_back(s);
    }
    plan(reports, AcCategory::Large);
    std::vector<FlightState> states;
    bool landed = false;
    bool touchAndGo = false;
    onTick = [&] {
        LiveAc* a = planned_ac();
        if (!a) return;
        if (states.empty() || states.back() != a->flightState) states.push_back(a->flightState);
        if (a->landingRoll) landed = true;
        if (landed && a->takeOffRoll) touchAndGo = true;
    };
    runUntil(reports.back().playTick);
    const LiveAc* a = planned_ac();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(landed);
    EXPECT_TRUE(touchAndGo);
    const std::vector<FlightState> expected{FlightState::flying, FlightState::taxi, FlightState::take_off,
                                            FlightState::flying};
    EXPECT_EQ(states, expected);
    EXPECT_EQ(a->landingRoll, 0);
    EXPECT_EQ(a->approach, 0);
    EXPECT_EQ(a->landedHere, 0);
    EXPECT_EQ(a->groundMode, 0);
    EXPECT_GT(a->alt, 1416.0 + 800.0);
}

} // namespace
