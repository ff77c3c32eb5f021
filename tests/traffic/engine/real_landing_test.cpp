// Real landings from the shared Zurich recording, through the engine's own road: the converter's
// traffic lines are read by the traffic reader, taken in by the intake, spawned by the real spawn (its
// birth in the air or on the ground is the point here), created and activated through the simulator
// events, and flown by the motion model tick by tick over a flat field whose ground data the test
// answers as the simulator's range answers do. The played pose is sampled every second.
#include "live_engine_fakes.h"

#include <cmath>
#include <string>
#include <vector>

#include "support/converted_recording.h"
#include "traffic/engine/intake.h"
#include "traffic/engine/sim_events.h"
#include "traffic/engine/spawn.h"
#include "traffic/engine/traffic_queue.h"
#include "traffic/motion/ground_reports.h"
#include "traffic/motion/motion_common.h"
#include "traffic/realtraffic/traffic_reader.h"

namespace qrv::test {
namespace {

constexpr LatLon kZurich{47.4647, 8.5492};
constexpr double kZurichFt = 1416.0;
constexpr double kStaticCgFt = 8.0;

struct Line {
    std::string text;
    std::uint32_t hexid = 0;
    double dataTime = 0.0;
    LatLon pos;
    double alt = 0.0; // 0 on the ground
};

// The played aircraft once a second.
struct Point {
    double t = 0.0; // seconds of the replay
    LatLon pos;
    double alt = 0.0;
    bool ground = false;
    bool landingRoll = false;
    FlightState state = FlightState::birth;
    double headingDeg = 0.0;
};

class RealLanding : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        dbaseWingspans = {{"A320", 0.0097}};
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
        EngineFixture::TearDown();
    }

    void zurichIsTheParkAirport()
    {
        parkAirport.icao = "LSZH";
        parkAirport.iata = "ZRH";
        parkAirport.lat = kZurich.lat;
        parkAirport.lon = kZurich.lon;
        parkAirport.elevationFt = kZurichFt;
        g_trafficReader.setParkAirport({true, kZurich, kZurichFt});
        g_trafficReader.setParkElevation(kZurichFt);
    }

    // One aircraft of the aligned Zurich recording as the converter makes it, its first `seconds`.
    std::vector<Line> zurich(std::uint32_t hexid, double seconds)
    {
        std::vector<Line> lines;
        double first = -1.0;
        for (const std::string& text : convertRecording({"--align", sharedRecording("zurich_airport.json.gz").string()},
                                                        dir / "traffic.txt")) {
            const std::vector<std::string> f = splitDatagram(text);
            if (f.size() < 15) continue;
            const double t = std::stod(f[14]);
            if (first < 0.0) first = t; // the file is sorted by data time
            if (std::stoul(f[1]) != hexid || t > first + seconds) continue;
            lines.push_back({text, hexid, t, {std::stod(f[2]), std::stod(f[3])}, std::stod(f[4])});
        }
        return lines;
    }

