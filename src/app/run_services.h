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
#include <string>
#include <vector>

namespace qrv {

struct RunServices {
    // --- live traffic engine (the table, its tick and its queues) ---
    std::function<void()> reserveLiveTables;        // gf_reserveLiveTables
    std::function<void()> clearLiveTables;          // gf_clearLiveTables
    std::function<void()> handleAddingStack;        // lf_handleAddingStack: the 10 ms step
    std::function<void()> processSimEvents;         // gf_processSimEvents
    std::function<std::vector<LiveAc>&()> liveTable; // g_liveTable
    std::function<void(LiveAc&)> removeAircraftFromSim;
    std::function<bool(std::uint32_t& hexid)> popTwinCheck; // front of g_twinCheckList, removed
    std::function<void(LiveAc&)> removeStaticTwinOf;        // gf_removeStaticTwinOf
    std::function<void()> removeOneStaticTwin;              // gf_removeOneStaticTwin
    std::function<bool()> fillCallsignList;                 // gf_fillCallsignList
    std::function<void()> avoidUserGroundCollisions;
    std::function<void()> avoidUserAirCollisions;
    std::function<void()> avoidLiveParkedCollisions;
    std::function<void()> clearLiveryByHexid; // g_liveryByHexid emptied
    std::function<void()> clearGhostCallsigns; // g_ghostCallsigns emptied
    std::function<std::size_t()> staticCandidateCount; // g_staticCandidates.size()
    std::function<void()> logUnmatched;   // gf_logUnmatched
    std::function<void()> clearUnmatched; // gf_clearUnmatched
    std::function<void()> removeFlightPlanFolder; // gf_removeFlightPlanFolder

    // --- the simulator side: client thread, its flags and the user's aircraft ---
    std::function<void(std::int32_t simVersion)> initSimConnectQueues; // gf_initSimConnectQueues
    // A new client thread in g_simClientThread; the one before it is asked to stop and joined first.
    std::function<void()> startSimClient;
    std::function<void()> requestSimClientStop; // request_stop on g_simClientThread, no wait
    std::function<void()> joinSimClient;        // waits for g_simClientThread to end
    std::function<bool()> simRunning;           // g_simRunning
    std::function<bool()> simConnectFailed;     // g_simConnectFailed
    std::function<bool()> takeOneSecondTick;    // g_oneSecondTick exchanged with false
    std::function<bool()> oneSecondTickRaised;  // g_oneSecondTick read without taking it
    // Request 108 (the user's on-ground data every second) under the simulator lock; false when the
    // call failed.
    std::function<bool()> requestUserOnGroundEverySecond;
    std::function<void()> simConnectRequestError; // gf_simConnectRequestError
    std::function<bool()> userOnGroundKnown;      // g_userOnGroundKnown
    std::function<bool()> userOnGround;           // g_userOnGround
    // g_userAcSnapshot := gf_requestUserAcPos(); gives the snapshot's position.
    std::function<LatLon()> takeUserAcSnapshot;
    std::function<LatLon()> userAcSnapshotPos;   // position of g_userAcSnapshot
    std::function<std::int64_t()> simUtcSeconds; // the simulator's UTC time, seconds since 1970
    std::function<void()> requestUserAcTitleModel; // gf_requestUserAcTitleModel
    std::function<void()> clearPositionBuffers;     // both position-update buffers, under the lock
    // The simulator side back to a fresh process's state (version, queues, handle, flags, user data
    // and g_userAcSnapshot, g_oneSecondTick, g_userOnGroundKnown).
    std::function<void()> resetSimConnectSide;

    // --- the traffic application: readers and TCP link ---
    std::function<void()> openTrafficGate;  // under the traffic lock
    std::function<void()> closeTrafficGate; // under the traffic lock
    std::function<void()> startQnhReader;   // lf_qnhReaderThread on port 49004, detached
    std::function<void(bool rtOnThisPc)> startTrafficReader; // lf_trafficReaderThread on 49005
    std::function<void()> setReaderStopFlags; // QNH Reader first, then Traffic Reader
    std::function<bool()> readersEnded;       // both reader threads have left their bodies
    std::function<void()> resetReaders;       // QNH, data time, call signs, stop flags, counters
    std::function<void(LatLon)> setTrafficReaderReference; // centre of the range filter
    // Empties the Traffic Reader's call-sign set and switches its collection on (traffic lock).
    std::function<void()> startCallsignCollection;
    std::function<void()> checkReaders; // gf_checkReaders
    std::function<double()> latestTrafficDataTime; // the Traffic Reader's latest data time, 0 before any
    std::function<void(const std::string& port)> startRTServer; // gf_startRTServer
    std::function<void()> waitForRealTraffic;                    // gf_waitForRealTraffic
    std::function<void()> sendUserAcPos;                         // gf_sendUserAcPos
    std::function<void(std::int64_t secondsSince1970)> sendSimTime;
    std::function<bool()> rtConnected;                            // g_rtConnected
    std::function<void(const std::string& line)> sendDataPacket; // one line to the client
    // Closes the listening and the client socket, ends the socket library's use, marks both invalid.
    std::function<void()> closeRtSockets;
    std::function<void()> setRtNotConnectedYet; // g_rtNotConnectedYet := true
    std::function<bool()> rtOnThisPc;           // g_rtOnThisPc (start-up's detection)

