// The park airport and its stand table: run state that the airports subsystem fills and the live
// traffic engine reads (run thread). The stand operations themselves go through StandServices
// (traffic/engine/neighbour_services.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/geodesy.h"

namespace qrv {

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
    LatLon position;         // from the airports table when the entry is made
    double distanceNm = 0.0; // from the user's aircraft, as last computed
};

// The current park airport (run thread). Whoever changes it also publishes its set flag, position and
// elevation to the traffic reader (TrafficReader::setParkAirport), which reads them on its own thread.
extern Airport parkAirport;
// Sorted by stand id, looked up by binary search.
extern std::vector<Stand> standTable;
// The user's reserved stand at the park airport; no live aircraft is born on it or parks on it.
extern std::string reservedStand;
// The front entry is the one that matters now: the destination, else the nearest (run thread).
extern std::vector<ParkAirport> parkAirports;
// The park airport's file is read and its stands are in standTable.
extern std::atomic<bool> g_airportFileLoaded;

} // namespace qrv
