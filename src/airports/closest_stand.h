// The nearest stand of an airport's file to a position, read without touching the park airport's stand
// table. It tells two airports within 5 nm of the user apart (gf_closestAirport).
#pragma once

#include "foundation/geodesy.h"

#include <string>

namespace qrv {

// The distance that stands for "no stand found".
inline constexpr double kNoStandNm = 100.0;

// Distance in nautical miles from the position to the nearest stand of the airport's file, whose name
// goes into standName; kNoStandNm (and standName unchanged) when no stand was found.
double gf_readDestApfForClosestStand(const std::string& icao, LatLon position, std::string& standName);

} // namespace qrv
