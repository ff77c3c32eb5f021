// What the live traffic engine uses of the airports, stands and static parking: the park airport, its
// stand table and the stand operations. The airports subsystem defines everything declared here.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/geodesy.h"

namespace qrv {

struct LiveAc;

// One entry of the airports table.
struct Airport {
    std::string icao; // empty: none
    std::string iata;
    double lat = 0.0;
    double lon = 0.0;
    double elevationFt = 0.0;
    std::uint32_t standClass = 0;
};

// A parking position of the park airport (the fields the engine reads).
struct Stand {
    std::string name;
    std::vector<std::int32_t> neighbours; // ids of overlapping stands
    double lat = 0.0;    // degrees; a stand without a position has lat and lon exactly 0
    double lon = 0.0;
    double heading = 0.0; // radians
    double radius = 0.0;  // nautical miles
    std::uint32_t id = 0; // 1..N in table order
    bool cargo = false;
    bool occupied = false;
};

// An entry of "my_park_airports.txt".
struct ParkAirport {
    std::string icao;
    std::string reservedStand;
};

// The current park airport (run thread). Whoever changes it also publishes its set flag, position and
// elevation to the traffic reader (TrafficReader::setParkAirport), which reads them on its own thread.
extern Airport parkAirport;
// Sorted by stand id, looked up by binary search.
extern std::vector<Stand> standTable;
// The user's reserved stand at the park airport; no live aircraft is born on it or parks on it.
extern std::string reservedStand;
extern std::vector<ParkAirport> parkAirports;
// The park airport's file is read and its stands are in standTable.
extern std::atomic<bool> g_airportFileLoaded;

// Reserves, once, what the static parking keeps for a run: the parked live aircraft list (64), its two
// working lists (256 each), the stand table (512) and the static parking candidates (512).
void gf_reserveParkingTables();
// Empties them for a new run in the same process: the park airport record (codes empty, position and
// elevation 0), the stand table, the candidates, the park airports list and the first working list;
// the chosen flag false, the loaded airport file's header texts empty and its number -1, the stand
// change counter 0.
void gf_clearParkingTables();
// Static parking candidates are left to be made into static aircraft.
bool gf_staticCandidatesRemain();
// Makes one static parked aircraft from the last candidate; its request goes on g_staticCreateQueue.
void lf_detcs();
// Drops the static parking candidates of the stand (a live aircraft was created parked on it).
void gf_dropStaticCandidatesAt(std::uint32_t standId);

// Stand operations.
void lf_setStandOccupied(std::int32_t standId, std::uint8_t occupied);
// A free stand of standTable for the aircraft near the position, or none.
std::optional<Stand> lf_findStandForAc(LatLon position, const LiveAc& ac, double distanceNm,
                                       std::uint8_t standStill);
// The name of the stand the user's aircraft stands on, "" when none.
std::string gf_standNameAt(LatLon position);
// Learns a use of the stand: kind 0 arrived (or new identity), 1 born parked, 2 left, 3 removed far away.
void lf_addRealStandOption(std::uint32_t standId, const LiveAc& ac, std::uint32_t kind);
void lf_resetStandCargo(const LiveAc& ac);
// "sid==0?" for id 0, "sid==?" when no stand has the id.
std::string lf_standNameById(std::uint32_t standId);
void gf_copyStandOptionCallsigns(std::uint64_t timeSlot, LiveAc& ac);
void gf_saveMyParkAirport();

} // namespace qrv