    // The replay: each line read at its data time, the engine's steps of a tick in order, the simulator
    // answering a creation at once and the ground data on its schedule.
    std::vector<Point> play(const std::vector<Line>& lines, double tailSeconds)
    {
        SimConnection sim; // the requests of a created object go to the stand-in
        g_trafficReader.setReferencePosition(kZurich);
        const double t0 = lines.front().dataTime;
        const auto lastTick = static_cast<std::int32_t>((lines.back().dataTime - t0 + tailSeconds) * 100.0) + kPlayDelayTicks;
        std::size_t next = 0;
        std::uint32_t nextOid = 1000;
        std::vector<Point> points;
        for (std::int32_t t = 0; t < lastTick; ++t) {
            g_tickCounter = t;
            while (next < lines.size() && (lines[next].dataTime - t0) * 100.0 <= t) {
                g_trafficReader.datagram = lines[next].text;
                g_trafficReader.processLine();
                ++next;
            }
            gf_processSimEvents();
            for (LiveAc& a : g_liveTable) updateLiveAc(a);
            std::erase_if(g_liveTable, [](const LiveAc& a) { return a.eraseMark || a.eraseQueued; });
            {
                std::lock_guard lock(g_simConnectMutex);
                g_posUpdateBuffers.producer->clear();
                g_simClientEvents.clear();
            }
            {
                std::lock_guard lock(g_trafficMutex);
                for (int i = 0; i < 2 && !g_trafficQueue.empty(); ++i) {
                    TrafficRecord r = std::move(g_trafficQueue.front());
                    g_trafficQueue.pop_front();
                    lf_intakeTraffic(r);
                }
            }
            // The simulator creates the object where it was asked to and reports it with its static CG.
            while (!g_addingStack.empty()) {
                LiveAc* a = gf_findLiveAc(g_addingStack.back());
                g_addingStack.pop_back();
                if (a == nullptr) continue;
                const double agl = a->stream.front().airborne ? std::max(a->alt - kZurichFt, 0.0) : 0.0;
                gf_pushSimEvent(SimEvent{nextOid, a->hexid, 0, kEventLiveCreated, 0.0, agl});
                gf_pushSimEvent(SimEvent{nextOid, 0, 0, kEventStaticCg, kStaticCgFt, 0.7 * kDeg2Rad});
                ++nextOid;
            }
            if (t % (g_fastRangeRequest ? 20 : 100) == 0) {
                for (const LiveAc& a : g_liveTable) {
                    if (a.simState != SimState::active || a.alt - kZurichFt > 2500.0) continue;
                    const double agl = a.alt - kZurichFt;
                    gf_pushSimEvent(SimEvent{a.oid, agl <= a.staticCg + 1.0 ? 1u : 0u, 0, kEventGroundData, kZurichFt,
                                             std::max(agl, 0.0)});
                }
            }
            if (t % 100 == 0)
                for (const LiveAc& a : g_liveTable)
                    if (a.simState == SimState::active)
                        points.push_back({t / 100.0, posOf(a), a.alt, a.groundMode != 0, a.landingRoll != 0, a.flightState,
                                          a.heading * kRad2Deg});
        }
        return points;
    }
};

// Metres from p to the nearest leg of the recorded track.
double lf_offTrackM(const LatLon& p, const std::vector<Line>& lines)
{
    const double mLat = 111132.95;
    const double mLon = 111132.95 * std::cos(p.lat * kDeg2Rad);
    double best = 1e9;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const double ax = (lines[i - 1].pos.lon - p.lon) * mLon, ay = (lines[i - 1].pos.lat - p.lat) * mLat;
        const double bx = (lines[i].pos.lon - p.lon) * mLon, by = (lines[i].pos.lat - p.lat) * mLat;
        const double dx = bx - ax, dy = by - ay;
        const double len2 = dx * dx + dy * dy;
        const double u = len2 > 0.0 ? std::clamp(-(ax * dx + ay * dy) / len2, 0.0, 1.0) : 0.0;
        best = std::min(best, std::hypot(ax + u * dx, ay + u * dy));
    }
    return best;
}

