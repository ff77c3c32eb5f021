/*
 * Creates the main window's controls from a single table, switches the parking controls off and on
 * as a group, and reads back what the user typed or chose. Each table row points to the object
 * that owns the control; creation stores the window handle there, and enabling or disabling later
 * goes through that handle, so the controls must be created first. Reading goes another way: the
 * control is looked up by its id under a window, and a failed lookup gives an empty result instead
 * of an exception.
 */
#include "app/main_controls.h"

#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/text_encoding.h"
#include "foundation/window_state.h"

#include <fmt/format.h>

namespace qrv {

// Set before the controls change in both directions, so a reader can see the new state slightly
// earlier than the user does.
std::atomic<bool> g_parkingControlsLocked{false};

namespace {
using K = ui::ControlKind;
// Creation passes on a row's height only for combo boxes, and its width for all kinds but check
// boxes. The other sizes in the table do not reach the created control.
constexpr int kEditHeight = 16;
constexpr int kCheckSize = 12;
constexpr int kButtonHeight = 20;
constexpr std::int32_t kUnlockedLabelState = 19;

// Columns: kind, owner, x, width, drop-down height (combo boxes).
const std::array<ControlRow, kControlCount> kControls{{
    {K::EditBox, &ALL_INSTALL_PATH, 111, 1200, kEditHeight}, // wider than the window, which clips it
    {K::CheckBox, &SCAN_LIVERIES, 5, kCheckSize, kCheckSize},
    {K::CheckBox, &LIG_PRIORITIZE, 536, kCheckSize, kCheckSize},
    {K::CheckBox, &ALWAYS_ON_TOP, 748, kCheckSize, kCheckSize},
    {K::CheckBox, &SCAN_AIRPORTS, 5, kCheckSize, kCheckSize},
    {K::PushButton, &g_tbloButton, 217, 60, kButtonHeight},
    {K::CheckBox, &NAV_LIGHTS_WHILE_PARKED, 748, kCheckSize, kCheckSize},
    {K::ComboBox, &MATCHING_DEPTH, 217, 40, 120},
    {K::CheckBox, &LIGHT_AIRCRAFT, 323, kCheckSize, kCheckSize},
    {K::CheckBox, &HELICOPTERS, 430, kCheckSize, kCheckSize},
    {K::CheckBox, &HIGH_PERF_AIRCRAFT, 536, kCheckSize, kCheckSize},
    {K::CheckBox, &TESSARO, 652, kCheckSize, kCheckSize},
    {K::CheckBox, &GUID_CHANGES, 748, kCheckSize, kCheckSize},
    {K::ComboBox, &RANGE, 217, 50, 200},
    {K::CheckBox, &AUTO_RANGE, 323, kCheckSize, kCheckSize},
    {K::ComboBox, &AR_ABOVE_HEIGHT, 455, 70, 230},
    {K::CheckBox, &AIRBORNE_ONLY, 572, kCheckSize, kCheckSize},
    {K::CheckBox, &COLLISION_USER_GND, 217, kCheckSize, kCheckSize},
    {K::CheckBox, &COLLISION_USER_AIR, 323, kCheckSize, kCheckSize},
    {K::CheckBox, &COLLISION_LIVE_PARKED_GND, 430, kCheckSize, kCheckSize},
    {K::EditBox, &BLOCK_CALLSIGN, 107, 100, kEditHeight},
    {K::PushButton, &g_unblockButton, 223, 60, kButtonHeight},
    {K::PushButton, &g_csToOidButton, 305, 60, kButtonHeight},
    {K::ComboBox, &CALLSIGN_2_OBJECTID, 375, 100, 300},
    {K::PushButton, &g_blockButton, 576, 60, kButtonHeight},
    {K::PushButton, &g_nowButton, 111, 45, kButtonHeight},
    {K::ComboBox, &MAX_PARK_SEL, 323, 55, 144},
    {K::ComboBox, &MAX_LIVE_SEL, 536, 55, 144},
    {K::EditBox, &DESTINATION, 217, 50, kEditHeight},
    {K::ComboBox, &AIRP_RANGE, 353, 45, 144},
    {K::ComboBox, &AIRP_HEIGHT, 566, 70, 230},
    {K::CheckBox, &STRAIGHT_PBS_ONLY, 652, kCheckSize, kCheckSize},
    {K::CheckBox, &INITIAL_LOAD_ONLY, 5, kCheckSize, kCheckSize},
    {K::CheckBox, &WEEK, 71, kCheckSize, kCheckSize},
    {K::CheckBox, &PARK_SOFT, 151, kCheckSize, kCheckSize},
    {K::ComboBox, &parking_percentage, 323, 50, 200},
    {K::ComboBox, &MAX_FIT_FL, 566, 60, 300},
    {K::PushButton, &g_rereadButton, 758, 90, kButtonHeight},
    {K::PushButton, &g_flushStaticButton, 758, 90, kButtonHeight},
}};

void lf_setEnabled(Control& control, bool on)
{
    ui::enable(control.window.load(), on);
}

void lf_repaintControlArea()
{
    ui::invalidate(g_mainWindow.hWnd.load(), kControlAreaRect, true);
}
} // namespace

const std::array<ControlRow, kControlCount>& gf_controlTable()
{
    return kControls;
}

// The row's kind decides the cast, and static_cast does not check it. A CheckBox row must
// therefore point to a CheckboxParameter and a PushButton row to a ButtonItem; a wrong pairing is
// undefined behaviour.
void lf_createControls(ui::Handle parent)
{
    for (const ControlRow& row : kControls) {
        Control& c = *row.control;
        switch (row.kind) {
        case K::CheckBox:
            static_cast<CheckboxParameter&>(c).createCheckbox(parent, row.x);
            break;
        case K::EditBox:
            c.createEditBox(parent, row.x, row.width);
            break;
        // The row's y comes from the owning object, not from the table. With y at 200, for
        // example, the RANGE box would be placed at x 217, y 195, 50 wide, with 200 for its
        // drop-down height.
        case K::ComboBox:
            c.window = ui::createComboBox(parent, c.id, ui::Rect{row.x, c.y - kComboRowOffset, row.width, row.height});
            break;
        case K::PushButton:
            static_cast<ButtonItem&>(c).createButton(parent, row.x, row.width);
            break;
        // No table row has this kind; the case only completes the switch.
        case K::TopWindow:
            break;
        }
    }
    ui::invalidate(parent, kControlAreaRect, true);
}

void gf_disableParkingControls()
{
    // The previous value is ignored, so locking twice does no harm: the controls are simply
    // disabled again.
    g_parkingControlsLocked.exchange(true);
    for (Control* c : std::initializer_list<Control*>{&parking_percentage, &WEEK, &PARK_SOFT, &MAX_FIT_FL, &MAX_PARK_SEL,
                                                      &MAX_LIVE_SEL, &g_flushStaticButton})
        lf_setEnabled(*c, false);
    // With INITIAL_LOAD_ONLY on, "Now" is disabled already and stays so.
    if (!INITIAL_LOAD_ONLY.value.load())
        lf_setEnabled(g_nowButton, false);
    lf_setEnabled(g_rereadButton, false);
    lf_repaintControlArea();
}

void gf_enableParkingControls()
{
    g_parkingControlsLocked.exchange(false);
    // Set before the repaint that follows, so the label is drawn with the new number.
    g_mainWindow.labelState = kUnlockedLabelState;
    lf_repaintControlArea();
    for (Control* c : std::initializer_list<Control*>{&MAX_PARK_SEL, &MAX_LIVE_SEL, &parking_percentage, &WEEK,
                                                      &PARK_SOFT, &MAX_FIT_FL})
        lf_setEnabled(*c, true);
    // The same condition as when locking: "Now" must not come back on here while INITIAL_LOAD_ONLY
    // keeps it disabled.
    if (!INITIAL_LOAD_ONLY.value.load())
        lf_setEnabled(g_nowButton, true);
    lf_setEnabled(g_flushStaticButton, true);
    lf_setEnabled(g_rereadButton, true);
    // A second repaint, since the first one was asked for before the controls were enabled.
    lf_repaintControlArea();
}

// A missing control, an empty box and invalid text all return an empty string, so callers cannot
// tell them apart and handle each as an empty entry. Only the log shows the difference.
std::string lf_getTextFromId(std::uint16_t id)
{
    const ui::Handle control = ui::controlById(g_mainWindow.hWnd.load(), id);
    if (control == ui::kNoWindow) {
        gf_log("GetDlgItem failed for ID {}", id);
        return {};
    }
    std::string text = ui::getText(control);
    if (text.empty())
        return {};
    // The converted text is thrown away: the conversion serves as a validity check, and its
    // exception is the answer. What is returned is the original UTF-8 text.
    try {
        // The text must be one the window system could have given.
        (void)utf8_to_wide(text);
    } catch (const std::exception& e) {
        gf_logError("{}: UTF-16 UTF-8 failed for id {}: {}", "lf_getTextFromId", id, e.what());
        return {};
    }
    return text;
}

// Meant to be tried for one box after another with the same command: each call that does not match
// returns nothing before it touches a window.
std::optional<ComboSelection> lf_comboSelection(ui::Handle parent, std::uint16_t id, std::uint16_t commandId,
                                                ui::UserAction action)
{
    if (commandId != id || action != ui::UserAction::SelectionChanged)
        return std::nullopt;
    const ui::Handle combo = ui::controlById(parent, id);
    if (combo == ui::kNoWindow)
        return std::nullopt;
    const int index = ui::selectedItem(combo);
    // A negative index means that no item is selected. It has to be ruled out before the cast
    // below, where -1 would turn into a huge unsigned number.
    if (index < 0)
        return std::nullopt;
    // The index and the list come from two separate calls, so the index is checked against the
    // list actually received: with three items, 0 to 2 pass and 3 gives nothing.
    const auto list = ui::items(combo);
    if (static_cast<std::size_t>(index) >= list.size())
        return std::nullopt;
    return ComboSelection{index, list[static_cast<std::size_t>(index)]};
}

} // namespace qrv
