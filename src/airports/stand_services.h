// The airports subsystem's side of the stand operations and static parking that the live traffic engine
// calls (through StandServices, traffic/engine/neighbour_services.h). The stand operations for live
// aircraft are in live_stands.h and stand_learning.h; static parking and the park airports list here.
#pragma once

#include "airports/live_stands.h"
#include "airports/stand_learning.h"
#include "traffic/engine/neighbour_services.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qrv {

void gf_reserveParkingTables();
void gf_clearParkingTables();
bool gf_staticCandidatesRemain();
void lf_detcs();
void gf_dropStaticCandidatesAt(std::uint32_t standId);
void gf_saveMyParkAirport();

// StandServices filled with the operations above.
StandServices gf_airportStandServices();

} // namespace qrv
