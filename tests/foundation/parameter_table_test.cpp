// The full list of settings as a new "parameters.xml" holds them, and the table's objects and ranges.
#include "foundation/parameter_table.h"
#include "foundation/parameters_file.h"
#include "foundation/rt_state.h"
#include "foundation/run_requests.h"
#include "foundation/state_reset.h"
#include "foundation/stop.h"
#include "foundation/window_state.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <set>
#include <utility>
#include <vector>

namespace qrv {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Returns the name and value pairs in file order and keeps repeated names. A file that does not
// load fails the test but does not end it: pugixml hands out empty nodes, so the result is an
// empty list.
Pairs lf_fileParameters(const std::filesystem::path& path)
{
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(path.c_str()));
    Pairs out;
    for (auto p : doc.child("root").child("parameters").children("parameter"))
        out.emplace_back(p.attribute("name").as_string(), p.attribute("value").as_string());
    return out;
}

TEST(ParameterTable, FreshFileListsEveryKeyAndDefaultInRegistryOrder)
{
    test::TempDir dir;
    gf_setDataFolder(dir.path());
    // The folder is empty, so this call writes the file. True means a new file was made; for a
    // usable existing one it is false.
    ASSERT_TRUE(gf_readParameters());

    // The blocks follow the registries: one bool, 19 checkboxes, 9 integers, 7 combos, 29 strings
    // and one edit, 66 entries in all. AIRP_HEIGHT comes in the integer block and again in the
    // combo block. The comparison is by position, so moving a parameter within its registry
    // changes the file and fails here.
    const Pairs expected = {
        {"RANDOM", "true"},
        {"TESSARO", "false"}, {"COLLISION_USER_AIR", "true"}, {"COLLISION_USER_GND", "true"},
        {"COLLISION_LIVE_PARKED_GND", "false"}, {"ALWAYS_ON_TOP", "false"}, {"SCAN_LIVERIES", "true"},
        {"LIG_PRIORITIZE", "true"}, {"AIRBORNE_ONLY", "false"}, {"SCAN_AIRPORTS", "true"},
        {"LIGHT_AIRCRAFT", "true"}, {"HELICOPTERS", "true"}, {"HIGH_PERF_AIRCRAFT", "true"},
        {"NAV_LIGHTS_WHILE_PARKED", "true"}, {"AUTO_RANGE", "true"}, {"STRAIGHT_PBS_ONLY", "false"},
        {"PARK_SOFT", "false"}, {"WEEK", "false"}, {"INITIAL_LOAD_ONLY", "false"}, {"GUID_CHANGES", "true"},
        {"CUSTOM_PARKING_PERCENTAGE", "-1"}, {"MAIN_WINDOW_X", "400"}, {"MAIN_WINDOW_Y", "20"},
        {"AIRP_HEIGHT", "18000"}, {"LAST_EPOCH_TIME:", "0"}, {"HOLDING_THRESHOLD_METERS", "250"},
        {"MAX_HOLDING_MINUTES", "20"}, {"MAX_FIT", "47"}, {"P3D_VERSION", "5"},
        {"MATCHING_DEPTH", "4"}, {"RANGE", "40"}, {"AR_ABOVE_HEIGHT", "48000"}, {"MAX_PARK_SEL", "500"},
        {"MAX_LIVE_SEL", "500"}, {"AIRP_RANGE", "20"}, {"AIRP_HEIGHT", "18000"},
        {"PROGRAM_VERSION", "11.10.8"}, {"SIM_INSTALL_PATH", ""}, {"PORT_NUMBER", "10747"},
        {"lfolder0", ""}, {"lfolder1", ""}, {"lfolder2", ""}, {"lfolder3", ""}, {"lfolder4", ""},
        {"lfolder5", ""}, {"lfolder6", ""}, {"lfolder7", ""}, {"lfolder8", ""}, {"lfolder9", ""},
        {"afolder0", ""}, {"afolder1", ""}, {"afolder2", ""}, {"afolder3", ""}, {"afolder4", ""},
        {"afolder5", ""}, {"afolder6", ""}, {"afolder7", ""}, {"afolder8", ""}, {"afolder9", ""},
        {"AIG_VERSION", ""}, {"DBASE_VERSION", ""}, {"AIRPORTS_VERSION", ""}, {"LIV_SCAN_VERSION", ""},
        {"ADDONS_SCAN_VERSION", ""}, {"DESTINATION", ""},
        {"BLOCK_CALLSIGN", ""},
    };
    EXPECT_EQ(lf_fileParameters(dir / "parameters.xml"), expected);
}

