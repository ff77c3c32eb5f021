/*
 * Carries one run from its first checks to closing down. lf_startUpMRLB calls lf_runStages, whose
 * order matters: lf_prepareStartUp reads the settings and data sets and finds the install path,
 * and the later steps build on these. Steps hand results on through shared globals such as the
 * parameters, g_stockSceneryPath, g_workerLimit and the counts in g_mainWindow. A step ends the
 * run early by returning false, which leads to a stop request, or by throwing, which leads to
 * gf_reportRunFailure. A stop request made elsewhere is noticed at the stop tests between the slow
 * steps.
 */
#include "app/start_up.h"

#include "app/closing_down.h"
#include "app/connect.h"
#include "app/edit_boxes.h"
#include "app/main_loop.h"
#include "app/run_services.h"
#include "foundation/error.h"
#include "foundation/files.h"
#include "foundation/install_path.h"
#include "foundation/log.h"
#include "foundation/parameter_controls.h"
#include "foundation/parameter_table.h"
#include "foundation/parameters_upgrade.h"
#include "foundation/rt_state.h"
#include "foundation/run_state.h"
#include "foundation/sim_code.h"
#include "foundation/stop.h"
#include "foundation/text_encoding.h"
#include "foundation/version.h"
#include "foundation/window_state.h"
#include "liveries/scan_reports.h"
#include "platform/ui/controls.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <thread>

