// Loading and saving "parameters.xml": defaults, clamping, duplicate names, files without root,
// unusable files, single saves and saves from several threads.
#include "foundation/parameters_file.h"

#include "foundation/files.h"
#include "foundation/stop.h"
#include "parameters_test_support.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace qrv {
namespace {

using test::fileParameters;
using test::fileValue;
using test::NameValues;
using test::writeParametersFile;

class ParametersFile : public test::ParametersFixture {};

const std::string kStars80(80, '*');
// 34 stars, the title with a space on each side (12 characters) and 34 stars make 80, the width of
// the closing line.
const std::string kOpening = std::string(34, '*') + " parameters " + std::string(34, '*');

TEST_F(ParametersFile, NoFileWritesDefaultsAndLogsEveryValue)
{
    MAX_FIT.value = 12; // the file gets the default, memory and the log keep the value
    ASSERT_TRUE(gf_readParameters());
    const auto lines = log_.lines();
    // An empty line and the opening, the "not found" line, 66 values, then the closing and an
    // empty line: 71. The values start at index 3, so lines[3 + n] belongs to entry n of the
    // registry order, counted from 0.
    ASSERT_EQ(lines.size(), 2u + 1u + 66u + 2u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], kOpening);
    EXPECT_EQ(lines[2], file().string() + " not found, creating new with default values:");
    EXPECT_EQ(lines[3], "RANDOM=true");
    EXPECT_EQ(lines[3 + 27], "MAX_FIT=12");
    // Memory still holds an empty version at this point, and the log shows memory. The file gets
    // the real version, as checked below.
    EXPECT_EQ(lines[3 + 36], "PROGRAM_VERSION=\"\"");
    EXPECT_EQ(lines[3 + 38], "PORT_NUMBER=\"10747\"");
    EXPECT_EQ(lines[3 + 65], "BLOCK_CALLSIGN=\"\"");
    EXPECT_EQ(lines[69], kStars80);
    EXPECT_EQ(lines[70], "");