// The recording's three arrivals on short final, each from its first report: CAI3208's reports start
// 28 s before the recording's first report on the ground and cross the field's elevation 12 s before
// that; EDW229's and VJT796's (19 s and 27 s) read 150-170 ft below the field on the ground (pressure
// altitudes on a day of high pressure), so they cross it from their first seconds on while still
// descending at 400-800 ft/min. Created in the air, each flies down to the runway without a dive and
// never below the ground, touches down with its landing run between those two moments on the line of
// its track, rolls out and taxis without a jump of its speed, and never leaves the ground again.
TEST_F(RealLanding, AnAircraftOnShortFinalIsCreatedInTheAirAndLandsOnTheRunway)
{
    struct Case {
        const char* name;
        std::uint32_t hexid;
    };
    for (const Case c : {Case{"CAI3208", 0x0083c3}, Case{"EDW229", 0x4b18b8}, Case{"VJT796", 0x4d20cd}}) {
    SCOPED_TRACE(c.name);
    resetAll();
    dbaseWingspans = {{"A320", 0.0097}};
    zurichIsTheParkAirport();
    const auto lines = zurich(c.hexid, 240.0);
    ASSERT_GT(lines.size(), 100u);
    const double t0 = lines.front().dataTime;
    const auto crossing = std::find_if(lines.begin(), lines.end(), [](const Line& l) { return l.alt <= kZurichFt; });
    const auto onGround = std::find_if(lines.begin(), lines.end(), [](const Line& l) { return l.alt == 0.0; });
    ASSERT_NE(onGround, lines.end());
    ASSERT_LT(onGround->dataTime - t0, 30.0) << "the stretch starts on short final";
    const double delay = kPlayDelayTicks / 100.0;

    const auto points = play(lines, 60.0);
    ASSERT_GT(points.size(), 100u);
    EXPECT_FALSE(points.front().ground);
    EXPECT_EQ(points.front().state, FlightState::flying);
    EXPECT_GT(points.front().alt, kZurichFt + 100.0);
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_GE(points[i].alt, kZurichFt + kStaticCgFt - 0.5) << "below the ground at " << points[i].t;
        if (i > 0) {
            EXPECT_GT(points[i].alt - points[i - 1].alt, -1500.0 / 60.0) << "a dive at " << points[i].t;
        }
    }
    const auto down = std::find_if(points.begin(), points.end(), [](const Point& p) { return p.ground; });
    ASSERT_NE(down, points.end()) << "never touched down";
    // Down the final and in the first seconds of the landing run the heading turns no faster than a
    // rate-one turn, also where the reports repeat a position (which has no direction).
    for (auto p = points.begin() + 1; p < std::min(down + 10, points.end()); ++p)
        EXPECT_LE(std::fabs(normalisedAngle((p->headingDeg - (p - 1)->headingDeg) * kDeg2Rad)) * kRad2Deg, 3.5)
            << "a swing of the heading at " << p->t;
    EXPECT_TRUE(down->landingRoll);
    EXPECT_GE(down->t, crossing->dataTime - t0 + delay - 2.0);
    EXPECT_LE(down->t, onGround->dataTime - t0 + delay + 5.0);
    EXPECT_LT(lf_offTrackM(down->pos, lines), 30.0) << "off the runway's line";
    for (auto p = down; p != points.end(); ++p) {
        EXPECT_TRUE(p->ground) << "lifted off again at " << p->t;
        EXPECT_NE(p->state, FlightState::take_off) << p->t;
        // (No stop on the runway and no dash after it: the reports' positions repeat for a few seconds.)
        if (p != down) EXPECT_LT(gf_distanceNm((p - 1)->pos, p->pos) * 3600.0, gf_rollLimitKt(AcCategory::Large)) << p->t;
    }
    // On the ground the speed changes no faster than an airliner brakes or speeds up: by at most 10 kt
    // from one second to the next (the reports' own brake harder, stop and go every ten seconds on
    // the taxiway, and carry one altitude of FL380).
    for (auto p = down + 2; p < points.end(); ++p) {
        const double before = gf_distanceNm((p - 2)->pos, (p - 1)->pos) * 3600.0;
        const double now = gf_distanceNm((p - 1)->pos, p->pos) * 3600.0;
        EXPECT_LE(std::fabs(now - before), 10.0) << "at " << p->t << ": " << before << " -> " << now << " kt";
    }
    // Rolled out: a minute later it moves at taxiing speed.
    ASSERT_GT(points.end() - down, 70);
    const auto later = down + 60;
    EXPECT_LT(gf_distanceNm(later->pos, (later + 1)->pos) * 3600.0, 45.0);
    EXPECT_EQ(points.back().state, FlightState::taxi);
    }
}

// An aircraft that would start too shortly before its touchdown for an approach and a flare, or whose
// touchdown's field is not known, is created on the ground as its reports land, and stays there.
TEST_F(RealLanding, ALandingTooCloseOrAtAnUnknownFieldIsCreatedOnTheGround)
{
    struct Case {
        const char* name;
        double from; // seconds into CAI3208's reports
        bool parkAirport;
    };
    // From 9 s on, the first report taken is the one at 12 s, 8 s before the touchdown as the reader
    // reads it: within 108 ft of the field a report is taken for a new aircraft only when the reader
    // found it descending, which takes three seconds of its altitudes to bear the vertical speed out.
    for (const Case c : {Case{"8 s of reports before the touchdown", 9.0, true},
                         Case{"without a park airport", 0.0, false}}) {
        SCOPED_TRACE(c.name);
        resetAll();
        dbaseWingspans = {{"A320", 0.0097}};
        if (c.parkAirport) {
            zurichIsTheParkAirport();
        } else {
            parkAirport = {};
            g_trafficReader.setParkAirport({});
            g_trafficReader.setParkElevation(std::nullopt);
        }
        auto lines = zurich(33731, 120.0);
        std::erase_if(lines, [&](const Line& l) { return l.dataTime < lines.front().dataTime + c.from; });
        ASSERT_GT(lines.size(), 50u);
        ASSERT_NE(lines.front().alt, 0.0);
        const auto points = play(lines, 10.0);
        ASSERT_GT(points.size(), 30u);
        for (const Point& p : points) EXPECT_TRUE(p.ground) << p.t; // the simulator keeps it on its ground
    }
}

} // namespace
} // namespace qrv::test
