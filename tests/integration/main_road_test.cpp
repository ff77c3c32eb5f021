// The main road end to end: real recordings, converted by tools/adsb2traffic and replayed by tools/rtfeed
// at four times their pace, through the program's readers, engine, motion model and simulator client
// into the stand-in simulator, with the run's real connection, main loop and closing down on a run
// thread of their own, and the aircraft data base read as shipped. The Zurich recording (the user
// parked at Zurich) shows the aircraft taxiing and climbing out, the link dropped and re-connected and
// the clean close; the readsb trace's approach to Denver (the user parked there) shows a landing. The
// livery scan and matching are the program's own. At Zurich so is the airports subsystem: the airports
// table as shipped, the park airport chosen by the run, its file downloaded from the maker's site
// stand-in (tools/site) and loaded, its stands given to live aircraft and the learned file saved at
// the close; the demo site has no file for Denver, whose park airport is set by the test (no stands).
// Every run service is the product's own: the test puts the readers on its ports and looks at the tables
// once a second, and fakes nothing but Denver's park airport and its stands (none).
// MAIN_ROAD_KEEP=folder keeps each run's trace and logs (tools/map draws the trace).
#include "airports/airports_table.h"
#include "airports/park_files_fixture.h"
#include "airports/state_reset.h"
#include "app/closing_down.h"
#include "app/connect.h"
#include "app/main_loop.h"
#include "app/run_clock.h"
#include "app/run_services.h"
#include "app/run_state_fixture.h"
#include "app/start_up.h"
#include "dbase/dbase.h"
#include "foundation/geodesy.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/rt_state.h"
#include "foundation/stop.h"
#include "foundation/window_state.h"
#include "liveries/livery_scan.h"
#include "liveries/livery_tables.h"
#include "liveries/scan_reports.h"
#include "marelby_config.h"
#include "platform/net/net.h"
#include "platform/sim/stand_in.h"
#include "support/fakes/neighbours.h"
#include "support/temp_dir.h"
#include "support/converted_recording.h"
#include "tools/child_process.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/stand_table.h"
#include "traffic/realtraffic/qnh_reader.h"
#include "traffic/realtraffic/tcp_link.h"
#include "traffic/realtraffic/traffic_reader.h"
#include "traffic/realtraffic/udp_reader.h"
#include "traffic/simconnect/sim_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace qrv::test {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

constexpr double kSpeed = 4.0; // replay pace
// The part of the aligned Zurich recording replayed: aircraft taxiing, two taking off and climbing out.
constexpr double kWindowStart = 380.0;
constexpr double kWindowSeconds = 270.0;
// The link drops once the first take-offs have been played.
constexpr double kDropAfterSeconds = 62.0;
// An airborne aircraft whose data stopped is extrapolated for 8 steps of 8 s, then removed.
constexpr double kRemovalSeconds = 75.0;
constexpr double kLagSeconds = 30.0;
constexpr double kLeadSeconds = 6.0; // of the replay before the recording's first report
const LatLon kZurich{47.4647, 8.5492};
constexpr double kZurichElevationFt = 1416.0;
// The readsb trace ends with an approach to Denver (KDEN) and the landing roll on runway 26.
const LatLon kDenver{39.8617, -104.6731};
constexpr double kDenverElevationFt = 5434.0;
constexpr double kApproachSeconds = 380.0; // the trace's last minutes: from 10,000 ft to the roll-out
constexpr std::uint32_t kUserOid = 1;

struct Report {
    double sentAt = 0.0; // wall seconds since 1970 at which rtfeed sends it
    LatLon pos;
    bool onGround = false;
};

struct TracePoint {
    double t = 0.0; // world seconds
    std::uint32_t id = 0;
    std::string title;
    LatLon pos;
    double altFt = 0.0;
    bool onGround = false;
};

// What the run thread saw of its own tables, every second.
struct TableEntry {
    std::uint32_t hexid = 0;
    std::uint32_t oid = 0;
    SimState state = SimState::buffer;
    FlightState flightState = FlightState::birth;
    std::string cs;
    std::string title;
};
struct Snapshot {
    double t = 0.0; // world seconds
    std::vector<TableEntry> table;
    std::set<std::uint32_t> worldAi; // the simulator's AI objects at the same moment
};

