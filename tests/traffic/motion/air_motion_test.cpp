// Air, take-off and landing, played tick by tick against a fake simulator that reports the ground under
// the aircraft: an approach through the four flare stages to touchdown and roll-out, a take-off run with
// rotation and climb-out, and the rules of vertical rate, bank and configuration.
#include "traffic/motion/air_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "motion_world.h"
#include "traffic/motion/ground_motion.h"

using namespace qrv;
using namespace qrv::test;

namespace {

constexpr LatLon kField{47.4647, 8.5492};
constexpr double kElevationFt = 1416.0;
constexpr std::int32_t kEvery = 500; // a report every 5 s

// A northbound approach at 140 kt and 740 ft/min that touches down at kField at real tick 0 and rolls
// out at 4 kt per second down to 20 kt; reports arrive from real tick `from` on, shifted so that the
// first one arrives at tick 0.
std::vector<StreamSample> lf_approachReports(std::int32_t from = -20000, std::int32_t until = 12000)
{
    std::vector<StreamSample> out;
    for (std::int32_t tau = from; tau <= until; tau += kEvery) {
        StreamSample s;
        if (tau < 0) {
            const LatLon p = gf_destination(kField, kPi, 140.0 / 360000.0 * -tau * kFeetPerNm);
            s = sample(p.lat, p.lon, kElevationFt + 740.0 / 6000.0 * -tau, 140.0, 0, true, -740.0);
        } else {
            // Distance rolled: 140 kt falling by 4 kt/s to 20 kt.
            const double secs = tau / 100.0;
            const double brake = std::min(secs, 30.0);
            const double gs = 140.0 - 4.0 * brake;
            const double nm = (140.0 * brake - 2.0 * brake * brake + 20.0 * (secs - brake)) / 3600.0;
            const LatLon p = gf_destination(kField, 0.0, nm * kFeetPerNm);
            s = sample(p.lat, p.lon, 0.0, gs, 0, false);
        }
        s.track = 0.0;
        s.playTick = tau - from + kPlayDelayTicks;
        out.push_back(s);
    }
    return out;
}

std::vector<ClientEvent> lf_eventsOf(const std::vector<ClientEvent>& all, std::uint32_t id)
{
    std::vector<ClientEvent> out;
    for (const auto& e : all)
        if (e.eventId == id) out.push_back(e);
    return out;
}

class AirMotion : public MotionFixture {
protected:
    void SetUp() override
    {
        MotionFixture::SetUp();
        parkAirport.icao = "LSZH";
        parkAirport.iata = "ZRH";
        parkAirport.lat = kField.lat;
        parkAirport.lon = kField.lon;
        parkAirport.elevationFt = kElevationFt;
        ground.elevationFt = kElevationFt;
    }
};

TEST_F(AirMotion, ApproachGoesThroughTheFlareStagesToTouchdownAndRollOut)
{
    plan(lf_approachReports(), AcCategory::Large);
    struct Stage {
        double agl;
        double frontVs;
    };
    std::map<std::uint32_t, Stage> stages;
    double approachAtAgl = -1.0;
    std::vector<ClientEvent> events;
    std::int32_t touchdownTick = -1;
    double lowestPitch = 0.0;
    double lowestAgl = 1e9;
    onTick = [&] {
        LiveAc* a = planned_ac();
        if (!a) return;
        auto ev = takeClientEvents();
        events.insert(events.end(), ev.begin(), ev.end());
        const double agl = a->alt - kElevationFt;
        lowestAgl = std::min(lowestAgl, agl);
        if (a->approach && approachAtAgl < 0.0) {
            approachAtAgl = agl;
            EXPECT_EQ(a->throttleIdx, 1u);
            EXPECT_EQ(a->flapsIdx, 3u);
            EXPECT_FALSE(lf_eventsOf(ev, kEvGear).empty());
        }
        if (a->flareStage > 0 && !stages.count(a->flareStage))
            stages[a->flareStage] = {agl, a->stream.empty() ? 0.0 : a->stream.front().vs};
        if (a->flareStage > 0) lowestPitch = std::min(lowestPitch, a->pitch);
        if (a->landingRoll && touchdownTick < 0) touchdownTick = g_tickCounter.load();
    };
    runUntil(lf_approachReports().back().playTick);
    const LiveAc* a = planned_ac();
    ASSERT_NE(a, nullptr);

    // The approach configuration comes with the first sample below 2050 ft above the ground.
    EXPECT_LE(approachAtAgl, 2050.0);
    EXPECT_GT(approachAtAgl, 2050.0 - 740.0 / 6000.0 * kEvery - 1.0);
    // Flare: from the static CG + 30 ft above the field, through -601, -450, -300, -150 ft/min.
    ASSERT_EQ(stages.size(), 4u);
    EXPECT_NEAR(stages[1].agl, 40.0, 1.0);
    EXPECT_DOUBLE_EQ(stages[1].frontVs, -601.0);
    EXPECT_NEAR(stages[2].agl, 30.0, 2.0);
    EXPECT_DOUBLE_EQ(stages[2].frontVs, -450.0);
    EXPECT_NEAR(stages[3].agl, 20.0, 2.0);
    EXPECT_DOUBLE_EQ(stages[3].frontVs, -300.0);
    EXPECT_NEAR(stages[4].agl, 13.0, 2.0);
    EXPECT_DOUBLE_EQ(stages[4].frontVs, -150.0);
    EXPECT_GE(lowestPitch, -4.0 * kDeg2Rad - 1e-12); // the nose comes up to 4 degrees and no further
    EXPECT_LT(lowestPitch, -3.0 * kDeg2Rad);
    // Touchdown within a few seconds of the real one (real tick 0 is played at 20000 + 3000), never
    // through the ground.
    ASSERT_GT(touchdownTick, 0);
    EXPECT_NEAR(touchdownTick, 23000, 600);
    EXPECT_GE(lowestAgl, a->staticCg - 1.0);
    // Roll-out: on the ground, taxiing, settled at the standing pitch, spoilers in again, flaps 1.
    EXPECT_EQ(a->groundMode, 1);
    EXPECT_EQ(a->landedHere, 1);
    EXPECT_EQ(a->flightState, FlightState::taxi);
    EXPECT_EQ(a->prevFlightState, FlightState::flying);
    EXPECT_EQ(a->settling, 0);
    EXPECT_DOUBLE_EQ(a->pitch, a->staticPitch);
    EXPECT_EQ(a->flapsIdx, 1u);
    const auto spoilers = lf_eventsOf(events, kEvSpoilers);
    ASSERT_GE(spoilers.size(), 2u);
    EXPECT_EQ(spoilers.front().data, 16383u); // out at touchdown
    EXPECT_EQ(spoilers.back().data, 0u);      // in below 90 kt
    EXPECT_NEAR(a->lat, lf_approachReports().back().lat, 0.0005);
}

TEST_F(AirMotion, DescentRateFollowsTheQnhAndNeverFlattensNearTheGround)
{
    LiveAc ac = makeAc(AcCategory::Large, sample(47.40, 8.55, 2000, 140, 0, true, -700));
    ac.stream.push_back(sample(47.41, 8.55, 1900, 140, 500, true, -700));
    ac.agl = 500.0;
    g_qnh = 1013;
    EXPECT_DOUBLE_EQ(descentRate(ac), -700.0 + 0.25 * 6.0);
    g_qnh = 1030;
    EXPECT_DOUBLE_EQ(descentRate(ac), -700.0 - 16.75 * 6.0); // 100.5 ft/min more than at 1013.25 hPa
    ac.stream[0].vs = ac.stream[1].vs = 0.0;
    g_qnh = 1013;
    EXPECT_DOUBLE_EQ(descentRate(ac), -601.0);
    ac.agl = 90.0;
    EXPECT_DOUBLE_EQ(descentRate(ac), -600.0);

    // Level samples on the approach below 1000 ft with the touchdown in the reports: the aircraft still
    // descends. Without it (a low pass whose reports stay in the air) it flies the reports' altitude.
    ac.agl = 800.0;
    ac.approach = 1;
    ac.alt = ac.stream[0].alt;
    ac.stream[1].alt = ac.stream[0].alt;
    LiveAc pass = ac;
    ac.stream.push_back(sample(47.42, 8.55, 0, 130, 1000, false, 0));
    airStep(ac);
    EXPECT_DOUBLE_EQ(ac.legVs, -601.0);
    EXPECT_DOUBLE_EQ(ac.stepAlt, -601.0 / 6000.0);
    airStep(pass);
    EXPECT_DOUBLE_EQ(pass.stepAlt, 0.0);
}

TEST_F(AirMotion, TouchdownAheadAimsAtTheFieldOrDescendsByTheQnhRate)
{
    struct Case {
        bool parkAirportSet;
        std::int32_t qnh;
        double expectedStepAlt;
    } cases[] = {
        {true, 1013, (kElevationFt - 1616.0) / 500.0}, // down to the field at the next play tick
        {true, 1030, (-700.0 - 16.75 * 6.0) / 6000.0}, // the QNH-corrected descent rate
        {false, 1013, -601.0 / 6000.0},
    };
    for (const Case& c : cases) {
        if (!c.parkAirportSet) parkAirport = {};
        g_qnh = c.qnh;
        g_tickCounter = 0;
        LiveAc ac = makeAc(AcCategory::Large, sample(47.40, 8.55, 1616, 140, 0, true, -700));
        ac.stream.push_back(sample(47.41, 8.55, 0, 140, 500, false, -700));
        ac.agl = 200.0;
        airStep(ac);
        EXPECT_DOUBLE_EQ(ac.stepAlt, c.expectedStepAlt) << c.qnh << " " << c.parkAirportSet;
    }
}

TEST_F(AirMotion, DepartureBelow1000FtClimbsAtLeast0_2FtPerTick)
{
    LiveAc ac = makeAc(AcCategory::Large, sample(47.40, 8.55, 2000, 160, 0, true, 0));
    ac.stream.push_back(sample(47.41, 8.55, 2000, 160, 500, true, 0));
    ac.alt = 2000.0;
    ac.agl = 600.0;
    airStep(ac);
    EXPECT_DOUBLE_EQ(ac.stepAlt, 0.2);
    ac.stream[1].alt = 4000.0;
    airStep(ac);
    EXPECT_DOUBLE_EQ(ac.stepAlt, ac.maxAltStep);
}

// The played vertical speed stays within what the category flies, down as well as up; near the ground
// only a departure is held to its brisk climb, an aircraft whose reports descend follows them.
TEST_F(AirMotion, VerticalSpeedStaysWithinTheCategoryBothWays)
{
    struct Case {
        const char* name;
        double fromAlt, toAlt, toVs, agl;
        bool approach;
        double expectedStepAlt; // feet per tick; NaN: (to - from) / 500
    };
    const double kLarge = maxAltStepOf(AcCategory::Large);
    const double nan = std::nan("");
    const Case cases[] = {
        {"a fall from FL360 is capped", 36000, 1500, 0, 2500, false, -kLarge},
        {"a climb is capped", 2000, 36000, 0, 2500, false, kLarge},
        {"a dive on the approach is capped", 3000, 100, -700, 2500, true, -kLarge},
        {"an ordinary descent is followed", 5000, 4800, -600, 2500, false, nan},
        {"short final without approach: the reports descend", 1800, 1700, -700, 300, false, nan},
        {"a departure near the ground climbs briskly", 2000, 2000, 0, 600, false, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveAc ac = makeAc(AcCategory::Large, sample(47.40, 8.55, c.fromAlt, 160, 0, true, 0));
        ac.stream.push_back(sample(47.41, 8.55, c.toAlt, 160, 500, true, c.toVs));
        ac.alt = c.fromAlt;
        ac.agl = c.agl;
        ac.approach = c.approach ? 1 : 0;
        airStep(ac);
        const double expected = std::isnan(c.expectedStepAlt) ? (c.toAlt - c.fromAlt) / 500.0 : c.expectedStepAlt;
        EXPECT_NEAR(ac.stepAlt, expected, 1e-9);
        EXPECT_LE(std::fabs(ac.stepAlt), kLarge);
    }
}

// Reports below the ground the simulator shows (a low barometric altitude) never put the aircraft
// under it: in the air it stays just above, on the approach it may come down to it to touch down.
TEST_F(AirMotion, APlayedAircraftIsNeverBelowTheTerrain)
{
    for (const bool approach : {false, true}) {
        SCOPED_TRACE(approach);
        resetAll();
        g_tickCounter = 0;
        LiveAc& ac = add(makeAc(AcCategory::Large, sample(47.40, 8.55, 1300, 150, 0, true, 0)));
        for (int k = 1; k <= 6; ++k) ac.stream.push_back(sample(47.40 + 0.001 * k, 8.55, 1300 - 150.0 * k, 150, 300 * k, true, -1500));
        ac.alt = 1300.0;
        ac.approach = approach ? 1 : 0;
        ac.flightState = FlightState::flying;
        double lowest = 1e9;
        for (int i = 0; i < 1700 && !g_liveTable.empty(); ++i) {
            tick();
            const LiveAc& a = g_liveTable.front();
            if (i > 100) lowest = std::min(lowest, a.alt); // the first ground data have come
        }
        const double floor = ground.elevationFt + 10.0; // the fixture's static CG
        EXPECT_GE(lowest, floor - 1e-9);
        if (!approach) EXPECT_LE(lowest, floor + 3.0 + 1e-9);
    }
}

TEST_F(AirMotion, BankAimsAgainstTheTurnWithinTheCategoryLimits)
{
    LiveAc ac = makeAc(AcCategory::Large, sample(47.40, 8.55, 5000, 240, 0, true));
    bankRate(ac, 20.0 * kDeg2Rad, 100);
    EXPECT_NEAR(ac.stepBank, -0.02 * kDeg2Rad, 1e-15); // towards -20 degrees, 0.02 degrees per tick at most
    ac.bank = -19.9 * kDeg2Rad;
    bankRate(ac, 20.0 * kDeg2Rad, 100);
    EXPECT_NEAR(ac.stepBank, -0.1 * kDeg2Rad / 100.0, 1e-15);
    ac.bank = -30.0 * kDeg2Rad;
    bankRate(ac, 50.0 * kDeg2Rad, 100);
    EXPECT_NEAR(ac.stepBank, 0.0, 1e-15); // 30 degrees is the most for a Large aircraft
    ac.category = AcCategory::Heavy;
    ac.bank = 0.0;
    bankRate(ac, 50.0 * kDeg2Rad, 2000);
    EXPECT_NEAR(ac.stepBank, -20.0 * kDeg2Rad / 2000.0, 1e-15); // a Heavy aircraft banks 20 degrees at most
}

TEST_F(AirMotion, HighAltitudeConfigurationIsSentOnceAbove10000Ft)
{
    LiveAc ac = makeAc(AcCategory::Large, sample(47.40, 8.55, 12000, 300, 0, true));
    ac.stream.push_back(sample(47.45, 8.55, 12000, 300, 600, true));
    airStep(ac);
    auto events = takeClientEvents();
    EXPECT_EQ(ac.highAltConfig, 1);
    EXPECT_EQ(ac.throttleIdx, 3u);
    EXPECT_EQ(ac.flapsIdx, 0u);
    // NAV, BEACON and CABIN on, the rest off.
    std::map<std::uint32_t, std::uint32_t> lights;
    for (const auto& e : events)
        if (e.eventId >= kEvBeaconLights && e.eventId <= kEvLogoLights) lights[e.eventId] = e.data;
    EXPECT_EQ(lights[kEvNavLights], 1u);
    EXPECT_EQ(lights[kEvBeaconLights], 1u);
    EXPECT_EQ(lights[kEvCabinLights], 1u);
    EXPECT_EQ(lights[kEvLandingLights], 0u);
    EXPECT_EQ(lights[kEvStrobes], 0u);
    airStep(ac);
    EXPECT_TRUE(lf_eventsOf(takeClientEvents(), kEvNavLights).empty());
}

TEST_F(AirMotion, TakeOffRollRotationAndClimbOutFollowTheSchedule)
{
    // A northbound take-off from kField: 20 kt, accelerating by 3 kt/s, airborne at 155 kt, then
    // climbing at 2000 ft/min.
    std::vector<StreamSample> reports;
    double nm = 0.0;
    double gs = 20.0;
    double alt = 0.0;
    for (std::int32_t k = 0; k < 40; ++k) {
        const LatLon p = gf_destination(kField, 0.0, nm * kFeetPerNm);
        const bool air = gs > 155.0;
        StreamSample s = sample(p.lat, p.lon, air ? kElevationFt + alt : 0.0, gs, k * kEvery + kPlayDelayTicks, air,
                                air ? 2000.0 : 0.0);
        reports.push_back(s);
        const double next = std::min(gs + 15.0, 170.0);
        nm += (gs + next) / 2.0 * 5.0 / 3600.0;
        if (air || next > 155.0) alt += 2000.0 / 12.0;
        gs = next;
    }
    plan(reports, AcCategory::Large);
    std::int32_t rollAt = -1;
    std::vector<double> ratio; // altitude change per tick / stepAlt, from the start of the take-off
    std::vector<std::int32_t> gearUpAt; // also sent by the departure configuration of the air step
    std::int32_t flyingAt = -1;
    double prevAlt = 0.0;
    double maxPitchUp = 0.0;
    onTick = [&] {
        LiveAc* a = planned_ac();
        if (!a) return;
        if (a->takeOffRoll && rollAt < 0) rollAt = g_tickCounter.load();
        if (a->flightState == FlightState::take_off) {
            ratio.push_back(a->stepAlt != 0.0 ? (a->alt - prevAlt) / a->stepAlt : 0.0);
            for (const auto& e : takeClientEvents())
                if (e.eventId == kEvGear && e.data == 0) gearUpAt.push_back(static_cast<std::int32_t>(ratio.size()));
            maxPitchUp = std::min(maxPitchUp, a->pitch);
        } else if (!ratio.empty() && flyingAt < 0 && a->flightState == FlightState::flying) {
            flyingAt = static_cast<std::int32_t>(ratio.size());
        }
        prevAlt = a->alt;
    };
    runUntil(reports.back().playTick);
    const LiveAc* a = planned_ac();
    ASSERT_NE(a, nullptr);
    ASSERT_GT(rollAt, 0);
    const std::size_t m = a->rotationTicks; // 200 for a Large aircraft
    ASSERT_GT(ratio.size(), m + 400);
    // Rotation along the runway: no climb; then one tick without, 99 at a tenth, 100 at a fifth,
    // 100 at half and from then on the full step, the gear going up at the 300th tick after rotation.
    for (std::size_t i = 0; i < m; ++i) EXPECT_NEAR(ratio[i], 0.0, 1e-6) << i;
    for (std::size_t i = m; i < m + 99; ++i) EXPECT_NEAR(ratio[i], 0.1, 1e-6) << i;
    for (std::size_t i = m + 99; i < m + 199; ++i) EXPECT_NEAR(ratio[i], 0.2, 1e-6) << i;
    for (std::size_t i = m + 199; i < m + 299; ++i) EXPECT_NEAR(ratio[i], 0.5, 1e-6) << i;
    for (std::size_t i = m + 299; i < ratio.size(); ++i) EXPECT_NEAR(ratio[i], 1.0, 1e-6) << i;
    EXPECT_NE(std::find(gearUpAt.begin(), gearUpAt.end(), static_cast<std::int32_t>(m + 300)), gearUpAt.end());
    EXPECT_LE(maxPitchUp, a->rotationPitch);
    // Flying once the climb pitch is reached 800 ft above the ground.
    ASSERT_GT(flyingAt, 0);
    EXPECT_EQ(a->flightState, FlightState::flying);
    EXPECT_EQ(a->groundMode, 0);
    EXPECT_EQ(a->throttleIdx, 3u);
    EXPECT_GE(a->alt - kElevationFt, 800.0);
}

} // namespace
