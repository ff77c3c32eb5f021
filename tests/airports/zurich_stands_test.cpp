// The real Zurich recording on a stand table of Zurich: the recording is converted by
// tools/adsb2traffic, read by the traffic reader, taken in by the engine's intake and flown by the real
// engine tick by tick, with the real stand operations and stand learning behind the engine's services.
// The simulator's side is played here: a creation is recognised at once, a removal is done at once,
// and the ground data of every object near the ground comes with each range request.
//
// The stand table is ours: until an archived Zurich airport file is at hand, its stands are placed
// where aircraft of the recording stand still on the apron, their names made up. The recording has no
// registrations; the two aircraft replayed here get one each that the test's data base knows. On the
// ground the recording repeats CAI3208's last airborne speed, track and climb rate (104 kt) in every
// report; these frozen values are taken out, so that the converter works them out from the positions
// as it does for aircraft whose recording has none.
#include "stand_fixture.h"

#include "foundation/parameter_table.h"
#include "foundation/rt_state.h"
#include "foundation/time_texts.h"
#include "marelby_config.h"
#include "platform/sim/stand_in.h"
#include "support/converted_recording.h"
#include "tools/child_process.h"
#include "traffic/engine/flight_plan.h"
#include "traffic/engine/intake.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/sim_events.h"
#include "traffic/engine/spawn.h"
#include "traffic/engine/traffic_queue.h"
#include "traffic/realtraffic/traffic_reader.h"
#include "traffic/simconnect/sim_client.h"
#include "traffic/simconnect/sim_queue.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>

namespace qrv::test {
namespace {

constexpr LatLon kZurich{47.4647, 8.5492};
constexpr double kZurichElevationFt = 1416.0;
constexpr std::uint32_t kCai3208 = 0x0083c3; // lands on runway 14 and taxis to its stand
constexpr std::uint32_t kAee5zh = 0x4690e2;  // stands at its stand, is pushed back and taxis out
constexpr int kRegistrationField = 11;
constexpr int kDataTimeField = 14;

struct Line {
    double dataTime = 0.0;
    std::string text;
};

class ZurichStands : public AirportsTest {
protected:
    void SetUp() override
    {
        AirportsTest::SetUp();
        dbaseAircrafts = {"A320", "B738"};
        dbaseLarge = {"A320", "B738"};
        dbaseWingspans = {{"A320", 0.0097}, {"B738", 0.0097}};
        dbaseRecords = {{"TC-CCA", {"CAI", "B738", "", false}}, {"SX-DGA", {"AEE", "A320", "", false}}};
        fake::installLiveryFakes();
        fake::answers.anyTypeTitle = "Airbus A320 test livery";
        MAX_LIVE_SEL.value = 100;
        COLLISION_USER_GND.value = false;
        COLLISION_USER_AIR.value = false;
        g_userOnGround = false;

        parkAirport = Airport{"LSZH", "ZRH", kZurich.lat, kZurich.lon, kZurichElevationFt, 0};
        g_trafficReader.setReferencePosition(kZurich);
        g_trafficReader.setParkAirport({true, kZurich, kZurichElevationFt});
        g_trafficReader.setParkElevation(kZurichElevationFt);
        {
            std::lock_guard lock(g_trafficMutex);
            g_trafficQueue.clear();
            g_trafficGate = true;
        }
        sim::Scenario scenario;
        scenario.liveryTitles = {"Airbus A320 test livery"};
        world = std::make_shared<sim::World>(scenario);
        sim::installWorld(world);
        sim::Handle handle = 0;
        ASSERT_EQ(sim::open(&handle, "Marelby_P3D"), sim::kOk);
        {
            std::lock_guard lock(g_simConnectMutex);
            g_simConnectHandle = handle;
        }
        g_flightPlanFolder = dir / "orig_dest";
        std::filesystem::create_directories(g_flightPlanFolder);

        // Where the recording's aircraft stand still: CAI3208 for 306 s after taxiing in nose north
        // north-east, AEE5ZH for two minutes before it is pushed back to the south, VJT796 for six
        // minutes (a business jet), ENT57BW before it taxis out.
        loadStands({{"S1", {47.4504204, 8.5595341}, 25.0, 12.0},
                    {"S2", {47.4537335, 8.5564657}, 25.0, 6.0},
                    {"S3", {47.4553070, 8.5675850}, 18.0, 20.0},
                    {"S4", {47.4540710, 8.5465050}, 25.0, 0.0}});
        g_airportFileLoaded = true;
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
        {
            std::lock_guard lock(g_simConnectMutex);
            g_simConnectHandle = 0;
        }
        sim::installWorld(nullptr);
        g_flightPlanFolder.clear();
        AirportsTest::TearDown();
    }

