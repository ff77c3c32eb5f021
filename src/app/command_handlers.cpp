/*
 * Turns the main window's commands into stored values, notes and request flags. lf_HandleWMCOMMAND
 * picks the handlers by the kind of action. The check box handler and the loop over the
 * whole-number combos find the parameter by its control id, store and save the new value, and only
 * then call lf_afterCheckbox or lf_afterIntCombo for what follows from it. That order matters: a
 * raised flag makes the run thread act on the value, which has to be in place by then.
 * lf_applyNavLights is the far end of one such flag and reads what the click stored.
 */
#include "app/command_handlers.h"

#include "app/edit_boxes.h"
#include "app/main_controls.h"
#include "app/main_loop.h"
#include "app/parking_announcement.h"
#include "app/run_services.h"
#include "app/traffic_range.h"
#include "foundation/log.h"
#include "foundation/parameter_controls.h"
#include "foundation/parameter_table.h"
#include "foundation/run_requests.h"
#include "foundation/stop.h"
#include "foundation/version.h"
#include "foundation/window_state.h"
#include "traffic/engine/live_tables.h"
#include "traffic/motion/collisions.h"
#include "traffic/realtraffic/tcp_link.h"
#include "traffic/simconnect/sim_queue.h"

#include <fmt/format.h>

#include <array>
#include <filesystem>

