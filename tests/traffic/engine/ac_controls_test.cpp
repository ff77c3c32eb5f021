// Aircraft controls with their remembered values, the parked state, and removal from every state.
#include "live_engine_fakes.h"

#include "traffic/engine/ac_controls.h"
#include "traffic/simconnect/sim_ids.h"

namespace qrv::test {
namespace {

// Drives the aircraft controls and the removal code against fakes and checks what they leave
// behind: client events, fields of the aircraft record, creation and removal queues, and log text.
// Events are reduced to pairs of id and data, so a whole sequence can be compared in order, and
// reading them also takes them away. The queues and the live and static tables are globals shared
// with the code under test. What a removal does depends on how far the aircraft's creation has
// got, so it is checked state by state.
struct Ev {
    std::uint32_t eventId;
    std::uint32_t data;
    bool operator==(const Ev&) const = default;
};

std::vector<Ev> lf_events()
{
    std::vector<Ev> out;
    for (const auto& e : takeClientEvents()) out.push_back(Ev{e.eventId, e.data});
    return out;
}

// Live and static aircraft are built alike here; what sets them apart for the removal is the
// hexid, a small number such as 17 for static ones and an address such as 0x4B0001 for live ones.
// State and object id are set afterwards because the constructor starts them at buffer and 0.
StaticAc lf_static(std::uint32_t hexid, std::string cs, SimState state, std::uint32_t oid = 0)
{
    FlightInfo f;
    f.cs = std::move(cs);
    f.type = "A320";
    AcInfo info(f);
    info.hexid = hexid;
    StaticAc s(std::move(info), 7, 47.0, 8.0, 1.0, false);
    s.simState = state;
    s.oid = oid;
    return s;
}

CreateRequest lf_request(std::string cs, std::uint32_t hexid)
{
    CreateRequest r;
    r.cs = std::move(cs);
    r.hexid = hexid;
    return r;
}

using Controls = EngineFixture;

TEST_F(Controls, ThrottleAndFlapsRememberWhatTheySent)
{
    StaticAc a = lf_static(0x4B0001, "SWR1", SimState::active, 10);
    // Index 4 sends 16383 and index 2 half of it: 16383 x 2 / 4 = 8191 with the fraction cut. The
    // repeated 2 equals the remembered index and sends nothing.
    gf_setThrottle(a, 2);
    gf_setThrottle(a, 2);
    gf_setThrottle(a, 4);
    gf_setThrottle(a, 7); // remembered, nothing sent
    gf_setThrottle(a, 7);
    gf_setFlaps(a, 4);     // the constructed value: nothing
    gf_setFlaps(a, 1);
    gf_setFlaps(a, 4);     // 4 retracts again
    // The invalid index is remembered too, which keeps the second call from logging again.
    gf_setFlaps(a, 5);     // invalid: logged once, nothing sent
    gf_setFlaps(a, 5);
    gf_setSpoilers(a, 1);
    gf_setSpoilers(a, 1);  // spoilers and gear have no memory
    gf_setSpoilers(a, 0);
    gf_setGear(a, 1);
    EXPECT_EQ(lf_events(), (std::vector<Ev>{{kEvThrottle, 8191},
                                            {kEvThrottle, 16383},
                                            {kEvFlaps, 3072},
                                            {kEvFlaps, 0},
                                            {kEvSpoilers, 16383},
                                            {kEvSpoilers, 16383},
                                            {kEvSpoilers, 0},
                                            {kEvGear, 1}}));
    EXPECT_EQ(a.throttleIdx, 7u);
    EXPECT_EQ(a.flapsIdx, 5u);
    const auto log = logText();
    std::size_t n = 0;
    for (auto p = log.find("gf_setFlaps: invalid flaps index"); p != std::string::npos;
         p = log.find("gf_setFlaps: invalid flaps index", p + 1))
        ++n;
    EXPECT_EQ(n, 1u);
}

TEST_F(Controls, RotorcraftGetsThrottleOnly)
{
    StaticAc h = lf_static(0x4B0002, "HELI1", SimState::active, 11);
    h.category = AcCategory::Rotorcraft;
    gf_setThrottle(h, 4);
    gf_setFlaps(h, 1);
    gf_setSpoilers(h, 1);
    gf_setGear(h, 0);
    EXPECT_EQ(lf_events(), (std::vector<Ev>{{kEvThrottle, 16383}}));
    // Still the constructed 4: the refused flap call must not store its index either.
    EXPECT_EQ(h.flapsIdx, 4u);
}

TEST_F(Controls, ParkedStateAndItsLights)
{
    struct Case {
        bool navParam;
        bool cargoStand;
        std::uint32_t nav;
        std::uint32_t cabin;
    };
    for (const Case c : {Case{false, false, 0, 1}, Case{true, false, 1, 1}, Case{false, true, 0, 0}}) {
        SCOPED_TRACE(fmt::format("nav {} cargo {}", c.navParam, c.cargoStand));
        NAV_LIGHTS_WHILE_PARKED.value = c.navParam;
        StaticAc a = lf_static(12, "EZY1", SimState::active, 12);
        a.cargoStand = c.cargoStand;
        a.flapsIdx = 2;
        gf_setParkedState(a);
        EXPECT_EQ(lf_events(), (std::vector<Ev>{{kEvThrottle, 0},
                                                {kEvFlaps, 0},
                                                {kEvEngineAutoShutdown, 0},
                                                {kEvNavLights, c.nav},
                                                {kEvBeaconLights, 0},
                                                {kEvLandingLights, 0},
                                                {kEvTaxiLights, 0},
                                                {kEvStrobes, 0},
                                                {kEvLogoLights, 1},
                                                {kEvCabinLights, c.cabin}}));
        // Parking also stores index 0 for throttle and flaps, so asking for 0 again is a repeat
        // and sends nothing.
        gf_setThrottle(a, 0);
        gf_setFlaps(a, 0);
        EXPECT_TRUE(lf_events().empty());
    }
    // With RANDOM on, about one parked cabin in ten stays dark.
    RANDOM.value = true;
    int dark = 0;
    for (int i = 0; i < 400; ++i) {
        StaticAc a = lf_static(12, "EZY1", SimState::active, 12);
        gf_setParkedState(a);
        // Cabin lights are the last event of the parked sequence, so back() reads them. Taking the
        // events also empties the list for the next round.
        if (takeClientEvents().back().data == 0) ++dark;
    }
    // One in ten of 400 is 40, with a standard deviation of 6 (the root of 400 x 0.1 x 0.9). The
    // limits lie at least five deviations away, so a failure by chance is very rare.
    EXPECT_GT(dark, 10);
    EXPECT_LT(dark, 90);
}

TEST_F(Controls, RemovalFromEveryState)
{
    struct Case {
        const char* name;
        SimState state;
        std::uint32_t hexid;
        std::uint32_t oid;
        bool liveRequestQueued;
        bool staticRequestQueued;
        // expected
        SimState stateAfter;
        // Expected where there is no simulator object to remove: in buffer, or active with object
        // id 0.
        bool eraseMark;
        // Expected when the aircraft's own creation request was still queued and could be
        // withdrawn.
        bool eraseQueued;
        // Expected when the creation has left the queue but is not finished: there is no object id
        // yet, so the removal has to wait.
        bool removePending;
        bool oidQueued;
        // Expected for a live aircraft leaving active or liveryrespawn; the active static one does
        // not free its stand.
        bool standFreed;
    };
    const std::vector<Case> cases = {
        {"buffer", SimState::buffer, 0x4B0001, 0, false, false, SimState::buffer, true, false, false, false, false},
        {"queued live creation", SimState::adding2sim, 0x4B0001, 0, true, false, SimState::adding2sim, false, true,
         false, false, false},
        {"queued static creation", SimState::adding2sim, 17, 0, false, true, SimState::adding2sim, false, true, false,
         false, false},
        {"creation with the simulator", SimState::adding2sim, 0x4B0001, 0, false, false, SimState::adding2sim, false,
         false, true, false, false},
        {"active live", SimState::active, 0x4B0001, 33, false, false, SimState::removingfromsim, false, false, false,
         true, true},
        {"active static", SimState::active, 17, 34, false, false, SimState::removingfromsim, false, false, false, true,
         false},
        // Its removal was queued by the respawn already.
        {"livery respawn", SimState::liveryrespawn, 0x4B0001, 35, false, false, SimState::removingfromsim, false, false,
         false, false, true},
        {"active without object", SimState::active, 0x4B0001, 0, false, false, SimState::removingfromsim, true, false,
         false, false, true},
        {"already being removed", SimState::removingfromsim, 0x4B0001, 36, false, false, SimState::removingfromsim,
         false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Queues and recorded calls must start empty, or the sizes and the stand call of one case
        // would show up in the next.
        resetAll();
        StaticAc a = lf_static(c.hexid, "SWR12", c.state, c.oid);
        // A request of the same callsign under another address is never taken for this aircraft's.
        g_liveCreateQueue.push_back(lf_request("SWR12", 0x4BFFFF));
        if (c.liveRequestQueued) g_liveCreateQueue.push_back(lf_request("SWR12", c.hexid));
        g_staticCreateQueue.push_back(lf_request("SWR12", 99));
        if (c.staticRequestQueued) g_staticCreateQueue.push_back(lf_request("SWR12", c.hexid));
        removeAircraftFromSim(a);
        EXPECT_EQ(a.simState, c.stateAfter);
        EXPECT_EQ(a.eraseMark != 0, c.eraseMark);
        EXPECT_EQ(a.eraseQueued != 0, c.eraseQueued);
        EXPECT_EQ(a.removePending != 0, c.removePending);
        EXPECT_EQ(g_removalQueue, c.oidQueued ? std::deque<std::uint32_t>{c.oid} : std::deque<std::uint32_t>{});
        EXPECT_EQ(fake::called("occupied 7 0"), c.standFreed);
        // The one request left in each queue is the decoy with the foreign address; the aircraft's
        // own was taken out or was never there.
        EXPECT_EQ(g_liveCreateQueue.size(), 1u);
        EXPECT_EQ(g_staticCreateQueue.size(), 1u);
        // A second removal changes nothing more.
        removeAircraftFromSim(a);
        // Where an id was queued, the first call left the state at removingfromsim, in which the
        // id is not queued again.
        EXPECT_EQ(g_removalQueue.size(), c.oidQueued ? 1u : 0u);
    }
    EXPECT_NE(logText().find("removeAircraftFromSim removing act SWR12"), std::string::npos);
}

TEST_F(Controls, RemovingEveryPickedAircraftOfATable)
{
    auto ac = [](std::uint32_t hexid, SimState state, const char* cs, std::uint32_t oid = 0, bool removePending = false) {
        StaticAc a = lf_static(hexid, cs, state, oid);
        a.removePending = removePending ? 1 : 0;
        return a;
    };
    // Picked and unpicked aircraft are mixed, and the two to be erased are not neighbours, so
    // erasing has to leave the entries between and after them untouched.
    std::vector<StaticAc> table{
        ac(0x4B0001, SimState::active, "ACT1", 41),  ac(0x4B0002, SimState::adding2sim, "QUEUED"),
        ac(0x4B0003, SimState::buffer, "BUF"),        ac(0x4B0004, SimState::adding2sim, "WITHSIM"),
        ac(0x4B0005, SimState::adding2sim, "PEND", 0, true), ac(0x4B0006, SimState::removingfromsim, "GOING", 46),
        ac(0x4B0007, SimState::adding2sim, "QUEUED2"), ac(0x4B0008, SimState::active, "NOTME", 48),
        ac(0x4B0009, SimState::adding2sim, "NOTME2"),
    };
    g_liveCreateQueue = {lf_request("QUEUED", 0x4B0002), lf_request("QUEUED2", 0x4B0007), lf_request("NOTME2", 0x4B0009),
                         lf_request("PEND", 0x4B0005)};
    // rfind with start 0 can match just at the front, so this picks the callsigns that do not
    // begin with NOTME.
    gf_removeAllFromSim(table, g_liveCreateQueue,
                        [](const StaticAc& a) { return a.cs.rfind("NOTME", 0) != 0; });
    // The active one goes through the removal; withdrawn creations leave the table with their requests;
    // one with the simulator is removed once it is active; a pending removal is not asked for again.
    EXPECT_EQ(g_removalQueue, std::deque<std::uint32_t>{41});
    std::vector<std::string> left;
    for (const auto& a : table)
        left.push_back(a.cs);
    // QUEUED and QUEUED2 are gone and the rest keep their order, which the indexes below rely on:
    // 2 is WITHSIM, 3 is PEND and 5 is NOTME.
    EXPECT_EQ(left, (std::vector<std::string>{"ACT1", "BUF", "WITHSIM", "PEND", "GOING", "NOTME", "NOTME2"}));
    EXPECT_EQ(table[0].simState, SimState::removingfromsim);
    EXPECT_EQ(table[2].removePending, 1);
    EXPECT_EQ(table[3].removePending, 1);
    EXPECT_EQ(table[5].simState, SimState::active);
    ASSERT_EQ(g_liveCreateQueue.size(), 2u);
    EXPECT_EQ(g_liveCreateQueue[0].cs, "NOTME2");
    EXPECT_EQ(g_liveCreateQueue[1].cs, "PEND") << "a pending removal's request is left alone";
}

TEST_F(Controls, CreateRequestsAreDroppedByCallsignAndAddress)
{
    std::deque<CreateRequest> q = {lf_request("A1", 1), lf_request("B2", 2), lf_request("A1", 1), lf_request("C3", 3),
                                   lf_request("", 4)};
    // An empty callsign matches nothing, even with the right address.
    EXPECT_FALSE(gf_removeCreateRequests(q, "", 4));
    // Both parts must match in the same request: A1 and 3 are both queued, but in different ones.
    EXPECT_FALSE(gf_removeCreateRequests(q, "A1", 3));
    // Both copies of A1 go in one call, so five requests become three, in their old order.
    EXPECT_TRUE(gf_removeCreateRequests(q, "A1", 1));
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].cs, "B2");
    EXPECT_EQ(q[1].cs, "C3");
    EXPECT_EQ(q[2].hexid, 4u);
}

TEST_F(Controls, EraseCollectParkedAndPushStaticAside)
{
    const auto s = sampleAt(47.0, 8.0, 0, 0, 0, 0, false);
    addLive(0x100001, "A", "A320", s);
    addLive(0x100002, "B", "A320", s);
    addLive(0x100003, "C", "A320", s);
    // Erasing moves the last entry into the gap: A, B, C becomes C, B. Order is not kept, so an
    // index or reference into the table may mean another aircraft afterwards.
    lf_eraseLiveAc(g_liveTable[0]);
    ASSERT_EQ(g_liveTable.size(), 2u);
    EXPECT_EQ(g_liveTable[0].cs, "C");
    EXPECT_EQ(g_liveTable[1].cs, "B");
    lf_eraseLiveAc(g_liveTable[1]);
    ASSERT_EQ(g_liveTable.size(), 1u);
    EXPECT_EQ(g_liveTable[0].cs, "C");

    const std::int64_t now = gf_systemTime100ns();
    for (auto [cs, hours, state] : {std::tuple{"P1", 1, SimState::active}, std::tuple{"P2", 3, SimState::active},
                                    std::tuple{"P3", 5, SimState::removingfromsim}, std::tuple{"P4", 2, SimState::active}}) {
        LiveAc& a = addLive(0x200000 + static_cast<std::uint32_t>(hours), cs, "A320", s);
        a.simState = state;
        a.flightState = FlightState::parked;
        // One hour is 36,000,000,000 units of 100 ns, more than 32 bits hold, so hours is widened
        // before the multiplication.
        a.arrivalTime = now - std::int64_t{hours} * 3600 * 10'000'000;
    }
    // This old entry must vanish: the list is replaced, not appended to.
    std::vector<LiveParked> parked = {{1, 1}};
    gf_collectLiveParked(parked);
    ASSERT_EQ(parked.size(), 3u);
    // The longest parked comes first: 3, 2 and 1 hours. P3 has 5 hours but is left out because it
    // is being removed.
    EXPECT_EQ(parked[0].hexid, 0x200003u);
    EXPECT_EQ(parked[1].hexid, 0x200002u);
    EXPECT_EQ(parked[2].hexid, 0x200001u);
    EXPECT_NEAR(static_cast<double>(parked[0].seconds), 3 * 3600.0, 2.0);

    // A taxiing A320 at the stand position of an A320: 1.1 x both half spans is about 39 m.
    LiveAc& taxi = g_liveTable[0];
    taxi.groundMode = 1;
    taxi.lat = 47.0;
    taxi.lon = 8.0003; // about 23 m east
    g_staticTable.push_back(lf_static(5, "C", SimState::active, 50));  // same callsign: left alone
    g_staticTable.push_back(lf_static(6, "ST6", SimState::adding2sim)); // not active
    g_staticTable.push_back(lf_static(7, "ST7", SimState::active, 51));
    g_staticTable.push_back(lf_static(8, "ST8", SimState::active, 52));
    for (auto& st : g_staticTable) {
        st.standLat = 47.0;
        st.standLon = 8.0;
    }
    taxi.takeOffRoll = 1;
    lf_pushStaticAside(taxi);
    EXPECT_TRUE(g_removalQueue.empty());
    taxi.takeOffRoll = 0;
    lf_pushStaticAside(taxi);
    // ST7 and ST8 both qualify, yet one call queues one removal, that of the first in the table.
    EXPECT_EQ(g_removalQueue, std::deque<std::uint32_t>{51});
    EXPECT_DOUBLE_EQ(taxi.collisionCheckLon, 8.0003);
    taxi.lon = 8.002; // about 150 m: clear
    lf_pushStaticAside(taxi);
    EXPECT_EQ(g_removalQueue.size(), 1u);
}

} // namespace
} // namespace qrv::test
