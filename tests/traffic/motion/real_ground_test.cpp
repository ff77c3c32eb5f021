// Real, noisy traffic on the ground and between the ground and the air: stretches of the shared
// recordings, converted by the repository's converter, parsed by the traffic reader, taken in by the
// engine's intake and played by the motion model tick by tick against a fake simulator with a flat
// field. The played pose is sampled every second, as the simulator's trace samples it.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbase/dbase.h"
#include "motion_world.h"
#include "stepped_tick.h"
#include "support/converted_recording.h"
#include "support/temp_dir.h"
#include "traffic/engine/intake.h"
#include "traffic/engine/traffic_queue.h"
#include "traffic/motion/ground_reports.h"
#include "traffic/realtraffic/traffic_reader.h"

using namespace qrv;
using namespace qrv::test;

namespace {

constexpr LatLon kZurich{47.4647, 8.5492};
constexpr double kZurichFt = 1416.0;
constexpr LatLon kDenver{39.8617, -104.6731};
constexpr double kDenverFt = 5434.0;

// One traffic datagram line of the converter's output.
struct Line {
    std::string text;
    std::uint32_t hexid = 0;
    double dataTime = 0.0;
    std::vector<std::string> fields;
};

// The played aircraft once a second.
struct Point {
    double t = 0.0; // seconds of the replay
    LatLon pos;
    double alt = 0.0;
    bool ground = false;
    FlightState state = FlightState::birth;
    bool landingRoll = false;
};

class RealGround : public MotionFixture {
protected:
    void SetUp() override
    {
        MotionFixture::SetUp();
        dbaseAircrafts = {"A320", "B739"};
        dbaseLarge = {"A320", "B739"};
        dbaseWingspans = {{"A320", 0.0097}, {"B739", 0.0097}};
        std::lock_guard lock(g_trafficMutex);
        g_trafficQueue.clear();
        g_trafficGate = true;
    }
    void TearDown() override
    {
        {
            std::lock_guard lock(g_trafficMutex);
            g_trafficQueue.clear();
            g_trafficGate = false;
        }
        g_trafficReader.setParkAirport({});
        g_trafficReader.setParkElevation(std::nullopt);
        dbaseAircrafts.clear();
        dbaseLarge.clear();
        dbaseWingspans.clear();
        MotionFixture::TearDown();
    }

    // The field, with or without a park airport there.
    void field(LatLon where, double elevationFt, bool parkAirportHere)
    {
        ground.elevationFt = elevationFt;
        elevation = elevationFt;
        g_trafficReader.setReferencePosition(where);
        if (parkAirportHere) {
            parkAirport.icao = "XXXX";
            parkAirport.iata = "XXX";
            parkAirport.lat = where.lat;
            parkAirport.lon = where.lon;
            parkAirport.elevationFt = elevationFt;
            g_trafficReader.setParkAirport({true, where, elevationFt});
            g_trafficReader.setParkElevation(elevationFt);
        }
    }

    // A recording of the shared data as the converter makes it (--align for the Zurich one).
    std::vector<Line> convert(const std::string& name, bool align)
    {
        std::vector<std::string> args;
        if (align) args.push_back("--align");
        args.push_back(sharedRecording(name).string());
        std::vector<Line> lines;
        for (std::string& text : convertRecording(args, dir / "traffic.txt")) {
            Line l;
            l.fields = splitDatagram(text);
            if (l.fields.size() < 15) continue;
            l.hexid = static_cast<std::uint32_t>(std::stoul(l.fields[1]));
            l.dataTime = std::stod(l.fields[14]);
            l.text = std::move(text);
            lines.push_back(std::move(l));
        }
        return lines;
    }

    // The lines of one aircraft from `from` to `until` seconds after the recording's first report.
    static std::vector<Line> stretch(const std::vector<Line>& all, std::uint32_t hexid, double from, double until)
    {
        double first = all.front().dataTime;
        for (const Line& l : all) first = std::min(first, l.dataTime);
        std::vector<Line> out;
        for (const Line& l : all)
            if (l.hexid == hexid && l.dataTime >= first + from && l.dataTime <= first + until) out.push_back(l);
        return out;
    }