TEST(ParameterTable, RangesAndControlsOfTheTable)
{
    struct Range { Parameter<std::int32_t>* p; int def, min, max; };
    // Holds pointers to the live global objects, so it checks what the program itself uses.
    // parking_percentage has a range like the others but no entry in a fresh file. The upper end
    // for LAST_EPOCH_TIME is the largest 32-bit signed value.
    const Range ranges[] = {
        {&CUSTOM_PARKING_PERCENTAGE, -1, -1, 100}, {&MAIN_WINDOW_X, 400, -30000, 30000},
        {&MAIN_WINDOW_Y, 20, -30000, 30000},       {&LAST_EPOCH_TIME, 0, 0, 2147483647},
        {&HOLDING_THRESHOLD_METERS, 250, 10, 4000}, {&MAX_HOLDING_MINUTES, 20, 1, 60},
        {&MAX_FIT, 47, 0, 47},                      {&P3D_VERSION, 5, 5, 6},
        {&MATCHING_DEPTH, 4, 1, 4},                 {&RANGE, 40, 2, 100},
        {&AR_ABOVE_HEIGHT, 48000, 18000, 48000},    {&MAX_PARK_SEL, 500, 0, 500},
        {&MAX_LIVE_SEL, 500, 0, 500},               {&AIRP_RANGE, 20, 5, 30},
        {&AIRP_HEIGHT, 18000, 2000, 48000},         {&parking_percentage, 30, 0, 100},
    };
    for (const auto& r : ranges) {
        EXPECT_EQ(r.p->defaultValue, r.def) << r.p->name;
        EXPECT_EQ(r.p->minValue, r.min) << r.p->name;
        EXPECT_EQ(r.p->maxValue, r.max) << r.p->name;
    }
    // These fix only the number of choices, so adding or removing one must be matched here.
    EXPECT_EQ(kArAboveHeightValues.size(), 11u);
    EXPECT_EQ(kParkingPercentageValues.size(), 21u);
    EXPECT_EQ(kMaxFitHoursValues.size(), 20u);
    EXPECT_FLOAT_EQ(MAX_FIT_FL.defaultValue, 24.0f);
    EXPECT_FLOAT_EQ(MAX_FIT_FL.minValue, 0.5f);
    // The colon is part of the key, as in the file above. Without it, the element in an existing
    // file would no longer match by name.
    EXPECT_EQ(LAST_EPOCH_TIME.name, "LAST_EPOCH_TIME:");

    // Control ids are unique and in 32771..32857.
    std::set<int> ids;
    // Collects the controls by their common base type, so that one loop can check checkboxes,
    // combos, edits and buttons together.
    std::vector<const Control*> controls;
    for (auto* p : g_checkboxParameters) controls.push_back(p);
    for (auto* p : g_comboParameters) controls.push_back(p);
    // The casts are needed because a braced list in a for loop must have a single type.
    // BLOCK_CALLSIGN is named here and the edit registry is not walked, since adding it twice
    // would look like a repeated id.
    for (const Control* c : {static_cast<const Control*>(&DESTINATION), static_cast<const Control*>(&BLOCK_CALLSIGN),
                             static_cast<const Control*>(&parking_percentage), static_cast<const Control*>(&MAX_FIT_FL),
                             static_cast<const Control*>(&ALL_INSTALL_PATH), static_cast<const Control*>(&CALLSIGN_2_OBJECTID),
                             static_cast<const Control*>(&g_tbloButton), static_cast<const Control*>(&g_unblockButton),
                             static_cast<const Control*>(&g_csToOidButton), static_cast<const Control*>(&g_blockButton),
                             static_cast<const Control*>(&g_nowButton), static_cast<const Control*>(&g_rereadButton),
                             static_cast<const Control*>(&g_flushStaticButton)})
        controls.push_back(c);
    for (const Control* c : controls) {
        EXPECT_GE(c->id, 32771);
        EXPECT_LE(c->id, 32857);
        // insert reports false in its second part when the id is already in the set, so a clash is
        // shown with its number.
        EXPECT_TRUE(ids.insert(c->id).second) << c->id;
    }
    // 19 checkboxes, 7 combos and the 13 named controls: 39 different ids.
    EXPECT_EQ(ids.size(), 19u + 7u + 13u);
    // Stops the test on a null list, because the next line dereferences it.
    ASSERT_NE(CALLSIGN_2_OBJECTID.list(), nullptr);
    EXPECT_EQ(*CALLSIGN_2_OBJECTID.list(), std::vector<std::string>{""});
}

} // namespace
} // namespace qrv

