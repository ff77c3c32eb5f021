// Random helpers, half-hour lists, comma lists, number texts, type filter and the user-facing actions.
#include "foundation/helpers.h"

#include "foundation/parameter_table.h"
#include "support/log_capture.h"
#include "platform/os/elevation.h"
#include "platform/ui/headless.h"

#include <gsl/gsl>
#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace qrv {
namespace {

// Sets the global RANDOM for one scope. The destructor also runs when an ASSERT leaves the test
// early; it restores the default value, not the one found before, so nested use would not return
// to the outer setting.
struct RandomSetting {
    explicit RandomSetting(bool on) { RANDOM.value = on; }
    ~RandomSetting() { RANDOM.value = RANDOM.defaultValue; }
};

TEST(Random, OffTakesTheFirstCandidate)
{
    // With the setting off, results must be repeatable: the index is 0 and a shuffle leaves the
    // order alone.
    RandomSetting off(false);
    std::vector<std::string> list{"a", "b", "c", "d"};
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(gf_randomIndex(5), 0u);
        gf_shuffle(list);
    }
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(Random, OnDrawsEveryIndexAndVariesByExactlyThePercentage)
{
    RandomSetting on(true);
    // No candidates also give 0, which is not a valid index then, so callers must check for an
    // empty list themselves.
    EXPECT_EQ(gf_randomIndex(1), 0u);
    EXPECT_EQ(gf_randomIndex(0), 0u);
    std::set<std::size_t> seen;
    std::set<double> variations;
    // With even draws, the chance that one of four indexes is missing after 400 rounds is
    // negligible.
    for (int i = 0; i < 400; ++i) {
        const auto index = gf_randomIndex(4);
        ASSERT_LT(index, 4u);
        seen.insert(index);
        variations.insert(gf_randomVariation(10.0, 5.0));
    }
    EXPECT_EQ(seen.size(), 4u);
    // 5 percent of 10 is 0.5, taken off or added in full: nothing in between occurs. Both results
    // are exact in binary, so the set can compare them directly.
    EXPECT_EQ(variations, (std::set<double>{9.5, 10.5}));
    // A percentage of zero or below leaves the value unchanged.
    EXPECT_EQ(gf_randomVariation(10.0, 0.0), 10.0);
    EXPECT_EQ(gf_randomVariation(10.0, -3.0), 10.0);

    // Engines differ between threads.
    std::uint32_t a = 0, b = 0;
    // Each thread is joined before the next begins, so a and b need no lock.
    std::thread([&] { a = gf_randomEngine()(); }).join();
    std::thread([&] { b = gf_randomEngine()(); }).join();
    EXPECT_NE(a, b);
}

// Turns the bits into ascending slot numbers, which read better in a failure message than 48
// digits.
std::vector<int> lf_slots(const std::bitset<48>& bits)
{
    std::vector<int> out;
    for (int i = 0; i < 48; ++i)
        if (bits.test(static_cast<std::size_t>(i)))
            out.push_back(i);
    return out;
}

TEST(Hours2Bitset, RangesListsAndTheirMessages)
{
    test::LogCapture log;
    struct Case { std::string text; std::vector<int> slots; std::vector<std::string> logged; };
    // Slots run from 0 to 47 and both ends of a range belong to it, so "5:9" sets five. A number
    // ends at the first character that is not a digit ("12abc" is 12). A bad entry is logged and
    // skipped while its neighbours count: "1,,3" still sets 1 and 3. An entirely empty text is no
    // error.
    const Case cases[] = {
        {"5", {5}, {}},
        {"5:9", {5, 6, 7, 8, 9}, {}},
        {"1, 3 ,47", {1, 3, 47}, {}},
        {" 7 : 7 ", {7}, {}},
        {"12abc", {12}, {}},
        {"", {}, {}},
        {"9:5", {}, {"==> gf_hours2bitset descending range not allowed (9:5 in 9:5)"}},
        {"1:2:3", {}, {"==> gf_hours2bitset more than one colon char in: 1:2:3"}},
        {"48", {}, {"==> gf_hours2bitset invalid hour '48' in 48"}},
        {"-1", {}, {"==> gf_hours2bitset invalid hour '-1' in -1"}},
        {"1,,3", {1, 3}, {"==> gf_hours2bitset invalid hour '' in 1,,3"}},
        {"1:", {}, {"==> gf_hours2bitset invalid hour '' in 1:"}},
        {"\v2\f", {2}, {}},
    };
    // The log grows over the whole table, so each case compares just the lines added since the one
    // before.
    std::size_t before = log.lines().size();
    for (const auto& c : cases) {
        EXPECT_EQ(lf_slots(gf_hours2bitset(c.text)), c.slots) << c.text;
        const auto lines = log.lines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
                  c.logged)
            << c.text;
        before = lines.size();
    }
}

TEST(Bitset2Hours, OneRunOrNone)
{
    std::bitset<48> b;
    // No slot set has no text form, so the result is nullopt and not an empty string.
    EXPECT_EQ(gf_bitset2hours(b), std::nullopt);
    b.set(47);
    EXPECT_EQ(gf_bitset2hours(b), "47");
    b.reset();
    for (int i = 5; i <= 9; ++i)
        b.set(static_cast<std::size_t>(i));
    EXPECT_EQ(gf_bitset2hours(b), "5:9");
    // Reading the text back must give the same slots.
    EXPECT_EQ(lf_slots(gf_hours2bitset(*gf_bitset2hours(b))), (std::vector<int>{5, 6, 7, 8, 9}));
    b.reset();
    b.set(1);
    b.set(3);
    // Slots 1 and 3 leave a gap, which a single "from:to" cannot express.
    EXPECT_EQ(gf_bitset2hours(b), std::nullopt);
}

