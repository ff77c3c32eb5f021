// The airports subsystem's side of the stand operations and static parking that the live traffic engine
// calls (through StandServices, traffic/engine/neighbour_services.h). The stand operations for live
// aircraft are in live_stands.h and stand_learning.h; static parking and the park airports list here.
#pragma once

#include "airports/live_stands.h"
#include "airports/stand_learning.h"
#include "airports/static_aircraft.h"
#include "airports/static_parking.h"
#include "traffic/engine/neighbour_services.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qrv {

// The static parking's operations are in static_parking.h and static_aircraft.h.
void gf_saveMyParkAirport();

// StandServices filled with the operations above.
StandServices gf_airportStandServices();

} // namespace qrv
