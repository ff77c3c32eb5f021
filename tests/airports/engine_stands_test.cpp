// The live traffic engine on the real stand operations (wired as the program wires them): a taxiing
// aircraft takes a free stand that is neither reserved nor under the user's aircraft, arrives through
// the real motion model, parks and teaches its stand option, leaves and completes it; an aircraft first
// seen standing is born parked on a stand.
#include "stand_fixture.h"

#include "foundation/parameter_table.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/spawn.h"
#include "traffic/motion/motion_common.h"
#include "traffic/motion/new_samples.h"
#include "traffic/motion/stands.h"
#include "traffic/motion/stream_playback.h"
#include "traffic/simconnect/sim_client.h"
#include "traffic/simconnect/sim_queue.h"

#include <fmt/format.h>

#include <functional>

namespace qrv::test {
namespace {

StreamSample groundSample(const LatLon& p, double gs, std::int32_t playTick, bool standing = false)
{
    StreamSample s;
    s.lat = p.lat;
    s.lon = p.lon;
    s.gs = gs;
    s.tas = gs;
    s.playTick = playTick;
    s.noMove = standing ? 1 : 0;
    return s;
}

class EngineOnStands : public AirportsTest {
protected:
    void SetUp() override
    {
        AirportsTest::SetUp();
        dbaseAircrafts = {"A320", "B744"};
        dbaseLarge = {"A320"};
        dbaseHeavy = {"B744"};
        dbaseWingspans = {{"A320", 0.0097}, {"B744", 0.0175}}; // half spans: 18 m, 32 m
        dbaseRecords = {{"HB-JLT", {"SWR", "A320", "", false}}};
        fake::installLiveryFakes();
        fake::answers.anyTypeTitle = "Airbus A320 test livery";
        MAX_LIVE_SEL.value = 100;
        COLLISION_USER_GND.value = false;
        COLLISION_USER_AIR.value = false;
        g_airportFileLoaded = true;
        g_timeSlot = gf_makeSlot(3, 20);
        // The cargo stand E24 in the middle, a stand 45 m to each side.
        loadStands(
            {{"E22", metresFrom(kApron, 270, 45)}, {"E24", kApron, 20, 0, true}, {"E26", metresFrom(kApron, 90, 45)}});
    }
    // The user's aircraft as the client thread delivers it and as the run thread's copy has it.
    static void userAt(const LatLon& p)
    {
        {
            std::lock_guard lock(g_userAcDataMutex);
            g_userAcData.lat = p.lat;
            g_userAcData.lon = p.lon;
        }
        g_userAcSnapshot.lat = p.lat;
        g_userAcSnapshot.lon = p.lon;
    }
    // An active live aircraft as the spawn leaves it, its identity corrected from the data base.
    static LiveAc& live(const std::string& cs, const std::string& type, const LatLon& at,
                        const std::string& reg = "HB-JLT")
    {
        FlightInfo f;
        f.cs = cs;
        f.airl = "SWR";
        f.type = type;
        f.reg = reg;
        AcInfo info(f);
        info.hexid = 0x4B2000 + static_cast<std::uint32_t>(g_liveTable.size());
        g_liveTable.emplace_back(groundSample(at, 0.0, 0), std::move(info), 100.0);
        LiveAc& ac = g_liveTable.back();
        ac.pullOutSpeed = pullOutSpeedOf(ac.category);
        ac.groundTurnRateNow = ac.groundTurnRate;
        ac.lat = at.lat;
        ac.lon = at.lon;
        ac.oid = 100 + static_cast<std::uint32_t>(g_liveTable.size());
        ac.simState = SimState::active;
        ac.flightState = FlightState::taxi;
        ac.groundMode = 1;
        return ac;
    }
    // A taxiing aircraft whose stream ends, standing, at `end`.
    static LiveAc& taxiingTo(const LatLon& end, const std::string& type = "A320")
    {
        LiveAc& ac = live("SWR12", type, metresFrom(end, 180, 90));
        ac.stream = {groundSample(metresFrom(end, 180, 90), 8.0, 100), groundSample(end, 3.0, 900),
                     groundSample(end, 0.0, 1200, true)};
        return ac;
    }
    // One tick of the engine for the aircraft: its sample step when due, then its per-tick move.
    static void tick(LiveAc& ac)
    {
        if (ac.simState == SimState::active && !ac.stream.empty() &&
            tickReached(g_tickCounter.load(), ac.stream.front().playTick)) {
            nextPosMain(ac);
            if (ac.simState == SimState::active && !ac.stream.empty()) {
                ac.vsOut = ac.legVs / 60.0;
                ac.tasOut = ac.stream.front().noMove ? 0.0 : ac.legTas;
            }
        }
        if (ac.simState == SimState::active && !ac.stream.empty() && !ac.stream.front().noMove)
            advancePose(ac);
        {
            std::lock_guard lock(g_simConnectMutex);
            g_simClientEvents.clear();
        }
        g_tickCounter = g_tickCounter + 1;
    }
    static void runUntil(LiveAc& ac, const std::function<bool()>& done, int maxTicks = 20000)
    {
        for (int n = 0; n < maxTicks && !done(); ++n)
            tick(ac);
        ASSERT_TRUE(done()) << "not reached in " << maxTicks << " ticks";
    }
    // A report of the aircraft as the intake hands it over: played back 30 s after now.
    static void report(LiveAc& ac, const LatLon& at, double gs)
    {
        StreamSample s = groundSample(at, gs, g_tickCounter.load() + kPlayDelayTicks);
        decodeExisting(ac, s);
    }
};

TEST_F(EngineOnStands, TaxiingAircraftTakesAFreeStandThatIsNeitherReservedNorTheUsers)
{
    // The stream ends 20 m west of E24 and 25 m east of E22.
    const LatLon end = metresFrom(kApron, 270, 20);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool nearStand; // landed here and extrapolated: 55 m with the option search
        std::string taken;
    };
    // clang-format off
    const std::vector<Case> cases{
        {"the nearest free stand", [] {}, false, "E24"},
        {"an occupied stand is passed over, nothing else within 20 m", [] { standNamed("E24").occupied = true; }, false,
         ""},
        {"... but within 55 m after landing here", [] { standNamed("E24").occupied = true; }, true, "E22"},
        {"the user's reserved stand is never taken", [] { reservedStand = "E24"; }, false, ""},
        {"nor the stand under the user's aircraft", [] { userAt(kApron); }, false, ""},
        {"the user airborne over it does not keep it", [] {
             userAt(kApron);
             g_userOnGround = false;
         },
         false, "E24"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gf_resetAirportsState();
        SetUp();
        c.arrange();
        LiveAc& ac = taxiingTo(end);
        try2Park(ac, c.nearStand);
        EXPECT_EQ(ac.flightState == FlightState::parking, !c.taken.empty());
        EXPECT_EQ(lf_standNameById(ac.standId), c.taken.empty() ? "sid==0?" : c.taken);
        if (!c.taken.empty()) {
            EXPECT_DOUBLE_EQ(ac.standLat, standNamed(c.taken).lat);
            EXPECT_EQ(ac.cargoStand, c.taken == "E24" ? 1 : 0);
        }
        EXPECT_EQ(g_standUpdates, 0u);
    }

    // A Boeing 747 (half span 32.4 m) 15 m from E24 (radius 20 m) gets it enlarged to 1 m less.
    gf_resetAirportsState();
    SetUp();
    LiveAc& big = taxiingTo(metresFrom(kApron, 180, 15), "B744");
    try2Park(big, false);
    EXPECT_EQ(big.standId, 2u);
    EXPECT_NEAR(standNamed("E24").radius / kMetre, big.halfSpan / kMetre - 1.0, 1e-9);
    EXPECT_TRUE(detailOf("E24").radiusChanged);
    EXPECT_EQ(g_standUpdates, 1u);
}

TEST_F(EngineOnStands, ArrivalTeachesTheStandOptionAndLeavingCompletesIt)
{
    // Taxiing north onto E24: the reports stop 15 m short of it.
    LiveAc& ac = live("SWR12", "A320", metresFrom(kApron, 180, 185));
    ac.stream = {groundSample(metresFrom(kApron, 180, 185), 10.0, 0),
                 groundSample(metresFrom(kApron, 180, 110), 10.0, 1400),
                 groundSample(metresFrom(kApron, 180, 15), 4.0, 3500),
                 groundSample(metresFrom(kApron, 180, 15), 0.0, 4000, true)};
    runUntil(ac, [&] { return ac.flightState == FlightState::parking; });
    EXPECT_EQ(lf_standNameById(ac.standId), "E24");
    runUntil(ac, [&] { return ac.flightState == FlightState::parked; });
    EXPECT_LE(metresBetween(posOf(ac), kApron), 2.0);

    const Stand& e24 = standNamed("E24");
    EXPECT_TRUE(e24.occupied);
    // A passenger aircraft on a cargo stand: the stand is no cargo stand.
    EXPECT_FALSE(e24.cargo);
    EXPECT_TRUE(detailOf("E24").cargoChanged);
    EXPECT_TRUE(logged("==> LSZH stand: E24, cargo attribute set to false, " + acText(ac) + " parked here"))
        << logText();
    EXPECT_TRUE(logged("E24     : SWR12    arrived at stand"));
    ASSERT_EQ(detailOf("E24").options.size(), 1u);
    const StandOption& learned = detailOf("E24").options[0];
    EXPECT_EQ(learned.reg, "HB-JLT");
    EXPECT_EQ(learned.cs, "SWR12");
    EXPECT_EQ(learned.airl, "SWR");
    EXPECT_EQ(learned.type, "A320");
    EXPECT_EQ(learned.day, 3u);
    EXPECT_EQ(learned.hh, std::bitset<48>().set(20));
    EXPECT_EQ(learned.fromApf, 0u);
    EXPECT_EQ(learned.real, 1u);
    EXPECT_FALSE(learned.cpl);
    EXPECT_EQ(g_standUpdates, 2u); // the cargo attribute and the option

    // An hour later the reports show it leaving ahead of the stand: the visit runs 20..22 and is complete.
    for (int i = 0; i < 1000; ++i)
        tick(ac);
    g_timeSlot = gf_makeSlot(3, 22);
    report(ac, metresFrom(kApron, 0, 1), 0.0);
    report(ac, metresFrom(kApron, 0, 30), 5.0);
    ASSERT_EQ(ac.leavingStand, 1);
    EXPECT_FALSE(standNamed("E24").occupied);
    runUntil(
        ac, [&] { return ac.flightState == FlightState::taxi; }, 300);
    EXPECT_TRUE(logged("E24     : SWR12    pulling out"));
    ASSERT_EQ(detailOf("E24").options.size(), 1u);
    EXPECT_EQ(detailOf("E24").options[0].hh, std::bitset<48>().set(20).set(21).set(22));
    EXPECT_TRUE(detailOf("E24").options[0].cpl);
}

TEST_F(EngineOnStands, AnAircraftFirstSeenStandingIsBornParkedOnAStand)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string stand; // "" when it waits for a stand
    };
    const std::vector<Case> cases{
        {"standing 8 m from E26", [] {}, "E26"},
        {"E26 reserved by the user", [] { reservedStand = "E26"; }, ""},
        {"E26 under the user's aircraft",
         [] {
             userAt({standNamed("E26").lat, standNamed("E26").lon});
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gf_resetAirportsState();
        SetUp();
        c.arrange();
        const LatLon at = metresFrom({standNamed("E26").lat, standNamed("E26").lon}, 0, 8);
        FlightInfo f;
        f.cs = "SWR18K";
        f.airl = "SWR";
        f.type = "A320";
        f.reg = "HB-JLT";
        AcInfo info(f);
        info.hexid = 0x4B1805;
        g_liveTable.emplace_back(groundSample(at, 0.0, 5000), std::move(info), 100.0);
        LiveAc& a = g_liveTable.back();
        a.stream.push_back(groundSample(at, 0.0, 6000, true));
        g_tickCounter = 5000;
        updateLiveAc(a);
        // Standing without a stand to be had, it waits in the buffer.
        EXPECT_EQ(a.simState, c.stand.empty() ? SimState::buffer : SimState::adding2sim);
        EXPECT_EQ(lf_standNameById(a.standId), c.stand.empty() ? "sid==0?" : c.stand);
        // Born parked, the stand teaches its use.
        const auto& options = detailOf("E26").options;
        ASSERT_EQ(options.size(), c.stand.empty() ? 0u : 1u);
        if (!c.stand.empty()) {
            EXPECT_EQ(a.flightState, FlightState::parked);
            EXPECT_EQ(options[0].cs, "SWR18K");
            EXPECT_EQ(options[0].reg, "HB-JLT");
            EXPECT_EQ(options[0].hh, std::bitset<48>().set(20));
        }
    }
}

} // namespace
} // namespace qrv::test
