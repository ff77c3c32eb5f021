// The 10 ms tick: its pacing table, the traffic intake, the adding stack and the position hand-over.
// The simulator side is the real client layer on the stand-in simulator; the engine's later steps
// (events, update, intake), the traffic application's link and the static parking are fakes here.
#include "traffic/engine/live_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "foundation/stop.h"
#include "foundation/window_state.h"
#include "platform/sim/stand_in.h"
#include "support/fakes/neighbours.h"
#include "traffic/engine/intake.h"
#include "traffic/engine/neighbour_services.h"
#include "traffic/engine/spawn.h"
#include "support/log_capture.h"
#include "traffic/realtraffic/rt_link_api.h"
#include "traffic/simconnect/sim_dispatch.h"
#include "traffic/simconnect/sim_queue.h"

using namespace qrv;

namespace {

// What the fakes saw, in order.
struct Fakes {
    std::vector<std::string> timeline;
    std::vector<std::uint32_t> intake;
    int staticCandidates = 0;
    bool intakeThrows = false;
    // Called by the fake update for each aircraft; true marks it for erasure.
    std::function<bool(LiveAc&)> update;
    int processSimEvents = 0;
} g_fakes;

std::string lf_at(const std::string& what) { return fmt::format("{:3} {}", g_tickCounter.load(), what); }

} // namespace

// Link seams: the engine's later steps as the tests need them; these definitions replace the library's.
void qrv::gf_processSimEvents() { ++g_fakes.processSimEvents; }
bool qrv::updateLiveAc(LiveAc& ac)
{
    bool marked = g_fakes.update ? g_fakes.update(ac) : false;
    return marked || ac.eraseMark || ac.eraseQueued;
}
void qrv::lf_intakeTraffic(TrafficRecord& report)
{
    g_fakes.intake.push_back(report.hexid);
    if (g_fakes.intakeThrows) throw std::runtime_error("bad report");
}
void qrv::gf_sendUserAcPos() { g_fakes.timeline.push_back(lf_at("user position")); }
UserAcData qrv::gf_requestUserAcPos()
{
    UserAcData d;
    d.lat = 47.45;
    d.lon = 8.56;
    return d;
}
// Reached through the simulator client's dispatch, which these tests do not drive.
void qrv::lf_onUserTitle(const std::string&) {}
void qrv::lf_onUserModel(const std::string&) {}
namespace {

// The static parking's candidates, as the tick sees them through the stand services.
void lf_fakeStaticParking()
{
    fake::installNeighbourFakes();
    StandServices& st = gf_standServices();
    st.staticCandidatesRemain = [] { return g_fakes.staticCandidates > 0; };
    st.detcs = [] {
        g_fakes.timeline.push_back(lf_at("detcs"));
        --g_fakes.staticCandidates;
        CreateRequest r;
        r.cs = "STATIC9";
        r.hexid = 9;
        g_staticCreateQueue.push_back(r);
    };
}

} // namespace