    // The recording converted by the repository's converter (every track moved to the same start), the
    // lines of the two aircraft kept and given their registrations.
    std::vector<Line> convertedLines()
    {
        const auto recording = sharedRecording("zurich_airport.json.gz");
        const auto plain = dir / "zurich_airport_plain.json";
        {
            ChildProcess gunzip({"/bin/gzip", "-dc", recording.string()}, plain);
            EXPECT_TRUE(gunzip.started());
            EXPECT_EQ(gunzip.wait(), 0);
        }
        nlohmann::json reports = nlohmann::json::parse(readFileBytes(plain));
        for (auto& r : reports)
            if (r.at("icao24") == fmt::format("{:06x}", kCai3208) && r.value("onground", false))
                for (const char* frozen : {"groundspeed", "track", "vertical_rate"})
                    r[frozen] = nullptr;
        const auto edited = dir / "zurich_airport.json";
        writeFileBytes(edited, reports.dump());
        const auto out = dir / "zurich.traffic";
        const std::vector<std::string> converted = convertRecording({edited.string(), "--align"}, out);
        const std::map<std::uint32_t, std::string> registrations{{kCai3208, "TC-CCA"}, {kAee5zh, "SX-DGA"}};
        std::vector<Line> lines;
        for (const std::string& text : converted) {
            auto fields = splitDatagram(text);
            const auto reg = registrations.find(static_cast<std::uint32_t>(std::stoul(fields.at(1))));
            if (reg == registrations.end())
                continue;
            fields.at(kRegistrationField) = reg->second;
            lines.push_back({std::stod(fields.at(kDataTimeField)), joinDatagram(fields)});
        }
        return lines;
    }

    // One tick: the engine's steps in its order, the simulator's answers between them.
    void tick()
    {
        gf_processSimEvents();
        for (std::size_t i = 0; i < g_liveTable.size(); ++i)
            updateLiveAc(g_liveTable[i]);
        std::erase_if(g_liveTable, [](const LiveAc& a) { return a.eraseMark || a.eraseQueued; });
        // The tick's create requests of the spawned aircraft.
        while (!g_addingStack.empty()) {
            const std::uint32_t hexid = g_addingStack.back();
            g_addingStack.pop_back();
            for (const LiveAc& a : g_liveTable) {
                if (a.hexid != hexid || a.stream.empty())
                    continue;
                CreateRequest r;
                r.initPos.latitude = a.lat;
                r.initPos.longitude = a.lon;
                r.cs = a.cs;
                r.title = a.title;
                r.hexid = a.hexid;
                g_liveCreateQueue.push_back(r);
            }
        }
        lf_periodicQueues();
        std::vector<CreateRequest> created;
        std::vector<std::uint32_t> removed;
        {
            std::lock_guard lock(g_simConnectMutex);
            created.swap(g_simCreateList);
            removed.swap(g_simRemoveList);
            g_posUpdateBuffers.producer->clear();
            g_simClientEvents.clear();
        }
        for (const CreateRequest& r : created)
            gf_pushSimEvent(SimEvent{nextOid++, r.hexid, 0, kEventLiveCreated, 0.0, 0.0});
        for (const std::uint32_t oid : removed) {
            std::erase_if(g_liveTable, [oid](const LiveAc& a) { return a.oid == oid; });
            gf_pushSimEvent(SimEvent{oid, 0, 0, kEventRemoved, 0.0, 0.0});
        }
        {
            std::lock_guard lock(g_trafficMutex);
            for (int i = 0; i < 2 && !g_trafficQueue.empty(); ++i) {
                TrafficRecord r = std::move(g_trafficQueue.front());
                g_trafficQueue.pop_front();
                lf_intakeTraffic(r);
            }
        }
        const std::int32_t t = g_tickCounter.load();
        if (t % (g_fastRangeRequest ? 20 : 100) == 0) {
            for (const LiveAc& a : g_liveTable) {
                if (a.simState != SimState::active || a.oid == 0)
                    continue;
                const double agl = a.alt - kZurichElevationFt;
                if (agl > 2500.0)
                    continue;
                gf_pushSimEvent(SimEvent{a.oid, agl <= a.staticCg + 0.05 ? 1u : 0u, 0, kEventGroundData,
                                         kZurichElevationFt, std::max(agl, 0.0)});
            }
        }
        g_tickCounter.fetch_add(1);
    }