namespace qrv {

namespace fs = std::filesystem;

std::atomic<bool> g_dbaseRead{false};

namespace {
unsigned lf_systemHardwareThreads()
{
    // The standard library may answer 0 when the number is unknown; gf_workerLimitFor handles that
    // value.
    return std::thread::hardware_concurrency();
}

constexpr std::int32_t kFallbackWorkerLimit = 2;
constexpr std::int32_t kMetaSimNumberOfThisProgram = 3;
constexpr std::int32_t kStartParkingPercentage = 30;
const fs::path kRealTrafficJar{"RealTraffic.jar"};
const fs::path kMyThirdpartyFolder = fs::path("airports") / "my_thirdparty";
const fs::path kMyOrbxFolder = fs::path("airports") / "my_ORBX";
} // namespace

unsigned (*g_hardwareThreads)() = lf_systemHardwareThreads;

namespace {

void lf_enable(Control& control, bool on)
{
    // Acts on the window alone; a parameter's stored value stays as it is.
    ui::enable(control.window.load(), on);
}

// The stop test of the start-up: a stop request or the closed window takes the abort path.
bool lf_stopTest()
{
    return gf_stopping();
}

// Looks only at the saved texts, not at the disk: one non-empty entry is enough, even if that
// folder no longer exists.
bool lf_anyFolderSet(const std::array<Parameter<std::string>, 10>& folders)
{
    for (const auto& folder : folders)
        if (!folder.value().empty())
            return true;
    return false;
}

// Empties the path box before throwing, since the error text asks the user to type into it.
// lf_detectP3d relies on this not returning: otherwise it would go on to save an empty path.
[[noreturn]] void lf_noInstallPath()
{
    ALL_INSTALL_PATH.setValue("");
    ALL_INSTALL_PATH.refresh();
    throw UserErrorException(151, "No P3D install path detected. Type the full Install Path above, then press Enter");
}

// The combo box of the hours of "Max fit": one decimal per value.
void lf_fillMaxFitCombo()
{
    const ui::Handle box = MAX_FIT_FL.window.load();
    if (!ui::isWindow(box))
        return;
    ui::clearItems(box);
    const float current = MAX_FIT_FL.value;
    int selection = -1;
    for (std::size_t i = 0; i < MAX_FIT_FL.choices.size(); ++i) {
        ui::addItem(box, fmt::format("{:.1f}", MAX_FIT_FL.choices[i]));
        // The comparison is exact and the first match wins. A current value that equals none of
        // the choices leaves selection at -1, and nothing is selected.
        if (selection < 0 && MAX_FIT_FL.choices[i] == current)
            selection = static_cast<int>(i);
    }
    if (selection >= 0)
        ui::selectItem(box, selection);
}

// Changes only what the box shows, so the caller sets the parameter's value itself. A value that
// is not among the choices leaves the selection alone.
void lf_selectValue(ComboParameter<std::int32_t>& combo, std::int32_t value)
{
    for (std::size_t i = 0; i < combo.choices.size(); ++i)
        if (combo.choices[i] == value) {
            ui::selectItem(combo.window.load(), static_cast<int>(i));
            return;
        }
}

void lf_countAddonFiles()
{
    g_mainWindow.thirdpCount = static_cast<std::uint64_t>(gf_countFilesInDirectory(kMyThirdpartyFolder));
    g_mainWindow.simaddonCount = static_cast<std::uint64_t>(gf_countFilesInDirectory(kMyOrbxFolder));
    gf_repaintPanel();
}

// Start-up, connecting and the main loop; false: take the abort path. Exceptions pass to the handlers.
bool lf_runStages()
{
    RunServices& sv = gf_runServices();
    gf_requireRunServices(sv);
    // Must come before lf_prepareStartUp, because lf_createFolders makes its folders relative to
    // the current one and would otherwise fill a wrong place.
    if (!fs::is_directory(g_docsFolder))
        throw UserErrorException(41, fmt::format("{} must be run from the {} folder!", kProgramName, kProgramName));
    if (!lf_prepareStartUp())
        return false;
    // Needs SIM_INSTALL_PATH, which lf_prepareStartUp may only just have filled through
    // lf_detectP3d.
    lf_checkStockScenery();
    g_workerLimit = gf_workerLimitFor(g_hardwareThreads());
    g_activeWorkers = 0;
    // No stop test before the livery steps: production mode reads and converts the liveries too.
    if (SCAN_LIVERIES.value.load())
        sv.scanLiveries();
    // Runs even when SCAN_LIVERIES is off, so the run still gets its liveries processed without a
    // new scan.
    sv.processScannedLiveries();
    if (lf_stopTest())
        return false;
    if (SCAN_AIRPORTS.value.load()) {
        // The panel shows zeros while the scan runs; lf_countAddonFiles puts in the real counts
        // afterwards.
        g_mainWindow.simaddonCount = 0;
        g_mainWindow.thirdpCount = 0;
        gf_repaintPanel();
        sv.scanAddonAirports();
    }
    if (lf_stopTest())
        return false;
    // Outside the condition above, so the panel gets its counts from the folders also when no scan
    // was asked for.
    lf_countAddonFiles();
    if (lf_stopTest())
        return false;
    sv.createFlightPlanFolder();
    sv.readMyParkAirports();
    // lf_initControls disabled this button; it becomes usable only now that the park airports have
    // been read once.
    g_rereadButton.enable();
    // A saved code that findAirport does not know is passed over without an error, and the run
    // goes on without applying it.
    if (const std::string destination = DESTINATION.value(); !destination.empty())
        if (const auto position = sv.findAirport(destination))
            lf_setDestination(destination, *position);
    sv.setWindowTopmost(ALWAYS_ON_TOP.value.load());
    if (!lf_connect())
        return false;
    lf_mainLoop();
    // Also true when the main loop ended because of a stop, so lf_startUpMRLB adds no stop request
    // of its own.
    return true;
}

} // namespace

std::int32_t gf_workerLimitFor(unsigned hardwareThreads)
{
    // The upper bound keeps the cast below from overflowing. A report of 16 gives 16 workers,
    // while 0 or a number above INT32_MAX gives 2.
    if (hardwareThreads == 0 || hardwareThreads > static_cast<unsigned>(INT32_MAX))
        return kFallbackWorkerLimit;
    return static_cast<std::int32_t>(hardwareThreads);
}

void lf_createFolders()
{
    const fs::path airports = "airports";
    const fs::path learned = airports / "learned";
    const std::array<fs::path, 11> folders{g_outputFolder,         g_outputFolder / "info", g_outputFolder / "errors",
                                           airports,               learned,                 learned / "stock",
                                           learned / "simaddon",   learned / "thirdparty",  airports / "my_ORBX",
                                           airports / "my_thirdparty", fs::path("input") / "my_regcodes"};
    for (const auto& folder : folders)
        if (!fs::is_directory(folder))
            fs::create_directories(folder);
    // A copy that is already gone is no failure: fs::remove then just returns false.
    for (const char* leftover : {"AIG-regcodes0.xml", "AIG-regcodes00.xml"})
        fs::remove(fs::path("input") / leftover);
}

// Runs after gf_setupParameters, because several controls are enabled or disabled according to the
// settings just read.
void lf_initControls()
{
    for (CheckboxParameter* box :
         {&ALWAYS_ON_TOP, &NAV_LIGHTS_WHILE_PARKED, &GUID_CHANGES, &SCAN_LIVERIES, &LIG_PRIORITIZE, &SCAN_AIRPORTS})
        box->enable();
    lf_enable(g_tbloButton, false);
    MATCHING_DEPTH.enable();
    MATCHING_DEPTH.fillCombo();
    for (CheckboxParameter* box : {&LIGHT_AIRCRAFT, &HELICOPTERS, &HIGH_PERF_AIRCRAFT})
        box->enable();
    // Read once so that the two controls stay opposites: RANGE is usable without the automatic
    // range, AR_ABOVE_HEIGHT only with it.
    const bool autoRange = AUTO_RANGE.value.load();
    lf_enable(RANGE, !autoRange);
    RANGE.fillCombo();
    AUTO_RANGE.enable();
    lf_enable(AR_ABOVE_HEIGHT, autoRange);
    AR_ABOVE_HEIGHT.fillCombo();
    for (CheckboxParameter* box : {&AIRBORNE_ONLY, &COLLISION_USER_GND, &COLLISION_USER_AIR, &COLLISION_LIVE_PARKED_GND})
        box->enable();
    lf_enable(g_blockButton, false);
    BLOCK_CALLSIGN.enable();
    // Unblocking makes sense only if a callsign is still blocked from the saved settings.
    lf_enable(g_unblockButton, !BLOCK_CALLSIGN.value().empty());
    // Unlocking the parking controls enables "Now" again.
    if (!INITIAL_LOAD_ONLY.value.load())
        lf_enable(g_nowButton, false);
    for (ComboParameter<std::int32_t>* combo : {&MAX_PARK_SEL, &MAX_LIVE_SEL}) {
        combo->enable();
        combo->fillCombo();
    }
    STRAIGHT_PBS_ONLY.enable();
    lf_enable(g_csToOidButton, false);
    lf_enable(CALLSIGN_2_OBJECTID, false);
    g_metaSimNumber = kMetaSimNumberOfThisProgram;
    lf_enable(DESTINATION, false);
    for (ComboParameter<std::int32_t>* combo : {&AIRP_RANGE, &AIRP_HEIGHT}) {
        combo->enable();
        combo->fillCombo();
    }
    lf_enable(g_rereadButton, false);
    // Filled before lf_selectValue, which selects by index and so needs the items in the box.
    // Every run starts at 30, whatever the percentage was before a restart.
    parking_percentage.fillCombo();
    lf_enable(parking_percentage, false);
    parking_percentage.value = kStartParkingPercentage;
    lf_selectValue(parking_percentage, kStartParkingPercentage);
    lf_fillMaxFitCombo();
    gf_runServices().syncMaxFitCombo();
    lf_enable(MAX_FIT_FL, false);
    WEEK.enable();
    PARK_SOFT.enable();
    lf_enable(g_flushStaticButton, false);
    INITIAL_LOAD_ONLY.enable();
}

void lf_checkStockScenery()
{
    const fs::path stock = fs::path(SIM_INSTALL_PATH.value()) / "Scenery";
    // Without an install path there is no stock folder: a bare "Scenery" would name one in the current folder.
    g_stockSceneryPath = SIM_INSTALL_PATH.value().empty() ? fs::path() : stock;
    // An empty path does not exist either, so a run without an install path shows this status too,
    // with a bare "Scenery" as the path.
    if (!fs::exists(g_stockSceneryPath))
        gf_setStatus(fmt::format("Stock airports path does not exist: {}", stock.string()), true);
}

void lf_detectP3d()
{
    if (g_p3dV5Installed && g_p3dV6Installed)
        throw UserErrorException(
            153, "More than one P3D version detected. Type the full Install Path to the wanted version above, then press Enter");
    if (!g_p3dV5Installed && !g_p3dV6Installed) {
        gf_setStatus("P3D not detected?", true);
        // A livery or add-on folder is enough to go on without the simulator's path.
        if (lf_anyFolderSet(lfolder) || lf_anyFolderSet(afolder))
            return;
        lf_noInstallPath();
    }
    // Exactly one of the two flags is set from here on, so "not 5" means 6.
    const std::int32_t version = g_p3dV5Installed ? 5 : 6;
    gf_log("P3Dv{} detected", version);
    const std::string path = wide_to_utf8(gf_p3dSetupPath(version));
    // A version that is flagged as installed but has no setup path ends like one that was not
    // found.
    if (path.empty())
        lf_noInstallPath();
    ALL_INSTALL_PATH.setValue(path);
    ALL_INSTALL_PATH.refresh();
    // Only this parameter is saved. The next start-up copies it into ALL_INSTALL_PATH, finds it
    // non-empty and skips the detection.
    SIM_INSTALL_PATH.setValue(path);
    SIM_INSTALL_PATH.save();
}

void lf_exitIfProduction()
{
    if (!g_productionMode.load())
        return;
    g_exitCode = 0;
    gf_requestUserClose();
}

void lf_detectRealTraffic()
{
    const bool found = fs::exists(g_insideSystemsFolder / kRealTrafficJar);
    g_rtOnThisPc = found;
    // The inserted "not " carries its own space, so both forms of the sentence are spaced
    // correctly.
    gf_setStatus(fmt::format("RealTraffic {}detected at this PC", found ? "" : "not "), true);
}

bool lf_prepareStartUp()
{
    RunServices& sv = gf_runServices();
    // Read again at every start-up, so that a restart sees the settings that caused it.
    gf_setupParameters();
    gf_repaintPanel();
    gf_flushLog();
    lf_initControls();
    lf_createFolders();
    // A restart skips the check. On a first start it stands before the reads below, because it may
    // replace data files, and before the scans, because it may switch them on.
    if (!g_isRestart.load() && !sv.checkForUpdates())
        return false;
    sv.refreshTimeSlot();
    if (!g_dbaseRead.load()) {
        if (!sv.readDbase())
            throw std::runtime_error("reading data files failed!");
        g_dbaseRead = true;
    }
    // Unlike the data base, the airports are read at every start-up, restarts included.
    if (!sv.readAirports())
        throw std::runtime_error("reading airports failed!");
    // The edit box starts from the saved path; if that is empty, the detection below has to find
    // one.
    ALL_INSTALL_PATH.setValue(SIM_INSTALL_PATH.value());
    ALL_INSTALL_PATH.enable();
    gf_showEditParameter(ALL_INSTALL_PATH);
    if (ALL_INSTALL_PATH.value().empty())
        lf_detectP3d();
    gf_repaintPanel();
    if (g_productionMode.load()) {
        // This only asks for the close. Returning true lets lf_runStages go on to the livery
        // steps, after which its first stop test ends the run.
        lf_exitIfProduction();
        return true;
    }
    lf_detectRealTraffic();
    gf_flushLog();
    return true;
}

void lf_setDestination(const std::string& code, LatLon position)
{
    lf_setDestinationFrom(code, position, DestinationFrom::RunThread);
}

void gf_reportRunFailure(std::exception_ptr failure)
{
    try {
        try {
            // Thrown again only to sort it by type. Formatting errors and std::bad_alloc derive
            // from std::exception, so their handlers must stand before the general one. The
            // pointer must not be null, which holds for a call from inside a catch block.
            std::rethrow_exception(failure);
        } catch (const UserErrorException& e) {
            gf_setError(e.what());
            gf_setExitReason(ExitReason::SystemError);
        } catch (const fmt::format_error& e) {
            gf_setError(fmt::format("std::format error: {}", e.what()));
            gf_setError(e.what());
            gf_requestStop(ExitReason::SystemError, 0);
        } catch (const std::bad_alloc& e) {
            gf_setError(e.what());
            gf_requestStop(ExitReason::SystemError, 0);
        } catch (const std::exception& e) {
            gf_setError(e.what());
            gf_requestStop(ExitReason::SystemError, 0);
        } catch (...) {
            gf_setError("Unknown exception");
            gf_setExitReason(ExitReason::SystemError);
        }
    } catch (...) {
        // Reporting failed (out of memory while making the text): the run still ends as a system error.
        gf_setExitReason(ExitReason::SystemError);
    }
}

void lf_startUpMRLB()
{
    try {
        // The abort path ends the run with the reason that stopped it (a restart asked for during the
        // start-up, while waiting for the flight or for the traffic application restarts); it is not
        // the close box, which alone sets g_userClosed.
        if (!lf_runStages())
            gf_requestStop(ExitReason::UserClosedSim, 0);
    } catch (...) {
        gf_reportRunFailure(std::current_exception());
    }
    // Reached after a normal end, an abort and a failure alike, so the log is written out before
    // closing down begins.
    gf_flushLog();
    lf_closingDown();
}

} // namespace qrv
