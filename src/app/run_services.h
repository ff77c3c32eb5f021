// What the run thread (connecting, the main loop, closing down) uses of the other subsystems: the live
// traffic engine and its simulator thread, the traffic application's link and readers, the livery
// tables, the airports and static parking, and the parts of the window that come with it.
//
// Each entry is named after the operation it stands for. The product fills the entries with the real
// operations (gf_wireRunServices); tests fill them with fakes. A run refuses to start while an entry
// is empty (gf_missingRunServices names them), so nothing is ever skipped without a word.
#pragma once

#include "foundation/geodesy.h"
#include "traffic/engine/aircraft.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qrv {

// Every entry: X(name, function type), in declaration order. Adding a service is one line here (and its
// wiring in run_services_wiring.cpp, or the test's own entry); the table and its list of names follow.
#define QRV_RUN_SERVICES(X)                                                                                   \
    /* --- the start-up's data steps --- */                                                                   \
    /* gf_checkForUpdates: false only when a new version was prepared and "NEW VERSION" requested. */         \
    X(checkForUpdates, bool())                                                                                \
    X(readDbase, bool()) /* gf_readDbase: false when the aircraft data base cannot be read */                 \
    X(scanLiveries, void()) /* gf_scanLiveries */                                                             \
    X(processScannedLiveries, void()) /* gf_processScannedLiveries: the livery tables, once per process */    \
    X(createFlightPlanFolder, void()) /* gf_createFlightPlanFolder */                                         \
    /* The user's stand, when the simulator client asked for its save (gf_saveUserStandIfRequested). */       \
    X(saveUserStandIfRequested, void())                                                                       \
    /* --- live traffic engine (the table, its tick and its queues) --- */                                    \
    X(reserveLiveTables, void()) /* gf_reserveLiveTables */                                                   \
    X(clearLiveTables, void()) /* gf_clearLiveTables */                                                       \
    X(handleAddingStack, void()) /* lf_handleAddingStack: the 10 ms step */                                   \
    X(processSimEvents, void()) /* gf_processSimEvents */                                                     \
    X(liveTable, std::vector<LiveAc>&()) /* g_liveTable */                                                    \
    X(removeAircraftFromSim, void(LiveAc&))                                                                   \
    X(popTwinCheck, bool(std::uint32_t& hexid)) /* front of g_twinCheckList, removed */                       \
    X(removeStaticTwinOf, void(LiveAc&)) /* gf_removeStaticTwinOf */                                          \
    X(removeOneStaticTwin, void()) /* gf_removeOneStaticTwin */                                               \
    X(fillCallsignList, bool()) /* gf_fillCallsignList */                                                     \
    X(avoidUserGroundCollisions, void())                                                                      \
    X(avoidUserAirCollisions, void())                                                                         \
    X(avoidLiveParkedCollisions, void())                                                                      \
    X(clearLiveryByHexid, void()) /* g_liveryByHexid emptied */                                               \
    X(clearGhostCallsigns, void()) /* g_ghostCallsigns emptied */                                             \
    X(staticCandidateCount, std::size_t()) /* g_staticCandidates.size() */                                    \
    /* gf_countStaticParked: the active static aircraft, with their average fit refreshed when asked */       \
    X(countStaticParked, std::int64_t(bool withAverage))                                                      \
    X(logUnmatched, void()) /* gf_logUnmatched */                                                             \
    X(clearUnmatched, void()) /* gf_clearUnmatched */                                                         \
    X(removeFlightPlanFolder, void()) /* gf_removeFlightPlanFolder */                                         \
    /* --- the simulator side: client thread, its flags and the user's aircraft --- */                        \
    X(initSimConnectQueues, void(std::int32_t simVersion)) /* gf_initSimConnectQueues */                      \
    /* A new client thread in g_simClientThread; the one before it is asked to stop and joined first. */      \
    X(startSimClient, void())                                                                                 \
    X(requestSimClientStop, void()) /* request_stop on g_simClientThread, no wait */                          \
    X(joinSimClient, void()) /* waits for g_simClientThread to end */                                         \
    X(simRunning, bool()) /* g_simRunning */                                                                  \
    X(simConnectFailed, bool()) /* g_simConnectFailed */                                                      \
    X(takeOneSecondTick, bool()) /* g_oneSecondTick exchanged with false */                                   \
    X(oneSecondTickRaised, bool()) /* g_oneSecondTick read without taking it */                               \
    /* Request 108 (the user's on-ground data every second) under the simulator lock; false when the */       \
    /* call failed. */                                                                                        \
    X(requestUserOnGroundEverySecond, bool())                                                                 \
    X(simConnectRequestError, void()) /* gf_simConnectRequestError */                                         \
    X(userOnGroundKnown, bool()) /* g_userOnGroundKnown */                                                    \
    X(userOnGround, bool()) /* g_userOnGround */                                                              \
    /* g_userAcSnapshot := gf_requestUserAcPos(); gives the snapshot's position. */                           \
    X(takeUserAcSnapshot, LatLon())                                                                           \
    X(userAcSnapshotPos, LatLon()) /* position of g_userAcSnapshot */                                         \
    X(simUtcSeconds, std::int64_t()) /* the simulator's UTC time, seconds since 1970 */                       \
    X(requestUserAcTitleModel, void()) /* gf_requestUserAcTitleModel */                                       \
    X(clearPositionBuffers, void()) /* both position-update buffers, under the lock */                        \
    /* The simulator side back to a fresh process's state (version, queues, handle, flags, user data */       \
    /* and g_userAcSnapshot, g_oneSecondTick, g_userOnGroundKnown). */                                        \
    X(resetSimConnectSide, void())                                                                            \
    /* --- the traffic application: readers and TCP link --- */                                               \
    X(openTrafficGate, void()) /* under the traffic lock */                                                   \
    X(closeTrafficGate, void()) /* under the traffic lock */                                                  \
    X(startQnhReader, void()) /* lf_qnhReaderThread on port 49004, detached */                                \
    X(startTrafficReader, void(bool rtOnThisPc)) /* lf_trafficReaderThread on 49005 */                        \
    X(setReaderStopFlags, void()) /* QNH Reader first, then Traffic Reader */                                 \
    X(readersEnded, bool()) /* both reader threads have left their bodies */                                  \
    X(resetReaders, void()) /* QNH, data time, call signs, stop flags, counters */                            \
    X(setTrafficReaderReference, void(LatLon)) /* centre of the range filter */                               \
    /* Empties the Traffic Reader's call-sign set and switches its collection on (traffic lock). */           \
    X(startCallsignCollection, void())                                                                        \
    X(checkReaders, void()) /* gf_checkReaders */                                                             \
    X(latestTrafficDataTime, double()) /* the Traffic Reader's latest data time, 0 before any */              \
    X(startRTServer, void(const std::string& port)) /* gf_startRTServer */                                    \
    X(waitForRealTraffic, void()) /* gf_waitForRealTraffic */                                                 \
    X(sendUserAcPos, void()) /* gf_sendUserAcPos */                                                           \
    X(sendSimTime, void(std::int64_t secondsSince1970))                                                       \
    X(rtConnected, bool()) /* g_rtConnected */                                                                \
    X(sendDataPacket, void(const std::string& line)) /* one line to the client */                             \
    /* Closes the listening and the client socket, ends the socket library's use, marks both invalid. */      \
    X(closeRtSockets, void())                                                                                 \
    X(setRtNotConnectedYet, void()) /* g_rtNotConnectedYet := true */                                         \
    X(rtOnThisPc, bool()) /* g_rtOnThisPc (start-up's detection) */                                           \
    /* --- livery tables and matching --- */                                                                  \
    X(reserveLiveryTables, void()) /* gf_reserveLiveryTables */                                               \
    X(logLiveryMatchingSummary, void()) /* gf_logLiveryMatchingSummary */                                     \
    X(clearLiveryTables, void()) /* gf_clearLiveryTables, g_liveriesProcessed := false */                     \
    /* --- airports, stands and static parking --- */                                                         \
    X(updateParkAirport, void(bool first)) /* gf_updateParkAirport */                                         \
    X(parkAirportSet, bool()) /* parkAirport's code is not empty */                                           \
    X(leaveParkAirport, void()) /* gf_leaveParkAirport */                                                     \
    X(reservedStand, std::string()) /* reservedStand */                                                       \
    X(clearReservedStand, void(const std::string&)) /* gf_clearReservedStand */                               \
    X(checkReservedStand, bool(bool reRead, std::string& message)) /* gf_checkReservedStand */                \
    X(setDestinationParkAirport, void(const std::string& icao))                                               \
    X(removeAllStatic, void()) /* gf_removeAllStatic */                                                       \
    X(standTableEmpty, bool())                                                                                \
    X(adjustStaticParking, void()) /* gf_adjustStaticParking */                                               \
    X(apfLoaded, bool()) /* g_apfLoaded */                                                                    \
    X(copyStandOptionCallsigns, void(std::uint64_t timeSlot, LiveAc&))                                        \
    X(readAirports, bool()) /* gf_readAirports: false when the table is empty */                              \
    X(findAirport, std::optional<LatLon>(const std::string& icao)) /* gf_findAirport's position */            \
    X(scanAddonAirports, void()) /* gf_scanAddonAirports */                                                   \
    X(readMyParkAirports, bool()) /* lf_readMyParkAirports */                                                 \
    /* --- the shell's later parts: the window's controls, panel and range --- */                             \
    X(refreshCounters, void()) /* lf_refreshCounters */                                                       \
    X(autoRange, void()) /* lf_autoRange */                                                                   \
    X(applyNavLights, void()) /* lf_applyNavLights */                                                         \
    X(trimLiveAircraft, void()) /* lf_trimLiveAircraft */                                                     \
    X(announceParkingUpdate, void()) /* lf_announceParkingUpdate */                                           \
    X(disableParkingControls, void()) /* gf_disableParkingControls */                                         \
    X(parkingControlsLocked, bool()) /* g_parkingControlsLocked */                                            \
    X(clearStockSceneryPath, void()) /* g_stockSceneryPath emptied */                                         \
    X(syncMaxFitCombo, void()) /* gf_syncMaxFitCombo */                                                       \
    X(setWindowTopmost, void(bool onTop)) /* the main window above all others, or not; not moved */           \
    /* --- foundation --- */                                                                                  \
    X(refreshTimeSlot, void()) /* g_timeSlot := gf_dayAndHalfHour() */                                        \
    X(timeSlot, std::uint64_t()) /* g_timeSlot */

