// Controls of an aircraft in the simulator: client events queued for the simulator client thread's next
// frame. The throttle and flaps remember the last index given, so an unchanged setting is not sent again.
#pragma once

#include <cstdint>

#include "traffic/engine/aircraft.h"

namespace qrv {

// Index 0..4; 5 or more is remembered and sends nothing.
void gf_setThrottle(StaticAc& ac, std::uint32_t index);
// Index 0..4 (4 is retracted again); nothing for a Rotorcraft; above 4 an error line, nothing sent.
void gf_setFlaps(StaticAc& ac, std::uint32_t index);
// Sent on every call, nothing for a Rotorcraft.
void gf_setSpoilers(StaticAc& ac, std::uint32_t on);
void gf_setGear(StaticAc& ac, std::uint8_t down);
// Engines off, idle, flaps up, the lights of a parked aircraft.
void gf_setParkedState(StaticAc& ac);

} // namespace qrv