class MainRoadTest : public RunStateTest {
protected:
    void SetUp() override
    {
        // The airports subsystem's state and everything below it that the start-up fills.
        gf_resetAirportsState();
        RunStateTest::SetUp();
        gf_setRunClock(nullptr);
    }
    void TearDown() override
    {
        gf_requestUserClose();
        if (run.joinable())
            run.join();
        g_qnhReader.stopFlag = true;
        g_trafficReader.stopFlag = true;
        readers.clear();
        gf_joinSimClient();
        gf_closeRTSockets();
        if (world) {
            world->stopTrace();
            world->stopRealTime();
        }
        sim::installWorld(nullptr);
        gf_runServices() = RunServices{};
        gf_resetSimConnectSide();
        gf_resetReaders();
        gf_resetStopState();
        // The run's records go before the livery tables their titles point into (a quit, unlike a
        // restart, leaves them to the end of the process).
        gf_clearLiveTables();
        gf_clearLiveryTables();
        g_liveriesProcessed = false;
        gf_clearDbaseForTest();
        gf_resetAirportsState();
        gf_clearAirportsForTest();
        gf_setDownloadBase("");
        gf_setDownloadCaFile({});
        gf_closeLogForTest();
    }

    // A recording converted by tools/adsb2traffic (its extra arguments first) and cut to a window of
    // windowSeconds that starts windowStart seconds after its first report, or, when windowStart is
    // negative, -windowStart seconds before its last one.
    std::filesystem::path convertRecording(const std::string& source, const std::vector<std::string>& extra,
                                           double windowStart, double windowSeconds)
    {
        const auto full = dir.path() / "converted.txt";
        std::vector<std::string> args = extra;
        args.push_back(sharedRecording(source).string());
        std::vector<std::vector<std::string>> lines;
        for (const std::string& line : qrv::test::convertRecording(args, full)) lines.push_back(splitDatagram(line));
        recording.clear();
        if (lines.empty())
            return full;
        const double from = windowStart >= 0.0 ? std::stod(lines.front().at(14)) + windowStart
                                               : std::stod(lines.back().at(14)) + windowStart;
        const auto cut = dir.path() / "traffic.txt";
        std::ofstream out(cut, std::ios::binary);
        for (const auto& f : lines) {
            const double t = std::stod(f.at(14));
            if (t < from)
                continue;
            if (t - from > windowSeconds)
                break;
            if (recording.empty()) {
                // The replay starts with a report far out of range, so that the traffic reader, which
                // starts a few seconds after rtfeed, misses nothing of the recording.
                auto lead = f;
                lead.at(2) = "10.0";
                lead.at(14) = fmt::format("{:.3f}", t - kLeadSeconds * kSpeed);
                out << fmt::format("{}\n", fmt::join(lead, ","));
            }
            out << fmt::format("{}\n", fmt::join(f, ","));
            recording.push_back(f);
        }
        return cut;
    }

    void wireServices()
    {
        RunServices& sv = gf_runServices();
        sv = RunServices{};
        gf_wireRunServices();
        // The product wires every entry itself.
        EXPECT_EQ(gf_missingRunServices(sv), std::vector<std::string>{});
        // Without the real airports subsystem: no stands, landed aircraft taxi along their reports.
        if (!realAirports)
            fake::installStandFakes();
        // Without it the park airport is the scenario's (the traffic reader keeps ground reports near it).
        if (!realAirports)
            sv.updateParkAirport = [this](bool) {
                parkAirport = park;
                const LatLon at{park.lat, park.lon};
                g_trafficReader.setParkAirport({true, at, park.elevationFt});
                g_trafficReader.setParkElevation(park.elevationFt);
            };
        else
            EXPECT_TRUE(sv.readMyParkAirports()); // as the start-up does
        // The readers on this test's ports, on threads the test can join.
        sv.startQnhReader = [this] {
            ++readersRunning;
            readers.emplace_back([this] {
                lf_qnhReaderThread(weatherPort);
                --readersRunning;
            });
        };
        sv.startTrafficReader = [this](bool onPc) {
            ++readersRunning;
            readers.emplace_back([this, onPc] {
                lf_trafficReaderThread(trafficPort, onPc);
                --readersRunning;
            });
        };
        sv.readersEnded = [this] { return readersRunning.load() == 0; };
        // Once a second, on the run thread, what its table holds next to what the simulator holds.
        auto tick = sv.handleAddingStack;
        sv.handleAddingStack = [this, tick] {
            tick();
            if (++ticks % 100 != 0)
                return;
            Snapshot s;
            s.t = world->now();
            for (const LiveAc& ac : g_liveTable)
            {
                TableEntry e;
                e.hexid = ac.hexid;
                e.oid = static_cast<std::uint32_t>(ac.oid);
                e.state = ac.simState;
                e.flightState = ac.flightState;
                e.cs = ac.cs;
                e.title = ac.title;
                s.table.push_back(std::move(e));
            }
            for (const auto& o : world->objects())
                if (!o.isUser)
                    s.worldAi.insert(o.id);
            std::lock_guard lock(snapshotMutex);
            snapshots.push_back(std::move(s));
        };
    }

