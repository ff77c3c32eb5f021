// Positions on a spherical earth whose great-circle minute of arc is one nautical mile.
#pragma once

namespace qrv {

struct LatLon {
    double lat = 0.0; // degrees, north positive
    double lon = 0.0; // degrees, east positive
};

inline constexpr double kDeg2Rad = 0.017453292519943295;
inline constexpr double kRad2Deg = 57.29577951308232;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kFeetPerNm = 6076.11549;

double gf_distanceNm(const LatLon& a, const LatLon& b);
// Initial true bearing in radians, [0, 2pi).
double gf_bearing(const LatLon& from, const LatLon& to);
LatLon gf_destination(const LatLon& start, double bearingRad, double distanceFt);

} // namespace qrv
