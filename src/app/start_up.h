// The start-up of a run and the run thread's body. Every run goes through four stages on one thread:
// start-up (this file), connecting, the main loop and closing down. Start-up checks the working folder,
// reads the settings, prepares the controls and folders, checks for updates and reads the shipped data
// sets (first run of the process only), finds the simulator's install path, looks for the traffic
// application on this computer, runs the scans the settings ask for, builds the livery tables, reads
// the user's park airports and applies a saved destination.
#pragma once

#include "foundation/geodesy.h"

#include <atomic>
#include <exception>
#include <string>

namespace qrv {

// The aircraft data base has been read in this process (set only after a read that succeeded, so that
// a restart after a failed read tries again).
extern std::atomic<bool> g_dbaseRead;
// The number of hardware threads the system reports; a test may point it elsewhere.
extern unsigned (*g_hardwareThreads)();

// The run thread's body: start-up, connecting, the main loop, and closing down on every way out. Every
// failure ends as "SYSTEM ERROR" with its text on the screen (gf_reportRunFailure); nothing is thrown.
void lf_startUpMRLB();

// Settings, controls, folders, update check, data sets, install path, the traffic application's
// detection. False only when the update check has prepared a new version and asked for the stop "NEW
// VERSION": the data sets were not read, so the run ends without its livery steps.
bool lf_prepareStartUp();
// Enables, disables and fills the controls of the main window as a new run needs them.
void lf_initControls();
// Creates, relative to the program's folder, every folder of the program's own files that is missing
// (with its parents), then deletes the leftover copies "AIG-regcodes0.xml" and "AIG-regcodes00.xml" in
// "input". A file-system failure is thrown.
void lf_createFolders();
// g_stockSceneryPath from the install path; a missing folder is shown, not an error.
void lf_checkStockScenery();
// Only when no install path is set: the simulator's install path from the registry. Throws
// UserErrorException 153 (two versions installed) and 151 (none found and no folder set to go on with).
void lf_detectP3d();
// In production mode: exit code 0 and a user-close stop.
void lf_exitIfProduction();
// g_rtOnThisPc: the traffic application's "RealTraffic.jar" in "InsideSystems" under the user's
// application data folder (g_insideSystemsFolder); shown and logged either way.
void lf_detectRealTraffic();
// The scan workers' limit for a reported number of hardware threads: that number, or 2 for none.
std::int32_t gf_workerLimitFor(unsigned hardwareThreads);
// A saved destination at start-up (run thread): saved, shown, and made the destination park airport at
// once; "Re-read" waits for the next reading of the park airports.
void lf_setDestination(const std::string& code, LatLon position);

// The run thread's exception handlers, tried in this order: a user error, a formatting error, out of
// memory, any other standard exception, anything else. Each shows the text as the error (which logs
// it); user errors and non-standard exceptions set the reason "SYSTEM ERROR" at once, the others
// request the stop "SYSTEM ERROR" (the first request of a run wins). Never throws.
void gf_reportRunFailure(std::exception_ptr failure);

} // namespace qrv
