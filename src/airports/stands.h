// Stands and stand options of the park airport. The engine's view of a stand (name, position, heading,
// radius, id, neighbours, cargo, occupied) is Stand in traffic/engine/stand_table.h; what only the
// airports subsystem reads of a stand (its options and flags) is its StandDetail here, kept beside it:
// standDetails[i] belongs to standTable[i]. Both change together, only through the functions below
// (run thread).
#pragma once

#include "foundation/units.h"
#include "traffic/engine/stand_table.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qrv {

inline constexpr std::size_t kStandTableReserve = 512;

// One known use of a stand: who parks there on which weekday in which half-hours.
struct StandOption {
    std::string airl;      // ICAO airline code
    std::string type;      // ICAO aircraft type
    std::string reg;       // may be empty
    std::string cs;        // may be empty
    std::string cs2;       // may be empty
    std::bitset<48> hh;    // bit n: half-hour n of the UTC day
    std::int32_t id = 0;   // 1.. within its stand; 0: withdrawn, never searched nor written
    std::uint32_t day = 0; // 1 Monday .. 7 Sunday
    std::uint32_t fromApf = 0; // 1 read from an airport file's parkpositions, 0 learned
    std::uint32_t real = 0;    // 1 observed, 0 soft
    bool cpl = false;          // the learned visit is complete
};

// The airports subsystem's part of one stand.
struct StandDetail {
    std::vector<StandOption> options; // in the order read or added
    bool manual = false;        // made by hand in the learned file
    bool radiusChanged = false; // enlarged at run time, or "radius_change" in the learned file
    bool cargoChanged = false;  // cargo cleared at run time, or "cargo_change" in the learned file
    bool ramp = false;
    bool heli = false;
    // Run-time state, false for every loaded stand, never written to a file.
    bool chosen = false;   // taken by the static parking plan
    bool reserved = false; // the user's reserved stand
    bool adjacent = false; // a neighbour of a chosen stand
};

// A whole stand: what airport files hold and the scenery decoder makes.
struct FullStand {
    Stand stand;
    StandDetail detail;
};

// The airport side of standTable, index for index.
extern std::vector<StandDetail> standDetails;

// Changes made to the stand table since its airport file was loaded (a stand enlarged, a cargo
// attribute cleared, an option learned), shown in the status panel as "# updates". Run thread.
extern std::uint32_t g_standUpdates;
// Counts one change; when the panel shows another number it gets this one and is repainted.
void gf_countStandUpdate();

// Changes whenever the stand table is emptied or a stand appended, so that what was worked out from
// the old table (the stand under the user's aircraft) is not taken for the new one.
std::uint64_t gf_standTableVersion();

// A time slot (g_timeSlot): weekday 1..7 (Monday 1) in the low, half-hour 0..47 in the high 32 bits.
constexpr std::uint32_t gf_slotWeekday(std::uint64_t slot)
{
    return static_cast<std::uint32_t>(slot & 0xFFFFFFFFu);
}
constexpr std::uint32_t gf_slotHalfHour(std::uint64_t slot)
{
    return static_cast<std::uint32_t>(slot >> 32);
}
constexpr std::uint64_t gf_makeSlot(std::uint32_t weekday, std::uint32_t halfHour)
{
    return (static_cast<std::uint64_t>(halfHour) << 32) | weekday;
}

// A stand from its name, options, position (degrees), heading (radians), radius in metres and flags:
// radius stored in nautical miles, id 0, room for 8 neighbours, every other flag false.
FullStand gf_makeStand(std::string name, std::vector<StandOption> options, double lat, double lon, double headingRad,
                       double radiusMetres, bool cargo, bool ramp, bool heli);

// Appends to standTable and standDetails together.
void gf_appendStand(FullStand&& stand);
// Empties both; their capacity stays.
void gf_clearStands();
// Room for that many stands in both tables.
void gf_reserveStands(std::size_t count);

// The position in standTable of the stand with that id (binary search; the table is numbered 1..N in
// order), none for an id below 1 or not there.
std::optional<std::size_t> gf_standIndexById(std::int32_t id);

// The detail of standTable[index]. Throws std::logic_error when the two tables are out of step (a
// stand table filled without its details).
StandDetail& gf_standDetail(std::size_t index);

} // namespace qrv