    // The data sets as the program ships them (encrypted by tools/dataset, read by the product), and
    // the demo livery folder, scanned and made into the livery tables by the start-up's livery steps.
    void readDataSets()
    {
        std::filesystem::create_directories(dir.path() / "input");
        for (const char* name : {"dbase", "AIG-regcodes", "airports"}) {
            ChildProcess encrypt({builtProgram("dataset").string(), "encrypt",
                                  std::string(MARELBY_SOURCE_DIR) + "/data/" + name + ".xml",
                                  (dir.path() / "input" / (std::string(name) + ".enc")).string()},
                                 dir.path() / "dataset.out");
            ASSERT_EQ(encrypt.wait(), 0) << readFileBytes(dir.path() / "dataset.out");
        }
        gf_clearDbaseForTest();
        ASSERT_TRUE(gf_readDbase());
        gf_clearAirportsForTest();
        ASSERT_TRUE(gf_readAirports());
        lfolder[0].setValue(std::string(MARELBY_SOURCE_DIR) + "/data/liveries");
        SCAN_LIVERIES.value = true;
        lf_createFolders();
        // The start-up's livery steps.
        g_workerLimit = gf_workerLimitFor(std::thread::hardware_concurrency());
        g_activeWorkers = 0;
        gf_scanLiveries();
        gf_processScannedLiveries();
        ASSERT_TRUE(g_liveriesProcessed);
        EXPECT_FALSE(SCAN_LIVERIES.value.load()) << "a completed scan switches itself off";
    }

