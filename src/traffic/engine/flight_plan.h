// Flight plans of the live aircraft (one ".pln" file per simulator object in the data folder's
// "orig_dest"), the remembered livery of each hexid, the liveries the simulator failed to create and
// the aircraft without a matching livery. Run thread only.
#pragma once

#include "traffic/engine/aircraft.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace qrv {

inline constexpr const char* kFlightPlanFolderName = "orig_dest";
// The run ends with error 81 when this many different liveries could not be created.
inline constexpr std::size_t kMaxNotCreatedLiveries = 20;

// g_dataFolder / "orig_dest", set by gf_createFlightPlanFolder; empty before.
extern std::filesystem::path g_flightPlanFolder;
// hexid -> the livery title chosen for it in this run (a view into the livery tables).
extern std::unordered_map<std::uint32_t, std::string_view> liveryByHexid;
// Titles the simulator failed to create in this process; owns its texts, since it outlives a rebuild
// of the livery tables. Never emptied while the process runs.
extern std::unordered_set<std::string> notCreatedLiveries;
// "type airl" of the aircraft whose creation failed.
extern std::unordered_set<std::string> notCreatedAircraft;
// airlTypeRegKey of the live aircraft for which no livery matched.
extern std::unordered_set<std::string> unmatchedAircraft;

// Sets g_flightPlanFolder and creates the folder (an existing one is fine); errors are logged.
void gf_createFlightPlanFolder();
// g_flightPlanFolder / "{oid}.pln".
std::filesystem::path gf_flightPlanPath(std::uint32_t oid);
// Writes the aircraft's flight plan (binary, LF lines). False, and nothing written, when the file
// cannot be opened or the origin or destination holds a character that an XML text cannot carry.
bool gf_writeFlightPlan(const std::filesystem::path& path, const AcInfo& ac);
// The flight plan text of an aircraft; nothing for an origin or destination that XML cannot carry.
std::optional<std::string> gf_flightPlanText(const AcInfo& ac);
// Removes the flight plan folder with everything in it, but only when it is the program's own
// "orig_dest" folder of the data folder; errors are logged.
void gf_removeFlightPlanFolder();

// The title remembered for the hexid, unless it has failed since (then the entry goes).
std::optional<std::string_view> gf_rememberedLivery(std::uint32_t hexid);
// The simulator could not create the aircraft with its title: reported, and the title never chosen
// again. Throws UserErrorException 81 once kMaxNotCreatedLiveries titles have failed.
void gf_liveryCreateFailed(const AcInfo& ac);

// Lists unmatchedAircraft in the log (nothing when it is empty); the set stays.
void gf_logUnmatched();
void gf_clearUnmatched();

} // namespace qrv
