/*
 * Checks how instants become texts and weekday and half-hour numbers, both for times passed in and
 * for the program's own time source. The packed result carries the weekday in its low 32 bits and
 * the slot in its high 32, and two helpers take it apart. The time source depends on two globals,
 * the edition flag and the latest data time, so the tests that set them share a fixture that puts
 * them back.
 */
#include "foundation/rt_state.h"
#include "foundation/time_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

namespace qrv {
namespace {

// 2025-03-03 is a Monday.
constexpr std::time_t kMonday20250303 = 1740960000;

std::uint32_t weekdayOf(std::uint64_t v) { return static_cast<std::uint32_t>(v & 0xFFFFFFFFu); }
std::uint32_t slotOf(std::uint64_t v) { return static_cast<std::uint32_t>(v >> 32); }

TEST(TimeTexts, UtcTimeText)
{
    EXPECT_EQ(gf_utcTimeText(0), "Thu Jan 01 00:00:00 1970");
    EXPECT_EQ(gf_utcTimeText(kMonday20250303 + 86400 + 17 * 3600 + 5 * 60 + 9), "Tue Mar 04 17:05:09 2025");
    EXPECT_EQ(gf_utcTimeText(1728000000), "Fri Okt 04 00:00:00 2024");
    EXPECT_EQ(gf_utcTimeText(-1), "Invalid time");
    EXPECT_EQ(gf_utcTimeText(std::numeric_limits<std::time_t>::max()), "Invalid time");
    // The range ends between these two neighbours: a valid text has 24 characters, and one second
    // later the conversion is refused.
    EXPECT_EQ(gf_utcTimeText(32535215999).size(), 24u); // the last second of the year 3000
    EXPECT_EQ(gf_utcTimeText(32535216000), "Invalid time");
}

TEST(TimeTexts, HalfHourSlotBoundaries)
{
    struct Case { int day; int h, m, s; std::uint32_t weekday, slot; };
    // Weekdays run from 1 for Monday to 7 for Sunday, so day 7 wraps to 1. The slot is twice the
    // hour, plus one from 29:30 on, not from 30:00: 10:29:29 gives 20, 10:29:30 gives 21 and
    // 11:00:00 gives 22.
    const Case cases[] = {
        {0, 10, 29, 29, 1, 20}, {0, 10, 29, 30, 1, 21}, {0, 10, 59, 59, 1, 21}, {0, 11, 0, 0, 1, 22},
        {0, 23, 29, 29, 1, 46}, {0, 23, 29, 30, 1, 47}, {1, 0, 0, 0, 2, 0},     {6, 12, 0, 0, 7, 24},
        {7, 0, 0, 0, 1, 0},
    };
    for (const auto& c : cases) {
        const std::time_t t = kMonday20250303 + c.day * 86400 + c.h * 3600 + c.m * 60 + c.s;
        const auto v = gf_dayAndHalfHourOf(t);
        EXPECT_EQ(weekdayOf(v), c.weekday) << c.day << " " << c.h << ":" << c.m << ":" << c.s;
        EXPECT_EQ(slotOf(v), c.slot) << c.day << " " << c.h << ":" << c.m << ":" << c.s;
    }
    const auto bad = gf_dayAndHalfHourOf(-5);
    EXPECT_EQ(weekdayOf(bad), kInvalidSlotPart);
    EXPECT_EQ(slotOf(bad), kInvalidSlotPart);
}

class TimeSourceTest : public testing::Test {
protected:
    void TearDown() override
    {
        g_rtProfessional = false;
        g_rtLatestDataTime = 0.0;
    }
};

TEST_F(TimeSourceTest, DataTimeOnlyForTheProfessionalEditionWithData)
{
    const std::time_t earlier = kMonday20250303 + 6 * 86400 + 3600; // a Sunday, 01:00
    g_rtLatestDataTime = static_cast<double>(earlier) + 0.75;
    EXPECT_NE(gf_timeSource(), earlier); // standard edition: the clock
    g_rtProfessional = true;
    EXPECT_EQ(gf_timeSource(), earlier);
    EXPECT_EQ(weekdayOf(gf_dayAndHalfHour()), 7u);
    EXPECT_EQ(slotOf(gf_dayAndHalfHour()), 2u);
    EXPECT_EQ(gf_dataClockText(), "01:00:00");
    g_rtLatestDataTime = 0.4; // truncates to 0: no data yet
    // With no data the professional edition falls back to the clock. The tolerance covers the
    // second ticking over between the two readings.
    EXPECT_LE(std::abs(gf_timeSource() - std::time(nullptr)), 2);
}

TEST_F(TimeSourceTest, NonFiniteOrOutOfRangeDataTimeIsAFailedConversion)
{
    g_rtProfessional = true;
    // Unlike 0.4 above, these do not fall back to the clock: both halves carry the invalid mark.
    // -3.0 fits a time_t but is refused as negative.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -1e300, 1e300, -3.0}) {
        g_rtLatestDataTime = bad;
        const auto v = gf_dayAndHalfHour();
        EXPECT_EQ(weekdayOf(v), kInvalidSlotPart) << bad;
        EXPECT_EQ(slotOf(v), kInvalidSlotPart) << bad;
        EXPECT_NO_THROW(gf_dataClockText());
        EXPECT_EQ(gf_dataClockText().size(), 8u);
    }
}

TEST(TimeTexts, ClockAndDateTextForms)
{
    EXPECT_TRUE(std::regex_match(gf_utcClockText(), std::regex(R"(\d\d:\d\d:\d\d)")));
    EXPECT_TRUE(std::regex_match(gf_dateText(), std::regex(R"([A-Z][a-z]{2} \d\d, \d{4})"))) << gf_dateText();
}

} // namespace
} // namespace qrv