namespace {

CreateRequest lf_request(std::uint32_t hexid)
{
    CreateRequest r;
    r.hexid = hexid;
    r.cs = fmt::format("CS{}", hexid);
    return r;
}

LiveAc lf_live(std::uint32_t hexid, std::string cs, bool airborne = true)
{
    StreamSample s;
    s.airborne = airborne ? 1 : 0;
    AcInfo info;
    info.hexid = hexid;
    info.cs = std::move(cs);
    LiveAc ac(s, std::move(info), 0.0);
    ac.simState = SimState::adding2sim;
    return ac;
}

class Tick : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fakes = Fakes{};
        lf_fakeStaticParking();
        gf_resetStopState();
        gf_clearError();
        world_ = std::make_shared<sim::World>(sim::Scenario{});
        sim::installWorld(world_);
        ASSERT_EQ(sim::open(&handle_, "Marelby_P3D"), sim::kOk);
        g_simConnectHandle = handle_;
        g_simConnectFailed.store(false);
        g_fastRangeRequest = false;
        g_rangeMetres.store(40 * 1852);
        g_liveTable.clear();
        g_addingStack.clear();
        g_liveCreateQueue.clear();
        g_staticCreateQueue.clear();
        g_removalQueue.clear();
        g_simCreateList.clear();
        g_simRemoveList.clear();
        for (auto& b : g_posUpdateBuffers.buffers) b.clear();
        g_posUpdateBuffers.producer = &g_posUpdateBuffers.buffers[0];
        g_posUpdateBuffers.consumer = &g_posUpdateBuffers.buffers[1];
        std::lock_guard lock(g_trafficMutex);
        g_trafficQueue.clear();
    }
    void TearDown() override
    {
        g_simConnectHandle = 0;
        g_simConnectFailed.store(false);
        sim::installWorld(nullptr);
        gf_resetStopState();
        gf_clearError();
    }

    // Runs the tick from t0 up to t1 (exclusive) and adds what reached the simulator side to the
    // fakes' timeline ("tick what"; compared sorted, so the order within one tick is not looked at).
    void run(std::int32_t t0, std::int32_t t1)
    {
        g_tickCounter.store(t0);
        for (std::int32_t t = t0; t < t1; ++t) {
            std::size_t removes = g_simRemoveList.size(), creates = g_simCreateList.size();
            std::size_t ranges = rangeRequests();
            lf_handleAddingStack();
            g_tickCounter.store(t); // the entries below belong to the tick that made them
            for (std::size_t i = removes; i < g_simRemoveList.size(); ++i)
                g_fakes.timeline.push_back(lf_at(fmt::format("remove {}", g_simRemoveList[i])));
            for (std::size_t i = creates; i < g_simCreateList.size(); ++i)
                g_fakes.timeline.push_back(lf_at(fmt::format("create {}", g_simCreateList[i].hexid)));
            if (rangeRequests() > ranges) g_fakes.timeline.push_back(lf_at("range request"));
            g_tickCounter.store(t + 1);
        }
    }
    std::size_t rangeRequests() const
    {
        auto log = world_->callLog(handle_);
        return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [](const std::string& s) {
            return s.rfind("RequestDataOnSimObjectType|101|404|", 0) == 0;
        }));
    }

    test::LogCapture log_;
    std::shared_ptr<sim::World> world_;
    sim::Handle handle_ = 0;
};

} // namespace

TEST_F(Tick, PacingOfRemovalsCreationsRangeRequestsAndUserPosition)
{
    g_removalQueue = {501, 502, 503};
    g_liveCreateQueue = {lf_request(4000001), lf_request(4000002)};
    g_staticCreateQueue = {lf_request(1), lf_request(2)};
    g_fakes.staticCandidates = 1;
    run(0, 201);

    // At t = 0 everything is due; one removal per 10 ticks, one creation per 50 ticks, live before
    // static, a static aircraft made only in a step without a live creation.
    std::vector<std::string> expected = {
        "  0 remove 501",    "  0 create 4000001", "  0 range request", "  0 user position",
        " 10 remove 502",    " 20 remove 503",     " 50 create 4000002",
        "100 create 1",      "100 detcs",          "100 range request", "100 user position",
        "150 create 2",      "200 create 9",       "200 range request", "200 user position",
    };
    std::sort(expected.begin(), expected.end());
    std::sort(g_fakes.timeline.begin(), g_fakes.timeline.end());
    EXPECT_EQ(g_fakes.timeline, expected);
    EXPECT_EQ(g_tickCounter.load(), 201);
    EXPECT_EQ(g_userAcSnapshot.lat, 47.45); // taken with the user position
    EXPECT_EQ(g_fakes.processSimEvents, 201);
    auto log = world_->callLog(handle_);
    EXPECT_NE(std::find(log.begin(), log.end(), "RequestDataOnSimObjectType|101|404|75932|2"), log.end());
}