    std::vector<TracePoint> readTrace()
    {
        std::vector<TracePoint> out;
        std::ifstream in(dir.path() / "trace.csv");
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line.rfind("time_s,id,title,lat,lon,alt_ft,heading_deg,on_ground", 0), 0u) << line;
        while (std::getline(in, line)) {
            const auto f = splitDatagram(line);
            if (f.size() < 8)
                continue;
            out.push_back({std::stod(f[0]), static_cast<std::uint32_t>(std::stoul(f[1])), f[2],
                           {std::stod(f[3]), std::stod(f[4])}, std::stod(f[5]), f[7] == "1"});
        }
        return out;
    }

    // Seconds since 1970 of an rtfeed log line's "HH:MM:SS.mmm" on the day of dayStart.
    static double lf_lineTime(const std::string& line, double dayStart)
    {
        const int h = std::stoi(line.substr(0, 2));
        const int m = std::stoi(line.substr(3, 2));
        const double s = std::stod(line.substr(6, 6));
        return dayStart + h * 3600.0 + m * 60.0 + s;
    }

    // What one replay left behind for the checks.
    struct Played {
        std::string log;
        std::string feedLog;
        std::map<std::uint32_t, std::vector<TracePoint>> tracks; // the AI objects' trace points
        double connectedWorld = 0.0;
        double dropAt = 0.0;
        double reconnectAt = 0.0;
        double wallAtStart = 0.0;
        double worldAtStart = 0.0;
        double worldRate = 1.0;
        // World time runs in real time but may fall behind the wall clock a little: both are mapped.
        double wallOf(double worldT) const { return wallAtStart + (worldT - worldAtStart) * worldRate; }
    };

    // Plays the traffic file of a window of windowSeconds through the whole run against the scenario
    // (a file of data/scenarios). With dropAfter > 0 the link drops that many seconds after it first
    // connected and comes back 3 s later. The run lasts until the window has been played and the lag
    // and tailSeconds have passed; it ends earlier once the window and the lag have passed and no
    // aircraft has been in the air for 10 s.
    void playReplay(const std::string& scenario, const std::filesystem::path& trafficFile, double windowSeconds,
                    double dropAfter, double tailSeconds, Played& out)
    {
        world = sim::gf_startStandIn(std::string(MARELBY_SOURCE_DIR) + "/data/scenarios/" + scenario,
                                     dir.path() / "trace.csv");
        auto wallNow = [] { return duration<double>(system_clock::now().time_since_epoch()).count(); };
        out.wallAtStart = wallNow();
        out.worldAtStart = world->now();
        wireServices();

        ChildProcess feed({builtProgram("rtfeed").string(), "--traffic", trafficFile.string(), "--speed",
                           fmt::format("{}", kSpeed), "--traffic-port", std::to_string(trafficPort), "--weather-port",
                           std::to_string(weatherPort), "--tcp-port", std::to_string(tcpPort), "--log",
                           (dir.path() / "rtfeed.log").string()},
                          dir.path() / "rtfeed.out");
        ASSERT_TRUE(feed.started());

        std::atomic<bool> connected{false};
        std::atomic<bool> runEnded{false};
        std::string runError;
        run = std::thread([&] {
            try {
                if (lf_connect()) {
                    connected = true;
                    lf_mainLoop();
                }
                lf_closingDown();
            } catch (const std::exception& e) {
                runError = e.what();
            }
            runEnded = true;
        });

        const auto start = steady_clock::now();
        auto sinceStart = [&] { return duration<double>(steady_clock::now() - start).count(); };
        while (!connected && !runEnded && sinceStart() < 30.0)
            std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(connected.load()) << runError;
        const double connectedAt = sinceStart();
        out.connectedWorld = world->now();
        const double played = kLeadSeconds + windowSeconds / kSpeed + kLagSeconds;
        double lastAirborneAt = sinceStart();
        while (!runEnded && sinceStart() - connectedAt < played + tailSeconds) {
            std::this_thread::sleep_for(200ms);
            if (dropAfter > 0.0 && out.dropAt == 0.0 && sinceStart() - connectedAt > dropAfter) {
                feed.send("drop");
                out.dropAt = world->now();
            }
            if (out.dropAt > 0.0 && out.reconnectAt == 0.0 && world->now() > out.dropAt + 3.0) {
                feed.send("connect");
                out.reconnectAt = world->now();
            }
            const auto objects = world->objects();
            if (std::any_of(objects.begin(), objects.end(), [](const auto& o) { return !o.isUser && !o.onGround; }))
                lastAirborneAt = sinceStart();
            if (sinceStart() - connectedAt > played && sinceStart() - lastAirborneAt > 10.0)
                break;
        }
        const double endedAt = world->now();
        out.worldRate = (wallNow() - out.wallAtStart) / (endedAt - out.worldAtStart);
        gf_requestUserClose();
        run.join();
        ASSERT_EQ(runError, "");
        feed.send("quit");
        EXPECT_EQ(feed.wait(), 0);
        world->stopTrace();

        gf_flushLog();
        // The fidelity report of the run: the trace against the traffic that was played (tools/fidelity).
        {
            ChildProcess report({"/usr/bin/python3", std::string(MARELBY_SOURCE_DIR) + "/tools/fidelity/fidelity.py",
                                 (dir.path() / "trace.csv").string(), trafficFile.string(), "--rtfeed-log",
                                 (dir.path() / "rtfeed.log").string(), "--log", (dir.path() / "Log.txt").string(),
                                 "--scenario", std::string(MARELBY_SOURCE_DIR) + "/data/scenarios/" + scenario},
                                dir.path() / "fidelity.txt");
            report.wait();
            std::cout << readFileBytes(dir.path() / "fidelity.txt") << std::flush;
        }
        // MAIN_ROAD_KEEP=folder keeps the trace and the logs of each run for a look (tools/map draws the trace).
        if (const char* keep = std::getenv("MAIN_ROAD_KEEP"); keep != nullptr && *keep != '\0') {
            const auto into = std::filesystem::path(keep) / testing::UnitTest::GetInstance()->current_test_info()->name();
            std::filesystem::create_directories(into);
            for (const char* name : {"trace.csv", "Log.txt", "rtfeed.log", "traffic.txt"})
                std::filesystem::copy_file(dir.path() / name, into / name,
                                           std::filesystem::copy_options::overwrite_existing);
        }
        out.log = readFileBytes("Log.txt");
        out.feedLog = readFileBytes(dir.path() / "rtfeed.log");
        for (const auto& p : readTrace())
            if (p.id != kUserOid)
                out.tracks[p.id].push_back(p);
        std::lock_guard snapshotLock(snapshotMutex);
        ASSERT_FALSE(snapshots.empty());
    }

    std::shared_ptr<sim::World> world;
    std::vector<std::vector<std::string>> recording;
    std::vector<std::jthread> readers;
    std::atomic<int> readersRunning{0};
    std::uint64_t ticks = 0;
    std::mutex snapshotMutex;
    std::vector<Snapshot> snapshots;
    std::thread run;
    Airport park; // the park airport of the run without the real airports subsystem: no stands
    bool realAirports = false;
};

