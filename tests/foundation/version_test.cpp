/*
 * Checks how version texts, dotted or JSON, are turned into three numbers, and how versions
 * compare and print. A text that cannot be read gives 0.0.0 instead of an exception, so the log is
 * what tells a refusal from a real zero. The fixture therefore opens a fresh log in a temporary
 * folder for each test, and the table test looks only at what each case added to it.
 */
#include "foundation/log.h"
#include "foundation/version.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

class VersionTest : public testing::Test {
protected:
    void SetUp() override
    {
        gf_closeLogForTest();
        gf_openLog();
    }
    void TearDown() override { gf_closeLogForTest(); }
    std::string logText()
    {
        gf_flushLog();
        return test::readFileBytes("Log.txt");
    }
    test::TempDir dir;
    // Must stay declared after dir: it needs the folder's path, and being destroyed first it
    // leaves the folder before that is removed.
    test::ScopedCwd cwd{dir.path()};
};

TEST_F(VersionTest, Table)
{
    struct Case { std::string text; VersionData expected; const char* logged; };
    // Leading zeros are read as decimal, and blanks are accepted around JSON but not before a
    // dotted text. 4294967296 is 2 to the 32nd, which would wrap to 0 in 32 bits, so only the
    // expected log line shows that it was refused.
    const Case cases[] = {
        {"11.10.8", {11, 10, 8}, nullptr},
        {"011.010.008", {11, 10, 8}, nullptr},
        {"", {0, 0, 0}, nullptr},
        {" 11.10.8", {0, 0, 0}, "VersionData exception: invalid version format"},
        {"v11.10.8", {0, 0, 0}, "VersionData exception: invalid version format"},
        {"11.10", {0, 0, 0}, "VersionData exception: invalid version format"},
        {"11.10.8.1", {0, 0, 0}, "VersionData exception: invalid version format"},
        {"99999999999.1.1", {0, 0, 0}, "VersionData exception: parse error in version string"},
        {R"({"major": 11, "minor": 10, "patch": 8})", {11, 10, 8}, nullptr},
        {" \t{\"major\":11,\"minor\":10,\"patch\":8}\r\n", {11, 10, 8}, nullptr},
        {R"({"major": "11"})", {0, 0, 0}, nullptr},
        {R"({"major": 4294967296, "minor": 1})", {0, 0, 0}, "parse error in version string"},
        {R"({"major": -4294967296})", {0, 0, 0}, "parse error in version string"},
        {"{", {0, 0, 0}, "VersionData exception: [json.exception.parse_error"},
        {"[1,2,3]", {0, 0, 0}, "invalid version format"},
    };
    for (const auto& c : cases) {
        const auto before = logText().size();
        const VersionData v(c.text);
        EXPECT_EQ(v, c.expected) << c.text;
        const auto added = logText().substr(before);
        if (c.logged)
            EXPECT_NE(added.find(c.logged), std::string::npos) << c.text << " logged: " << added;
        else
            EXPECT_TRUE(added.empty()) << c.text << " logged: " << added;
    }
}

TEST_F(VersionTest, VeryLongTextsAreRejectedWithoutHarm)
{
    const std::string digits(1'000'000, '1');
    EXPECT_EQ(VersionData(digits + ".1.1"), VersionData());
    EXPECT_EQ(VersionData(std::string(500'000, '[')), VersionData());
    // Balanced brackets, so this nesting is valid JSON, unlike the line before; code that recursed
    // once per level could exhaust the stack.
    EXPECT_EQ(VersionData("{\"a\":" + std::string(200'000, '[') + std::string(200'000, ']') + "}"), VersionData());
}

TEST(Version, OrderAndText)
{
    // Parts compare as numbers, since as text "9" would sort after "10", and the minor number
    // decides before the patch.
    EXPECT_GT(VersionData(11, 10, 8), VersionData(11, 9, 20));
    EXPECT_FALSE(VersionData(11, 10, 8) > VersionData(11, 10, 8));
    EXPECT_LT(VersionData(-1, 0, 0), VersionData(0, 0, 0));
    EXPECT_EQ(g_programVersion.toString(), "11.10.8");
}

} // namespace
} // namespace qrv