TEST_F(Tick, ARangeRequestEvery20TicksDuringAFlare)
{
    g_fastRangeRequest = true;
    run(1000, 1101);
    std::vector<std::string> expected = {
        "1000 range request", "1000 user position", "1020 range request", "1040 range request",
        "1060 range request", "1080 range request", "1100 range request", "1100 user position"};
    std::sort(g_fakes.timeline.begin(), g_fakes.timeline.end());
    EXPECT_EQ(g_fakes.timeline, expected);
}

TEST_F(Tick, AFailedRangeRequestStopsTheRequests)
{
    world_->failCalls(sim::Call::RequestDataByType, 1);
    run(0, 201);
    EXPECT_EQ(rangeRequests(), 1u); // the refused one at t = 0; none while the failure mark is set
    EXPECT_TRUE(g_simConnectFailed.load());
    EXPECT_TRUE(g_stopRequested.load());
    EXPECT_EQ(g_exitReason.load(), ExitReason::SimConnectError);
    auto lines = log_.newLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "==> SimConnect request ac within range fails"), lines.end());
    // The user position still goes out every 100 ticks.
    EXPECT_EQ(std::count_if(g_fakes.timeline.begin(), g_fakes.timeline.end(),
                            [](const std::string& s) { return s.ends_with("user position"); }),
              3);
}

TEST_F(Tick, AtMostTwoReportsPerTick)
{
    {
        std::lock_guard lock(g_trafficMutex);
        for (std::uint32_t h : {4000011u, 4000012u, 4000013u}) {
            TrafficRecord r;
            r.hexid = h;
            g_trafficQueue.push_back(r);
        }
    }
    run(1, 2);
    EXPECT_EQ(g_fakes.intake, (std::vector<std::uint32_t>{4000011, 4000012}));
    run(2, 3);
    EXPECT_EQ(g_fakes.intake, (std::vector<std::uint32_t>{4000011, 4000012, 4000013}));

    // A report that makes the intake fail leaves the queue all the same.
    g_fakes.intakeThrows = true;
    {
        std::lock_guard lock(g_trafficMutex);
        g_trafficQueue.push_back(TrafficRecord{});
    }
    run(3, 5);
    EXPECT_EQ(g_fakes.intake.size(), 4u);
    std::lock_guard lock(g_trafficMutex);
    EXPECT_TRUE(g_trafficQueue.empty());
    EXPECT_EQ(log_.newLines(), std::vector<std::string>{"==> lf_intakeTraffic exception: bad report"});
}

TEST_F(Tick, UpdateErasesMarkedAircraftKeepingTheOrder)
{
    for (std::uint32_t h : {4000001u, 4000002u, 4000003u, 4000004u}) g_liveTable.push_back(lf_live(h, "A"));
    std::vector<std::uint32_t> seen;
    g_fakes.update = [&](LiveAc& ac) {
        seen.push_back(ac.hexid);
        if (ac.hexid == 4000002) ac.eraseMark = 1;
        if (ac.hexid == 4000003) ac.eraseQueued = 1;
        return false;
    };
    run(1, 2);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{4000001, 4000002, 4000003, 4000004}));
    ASSERT_EQ(g_liveTable.size(), 2u);
    EXPECT_EQ(g_liveTable[0].hexid, 4000001u);
    EXPECT_EQ(g_liveTable[1].hexid, 4000004u);
}