    // --- livery tables and matching ---
    std::function<void()> reserveLiveryTables;        // gf_reserveLiveryTables
    std::function<void()> logLiveryMatchingSummary;   // gf_logLiveryMatchingSummary
    std::function<void()> clearLiveryTables;          // gf_clearLiveryTables, g_liveriesProcessed := false

    // --- airports, stands and static parking ---
    std::function<void(bool first)> updateParkAirport; // gf_updateParkAirport
    std::function<bool()> parkAirportSet;              // parkAirport's code is not empty
    std::function<void()> leaveParkAirport;            // gf_leaveParkAirport
    std::function<std::string()> reservedStand;        // reservedStand
    std::function<void(const std::string&)> clearReservedStand;      // gf_clearReservedStand
    std::function<bool(bool reRead, std::string& message)> checkReservedStand; // gf_checkReservedStand
    std::function<void(const std::string& icao)> setDestinationParkAirport;
    std::function<void()> removeAllStatic; // gf_removeAllStatic
    std::function<bool()> standTableEmpty;
    std::function<void()> adjustStaticParking; // gf_adjustStaticParking
    std::function<bool()> apfLoaded;           // g_apfLoaded
    std::function<void(std::uint64_t timeSlot, LiveAc&)> copyStandOptionCallsigns;

    // --- the shell's later parts: the window's controls, panel and range ---
    std::function<void()> refreshCounters;         // lf_refreshCounters
    std::function<void()> autoRange;               // lf_autoRange
    std::function<void()> applyNavLights;          // lf_applyNavLights
    std::function<void()> trimLiveAircraft;        // lf_trimLiveAircraft
    std::function<void()> announceParkingUpdate;   // lf_announceParkingUpdate
    std::function<void()> disableParkingControls;  // gf_disableParkingControls
    std::function<bool()> parkingControlsLocked;   // g_parkingControlsLocked
    std::function<void()> clearStockSceneryPath;   // g_stockSceneryPath emptied