    // Every line read by the traffic reader at its data time, the engine ticking; the aircraft is created
    // as the spawn creates it, answered at once. Returns the played pose once a second.
    std::vector<Point> play(const std::vector<Line>& lines, double tailSeconds = 60.0)
    {
        const double t0 = lines.front().dataTime;
        const std::int32_t lastTick =
            static_cast<std::int32_t>((lines.back().dataTime - t0 + tailSeconds) * 100.0) + kPlayDelayTicks;
        std::size_t next = 0;
        std::vector<Point> points;
        for (std::int32_t t = 0; t < lastTick; ++t) {
            g_tickCounter = t;
            while (next < lines.size() && (lines[next].dataTime - t0) * 100.0 <= t) {
                g_trafficReader.datagram = lines[next].text;
                g_trafficReader.processLine();
                ++next;
            }
            gf_processSimEvents();
            for (LiveAc& a : g_liveTable)
                if (a.simState == SimState::active) updateLiveAc(a);
            spawnDue();
            finishSteppedTick();
            answerGroundData(t, elevation);
            if (t % 100 == 0)
                for (const LiveAc& a : g_liveTable)
                    if (a.simState == SimState::active)
                        points.push_back({t / 100.0, posOf(a), a.alt, a.groundMode != 0, a.flightState, a.landingRoll != 0});
        }
        return points;
    }

    // The spawn's birth: flying, or taxiing on the ground (the motion starts from the first sample).
    void spawnDue()
    {
        const std::int32_t now = g_tickCounter.load();
        for (LiveAc& a : g_liveTable) {
            if (a.simState != SimState::buffer || a.stream.size() < 2) continue;
            const StreamSample& f = a.stream.front();
            const std::int32_t lead = f.airborne || a.stream[1].noMove ? 100 : 300;
            if (!tickReached(now, tickAdd(f.playTick, -lead))) continue;
            if (a.stream[1].noMove) {
                a.stream[0].noMove = 1;
                a.stream[0].gs = a.stream[1].gs = 0.0;
            }
            a.setFlightState(f.airborne ? FlightState::flying : FlightState::taxi);
            a.lat = f.lat;
            a.lon = f.lon;
            a.alt = f.airborne ? f.alt : elevation + 10.0;
            a.heading = normalisedHeading(a.stream[1].noMove ? f.track * kDeg2Rad : gf_bearing(posOf(f), posOf(a.stream[1])));
            a.groundMode = f.airborne ? 0 : 1;
            a.oid = 1000;
            a.simState = SimState::active;
            applyStaticCgPitch(a, 10.0, 0.7 * kDeg2Rad);
        }
    }

    // On the ground, one-second moves of 1 m or more that turn by more than 135 degrees from the last.
    static int reversals(const std::vector<Point>& p)
    {
        int n = 0;
        std::optional<double> last;
        for (std::size_t i = 1; i < p.size(); ++i) {
            if (!p[i].ground || !p[i - 1].ground) {
                last.reset();
                continue;
            }
            if (gf_distanceNm(p[i - 1].pos, p[i].pos) * 1852.0 < 1.0) continue;
            const double dir = gf_bearing(p[i - 1].pos, p[i].pos);
            if (last && std::fabs(normalisedAngle(dir - *last)) > 135.0 * kDeg2Rad) ++n;
            last = dir;
        }
        return n;
    }
    static double fastestGroundKt(const std::vector<Point>& p, double fromT = 0.0)
    {
        double v = 0.0;
        for (std::size_t i = 1; i < p.size(); ++i)
            if (p[i].ground && p[i - 1].ground && p[i].t >= fromT)
                v = std::max(v, gf_distanceNm(p[i - 1].pos, p[i].pos) * 3600.0);
        return v;
    }