namespace qrv {

namespace {
constexpr std::int32_t kScanRestartSeconds = 2;
constexpr std::int32_t kParkingCountdownMinutes = 20;
constexpr std::int32_t kNowLabelState = 20;

void lf_repaintControlArea()
{
    ui::invalidate(g_mainWindow.hWnd.load(), kControlAreaRect, true);
}

void lf_enable(Control& control, bool on)
{
    ui::enable(control.window.load(), on);
}

// A note of a check box: shown, never logged; while an error is shown it changes nothing.
void lf_note(const std::string& text)
{
    gf_setStatus(text, false);
}

// A note belongs to one state of its box, so switching to the other state clears the status line
// instead of leaving an outdated warning there. COLLISION_USER_AIR, for example, warns when
// switched off and clears when switched on.
void lf_noteOr(bool show, const std::string& text)
{
    if (show)
        lf_note(text);
    else
        gf_clearStatus();
}

// The box is already saved as on when this runs. Once g_rtNotConnectedYet is false a running
// session is not interrupted: a note is enough, and the saved box keeps the wish for the next
// start.
void lf_scanRequest(bool liveries)
{
    const char* what = liveries ? "liveries" : "airports";
    if (!g_rtNotConnectedYet.load()) {
        lf_note(fmt::format("Your {} will be scanned at the next start of {}", what, kProgramName));
        lf_repaintControlArea();
        return;
    }
    // Still starting, waiting for the traffic application, or running without it: restart now.
    if (liveries)
        gf_raiseRequest(g_clearLiveriesRequest);
    gf_setStatus(fmt::format("Your {} will be scanned", what), true);
    // NewSettings is the one restart reason for which lf_closingDownSteps leaves SCAN_LIVERIES and
    // SCAN_AIRPORTS on; with another one the new run would start without the scan. The stop comes
    // after g_clearLiveriesRequest is raised because lf_resetForRestart takes that flag during the
    // restart and empties the livery tables only if it finds it set.
    gf_requestStop(ExitReason::NewSettings, kScanRestartSeconds);
    lf_repaintControlArea();
}

// Boxes are told apart by address, and the value is already stored and saved. Some branches pass
// on and others !on to lf_noteOr, depending on which state has the consequence the user should
// know about.
void lf_afterCheckbox(CheckboxParameter& box, bool on)
{
    if (&box == &LIG_PRIORITIZE) {
        lf_noteOr(on, "Liveries, for airl+model, in lower lfolders that are already available will be skipped");
    } else if (&box == &COLLISION_LIVE_PARKED_GND) {
        lf_noteOr(!on, "Be aware, live aircraft may collide with (run through) static parked on the ground");
    } else if (&box == &COLLISION_USER_GND) {
        lf_noteOr(!on, "Be aware, user aircraft may collide with (run through) live aircraft and static parked on "
                       "the ground");
    } else if (&box == &COLLISION_USER_AIR) {
        lf_noteOr(!on, "Be aware, user aircraft may collide with (run through) live aircraft in the air");
    } else if (&box == &INITIAL_LOAD_ONLY) {
        lf_noteOr(on, fmt::format("Initial Load Only: static parked aircraft are generated once, no renewal every {} "
                                  "minutes",
                                  kParkingCountdownMinutes));
        lf_enable(g_nowButton, !on);
        lf_repaintControlArea();
    } else if (&box == &ALWAYS_ON_TOP) {
        lf_noteOr(on, fmt::format("{}'s window will remain visible", kProgramName));
        ui::setTopmost(g_mainWindow.hWnd.load(), on);
        lf_repaintControlArea();
    } else if (&box == &GUID_CHANGES) {
        lf_noteOr(!on, "Be aware, no more livery updates: you miss correct data for Learn, LittleNavMap, etc!");
        lf_repaintControlArea();
    } else if (&box == &TESSARO) {
        // Takes effect at the next start of the program.
        lf_noteOr(on,
                  fmt::format("Note: This mode is for Tessaro Velmar users only, please re-start {}", kProgramName));
    } else if (&box == &AUTO_RANGE) {
        lf_enable(AR_ABOVE_HEIGHT, on);
        gf_applyAutoRange();
    } else if (&box == &SCAN_AIRPORTS || &box == &SCAN_LIVERIES) {
        if (on) {
            lf_scanRequest(&box == &SCAN_LIVERIES);
        } else {
            gf_clearStatus();
            lf_repaintControlArea();
        }
    } else if (&box == &NAV_LIGHTS_WHILE_PARKED) {
        gf_raiseRequest(g_navLightsRequest);
    } else if (&box == &AIRBORNE_ONLY) {
        lf_noteOr(on, "Be aware, airborne live traffic only!  (greater than 300 ft above ground ...)");
        lf_repaintControlArea();
    }
    // PARK_SOFT, WEEK, STRAIGHT_PBS_ONLY and the optional categories: the run reads them when it needs them.
}

// Runs after the new value is stored. Only a rise of MATCHING_DEPTH raises its request: going from
// 2 to 3 does, while 3 to 2 or choosing 3 again does not.
void lf_afterIntCombo(ComboParameter<std::int32_t>& combo, std::int32_t before, std::int32_t value)
{
    if (&combo == &MATCHING_DEPTH) {
        if (value > before)
            gf_raiseRequest(g_matchingDepthRequest);
    } else if (&combo == &RANGE) {
        gf_setRange(value);
    } else if (&combo == &MAX_LIVE_SEL) {
        gf_raiseRequest(g_trimLiveRequest);
    }
}
} // namespace

bool lf_handleCheckbox(ui::Handle parent, std::uint16_t id)
{
    (void)parent;
    for (CheckboxParameter* box : g_checkboxParameters) {
        if (box == nullptr || box->id != id)
            continue;
        // The new state is the reverse of what the window shows, not of box->value. The control
        // must therefore not toggle itself on a click, or the two changes would cancel each other
        // out.
        const bool on = !ui::isChecked(box->window.load());
        ui::setChecked(box->window.load(), on);
        box->value = on;
        box->save();
        lf_afterCheckbox(*box, on);
        return true;
    }
    return false;
}

bool lf_handleCombo(ui::Handle parent, std::uint16_t id, ui::UserAction action)
{
    // Choosing the call sign that is already set changes nothing but still counts as handled. For
    // a new one the block button is enabled only while the unblock button is disabled.
    if (const auto chosen = lf_comboSelection(parent, CALLSIGN_2_OBJECTID.id, id, action)) {
        if (chosen->text != CALLSIGN_2_OBJECTID.value()) {
            CALLSIGN_2_OBJECTID.setValue(chosen->text);
            lf_repaintControlArea();
            lf_enable(g_blockButton, !ui::isEnabled(g_unblockButton.window.load()));
        }
        return true;
    }
    // In the order of the boxes; MAX_FIT_FL, in hours, is kept as MAX_FIT in half hours.
    const std::array<ComboParameter<std::int32_t>*, 8> intCombos{&MATCHING_DEPTH, &MAX_PARK_SEL, &parking_percentage,
                                                                 &RANGE,          &AIRP_RANGE,   &AR_ABOVE_HEIGHT,
                                                                 &AIRP_HEIGHT,    &MAX_LIVE_SEL};
    for (ComboParameter<std::int32_t>* box : intCombos) {
        ComboParameter<std::int32_t>& combo = *box;
        const auto chosen = lf_comboSelection(parent, combo.id, id, action);
        if (!chosen)
            continue;
        const auto index = static_cast<std::size_t>(chosen->index);
        // The index is used directly on choices, so these must stand in the same order as the
        // entries on the screen. An index past the end is taken without changing anything; a
        // negative one would become huge through the cast and end here too.
        if (index >= combo.choices.size())
            return true;
        const std::int32_t before = combo.value.load();
        // The clamped value is what gets stored, so it can differ from the entry chosen. The old
        // value is read first because lf_afterIntCombo compares the two.
        const std::int32_t value = combo.clamped(combo.choices[index]);
        combo.value = value;
        combo.save();
        lf_afterIntCombo(combo, before, value);
        return true;
    }
    if (const auto chosen = lf_comboSelection(parent, MAX_FIT_FL.id, id, action)) {
        const auto index = static_cast<std::size_t>(chosen->index);
        if (index < MAX_FIT_FL.choices.size()) {
            const float hours = MAX_FIT_FL.choices[index];
            MAX_FIT_FL.value = hours; // not saved: MAX_FIT is
            MAX_FIT.value = gf_maxFitFromHours(hours);
            MAX_FIT.save();
        }
        return true;
    }
    return false;
}

bool lf_handleButton(ui::Handle parent, std::uint16_t id)
{
    (void)parent;
    if (id == g_unblockButton.id) {
        if (BLOCK_CALLSIGN.value().empty())
            lf_note("Nothing to block or unblock...");
        else
            lf_unblockCallsign();
        lf_enable(g_blockButton, !CALLSIGN_2_OBJECTID.value().empty());
    } else if (id == g_csToOidButton.id) {
        gf_requestCallsignListFill();
        lf_enable(g_blockButton, false);
    } else if (id == g_blockButton.id) {
        lf_blockCallsign(CALLSIGN_2_OBJECTID.value());
        gf_resetCallsignList();
        // A fill the run thread has not done yet becomes a reset.
        gf_requestCallsignListReset();
        lf_enable(g_blockButton, false);
    } else if (id == g_rereadButton.id) {
        gf_raiseRequest(g_reReadRequest);
        // Both controls are disabled at the click itself, before the run thread gets to the
        // request, and this handler does not enable them again.
        lf_enable(g_rereadButton, false);
        lf_enable(DESTINATION, false);
    } else if (id == g_flushStaticButton.id) {
        lf_note("All static parked aircraft will be removed ...");
        gf_raiseRequest(g_flushStaticRequest);
        lf_enable(g_flushStaticButton, false);
    } else if (id == g_tbloButton.id) {
        // On failure the result is false, so lf_HandleWMCOMMAND still offers the id to the check
        // boxes and then repaints the control area.
        if (!gf_openExplorerAt(std::filesystem::path("tblo") / g_tbloZipPath)) {
            ui::messageBox("MRLB", "Could not open File Explorer at tblo.zip.", ui::MessageBoxIcon::Exclamation);
            return false;
        }
    } else if (id == g_nowButton.id) {
        // Until apfLoaded() is true the click is taken but has no effect. After that, the
        // countdown is put back to its full 20 minutes along with the announcement, so that the
        // periodic renewal does not follow shortly after this one.
        if (!gf_runServices().apfLoaded())
            return true;
        if (!INITIAL_LOAD_ONLY.value.load()) {
            lf_announceParkingUpdate();
            g_parkingCountdown = kParkingCountdownMinutes;
            g_mainWindow.labelState = kNowLabelState;
            lf_repaintControlArea();
        } else {
            gf_clearStatus();
        }
    } else {
        return false;
    }
    return true;
}

bool lf_HandleWMCOMMAND(ui::Handle parent, std::uint16_t id, ui::UserAction action)
{
    try {
        // Enter goes to the edit boxes only, a click to the buttons and then the check boxes, and
        // any other action to the combo boxes.
        if (action == ui::UserAction::EnterPressed) {
            if (lf_editEnterPressed(id))
                return true;
        } else if (action == ui::UserAction::Clicked) {
            if (lf_handleButton(parent, id) || lf_handleCheckbox(parent, id))
                return true;
        } else if (lf_handleCombo(parent, id, action)) {
            return true;
        }
    } catch (const std::exception& e) {
        gf_logError("{} exception {}", "lf_HandleWMCOMMAND", e.what());
    }
    lf_repaintControlArea();
    return false;
}

void lf_applyNavLights()
{
    // Read once, so that all aircraft of this pass get the same state. A click during the pass
    // raises the request again.
    const std::uint32_t on = NAV_LIGHTS_WHILE_PARKED.value.load() ? 1 : 0;
    for (const StaticAc& ac : g_staticTable)
        if (ac.simState == SimState::active)
            gf_setNavLights(ac.oid, on);
    for (const LiveAc& ac : g_liveTable)
        if (ac.simState == SimState::active && ac.flightState == FlightState::parked)
            gf_setNavLights(ac.oid, on);
}

} // namespace qrv
