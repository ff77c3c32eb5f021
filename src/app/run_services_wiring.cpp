// The product's run services: each entry wired to the real operation of its subsystem. Kept apart from
// the services table so that a test that fills the table itself does not link the subsystems.
#include "app/run_services.h"

#include "airports/addon_scan.h"
#include "airports/airport_settings.h"
#include "airports/airports_table.h"
#include "airports/park_airports.h"
#include "airports/park_choice.h"
#include "airports/parking_adjustments.h"
#include "airports/stand_services.h"
#include "airports/static_aircraft.h"
#include "airports/static_plan.h"
#include "app/command_handlers.h"
#include "app/main_controls.h"
#include "app/main_loop.h"
#include "app/paint.h"
#include "app/parking_announcement.h"
#include "app/traffic_range.h"
#include "app/updater.h"
#include "dbase/dbase.h"
#include "foundation/log.h"
#include "foundation/rt_state.h"
#include "foundation/run_state.h"
#include "foundation/sim_code.h"
#include "foundation/time_slot.h"
#include "foundation/time_texts.h"
#include "foundation/window_state.h"
#include "liveries/livery_matching.h"
#include "liveries/livery_scan.h"
#include "liveries/livery_tables.h"
#include "liveries/regcode_tables.h"
#include "traffic/engine/flight_plan.h"
#include "traffic/engine/not_created.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/neighbour_services.h"
#include "traffic/engine/removal.h"
#include "traffic/engine/sim_events.h"
#include "traffic/engine/traffic_queue.h"
#include "traffic/motion/collisions.h"
#include "traffic/motion/conflicts.h"
#include "traffic/realtraffic/qnh_reader.h"
#include "traffic/realtraffic/tcp_link.h"
#include "traffic/realtraffic/traffic_reader.h"
#include "traffic/realtraffic/udp_reader.h"
#include "traffic/simconnect/sim_client.h"
#include "traffic/simconnect/sim_dispatch.h"
#include "traffic/simconnect/sim_queue.h"
#include "traffic/simconnect/user_aircraft.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace qrv {

namespace {
// Reader threads of this process that have not left their bodies yet: the readers are detached, and
// closing down must know when both have ended.
std::atomic<int> g_readersRunning{0};

// Runs body on a detached thread and keeps it counted in g_readersRunning until it has returned.
// The thread takes its own copy of body, because this function returns while the reader is still
// running.
template <typename Body>
void lf_startReader(Body body)
{
    // Counted before the thread exists. If the thread counted itself, readersEnded could see 0
    // just after the start and closing down would go on with a reader about to run.
    ++g_readersRunning;
    try {
        std::thread([body] {
            // Made before body is called and destroyed after it returns, so the count covers the
            // whole of body.
            struct Leave {
                ~Leave() { --g_readersRunning; }
            } leave;
            body();
        }).detach();
    } catch (...) {
        // std::thread throws when no thread can be started. No Leave object will then count down,
        // so it is done here; otherwise readersEnded would stay false.
        --g_readersRunning;
        throw;
    }
}

void lf_setTrafficGate(bool open)
{
    // The gate changes under the traffic lock, so it cannot change halfway through work another
    // thread does while holding that lock.
    std::lock_guard lock(g_trafficMutex);
    g_trafficGate = open;
}
} // namespace

void gf_wireNeighbourServices()
{
    gf_standServices() = gf_airportStandServices();
    LiveryServices& liveries = gf_liveryServices();
    liveries.matchLiveryLive = gf_matchLiveryLive;
    // Looks up with find, which adds no entry for an unknown registration, and gives an empty view
    // for one. The view does not own its text, so it may be used only while the text behind it
    // lives.
    liveries.regcodeTitle = [](const std::string& reg) -> std::string_view {
        const auto it = regcodeTitles.find(reg);
        return it == regcodeTitles.end() ? std::string_view() : it->second;
    };
}

