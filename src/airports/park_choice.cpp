/*
 * Takes the user's park airport from choice through loading to leaving, at most one of these per
 * call of gf_updateParkAirport. A pending load is handled first: it fills the stand tables and
 * starts static parking. Otherwise the list is sorted and, depending on whether parkAirport has a
 * code, the present airport is checked or a new one is looked for. Choosing and loading happen in
 * separate calls joined by g_parkFilePending. Leaving removes the aircraft before it resets the
 * shared state, after which a later call can choose again.
 */
#include "airports/park_choice.h"

#include "airports/airport_lookup.h"
#include "airports/airport_settings.h"
#include "airports/airports_table.h"
#include "airports/apf_state.h"
#include "airports/learned_save.h"
#include "airports/live_stands.h"
#include "airports/park_airports.h"
#include "airports/park_file.h"
#include "airports/stand_services.h"
#include "airports/stands.h"
#include "airports/static_parking.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/time_texts.h"
#include "foundation/window_state.h"
#include "platform/ui/controls.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/removal.h"
#include "traffic/engine/stand_table.h"
#include "traffic/realtraffic/traffic_reader.h"
#include "traffic/simconnect/sim_dispatch.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace qrv {

bool g_parkFilePending = false;

namespace {

constexpr double kNoPositionDeg = 0.0001;

// The airport at which the user stands and that has no airport file, once that was logged: the status
// line keeps saying it, the log says it once per airport and visit.
std::string g_noFileLoggedAt;

// Both limits are inclusive and both must hold: an aircraft right above the airport but higher
// than AIRP_HEIGHT does not have it in sight.
bool lf_inSight(double distanceNm)
{
    return distanceNm <= AIRP_RANGE.value && g_userAcSnapshot.altAboveGround <= AIRP_HEIGHT.value;
}

// The member pointer lets one function set different text fields of the window. The lock covers
// the assignment alone and is released before the repaint is requested.
void lf_setPanelText(std::string MainWindow::*field, const std::string& text)
{
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        g_mainWindow.*field = text;
    }
    gf_repaintPanel();
}

// What the traffic reader knows of the park airport, published as one unit.
void lf_publishParkAirport()
{
    ParkAirportView view;
    // After a reset the code is empty, so the reader receives a view with set false instead of the
    // old airport's position.
    view.set = !parkAirport.icao.empty();
    if (view.set) {
        view.position = LatLon{parkAirport.lat, parkAirport.lon};
        view.elevationFt = parkAirport.elevationFt;
    }
    g_trafficReader.setParkAirport(view);
}

// Decides both whose stand data is cleared and who is removed when the airport is left, so the two
// steps pick the same aircraft. Live aircraft in other states stay.
bool lf_leavesWithAirport(FlightState state)
{
    switch (state) {
    case FlightState::pushing_back:
    case FlightState::pushed_back:
    case FlightState::taxi:
    case FlightState::take_off:
    case FlightState::parked:
        return true;
    default:
        return false;
    }
}

} // namespace

void gf_startParkAirportRun()
{
    g_parkFilePending = false;
    // Lets a new run log a missing airport file again, even at the airport where the last run
    // logged it.
    g_noFileLoggedAt.clear();
    gf_forgetParkAirportsSortPosition();
}

void gf_updateParkAirport(bool show)
{
    ParkAirportServices& sv = g_parkAirportServices;
    // Nothing reports the end of the static parking work to this code, so each step looks for it:
    // locked controls with no candidates left are opened again.
    if (sv.parkingControlsLocked() && !gf_standServices().staticCandidatesRemain()) {
        sv.enableParkingControls();
        gf_clearStatus();
        sv.countParked();
    }
    if (g_parkFilePending) {
        gf_clearStatus();
        // Cleared before the read, so a load that fails is not repeated unless an airport is
        // chosen anew.
        g_parkFilePending = false;
        std::string error;
        lf_readParkedFile(error);
        if (error.empty()) {
            sv.resetParkingCountdown();
            sv.calculateStaticParking();
        } else {
            // After a failure the controls are opened at once, and the reset empties parkAirport
            // so that a later step starts again with a choice.
            sv.enableParkingControls();
            gf_setStatus(error, true);
            lf_resetParkAirport();
        }
        sv.enableDestination();
        gf_flushLog();
        return;
    }
    const LatLon user{g_userAcSnapshot.lat, g_userAcSnapshot.lon};
    // Both coordinates must be near zero to count as no position, so an aircraft on the equator or
    // on the zero meridian is still handled.
    if (std::abs(user.lat) <= kNoPositionDeg && std::abs(user.lon) <= kNoPositionDeg)
        return;
    // Comes first because both branches below read the front entry.
    lf_sortParkAirports(user);
    if (!parkAirport.icao.empty())
        lf_checkParkAirportInSight(user);
    else
        lf_chooseParkAirport(user, show);
}

