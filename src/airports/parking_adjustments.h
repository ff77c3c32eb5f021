// The periodic adjustment of the static parked aircraft: the plan made afresh around the parked live
// aircraft, then every static aircraft set against it (kept, renamed for its departure, or removed),
// the total trimmed to the wanted number. Run thread only.
#pragma once

#include "airports/static_parking.h"
#include "traffic/engine/aircraft.h"

#include <cstddef>
#include <cstdint>

namespace qrv {

void gf_adjustStaticParking();
void lf_reconcileStatics(std::uint64_t timeSlot);
// The static aircraft s stays when the candidate c arrived no later than s did (c is erased); else s
// goes and c stays.
void lf_resolveByArrival(std::uint64_t timeSlot, const StaticAc& s, std::size_t candidateIndex);
void lf_trimToWanted(std::int64_t wanted);

} // namespace qrv