TEST_F(MainRoadTest, ZurichRecordingThroughTheRunIntoTheSimulatorAndOut)
{
    const auto trafficFile = convertRecording("zurich_airport.json.gz", {"--align"}, kWindowStart, kWindowSeconds);
    ASSERT_GT(recording.size(), 1000u);
    readDataSets();
    // The maker's site stand-in serves the archive's LSZH.xml: the stands where aircraft of this very
    // recording stood still.
    const StandInSite site(std::string(MARELBY_SOURCE_DIR) + "/data/site", dir.path());
    ASSERT_TRUE(site.ready()) << readFileBytes(dir.path() / "site.log");
    site.use();
    realAirports = true;
    Played played;
    playReplay("lszh_parked.json", trafficFile, kWindowSeconds, kDropAfterSeconds, kRemovalSeconds, played);
    ASSERT_FALSE(HasFatalFailure());
    const std::string& log = played.log;
    const std::string& feedLog = played.feedLog;
    const auto& tracks = played.tracks;
    const double dropAt = played.dropAt;
    const double reconnectAt = played.reconnectAt;
    const double connectedWorld = played.connectedWorld;
    const double worldRate = played.worldRate;
    auto wallOf = [&](double worldT) { return played.wallOf(worldT); };
    const double worldStartWall = wallOf(0.0);

    // --- created with the livery the program matched ---
    // "Airbus A320 Swiss" is a don't-use title of the registration-code list, so Swiss flights get the
    // Swiss livery of a similar model; Edelweiss has its own; everyone else the generic A320.
    auto expectedTitle = [](const std::string& cs) -> std::string {
        if (cs.starts_with("SWR"))
            return "Airbus A321 Swiss";
        if (cs.starts_with("EDW"))
            return "Airbus A320 Edelweiss";
        return "Airbus A320 Generic";
    };
    EXPECT_GE(tracks.size(), 8u) << log;
    EXPECT_NE(log.find("=3= Airbus A321 Swiss"), std::string::npos) << log;
    std::map<std::uint32_t, std::string> csOfOid;
    for (const auto& s : snapshots)
        for (const auto& e : s.table)
            if (e.oid > kUserOid) {
                csOfOid[e.oid] = e.cs;
                EXPECT_EQ(e.title, expectedTitle(e.cs)) << e.cs;
            }
    for (const auto& [oid, points] : tracks) {
        ASSERT_TRUE(csOfOid.contains(oid)) << "object " << oid << " unknown to the engine";
        EXPECT_EQ(points.front().title, expectedTitle(csOfOid[oid]));
    }

    // --- moving 30 s behind their reports ---
    // When rtfeed sent each report: its replay start on its log, then the recorded pace over kSpeed.
    const auto replayLine = feedLog.find("traffic: replaying");
    ASSERT_NE(replayLine, std::string::npos);
    const double dayStart = std::floor(worldStartWall / 86400.0) * 86400.0;
    const double replayStart = lf_lineTime(feedLog.substr(feedLog.rfind('\n', replayLine) + 1), dayStart);
    std::map<std::string, std::vector<Report>> reportsByCs;
    const double t0 = std::stod(recording.front().at(14)) - kLeadSeconds * kSpeed;
    for (const auto& f : recording)
        reportsByCs[f.at(9)].push_back({replayStart + (std::stod(f.at(14)) - t0) / kSpeed,
                                        {std::stod(f.at(2)), std::stod(f.at(3))}, std::stod(f.at(4)) == 0.0});
    auto reportAt = [](const std::vector<Report>& reports, double wall) -> const Report* {
        auto it = std::lower_bound(reports.begin(), reports.end(), wall,
                                   [](const Report& r, double w) { return r.sentAt < w; });
        if (it == reports.end() || it == reports.begin())
            return nullptr;
        return std::fabs(it->sentAt - wall) < 2.0 ? &*it : nullptr;
    };
    auto median = [](std::vector<double> v) {
        if (v.empty())
            return 1e9;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    // The delay that best explains where the aircraft were, over the points where they moved fast
    // (0.1 nm in 5 s of the replay).
    double bestLag = -1.0;
    double bestMedian = 1e9;
    std::map<double, double> medianByLag;
    for (double lag = 0.0; lag <= 60.0; lag += 2.5) {
        std::vector<double> d;
        for (const auto& [oid, points] : tracks) {
            const auto& reports = reportsByCs[csOfOid[oid]];
            for (const auto& p : points) {
                const Report* a = reportAt(reports, wallOf(p.t) - kLagSeconds);
                const Report* b = reportAt(reports, wallOf(p.t) - kLagSeconds - 5.0);
                const Report* then = reportAt(reports, wallOf(p.t) - lag);
                if (a != nullptr && b != nullptr && then != nullptr && gf_distanceNm(a->pos, b->pos) > 0.1)
                    d.push_back(gf_distanceNm(p.pos, then->pos));
            }
        }
        medianByLag[lag] = median(d);
        if (d.size() >= 30 && medianByLag[lag] < bestMedian) {
            bestMedian = medianByLag[lag];
            bestLag = lag;
        }
    }
    std::string lagTable;
    for (const auto& [lag, m] : medianByLag)
        lagTable += fmt::format(" {}s:{:.3f}", lag, m);
    // (30 s and the few seconds of reading, creating and re-timing; the replay's pace adds scatter.)
    EXPECT_GE(bestLag, kLagSeconds - 2.5) << lagTable;
    EXPECT_LE(bestLag, kLagSeconds + 10.0) << lagTable;
    EXPECT_LT(bestMedian, 0.4) << lagTable;
    EXPECT_LT(bestMedian, medianByLag[0.0] / 2.0) << lagTable;

    // --- taxiing on the ground and climbing out in the air ---
    // (The recording's approaches come in below the field's elevation at standard pressure, so its
    // landings reach the program as ground reports; the aircraft taking off are created once airborne.)
    int climbing = 0;
    int taxiing = 0;
    for (const auto& [oid, points] : tracks) {
        for (std::size_t i = 0; i + 20 < points.size(); ++i)
            if (points[i].onGround && points[i + 20].onGround && gf_distanceNm(points[i].pos, points[i + 20].pos) > 0.05) {
                ++taxiing;
                break;
            }
        const auto up = std::find_if(points.begin(), points.end(), [&](const auto& q) { return !q.onGround; });
        if (up != points.end() &&
            std::any_of(up, points.end(), [&](const auto& q) { return !q.onGround && q.altFt > up->altFt + 500.0; }))
            ++climbing;
    }
    EXPECT_GE(climbing, 1);
    EXPECT_GE(taxiing, 3);

    // --- removed when their data stops ---
    // An aircraft in the air at its last report is removed after the lag and its extrapolation (one
    // standing on a taxiway at its last report holds there, as it would for a while in the real world).
    int removedAirborne = 0;
    for (const auto& [oid, points] : tracks) {
        const auto& reports = reportsByCs[csOfOid[oid]];
        if (reports.empty() || points.front().t < reconnectAt || reports.back().onGround)
            continue;
        const double lastPlayedAt = (reports.back().sentAt - worldStartWall) / worldRate + kLagSeconds;
        EXPECT_LT(points.back().t, lastPlayedAt + kRemovalSeconds) << csOfOid[oid] << " not removed";
        EXPECT_GT(points.back().t, lastPlayedAt - 5.0) << csOfOid[oid] << " removed before its data stopped";
        ++removedAirborne;
    }
    EXPECT_GE(removedAirborne, 1);

    // --- the user's position to the traffic application every second ---
    std::vector<double> positionTimes;
    for (std::size_t at = feedLog.find("tcp < Qs121="); at != std::string::npos; at = feedLog.find("tcp < Qs121=", at + 1))
        positionTimes.push_back(lf_lineTime(feedLog.substr(feedLog.rfind('\n', at) + 1), dayStart));
    ASSERT_GE(positionTimes.size(), 60u);
    int longGaps = 0;
    const double loopStartWall = wallOf(connectedWorld) + 1.0;
    for (std::size_t i = 1; i < positionTimes.size(); ++i) {
        if (positionTimes[i - 1] < loopStartWall)
            continue;
        const double gap = positionTimes[i] - positionTimes[i - 1];
        EXPECT_GT(gap, 0.5);
        if (gap > 1.5)
            ++longGaps; // the link was down
    }
    EXPECT_LE(longGaps, 1);
    // Heading, altitude in thousandths of a foot, latitude and longitude in radians: parked at Zurich.
    EXPECT_NE(feedLog.find(fmt::format("tcp < Qs121=0;0;{:.6f};1416000;0;{:.6f};{:.6f}", 1.8 * kPi / 180.0,
                                       47.453732 * kPi / 180.0, 8.556465 * kPi / 180.0)),
              std::string::npos);

    // --- the link dropped and re-connected mid-run, the simulator's objects kept consistent ---
    EXPECT_NE(feedLog.find("command: drop"), std::string::npos);
    EXPECT_NE(log.find("RealTraffic gone? Wait for RealTraffic to re-connect ..."), std::string::npos) << log;
    EXPECT_NE(log.find("RealTraffic re-connected"), std::string::npos) << log;
    // Every second: an active aircraft's object exists in the simulator, and a simulator object the
    // engine no longer knows is one whose removal is under way (gone within 3 s).
    std::map<std::uint32_t, double> orphanSince;
    int activeBeforeDrop = 0;
    int activeAfterReconnect = 0;
    for (const auto& s : snapshots) {
        std::set<std::uint32_t> known;
        for (const auto& e : s.table) {
            if (e.oid > kUserOid)
                known.insert(e.oid);
            if (e.state != SimState::active)
                continue;
            EXPECT_TRUE(s.worldAi.contains(e.oid)) << e.cs << " active without its object at " << s.t;
            activeBeforeDrop += s.t < dropAt ? 1 : 0;
            activeAfterReconnect += s.t > reconnectAt + 5.0 ? 1 : 0;
        }
        for (auto id : s.worldAi) {
            if (known.contains(id)) {
                orphanSince.erase(id);
                continue;
            }
            orphanSince.try_emplace(id, s.t);
            EXPECT_LT(s.t - orphanSince[id], 3.0) << "object " << id << " left behind";
        }
    }
    EXPECT_GT(activeBeforeDrop, 0);
    EXPECT_GT(activeAfterReconnect, 0) << "no aircraft came back after the link re-connected";

    // --- the park airport: chosen, its file downloaded and loaded, what was learned saved at the close ---
    EXPECT_NE(log.find("User aircraft on the ground at LSZH"), std::string::npos) << log;
    EXPECT_NE(log.find("The park airport is LSZH (ZRH)"), std::string::npos) << log;
    EXPECT_NE(log.find("Airport file read from 'archive/stock/LSZH.xml' for Zurich"), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "airports" / "park_airport.xml"));
    const auto learned = dir.path() / "airports" / "learned" / "stock" / "LSZH.xml";
    ASSERT_TRUE(std::filesystem::exists(learned)) << log;
    EXPECT_NE(log.find(fmt::format("'{}' saved with", learned.lexically_relative(dir.path()).string())),
              std::string::npos) << log;
    const std::string learnedText = readFileBytes(learned);
    EXPECT_NE(learnedText.find("<parameter name=\"airport_name\" value=\"Zurich\" />"), std::string::npos)
        << learnedText;
    EXPECT_NE(learnedText.find("<parkpositions"), std::string::npos) << learnedText;
    // Aircraft of the recording that stood at the file's stands were created there.
    int atStands = 0;
    for (const char* stand : {"R1      : ", "R2      : ", "R3      : ", "R4      : "})
        for (std::size_t at = log.find(stand); at != std::string::npos; at = log.find(stand, at + 1))
            ++atStands;
    EXPECT_GE(atStands, 1) << log;

    // --- a clean close: "exit" to the traffic application, every thread joined ---
    EXPECT_NE(feedLog.find("tcp < exit"), std::string::npos);
    EXPECT_NE(log.find("Exiting: USER CLOSED SIM\n"), std::string::npos);
    EXPECT_EQ(readersRunning.load(), 0);
    readers.clear();
    // The program's exit joins the simulator client, which closing down asked to stop.
    gf_joinSimClient();
    EXPECT_FALSE(g_simClientThread.joinable());
    EXPECT_NE(log.find("SimConnect closed ok"), std::string::npos);
}

