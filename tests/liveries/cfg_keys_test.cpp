// Key values, key mentions, fltsim headers and the numbering check of aircraft.cfg lines.
#include "liveries/cfg_keys.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <span>
#include <string>

#include "liveries/scan_reports.h"
#include "support/temp_dir.h"
#include "foundation/log.h"

namespace qrv {
namespace {

struct KeyCase {
    std::string line;
    std::string key;
    std::string value; // "" = no value
};

TEST(CfgKeys, KeyValueTable)
{
    const KeyCase cases[] = {
        {"  Title = My Airline 737-800  ", "title", "My Airline 737-800"},
        {"title=Boeing 737 // old", "title", "Boeing 737 // old"},
        {"TITLE=X", "title", "X"},
        {"title=", "title", ""},
        {"title =   ", "title", ""},
        {"ui_title=Foo", "title", ""},
        {"title_x=Foo", "title", ""},
        {"title\t\t\t\t= Aerosoft A318 G-EUNA", "title", "Aerosoft A318 G-EUNA"},
        {"atc_parking_codes   \t\t= BAW", "atc_parking_codes", "BAW"},
        {"atc_parking_types\t\t= GATE,RAMP ", "atc_parking_types", "GATE,RAMP"},
        {"title = \"Just Flight 146-200 DCX\" ; Variation name", "title",
         "\"Just Flight 146-200 DCX\" ; Variation name"},
        {"\v\ftitle\v=\fX\v\f", "title", "X"},          // \s also covers VT and FF
        {"title=a\xC2\xA0", "title", "a\xC2\xA0"},       // a UTF-8 no-break space is no \s
        {"T\xC4\xB0TLE=x", "title", ""},                 // no folding beyond ASCII
        {"title=Foo\r", "title", "Foo"},                 // a CR at the end is blank
        {"title=\rFoo", "title", "Foo"},                 // so is one before the value
        {"title=Foo\rBar", "title", ""},                 // '.' does not take a CR inside the value
        {"title=Foo\nBar", "title", ""},
        {"title==x", "title", "=x"},
        {"title x=1", "title", ""},
        {"atc_id = N123", "atc_id", "N123"},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(lf_matchKeyValue(c.line, c.key), c.value) << c.line;
    }
}

TEST(CfgKeys, ReadersSetOnlyOnValue)
{
    std::string out = "kept";
    EXPECT_FALSE(lf_readTitle("title=   ", out));
    EXPECT_EQ(out, "kept");
    EXPECT_TRUE(lf_readModel("Model=\"\"", out));
    EXPECT_EQ(out, "\"\"");
    EXPECT_TRUE(lf_readSim("sim = b738", out));
    EXPECT_EQ(out, "b738");
    EXPECT_TRUE(lf_readTexture("texture=klm", out));
    EXPECT_TRUE(lf_readAtcParkingTypes("atc_parking_types=GATE", out));
    EXPECT_FALSE(lf_readAtcParkingTypes("atc_parking_type = RAMP", out)); // singular key
    EXPECT_EQ(lf_atcModelValue("atc_model ="), "");
    EXPECT_EQ(lf_atcModelValue("atc_model ==\"Model 407\""), "=\"Model 407\"");
    EXPECT_EQ(lf_atcParkingCodesValue("atc_parking_codes=KLMC,KLM"), "KLMC,KLM");
}

TEST(CfgKeys, PresenceTestsAreExactText)
{
    std::string id;
    for (const char* line : {"atc_id=N123", "atc_id = N123", "ATC_ID=N123"}) {
        EXPECT_TRUE(lf_readAtcId(line, id)) << line;
    }
    EXPECT_TRUE(lf_hasAtcIdKey("atc_id=N123"));
    EXPECT_TRUE(lf_hasAtcIdKey("//atc_id=N123"));
    EXPECT_FALSE(lf_hasAtcIdKey("atc_id = N123"));
    EXPECT_FALSE(lf_hasAtcIdKey("ATC_ID=N123"));
    EXPECT_TRUE(lf_hasAtcParkingTypesKey("x atc_parking_types"));
    EXPECT_FALSE(lf_hasAtcParkingTypesKey("ATC_PARKING_TYPES=GATE"));
    EXPECT_TRUE(lf_hasAtcParkingCodesKey("//atc_parking_codes=KLM"));
}

TEST(CfgKeys, HeaderNumbers)
{
    const std::pair<std::string, std::string> cases[] = {
        {"[fltsim.0]", "0"},
        {"  [FLTSIM.12]  ", "12"},
        {"[FltSim.007]", "007"},
        {"[Fltsim.3]\r", "3"},
        {"//[fltsim.1]", ""},
        {" //[fltsim.1]", "10000"},
        {"[fltsim.1] // old", "10000"},
        {"[fltsim.x]", "10000"},
        {"[fltsim.]", "10000"},
        {"[Fltsim.x]", ""},
        {"[fltsim.1", "10000"},
        {"[General]", ""},
        {"/", ""},
        {"", ""},
    };
    for (const auto& [line, number] : cases) {
        EXPECT_EQ(lf_fltsimNumber(line), number) << line;
    }
}

// The matchers must give exactly what a whole-line, case-insensitive ECMAScript match of the
// original patterns gives. std::regex serves as the reference here on short lines only (it recurses
// per character); the product never uses it.
std::string randomLine(std::mt19937& engine, std::span<const std::string> pieces)
{
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(0, 7);
    std::string line;
    for (int k = count(engine); k > 0; --k) {
        line += pieces[pick(engine)];
    }
    return line;
}

// The matchers must give exactly what a whole-line, case-insensitive ECMAScript match of the
// original patterns gives. std::regex serves as the reference here on short lines only (it recurses
// per character); the product never uses it.
TEST(CfgKeys, SameAsTheOriginalPatternsOnRandomLines)
{
    const std::regex titlePattern(R"(\s*(title)\s*=\s*(.*\S)\s*)", std::regex::icase);
    const std::regex headerPattern(R"(\s*(\[fltsim\.)(\d+)\]\s*)", std::regex::icase);
    const std::string keyPieces[] = {"title", "TiTle", "=", " ", "\t", "\r", "\n", "\v", "x", "\xC3\xA9", "/",
                                     "a b", ".", "\x0c"};
    const std::string headerPieces[] = {"[fltsim.", "[FLTSIM.", "[FltSim.", "7", "0", "]", " ", "\t", "\r", "/",
                                        "x", "."};
    std::mt19937 engine(12345);
    int titles = 0;
    int headers = 0;
    for (int n = 0; n < 20000; ++n) {
        const std::string line = randomLine(engine, keyPieces);
        std::smatch m;
        const std::string title = std::regex_match(line, m, titlePattern) ? m[2].str() : "";
        ASSERT_EQ(lf_matchKeyValue(line, "title"), title) << '"' << line << '"';
        titles += title.empty() ? 0 : 1;
    }
    for (int n = 0; n < 60000; ++n) {
        const std::string line = randomLine(engine, headerPieces);
        std::smatch m;
        std::string header;
        if (!line.starts_with("//")) {
            if (std::regex_match(line, m, headerPattern)) {
                header = m[2].str();
            } else if (line.find("[fltsim.") != std::string::npos || line.find("[FLTSIM.") != std::string::npos) {
                header = "10000";
            }
        }
        ASSERT_EQ(lf_fltsimNumber(line), header) << '"' << line << '"';
        headers += (header.empty() || header == "10000") ? 0 : 1;
    }
    // The generated lines must reach the matching paths, not only the easy misses.
    EXPECT_GT(titles, 100);
    EXPECT_GT(headers, 30);
}

TEST(CfgKeys, VeryLongLinesDoNotCrash)
{
    const std::string value(100000, 'x');
    EXPECT_EQ(lf_matchKeyValue("title = " + value + "  ", "title"), value);
    EXPECT_EQ(lf_matchKeyValue("title = " + value + "\rx", "title"), "");
    EXPECT_EQ(lf_fltsimNumber("[fltsim." + std::string(100000, '9') + "]"), std::string(100000, '9'));
    EXPECT_EQ(lf_fltsimNumber(std::string(100000, ' ')), "");
}

class NumberingCheck : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ScopedCwd cwd{dir.path()};
    const std::filesystem::path cfg{"lf/a/aircraft.cfg"};

