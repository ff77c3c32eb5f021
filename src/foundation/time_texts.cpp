// UTC time texts ("Tue Mar 04 17:05:09 2025") and the weekday-and-half-hour slot.
#include "foundation/time_texts.h"

#include "foundation/rt_state.h"

#include <array>
#include <cmath>
#include <fmt/format.h>

namespace qrv {

namespace {

// Index 0 holds a placeholder, so weekdays 1..7 and months 1..12 index the tables directly.
constexpr std::array<const char*, 8> kDayNames = {"???", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 13> kMonthNames = {"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Okt", "Nov", "Dec"};
// 3001-01-01 00:00:00 UTC: times from then on are not converted.
constexpr std::time_t kEndOfYear3000 = 32535216000;

bool lf_utcFields(std::time_t t, std::tm& out)
{
    // The range also keeps the year at four digits, which the fixed offsets in lf_clockField and
    // gf_dateText rely on.
    if (t < 0 || t >= kEndOfYear3000)
        return false;
    return gmtime_r(&t, &out) != nullptr;
}

const char* lf_name(const auto& table, int index)
{
    return index >= 1 && index < static_cast<int>(table.size()) ? table[static_cast<std::size_t>(index)] : "???";
}

std::string lf_clockField(const std::string& timeText)
{
    // "hh:mm:ss yyyy" takes the last 13 characters, so in a 24-character text the clock starts at
    // 11. "Invalid time" has only 12 and gives the question marks.
    constexpr std::size_t kFromEnd = 13;
    constexpr std::size_t kLength = 8;
    if (timeText.size() < kFromEnd)
        return "??:??:??";
    return timeText.substr(timeText.size() - kFromEnd, kLength);
}

} // namespace

std::string gf_utcTimeText(std::time_t t)
{
    std::tm tm{};
    if (!lf_utcFields(t, tm))
        return "Invalid time";
    // tm_wday counts Sunday as 0, while the name table has it at 7.
    const int day = tm.tm_wday == 0 ? 7 : tm.tm_wday;
    return fmt::format("{:3} {:3} {:02} {:02}:{:02}:{:02} {:4}", lf_name(kDayNames, day),
                       lf_name(kMonthNames, tm.tm_mon + 1), tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                       tm.tm_year + 1900);
}

std::time_t gf_timeSource()
{
    if (g_rtProfessional.load()) {
        const double dataTime = g_rtLatestDataTime.load();
        // A value within 1 of zero counts as no data time and falls through to the system clock.
        // The negated comparison lets NaN in as well, since NaN < 1.0 is false, so NaN ends as -1
        // and not as the clock.
        if (!(std::fabs(dataTime) < 1.0)) {
            // Whatever the traffic application sent: a value that is no convertible time stays a failed
            // conversion (-1) rather than a cast of NaN or of an out-of-range number.
            if (!std::isfinite(dataTime) || dataTime < 0.0 || dataTime >= static_cast<double>(kEndOfYear3000))
                return static_cast<std::time_t>(-1);
            return static_cast<std::time_t>(dataTime);
        }
    }
    return std::time(nullptr);
}

std::string gf_utcClockText()
{
    return lf_clockField(gf_utcTimeText(std::time(nullptr)));
}

std::string gf_dataClockText()
{
    return lf_clockField(gf_utcTimeText(gf_timeSource()));
}

std::string gf_dateText()
{
    const std::string t = gf_utcTimeText(std::time(nullptr));
    // A full text has 24 characters; the shorter "Invalid time" is returned unchanged. "Tue Mar 04
    // 17:05:09 2025" gives "Mar 04, 2025".
    if (t.size() < 24)
        return t;
    return fmt::format("{}, {}", t.substr(4, 6), t.substr(20, 4));
}

std::uint64_t gf_dayAndHalfHourOf(std::time_t t)
{
    std::tm tm{};
    std::uint32_t weekday = kInvalidSlotPart;
    std::uint32_t slot = kInvalidSlotPart;
    if (lf_utcFields(t, tm)) {
        weekday = tm.tm_wday == 0 ? 7u : static_cast<std::uint32_t>(tm.tm_wday);
        // The slot turns over 30 seconds before the half hour: 17:29:29 gives 34, 17:29:30 gives
        // 35. The full hour has no such lead, so 17:59:59 is still 35.
        const bool secondHalf = tm.tm_min > 29 || (tm.tm_min == 29 && tm.tm_sec >= 30);
        slot = static_cast<std::uint32_t>(2 * tm.tm_hour + (secondHalf ? 1 : 0)) % 48u;
    }
    return static_cast<std::uint64_t>(weekday) | (static_cast<std::uint64_t>(slot) << 32);
}

std::uint64_t gf_dayAndHalfHour()
{
    return gf_dayAndHalfHourOf(gf_timeSource());
}

} // namespace qrv