namespace qrv {
namespace {

TEST(ParameterTable, RegistriesHoldTheirStatedSizesAndEachKeyOnce)
{
    // The size constants are compared with the registries themselves, so a parameter added to one
    // needs its constant changed too.
    EXPECT_EQ(g_boolParameters.size(), kBoolRegistrySize);
    EXPECT_EQ(g_checkboxParameters.size(), kCheckboxRegistrySize);
    EXPECT_EQ(g_intParameters.size(), kIntRegistrySize);
    EXPECT_EQ(g_comboParameters.size(), kComboRegistrySize);
    EXPECT_EQ(g_stringParameters.size(), kStringRegistrySize);
    EXPECT_EQ(g_editParameters.size(), kEditRegistrySize);
    // AIRP_HEIGHT is the one key in two registries (an int and a combo), as the file has it twice.
    std::multiset<std::string> keys;
    for (auto* p : g_boolParameters) keys.insert(p->name);
    for (auto* p : g_checkboxParameters) keys.insert(p->name);
    for (auto* p : g_intParameters) keys.insert(p->name);
    for (auto* p : g_comboParameters) keys.insert(p->name);
    for (auto* p : g_stringParameters) keys.insert(p->name);
    for (auto* p : g_editParameters) keys.insert(p->name);
    // Walking a multiset visits a repeated key once for each copy, so AIRP_HEIGHT is checked
    // twice, with the same result.
    for (const auto& k : keys)
        EXPECT_EQ(keys.count(k), k == "AIRP_HEIGHT" ? 2u : 1u) << k;
}

// Moves state of each kind away from its fresh value, resets once, and looks at each item again.
// New global state in the foundation needs a line in both halves, or a forgotten reset goes
// unnoticed.
TEST(StateReset, FoundationStateGoesBackToAFreshProcess)
{
    RANGE.value = 80;
    // The negated default differs from the default whichever way that is set, so the check after
    // the reset cannot pass by chance.
    LIGHT_AIRCRAFT.value = !LIGHT_AIRCRAFT.defaultValue;
    lfolder[3].setValue("/x");
    BLOCK_CALLSIGN.setValue("SWR1");
    MAX_FIT_FL.value = 3.0f;
    // One call changes several things: the stop state, the exit reason and the restart delay of 5.
    // The reset has to undo them all.
    gf_requestStop(ExitReason::NewSettings, 5);
    g_isRestart = true;
    gf_raiseRequest(g_flushStaticRequest);
    g_rtOnThisPc = true;
    gf_setStatus("busy");

    gf_resetFoundationState();

    // Compared with the object's own default, so this test still holds when a default in the table
    // changes.
    EXPECT_EQ(RANGE.value.load(), RANGE.defaultValue);
    EXPECT_EQ(LIGHT_AIRCRAFT.value.load(), LIGHT_AIRCRAFT.defaultValue);
    EXPECT_EQ(lfolder[3].value(), "");
    EXPECT_EQ(BLOCK_CALLSIGN.value(), "");
    EXPECT_EQ(MAX_FIT_FL.value.load(), MAX_FIT_FL.defaultValue);
    EXPECT_FALSE(gf_stopping());
    EXPECT_EQ(g_exitReason.load(), ExitReason::NotYetSet);
    EXPECT_EQ(g_restartDelay.load(), 0);
    EXPECT_FALSE(g_isRestart.load());
    EXPECT_FALSE(g_flushStaticRequest.load());
    EXPECT_FALSE(g_rtOnThisPc.load());
    // The status text is an ordinary string guarded by this mutex, unlike the atomics above, so it
    // is read with the lock held.
    std::lock_guard lock(g_mainWindow.statusMutex);
    EXPECT_EQ(g_mainWindow.statusText, "");
}

} // namespace
} // namespace qrv