    const auto values = fileParameters(file());
    ASSERT_EQ(values.size(), 66u);
    EXPECT_EQ(fileValue(file(), "MAX_FIT"), "47");
    EXPECT_EQ(fileValue(file(), "PROGRAM_VERSION"), "11.10.8");
    EXPECT_EQ(MAX_FIT.value, 12);
    EXPECT_TRUE(test::readFileBytes(file()).starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n"));
}

TEST_F(ParametersFile, IntegersAreClampedInMemoryOnly)
{
    // Each entry takes its own path: 99 is cut to the maximum 47, -5 is raised to -1, "0x10" is
    // read as hexadecimal 16, "yes" counts as true and "0" as false. "abc" is not a number and
    // ends at 5, which is both the default and the minimum of P3D_VERSION.
    writeParametersFile(file(), {{"RANGE", "7"}, {"MAX_FIT", "99"}, {"P3D_VERSION", "abc"},
                                 {"CUSTOM_PARKING_PERCENTAGE", "-5"}, {"MAIN_WINDOW_X", "0x10"},
                                 {"TESSARO", "yes"}, {"AUTO_RANGE", "0"}, {"lfolder3", "C:\\Liveries"}});
    // False because a usable file was there, even though the load adds the missing keys to it.
    ASSERT_FALSE(gf_readParameters());
    EXPECT_EQ(RANGE.value, 7) << "in range, not in the list";
    EXPECT_EQ(MAX_FIT.value, 47);
    EXPECT_EQ(P3D_VERSION.value, 5);
    EXPECT_EQ(CUSTOM_PARKING_PERCENTAGE.value, -1);
    EXPECT_EQ(MAIN_WINDOW_X.value, 16);
    EXPECT_TRUE(TESSARO.value);
    EXPECT_FALSE(AUTO_RANGE.value);
    EXPECT_EQ(lfolder[3].value(), "C:\\Liveries");
    EXPECT_TRUE(log_.contains("MAX_FIT=47"));
    EXPECT_TRUE(log_.contains("lfolder3=\"C:\\Liveries\""));
    EXPECT_TRUE(log_.contains("from '" + file().string() + "'"));

    // The file keeps its texts and gets the missing keys appended.
    EXPECT_EQ(fileValue(file(), "MAX_FIT"), "99");
    EXPECT_EQ(fileValue(file(), "RANGE"), "7");
    EXPECT_EQ(fileValue(file(), "P3D_VERSION"), "abc");
    EXPECT_EQ(fileValue(file(), "PORT_NUMBER"), "10747");
    // Only an explicit save brings the clamped value into the file, replacing the text "99".
    MAX_FIT.save();
    EXPECT_EQ(fileValue(file(), "MAX_FIT"), "47");

    // The controls show what was loaded; "7" is not a choice, so the filled box has no selection.
    EXPECT_TRUE(ui::isChecked(TESSARO.window));
    EXPECT_FALSE(ui::isChecked(AUTO_RANGE.window));
    EXPECT_EQ(ui::getText(RANGE.window), "7");
    RANGE.fillCombo();
    // -1 means no selection. The box still has its full list of choices, and the value in memory
    // stays 7.
    EXPECT_EQ(ui::selectedItem(RANGE.window), -1);
    EXPECT_EQ(ui::items(RANGE.window).size(), kRangeValues.size());
    MATCHING_DEPTH.fillCombo();
    // The file has no such key, so the default 4 applies, the fourth choice and therefore index 3.
    EXPECT_EQ(ui::selectedItem(MATCHING_DEPTH.window), 3);
    EXPECT_FALSE(ui_->invalidations().empty());
    EXPECT_TRUE(ui_->invalidations().front().erase);
}

TEST_F(ParametersFile, DuplicateNamesFirstLoadsAndASingleSaveSetsAll)
{
    writeParametersFile(file(), {{"MAX_LIVE_SEL", "10"}, {"MAX_LIVE_SEL", "25"}, {"BLOCK_CALLSIGN", "BAW1"},
                                 {"BLOCK_CALLSIGN", "KLM2"}, {"UNKNOWN_KEY", "kept"}});
    ASSERT_FALSE(gf_readParameters());
    EXPECT_EQ(MAX_LIVE_SEL.value, 10);
    EXPECT_EQ(BLOCK_CALLSIGN.value(), "BAW1");
    EXPECT_EQ(ui::getText(BLOCK_CALLSIGN.window), "BAW1");

    MAX_LIVE_SEL.value = 50;
    MAX_LIVE_SEL.save();
    BLOCK_CALLSIGN.setAndSave("DLH3");
    const auto values = fileParameters(file());
    std::vector<std::string> live, block;
    // Collects the values in file order to show that the save reached both elements of a name, not
    // just the first.
    for (const auto& [k, v] : values) {
        if (k == "MAX_LIVE_SEL")
            live.push_back(v);
        if (k == "BLOCK_CALLSIGN")
            block.push_back(v);
    }
    EXPECT_EQ(live, (std::vector<std::string>{"50", "50"}));
    EXPECT_EQ(block, (std::vector<std::string>{"DLH3", "DLH3"}));
    EXPECT_EQ(fileValue(file(), "UNKNOWN_KEY"), "kept") << "single saves keep unknown elements";

    // AIRP_HEIGHT stands in two registries: a single save updates both of its elements.
    AIRP_HEIGHT.value = 36000;
    AIRP_HEIGHT.save();
    int airpHeights = 0;
    // A fresh file has this key twice, but here the load appended it for the integer registry, and
    // the combo registry then found that element.
    for (const auto& [k, v] : fileParameters(file()))
        if (k == "AIRP_HEIGHT") {
            ++airpHeights;
            EXPECT_EQ(v, "36000");
        }
    EXPECT_EQ(airpHeights, 1) << "a file written by a load appends it once";
}

TEST_F(ParametersFile, FileWithoutRootIsReadThenRepairedByTheFirstSingleSave)
{
    // The last argument leaves out the root element, so the parameters block is the top of the
    // document.
    writeParametersFile(file(), {{"RANGE", "20"}, {"STRAY", "x"}}, false);
    ASSERT_FALSE(gf_readParameters());
    EXPECT_EQ(RANGE.value, 20);
    bool hasRoot = true;
    const auto afterLoad = fileParameters(file(), &hasRoot);
    EXPECT_FALSE(hasRoot) << "a load keeps the shape";
    // The two elements of the file and the 64 keys it lacked. AIRP_HEIGHT counts once, because its
    // second lookup finds the element just appended.
    EXPECT_EQ(afterLoad.size(), 2u + 64u) << "65 keys, RANGE was there";

    TESSARO.value = true;
    TESSARO.save();
    EXPECT_TRUE(log_.contains("Placing a root level around a new parameters.xml to make it 100% xml compliance"));
    const auto repaired = fileParameters(file(), &hasRoot);
    EXPECT_TRUE(hasRoot);
    // Again 66, but not the same ones: STRAY is gone, and AIRP_HEIGHT now stands twice, since the
    // whole file is written from the registries.
    EXPECT_EQ(repaired.size(), 66u);
    EXPECT_EQ(fileValue(file(), "TESSARO"), "true");
    EXPECT_EQ(fileValue(file(), "RANGE"), "20");
    EXPECT_EQ(fileValue(file(), "STRAY"), "<missing>") << "a whole-file save drops unknown elements";
}

TEST_F(ParametersFile, MissingKeysAreAppendedInRegistryOrder)
{
    writeParametersFile(file(), {{"SCAN_LIVERIES", "false"}});
    ASSERT_FALSE(gf_readParameters());
    EXPECT_FALSE(SCAN_LIVERIES.value);
    const auto values = fileParameters(file());
    ASSERT_FALSE(values.empty());
    // A load leaves existing elements where they are and appends behind them, so this key keeps
    // first place although RANDOM comes first in the registries.
    EXPECT_EQ(values[0], (std::pair<std::string, std::string>{"SCAN_LIVERIES", "false"}));
    EXPECT_EQ(values[1].first, "RANDOM");
    EXPECT_EQ(values[2].first, "TESSARO");
    EXPECT_EQ(values.back().first, "BLOCK_CALLSIGN");
    // The AIRP_HEIGHT appended for registry 3 is found again by registry 4.
    EXPECT_EQ(values.size(), 65u);
}

TEST_F(ParametersFile, SingleSaveWithoutAFileWritesJustThatParameter)
{
    PORT_NUMBER.setAndSave("12345");
    EXPECT_EQ(fileParameters(file()), (NameValues{{"PORT_NUMBER", "12345"}}));
    EXPECT_TRUE(log_.contains("PORT_NUMBER=\"12345\""));
    // The file now exists and can be used, so this is an ordinary load that appends the missing
    // keys, not a fresh start.
    ASSERT_FALSE(gf_readParameters()) << "the next load adds the others";
    EXPECT_EQ(fileParameters(file()).size(), 65u) << "every key once";
    EXPECT_EQ(PORT_NUMBER.value(), "12345");
}

TEST_F(ParametersFile, UnusableFilesAreKeptBeforeTheyAreReplaced)
{
    // The parameters element is never closed, so the parser rejects the document. The second text
    // below is well-formed but has no parameters block, and is treated the same way.
    const std::string broken = "<root><parameters><parameter name=\"RANGE\" value=\"20\"></root>";
    test::writeFileBytes(file(), broken);
    ASSERT_TRUE(gf_readParameters());
    // The copy must match byte for byte, so that settings edited by hand can still be recovered
    // from it.
    EXPECT_EQ(test::readFileBytes(dataFolder() / "parameters0.xml"), broken);
    EXPECT_EQ(fileParameters(file()).size(), 66u);

    const std::string noBlock = "<root><settings/></root>";
    test::writeFileBytes(file(), noBlock);
    ASSERT_TRUE(gf_readParameters());
    EXPECT_EQ(test::readFileBytes(dataFolder() / "parameters0.xml"), noBlock);

    test::writeFileBytes(file(), broken);
    RANDOM.save();
    // The copy held the second text until now, so finding the broken one again shows that a single
    // save also keeps an unusable file. It then writes only its own parameter, not the full set.
    EXPECT_EQ(test::readFileBytes(dataFolder() / "parameters0.xml"), broken);
    EXPECT_EQ(fileParameters(file()), (NameValues{{"RANDOM", "true"}}));
}

TEST_F(ParametersFile, StopFlagsSilenceTheValueLinesOnly)
{
    g_stopRequested = true;
    ASSERT_TRUE(gf_readParameters());
    g_stopRequested = false;
    const auto lines = log_.lines();
    // The frame and the "not found" line remain, five lines in all. The 66 value lines are left
    // out, but the file is still written in full.
    EXPECT_EQ(lines.size(), 2u + 1u + 2u);
    EXPECT_EQ(fileParameters(file()).size(), 66u);
}

TEST_F(ParametersFile, AHugeTextValueIsKeptWholeButQuotedShortened)
{
    // A hand-edited file may hold anything: the value stays as it is, the log quotes its start.
    const std::string huge(1 << 20, 'x');
    writeParametersFile(file(), {{"BLOCK_CALLSIGN", huge}});
    gf_readParameters(); // false: the other keys are appended
    EXPECT_EQ(BLOCK_CALLSIGN.value(), huge);
    const std::string quoted = "BLOCK_CALLSIGN=\"" + std::string(256, 'x') + "... [1048576 bytes]\"";
    std::size_t longest = 0;
    int quotes = 0;
    for (const auto& line : log_.lines()) {
        longest = std::max(longest, line.size());
        quotes += line == quoted ? 1 : 0;
    }
    EXPECT_GE(quotes, 1);
    // Covers the whole log, so a different message that quotes the full value would fail here too.
    EXPECT_LT(longest, 1024u);
    EXPECT_EQ(fileValue(file(), "BLOCK_CALLSIGN"), huge);
}

TEST_F(ParametersFile, ConcurrentSingleSavesLoseNothing)
{
    ASSERT_TRUE(gf_readParameters());
    constexpr int kRounds = 60;
    // Shared between threads without a lock, so both are atomic. The reader counts failures
    // instead of asserting in its own thread.
    std::atomic<bool> done{false};
    std::atomic<int> unreadable{0};
    std::thread reader([&] {
        // Readers of the file only ever see a complete document.
        while (!done) {
            // A save must replace the file in one step. If it were emptied and refilled in place,
            // this load would sooner or later meet a missing or partial document.
            pugi::xml_document doc;
            if (!doc.load_file(file().c_str()))
                ++unreadable;
        }
    });
    // The two writers save different keys of the same file. Each save keeps the rest of the
    // document, so without a common lock one could write back an older value of the other's key.
    std::thread window([&] {
        for (int i = 1; i <= kRounds; ++i) {
            MAIN_WINDOW_X.value = i;
            MAIN_WINDOW_X.save();
            ALWAYS_ON_TOP.value = (i % 2) == 1;
            ALWAYS_ON_TOP.save();
        }
    });
    std::thread run([&] {
        for (int i = 1; i <= kRounds; ++i) {
            MAIN_WINDOW_Y.value = -i;
            MAIN_WINDOW_Y.save();
            DBASE_VERSION.setAndSave("1.0." + std::to_string(i));
        }
    });
    // The writers finish first and only then is the reader told to stop, so it reads during the
    // whole time of saving.
    window.join();
    run.join();
    done = true;
    reader.join();
    EXPECT_EQ(unreadable, 0);
    // The last round decides: X is 60, Y is -60, and 60 is even, so ALWAYS_ON_TOP ends as false.
    EXPECT_EQ(fileValue(file(), "MAIN_WINDOW_X"), std::to_string(kRounds));
    EXPECT_EQ(fileValue(file(), "MAIN_WINDOW_Y"), std::to_string(-kRounds));
    EXPECT_EQ(fileValue(file(), "ALWAYS_ON_TOP"), "false");
    EXPECT_EQ(fileValue(file(), "DBASE_VERSION"), "1.0." + std::to_string(kRounds));
    EXPECT_EQ(fileParameters(file()).size(), 66u);
}

// Control updates wait for the window thread, which may itself wait for the parameters lock: the
// lock must be free whenever a control is touched.
class LockCheckingUi : public ui::HeadlessUi {
public:
    // Checks the lock first and then does the normal work of the base class, so the controls still
    // behave as usual. setText does the same.
    void setChecked(ui::Handle window, bool checked) override
    {
        check();
        HeadlessUi::setChecked(window, checked);
    }
    void setText(ui::Handle window, const std::string& text) override
    {
        check();
        HeadlessUi::setText(window, text);
    }
    std::atomic<int> calls{0};
    std::atomic<int> heldElsewhere{0};

private:
    void check()
    {
        ++calls;
        // The attempt is made from another thread, because the calling thread may be the one that
        // holds the lock, and trying a standard mutex again from its owner is undefined. The join
        // makes the answer belong to this very control call.
        std::thread([this] {
            if (g_parametersMutex.try_lock())
                g_parametersMutex.unlock();
            else
                ++heldElsewhere;
        }).join();
    }
};

TEST_F(ParametersFile, ControlsAreUpdatedWithoutTheLockHeld)
{
    auto checking = std::make_shared<LockCheckingUi>();
    ui::setBackend(checking);
    const ui::Handle window = ui::createTopWindow("main", ui::Rect{});
    g_lastMessageWindow = window;
    // The controls are created again, because their handles must belong to windows of the checking
    // backend for its overrides to be called.
    for (auto* p : g_checkboxParameters)
        p->createCheckbox(window, 10);
    for (auto* p : g_comboParameters)
        p->window = ui::createComboBox(window, p->id, ui::Rect{});
    for (auto* p : g_editParameters)
        p->createEditBox(window, 0, 10);
    // Creating the controls may already set texts and check marks. Only the calls from here on are
    // to be counted.
    checking->calls = 0;

    // Three different paths touch the controls: creating a file, loading an existing one, and
    // saving all parameters.
    ASSERT_TRUE(gf_readParameters());
    ASSERT_FALSE(gf_readParameters());
    gf_saveParameters(false);
    ui::setBackend(nullptr);
    // At least one update for each of the 27 controls on each of the three paths, so 81 or more.
    // Without this, the zero below could simply mean that no control was touched.
    EXPECT_GT(checking->calls, 3 * (19 + 7 + 1) - 1);
    EXPECT_EQ(checking->heldElsewhere, 0);
    for (auto* p : g_checkboxParameters)
        p->window = ui::kNoWindow;
}

} // namespace
} // namespace qrv
