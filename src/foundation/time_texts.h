// UTC time texts and the weekday-and-half-hour slot value.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace qrv {

// Low 32 bits weekday 1..7 (Monday 1), high 32 bits half-hour slot 0..47; a part that cannot be
// computed has all 32 bits set.
inline constexpr std::uint32_t kInvalidSlotPart = 0xFFFFFFFFu;

// "Www Mmm dd hh:mm:ss yyyy" or "Invalid time" (negative, after the year 3000, or not convertible).
std::string gf_utcTimeText(std::time_t t);
std::string gf_utcClockText();
std::string gf_dataClockText();
std::string gf_dateText();
std::uint64_t gf_dayAndHalfHour();
// The weekday-and-slot value of a given time.
std::uint64_t gf_dayAndHalfHourOf(std::time_t t);
// The time source: the traffic data time while the professional edition sends data, else the clock.
std::time_t gf_timeSource();

} // namespace qrv
