// Real tracks: the recorded landings, taxiing and take-offs at Zurich are converted into traffic
// datagrams by the repository's converter, parsed by the traffic reader, taken in by the engine's intake
// and played back by the motion model tick by tick against a fake simulator with a flat field. Every tick
// of every aircraft is checked for physical sanity; the distance between the played position and the
// real one 30 s earlier is reported (not asserted).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "dbase/dbase.h"
#include <nlohmann/json.hpp>

#include "motion_world.h"
#include "stepped_tick.h"
#include "support/temp_dir.h"
#include "traffic/engine/intake.h"
#include "traffic/engine/traffic_queue.h"
#include "traffic/motion/air_motion.h"
#include "traffic/realtraffic/traffic_reader.h"

using namespace qrv;
using namespace qrv::test;

namespace {

constexpr LatLon kZurich{47.4647, 8.5492};
constexpr double kZurichElevationFt = 1416.0;
constexpr double kTeleportNm = 0.05;

struct Report {
    double dataTime = 0.0;
    LatLon pos;
    double gs = 0.0;
};

struct Line {
    std::string text;
    std::uint32_t hexid = 0;
    Report report;
};

// Everything the replay saw of one aircraft.
struct Track {
    std::vector<Report> real; // as recorded
    bool wasAirborne = false;
    bool sawFlare = false;
    bool touchedDown = false;
    bool taxiAfterTouchdown = false;
    bool prevValid = false;
    LiveAc prev;
    double maxGs = 0.0;
    std::pair<double, std::size_t> groundDistNm{0.0, 0}; // sum and count of played-vs-real distances
    std::pair<double, std::size_t> airDistNm{0.0, 0};
    std::string cs;
};

// The real position at a data time, linearly between the two recorded reports around it.
std::optional<LatLon> lf_realAt(const std::vector<Report>& real, double dataTime)
{
    if (real.empty() || dataTime < real.front().dataTime || dataTime > real.back().dataTime) return std::nullopt;
    auto it = std::lower_bound(real.begin(), real.end(), dataTime,
                               [](const Report& r, double t) { return r.dataTime < t; });
    if (it == real.begin()) return it->pos;
    const Report& b = *it;
    const Report& a = *(it - 1);
    if (b.dataTime - a.dataTime > 20.0) return std::nullopt; // a gap in the recording: no real position
    const double f = (dataTime - a.dataTime) / (b.dataTime - a.dataTime);
    return LatLon{a.pos.lat + f * (b.pos.lat - a.pos.lat), a.pos.lon + f * (b.pos.lon - a.pos.lon)};
}

// The recording as traffic datagrams (the comma-separated fields of the traffic application): each
// aircraft's track moved in time to start 60 s after the one before; on the ground the altitude is 0.
// Several tracks have no ground speed on the ground; it is then worked out over the 10 s around the
// report (one-second positions are too coarse for a speed of their own), and a missing track likewise.
std::vector<Line> lf_datagramLines(const nlohmann::json& recording)
{
    std::map<std::string, std::vector<const nlohmann::json*>> byAircraft;
    std::vector<std::string> order;
    for (const auto& r : recording) {
        const std::string icao = r.at("icao24").get<std::string>();
        if (!byAircraft.count(icao)) order.push_back(icao);
        byAircraft[icao].push_back(&r);
    }
    auto number = [](const nlohmann::json& r, const char* key) -> std::optional<double> {
        const auto it = r.find(key);
        if (it == r.end() || it->is_null()) return std::nullopt;
        return it->get<double>();
    };
    std::vector<Line> lines;
    double start = 0.0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        auto& track = byAircraft[order[k]];
        std::stable_sort(track.begin(), track.end(), [](const auto* a, const auto* b) {
            return a->at("timestamp").template get<double>() < b->at("timestamp").template get<double>();
        });
        const double first = track.front()->at("timestamp").get<double>() / 1000.0;
        if (k == 0) start = first;
        const double shift = start + 60.0 * static_cast<double>(k) - first;
        const std::uint32_t hexid = static_cast<std::uint32_t>(std::stoul(order[k], nullptr, 16));
        std::string callsign;
        double lastTime = -1.0;
        for (std::size_t i = 0; i < track.size(); ++i) {
            const auto& r = *track[i];
            const double time = r.at("timestamp").get<double>() / 1000.0 + shift;
            if (time == lastTime) continue;
            lastTime = time;
            const LatLon pos{r.at("latitude").get<double>(), r.at("longitude").get<double>()};
            if (r.contains("callsign") && r.at("callsign").is_string()) callsign = r.at("callsign").get<std::string>();
            const std::size_t a = i >= 5 ? i - 5 : 0;
            const std::size_t b = std::min(i + 5, track.size() - 1);
            const LatLon pa{track[a]->at("latitude").get<double>(), track[a]->at("longitude").get<double>()};
            const LatLon pb{track[b]->at("latitude").get<double>(), track[b]->at("longitude").get<double>()};
            const double span = (track[b]->at("timestamp").get<double>() - track[a]->at("timestamp").get<double>()) / 1000.0;
            const double gs = number(r, "groundspeed").value_or(span > 0.0 ? gf_distanceNm(pa, pb) / span * 3600.0 : 0.0);
            const double trk = number(r, "track").value_or(gf_distanceNm(pa, pb) > 0.001 ? gf_bearing(pa, pb) * kRad2Deg : 0.0);
            const bool onGround = r.value("onground", false);
            const double alt = onGround ? 0.0 : number(r, "altitude").value_or(0.0);
            const double vs = number(r, "vertical_rate").value_or(0.0);
            Line l;
            l.hexid = hexid;
            l.report = {time, pos, gs};
            l.text = fmt::format("TFC,{},{:.6f},{:.6f},{:.0f},{:.0f},,{:.2f},{:.1f},{},A320,,,,{:.3f},,,adsb,,,-1,,,0,,-1,,,",
                                 hexid, pos.lat, pos.lon, alt, vs, trk, gs, callsign, time);
            lines.push_back(std::move(l));
        }
    }
    std::stable_sort(lines.begin(), lines.end(), [](const Line& x, const Line& y) { return x.report.dataTime < y.report.dataTime; });
    return lines;
}

