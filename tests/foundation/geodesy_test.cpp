/*
 * Checks distance, bearing and destination on the sphere against tables of known results, then
 * against one another. Positions are in degrees, bearings in radians clockwise from north,
 * distances in nautical miles, and the way to a destination in feet. The last test feeds a
 * computed destination back into the other two functions, so they must share one earth model.
 */
#include "foundation/geodesy.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qrv {
namespace {

// copysign moves the minutes away from zero: -118 degrees 24 minutes becomes -118.4, where plain
// addition would give -117.6. The sign is taken from the degrees.
LatLon dms(double latDeg, double latMin, double lonDeg, double lonMin)
{
    return {latDeg + std::copysign(latMin / 60.0, latDeg), lonDeg + std::copysign(lonMin / 60.0, lonDeg)};
}

TEST(Geodesy, DistanceTable)
{
    struct Case { LatLon a, b; double nm; double tol; };
    // One degree of a great circle is 60 nm, so half the circle is 180 * 60 = 10800.
    const Case cases[] = {
        {{12.5, 7.25}, {12.5, 7.25}, 0.0, 1e-12},
        {{0, 0}, {0, 1}, 60.0, 1e-9},
        {{0, 0}, {0, 180}, 10800.0, 1e-9},
        {{45, 10}, {-45, -170}, 10800.0, 1e-6}, // antipodes: never NaN
        {{90, 0}, {-90, 0}, 10800.0, 1e-6},
        // Public worked example: LAX 33 57N 118 24W to JFK 40 38N 73 47W, about 2144 nm.
        {dms(33, 57, -118, 24), dms(40, 38, -73, 47), 2144.0, 1.0},
    };
    for (const auto& c : cases) {
        const double d = gf_distanceNm(c.a, c.b);
        EXPECT_FALSE(std::isnan(d));
        EXPECT_NEAR(d, c.nm, c.tol) << c.a.lat << "," << c.a.lon << " -> " << c.b.lat << "," << c.b.lon;
    }
}

TEST(Geodesy, BearingTable)
{
    struct Case { LatLon to; double rad; };
    // Results lie in [0, 2 pi), so west is 3 pi / 2 and not -pi / 2. Two equal points have no
    // direction and give 0.
    const Case cases[] = {
        {{1, 0}, 0.0}, {{0, 1}, kPi / 2}, {{-1, 0}, kPi}, {{0, -1}, 3 * kPi / 2}, {{0, 0}, 0.0},
    };
    for (const auto& c : cases) {
        const double b = gf_bearing({0, 0}, c.to);
        EXPECT_NEAR(b, c.rad, 1e-12) << c.to.lat << "," << c.to.lon;
        EXPECT_GE(b, 0.0);
        EXPECT_LT(b, kTwoPi);
    }
    const double laxJfk = gf_bearing(dms(33, 57, -118, 24), dms(40, 38, -73, 47)) * kRad2Deg;
    EXPECT_NEAR(laxJfk, 66.0, 0.5);
}

TEST(Geodesy, DestinationTable)
{
    struct Case { LatLon start; double bearingRad; double feet; LatLon expected; };
    // Longitudes are brought back into -180 to 180: 179.5 plus 1 degree gives -179.5, and a start
    // at 190 becomes -170 even with no distance to go. A negative distance leads backwards.
    const Case cases[] = {
        {{0, 0}, 0.0, kFeetPerNm, {1.0 / 60.0, 0}},
        {{0, 0}, kPi / 2, 60 * kFeetPerNm, {0, 1}},
        {{0, 179.5}, kPi / 2, 60 * kFeetPerNm, {0, -179.5}},
        {{10, 190}, 1.0, 0.0, {10, -170}},
        {{0, 0}, 0.0, -kFeetPerNm, {-1.0 / 60.0, 0}},
    };
    for (const auto& c : cases) {
        const auto p = gf_destination(c.start, c.bearingRad, c.feet);
        EXPECT_NEAR(p.lat, c.expected.lat, 1e-9);
        EXPECT_NEAR(p.lon, c.expected.lon, 1e-9);
        EXPECT_LE(std::fabs(p.lon), 180.0);
    }
}

TEST(Geodesy, DestinationAndDistanceAgree)
{
    const LatLon zurich{47.4647, 8.5492};
    // Steps of 0.7 give nine bearings from 0 to 5.6, spread over all four quadrants.
    for (double brg = 0.0; brg < kTwoPi; brg += 0.7) {
        const auto p = gf_destination(zurich, brg, 12.0 * kFeetPerNm);
        EXPECT_NEAR(gf_distanceNm(zurich, p), 12.0, 1e-6);
        EXPECT_NEAR(gf_bearing(zurich, p), brg, 1e-6);
    }
}

} // namespace
} // namespace qrv
