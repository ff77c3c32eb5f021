// What the live traffic engine and the static parking do with the park airport's stands: the stand the
// user's aircraft stands on, a free stand that fits a live aircraft, the occupied, chosen and adjacent
// marks, the cargo attribute corrected from what parks there, stand names for log lines, and the call
// signs of the stand option that describes a live aircraft's flight. Run thread only: the stand table
// is not locked.
#pragma once

#include "airports/stands.h"
#include "foundation/geodesy.h"
#include "foundation/units.h"
#include "traffic/engine/aircraft.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qrv {

// Lengths of the stand rules in the nautical miles they are compared in.
inline constexpr double kUserStandNm = 55.0 * kNmPerMetre; // the user stands on the stand
inline constexpr double kStandFitNm = 1.8 * kNmPerMetre; // wing over the stand's disc
inline constexpr double kStandNearNm = 20.0 * kNmPerMetre; // taken even when too small
inline constexpr double kOptionStandNm = 85.0 * kNmPerMetre; // taken for a matching option
inline constexpr double kEnlargedOverhangNm = 1.0 * kNmPerMetre; // left over an enlarged stand

// The name of the nearest stand within 55 m of the user's aircraft, "" when there is none, the stand
// table is empty or the user's aircraft is not on the ground. The last position and answer are kept
// until the stand table changes.
std::string gf_standNameAt(LatLon position);

// The free stand near the position for the aircraft, or none (see the file's rules in the .cpp). A stand
// taken only for being within 20 m is enlarged to fit and counted as a stand update. optionSearch asks
// for a fitting stand within 85 m with a stand option of the aircraft when no stand is near enough.
std::optional<Stand> lf_findStandForAc(LatLon position, const LiveAc& ac, double distanceNm, std::uint8_t optionSearch);

// The option is in use, observed, and names the call sign or the aircraft's airline and type.
bool gf_optionMatches(const std::string& cs, const AcInfo& ac, const StandOption& option);

// Stand ids below 1 or not in the table are ignored.
void lf_setStandOccupied(std::int32_t standId, std::uint8_t occupied);
// The stand is chosen for a static aircraft; its neighbours become adjacent.
void lf_markStandChosen(const Stand& stand);

// A non-cargo aircraft parked on a cargo stand: the stand is no cargo stand after all.
void lf_resetStandCargo(const StaticAc& ac);

// The stand's name; "sid==0?" for id 0, "sid==?" for an id not in the table.
std::string lf_standNameById(std::uint32_t standId);

// Gives the aircraft (its cs0 and cs2) the two call signs of the first stand option of its airline on
// the slot's weekday, around the slot's half-hour, that carries its call sign and a second one.
void gf_copyStandOptionCallsigns(std::uint64_t timeSlot, LiveAc& ac);

} // namespace qrv
