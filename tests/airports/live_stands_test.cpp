// The stand operations for live aircraft on a stand table as a loaded airport file leaves it: the
// choice of a free stand, the occupied, chosen and adjacent marks, the cargo attribute, stand names, the
// user's stand and its cache, and the call signs copied from a stand option.
#include "airports/live_stands.h"

#include "stand_fixture.h"

#include "foundation/window_state.h"

namespace qrv::test {
namespace {

// Positions are written as a bearing and a distance from kApron, so a case that searches around
// kApron can be read by its metres alone: at(0, 50) lies 50 m from the search point.
LatLon at(double bearingDeg, double metres)
{
    return metresFrom(kApron, bearingDeg, metres);
}

using LiveStands = AirportsTest;

// The cases run a search in two stages. The distance rule takes the nearest free stand that fits,
// or one near enough to be enlarged. With the option search on, a stand further out can be taken
// through its options, but not when the distance rule has found one. Each case also checks what
// the search left in the table, because enlarging a stand changes it for later aircraft.
TEST_F(LiveStands, ChoiceOfAStandForALiveAircraft)
{
    // An A320 with a half span of 18 m looks for a stand around kApron.
    const auto named = [](const std::string& cs) {
        return std::vector<StandOption>{option("EDW", "B738", "", "LX1", cs, 3, {20}, 1)};
    };
    struct Case {
        const char* what;
        std::vector<StandSpec> stands;
        double maxMetres;
        bool optionSearch;
        std::string expected; // "" for none
        // This need not be the expected stand. When nothing is found, it names the stand that was
        // refused, to show that the refusal left its radius alone.
        std::string checked;  // the stand whose radius is checked afterwards
        double radiusAfter;   // metres
        std::uint32_t updates;
        // The members from here on have defaults, so a row may stop after the update count and
        // still describe a free table and a large aircraft with the call sign SWR12.
        std::vector<std::string> occupied = {};
        AcCategory category = AcCategory::Large;
        // The overhang is the half span less the stand's radius: 18.0 - 16.2 = 1.8 m still fits
        // and 18.0 - 16.1 = 1.9 m does not. An enlarged stand gets 18.0 - 1.0 = 17.0 m.
        double halfSpan = 18.0;
        std::string cs = "SWR12";
    };
    // clang-format off
    const std::vector<Case> cases{
        {"exactly 1.8 m of overhang fits", {{"A", at(0, 50), 16.2}}, 55, false, "A", "A", 16.2, 0},
        {"1.9 m of overhang does not", {{"A", at(0, 50), 16.1}}, 55, false, "", "A", 16.1, 0},
        {"a stand exactly 20 m away that does not fit is enlarged to half span - 1 m",
         {{"A", at(0, 20), 10.0}}, 55, false, "A", "A", 17.0, 1},
        {"one 30 m away that does not fit is never taken, even with the option search",
         {{"A", at(0, 30), 10.0, 0, false, false, named("SWR12")}}, 55, true, "", "A", 10.0, 0},
        {"the nearer of a fitting stand and a near one", {{"F", at(0, 40), 25.0}, {"N", at(180, 15), 10.0}}, 55,
         false, "N", "N", 17.0, 1},
        {"a fitting stand 70 m away with the call sign in cs2, through the option search",
         {{"O", at(90, 70), 25.0, 0, false, false, named("SWR12")}}, 55, true, "O", "O", 25.0, 0},
        {"the same without the option search", {{"O", at(90, 70), 25.0, 0, false, false, named("SWR12")}}, 55,
         false, "", "O", 25.0, 0},
        {"the option search only when the distance rule found nothing",
         {{"O", at(90, 70), 25.0, 0, false, false, named("SWR12")}, {"F", at(0, 40), 25.0}}, 55, true, "F", "F",
         25.0, 0},
        {"an option of the aircraft's airline and type",
         {{"O", at(90, 70), 25.0, 0, false, false, {option("SWR", "A320", "", "", "", 1, {1}, 1)}}}, 55, true, "O",
         "O", 25.0, 0},
        {"withdrawn and soft options do not match",
         {{"O", at(90, 70), 25.0, 0, false, false,
           {option("EDW", "B738", "", "SWR12", "", 3, {20}, 0), option("EDW", "B738", "", "SWR12", "", 3, {20}, 2, 1, 0)}}},
         55, true, "", "O", 25.0, 0},
        {"the option search needs a call sign",
         {{"O", at(90, 70), 25.0, 0, false, false, {option("EDW", "B738", "", "", "", 3, {20}, 1)}}}, 55, true, "", "O",
         25.0, 0, {}, AcCategory::Large, 18.0, ""},
        {"an option stand beyond 85 m", {{"O", at(90, 90), 25.0, 0, false, false, named("SWR12")}}, 55, true, "", "O",
         25.0, 0},
        {"a stand that fits but lies beyond the search distance", {{"A", at(0, 25), 25.0}}, 20, false, "", "A", 25.0, 0},
        {"a helicopter next to a free stand that is not for helicopters", {{"A", at(0, 10), 25.0}}, 55, false, "", "A",
         25.0, 0, {}, AcCategory::Rotorcraft, 6.0},
        {"an airliner next to a helicopter stand gets none, and the stand keeps its radius",
         {{"H", at(0, 10), 10.0, 0, false, true}}, 55, false, "", "H", 10.0, 0},
        {"a helicopter on a helicopter stand", {{"H", at(0, 10), 10.0, 0, false, true}}, 55, false, "H", "H", 10.0, 0,
         {}, AcCategory::Rotorcraft, 6.0},
        {"two stands equally near: the lower id", {{"B", at(0, 10), 25.0}, {"A", at(0, 10), 25.0}}, 55, false, "B",
         "B", 25.0, 0},
        {"an occupied stand at 0 m is passed over", {{"X", kApron, 25.0}, {"Y", at(0, 10), 25.0}}, 55, false, "Y", "X",
         25.0, 0, {"X"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The update count is compared as an absolute number, so a case that enlarged a stand must
        // not leave its count to the next one.
        gf_resetAirportsState();
        loadStands(c.stands);
        // The marks are set on the table itself, by name, so the stands have to be loaded first.
        for (const auto& name : c.occupied)
            standNamed(name).occupied = true;
        const LiveAc ac = liveAc(c.cs, "SWR", "A320", c.halfSpan, c.category);
        // The table holds lengths in its own unit. Metres are multiplied by kMetre on the way in
        // and radii are divided by it before they are compared.
        const auto found = lf_findStandForAc(kApron, ac, c.maxMetres * kMetre, c.optionSearch ? 1 : 0);
        EXPECT_EQ(found ? found->name : "", c.expected);
        const Stand& checked = standNamed(c.checked);
        EXPECT_NEAR(checked.radius / kMetre, c.radiusAfter, 1e-9);
        // The mark on the stand and the global count have to agree: an enlargement sets both, and
        // a stand that was merely chosen sets neither.
        EXPECT_EQ(detailOf(c.checked).radiusChanged, c.updates > 0);
        EXPECT_EQ(g_standUpdates, c.updates);
        if (found) {
            // The engine gets the stand as the table now has it.
            EXPECT_EQ(found->id, standNamed(c.expected).id);
            // The radius is compared with the table after the search. A result taken before the
            // enlargement would still carry 10 m where the table has 17 m.
            EXPECT_DOUBLE_EQ(found->radius, standNamed(c.expected).radius);
        }
    }
    // An enlarged stand shows its new count in the panel.
    EXPECT_EQ(g_mainWindow.updateCount.load(), 0u);
    loadStands({{"A", at(0, 20), 10.0}});
    // The result is ignored here, as the side effects are what counts. The stand is 20 m away and
    // 18 - 10 = 8 m too small, so it is enlarged to 17 m.
    lf_findStandForAc(kApron, liveAc("SWR12", "SWR", "A320", 18.0), 55 * kMetre, 0);
    EXPECT_EQ(g_mainWindow.updateCount.load(), 1u);
    // Enlarged once, it fits from then on.
    lf_findStandForAc(kApron, liveAc("SWR12", "SWR", "A320", 18.0), 55 * kMetre, 0);
    // With 17 m the overhang is 18 - 17 = 1 m, within the 1.8 m allowed, so the second search
    // takes the stand as a fitting one and counts nothing.
    EXPECT_EQ(g_standUpdates, 1u);
}

// An option matches by either of its call signs, or by airline and type together. A withdrawn or
// soft option is refused before any of this can help it.
TEST_F(LiveStands, OptionMatches)
{
    const AcInfo ac = liveAc("SWR12", "SWR", "A320", 18.0);
    // Airline and type are both wrong here, so the first call sign decides alone.
    EXPECT_TRUE(gf_optionMatches("SWR12", ac, option("EDW", "B738", "", "SWR12", "", 1, {}, 1)));
    EXPECT_TRUE(gf_optionMatches("SWR12", ac, option("EDW", "B738", "", "LX12", "SWR12", 1, {}, 1)));
    EXPECT_TRUE(gf_optionMatches("SWR12", ac, option("SWR", "A320", "", "", "", 1, {}, 1)));
    // The right airline with another type is not enough.
    EXPECT_FALSE(gf_optionMatches("SWR12", ac, option("SWR", "A321", "", "", "", 1, {}, 1)));
    // Call signs are compared with their case.
    EXPECT_FALSE(gf_optionMatches("SWR12", ac, option("EDW", "B738", "", "swr12", "", 1, {}, 1)));
    // Call sign, airline and type would all match, so the refusal can come only from the option
    // being withdrawn. The next check does the same for a soft option.
    EXPECT_FALSE(gf_optionMatches("SWR12", ac, option("SWR", "A320", "", "SWR12", "", 1, {}, 0)));
    EXPECT_FALSE(gf_optionMatches("SWR12", ac, option("SWR", "A320", "", "SWR12", "", 1, {}, 1, 1, 0)));
}

TEST_F(LiveStands, OccupiedChosenAndAdjacentMarks)
{
    // Stand ids count from 1 in table order: E22 is 1 and E28 is 4. The neighbours 1 and 3 of E24
    // are therefore E22 and E26, while 0 and 9 name no stand.
    loadStands({{"E22", at(270, 40)},
                {"E24", kApron, 20, 0, false, false, {}, {1, 3, 0, 9}},
                {"E26", at(90, 40)},
                {"E28", at(90, 80)}});
    lf_setStandOccupied(2, 1);
    // These are the ids around the valid range 1 to 4: zero, a negative one, the first past the
    // end and one far beyond. None may reach the table, where id n is at index n - 1.
    for (const std::int32_t ignored : {0, -1, 5, 9})
        lf_setStandOccupied(ignored, 1);
    EXPECT_FALSE(standTable[0].occupied);
    EXPECT_TRUE(standTable[1].occupied);
    EXPECT_FALSE(standTable[2].occupied);
    EXPECT_FALSE(standTable[3].occupied);
    lf_setStandOccupied(2, 0);
    EXPECT_FALSE(standTable[1].occupied);

    // The neighbours of the chosen stand become adjacent; ids 0 and 9 are skipped.
    lf_markStandChosen(standTable[1]);
    EXPECT_TRUE(detailOf("E24").chosen);
    EXPECT_FALSE(detailOf("E24").adjacent);
    EXPECT_TRUE(detailOf("E22").adjacent);
    EXPECT_TRUE(detailOf("E26").adjacent);
    // E28 is missing from E24's neighbour list, so it stays unmarked.
    EXPECT_FALSE(detailOf("E28").adjacent);
    EXPECT_FALSE(detailOf("E22").chosen);
    // A stand that is not in the table is chosen nowhere, but its neighbours in the table are adjacent.
    Stand elsewhere = standTable[3];
    // The copy still has the name E28 but an id past the four stands. That E28 is not marked as
    // chosen shows that the stand is found by its id and not by its name.
    elsewhere.id = 7;
    elsewhere.neighbours = {4, 9};
    lf_markStandChosen(elsewhere);
    EXPECT_FALSE(detailOf("E28").chosen);
    EXPECT_TRUE(detailOf("E28").adjacent);
}

TEST_F(LiveStands, CargoAttributeClearedByAPassengerAircraftOnce)
{
    // Both stands start as cargo stands. The aircraft is put on the second, and the first shows
    // that no other stand is touched.
    loadStands({{"E22", at(270, 40), 20, 0, true}, {"E24", kApron, 20, 0, true}});
    struct Case {
        const char* what;
        bool cargoAc;
        bool cargoStand;
        bool cleared;
    };
    // The clearing case has to come last. The stands are not loaded again between the cases, and
    // the first two expect E24 to be a cargo stand still.
    for (const Case c : {Case{"a cargo aircraft on a cargo stand", true, true, false},
                         Case{"an aircraft that took the stand when it was no cargo stand", false, false, false},
                         Case{"a passenger aircraft on a cargo stand", false, true, true}}) {
        SCOPED_TRACE(c.what);
        LiveAc ac = liveAc("SWR12", "SWR", "A320", 18.0, AcCategory::Large, "HB-JLT");
        ac.cargo = c.cargoAc ? 1 : 0;
        ac.cargoStand = c.cargoStand ? 1 : 0;
        ac.standId = 2;
        lf_resetStandCargo(ac);
        EXPECT_EQ(standTable[1].cargo, !c.cleared);
        EXPECT_EQ(detailOf("E24").cargoChanged, c.cleared);
        EXPECT_TRUE(standTable[0].cargo);
        // The count runs on through the loop, so it stays 0 until the last case clears the
        // attribute.
        EXPECT_EQ(g_standUpdates, c.cleared ? 1u : 0u);
        if (c.cleared) {
            EXPECT_TRUE(logged("==> LSZH stand: E24, cargo attribute set to false, " + acText(ac) + " parked here"))
                << logText();
            EXPECT_EQ(g_mainWindow.updateCount.load(), 1u);
            // Once: the stand is no cargo stand any more.
            lf_resetStandCargo(ac);
            EXPECT_EQ(g_standUpdates, 1u);
        }
    }
}

TEST_F(LiveStands, StandNamesById)
{
    loadStands({{"E22", at(270, 40)}, {"E24", kApron}});
    EXPECT_EQ(lf_standNameById(0), "sid==0?");
    // As an unsigned number -3 becomes 4294967293, which is past the end of the table like any
    // other large id. Only id 0 has a text of its own.
    EXPECT_EQ(lf_standNameById(static_cast<std::uint32_t>(-3)), "sid==?");
    EXPECT_EQ(lf_standNameById(3), "sid==?");
    EXPECT_EQ(lf_standNameById(1), "E22");
    EXPECT_EQ(lf_standNameById(2), "E24");
}

TEST_F(LiveStands, TheStandUnderTheUsersAircraft)
{
    EXPECT_EQ(gf_standNameAt(kApron), ""); // no stands
    // The position kApron was asked before this load and is asked again after it, so an empty
    // answer kept from the empty table would show up at once.
    loadStands({{"E22", at(270, 40)}, {"E24", at(90, 30)}, {"E26", at(90, 30)}, {"E28", at(0, 200)}});
    // The nearest within 55 m; of two equally near the first.
    EXPECT_EQ(gf_standNameAt(kApron), "E24");
    // This point is 40 - 35 = 5 m from E22.
    EXPECT_EQ(gf_standNameAt(at(270, 35)), "E22");
    EXPECT_EQ(gf_standNameAt(at(0, 145)), "E28"); // exactly 55 m
    // E28 is 200 - 120 = 80 m away and the other stands are further still, so none is within 55 m.
    EXPECT_EQ(gf_standNameAt(at(0, 120)), "");
    // Airborne: no stand, whatever the position.
    g_userOnGround = false;
    EXPECT_EQ(gf_standNameAt(kApron), "");
    g_userOnGround = true;

    // The answer for a position asked before is kept while the table stays...
    EXPECT_EQ(gf_standNameAt(kApron), "E24");
    // The name is changed behind the cache's back. A new search would return "renamed", so the old
    // name proves that the kept answer was used.
    standTable[1].name = "renamed";
    EXPECT_EQ(gf_standNameAt(kApron), "E24");
    // A hundred-thousandth of a metre is about 9e-11 degrees of latitude, well under the
    // tolerance, so this counts as the same position.
    EXPECT_EQ(gf_standNameAt(at(0, 1e-5)), "E24"); // less than 1e-8 degrees away
    // ...but not across a load: another airport's stand at the same place is named, not the old one.
    loadStands({{"B31", at(90, 30)}});
    EXPECT_EQ(gf_standNameAt(kApron), "B31");
    // Nor across a clear and a load of the same stands.
    gf_clearStands();
    EXPECT_EQ(gf_standNameAt(kApron), "");
    loadStands({{"C40", at(180, 10)}});
    EXPECT_EQ(gf_standNameAt(kApron), "C40");
}

// The stands are searched for the first valid option of the same airline and weekday whose
// half-hour lies in the window, which has a second call sign and names the aircraft by one of the
// two. Both call signs are then copied into the aircraft. Without such an option they stay empty.
TEST_F(LiveStands, CallSignsCopiedFromTheFlightsStandOption)
{
    struct Case {
        const char* what;
        std::uint32_t slotHalfHour;
        int optionHalfHour;
        bool heavy;
        bool copied;
    };
    // The window is cut off at the ends of the day, half-hours 0 and 47, and does not wrap.
    // Half-hour 3 gives -7..13, cut to 0..13, and 45 gives 35..55, cut to 35..47. A Heavy at 20
    // gets 20 - 14 = 6 to 20 + 14 = 34.
    const std::vector<Case> cases{
        {"half-hour 3 with a window of 10: 0..13 holds 13", 3, 13, false, true},
        {"... not 14", 3, 14, false, false},
        {"... and never the previous day's evening", 3, 45, false, false},
        {"half-hour 45: 35..47 holds 35", 45, 35, false, true},
        {"... not 34", 45, 34, false, false},
        {"... and never the next day's morning", 45, 2, false, false},
        {"a Heavy's window of 14 at half-hour 20 holds 6", 20, 6, true, true},
        {"... and 34", 20, 34, true, true},
        {"... not 5", 20, 5, true, false},
        {"... nor 35", 20, 35, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gf_resetAirportsState();
        loadStands({{"E24",
                     kApron,
                     20,
                     0,
                     false,
                     false,
                     {option("SWR", "A333", "HB-JHA", "SWR12", "SWR13", 3, {c.optionHalfHour}, 1, 0)}}});
        // The aircraft flies under the option's second call sign, so the copy also shows that this
        // one is compared and that the first is filled in from the option.
        LiveAc ac = liveAc("SWR13", "SWR", "A333", 30.0, c.heavy ? AcCategory::Heavy : AcCategory::Large);
        gf_copyStandOptionCallsigns(gf_makeSlot(3, c.slotHalfHour), ac);
        EXPECT_EQ(ac.cs0, c.copied ? "SWR12" : "");
        EXPECT_EQ(ac.cs2, c.copied ? "SWR13" : "");
    }

    struct Which {
        const char* what;
        std::vector<StandOption> options;
        std::string cs;
        std::string expectedCs0; // "" for no copy
    };
    // clang-format off
    const std::vector<Which> which{
        {"the call sign as the option's first", {option("SWR", "A320", "", "SWR12", "SWR13", 3, {20}, 1)}, "SWR12", "SWR12"},
        {"a call sign ending in _ matches without it", {option("SWR", "A320", "", "SWR12", "SWR13", 3, {20}, 1)}, "SWR12_",
         "SWR12"},
        {"the call sign _ alone does nothing", {option("SWR", "A320", "", "", "SWR13", 3, {20}, 1)}, "_", ""},
        {"another weekday", {option("SWR", "A320", "", "SWR12", "SWR13", 4, {20}, 1)}, "SWR12", ""},
        {"another airline", {option("EDW", "A320", "", "SWR12", "SWR13", 3, {20}, 1)}, "SWR12", ""},
        {"no second call sign", {option("SWR", "A320", "", "SWR12", "", 3, {20}, 1)}, "SWR12", ""},
        {"a withdrawn option", {option("SWR", "A320", "", "SWR12", "SWR13", 3, {20}, 0)}, "SWR12", ""},
        {"the first option that holds", {option("SWR", "A320", "", "SWR12", "SWR13", 3, {20}, 1),
                                         option("SWR", "A320", "", "SWR9", "SWR12", 3, {20}, 2)},
         "SWR12", "SWR12"},
    };
    // clang-format on
    for (const Which& w : which) {
        SCOPED_TRACE(w.what);
        gf_resetAirportsState();
        // E22 has no options and comes first, so the search has to go on past it to reach the
        // options of E24.
        loadStands({{"E22", at(270, 40)}, {"E24", kApron, 20, 0, false, false, w.options}});
        LiveAc ac = liveAc(w.cs, "SWR", "A320", 18.0);
        // The slot is half-hour 21 on weekday 3. The options' half-hour 20 is inside 11..31, so
        // time does not decide any of these cases.
        gf_copyStandOptionCallsigns(gf_makeSlot(3, 21), ac);
        EXPECT_EQ(ac.cs0, w.expectedCs0);
        EXPECT_EQ(ac.cs2, w.expectedCs0.empty() ? "" : "SWR13");
    }
    // The stands are walked in table order.
    loadStands({{"E22", at(270, 40), 20, 0, false, false, {option("SWR", "A320", "", "SWR7", "SWR12", 3, {20}, 1)}},
                {"E24", kApron, 20, 0, false, false, {option("SWR", "A320", "", "SWR12", "SWR13", 3, {20}, 1)}}});
    // Both stands have an option naming SWR12, E22 as the second call sign and E24 as the first.
    // E22 wins by its place in the table; a match on the first call sign has no priority.
    LiveAc ac = liveAc("SWR12", "SWR", "A320", 18.0);
    gf_copyStandOptionCallsigns(gf_makeSlot(3, 21), ac);
    EXPECT_EQ(ac.cs0, "SWR7");
    EXPECT_EQ(ac.cs2, "SWR12");
}

} // namespace
} // namespace qrv::test
