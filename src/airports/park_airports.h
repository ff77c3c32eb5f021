// The park airports list (parkAirports, traffic/engine/stand_table.h) and the user's file
// "airports/my_park_airports.txt": one airport a line, optionally with the user's own stand there
//   EGLL,531
//   LSZH
// The front entry is the one that matters now: the destination, else the nearest. Run thread only.
#pragma once

#include "airports/airport_lookup.h"
#include "foundation/geodesy.h"
#include "foundation/parameter_table.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace qrv {

// g_myParkAirportsPath, "airports/my_park_airports.txt", is in foundation/parameter_table.h.
inline constexpr std::size_t kManyParkAirports = 3000;

// What the park airport code uses of the layers above it (the window's controls and static parking),
// filled when the program wires its subsystems, by tests with their own.
struct ParkAirportServices {
    std::function<bool()> parkingControlsLocked;      // static parking is being computed
    std::function<void()> enableParkingControls;
    std::function<void()> disableParkingControls;
    std::function<void()> enableDestination;          // the DESTINATION edit box
    std::function<void(bool show)> beginStaticParking; // show: "Calculating static parked aircraft ..."
    std::function<void()> resetParkingCountdown;      // next automatic parking update in 20 minutes
    std::function<void()> calculateStaticParking;
    std::function<void()> countParked;                // static and live counts shown afresh
    std::function<void()> removeAllStatic;
    std::function<void(const std::string& stand)> clearReservedStand; // removes an aircraft standing there
};
extern ParkAirportServices g_parkAirportServices;

// Rebuilds parkAirports from the file, then from the airport files in "my_thirdparty". False only when
// an exception ended the reading (logged); a missing file is no error.
bool lf_readMyParkAirports();
// Appends the airports with an airport file in "my_thirdparty" that the list lacks.
void lf_addThirdpartyParkAirports();
// gf_saveMyParkAirport (stand_services.h) writes the front entry into the file.

// Refreshes the distances from the user's position and sorts by them, unless a destination is set.
void lf_sortParkAirports(LatLon user);
// Forgets the position lf_sortParkAirports last had (a new run).
void gf_forgetParkAirportsSortPosition();
// Makes the airport the front entry; a new one is added to the file.
void gf_setDestinationParkAirport(const std::string& icao, LatLon position);
// Re-reads the file and, when apply and allowed, takes a changed reserved stand of the park airport.
// False when the re-reading failed (message untouched).
bool gf_checkReservedStand(bool apply, std::string& message);

} // namespace qrv