void lf_chooseParkAirport(LatLon user, bool show)
{
    ParkAirportServices& sv = g_parkAirportServices;
    // In flight the front entry of the list is the only one considered; on the ground the list
    // plays no part and the aircraft's position decides.
    if (!g_userOnGround.load()) {
        g_noFileLoggedAt.clear();
        sv.enableDestination();
        if (parkAirports.empty())
            return;
        const ParkAirport front = parkAirports.front();
        const double d = gf_distanceNm(user, front.position);
        // The order of the tests matters: lf_setParkAirport already changes the park airport, so
        // it may run only once the airport is in sight.
        if (!lf_inSight(d) || !lf_setParkAirport(front.icao))
            return;
        gf_setStatus(fmt::format("{} in sight at {:.1F} nm", front.icao, d), true);
        g_parkFilePending = true;
        sv.beginStaticParking(false);
        return;
    }
    const Airport* airport = gf_closestAirport(user);
    if (airport == nullptr) {
        g_noFileLoggedAt.clear();
        gf_setStatus("User aircraft on the ground, no RT supported airport in sight", true);
        return;
    }
    const std::string code = airport->icao;
    if (!gf_hasAirportFile(code)) {
        // No park airport gets set here, so the following steps come back to this point: at the
        // same airport first is true once, then false.
        const bool first = g_noFileLoggedAt != code;
        g_noFileLoggedAt = code;
        gf_setStatus(fmt::format("User aircraft on the ground at {}", code) + ", no airport file found", first);
        return;
    }
    g_noFileLoggedAt.clear();
    gf_log("User aircraft on the ground at {}", code);
    if (!lf_setParkAirport(code))
        return;
    g_parkFilePending = true;
    sv.beginStaticParking(show);
}

void lf_checkParkAirportInSight(LatLon user)
{
    // Never left on the ground, wherever the aircraft stands.
    if (g_userOnGround.load())
        return;
    const double d = gf_distanceNm(user, LatLon{parkAirport.lat, parkAirport.lon});
    if (!lf_inSight(d)) {
        gf_log("\n{} {} is out of sight ({:.1F} nm), parked aircraft will be removed", gf_dataClockText(),
               gf_airportLabel(parkAirport), d);
        gf_leaveParkAirport();
        return;
    }
    if (parkAirports.empty())
        return;
    const ParkAirport front = parkAirports.front();
    if (front.icao == parkAirport.icao)
        return;
    const double df = gf_distanceNm(user, front.position);
    // The height limit was already met in lf_inSight above, so distance alone decides. Equal
    // distance is enough: with both airports at 12 nm and a range of 20, the front entry wins.
    if (df <= AIRP_RANGE.value && df <= d) {
        gf_log("\n{} {} is in sight ({:.1F} nm), parked aircraft at {} will be removed first",
               gf_dataClockText(), front.icao, df, gf_airportLabel(parkAirport));
        // This only leaves the old airport. The front entry is taken up by a later step through
        // lf_chooseParkAirport, now that parkAirport is empty.
        gf_leaveParkAirport();
    }
}

bool lf_setParkAirport(const std::string& icao)
{
    const Airport* airport = gf_findAirport(icao);
    if (airport == nullptr) {
        // An unknown code blanks the label on the panel but leaves parkAirport itself as it was.
        lf_setPanelText(&MainWindow::parkAirportLabel, "");
        return false;
    }
    // A copy, so the altitude that gf_readApf later writes into parkAirport does not alter the
    // airports table.
    parkAirport = *airport;
    lf_publishParkAirport();
    const std::string label = gf_airportLabel(parkAirport);
    gf_log("\nThe park airport is {}", label);
    lf_setPanelText(&MainWindow::parkAirportLabel, label);
    return true;
}

