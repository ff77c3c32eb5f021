// Weather datagrams of the traffic application (UDP, the weather port): one JSON object per datagram,
// of which only "QNH" is read, e.g. {"ICAO":"LSZH","QNH":1017,"temp":4}.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qrv {

inline constexpr std::int32_t kStandardQnhHpa = 1013;
inline constexpr std::int32_t kMinQnhHpa = 900;
inline constexpr std::int32_t kMaxQnhHpa = 1100;
// A value above kMaxQnhHpa is hundredths of inches of mercury; this many hPa per unit.
inline constexpr double kHpaPerHundredthInHg = 0.33865307;

// The published QNH in hPa, read by the motion model; 1013 at start and after a reset of the live tables.
extern std::atomic<std::int32_t> g_qnh;

// The QNH in hPa that a datagram gives (converted and clamped), or nothing when it gives none; every
// reason for nothing is logged ("no QNH {}", "QNH string parse error: {} in {}", "Exception {}, in {}").
// Never throws.
std::optional<std::int32_t> gf_qnhFromDatagram(std::string_view datagram);

// The weather reader's handling of one datagram: publishes the QNH (lastQnh, g_qnh, the panel, a stale
// weather state back to receiving) unless it repeats the last published one; 1013 is never held back.
// Never throws.
void gf_processWeatherDatagram(std::string_view datagram, std::atomic<std::int32_t>& lastQnh);

} // namespace qrv
