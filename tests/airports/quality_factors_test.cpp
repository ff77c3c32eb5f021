/*
 * Checks the two quality factors, real and soft, that are worked out from the stand table, and the
 * short text made from them. The calculation tests fill the table through lf_option and lf_stand
 * and read both factors back with lf_factors. The text test bypasses the stands and stores packed
 * factors directly in g_qualityFactors. Both are global state, so the fixture clears the stands
 * around each test and puts the start factors back.
 */
#include "airports/quality_factors.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "airports/apf_state.h"
#include "airports/stands.h"

namespace qrv {
namespace {

// The hours are indexes into the 48 half-hours of a day, not clock hours. An id of 0 marks the
// option as withdrawn.
StandOption lf_option(std::uint32_t day, std::initializer_list<int> hours, bool real = true, std::int32_t id = 1)
{
    StandOption o;
    o.airl = "SWR";
    o.type = "A320";
    for (int h : hours)
        o.hh.set(static_cast<std::size_t>(h));
    o.id = id;
    o.day = day;
    o.real = real ? 1 : 0;
    return o;
}

// Appends to the table, so stands add up within a test until gf_clearStands is called.
void lf_stand(double radiusMetres, std::vector<StandOption> options)
{
    gf_appendStand(gf_makeStand("S", std::move(options), 47.0, 8.0, 0.0, radiusMetres, false, false, false));
}

struct Factors {
    std::int32_t real;
    std::int32_t soft;
    bool operator==(const Factors&) const = default;
};

Factors lf_factors()
{
    const std::uint64_t f = gf_qualityFactors();
    return {gf_qfReal(f), gf_qfSoft(f)};
}

// GoogleTest finds this by its name and uses it to show failed comparisons as \"63/0\".
void PrintTo(const Factors& f, std::ostream* os)
{
    *os << f.real << "/" << f.soft;
}

class QualityFactorsTest : public testing::Test {
protected:
    QualityFactorsTest() { gf_clearStands(); }
    ~QualityFactorsTest() override
    {
        gf_clearStands();
        g_qualityFactors.store(kStartQualityFactors);
    }
};

TEST_F(QualityFactorsTest, NoOptionsGiveMinusOneForBothAndWithdrawnOnesZero)
{
    EXPECT_EQ(lf_factors(), (Factors{-1, -1}));
    lf_stand(20.0, {});
    EXPECT_EQ(lf_factors(), (Factors{-1, -1}));
    lf_stand(20.0, {lf_option(1, {3}, true, 0), lf_option(2, {4}, false, 0)}); // both withdrawn
    EXPECT_EQ(lf_factors(), (Factors{0, 0}));
}

TEST_F(QualityFactorsTest, OneTwentyMetreStandWithOneOptionGives63)
{
    // 10000 + 20 for the option + 100 for its day + 12.5 for its half-hour + 2 for its mark =
    // 10134.5, and times 0.00625 that is 63.34.
    lf_stand(20.0, {lf_option(1, {10})});
    EXPECT_EQ(lf_factors(), (Factors{63, 0}));
    lf_stand(20.0, {});
    EXPECT_EQ(lf_factors(), (Factors{32, 0})); // 31.67 rounded
}

TEST_F(QualityFactorsTest, TheStandWeightFollowsItsRadius)
{
    // One small (0.3) stand with the option and one large (1.0) stand without it: 10134.5 * 0.3 / 1.3.
    lf_stand(7.0, {lf_option(1, {10})});
    // Just above 10 m a stand already counts as large, while exactly 10 m, used further down, is
    // still medium.
    lf_stand(10.01, {});
    EXPECT_EQ(lf_factors(), (Factors{15, 0}));

    gf_clearStands();
    // A medium (1.5) stand with it and a large one without: 10134.5 * 1.5 / 2.5.
    lf_stand(10.0, {lf_option(1, {10}, false)});
    lf_stand(30.0, {});
    EXPECT_EQ(lf_factors(), (Factors{0, 38}));
}

TEST_F(QualityFactorsTest, OptionsAndMarksAreCappedAndTheFactorsClamped)
{
    // 300 options on every day in every half-hour: 10000 + 4000 + 700 + 600 + 1200 = 16500, 103 -> 100.
    std::vector<StandOption> many;
    for (int i = 0; i < 300; ++i) {
        StandOption o = lf_option(static_cast<std::uint32_t>(i % 7 + 1), {});
        o.hh.set();
        // Starts at 1, since id 0 would withdraw the option.
        o.id = i + 1;
        many.push_back(o);
    }
    lf_stand(20.0, many);
    EXPECT_EQ(lf_factors(), (Factors{100, 0}));

    // 200 options on one day in every half-hour: 4000 for the options, 600 of their 9600 marks:
    // (10000 + 4000 + 100 + 600 + 1200) * 0.00625 = 99.375.
    gf_clearStands();
    std::vector<StandOption> capped(200, lf_option(1, {}));
    for (std::size_t i = 0; i < capped.size(); ++i) {
        capped[i].id = static_cast<std::int32_t>(i + 1);
        capped[i].hh.set();
    }
    lf_stand(20.0, capped);
    EXPECT_EQ(lf_factors(), (Factors{99, 0}));

    // Days outside 1..7 count for nothing; half-hours count once however many options set them.
    gf_clearStands();
    lf_stand(20.0, {lf_option(0, {10}, false), lf_option(9, {10}, false, 2)});
    // 10000 + 40 + 0 + 12.5 + 4 = 10056.5 -> 62.85
    EXPECT_EQ(lf_factors(), (Factors{0, 63}));
}

TEST_F(QualityFactorsTest, TheTextShowsBothFactorsBelow45)
{
    // From 45 on the real factor stands alone; below that both are shown, each padded to two
    // characters.
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {kNoQualityFactors, "  "},
        {gf_packQualityFactors(44, 7), "44/ 7"},
        {gf_packQualityFactors(45, 7), "45"},
        {gf_packQualityFactors(100, 0), "100"},
        {gf_packQualityFactors(3, 12), " 3/12"},
        {gf_packQualityFactors(-1, 0), "-1/ 0"},
    };
    for (const auto& [factors, text] : cases) {
        g_qualityFactors.store(factors);
        EXPECT_EQ(gf_qualityText(), text);
    }
}

} // namespace
} // namespace qrv
