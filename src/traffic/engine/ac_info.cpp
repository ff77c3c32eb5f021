// The AcInfo constructor: type data from the data base and the category's constants.
#include "traffic/engine/aircraft.h"

#include "dbase/dbase_queries.h"
#include "foundation/helpers.h"
#include "foundation/units.h"

namespace qrv {

namespace {
} // namespace

AcInfo::AcInfo(const FlightInfo& flight) : FlightInfo(flight)
{
    halfSpan = gf_halfWingspan(type);
    category = gf_aircraftCategory(type);
    flareTicks = flareTicksOf(category);
    settleTicks = settleTicksOf(category);
    rotationTicks = rotationTicksOf(category);
    climbOutTicks = climbOutTicksOf(category);
    // Each aircraft flies its pitches a little differently: up or down by exactly the percentage.
    rotationPitch = gf_randomVariation(rotationPitchDeg(category), 2.5) * kDeg2Rad;
    climbPitch = gf_randomVariation(climbPitchDeg(category), 5.0) * kDeg2Rad;
    groundTurnRate = groundTurnRateOf(category);
}

} // namespace qrv
