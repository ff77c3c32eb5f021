// Stand options learned from live traffic: timelines of stand events of one aircraft and the options
// they leave, the window of an open visit, visits over midnight, and the half-hour lists.
#include "airports/stand_learning.h"

#include "stand_fixture.h"

#include <fmt/format.h>

#include <sstream>

namespace qrv::test {
namespace {

// Both ends are included: {20, 25} sets six bits. A half-hour above 47 makes set() throw.
std::bitset<48> halfHours(std::initializer_list<std::pair<int, int>> ranges)
{
    std::bitset<48> b;
    for (const auto& [from, to] : ranges)
        for (int h = from; h <= to; ++h)
            b.set(static_cast<std::size_t>(h));
    return b;
}

// An option as the test expects it: "id day hh cs/cs2 cpl", hh as ranges ("20-25,30").
std::string describe(const StandOption& o)
{
    std::string hh;
    for (int h = 0; h < 48; ++h) {
        // Only the first half-hour of a run passes: with 20, 21, 22 and 30 set, 21 and 22 are
        // skipped because the one before them is set, and the text becomes "20-22,30".
        if (!o.hh.test(static_cast<std::size_t>(h)) || (h > 0 && o.hh.test(static_cast<std::size_t>(h - 1))))
            continue;
        int end = h;
        // The bound keeps end + 1 at 47 or below, since test() throws for 48.
        while (end < 47 && o.hh.test(static_cast<std::size_t>(end + 1)))
            ++end;
        hh +=
            fmt::format("{}{}", hh.empty() ? "" : ",", end == h ? fmt::format("{}", h) : fmt::format("{}-{}", h, end));
    }
    // Empty parts keep their separators, so an option with one call sign reads "SWR12/".
    return fmt::format("{} d{} {} {}/{} {} {} {}{}", o.id, o.day, hh, o.cs, o.cs2, o.airl, o.type, o.reg,
                       o.cpl ? " cpl" : "");
}

// Options from the airport file (fromApf 1) are left out, but ids are kept, so a learned option
// next to one file option shows up as number 2. The order is that of the stand's list, which the
// tests therefore check as well.
std::vector<std::string> learnedOptions(const std::string& stand)
{
    std::vector<std::string> out;
    for (const StandOption& o : detailOf(stand).options)
        if (o.fromApf == 0)
            out.push_back(describe(o));
    return out;
}

// Two stands 40 metres apart: E24 is where the aircraft stands, and E22 is the neighbour that must
// stay without options.
class StandLearning : public AirportsTest {
protected:
    void SetUp() override
    {
        AirportsTest::SetUp();
        fillDbase();
        // loadStands numbers from 1 in this order, which makes E24 stand 2, the default of learn.
        loadStands({{"E22", metresFrom(kApron, 270, 40)}, {"E24", kApron}});
    }
    // Separate from SetUp because the timeline test resets the state for each of its rows and has
    // to fill the records again.
    static void fillDbase()
    {
        // The third text is the operator. It is set only for OE-LBA, whose options must then carry
        // EDW while the aircraft itself gets AUA.
        dbaseRecords = {{"HB-JLT", {"SWR", "A320", "", false}},
                        {"HB-JHA", {"SWR", "A333", "", false}},
                        {"N851FD", {"FDX", "B77L", "", true}},
                        {"OE-LBA", {"AUA", "A320", "EDW", false}}};
    }
    // Learns at the slot, as the engine does it for an aircraft on stand E24.
    static void learn(LiveAc& ac, std::uint32_t day, std::uint32_t halfHour, std::uint32_t kind,
                      std::uint32_t standId = 2)
    {
        // lf_addRealStandOption takes no time as an argument, so the global slot must be set
        // before the call.
        g_timeSlot = gf_makeSlot(day, halfHour);
        lf_addRealStandOption(standId, ac, kind);
    }
};

// Each row plays events of one aircraft on E24 and compares the learned options. The widest gap
// that still merges is 5 half-hours, 7 for a Heavy and 11 for cargo, where cargo wins over Heavy.
// Days are weekdays 1 to 7 and wrap: (7, 46) to (1, 1) is 3 half-hours and merges, split into
// 46-47 and 0-1, while (7, 42) to (1, 1) is 7 and starts a new option.
TEST_F(StandLearning, TimelinesOfOneAircraft)
{
    struct Event {
        std::uint32_t day;
        std::uint32_t halfHour;
        std::uint32_t kind;
        std::string cs = "SWR12";
    };
    // CargoHeavy is Heavy in category and also has the cargo flag, so its rows show which of the
    // two limits applies.
    enum class Kind { Normal, Heavy, CargoHeavy };
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::vector<std::string> expected;
        Kind kind = Kind::Normal;
        std::string reg = "HB-JLT";
        // Options the stand already has from the airport file. The helper option() sets fromApf
        // and real to 1 unless told otherwise; a soft option is one with real 0.
        std::vector<StandOption> fileOptions = {};
    };
    // clang-format off
    const std::vector<Case> cases{
        {"twice in one half-hour: one option of one half-hour",
         {{3, 20, kLearnAtStand}, {3, 20, kLearnAtStand}},
         {"1 d3 20 SWR12/ SWR A320 HB-JLT"}},
        {"born parked, then leaving in the same half-hour: complete",
         {{3, 20, kLearnBornParked}, {3, 20, kLearnLeaving}},
         {"1 d3 20 SWR12/ SWR A320 HB-JLT cpl"}},
        {"a gap of 5 half-hours merges",
         {{3, 20, kLearnAtStand}, {3, 25, kLearnLeaving}},
         {"1 d3 20-25 SWR12/ SWR A320 HB-JLT cpl"}},
        {"a gap of 6 splits; the departure completes both",
         {{3, 20, kLearnAtStand}, {3, 26, kLearnLeaving}},
         {"1 d3 20 SWR12/ SWR A320 HB-JLT cpl", "2 d3 26 SWR12/ SWR A320 HB-JLT cpl"}},
        {"a Heavy merges a gap of 7",
         {{3, 20, kLearnAtStand}, {3, 27, kLearnAtStand}},
         {"1 d3 20-27 SWR12/ SWR A333 HB-JHA"},
         Kind::Heavy,
         "HB-JHA"},
        {"a Heavy splits a gap of 8",
         {{3, 20, kLearnAtStand}, {3, 28, kLearnAtStand}},
         {"1 d3 20 SWR12/ SWR A333 HB-JHA", "2 d3 28 SWR12/ SWR A333 HB-JHA"},
         Kind::Heavy,
         "HB-JHA"},
        {"a cargo aircraft (a Heavy too) merges a gap of 11",
         {{3, 20, kLearnAtStand, "FDX5"}, {3, 31, kLearnFarAway, "FDX5"}},
         {"1 d3 20-31 FDX5/ FDX B77L N851FD cpl"},
         Kind::CargoHeavy,
         "N851FD"},
        {"a cargo aircraft splits a gap of 12",
         {{3, 20, kLearnAtStand, "FDX5"}, {3, 32, kLearnAtStand, "FDX5"}},
         {"1 d3 20 FDX5/ FDX B77L N851FD", "2 d3 32 FDX5/ FDX B77L N851FD"},
         Kind::CargoHeavy,
         "N851FD"},
        {"over midnight from (7, 46) to (1, 1): split at 47/0",
         {{7, 46, kLearnAtStand}, {1, 1, kLearnLeaving}},
         {"1 d7 46-47 SWR12/ SWR A320 HB-JLT cpl", "2 d1 0-1 SWR12/ SWR A320 HB-JLT cpl"}},
        {"over midnight the day's last open visit is split, not its first",
         {{3, 10, kLearnAtStand}, {3, 30, kLearnAtStand}, {3, 46, kLearnAtStand}, {4, 1, kLearnAtStand}},
         {"1 d3 10 SWR12/ SWR A320 HB-JLT", "2 d3 30 SWR12/ SWR A320 HB-JLT", "3 d3 46-47 SWR12/ SWR A320 HB-JLT",
          "4 d4 0-1 SWR12/ SWR A320 HB-JLT"}},
        {"over midnight too far apart: a new option",
         {{7, 42, kLearnAtStand}, {1, 1, kLearnAtStand}},
         {"1 d7 42 SWR12/ SWR A320 HB-JLT", "2 d1 1 SWR12/ SWR A320 HB-JLT"}},
        {"left, then back later the same day: a second visit with the next id",
         {{3, 20, kLearnAtStand}, {3, 21, kLearnLeaving}, {3, 30, kLearnAtStand}},
         {"1 d3 20-21 SWR12/ SWR A320 HB-JLT cpl", "2 d3 30 SWR12/ SWR A320 HB-JLT"}},
        {"a second call sign, then a third replacing it",
         {{3, 20, kLearnAtStand, "SWR12"}, {3, 21, kLearnAtStand, "SWR13"}, {3, 22, kLearnLeaving, "SWR14"}},
         {"1 d3 20-22 SWR12/SWR14 SWR A320 HB-JLT cpl"}},
        {"registration and call sign without their trailing _",
         {{3, 20, kLearnAtStand, "SWR12_"}},
         {"1 d3 20 SWR12/ SWR A320 HB-JLT"},
         Kind::Normal,
         "HB-JLT_"},
        {"the operator is the option's airline", {{3, 20, kLearnAtStand, "AUA1"}}, {"1 d3 20 AUA1/ EDW A320 OE-LBA"},
         Kind::Normal, "OE-LBA"},
        {"the airport file has the aircraft here today at other times: nothing learned",
         {{3, 20, kLearnAtStand}},
         {},
         Kind::Normal,
         "HB-JLT",
         {option("SWR", "A320", "HB-JLT", "SWR12", "", 3, {10, 11}, 1)}},
        {"the airport file's times hold now: learned",
         {{3, 20, kLearnAtStand}},
         {"2 d3 20 SWR12/ SWR A320 HB-JLT"},
         Kind::Normal,
         "HB-JLT",
         {option("SWR", "A320", "HB-JLT", "SWR12", "", 3, {19, 20}, 1)}},
        {"unless the file has this very option",
         {{3, 20, kLearnAtStand}},
         {},
         Kind::Normal,
         "HB-JLT",
         {option("SWR", "A320", "HB-JLT", "SWR12", "", 3, {20}, 1)}},
        {"the airport file's option of another day, or a soft one, does not block",
         {{3, 20, kLearnAtStand}},
         {"3 d3 20 SWR12/ SWR A320 HB-JLT"},
         Kind::Normal,
         "HB-JLT",
         {option("SWR", "A320", "HB-JLT", "SWR12", "", 4, {10}, 1), option("SWR", "A320", "HB-JLT", "", "", 3, {10}, 2, 1, 0)}},
        {"a stand with 5 options: id 6",
         {{3, 20, kLearnAtStand}},
         {"6 d3 20 SWR12/ SWR A320 HB-JLT"},
         Kind::Normal,
         "HB-JLT",
         {option("EDW", "A320", "", "", "", 1, {1}, 1), option("EDW", "A320", "", "", "", 1, {2}, 2),
          option("EDW", "A320", "", "", "", 1, {3}, 3), option("EDW", "A320", "", "", "", 1, {4}, 0),
          option("EDW", "A320", "", "", "", 1, {5}, 5)}},
        {"a registration the data base does not know teaches nothing", {{3, 20, kLearnAtStand}}, {}, Kind::Normal,
         "HB-XXX"},
        {"nor an empty one", {{3, 20, kLearnAtStand}}, {}, Kind::Normal, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Ids, options and the update counter must start afresh, or a row would depend on those
        // before it.
        gf_resetAirportsState();
        fillDbase();
        loadStands({{"E22", metresFrom(kApron, 270, 40)}, {"E24", kApron, 20, 0, false, false, c.fileOptions}});
        // Airline and type are deliberately wrong, so the checks at the end can tell whether the
        // data base record replaced them.
        LiveAc ac =
            liveAc("", "ZZZ", "B738", 18.0, c.kind == Kind::Normal ? AcCategory::Large : AcCategory::Heavy, c.reg);
        ac.cargo = c.kind == Kind::CargoHeavy ? 1 : 0;
        // One aircraft object goes through all events of the row, and only its call sign changes
        // in between.
        for (const Event& e : c.events) {
            ac.cs = e.cs;
            learn(ac, e.day, e.halfHour, e.kind);
        }
        EXPECT_EQ(learnedOptions("E24"), c.expected);
        EXPECT_TRUE(detailOf("E22").options.empty());
        // The counter rises once per new option and not per sighting: the row with a gap of 5 has
        // two events but one option and one update.
        EXPECT_EQ(g_standUpdates, c.expected.size());
        // A known registration gives the aircraft the data base's airline and type; else it keeps its own.
        const bool known = c.reg.rfind("HB-XXX", 0) != 0 && !c.reg.empty();
        // Cutting to six characters removes the trailing _ of "HB-JLT_"; the known registrations
        // here are all six long. at() would throw for the others, so known is tested first.
        EXPECT_EQ(ac.airl, known ? dbaseRecords.at(c.reg.substr(0, 6)).airl : "ZZZ");
        EXPECT_EQ(ac.type, known ? dbaseRecords.at(c.reg.substr(0, 6)).type : "B738");
    }
}

TEST_F(StandLearning, StandsThatAreNotThere)
{
    LiveAc ac = liveAc("SWR12", "ZZZ", "B738", 18.0, AcCategory::Large, "HB-JLT");
    // With two stands the valid ids are 1 and 2. Tried are 0, the first id past the end, and the
    // largest unsigned value, any of which would index outside the table if used unchecked.
    for (const std::uint32_t id : {0u, 3u, static_cast<std::uint32_t>(-1)})
        learn(ac, 3, 20, kLearnAtStand, id);
    EXPECT_TRUE(learnedOptions("E22").empty());
    EXPECT_TRUE(learnedOptions("E24").empty());
    // The aircraft is corrected whatever is learned.
    EXPECT_EQ(ac.airl, "SWR");
    EXPECT_EQ(ac.type, "A320");
}

TEST_F(StandLearning, AFailureIsLoggedAndWhatWasLearnedStays)
{
    LiveAc ac = liveAc("SWR12", "SWR", "A320", 18.0, AcCategory::Large, "HB-JLT");
    learn(ac, 3, 20, kLearnAtStand);
    // The exception must not reach the caller: it ends as a log line, and the option from the call
    // before stays as it was.
    learn(ac, 3, 50, kLearnAtStand); // no such half-hour
    EXPECT_EQ(learnedOptions("E24"), (std::vector<std::string>{"1 d3 20 SWR12/ SWR A320 HB-JLT"}));
    const auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 tests only how the line begins, so the rest of the message may vary.
    EXPECT_EQ(lines.back().rfind("==> lf_addRealStandOption: hh_now: 50, ", 0), 0u) << lines.back();
}

TEST_F(StandLearning, OpenVisitWindow)
{
    // The worked examples: half-hours 20..22 of weekday 3 seen again at 25 become 20..25.
    StandDetail& stand = detailOf("E24");
    // The last argument is fromApf 0, which makes this a learned option.
    stand.options = {option("SWR", "A320", "HB-JLT", "SWR12", "", 3, {20, 21, 22}, 1, 0)};
    LiveAc ac = liveAc("SWR13", "SWR", "A320", 18.0, AcCategory::Large, "HB-JLT");
    // Weekday, half-hour and option id of the last sighting. The function moves it along, so later
    // calls measure from the new place.
    LastObservation last{3, 22, 1};
    // From 22 to 25 is a gap of 3, within the limit of 5. The half-hours in between are filled in
    // too, and the differing call sign becomes the second one.
    EXPECT_TRUE(lf_optionInWindow(gf_makeSlot(3, 25), stand, 1, last, ac, "HB-JLT", false));
    EXPECT_EQ(stand.options[0].hh, halfHours({{20, 25}}));
    EXPECT_EQ(stand.options[0].cs2, "SWR13");
    EXPECT_EQ(last.halfHour, 25u);
    // Seen last at (3, 46), now at (4, 2): a new weekday-4 option; the old one gets 47, the new 0 and 1.
    stand.options = {option("SWR", "A320", "HB-JLT", "SWR12", "", 3, {44, 45, 46}, 1, 0)};
    last = {3, 46, 1};
    // From (3, 46) to (4, 2) is 4 half-hours. Of these, 47 belongs to weekday 3 and goes to the
    // old option, while 0, 1 and 2 go to a new one, because an option holds a single weekday. The
    // final true marks the new option complete.
    EXPECT_TRUE(lf_optionInWindow(gf_makeSlot(4, 2), stand, 1, last, ac, "HB-JLT", true));
    ASSERT_EQ(stand.options.size(), 2u);
    EXPECT_EQ(stand.options[0].hh, halfHours({{44, 47}}));
    EXPECT_EQ(describe(stand.options[1]), "2 d4 0-2 SWR13/ SWR A320 HB-JLT cpl");
    EXPECT_EQ(last.day, 4u);
    EXPECT_EQ(last.optionId, 2);

    // Nothing to do, or out of the window.
    last = {3, 25, 1};
    // A gap of 0: the sighting is already recorded, which counts as success.
    EXPECT_TRUE(lf_optionInWindow(gf_makeSlot(3, 25), stand, 1, last, ac, "HB-JLT", false));
    EXPECT_TRUE(lf_optionInWindow(gf_makeSlot(3, 30), stand, 0, last, ac, "HB-JLT", false));
    // Time only runs forward, so 24 after 25 on the same weekday is 335 half-hours later.
    EXPECT_FALSE(lf_optionInWindow(gf_makeSlot(3, 24), stand, 1, last, ac, "HB-JLT", false)); // a week on
    // A gap of 6, one more than the limit.
    EXPECT_FALSE(lf_optionInWindow(gf_makeSlot(3, 31), stand, 1, last, ac, "HB-JLT", false));
    // Over midnight without a registration no option can be added.
    last = {3, 46, 1};
    // The new weekday needs a new option, and gf_addOption refuses an empty registration, as the
    // next test shows.
    EXPECT_FALSE(lf_optionInWindow(gf_makeSlot(4, 1), stand, 1, last, ac, "", false));
}

TEST_F(StandLearning, AddingAnOption)
{
    StandDetail& stand = detailOf("E24");
    const LiveAc ac = liveAc("SWR12_", "ZZZ", "B738", 18.0);
    // No registration, no option; otherwise the result is the new option's id.
    EXPECT_FALSE(gf_addOption(stand, ac, gf_makeSlot(2, 7), "SWR12_", "", false));
    EXPECT_EQ(gf_addOption(stand, ac, gf_makeSlot(2, 7), "SWR12_", "HB-JLT", true), 1);
    // The very same option again (also withdrawn) adds nothing.
    EXPECT_FALSE(gf_addOption(stand, ac, gf_makeSlot(2, 7), "SWR12", "HB-JLT", false));
    // Id 0 marks an option as withdrawn. It still blocks an equal one, so a withdrawn option is
    // not learned again.
    stand.options[0].id = 0;
    EXPECT_FALSE(gf_addOption(stand, ac, gf_makeSlot(2, 7), "SWR12", "HB-JLT", false));
    // Without a data-base record the aircraft's airline and type.
    EXPECT_EQ(gf_addOption(stand, ac, gf_makeSlot(2, 7), "LX12", "HB-ZZZ", false), 2);
    ASSERT_EQ(stand.options.size(), 2u);
    EXPECT_EQ(describe(stand.options[0]), "0 d2 7 SWR12/ SWR A320 HB-JLT cpl");
    EXPECT_EQ(describe(stand.options[1]), "2 d2 7 LX12/ ZZZ B738 HB-ZZZ");
    EXPECT_EQ(stand.options[1].fromApf, 0u);
    EXPECT_EQ(stand.options[1].real, 1u);
    // Two additions succeeded; the refused calls left the counter alone.
    EXPECT_EQ(g_standUpdates, 2u);
}

TEST_F(StandLearning, RecordingCallSigns)
{
    StandDetail& stand = detailOf("E24");
    stand.options = {option("SWR", "A320", "HB-JLT", "", "", 3, {20}, 1, 0),
                     option("SWR", "A320", "HB-JLT", "", "", 3, {21}, 0, 0)};
    // Without its trailing _ this call sign is empty, and an empty one is not recorded.
    gf_renameOption(stand, 1, "_");
    EXPECT_EQ(stand.options[0].cs, "");
    // The first call sign fills cs. The same one again changes nothing, a different one goes to
    // cs2, and a third replaces cs2 while cs keeps the first.
    gf_renameOption(stand, 1, "SWR12_");
    EXPECT_EQ(stand.options[0].cs, "SWR12");
    gf_renameOption(stand, 1, "SWR12");
    EXPECT_EQ(stand.options[0].cs2, "");
    gf_renameOption(stand, 1, "SWR13");
    gf_renameOption(stand, 1, "SWR13");
    EXPECT_EQ(stand.options[0].cs2, "SWR13");
    gf_renameOption(stand, 1, "SWR14");
    EXPECT_EQ(stand.options[0].cs, "SWR12");
    EXPECT_EQ(stand.options[0].cs2, "SWR14");
    // A withdrawn option is not in use.
    gf_renameOption(stand, 0, "SWR15");
    EXPECT_EQ(stand.options[1].cs, "");
}

TEST_F(StandLearning, HalfHourLists)
{
    // The list runs backwards from the current half-hour, newest first, and continues with 47
    // after 0.
    EXPECT_EQ(gf_hhSlotList(gf_makeSlot(3, 25), 3), (SlotList{25, 24, 23}));
    EXPECT_EQ(gf_hhSlotList(gf_makeSlot(4, 2), 4), (SlotList{2, 1, 0, 47}));
    // A count of zero or below gives an empty list, so callers may pass a computed difference.
    EXPECT_TRUE(gf_hhSlotList(gf_makeSlot(4, 2), 0).empty());
    EXPECT_TRUE(gf_hhSlotList(gf_makeSlot(4, 2), -2).empty());
    // Room for 12 entries is set aside even for a list of one.
    EXPECT_GE(gf_hhSlotList(gf_makeSlot(4, 2), 1).capacity(), 12u);
    SlotList appended{9};
    // Appends through an output iterator and leaves what the list already holds; here the count
    // comes before the slot.
    gf_hhSlots(std::back_inserter(appended), 2, gf_makeSlot(1, 0));
    EXPECT_EQ(appended, (SlotList{9, 0, 47}));

    // The distance is counted forward within a week of 336 half-hours. Thus (7, 46) to (1, 1) is 2
    // up to midnight plus 1, and going from 25 back to 20 is 336 - 5 = 331. Equal slots give 0,
    // not a full week.
    EXPECT_EQ(gf_slotDistance(3, 20, 3, 25), 5);
    EXPECT_EQ(gf_slotDistance(7, 46, 1, 1), 3);
    EXPECT_EQ(gf_slotDistance(3, 25, 3, 20), 331);
    EXPECT_EQ(gf_slotDistance(3, 20, 3, 20), 0);
}

TEST_F(StandLearning, SettingHalfHoursIntoOptions)
{
    StandDetail& stand = detailOf("E24");
    stand.options = {option("SWR", "A320", "HB-JLT", "", "", 7, {46}, 1, 0),
                     option("SWR", "A320", "HB-JLT", "", "", 1, {1}, 2, 0)};
    // Newest first, as gf_hhSlotList builds it. The 0 marks midnight: what follows it in the list
    // belongs to the old day and goes to option 1, the rest to option 2.
    SlotList slots{1, 0, 47};
    EXPECT_TRUE(updateOptionsWrapped(stand, slots, 1, 2));
    EXPECT_EQ(stand.options[0].hh, halfHours({{46, 47}}));
    EXPECT_EQ(stand.options[1].hh, halfHours({{0, 1}}));
    // A list that starts at 0 has nothing of the old day.
    slots = {3, 2, 1, 0};
    EXPECT_TRUE(updateOptionsWrapped(stand, slots, 1, 2));
    EXPECT_EQ(stand.options[0].hh, halfHours({{46, 47}}));
    EXPECT_EQ(stand.options[1].hh, halfHours({{0, 2}}));
    // Unknown ids.
    slots = {1, 0, 47};
    // An unknown id for the old day is noticed before anything is taken from the list, so it still
    // has its three entries.
    EXPECT_FALSE(updateOptionsWrapped(stand, slots, 5, 2));
    EXPECT_EQ(slots.size(), 3u);
    EXPECT_FALSE(updateOptionsWrapped(stand, slots, 1, 5));
    slots = {30, 29};
    // The failed call leaves the list whole, and the next one uses it again with a known id.
    // Success empties the list.
    EXPECT_FALSE(updateOptions(stand, slots, 5));
    EXPECT_TRUE(updateOptions(stand, slots, 2));
    EXPECT_TRUE(slots.empty());
    EXPECT_EQ(stand.options[1].hh, halfHours({{0, 2}, {29, 30}}));

    // A half-hour outside 0..47: logged, false, the ones before it set.
    slots = {48, 10};
    EXPECT_FALSE(updateOptions(stand, slots, 2));
    EXPECT_TRUE(stand.options[1].hh.test(10));
    // With no 0 in the list, entries count as the old day's: 4 lands in option 1 before -1 fails.
    slots = {-1, 5, 4};
    EXPECT_FALSE(updateOptionsWrapped(stand, slots, 1, 2));
    EXPECT_TRUE(stand.options[0].hh.test(4));
    const auto lines = logLines();
    // Guards the index of the second last line. The two failures were logged in call order, so
    // updateOptions comes first.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].rfind("==> updateOptions exception:", 0), 0u) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back().rfind("==> updateOptionsWrapped exception:", 0), 0u) << lines.back();
}

} // namespace
} // namespace qrv::test