// A landing: the readsb trace's approach to Denver from 10,000 ft, its touchdown on runway 26 and the
// landing roll, played with the user parked at the airport.
TEST_F(MainRoadTest, ApproachFromTheTraceLandsAndRollsOut)
{
    const auto trafficFile = convertRecording("trace_full_ac671b.json", {}, -kApproachSeconds, kApproachSeconds);
    ASSERT_GT(recording.size(), 30u);
    readDataSets();
    park = Airport{"KDEN", "DEN", kDenver.lat, kDenver.lon, kDenverElevationFt, 0};
    Played played;
    playReplay("kden_parked.json", trafficFile, kApproachSeconds, 0.0, 60.0, played);
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_EQ(played.tracks.size(), 1u) << played.log;
    const auto& points = played.tracks.begin()->second;
    ASSERT_GT(points.size(), 30u);
    // Its registration names the livery of this very aircraft in the registration-code list.
    EXPECT_EQ(points.front().title, "Boeing 737-900ER Delta Air Lines");
    EXPECT_NE(played.log.find("=1= Boeing 737-900ER Delta Air Lines"), std::string::npos) << played.log;
    // Born flying, well above the field.
    EXPECT_FALSE(points.front().onGround);
    EXPECT_GT(points.front().altFt, kDenverElevationFt + 2000.0);
    const auto touchdown = std::find_if(points.begin(), points.end(), [](const auto& p) { return p.onGround; });
    ASSERT_NE(touchdown, points.end()) << "never touched down";
    ASSERT_NE(touchdown, points.begin());
    // Down the approach without climbing back: each second at most a little higher than the one before.
    for (auto p = points.begin() + 1; p != touchdown; ++p)
        EXPECT_LT(p->altFt, (p - 1)->altFt + 50.0) << "at " << p->t;
    EXPECT_LT((touchdown - 1)->altFt, kDenverElevationFt + 300.0);
    // On the runway where the recording has it, at the field's elevation, heading west.
    std::size_t firstGround = 0;
    while (firstGround < recording.size() && std::stod(recording[firstGround].at(4)) != 0.0)
        ++firstGround;
    ASSERT_LT(firstGround, recording.size());
    const LatLon recordedTouchdown{std::stod(recording[firstGround].at(2)), std::stod(recording[firstGround].at(3))};
    EXPECT_LT(gf_distanceNm(touchdown->pos, recordedTouchdown), 1.0);
    EXPECT_NEAR(touchdown->altFt, kDenverElevationFt, 20.0);
    EXPECT_NEAR(std::fabs(touchdown->pos.lat - 39.8774), 0.0, 0.002) << "not on the runway's line";
    // Then the roll-out: on the ground, further west along the runway, slowing down.
    const auto& last = points.back();
    EXPECT_TRUE(last.onGround);
    EXPECT_LT(last.pos.lon, touchdown->pos.lon);
    EXPECT_NEAR(last.pos.lat, touchdown->pos.lat, 0.002);
    if (points.end() - touchdown > 6) {
        const double firstSecond = gf_distanceNm(touchdown->pos, (touchdown + 1)->pos);
        const double lastSecond = gf_distanceNm((points.end() - 2)->pos, last.pos);
        EXPECT_LT(lastSecond, firstSecond);
    }
    // The engine flew it, then took it on the ground.
    const std::uint32_t oid = played.tracks.begin()->first;
    std::set<FlightState> states;
    for (const auto& s : snapshots)
        for (const auto& e : s.table)
            if (e.oid == oid)
                states.insert(e.flightState);
    EXPECT_TRUE(states.contains(FlightState::flying));
    EXPECT_TRUE(states.contains(FlightState::taxi));
    EXPECT_NE(played.log.find("Exiting: USER CLOSED SIM\n"), std::string::npos);
}

} // namespace
} // namespace qrv::test
