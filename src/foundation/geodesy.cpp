// Haversine distance, initial bearing and destination point on a sphere of radius 10800/pi nm.
#include "foundation/geodesy.h"

#include <algorithm>
#include <cmath>

namespace qrv {

namespace {
constexpr double kDistanceFactorNm = 6875.493541569878; // 21600/pi: twice the radius
constexpr double kFeetToArcRad = 4.787404208238998e-08;
} // namespace

double gf_distanceNm(const LatLon& a, const LatLon& b)
{
    const double phiA = a.lat * kDeg2Rad;
    const double phiB = b.lat * kDeg2Rad;
    const double sinDPhi = std::sin((phiB - phiA) / 2.0);
    const double sinDLam = std::sin((b.lon - a.lon) * kDeg2Rad / 2.0);
    double h = sinDPhi * sinDPhi + std::cos(phiB) * std::cos(phiA) * sinDLam * sinDLam;
    // Rounding can push h a hair outside [0, 1] for antipodal points; sqrt(1 - h) would then be NaN.
    h = std::clamp(h, 0.0, 1.0);
    return std::atan2(std::sqrt(h), std::sqrt(1.0 - h)) * kDistanceFactorNm;
}

double gf_bearing(const LatLon& from, const LatLon& to)
{
    const double phi1 = from.lat * kDeg2Rad;
    const double phi2 = to.lat * kDeg2Rad;
    const double dLam = (to.lon - from.lon) * kDeg2Rad;
    const double y = std::sin(dLam) * std::cos(phi2);
    const double x = std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dLam);
    double theta = std::atan2(y, x);
    if (theta < 0.0)
        theta += kTwoPi;
    if (theta >= kTwoPi) // -0 + 2pi rounds to 2pi
        theta = 0.0;
    return theta;
}

LatLon gf_destination(const LatLon& start, double bearingRad, double distanceFt)
{
    const double phi1 = start.lat * kDeg2Rad;
    const double lam1 = start.lon * kDeg2Rad;
    const double delta = distanceFt * kFeetToArcRad;
    const double sinPhi2 =
        std::clamp(std::sin(phi1) * std::cos(delta) + std::cos(phi1) * std::sin(delta) * std::cos(bearingRad), -1.0, 1.0);
    const double phi2 = std::asin(sinPhi2);
    double lam2 = lam1 + std::atan2(std::sin(bearingRad) * std::sin(delta) * std::cos(phi1),
                                    std::cos(delta) - std::sin(phi1) * sinPhi2);
    lam2 = std::remainder(lam2, kTwoPi);
    return {phi2 * kRad2Deg, lam2 * kRad2Deg};
}

} // namespace qrv
