// The park airport choice: every 16 seconds the run decides whether the user needs a park airport and
// which one (where the aircraft stands, when that airport has an airport file; in flight the front
// entry of the park airports list once it is in sight), loads its file one step later and leaves it
// when it drops out of sight or another park airport comes at least as near. Run thread only.
#pragma once

#include "foundation/geodesy.h"

#include <string>

namespace qrv {

// A park airport has been chosen; its file is loaded at the next step.
extern bool g_parkFilePending;

// The park airport step; show: the calculating message of static parking is shown.
void gf_updateParkAirport(bool show);
void lf_chooseParkAirport(LatLon user, bool show);
void lf_checkParkAirportInSight(LatLon user);
// Makes the airport the park airport; false when the code is not in the airports table.
bool lf_setParkAirport(const std::string& icao);
// Loads the park airport's file into the stand table; error: "" on success, else why not.
void lf_readParkedFile(std::string& error);
// Removes the static aircraft and the live ones at the airport's stands, saves what was learned.
void gf_leaveParkAirport();
void lf_resetParkAirport();

// A new run: nothing pending, the list's sorting position forgotten.
void gf_startParkAirportRun();

} // namespace qrv
