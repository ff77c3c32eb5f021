// Positions on a spherical earth whose great-circle minute of arc is one nautical mile.
#pragma once

#include "foundation/units.h"

namespace qrv {

struct LatLon {
    double lat = 0.0; // degrees, north positive
    double lon = 0.0; // degrees, east positive
};


double gf_distanceNm(const LatLon& a, const LatLon& b);
// Initial true bearing in radians, [0, 2pi).
double gf_bearing(const LatLon& from, const LatLon& to);
LatLon gf_destination(const LatLon& start, double bearingRad, double distanceFt);

} // namespace qrv