TEST(CommaLists, TrimSplitAndJoin)
{
    EXPECT_EQ(gf_trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(gf_trim(" \t\r\n"), "");
    EXPECT_EQ(gf_trim("\va\v"), "\va\v") << "only blank, tab, CR and LF";
    // Empty entries are kept, even after a trailing comma, but an empty text gives no entries at
    // all.
    EXPECT_EQ(gf_splitToVector(" a, b ,,c,"), (std::vector<std::string>{"a", "b", "", "c", ""}));
    EXPECT_TRUE(gf_splitToVector("").empty());
    // The list comes back sorted and without duplicates.
    EXPECT_EQ(gf_splitToList("b,a,b"), (std::list<std::string>{"a", "b"}));
    EXPECT_TRUE(gf_splitToList("").empty());

    std::string t = " A, B C ,D";
    gf_trimCommaList(t);
    // Blanks around the commas go, while the one inside "B C" stays.
    EXPECT_EQ(t, "A,B C,D");
    std::string same = "A,,B";
    gf_trimCommaList(same);
    EXPECT_EQ(same, "A,,B");

    // The second text must be the first plus exactly one star. The star is no wildcard: "BAW1*"
    // does not match "BAW12".
    EXPECT_TRUE(gf_equalsWithStar("BAW12", "BAW12*"));
    EXPECT_FALSE(gf_equalsWithStar("BAW12", "BAW12"));
    EXPECT_FALSE(gf_equalsWithStar("BAW12", "BAW1*"));
    EXPECT_FALSE(gf_equalsWithStar("BAW12", "BAW12**"));
}

TEST(NumberTexts, PercentageFloatAndPlural)
{
    // Rounds to the nearest whole number with halves away from zero: 1 of 8 is 12.5 and gives 13,
    // -1 of 8 gives -13. A total of zero or less gives 0, so there is no division by zero.
    EXPECT_EQ(gf_percentage(1, 3), 33);
    EXPECT_EQ(gf_percentage(2, 3), 67);
    EXPECT_EQ(gf_percentage(5, 0), 0);
    EXPECT_EQ(gf_percentage(5, -4), 0);
    EXPECT_EQ(gf_percentage(1, 8), 13);
    EXPECT_EQ(gf_percentage(-1, 8), -13);
    // The value times 100 still fits 64 bits, but the percentage of about 9.2e18 is too large for
    // the result type and throws instead of being cut off.
    EXPECT_THROW(gf_percentage(INT64_MAX / 100, 1), gsl::narrowing_error);

    EXPECT_EQ(gf_floatText(24.0f), "24");
    EXPECT_EQ(gf_floatText(0.5f), "0.5");
    EXPECT_EQ(gf_floatText(0.0f), "0");

    EXPECT_EQ(gf_plural(0), "s");
    EXPECT_EQ(gf_plural(1), "");
    EXPECT_EQ(gf_plural(2), "s");
    // Negative numbers get no "s"; it is added for 0 and for anything above 1.
    EXPECT_EQ(gf_plural(-2), "");
    EXPECT_EQ(gf_plural(1LL), "");
    EXPECT_EQ(gf_plural(0ULL), "s");
    EXPECT_EQ(gf_plural(1ULL), "");
}

TEST(ExcludedTypes, LengthAndList)
{
    // B7378 is excluded for its five characters, the others because they are listed. The list is
    // case-sensitive, so "gnd" passes.
    for (const char* t : {"BALL", "EMER", "GLID", "GRND", "GND", "PARA", "SERV", "SHIP", "VENT", "B7378"})
        EXPECT_TRUE(gf_isExcludedType(t)) << t;
    for (const char* t : {"gnd", "B738", "", "A20N"})
        EXPECT_FALSE(gf_isExcludedType(t)) << t;
}

TEST(InstallerAdvice, OrdinaryFolderNeedsNoRights)
{
    test::TempDir dir;
    EXPECT_EQ(gf_installerAdvice(dir.path()),
              "A new version is available.\nThe installer can be executed normally (no Administrator rights required).");
    // The probe file used to test for write access must not stay behind.
    EXPECT_FALSE(std::filesystem::exists(dir / ".write_test.tmp"));
    // An elevated process may be able to write to /usr/lib, so the other advice is expected only
    // without those rights.
    if (!os::isElevated()) {
        EXPECT_EQ(gf_installerAdvice("/usr/lib"), "A new version is available. Run the installer as Administrator");
    }
}

TEST(OpenActions, MissingTargetsShowTheirMessageBoxes)
{
    test::TempDir dir;
    test::ScopedCwd cwd(dir.path());
    // Neither this folder nor a manual in the empty current folder exists, so both actions must
    // fail.
    gf_setDataFolder(dir / "data");
    auto ui = ui::headlessUi();
    // Drops boxes recorded earlier, which would upset the count of two.
    ui->clearRecords();
    EXPECT_FALSE(gf_openManual());
    EXPECT_FALSE(gf_openParametersFolder());
    const auto boxes = ui->messageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "MRLB");
    EXPECT_EQ(boxes[0].text, "Could not open local folder with Manual");
    EXPECT_EQ(boxes[0].icon, ui::MessageBoxIcon::Exclamation);
    EXPECT_EQ(boxes[1].text, "Could not open folder with parameters.xml");
}

} // namespace
} // namespace qrv
