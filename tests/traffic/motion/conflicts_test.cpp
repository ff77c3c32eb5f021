// Ghosts, static twins, stand claims, neighbour stands and the limit on parked aircraft.
#include "traffic/motion/conflicts.h"

#include "traffic/engine/removal.h"
#include "traffic/motion/stands_fake.h"

namespace qrv::test {
namespace {

using ConflictsTest = MotionFixture;

// The base is found by dropping the trailing '_' from the asked callsign and looking for a live
// row with the rest, so "SWR12_" finds SWR12 while "SWR13_" finds nothing.
TEST_F(ConflictsTest, GhostCallsignIsRefusedWhileItsBaseIsLive)
{
    LiveAc& base = addLive(0x4B1801, "SWR12", "A320", kApron);
    EXPECT_TRUE(baseCallsignLive("SWR12_"));
    EXPECT_FALSE(baseCallsignLive("SWR13_"));
    // The row stays in the table; its state alone turns the answer, so a base on its way out no
    // longer blocks its ghost.
    base.simState = SimState::removingfromsim;
    EXPECT_FALSE(baseCallsignLive("SWR12_"));
}

// removeGhostOf takes the base's callsign and looks for the row with '_' appended. It has to do
// four things together: mark the row, queue the removal, remember the ghost's callsign and log one
// line.
TEST_F(ConflictsTest, NewBaseRemovesItsGhostAndRemembersTheCallsign)
{
    standTable = {stand(3, "E24", kApron)};
    struct Case {
        FlightState ghostState;
        std::string line;
    };
    // Both ghosts carry stand id 3, yet only the parked one is logged with "E24". The stand column
    // therefore depends on the flight state, and for the taxiing ghost it is ten blanks of the
    // same width.
    for (const Case& c : {Case{FlightState::taxi, "          SWR12_   is a ghost and will be removed, continue with SWR12"},
                          Case{FlightState::parked, "E24     : SWR12_   is a ghost and will be removed, continue with SWR12"}}) {
        resetAll();
        // The stand table is filled after resetAll, so that the parked case can turn id 3 into the
        // name E24.
        standTable = {stand(3, "E24", kApron)};
        LiveAc& ghost = addLive(0x4B1802, "SWR12_", "A320", kApron, c.ghostState);
        ghost.standId = 3;
        removeGhostOf("SWR12");
        EXPECT_EQ(g_liveTable[0].simState, SimState::removingfromsim);
        EXPECT_TRUE(removalQueued(g_liveTable[0].oid));
        EXPECT_EQ(g_ghostCallsigns, std::vector<std::string>{"SWR12_"});
        EXPECT_TRUE(logged(c.line)) << c.line;
    }
    // A ghost already on its way out is not removed twice.
    removeGhostOf("SWR12");
    // This builds on the world left by the last case: the ghost is still in the table as
    // removingfromsim and its callsign is already remembered. A second entry here would mean the
    // state was not checked.
    EXPECT_EQ(g_ghostCallsigns.size(), 1u);
}

// Every rule of the claim of a stand by a newborn live aircraft.
TEST_F(ConflictsTest, StandClaimRules)
{
    struct Case {
        const char* name;
        std::string holderCs; // empty: nobody at the stand
        FlightState holderState;
        SimState holderSim;
        // Settles the claim only between two unrelated callsigns without '_': a holder with
        // reports at the stand keeps it, one without them is evicted.
        bool dataAtStand;
        std::string newcomer;
        bool claimed;
        // Separate from claimed, because a claim can succeed without a removal: a taxiing holder,
        // or one still being added, does not hold the stand and is left alone.
        bool holderRemoved;
        // Empty means that the call must log nothing at all.
        std::string line;
    };
    // Read the rows in pairs. DLH4 without reports gives way to SWR12 but not to SWR12_, so a
    // ghost newcomer never evicts an unrelated holder. A holder with reports normally stays, yet
    // it goes when it is a ghost or has the newcomer's own callsign, so those rules must come
    // before the one on reports.
    const std::vector<Case> cases{
        {"free stand", "", FlightState::parked, SimState::active, false, "SWR12", true, false, ""},
        {"holder taxiing", "SWR12", FlightState::taxi, SimState::active, true, "DLH4", true, false, ""},
        {"holder not active", "SWR12", FlightState::parked, SimState::adding2sim, true, "DLH4", true, false, ""},
        {"same callsign", "SWR12", FlightState::parked, SimState::active, true, "SWR12", true, true,
         "E24     : SWR12    ac with same callsign SWR12 wants it, remove existing ... "},
        {"newcomer is the holder's ghost", "SWR12", FlightState::pushed_back, SimState::active, false, "SWR12_", false,
         false, ""},
        {"holder is the newcomer's ghost", "SWR12_", FlightState::parked, SimState::active, true, "SWR12", true, true,
         "E24     : SWR12_   ghost, replace by SWR12"},
        {"ghost holder, other newcomer", "DLH4_", FlightState::pushing_back, SimState::active, true, "SWR12", true, true,
         "E24     : DLH4_    ghost, replace by SWR12"},
        {"ghost newcomer", "DLH4", FlightState::parked, SimState::active, false, "SWR12_", false, false, ""},
        {"holder has reports at the stand", "DLH4", FlightState::parked, SimState::active, true, "SWR12", false, false,
         ""},
        {"holder without reports", "DLH4", FlightState::parked, SimState::active, false, "SWR12", true, true,
         "E24     : DLH4     removed because another live SWR12 wants the stand ..."},
        // Only a trailing '_' makes a ghost: SWR1 and SWR12 are two flights.
        {"callsigns one character apart", "SWR12", FlightState::parked, SimState::active, true, "SWR1", false, false,
         ""},
        {"longer newcomer", "SWR1", FlightState::parked, SimState::active, false, "SWR12", true, true,
         "E24     : SWR1     removed because another live SWR12 wants the stand ..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        standTable = {stand(3, "E24", kApron)};
        if (!c.holderCs.empty()) {
            LiveAc& holder = addLive(0x4B1803, c.holderCs, "A320", kApron, c.holderState);
            holder.standId = 3;
            holder.simState = c.holderSim;
            holder.dataAtStand = c.dataAtStand ? 1 : 0;
        }
        // Counted after the holder is set up, so that only lines written by standClaim itself can
        // make the difference.
        const auto before = logLines().size();
        EXPECT_EQ(standClaim(3, c.newcomer), c.claimed);
        if (!c.holderCs.empty()) {
            // Row 0 is the holder, since resetAll precedes the only addLive. The free stand case
            // has no row to look at and skips this.
            EXPECT_EQ(g_liveTable[0].simState == SimState::removingfromsim, c.holderRemoved);
        }
        const auto lines = logLines();
        if (c.line.empty())
            EXPECT_EQ(lines.size(), before);
        else
            EXPECT_EQ(lines.back(), c.line);
    }
}

// Runs the question asked at birth (adjacentStandClear) and the clearing done on parking
// (removeAtAdjacentStand) over the same neighbours, because the two agree on distance and flight
// state but not on an equal callsign.
TEST_F(ConflictsTest, NeighbourStandsTooCloseAndThoseWithoutPosition)
{
    const LatLon target = kApron;
    // The offset is in nautical miles: 0.02 x 1852 m = 37 m, which is below 39.6 m, while 0.03
    // gives 55.6 m and is clear.
    const LatLon near = offset(target, 90.0, 0.02);  // 37 m: two A320 need 1.1 x 36 m = 40 m
    const LatLon far = offset(target, 90.0, 0.03);   // 56 m
    struct Case {
        const char* name;
        // The id handed over as the adjacent stand. It may be 0 or have no row in the stand table;
        // both then count as clear and remove nobody.
        std::int32_t neighbourId;
        std::vector<Stand> extra;
        std::string neighbourCs;
        FlightState neighbourState;
        bool clear;
        // Not simply the opposite of clear: a neighbour with the newcomer's callsign does not
        // block the birth, but it is removed when the newcomer parks.
        bool removedByParking;
    };
    const std::vector<Case> cases{
        {"too close", 5, {stand(5, "E25", near)}, "DLH4", FlightState::parked, false, true},
        {"far enough", 5, {stand(5, "E25", far)}, "DLH4", FlightState::parked, true, false},
        {"pushing back counts", 5, {stand(5, "E25", near)}, "DLH4", FlightState::pushing_back, false, true},
        {"pushed back is gone", 5, {stand(5, "E25", near)}, "DLH4", FlightState::pushed_back, true, false},
        {"same callsign is no conflict at birth", 5, {stand(5, "E25", near)}, "SWR12", FlightState::parked, true, true},
        {"stand at 0,0", 5, {stand(5, "E25", {0.0, 0.0})}, "DLH4", FlightState::parked, true, false},
        {"id not in the table", 7, {}, "DLH4", FlightState::parked, true, false},
        {"id 0", 0, {}, "DLH4", FlightState::parked, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        standTable = {stand(3, "E24", target)};
        // The extra stands go behind the target, which must stay at index 0 for the copy taken
        // below.
        standTable.insert(standTable.end(), c.extra.begin(), c.extra.end());
        LiveAc& neighbour = addLive(0x4B1804, c.neighbourCs, "A320", near, c.neighbourState);
        neighbour.standId = static_cast<std::uint32_t>(c.neighbourId);
        LiveAc& newcomer = addLive(0x4B1805, "SWR12", "A320", target);
        const Stand targetStand = standTable[0];
        // Asked before the removal, while the neighbour is still active; the next call may change
        // its state.
        EXPECT_EQ(adjacentStandClear(c.neighbourId, newcomer, targetStand), c.clear);
        removeAtAdjacentStand(c.neighbourId, g_liveTable[1], targetStand);
        EXPECT_EQ(g_liveTable[0].simState == SimState::removingfromsim, c.removedByParking);
        if (c.removedByParking) {
            EXPECT_TRUE(logged(fmt::format(
                "E25     : {:8} removed by parking SWR12 at adjacent and possibly colliding stand E24", c.neighbourCs)));
        }
    }
}

// E25 is 37 m away, too close for two A320, and an equal callsign gives no protection on parking.
// Only recognising that the aircraft found at stand 5 is the parker itself keeps it from being
// removed.
TEST_F(ConflictsTest, ParkerNeverRemovesItselfFromTheStandItLeft)
{
    const LatLon target = kApron;
    standTable = {stand(3, "E24", target), stand(5, "E25", offset(target, 90.0, 0.02))};
    LiveAc& parker = addLive(0x4B1806, "SWR12", "A320", target, FlightState::parked);
    parker.standId = 5; // pulled out of E25, parks again at E24 next to it
    removeAtAdjacentStand(5, parker, standTable[0]);
    EXPECT_EQ(parker.simState, SimState::active);
}

TEST_F(ConflictsTest, StaticTwinOfALiveAircraft)
{
    struct Case {
        const char* name;
        std::string liveCs, liveCs2, liveReg;
        std::string staticCs0, staticCs2, staticReg;
        bool removed;
    };
    // Both live callsigns are compared with both stand-use callsigns of the static, after the
    // ghost's '_' is dropped. Empty values must never match: "_" without its underscore would be
    // empty and would otherwise equal the empty cs0, and two missing registrations would pair
    // unrelated aircraft.
    const std::vector<Case> cases{
        {"registration", "SWR12", "", "HB-JLT", "EZY1", "", "HB-JLT", true},
        {"stand-use callsign", "SWR12", "", "", "SWR12", "", "", true},
        {"second stand-use callsign", "SWR12", "", "", "EZY1", "SWR12", "", true},
        {"live second callsign", "SWR12", "LX12", "", "LX12", "", "", true},
        {"ghost callsign", "SWR12_", "", "", "SWR12", "", "", true},
        {"a lone underscore is no ghost", "_", "", "", "", "", "", false},
        {"nothing in common", "SWR12", "", "HB-JLT", "EZY1", "EZY2", "HB-JNA", false},
        {"two empty registrations are no twins", "SWR12", "", "", "EZY1", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        LiveAc& live = addLive(0x4B1807, c.liveCs, "A320", kApron);
        live.cs2 = c.liveCs2;
        live.reg = c.liveReg;
        // STATIC7 equals none of the live callsigns, so a match can come only from cs0, cs2 or reg
        // set below.
        StaticAc& s = addStatic(7, "STATIC7", "A320", kApron);
        s.cs0 = c.staticCs0;
        s.cs2 = c.staticCs2;
        s.reg = c.staticReg;
        gf_removeStaticTwinOf(g_liveTable[0]);
        EXPECT_EQ(g_staticTable[0].simState == SimState::removingfromsim, c.removed);
    }
}

TEST_F(ConflictsTest, OnlyTheFirstActiveTwinGoesPerCall)
{
    LiveAc& live = addLive(0x4B1808, "SWR12", "A320", kApron);
    live.reg = "HB-JLT";
    StaticAc& creating = addStatic(1, "S1", "A320", kApron);
    creating.reg = "HB-JLT";
    // A twin still being added is passed over and does not use up the one removal of the call, so
    // S2 goes and S3 stays.
    creating.simState = SimState::adding2sim;
    addStatic(2, "S2", "A320", kApron).reg = "HB-JLT";
    addStatic(3, "S3", "A320", kApron).reg = "HB-JLT";
    gf_removeStaticTwinOf(g_liveTable[0]);
    EXPECT_EQ(g_staticTable[0].simState, SimState::adding2sim);
    EXPECT_EQ(g_staticTable[1].simState, SimState::removingfromsim);
    EXPECT_EQ(g_staticTable[2].simState, SimState::active);
}

// Unlike the twin search above, this one gets no aircraft and goes through the tables itself. The
// static's own callsign must be the live one plus exactly one '*', or the registrations must
// match.
TEST_F(ConflictsTest, OneStaticTwinByRegistrationOrStarredCallsign)
{
    struct Case {
        const char* name;
        std::string staticCs, staticReg;
        bool liveOnGround;
        bool removed;
    };
    const std::vector<Case> cases{
        {"callsign and star", "SWR12*", "", true, true},
        {"registration", "EZY1", "HB-JLT", true, true},
        {"two stars", "SWR12**", "", true, false},
        {"the callsign alone", "SWR12", "", true, false},
        {"live aircraft in the air", "SWR12*", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        LiveAc& live = addLive(0x4B1809, "SWR12", "A320", kApron);
        live.reg = "HB-JLT";
        // The star case is repeated with 0 here: a live aircraft in the air does not displace its
        // static twin.
        live.groundMode = c.liveOnGround ? 1 : 0;
        StaticAc& s = addStatic(4, c.staticCs, "A320", kApron);
        s.reg = c.staticReg;
        gf_removeOneStaticTwin();
        EXPECT_EQ(g_staticTable[0].simState == SimState::removingfromsim, c.removed);
    }
    resetAll();
    gf_removeOneStaticTwin(); // empty tables: nothing to do
}

TEST_F(ConflictsTest, AverageParkedHours)
{
    // Nothing parked: 0 is stored in place of "none".
    EXPECT_EQ(gf_countLiveParked(true), 0);
    EXPECT_EQ(g_mainWindow.liveAverageFit.load(), 0.0f);

    // Slots are half hours. From Tuesday 10:00, P1 has been parked 4 slots and P2 22 slots, across
    // midnight, which makes the 26 used below.
    g_timeSlot = slotOf(2, 20); // Tuesday 10:00
    addLive(0x4B1810, "P1", "A320", kApron, FlightState::parked).arrivalSlot = slotOf(2, 16); // 2 h
    addLive(0x4B1811, "P2", "A320", kApron, FlightState::parked).arrivalSlot = slotOf(1, 46); // Monday 23:00, 11 h
    addLive(0x4B1812, "T1", "A320", kApron, FlightState::taxi).arrivalSlot = slotOf(1, 0);    // not parked
    EXPECT_EQ(gf_countLiveParked(false), 2);
    EXPECT_EQ(gf_countLiveParked(true), 2);
    // Slots over twice the number parked gives hours: 26 / (2 x 2) = 6.5, and with the 0.5 added
    // on top 7.0 is stored.
    EXPECT_FLOAT_EQ(g_mainWindow.liveAverageFit.load(), 26.0f / 4.0f + 0.5f);

    // No arrival slot, and an arrival before the week turned: counted, nothing added.
    addLive(0x4B1813, "P3", "A320", kApron, FlightState::parked).arrivalSlot = 0;
    // Sunday's slot lies after Tuesday's in the week, so the difference would be negative and is
    // left out. P3 and P4 still raise the divisor: 26 / (2 x 4) + 0.5 = 3.75.
    addLive(0x4B1814, "P4", "A320", kApron, FlightState::parked).arrivalSlot = slotOf(7, 40);
    EXPECT_EQ(gf_countLiveParked(true), 4);
    EXPECT_FLOAT_EQ(g_mainWindow.liveAverageFit.load(), 26.0f / 8.0f + 0.5f);

    // The index is (day - 1) x 48 + half hour, so slot 0 gives -48 and the last slot of Sunday 6 x
    // 48 + 47 = 335. Taken as a real arrival, P3's slot 0 would add 68 + 48 = 116 slots to the
    // sum, so it has to be caught beforehand.
    EXPECT_EQ(gf_weekIndex(0), -48);
    EXPECT_EQ(gf_weekIndex(slotOf(7, 47)), 335);
}

class MaxParkTest : public MotionFixture {
protected:
    // Three parked live aircraft, P1 parked longest, and two statics, ST5 the older.
    void addParked()
    {
        standTable = {stand(1, "A1", kApron), stand(2, "A2", kApron), stand(3, "A3", kApron), stand(4, "S4", kApron),
                      stand(5, "S5", kApron)};
        const std::int64_t now = gf_systemTime100ns();
        // One hour in units of 100 ns: 3600 s x 10,000,000.
        const std::int64_t hour = 36'000'000'000;
        for (std::uint32_t i = 0; i < 3; ++i) {
            LiveAc& ac = addLive(0x4B1820 + i, fmt::format("P{}", i + 1), "A320", kApron, FlightState::parked);
            ac.standId = i + 1;
            // P1 arrived 3 hours ago, P2 2 hours and P3 1 hour, so the smallest arrivalTime marks
            // the longest parked.
            ac.arrivalTime = now - static_cast<std::int64_t>(3 - i) * hour;
        }
        // The statics are ranked by arrivalSlot: ST5 came on day 2 and ST4 on day 3, so the older
        // one is second in the table and cannot be picked merely by position.
        addStatic(4, "ST4", "A320", kApron, 4).arrivalSlot = slotOf(3, 10);
        addStatic(5, "ST5", "A320", kApron, 5).arrivalSlot = slotOf(2, 10);
    }
    // Lists the callsigns marked for removal, live ones first, each group in table order. The
    // expected vectors below rely on that order.
    std::vector<std::string> removed()
    {
        std::vector<std::string> out;
        for (const auto& ac : g_liveTable)
            if (ac.simState == SimState::removingfromsim) out.push_back(ac.cs);
        for (const auto& s : g_staticTable)
            if (s.simState == SimState::removingfromsim) out.push_back(s.cs);
        return out;
    }
};

TEST_F(MaxParkTest, NoLimitWhenMaxParkBelowOne)
{
    addParked();
    g_mainWindow.maxPark = 0;
    enforceMaxPark(true);
    EXPECT_TRUE(removed().empty());
}

TEST_F(MaxParkTest, LongestParkedLiveAndOldestStaticGo)
{
    addParked();
    g_mainWindow.maxPark = 3;
    // 3 live + 1 to come > 3: one live goes; 2 statics + 4 > 3: one static goes.
    enforceMaxPark(true);
    EXPECT_EQ(removed(), (std::vector<std::string>{"P1", "ST5"}));
    EXPECT_TRUE(logged("A1      : P1 live max park exceeded, removed"));
    EXPECT_TRUE(logged("S5      : ST5 static max park exceeded, removed"));
}

TEST_F(MaxParkTest, InitialLoadOnlyKeepsTheLiveAircraft)
{
    addParked();
    g_mainWindow.maxPark = 3;
    INITIAL_LOAD_ONLY.value = true;
    // With false no newcomer is counted: 3 live are within 3 and stay, while 3 live + 2 statics =
    // 5 exceed it and cost one static.
    enforceMaxPark(false);
    EXPECT_EQ(removed(), std::vector<std::string>{"ST5"});
    // The static on its way out still counts, and the oldest is not removed twice.
    enforceMaxPark(false);
    // ST4 must stay although the count is still over the limit: a removal under way is not passed
    // on to the next oldest.
    EXPECT_EQ(removed(), std::vector<std::string>{"ST5"});
}

TEST_F(MaxParkTest, WithinTheLimitNothingGoes)
{
    addParked();
    g_mainWindow.maxPark = 5;
    // 3 live + 2 statics = 5 just reach the limit; only a count above maxPark removes anything.
    enforceMaxPark(false);
    EXPECT_TRUE(removed().empty());
    enforceMaxPark(true); // 3 + 1 live, 2 static: 6 > 5, the static goes; 4 live are within 5
    EXPECT_EQ(removed(), std::vector<std::string>{"ST5"});
}

} // namespace
} // namespace qrv::test