class ZurichReplay : public MotionFixture {
protected:
    void SetUp() override
    {
        MotionFixture::SetUp();
        dbaseAircrafts = {"A320"};
        dbaseLarge = {"A320"};
        dbaseWingspans = {{"A320", 0.0097}};
        parkAirport.icao = "LSZH";
        parkAirport.iata = "ZRH";
        parkAirport.lat = kZurich.lat;
        parkAirport.lon = kZurich.lon;
        parkAirport.elevationFt = kZurichElevationFt;
        ground.elevationFt = kZurichElevationFt;
        g_trafficReader.setReferencePosition(kZurich);
        g_trafficReader.setParkAirport({true, kZurich, kZurichElevationFt});
        g_trafficReader.setParkElevation(kZurichElevationFt);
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

    // The creation of a buffered aircraft as the spawn makes it, answered at once by the simulator.
    void spawnDue()
    {
        const std::int32_t now = g_tickCounter.load();
        for (LiveAc& a : g_liveTable) {
            if (a.simState != SimState::buffer || a.stream.empty()) continue;
            const StreamSample& f = a.stream.front();
            if (a.stream.size() < 2) {
                if (tickReached(now, f.playTick)) a.stream.pop_front(); // aged in the buffer
                if (a.stream.empty()) a.eraseMark = 1;
                continue;
            }
            const std::int32_t lead = f.airborne || a.stream[1].noMove ? 100 : 300;
            if (!tickReached(now, tickAdd(f.playTick, -lead))) continue;
            if (a.stream[1].noMove) {
                a.stream[0].noMove = 1;
                a.stream[0].gs = a.stream[1].gs = 0.0;
            }
            a.setFlightState(f.airborne ? FlightState::flying : FlightState::taxi);
            a.lat = f.lat;
            a.lon = f.lon;
            // As the spawn does: an approach whose touchdown the stream shows flies its altitudes put on
            // the field of that touchdown (pressure altitudes read off by the day's pressure).
            a.alt = f.airborne ? f.alt + gf_touchdownAltOffset(a) : kZurichElevationFt + 10.0;
            a.pitch = 0.0;
            a.heading = normalisedHeading(a.stream[1].noMove ? f.track * kDeg2Rad
                                                             : gf_bearing(posOf(f), posOf(a.stream[1])));
            a.groundMode = f.airborne ? 0 : 1;
            a.oid = nextOid++;
            a.simState = SimState::active;
            applyStaticCgPitch(a, 10.0, 0.7 * kDeg2Rad);
        }
    }

    std::uint32_t nextOid = 1000;
};

TEST_F(ZurichReplay, RealTracksPlayBackWithPhysicalSanity)
{
    const std::filesystem::path recording = std::filesystem::path(MARELBY_SHARED_DATA) / "adsb/zurich_airport.json.gz";
    ASSERT_TRUE(std::filesystem::exists(recording)) << recording;
    const std::filesystem::path json = dir / "zurich_airport.json";
    const std::string command = fmt::format("gzip -dc '{}' > '{}'", recording.string(), json.string());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<Line> lines = lf_datagramLines(nlohmann::json::parse(readFileBytes(json)));
    ASSERT_GT(lines.size(), 10000u);
    std::map<std::uint32_t, Track> tracks;
    for (const Line& l : lines) tracks[l.hexid].real.push_back(l.report);
    ASSERT_EQ(tracks.size(), 10u);

    const double t0 = lines.front().report.dataTime;
    const double tEnd = lines.back().report.dataTime;
    const std::int32_t lastTick = static_cast<std::int32_t>((tEnd - t0) * 100.0) + kPlayDelayTicks + 2000;
    std::size_t nextLine = 0;
    std::vector<double> playedVsRealNm;
    std::size_t checkedTicks = 0;
    std::size_t removed = 0;
    std::size_t fastTicks = 0;
    double fastestKt = 0.0;
    std::string fastest;

    for (std::int32_t t = 0; t < lastTick; ++t) {
        // The reader: every datagram whose data time has come is parsed now (its play tick is now + 3000).
        while (nextLine < lines.size() && (lines[nextLine].report.dataTime - t0) * 100.0 <= t) {
            g_trafficReader.datagram = lines[nextLine].text;
            g_trafficReader.processLine();
            ++nextLine;
        }
        gf_processSimEvents();
        for (LiveAc& a : g_liveTable)
            if (a.simState == SimState::active) updateLiveAc(a);
        spawnDue();
        // The simulator reports removed objects at once.
        removed += static_cast<std::size_t>(std::count_if(g_liveTable.begin(), g_liveTable.end(), [](const LiveAc& a) {
            return a.simState == SimState::removingfromsim;
        }));
        finishSteppedTick();
        answerGroundData(t, kZurichElevationFt);

        for (const LiveAc& a : g_liveTable) {
            if (a.simState != SimState::active) continue;
            Track& tr = tracks[a.hexid];
            tr.cs = a.cs;
            ++checkedTicks;
            ASSERT_TRUE(std::isfinite(a.lat) && std::isfinite(a.lon) && std::isfinite(a.alt) &&
                        std::isfinite(a.heading) && std::isfinite(a.pitch) && std::isfinite(a.bank))
                << a.cs << " at " << t;
            ASSERT_LT(a.stream.size(), 200u) << a.cs;
            ASSERT_GE(a.alt, kZurichElevationFt - 1.0) << a.cs << " at " << t; // never below the ground
            for (const StreamSample& s : a.stream) tr.maxGs = std::max(tr.maxGs, s.gs);
            if (tr.prevValid && tr.prev.oid == a.oid) { // the same simulator object as on the last tick
                const LiveAc& p = tr.prev;
                // No jump: nothing ever moves 90 m in one tick; how often twice the fastest speed its
                // reports gave (at least 40 kt) is exceeded is counted.
                const double movedNm = gf_distanceNm(posOf(p), posOf(a));
                const double allowedNm = std::max(2.0 * tr.maxGs, 40.0) / 360000.0;
                ASSERT_LE(movedNm, kTeleportNm) << a.cs << " at " << t;
                if (movedNm > allowedNm) {
                    ++fastTicks;
                    if (movedNm * 360000.0 > fastestKt) {
                        fastestKt = movedNm * 360000.0;
                        fastest = fmt::format("{} at tick {} ({} kt reported at most)", a.cs, t, tr.maxGs);
                    }
                }
                // Heading: on the ground at most the turn rate in use, in the air at most the step of
                // a leg of 25 ticks.
                const double dh = std::fabs(normalisedAngle(a.heading - p.heading));
                const bool groundTurn = a.groundMode && p.groundMode &&
                                        (a.curve.inUse() || a.flightState == FlightState::taxi ||
                                         a.flightState == FlightState::pushing_back ||
                                         a.flightState == FlightState::pushed_back || a.flightState == FlightState::parking);
                if (groundTurn)
                    ASSERT_LE(dh, std::max(a.groundTurnRateNow, p.groundTurnRateNow) + 1e-9) << a.cs << " at " << t;
                else
                    ASSERT_LE(dh, kPi / 25.0 + 1e-9) << a.cs << " at " << t;
                // Landings: flare, touchdown, taxi.
                if (!p.groundMode && a.groundMode && a.flightState != FlightState::take_off) {
                    tr.touchedDown = true;
                    EXPECT_TRUE(tr.sawFlare) << a.cs << " touched down without a flare at " << t;
                    EXPECT_EQ(a.landingRoll, 1) << a.cs;
                }
            }
            if (!a.groundMode) tr.wasAirborne = true;
            if (a.flareStage > 0) tr.sawFlare = true;
            if (tr.touchedDown && a.groundMode && a.flightState == FlightState::taxi) tr.taxiAfterTouchdown = true;
            tr.prev = a;
            tr.prevValid = true;

            const double realTime = t0 + (t + 1 - kPlayDelayTicks) / 100.0;
            if (auto real = lf_realAt(tr.real, realTime)) {
                const double nm = gf_distanceNm(posOf(a), *real);
                playedVsRealNm.push_back(nm);
                auto& sum = (a.groundMode ? tr.groundDistNm : tr.airDistNm);
                sum.first += nm;
                sum.second += 1;
            }
        }
        for (auto& [hexid, tr] : tracks) {
            const bool live = std::any_of(g_liveTable.begin(), g_liveTable.end(),
                                          [hexid = hexid](const LiveAc& a) { return a.hexid == hexid; });
            if (!live) tr.prevValid = false;
        }
        g_tickCounter.fetch_add(1);
    }

    // Legs are flown faster than reported where a sample is retimed within the limits or a late one is
    // caught up with in 25 ticks; how often is reported below, not asserted. (SWR75C reports positions
    // that jump by 600 m on the taxiway; the curve through such a report is flown in the leg's time.)

    std::size_t landings = 0;
    for (const auto& [hexid, tr] : tracks) {
        if (!tr.touchedDown) continue;
        ++landings;
        EXPECT_TRUE(tr.taxiAfterTouchdown) << hexid;
    }
    EXPECT_GE(landings, 2u);
    ASSERT_FALSE(playedVsRealNm.empty());
    std::sort(playedVsRealNm.begin(), playedVsRealNm.end());
    const double mean = std::accumulate(playedVsRealNm.begin(), playedVsRealNm.end(), 0.0) / playedVsRealNm.size();
    const double p95 = playedVsRealNm[static_cast<std::size_t>(0.95 * (playedVsRealNm.size() - 1))];
    std::cout << fmt::format("Zurich replay: {} aircraft, {} landings, {} removals, {} aircraft ticks checked, "
                             "{} ticks faster than twice the reported speed (fastest {:.0f} kt: {}); "
                             "played vs real 30 s earlier: mean {:.1f} m, 95th percentile {:.1f} m\n",
                             tracks.size(), landings, removed, checkedTicks, fastTicks, fastestKt, fastest,
                             mean * 1852.0, p95 * 1852.0);
    for (const auto& [hexid, tr] : tracks) {
        auto meanM = [](const std::pair<double, std::size_t>& d) {
            return d.second ? fmt::format("{:.0f} m", d.first / static_cast<double>(d.second) * 1852.0) : std::string("-");
        };
        std::cout << fmt::format("  {:06x} {:8}: played vs real on the ground {}, in the air {}{}\n", hexid, tr.cs, meanM(tr.groundDistNm),
                                 meanM(tr.airDistNm), tr.touchedDown ? ", landed" : "");
    }
    RecordProperty("played_vs_real_mean_m", fmt::format("{:.1f}", mean * 1852.0));
    RecordProperty("played_vs_real_p95_m", fmt::format("{:.1f}", p95 * 1852.0));
}

} // namespace
