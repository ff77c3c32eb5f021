/*
 * Defines the park airport's run state, which starts with no airport.
 */
#include "traffic/engine/stand_table.h"

namespace qrv {

Airport parkAirport;
std::vector<Stand> standTable;
std::string reservedStand;
std::vector<ParkAirport> parkAirports;
std::atomic<bool> g_airportFileLoaded{false};

} // namespace qrv
