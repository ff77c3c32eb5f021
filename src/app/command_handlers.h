// What a click on a check box or push button, a selection in a combo box and Enter in an edit box of
// the main window do. Everything here runs on the window thread: a handler saves the new value at once,
// applies what the window itself can (z-order, the enabled state of other controls), shows a note, and
// leaves every piece of work on the run's tables to the run thread by raising a request flag.
#pragma once

#include "platform/ui/controls.h"

#include <cstdint>

namespace qrv {

// The dispatcher: buttons, then check boxes, then combo boxes, then edit boxes; true when one took the
// command. A command no one takes, or a handler's exception (logged), repaints the control area and
// gives false.
bool lf_HandleWMCOMMAND(ui::Handle parent, std::uint16_t id, ui::UserAction action);
bool lf_handleButton(ui::Handle parent, std::uint16_t id);
bool lf_handleCheckbox(ui::Handle parent, std::uint16_t id);
bool lf_handleCombo(ui::Handle parent, std::uint16_t id, ui::UserAction action);

// Run thread, on g_navLightsRequest: the nav lights of every active static aircraft and every active
// parked live aircraft follow NAV_LIGHTS_WHILE_PARKED.
void lf_applyNavLights();

} // namespace qrv
