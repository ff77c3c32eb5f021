// The airports subsystem's side of the stand operations and static parking that the live traffic engine
// calls (through StandServices, traffic/engine/neighbour_services.h).
#pragma once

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
void lf_setStandOccupied(std::int32_t standId, std::uint8_t occupied);
std::optional<Stand> lf_findStandForAc(LatLon position, const LiveAc& ac, double distanceNm, std::uint8_t standStill);
std::string gf_standNameAt(LatLon position);
void lf_addRealStandOption(std::uint32_t standId, const LiveAc& ac, std::uint32_t kind);
void lf_resetStandCargo(const LiveAc& ac);
std::string lf_standNameById(std::uint32_t standId);
void gf_copyStandOptionCallsigns(std::uint64_t timeSlot, LiveAc& ac);
void gf_saveMyParkAirport();

// StandServices filled with the operations above.
StandServices gf_airportStandServices();

} // namespace qrv
