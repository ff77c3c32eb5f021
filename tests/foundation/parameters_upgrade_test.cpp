// The parameters step of a run's start-up against files of older, equal and newer versions, in a
// temporary program folder with the leftovers of older versions in it.
#include "foundation/parameters_upgrade.h"

#include "foundation/parameters_file.h"
#include "parameters_test_support.h"

#include <optional>

namespace qrv {
namespace {

namespace fs = std::filesystem;
using test::fileParameters;
using test::fileValue;
using test::writeParametersFile;

// One start-up case: the version stored in the file and what gf_setupParameters() must make of it.
// No row sets both replaced and cleaned, and the test body relies on that when it checks what
// became of the LOG elements.
struct Scenario {
    const char* name;
    std::optional<std::string> stored; // PROGRAM_VERSION in the file; none: no element
    bool updateLine;                   // "This is a version update from ..."
    const char* oldText;               // the old version in that line
    bool replaced;                     // too old: file replaced by defaults
    bool cleaned;                      // obsolete keys and files removed
};

// The rows sit on both sides of the limits. 11.0.1 is replaced while 11.0.2 is still converted,
// and 11.9.20 counts as older than 11.10.8, which a comparison as text would turn round because
// '9' sorts after '1'. A text that is no version is treated as 0.0.0 and so as too old, whereas an
// absent or empty version starts no upgrade.
const Scenario kScenarios[] = {
    {"current", "11.10.8", false, "", false, false},
    {"too_old", "11.0.1", true, "11.0.1", true, false},
    {"oldest_convertible", "11.0.2", true, "11.0.2", false, true},
    {"older", "11.9.20", true, "11.9.20", false, true},
    {"newer", "12.0.0", false, "", false, false},
    {"no_version", std::nullopt, false, "", false, false},
    {"empty_version", "", false, "", false, false},
    {"unreadable_version", "eleven", true, "0.0.0", true, false},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Scenario. Without it a failing case would be printed as raw bytes.
void PrintTo(const Scenario& s, std::ostream* os)
{
    *os << s.name;
}

class Upgrade : public test::ParametersFixture, public ::testing::WithParamInterface<Scenario> {
protected:
    // The program folder is the parent of the data folder, so the leftovers lie beside "data" and
    // not among the parameter files.
    fs::path program() const { return log_.folder(); }

    // Mixes entries the clean-up must take with near misses it must leave. EHAM.xml and EHAM.XML
    // are two files only where file names are case-sensitive; elsewhere the second write would
    // land in the first file.
    void makeLeftovers()
    {
        fs::create_directories(program() / "TO_BE_LEARNED_OFFLINE" / "sub");
        test::writeFileBytes(program() / "TO_BE_LEARNED_OFFLINE" / "sub" / "x.txt", "x");
        test::writeFileBytes(program() / "versions.json", "{}");
        test::writeFileBytes(program() / "EHAM.xml", "<a/>");
        test::writeFileBytes(program() / "EHAM.XML", "<a/>");
        test::writeFileBytes(program() / "EDDFX.xml", "<a/>");
        // A folder whose name fits the pattern of the airport files, to show that the kind of
        // entry counts as well as the name.
        fs::create_directories(program() / "ABCD.xml");
        fs::create_directories(program() / "input");
        test::writeFileBytes(program() / "input" / "airports_p3d.xml", "<a/>");
        test::writeFileBytes(program() / "input" / "LFPG.xml", "<a/>");
        // This folder and TO_BE_LEARNED_OFFLINE are not empty, so a removal that handles just
        // empty folders would fail the test.
        fs::create_directories(program() / "new_version");
        test::writeFileBytes(program() / "new_version" / "README.txt", "r");
    }
};

TEST_P(Upgrade, Scenario)
{
    const Scenario& s = GetParam();
    // The values are chosen to tell the outcomes apart: RANGE is 20 where a new file has 40,
    // SCAN_LIVERIES is off where a new file switches it on, and LOG stands twice to show how many
    // elements one removal takes.
    test::NameValues values{{"RANGE", "20"}, {"SCAN_LIVERIES", "false"}, {"LOG", "1"}, {"LOG", "2"},
                            {"MSFS_2020", "false"}};
    // An empty stored version still adds an element; only std::nullopt leaves the element out.
    if (s.stored)
        values.emplace_back("PROGRAM_VERSION", *s.stored);
    // The file and the leftovers must both be in place before gf_setupParameters(), which does its
    // reading and cleaning in that one call.
    writeParametersFile(file(), values);
    makeLeftovers();

    gf_setupParameters();

    const auto logged = [&](const std::string& line) { return log_.contains(line); };
    EXPECT_EQ(logged(std::string("This is a version update from ") + s.oldText + " -> 11.10.8"), s.updateLine);
    // This holds for the replaced cases too: the file then says 40 while the running program goes
    // on with the 20 it had read.
    EXPECT_EQ(RANGE.value, 20) << "values read stay in force for this run";
    EXPECT_FALSE(SCAN_LIVERIES.value) << "only a new file switches the scans on";
    EXPECT_EQ(PROGRAM_VERSION.value(), "11.10.8");

    if (s.replaced) {
        EXPECT_TRUE(logged("Your previous version was too old to convert the old text box parameters to the "
                           "newdropbox values."));
        EXPECT_TRUE(logged("Marelby_P3D re-starts with default parameter values ..."));
        EXPECT_EQ(fileValue(file(), "RANGE"), "40");
        EXPECT_EQ(fileValue(file(), "LOG"), "<missing>");
        // The number of elements in a file of defaults. It has to follow when a parameter that is
        // saved there is added or dropped.
        EXPECT_EQ(fileParameters(file()).size(), 66u);
        // The user's old file is kept (as the load wrote it back, with the new version stored).
        const auto kept = fileParameters(dataFolder() / "parameters0.xml");
        // Stops here on an empty list, because front() on an empty vector is undefined.
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(kept.front(), (std::pair<std::string, std::string>{"RANGE", "20"}));
    } else {
        EXPECT_EQ(fileValue(file(), "RANGE"), "20");
        EXPECT_EQ(fileValue(file(), "PROGRAM_VERSION"), "11.10.8");
        EXPECT_FALSE(fs::exists(dataFolder() / "parameters0.xml"));
    }

    if (s.cleaned) {
        EXPECT_TRUE(logged("Parameter 'LOG' removed"));
        EXPECT_TRUE(logged("Parameter 'MSFS_2020' removed"));
        EXPECT_FALSE(logged("Parameter 'PARK_FAKE' removed")) << "absent keys are not logged";
        // LOG was stored as 1 and then 2. Removing one element takes the 1, so the lookup, which
        // returns the first match, now finds the 2.
        EXPECT_EQ(fileValue(file(), "LOG"), "2") << "one upgrade removes the first of two";
        EXPECT_EQ(fileValue(file(), "MSFS_2020"), "<missing>");
        // The clean-up logs the folder it works in, here the current folder of the process.
        EXPECT_TRUE(logged(fs::current_path().string()));
        EXPECT_FALSE(fs::exists(program() / "TO_BE_LEARNED_OFFLINE"));
        EXPECT_FALSE(fs::exists(program() / "versions.json"));
        EXPECT_FALSE(fs::exists(program() / "EHAM.xml"));
        EXPECT_FALSE(fs::exists(program() / "input" / "airports_p3d.xml"));
        EXPECT_FALSE(fs::exists(program() / "new_version"));
    } else {
        EXPECT_FALSE(logged("Parameter 'LOG' removed"));
        // A replaced file has no LOG element left, as checked above, so the old first value can be
        // expected only where the file was kept.
        if (!s.replaced) {
            EXPECT_EQ(fileValue(file(), "LOG"), "1");
        }
        EXPECT_TRUE(fs::exists(program() / "TO_BE_LEARNED_OFFLINE"));
        EXPECT_TRUE(fs::exists(program() / "versions.json"));
        EXPECT_TRUE(fs::exists(program() / "EHAM.xml"));
        EXPECT_TRUE(fs::exists(program() / "new_version"));
    }
    // Never removed: other letter case, other stem lengths, folders, files in sub-folders.
    EXPECT_TRUE(fs::exists(program() / "EHAM.XML"));
    EXPECT_TRUE(fs::exists(program() / "EDDFX.xml"));
    EXPECT_TRUE(fs::is_directory(program() / "ABCD.xml"));
    EXPECT_TRUE(fs::exists(program() / "input" / "LFPG.xml"));
}

// The scenario name becomes part of the test name. GoogleTest accepts letters, digits and
// underscores there and wants each name once, which new rows have to respect.
INSTANTIATE_TEST_SUITE_P(Versions, Upgrade, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

class SetupParameters : public test::ParametersFixture {};

// No parameter file is written before the call, so this is the first start. Both scans are set to
// false beforehand, since otherwise a true afterwards would prove nothing.
TEST_F(SetupParameters, NewFileSwitchesBothScansOn)
{
    SCAN_LIVERIES.value = false;
    SCAN_AIRPORTS.value = false;
    test::writeFileBytes(log_.folder() / "versions.json", "{}");
    gf_setupParameters();
    EXPECT_TRUE(SCAN_LIVERIES.value);
    EXPECT_TRUE(SCAN_AIRPORTS.value);
    // The check boxes must follow the values, or the window would show the scans as off while they
    // run.
    EXPECT_TRUE(ui::isChecked(SCAN_LIVERIES.window));
    EXPECT_TRUE(ui::isChecked(SCAN_AIRPORTS.window));
    EXPECT_EQ(fileValue(file(), "SCAN_LIVERIES"), "true");
    EXPECT_EQ(fileValue(file(), "PROGRAM_VERSION"), "11.10.8");
    // The new file already carries 11.10.8, yet the value in memory stays empty during this first
    // run.
    EXPECT_EQ(PROGRAM_VERSION.value(), "") << "the upgrade is not called";
    // The leftover is still there: a first start does not clean the program folder.
    EXPECT_TRUE(fs::exists(log_.folder() / "versions.json"));
    for (const auto& line : log_.lines())
        EXPECT_EQ(line.find("This is a version update"), std::string::npos);
}

// Goes through the three outcomes in turn: no file at all, a file without the key, and a file with
// it. Only the last returns true and logs the removal. The key can be given as a parameter object
// or as plain text.
TEST_F(SetupParameters, RemoveParameterWithoutFileOrKey)
{
    EXPECT_FALSE(gf_removeParameter(RANGE));
    writeParametersFile(file(), {{"RANGE", "20"}});
    EXPECT_FALSE(gf_removeParameter("LOG"));
    EXPECT_TRUE(gf_removeParameter(RANGE));
    EXPECT_TRUE(fileParameters(file()).empty());
    EXPECT_TRUE(log_.contains("Parameter 'RANGE' removed"));
}

} // namespace
} // namespace qrv