    std::shared_ptr<sim::World> world;
    std::uint32_t nextOid = 1000;
};

LiveAc* lf_live(std::uint32_t hexid)
{
    for (LiveAc& a : g_liveTable)
        if (a.hexid == hexid && a.simState == SimState::active)
            return &a;
    return nullptr;
}

TEST_F(ZurichStands, ALandedAircraftTakesItsStandAndTeachesItsUse)
{
    const std::vector<Line> lines = convertedLines();
    ASSERT_GT(lines.size(), 1000u);
    const double t0 = lines.front().dataTime;
    const double tEnd = lines.back().dataTime;
    const std::int32_t lastTick = static_cast<std::int32_t>((tEnd - t0) * 100.0) + kPlayDelayTicks + 3000;
    std::size_t next = 0;
    std::optional<LatLon> caiFirstSeen;
    std::uint32_t caiOid = 0;
    std::optional<std::uint64_t> caiParkedAt;
    bool aeeParked = false;
    bool aeePushedBack = false;
    bool aeeLeft = false;
    for (std::int32_t t = 0; t < lastTick; ++t) {
        const double now = t0 + t / 100.0;
        while (next < lines.size() && lines[next].dataTime <= now) {
            g_trafficReader.datagram = lines[next].text;
            g_trafficReader.processLine();
            ++next;
        }
        // The half-hour follows the traffic data's own time, as with the professional edition; the
        // aircraft are flown 30 s behind it.
        if (t % 100 == 0)
            g_timeSlot = gf_dayAndHalfHourOf(static_cast<std::time_t>(now - kPlayDelayTicks / 100.0));
        tick();
        if (const LiveAc* cai = lf_live(kCai3208)) {
            if (!caiFirstSeen) {
                caiFirstSeen = LatLon{cai->lat, cai->lon};
                caiOid = cai->oid;
            }
            if (!caiParkedAt && cai->flightState == FlightState::parked)
                caiParkedAt = g_timeSlot.load();
        }
        if (const LiveAc* aee = lf_live(kAee5zh)) {
            aeeParked = aeeParked || aee->flightState == FlightState::parked;
            aeePushedBack = aeePushedBack || (aeeParked && aee->flightState == FlightState::pushing_back);
            aeeLeft = aeeLeft || (aeePushedBack && aee->flightState == FlightState::taxi);
        }
    }

    // CAI3208's recording begins on short final; the engine drops the airborne head of its first
    // reports, which come mixed with the ground reports after touchdown, so it appears rolling out on
    // runway 14. It taxies 2 km to the apron and parks on S1, where its reports stood still for five
    // minutes.
    ASSERT_TRUE(caiFirstSeen);
    EXPECT_GT(metresBetween(*caiFirstSeen, {standNamed("S1").lat, standNamed("S1").lon}), 2000.0);
    ASSERT_TRUE(caiParkedAt);
    const LiveAc* cai = lf_live(kCai3208);
    ASSERT_NE(cai, nullptr);
    EXPECT_EQ(cai->oid, caiOid); // the same object all the way
    EXPECT_EQ(cai->flightState, FlightState::parked);
    EXPECT_EQ(lf_standNameById(cai->standId), "S1");
    EXPECT_LE(metresBetween({cai->lat, cai->lon}, {standNamed("S1").lat, standNamed("S1").lon}), 2.0);
    EXPECT_TRUE(standNamed("S1").occupied);
    EXPECT_TRUE(logged("S1      : CAI3208  arrived at stand")) << logText();
    // Its registration made it the data base's Boeing 737-800 of CAI, and taught S1's use then.
    EXPECT_EQ(cai->airl, "CAI");
    EXPECT_EQ(cai->type, "B738");
    ASSERT_EQ(detailOf("S1").options.size(), 1u);
    const StandOption& s1 = detailOf("S1").options[0];
    EXPECT_EQ(s1.reg, "TC-CCA");
    EXPECT_EQ(s1.cs, "CAI3208");
    EXPECT_EQ(s1.airl, "CAI");
    EXPECT_EQ(s1.type, "B738");
    EXPECT_EQ(s1.day, gf_slotWeekday(*caiParkedAt));
    EXPECT_EQ(s1.hh, std::bitset<48>().set(gf_slotHalfHour(*caiParkedAt)));
    EXPECT_EQ(s1.id, 1);
    EXPECT_EQ(s1.fromApf, 0u);
    EXPECT_EQ(s1.real, 1u);
    EXPECT_FALSE(s1.cpl); // still there

    // AEE5ZH was first seen standing on S2: born parked there, then pushed back and taxied out; its
    // visit is complete and S2 is free again.
    EXPECT_TRUE(logged("S2      : AEE5ZH   parks"));
    EXPECT_TRUE(aeeParked);
    EXPECT_TRUE(aeePushedBack);
    EXPECT_TRUE(aeeLeft);
    EXPECT_FALSE(standNamed("S2").occupied);
    ASSERT_EQ(detailOf("S2").options.size(), 1u);
    const StandOption& s2 = detailOf("S2").options[0];
    EXPECT_EQ(s2.reg, "SX-DGA");
    EXPECT_EQ(s2.cs, "AEE5ZH");
    EXPECT_EQ(s2.airl, "AEE");
    EXPECT_TRUE(s2.cpl);

    EXPECT_TRUE(detailOf("S3").options.empty());
    EXPECT_TRUE(detailOf("S4").options.empty());
    EXPECT_EQ(g_standUpdates, 2u);
}

} // namespace
} // namespace qrv::test