    // On the ground, how far the played aircraft is from where its reports put it the play delay
    // earlier (between two reports at most 20 s apart), sorted.
    static std::vector<double> followErrorsM(const std::vector<Line>& lines, const std::vector<Point>& points)
    {
        const double t0 = lines.front().dataTime;
        const auto at = [&](std::size_t i) {
            return LatLon{std::stod(lines[i].fields[2]), std::stod(lines[i].fields[3])};
        };
        std::vector<double> out;
        for (const Point& p : points) {
            const double t = p.t - kPlayDelayTicks / 100.0;
            for (std::size_t i = 1; p.ground && i < lines.size(); ++i) {
                const double a = lines[i - 1].dataTime - t0;
                const double b = lines[i].dataTime - t0;
                if (t < a || t > b || b - a > 20.0) continue;
                const double f = b > a ? (t - a) / (b - a) : 0.0;
                const LatLon p0 = at(i - 1);
                const LatLon p1 = at(i);
                out.push_back(gf_distanceNm(p.pos, {p0.lat + f * (p1.lat - p0.lat), p0.lon + f * (p1.lon - p0.lon)}) *
                              1852.0);
                break;
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    double elevation = 0.0;
};

// Standing aircraft whose reports hop: SWR75C stands at its stand for minutes while its reports hop
// 100-300 m back and forth (at speeds up to several hundred knots, 12.9 km of reported way in ten
// minutes), from its first report (standing) and from its fifth (a hop at 37 kt: the first report taken
// when the feed reaches the program a few seconds late); SWISS's reports (with a stale reported speed)
// go back and forth between places 40-60 m apart, 10-15 s at each. The played aircraft stays where it
// stands, without a dash and without turning back more than once (a push-back).
struct HopCase {
    const char* name;
    std::uint32_t hexid;
    double from;
    double until;
    double hopM; // the reports hop at least this far
};
class RealGroundHops : public RealGround, public ::testing::WithParamInterface<HopCase> {};

TEST_P(RealGroundHops, AStandingAircraftWhoseReportsHopStaysPut)
{
    const HopCase c = GetParam();
    field(kZurich, kZurichFt, true);
    const auto lines = stretch(convert("zurich_airport.json.gz", true), c.hexid, c.from, c.until);
    ASSERT_GT(lines.size(), 300u);
    double hopM = 0.0;
    for (std::size_t i = 1; i < lines.size(); ++i)
        hopM = std::max(hopM, gf_distanceNm({std::stod(lines[i - 1].fields[2]), std::stod(lines[i - 1].fields[3])},
                                            {std::stod(lines[i].fields[2]), std::stod(lines[i].fields[3])}) * 1852.0);
    ASSERT_GT(hopM, c.hopM) << "the stretch is the one whose reports hop";
    const auto points = play(lines);
    ASSERT_GT(points.size(), 300u);
    EXPECT_LE(reversals(points), 1);
    EXPECT_LT(fastestGroundKt(points), gf_taxiLimitKt());
    double travelledM = 0.0;
    for (std::size_t i = 1; i < points.size(); ++i) travelledM += gf_distanceNm(points[i - 1].pos, points[i].pos) * 1852.0;
    // (SWISS's first report gives 180 kt: it is taken for moving, follows its reports 65 m and stands
    // once they come back.)
    EXPECT_LT(travelledM, 250.0);
}

INSTANTIATE_TEST_SUITE_P(FirstReportTaken, RealGroundHops,
                         ::testing::Values(HopCase{"SWR75C", 4921341, 0.0, 600.0, 150.0},
                                           HopCase{"SWR75CAtAHop", 4921341, 4.0, 600.0, 150.0},
                                           HopCase{"SWISS", 4921317, 0.0, 420.0, 100.0},
                                           HopCase{"SWISSFromItsSecondReport", 4921317, 1.0, 420.0, 100.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ENT57BW stands for minutes (its reports toggling between two places 19 m apart) and then taxis out
// 1.5 km with turns, its positions often repeated for 5-15 s and then moved on by 60-130 m at once: the
// played aircraft leaves when its reports leave and follows them as they move on, not held back as a
// hopping one is.
TEST_F(RealGround, ATaxiingAircraftFollowsItsReports)
{
    field(kZurich, kZurichFt, true);
    const auto lines = stretch(convert("zurich_airport.json.gz", true), 4755894, 0.0, 860.0);
    ASSERT_GT(lines.size(), 600u);
    const auto points = play(lines);
    const auto errors = followErrorsM(lines, points);
    ASSERT_GT(errors.size(), 600u);
    EXPECT_LT(errors[errors.size() / 2], 20.0);
    EXPECT_LT(errors[errors.size() * 9 / 10], 60.0);
    EXPECT_LT(errors.back(), 300.0);
    EXPECT_EQ(reversals(points), 0);
}

// The recording's own take-off (SWR5220) with every ground report's speed stale at 10.6 kt: the positions'
// speed starts the run, and the aircraft is in the air once its reports are.
TEST_F(RealGround, ATakeOffWithAStaleReportedSpeedLeavesTheGround)
{
    field(kZurich, kZurichFt, true);
    auto lines = stretch(convert("zurich_airport.json.gz", true), 4920846, 380.0, 620.0);
    ASSERT_GT(lines.size(), 100u);
    double liftOff = 0.0;
    for (Line& l : lines) {
        const bool ground = std::stod(l.fields[4]) == 0.0 || std::stod(l.fields[8]) <= 35.0;
        if (ground) {
            l.fields[8] = "10.6";
            l.text = joinDatagram(l.fields);
        } else if (liftOff == 0.0 && l.dataTime > lines.front().dataTime + 60.0) {
            liftOff = l.dataTime - lines.front().dataTime;
        }
    }
    ASSERT_GT(liftOff, 0.0);
    const auto points = play(lines, 30.0);
    ASSERT_FALSE(points.empty());
    // Airborne within 30 s of the real lift-off (played 30 s later), and climbing away.
    const auto up = std::find_if(points.begin(), points.end(), [](const Point& p) { return !p.ground; });
    ASSERT_NE(up, points.end()) << "never left the ground";
    EXPECT_LT(up->t, liftOff + 30.0 + 30.0);
    EXPECT_GT(points.back().alt, kZurichFt + 500.0);
}

// Take-offs from standing, lined up on the runway: SWR137H's roll starts from a standstill; AEE5ZH's
// position stays frozen for 60 s and then jumps 375 m, and its reports go on along the runway and
// into its roll. The roll leaves the standing state at once: the played aircraft is on the ground
// close to its reports (30 s earlier) during the roll and in the air within seconds of them.
struct TakeOffCase {
    const char* name;
    std::uint32_t hexid;
    double from;
    double until;
};
class RealGroundTakeOff : public RealGround, public ::testing::WithParamInterface<TakeOffCase> {};

TEST_P(RealGroundTakeOff, ATakeOffFromStandingLeavesAtOnce)
{
    const TakeOffCase c = GetParam();
    field(kZurich, kZurichFt, true);
    const auto lines = stretch(convert("zurich_airport.json.gz", true), c.hexid, c.from, c.until);
    ASSERT_GT(lines.size(), 100u);
    double liftOff = 0.0;
    for (const Line& l : lines)
        if (std::stod(l.fields[4]) > 0.0 && std::stod(l.fields[8]) > 100.0) {
            liftOff = l.dataTime - lines.front().dataTime;
            break;
        }
    ASSERT_GT(liftOff, 60.0);
    const auto points = play(lines, 30.0);
    const auto up = std::find_if(points.begin(), points.end(), [](const Point& p) { return !p.ground; });
    ASSERT_NE(up, points.end()) << "never left the ground";
    EXPECT_LT(up->t, liftOff + 30.0 + 10.0);
    const auto errors = followErrorsM(lines, points);
    ASSERT_GT(errors.size(), 50u);
    // (On a run a second late is some 60 m.)
    EXPECT_LT(errors[errors.size() * 9 / 10], 150.0);
}

INSTANTIATE_TEST_SUITE_P(LinedUp, RealGroundTakeOff,
                         ::testing::Values(TakeOffCase{"SWR137H", 4920852, 300.0, 480.0},
                                           TakeOffCase{"AEE5ZHAfterAFrozenPosition", 4624610, 500.0, 720.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A landing of the recording (CAI3208) whose ground reports keep a stale 102 kt: after the touchdown the
// aircraft rolls out and taxis; it never lifts off again, also once its reports have ended.
TEST_F(RealGround, ALandedAircraftWithAStaleSpeedStaysOnTheGround)
{
    field(kZurich, kZurichFt, true);
    auto lines = stretch(convert("zurich_airport.json.gz", true), 33731, 0.0, 240.0);
    ASSERT_GT(lines.size(), 100u);
    for (Line& l : lines) {
        if (std::stod(l.fields[4]) == 0.0) {
            l.fields[8] = "102.0";
            l.text = joinDatagram(l.fields);
        }
    }
    const auto points = play(lines, 90.0);
    const auto down = std::find_if(points.begin(), points.end(), [](const Point& p) { return p.ground; });
    ASSERT_NE(down, points.end()) << "never touched down";
    for (auto p = down; p != points.end(); ++p) {
        EXPECT_TRUE(p->ground) << "lifted off again at " << p->t;
        EXPECT_NE(p->state, FlightState::take_off) << p->t;
    }
    // A minute after the touchdown it taxis at taxiing speed, not at the stale 102 kt.
    EXPECT_LT(fastestGroundKt(points, down->t + 60.0), 45.0);
}

// The Denver trace's approach and landing with no park airport at all (no airport file anywhere): the
// aircraft touches down on the terrain the simulator reports, rolls out and slows down on the runway.
TEST_F(RealGround, ALandingAtAnAirportWithoutAFileTouchesDownAndRollsOut)
{
    field(kDenver, kDenverFt, false);
    const auto all = convert("trace_full_ac671b.json", false);
    ASSERT_GT(all.size(), 100u);
    double last = all.front().dataTime;
    for (const Line& l : all) last = std::max(last, l.dataTime);
    std::vector<Line> lines;
    for (const Line& l : all)
        if (l.dataTime >= last - 380.0) lines.push_back(l);
    const auto points = play(lines, 30.0);
    ASSERT_GT(points.size(), 100u);
    EXPECT_FALSE(points.front().ground);
    const auto down = std::find_if(points.begin(), points.end(), [](const Point& p) { return p.ground; });
    ASSERT_NE(down, points.end()) << "never touched down";
    EXPECT_TRUE(down->landingRoll);
    EXPECT_NEAR(down->alt, kDenverFt + 10.0, 1.0); // on the terrain (the static CG above it)
    // Never climbing back on the way down.
    for (auto p = points.begin() + 1; p != down; ++p) EXPECT_LT(p->alt, (p - 1)->alt + 20.0) << p->t;
    // The roll-out: on the ground to the end, slower in its last second than in its first.
    const Point& end = points.back();
    EXPECT_TRUE(end.ground);
    ASSERT_GT(points.end() - down, 5);
    EXPECT_LT(gf_distanceNm((points.end() - 2)->pos, end.pos), gf_distanceNm(down->pos, (down + 1)->pos));
}

} // namespace

