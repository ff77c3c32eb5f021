// The main window's 39 child controls: what is created where, in which order (the tab order), and the
// locking of the static parking controls while static parking is computed.
#pragma once

#include "foundation/parameters.h"
#include "platform/ui/controls.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace qrv {

// The light-blue control area, repainted after a change of the controls or their labels.
inline constexpr ui::Rect kControlAreaRect{0, 112, 880, 280};
// A combo box sits this far above its row.
inline constexpr int kComboRowOffset = 5;

// The parking controls are locked; the run thread reads it, the window and the run thread change it.
extern std::atomic<bool> g_parkingControlsLocked;

struct ControlRow {
    ui::ControlKind kind = ui::ControlKind::CheckBox;
    Control* control = nullptr; // the object that owns the control (id, row and window handle)
    int x = 0;
    int width = 0;
    int height = 0; // a combo box's drop-down height
};
inline constexpr std::size_t kControlCount = 39;

// The controls in creation order, which is also the tab order.
const std::array<ControlRow, kControlCount>& gf_controlTable();

// Creates every control of the table under the main window and stores its handle in its object, then
// asks for the control area to be repainted. Called once, while the window is being created.
void lf_createControls(ui::Handle parent);

// Lock and unlock the parking controls ("Now" only while INITIAL_LOAD_ONLY is off); unlocking also
// sets the panel's "(next in {} min)" to 19.
void gf_disableParkingControls();
void gf_enableParkingControls();

// The text of the main window's control with that id; empty when there is none (logged) or when it is
// not valid UTF-8 (logged as a warning).
std::string lf_getTextFromId(std::uint16_t id);

struct ComboSelection {
    std::int32_t index = -1;
    std::string text;
};
// The item just chosen in the combo box id, when the command (commandId, action) is that box's
// selection change; nothing for a command of another control or of another kind.
std::optional<ComboSelection> lf_comboSelection(ui::Handle parent, std::uint16_t id, std::uint16_t commandId,
                                                ui::UserAction action);

} // namespace qrv