    void SetUp() override { gf_openLog(); }
    void TearDown() override
    {
        gf_closeLogForTest();
        lf_clearScanCollections();
    }
    std::string log() const
    {
        gf_flushLog();
        return test::readFileBytes(dir / "Log.txt");
    }
};

TEST_F(NumberingCheck, LimitsGapsAndMissingHeaders)
{
    EXPECT_TRUE(lf_checkFltsimNumbers({"[fltsim.0]", "title=a", "[fltsim.10000]", "[fltsim.3]", "[fltsim.3]"}, cfg));
    EXPECT_TRUE(invalidCfgFiles.lines.empty());
    EXPECT_TRUE(emptyCfgFiles.lines.empty());

    EXPECT_FALSE(lf_checkFltsimNumbers({"[fltsim.0]", "[fltsim.10001]"}, cfg));
    EXPECT_EQ(invalidCfgFiles.snapshot(),
              std::list<std::string>{"lf/a/aircraft.cfg contains a [fltsim.x] section with a number < 0 or > 10000"});

    // A malformed header counts as 10000, which is allowed.
    EXPECT_TRUE(lf_checkFltsimNumbers({"[fltsim.x]"}, cfg));

    EXPECT_TRUE(lf_checkFltsimNumbers({"[General]", "atc_model=B738"}, cfg));
    EXPECT_EQ(emptyCfgFiles.snapshot(), std::list<std::string>{"lf/a/aircraft.cfg"});
}

TEST_F(NumberingCheck, NumberBeyond32BitsIsLoggedOnly)
{
    EXPECT_FALSE(lf_checkFltsimNumbers({"[fltsim.10001]", "[fltsim.99999999999]"}, cfg));
    EXPECT_NE(log().find("==> fltsim num [fltsim.99999999999] incorrect"), std::string::npos);
    EXPECT_TRUE(invalidCfgFiles.lines.empty());
    // Leading zeros keep a number small.
    EXPECT_TRUE(lf_checkFltsimNumbers({"[fltsim.00000000000000000007]"}, cfg));
}

} // namespace
} // namespace qrv