TEST_F(Tick, TheAddingStackMakesOneRequestPerTickLastInFirstOut)
{
    LiveAc a = lf_live(4000001, "SWR18K", false);
    a.lat = 47.45;
    a.lon = 8.56;
    a.alt = 1416.0;
    a.pitch = -0.05;
    a.bank = 0.1;
    a.heading = 3.0;
    a.title = "Airbus A320 Swiss";
    g_liveTable.push_back(a);
    g_liveTable.push_back(lf_live(4000002, "EZY12AB"));
    g_liveTable.push_back(lf_live(4000003, "DLH4"));
    // The two first ones are spawned in the same tick (during the update step), in table order.
    g_fakes.update = [](LiveAc& ac) {
        if (g_tickCounter.load() == 1 && ac.hexid != 4000003) g_addingStack.push_back(ac.hexid);
        if (g_tickCounter.load() == 2 && ac.hexid == 4000003) g_addingStack.push_back(ac.hexid);
        return false;
    };
    run(1, 2);
    ASSERT_EQ(g_liveCreateQueue.size(), 1u);
    EXPECT_EQ(g_liveCreateQueue.back().hexid, 4000002u); // the later one in table order first
    run(2, 3);
    EXPECT_EQ(g_liveCreateQueue.back().hexid, 4000003u); // a later spawn goes before the waiting one
    run(3, 4);
    ASSERT_EQ(g_liveCreateQueue.size(), 3u);
    const CreateRequest& r = g_liveCreateQueue.back();
    EXPECT_EQ(r.hexid, 4000001u);
    EXPECT_EQ(r.cs, "SWR18K");
    EXPECT_EQ(r.title, "Airbus A320 Swiss");
    EXPECT_EQ(r.initPos.latitude, 47.45);
    EXPECT_EQ(r.initPos.longitude, 8.56);
    EXPECT_EQ(r.initPos.altitude, 1416.0);
    EXPECT_DOUBLE_EQ(r.initPos.pitch, -0.05 * 57.29577951308232);
    EXPECT_DOUBLE_EQ(r.initPos.bank, 0.1 * 57.29577951308232);
    EXPECT_DOUBLE_EQ(r.initPos.heading, 3.0 * 57.29577951308232);
    EXPECT_EQ(r.initPos.onGround, 1u); // its front sample is on the ground
    EXPECT_EQ(r.initPos.airspeed, 0u);
    EXPECT_EQ(g_liveCreateQueue.front().initPos.onGround, 0u);
    EXPECT_TRUE(log_.newLines().empty());
}

TEST_F(Tick, AnAddingStackEntryWithoutARequestIsNeverLeftWaiting)
{
    // Erased meanwhile: nothing, no message.
    g_addingStack.push_back(4000099);
    run(1, 2);
    EXPECT_TRUE(g_liveCreateQueue.empty());
    EXPECT_TRUE(log_.newLines().empty());

    // Without a callsign no request can be made: the aircraft is erased, not left in "adding2sim".
    g_liveTable.push_back(lf_live(4000005, ""));
    g_addingStack.push_back(4000005);
    run(2, 3);
    EXPECT_TRUE(g_liveCreateQueue.empty());
    auto lines = log_.newLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("==> lf_handleAddingStack no create request for ")) << lines[0];
    run(3, 4);
    EXPECT_TRUE(g_liveTable.empty());
}

TEST_F(Tick, ABusySimulatorLockDropsOnlyThatTicksPositions)
{
    g_liveTable.push_back(lf_live(4000001, "SWR18K"));
    g_fakes.update = [](LiveAc& ac) {
        PosUpdate p;
        p.oid = 100;
        p.data[0] = g_tickCounter.load(); // the tick that made it
        g_posUpdateBuffers.producer->push_back(p);
        (void)ac;
        return false;
    };
    run(1, 2); // free: this tick's position goes to the client thread
    ASSERT_EQ(g_posUpdateBuffers.consumer->size(), 1u);
    EXPECT_EQ(g_posUpdateBuffers.consumer->front().data[0], 1.0);
    EXPECT_TRUE(g_posUpdateBuffers.producer->empty());

    {
        std::unique_lock holding(g_simConnectMutex); // the client thread is sending a frame
        std::thread tick([this] { run(2, 3); });
        tick.join();
    }
    // Tick 2's position was dropped, tick 1's is still with the client thread; nothing was retried.
    ASSERT_EQ(g_posUpdateBuffers.consumer->size(), 1u);
    EXPECT_EQ(g_posUpdateBuffers.consumer->front().data[0], 1.0);
    EXPECT_TRUE(g_posUpdateBuffers.producer->empty());

    run(3, 4); // free again: fresh positions; what no frame sent is dropped with the old producer
    ASSERT_EQ(g_posUpdateBuffers.consumer->size(), 1u);
    EXPECT_EQ(g_posUpdateBuffers.consumer->front().data[0], 3.0);
    EXPECT_TRUE(g_posUpdateBuffers.producer->empty());
}

