// What the live traffic engine calls of the two subsystems above it: the stand operations and static
// parking of the airports subsystem, and the livery matching. The engine declares them here; the
// program fills them with the real operations when it wires its subsystems together, tests with fakes.
// Calling an entry that nobody filled throws std::bad_function_call: nothing is skipped silently.
#pragma once

#include "foundation/geodesy.h"
#include "traffic/engine/stand_table.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrv {

struct LiveAc;

// name, then the function type of the entry.
#define QRV_STAND_SERVICES(X)                                                                                       \
    /* Reserves, once, what the static parking keeps for a run: the parked live aircraft list (64), its two */    \
    /* working lists (256 each), the stand table (512) and the static parking candidates (512). */                \
    X(reserveParkingTables, void())                                                                                \
    /* Empties them for a new run in the same process: the park airport record, the stand table, the */          \
    /* candidates, the park airports list and the first working list; the chosen flag false, the loaded */        \
    /* airport file's header texts empty and its number -1, the stand change counter 0. */                       \
    X(clearParkingTables, void())                                                                                  \
    /* Static parking candidates are left to be made into static aircraft. */                                     \
    X(staticCandidatesRemain, bool())                                                                              \
    /* Makes one static parked aircraft from the last candidate (on g_staticCreateQueue). */            \
    X(detcs, void())                                                                                                                                                                             \
    /* Drops the static parking candidates of the stand (a live aircraft was created parked on it). */            \
    X(dropStaticCandidatesAt, void(std::uint32_t standId))                                                        \
    X(setStandOccupied, void(std::int32_t standId, std::uint8_t occupied))                                        \
    /* A free stand of standTable for the aircraft near the position, or none. */                                 \
    X(findStandForAc, std::optional<Stand>(LatLon position, const LiveAc& ac, double distanceNm,                  \
                                           std::uint8_t standStill))                                               \
    /* The name of the stand the user's aircraft stands on, "" when none. */                                      \
    X(standNameAt, std::string(LatLon position))                                                                   \
    /* Learns a use of the stand: kind 0 arrived (or new identity), 1 born parked, 2 left, 3 removed far away. */ \
    /* The aircraft takes the airline and type the data base knows for its registration. */                     \
    X(addRealStandOption, void(std::uint32_t standId, LiveAc& ac, std::uint32_t kind))                            \
    X(resetStandCargo, void(const LiveAc& ac))                                                                     \
    /* "sid==0?" for id 0, "sid==?" when no stand has the id. */                                                  \
    X(standNameById, std::string(std::uint32_t standId))                                                          \
    X(copyStandOptionCallsigns, void(std::uint64_t timeSlot, LiveAc& ac))                                         \
    X(saveMyParkAirport, void())

struct StandServices {
#define QRV_STAND_SERVICE_ENTRY(name, ...) std::function<__VA_ARGS__> name;
    QRV_STAND_SERVICES(QRV_STAND_SERVICE_ENTRY)
#undef QRV_STAND_SERVICE_ENTRY
};

struct LiveryServices {
    // gf_matchLiveryLive: sets the live aircraft's title (empty when nothing matched).
    std::function<void(LiveAc& ac)> matchLiveryLive;
    // The title of the livery painted for the registration (regcodeTitles), "" when there is none.
    std::function<std::string_view(const std::string& reg)> regcodeTitle;
};

// The tables the engine calls; filled once before the first run (run thread only afterwards).
StandServices& gf_standServices();
LiveryServices& gf_liveryServices();

// The names of the entries nobody filled, in declaration order.
std::vector<std::string> gf_missingNeighbourServices();

} // namespace qrv
