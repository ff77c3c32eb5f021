// The air half of the motion model with take-off and landing: retiming in the air, vertical rate,
// pitch, heading and bank from the samples, the configuration by height and vertical speed, the
// take-off run, rotation and climb-out, and the approach and flare down to touchdown.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "traffic/engine/aircraft.h"

namespace qrv {

// Lights in the order NAV, BEACON, LANDING, TAXI, STROBES, LOGO, CABIN (1 on, 0 off).
using LightSet = std::array<std::uint32_t, 7>;
void gf_setAcLights(const LiveAc& ac, const LightSet& lights);

// Pre-step in the air: retimes sample 1 from the distance and the speed.
void airRetime(LiveAc& ac);
// The air step after the per-tick position increments are set.
void airStep(LiveAc& ac);
// A ground report at take-off speed starts the take-off run.
void startTakeOffRoll(LiveAc& ac);
// Lift-off detected by the ground step (which has set stepAlt): rotation starts.
void startTakeOff(LiveAc& ac);

// Parts of the per-tick advance: the take-off sequence (state take_off), and the flare, settling and
// ordinary attitude update (other states).
void takeOffAdvance(LiveAc& ac);
void flareAndAttitudeAdvance(LiveAc& ac);

// The touchdown the reports show ahead: the index of the first sample on the ground when the front is
// in the air and every sample from that one on is on the ground (a landing, not a low pass).
std::optional<std::size_t> gf_touchdownSample(const LiveAc& ac);
// The elevation of that touchdown's field is known (the park airport's, or the terrain under the
// aircraft).
bool gf_touchdownFieldKnown(const LiveAc& ac);
// The reports' altitudes are pressure altitudes, off by the day's pressure: the offset in feet that puts
// their altitude at the touchdown they show on its field (within 600 ft). 0 without a touchdown ahead
// or with its field unknown.
double gf_touchdownAltOffset(const LiveAc& ac);

// Helpers.
void approachConfig(LiveAc& ac);
void lowAltConfig(LiveAc& ac);
double descentRate(const LiveAc& ac); // feet per minute, at most -600
void climbToNext(LiveAc& ac);
bool liftOffAt(LiveAc& ac, std::size_t k);
void bankRate(LiveAc& ac, double dh, std::int32_t n);
bool allAboveLiftOff(const LiveAc& ac);

} // namespace qrv