// The tick never waits for a frame being sent: a removal, a creation and a range request that fall
// due while the client thread holds the lock go to it on the next tick, none lost.
TEST_F(Tick, ABusySimulatorLockDelaysRemovalsCreationsAndTheRangeRequestByATick)
{
    g_removalQueue = {501};
    g_liveCreateQueue = {lf_request(4000001)};
    {
        std::unique_lock holding(g_simConnectMutex);
        std::thread tick([this] { run(0, 1); });
        tick.join();
    }
    EXPECT_TRUE(g_removalQueue.empty());
    EXPECT_TRUE(g_liveCreateQueue.empty());
    run(1, 3);
    std::vector<std::string> expected = {"  0 user position", "  1 create 4000001", "  1 range request",
                                         "  1 remove 501"};
    std::sort(g_fakes.timeline.begin(), g_fakes.timeline.end());
    EXPECT_EQ(g_fakes.timeline, expected);
}

TEST_F(Tick, ABacklogIsTakenFasterAndReportsTooOldToPlayGoFirst)
{
    // 50 reports whose play tick has come (they waited out the whole play delay), then 250 that can
    // still be played: 300 waiting, more than a second of the two-per-tick pace.
    const std::int32_t now = 5000;
    {
        std::lock_guard lock(g_trafficMutex);
        for (std::uint32_t i = 0; i < 300; ++i) {
            TrafficRecord r;
            r.hexid = 5000000 + i;
            r.sample.playTick = i < 50 ? now - 50 + static_cast<std::int32_t>(i) : now + 2000;
            gf_queueTrafficReport(std::move(r));
        }
    }
    const std::uint64_t tooOld = g_trafficDrops.tooOld.load();
    run(now, now + 1);
    // The old ones are dropped and counted; of the 250 left, 2 + one per 8 above 200 are taken.
    EXPECT_EQ(g_trafficDrops.tooOld.load() - tooOld, 50u);
    ASSERT_EQ(g_fakes.intake.size(), 9u);
    EXPECT_EQ(g_fakes.intake.front(), 5000050u);
    EXPECT_EQ(g_fakes.intake.back(), 5000058u);
    const auto lines = log_.newLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Traffic intake behind: 50 reports dropped, ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(", 241 waiting")) << lines[0];

    // The pace eases as the backlog shrinks and falls back to two per tick once no more than 200 wait.
    auto waiting = [] {
        std::lock_guard lock(g_trafficMutex);
        return g_trafficQueue.size();
    };
    std::int32_t t = now + 1;
    for (; waiting() > 200u && t < now + 100; ++t) run(t, t + 1);
    EXPECT_EQ(t, now + 10);
    EXPECT_EQ(waiting(), 198u);
    const std::size_t taken = g_fakes.intake.size();
    run(t, t + 1);
    EXPECT_EQ(g_fakes.intake.size(), taken + 2);
    // In order, nothing skipped; no further line while nothing more is dropped.
    for (std::size_t i = 0; i < g_fakes.intake.size(); ++i) EXPECT_EQ(g_fakes.intake[i], 5000050u + i);
    EXPECT_TRUE(log_.newLines().empty());
    std::lock_guard lock(g_trafficMutex);
    gf_clearTrafficQueue();
}