// Fills the table that gf_runServices hands out. The lambdas read their globals when they are
// called, not when they are wired, so a service reports the state of that moment and the wiring
// can be done before a run has set any of it.
void gf_wireRunServices()
{
    gf_wireNeighbourServices();
    RunServices& sv = gf_runServices();

    // The simulator client.
    sv.initSimConnectQueues = [](std::int32_t version) {
        // The service takes a signed version and the queues an unsigned one; a negative number
        // would wrap to a large one.
        gf_initSimConnectQueues(static_cast<std::uint32_t>(version));
    };
    sv.startSimClient = gf_startSimClient;
    sv.requestSimClientStop = gf_requestSimClientStop;
    sv.joinSimClient = gf_joinSimClient;
    sv.simRunning = [] { return g_simRunning.load(); };
    sv.simConnectFailed = [] { return g_simConnectFailed.load(); };
    // Reads and lowers the flag in one step, so a tick raised between a separate read and write is
    // not lost. Two ticks raised before one take count as one.
    sv.takeOneSecondTick = [] { return g_oneSecondTick.exchange(false); };
    sv.oneSecondTickRaised = [] { return g_oneSecondTick.load(); };
    sv.requestUserOnGroundEverySecond = gf_requestUserOnGroundEverySecond;
    sv.simConnectRequestError = gf_simConnectRequestError;
    // Raised by the first on-ground delivery of the run that came with a known position.
    sv.userOnGroundKnown = [] { return g_userDataValid.load(); };
    sv.userOnGround = [] { return g_userOnGround.load(); };
    sv.simUtcSeconds = [] { return g_simUtcSeconds.load(); };
    sv.clearPositionBuffers = gf_clearPosUpdateBuffers;
    sv.resetSimConnectSide = gf_resetSimConnectSide;

    sv.requestUserAcTitleModel = gf_requestUserAcTitleModel;
    // Asks for the position once and keeps the answer. userAcSnapshotPos then gives the same point
    // until the next take, without another request.
    sv.takeUserAcSnapshot = [] {
        g_userAcSnapshot = gf_requestUserAcPos();
        return LatLon{g_userAcSnapshot.lat, g_userAcSnapshot.lon};
    };
    sv.userAcSnapshotPos = [] { return LatLon{g_userAcSnapshot.lat, g_userAcSnapshot.lon}; };

    // The live engine's tables.
    sv.reserveLiveTables = gf_reserveLiveTables;
    sv.clearLiveTables = gf_clearLiveTables;
    sv.handleAddingStack = lf_handleAddingStack;
    sv.processSimEvents = gf_processSimEvents;
    sv.removeAircraftFromSim = [](LiveAc& ac) { removeAircraftFromSim(ac); };
    sv.removeStaticTwinOf = gf_removeStaticTwinOf;
    sv.removeOneStaticTwin = gf_removeOneStaticTwin;
    sv.fillCallsignList = gf_fillCallsignList;
    sv.avoidUserGroundCollisions = gf_avoidUserGroundCollisions;
    sv.avoidUserAirCollisions = gf_avoidUserAirCollisions;
    sv.avoidLiveParkedCollisions = gf_avoidLiveParkedCollisions;
    sv.trimLiveAircraft = lf_trimLiveAircraft;
    // The return type is spelled out because a lambda would otherwise return a copy of the table,
    // and changes made by the run would miss the real one.
    sv.liveTable = []() -> std::vector<LiveAc>& { return g_liveTable; };
    // Takes the oldest entry, one for each call, so a caller can loop until false. On an empty
    // list hexid keeps what the caller had in it.
    sv.popTwinCheck = [](std::uint32_t& hexid) {
        if (g_twinCheckList.empty())
            return false;
        hexid = g_twinCheckList.front();
        g_twinCheckList.pop_front();
        return true;
    };
    sv.clearLiveryByHexid = [] { liveryByHexid.clear(); };
    sv.clearGhostCallsigns = [] { g_ghostCallsigns.clear(); };
    sv.logUnmatched = gf_logUnmatched;
    sv.clearUnmatched = gf_clearUnmatched;
    sv.removeFlightPlanFolder = gf_removeFlightPlanFolder;

    // The traffic application's readers and link.
    sv.openTrafficGate = [] { lf_setTrafficGate(true); };
    // The lock is released when lf_setTrafficGate returns, so the logging runs with the gate
    // already closed and outside that lock.
    sv.closeTrafficGate = [] {
        lf_setTrafficGate(false);
        gf_logPendingNotCreated(); // the aircraft never created meanwhile, with the reason that held last
    };
    sv.startQnhReader = [] { lf_startReader([] { lf_qnhReaderThread(kWeatherPort); }); };
    // rtOnThisPc is captured by value in the reader's body, since this call has returned long
    // before the reader ends.
    sv.startTrafficReader = [](bool rtOnThisPc) {
        lf_startReader([rtOnThisPc] { lf_trafficReaderThread(kTrafficPort, rtOnThisPc); });
    };
    // Only raises the flags and returns at once. The readers are detached and cannot be joined, so
    // their end is seen by polling readersEnded.
    sv.setReaderStopFlags = [] {
        g_qnhReader.stopFlag = true;
        g_trafficReader.stopFlag = true;
    };
    // Also true before any reader was started. With both running the count goes 2, 1, 0 in
    // whichever order they leave.
    sv.readersEnded = [] { return g_readersRunning.load() == 0; };
    sv.resetReaders = gf_resetReaders;
    sv.setTrafficReaderReference = [](LatLon pos) { g_trafficReader.setReferencePosition(pos); };
    // Emptying the set and switching collection on share one lock, so no holder of it finds
    // collection newly on with call signs left from before.
    sv.startCallsignCollection = [] {
        std::lock_guard lock(g_trafficMutex);
        g_trafficReader.callsigns.clear();
        g_trafficReader.collectCallsigns = true;
    };
    sv.checkReaders = gf_checkReaders;
    sv.latestTrafficDataTime = [] { return g_trafficReader.latestDataTime(); };
    sv.startRTServer = gf_startRTServer;
    sv.waitForRealTraffic = gf_waitForRealTraffic;
    sv.sendUserAcPos = gf_sendUserAcPos;
    sv.sendSimTime = gf_sendSimTime;
    sv.rtConnected = [] { return g_rtConnected.load(); };
    sv.sendDataPacket = [](const std::string& line) { sendDataPacket(line); };
    sv.closeRtSockets = gf_closeRTSockets;
    sv.setRtNotConnectedYet = [] { g_rtNotConnectedYet = true; };
    sv.rtOnThisPc = [] { return g_rtOnThisPc.load(); };

    // The livery tables and matching.
    sv.reserveLiveryTables = gf_reserveLiveryTables;
    sv.logLiveryMatchingSummary = gf_logLiveryMatchingSummary;
    // The flag is lowered along with the tables, or it would go on reporting processed liveries
    // while the tables are empty.
    sv.clearLiveryTables = [] {
        gf_clearLiveryTables();
        g_liveriesProcessed = false;
    };

    // The park airport and its stands. What the park airport code needs of the window and of static
    // parking goes through the run services.
    ParkAirportServices& park = g_parkAirportServices;
    // Looks the entry up at each call instead of copying it here: parkingControlsLocked and
    // disableParkingControls are filled further down, so a copy taken now could be empty. An entry
    // replaced later is also picked up.
    park.parkingControlsLocked = [] { return gf_runServices().parkingControlsLocked(); };
    park.enableParkingControls = gf_enableParkingControls;
    park.enableDestination = [] { DESTINATION.enable(); };
    park.disableParkingControls = [] { gf_runServices().disableParkingControls(); };
    park.beginStaticParking = lf_beginStaticParking;
    // Back to the full 20, so the next periodic update is counted from here.
    park.resetParkingCountdown = [] { g_parkingCountdown = 20; };
    park.calculateStaticParking = lf_calculateStaticParking;
    // Static and live parked aircraft are recounted together, both with the average asked for.
    park.countParked = [] {
        gf_countStaticParked(true);
        gf_countLiveParked(true);
    };
    park.removeAllStatic = [] { gf_runServices().removeAllStatic(); };
    park.clearReservedStand = [](const std::string& stand) { gf_runServices().clearReservedStand(stand); };
    sv.updateParkAirport = gf_updateParkAirport;
    sv.parkAirportSet = [] { return !parkAirport.icao.empty(); };
    sv.leaveParkAirport = gf_leaveParkAirport;
    // Gives a copy, so the caller's text stays intact when reservedStand is cleared or changed
    // afterwards.
    sv.reservedStand = [] { return reservedStand; };
    sv.clearReservedStand = [](const std::string& stand) { gf_clearReservedStand(stand); };
    sv.removeAllStatic = gf_removeAllStatic;
    sv.adjustStaticParking = gf_adjustStaticParking;
    sv.staticCandidateCount = [] { return g_staticCandidates.size(); };
    sv.countStaticParked = gf_countStaticParked;
    sv.checkReservedStand = gf_checkReservedStand;
    sv.setDestinationParkAirport = [](const std::string& icao) {
        // A code missing from the table is still passed on, with a default LatLon in place of a
        // position; findAirport, by contrast, reports such a code as nullopt.
        const Airport* airport = gf_findAirport(icao);
        gf_setDestinationParkAirport(icao, airport ? LatLon{airport->lat, airport->lon} : LatLon{});
    };
    // The park airport run is started before the list is read, and the result is that of the
    // reading alone.
    sv.readMyParkAirports = [] {
        gf_startParkAirportRun();
        return lf_readMyParkAirports();
    };
    sv.standTableEmpty = [] { return standTable.empty(); };
    sv.apfLoaded = [] { return g_airportFileLoaded.load(); };
    sv.copyStandOptionCallsigns = gf_copyStandOptionCallsigns;

    // The start-up's data steps.
    sv.checkForUpdates = gf_checkForUpdates;
    sv.readDbase = gf_readDbase;
    sv.scanLiveries = gf_scanLiveries;
    sv.processScannedLiveries = gf_processScannedLiveries;
    sv.createFlightPlanFolder = gf_createFlightPlanFolder;
    sv.saveUserStandIfRequested = gf_saveUserStandIfRequested;
    sv.clearStockSceneryPath = [] { g_stockSceneryPath.clear(); };

    // The airports table.
    sv.readAirports = gf_readAirports;
    // Copies the position out, so the caller holds no pointer into the airports table. The empty
    // optional keeps an unknown code apart from any real coordinates.
    sv.findAirport = [](const std::string& icao) -> std::optional<LatLon> {
        const Airport* airport = gf_findAirport(icao);
        if (!airport)
            return std::nullopt;
        return LatLon{airport->lat, airport->lon};
    };

    // Both globals are read when the scan is called, so they must be set by then; the scan has to
    // come before clearStockSceneryPath empties the path.
    sv.scanAddonAirports = [] { gf_scanAddonAirports(g_stockSceneryPath, g_metaSimNumber); };


    // The main window.
    sv.setWindowTopmost = [](bool onTop) { ui::setTopmost(g_mainWindow.hWnd.load(), onTop); };
    sv.disableParkingControls = gf_disableParkingControls;
    sv.refreshCounters = lf_refreshCounters;
    sv.announceParkingUpdate = lf_announceParkingUpdate;
    sv.syncMaxFitCombo = gf_syncMaxFitCombo;

    // The traffic range and the nav lights of parked aircraft (run thread).
    sv.autoRange = lf_autoRange;
    sv.applyNavLights = lf_applyNavLights;
    // An airport's own settings restored or given back (run thread).
    AirportSettingsServices& settings = g_airportSettingsServices;
    settings.setRange = [](std::int32_t nm) { gf_setRange(nm); };
    settings.applyAutoRange = gf_applyAutoRange;
    // The same function as the run service of that name, so restored airport settings and the run
    // bring the box in line with MAX_FIT in the same way.
    settings.syncMaxFitCombo = gf_syncMaxFitCombo;
    sv.parkingControlsLocked = [] { return g_parkingControlsLocked.load(); };

    // The foundation's time slot, kept by the run.
    sv.refreshTimeSlot = [] { g_timeSlot.exchange(gf_dayAndHalfHour()); };
    // Gives the slot stored by the last refreshTimeSlot, not one worked out now, so everything
    // done between two refreshes sees the same slot even when a half hour passes meanwhile.
    sv.timeSlot = [] { return g_timeSlot.load(); };
}

} // namespace qrv
