// Unit conversions, one spelling each. Angles are radians in memory and degrees in files and on the
// wire; distances are nautical miles in memory, metres in files and requests, feet for heights.
#pragma once

namespace qrv {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 2.0 * kPi;
inline constexpr double kDeg2Rad = kPi / 180.0;
inline constexpr double kRad2Deg = 180.0 / kPi;

inline constexpr double kMetresPerNm = 1852.0;
inline constexpr double kNmPerMetre = 1.0 / kMetresPerNm;
inline constexpr double kMetresPerFoot = 0.3048;
inline constexpr double kFeetPerMetre = 1.0 / kMetresPerFoot;
inline constexpr double kFeetPerNm = kMetresPerNm / kMetresPerFoot;

} // namespace qrv