    // --- foundation ---
    std::function<void()> refreshTimeSlot;       // g_timeSlot := gf_dayAndHalfHour()
    std::function<std::uint64_t()> timeSlot;     // g_timeSlot
};

// Calls visit(name, pointer to the entry) for every entry, in declaration order.
template <typename Visitor>
void gf_forEachRunService(Visitor&& visit)
{
    visit("reserveLiveTables", &RunServices::reserveLiveTables);
    visit("clearLiveTables", &RunServices::clearLiveTables);
    visit("handleAddingStack", &RunServices::handleAddingStack);
    visit("processSimEvents", &RunServices::processSimEvents);
    visit("liveTable", &RunServices::liveTable);
    visit("removeAircraftFromSim", &RunServices::removeAircraftFromSim);
    visit("popTwinCheck", &RunServices::popTwinCheck);
    visit("removeStaticTwinOf", &RunServices::removeStaticTwinOf);
    visit("removeOneStaticTwin", &RunServices::removeOneStaticTwin);
    visit("fillCallsignList", &RunServices::fillCallsignList);
    visit("avoidUserGroundCollisions", &RunServices::avoidUserGroundCollisions);
    visit("avoidUserAirCollisions", &RunServices::avoidUserAirCollisions);
    visit("avoidLiveParkedCollisions", &RunServices::avoidLiveParkedCollisions);
    visit("clearLiveryByHexid", &RunServices::clearLiveryByHexid);
    visit("clearGhostCallsigns", &RunServices::clearGhostCallsigns);
    visit("staticCandidateCount", &RunServices::staticCandidateCount);
    visit("logUnmatched", &RunServices::logUnmatched);
    visit("clearUnmatched", &RunServices::clearUnmatched);
    visit("removeFlightPlanFolder", &RunServices::removeFlightPlanFolder);
    visit("initSimConnectQueues", &RunServices::initSimConnectQueues);
    visit("startSimClient", &RunServices::startSimClient);
    visit("requestSimClientStop", &RunServices::requestSimClientStop);
    visit("joinSimClient", &RunServices::joinSimClient);
    visit("simRunning", &RunServices::simRunning);
    visit("simConnectFailed", &RunServices::simConnectFailed);
    visit("takeOneSecondTick", &RunServices::takeOneSecondTick);
    visit("oneSecondTickRaised", &RunServices::oneSecondTickRaised);
    visit("requestUserOnGroundEverySecond", &RunServices::requestUserOnGroundEverySecond);
    visit("simConnectRequestError", &RunServices::simConnectRequestError);
    visit("userOnGroundKnown", &RunServices::userOnGroundKnown);
    visit("userOnGround", &RunServices::userOnGround);
    visit("takeUserAcSnapshot", &RunServices::takeUserAcSnapshot);
    visit("userAcSnapshotPos", &RunServices::userAcSnapshotPos);
    visit("simUtcSeconds", &RunServices::simUtcSeconds);
    visit("requestUserAcTitleModel", &RunServices::requestUserAcTitleModel);
    visit("clearPositionBuffers", &RunServices::clearPositionBuffers);
    visit("resetSimConnectSide", &RunServices::resetSimConnectSide);
    visit("openTrafficGate", &RunServices::openTrafficGate);
    visit("closeTrafficGate", &RunServices::closeTrafficGate);
    visit("startQnhReader", &RunServices::startQnhReader);
    visit("startTrafficReader", &RunServices::startTrafficReader);
    visit("setReaderStopFlags", &RunServices::setReaderStopFlags);
    visit("readersEnded", &RunServices::readersEnded);
    visit("resetReaders", &RunServices::resetReaders);
    visit("setTrafficReaderReference", &RunServices::setTrafficReaderReference);
    visit("startCallsignCollection", &RunServices::startCallsignCollection);
    visit("checkReaders", &RunServices::checkReaders);
    visit("latestTrafficDataTime", &RunServices::latestTrafficDataTime);
    visit("startRTServer", &RunServices::startRTServer);
    visit("waitForRealTraffic", &RunServices::waitForRealTraffic);
    visit("sendUserAcPos", &RunServices::sendUserAcPos);
    visit("sendSimTime", &RunServices::sendSimTime);
    visit("rtConnected", &RunServices::rtConnected);
    visit("sendDataPacket", &RunServices::sendDataPacket);
    visit("closeRtSockets", &RunServices::closeRtSockets);
    visit("setRtNotConnectedYet", &RunServices::setRtNotConnectedYet);
    visit("rtOnThisPc", &RunServices::rtOnThisPc);
    visit("reserveLiveryTables", &RunServices::reserveLiveryTables);
    visit("logLiveryMatchingSummary", &RunServices::logLiveryMatchingSummary);
    visit("clearLiveryTables", &RunServices::clearLiveryTables);
    visit("updateParkAirport", &RunServices::updateParkAirport);
    visit("parkAirportSet", &RunServices::parkAirportSet);
    visit("leaveParkAirport", &RunServices::leaveParkAirport);
    visit("reservedStand", &RunServices::reservedStand);
    visit("clearReservedStand", &RunServices::clearReservedStand);
    visit("checkReservedStand", &RunServices::checkReservedStand);
    visit("setDestinationParkAirport", &RunServices::setDestinationParkAirport);
    visit("removeAllStatic", &RunServices::removeAllStatic);
    visit("standTableEmpty", &RunServices::standTableEmpty);
    visit("adjustStaticParking", &RunServices::adjustStaticParking);
    visit("apfLoaded", &RunServices::apfLoaded);
    visit("copyStandOptionCallsigns", &RunServices::copyStandOptionCallsigns);
    visit("refreshCounters", &RunServices::refreshCounters);
    visit("autoRange", &RunServices::autoRange);
    visit("applyNavLights", &RunServices::applyNavLights);
    visit("trimLiveAircraft", &RunServices::trimLiveAircraft);
    visit("announceParkingUpdate", &RunServices::announceParkingUpdate);
    visit("disableParkingControls", &RunServices::disableParkingControls);
    visit("parkingControlsLocked", &RunServices::parkingControlsLocked);
    visit("clearStockSceneryPath", &RunServices::clearStockSceneryPath);
    visit("refreshTimeSlot", &RunServices::refreshTimeSlot);
    visit("timeSlot", &RunServices::timeSlot);
}

// The services the run thread calls. Filled by gf_wireRunServices (product) or by a test.
RunServices& gf_runServices();
// Fills every entry whose real operation exists in this build, after the engine's neighbour services
// (gf_wireNeighbourServices); entries left empty are listed by gf_missingRunServices.
void gf_wireRunServices();
// The engine's calls up the building order: the airports subsystem's stand operations and the livery
// matching (traffic/engine/neighbour_services.h).
void gf_wireNeighbourServices();
// The names of the empty entries, in declaration order.
std::vector<std::string> gf_missingRunServices(const RunServices& services);
// Throws std::runtime_error naming the empty entries, when there are any.
void gf_requireRunServices(const RunServices& services);

} // namespace qrv