struct RunServices {
#define QRV_RUN_SERVICE_ENTRY(name, ...) std::function<__VA_ARGS__> name;
    QRV_RUN_SERVICES(QRV_RUN_SERVICE_ENTRY)
#undef QRV_RUN_SERVICE_ENTRY
};

// Calls visit(name, pointer to the entry) for every entry, in declaration order.
template <typename Visitor>
void gf_forEachRunService(Visitor&& visit)
{
#define QRV_RUN_SERVICE_VISIT(name, ...) visit(#name, &RunServices::name);
    QRV_RUN_SERVICES(QRV_RUN_SERVICE_VISIT)
#undef QRV_RUN_SERVICE_VISIT
}

// The services the run thread calls. Filled by gf_wireRunServices (product) or by a test.
RunServices& gf_runServices();
// Fills every entry with the real operation of its subsystem, after the engine's neighbour services
// (gf_wireNeighbourServices).
void gf_wireRunServices();
// The engine's calls up the building order: the airports subsystem's stand operations and the livery
// matching (traffic/engine/neighbour_services.h).
void gf_wireNeighbourServices();
// The names of the empty entries, in declaration order.
std::vector<std::string> gf_missingRunServices(const RunServices& services);
// Throws std::runtime_error naming the empty entries, when there are any.
void gf_requireRunServices(const RunServices& services);

} // namespace qrv