void lf_readParkedFile(std::string& error)
{
    // Done before anything can fail, so stands of an earlier airport never remain beside the new
    // code.
    gf_clearStands();
    const std::string path = gf_resolveParkFile(parkAirport.icao);
    if (path.empty()) {
        error = fmt::format("{} {} not found", "lf_readParkedFile", parkAirport.icao);
        return;
    }
    parkApfInfo = ParkApfInfo{};
    parkApfInfo.altitudeFt = 0;
    const std::string e = gf_readApf(path, parkApfInfo);
    if (e.empty()) {
        // The file's altitude is the park airport's now.
        lf_publishParkAirport();
        if (g_userDataValid.load()) {
            const std::string s = gf_standNameAt(LatLon{g_userAcSnapshot.lat, g_userAcSnapshot.lon});
            if (parkAirports.empty() || parkAirports.front().icao != parkAirport.icao) {
                parkAirports.insert(parkAirports.begin(),
                                    ParkAirport{parkAirport.icao, s, {parkAirport.lat, parkAirport.lon}, 0.0});
                gf_saveMyParkAirport();
            } else if (!s.empty() && s != parkAirports.front().reservedStand) {
                // An empty s leaves the stored stand alone, so being away from the stands does not
                // wipe the user's choice.
                parkAirports.front().reservedStand = s;
                gf_saveMyParkAirport();
            }
        }
        // Shrinking may move the elements, so no pointer or iterator into the tables may be kept
        // across these two lines.
        standTable.shrink_to_fit();
        standDetails.shrink_to_fit();
        if (!parkAirports.empty() && parkAirports.front().icao == parkAirport.icao &&
            !parkAirports.front().reservedStand.empty()) {
            const std::string& wanted = parkAirports.front().reservedStand;
            const auto it = std::find_if(standTable.begin(), standTable.end(),
                                         [&wanted](const Stand& stand) { return stand.name == wanted; });
            const bool found = it != standTable.end();
            // A name the file does not contain leaves nothing reserved and turns reservedStandOk
            // off, while the list entry keeps the name.
            reservedStand = found ? wanted : std::string{};
            if (found)
                standDetails[static_cast<std::size_t>(it - standTable.begin())].reserved = true;
            g_mainWindow.reservedStandOk = found;
            gf_repaintPanel();
        } else {
            reservedStand.clear();
        }
    }
    // A file that reads well but has no stands returns "no stands found" and so counts as not
    // okay, though its airport name is still shown.
    g_mainWindow.parkFileOk = e.empty();
    lf_setPanelText(&MainWindow::parkFileText, parkApfInfo.name);
    g_standUpdates = 0;
    error = e;
}

void gf_leaveParkAirport()
{
    // Candidates left waiting would keep the parking controls locked: nothing consumes them without stands.
    g_staticCandidates.clear();
    g_parkAirportServices.removeAllStatic();
    for (LiveAc& ac : g_liveTable) {
        if (!lf_leavesWithAirport(ac.flightState))
            continue;
        // Only the stand data is zeroed, not the flight state, because the removal below selects
        // by that state again.
        ac.standLat = 0.0;
        ac.standLon = 0.0;
        ac.standHeading = 0.0;
        ac.standId = 0;
        ac.cargoStand = 0;
    }
    gf_removeAllFromSim(g_liveTable, g_liveCreateQueue,
                        [](const LiveAc& ac) { return lf_leavesWithAirport(ac.flightState); });
    // Comes last, as it empties parkAirport and the stand tables.
    lf_resetParkAirport();
}

void lf_resetParkAirport()
{
    // True only once gf_readApf got to its end, so a load that broke off earlier neither restores
    // parameters nor saves anything. It must be tested before the flag is cleared below and while
    // parkAirport still holds the airport.
    if (g_airportFileLoaded.load()) {
        gf_restoreAirportParams();
        lf_saveParkAirportFile();
    }
    g_handmade = false;
    g_airportFileLoaded = false;
    if (!INITIAL_LOAD_ONLY.value)
        ui::enable(g_nowButton.window, false);
    ui::enable(g_flushStaticButton.window, false);
    g_rtTrafficWeek = 0;
    parkAirport = Airport{};
    // Has to follow the emptying of parkAirport, since the published view is built from it.
    lf_publishParkAirport();
    g_trafficReader.setParkElevation(std::nullopt);
    lf_setPanelText(&MainWindow::parkAirportLabel, "");
    // exchange fetches the old count and zeroes it in one step; the repaint is needed only when
    // that count was not already zero.
    if (g_mainWindow.updateCount.exchange(0) != 0)
        gf_repaintPanel();
    // Emptied here too because a failed load reaches this function without passing through
    // gf_leaveParkAirport.
    g_staticRemovals.clear();
    g_staticCandidates.clear();
    gf_clearStands();
    g_mainWindow.parkFileOk = false;
    g_mainWindow.handmadeFlag = false;
    {
        // Both texts go under one lock, so a reader holding the same mutex does not see one
        // cleared and the other still set.
        std::lock_guard lock(g_mainWindow.statusMutex);
        g_mainWindow.parkFileText.clear();
        g_mainWindow.apfText.clear();
    }
    gf_repaintPanel();
}

} // namespace qrv
