// The main window's controls as the window must make them, written out from the design, in creation
// (and tab) order: kind, id, left, row, width, height (a combo box's: its drop-down list's), the text
// of a push button. Where each control sits follows from its kind: a check box 2 pixels below its row,
// a combo box 5 pixels above it, the others on it.
#pragma once

#include "platform/ui/controls.h"

#include <array>
#include <cstdint>

namespace qrv::test {

struct ExpectedControl {
    ui::ControlKind kind;
    std::uint16_t id;
    int x;
    int row;
    int width;
    int height;
    const char* text;

    ui::Rect rect() const
    {
        switch (kind) {
        case ui::ControlKind::CheckBox:
            return ui::Rect{x, row + 2, width, height};
        case ui::ControlKind::ComboBox:
            return ui::Rect{x, row - 5, width, height};
        default:
            return ui::Rect{x, row, width, height};
        }
    }
    // State when created: check boxes and combo boxes enabled, edit boxes and push buttons disabled.
    bool enabledWhenCreated() const
    {
        return kind == ui::ControlKind::CheckBox || kind == ui::ControlKind::ComboBox;
    }
};

inline constexpr ui::ControlKind kEdit = ui::ControlKind::EditBox;
inline constexpr ui::ControlKind kCheck = ui::ControlKind::CheckBox;
inline constexpr ui::ControlKind kCombo = ui::ControlKind::ComboBox;
inline constexpr ui::ControlKind kButton = ui::ControlKind::PushButton;

inline constexpr std::array<ExpectedControl, 39> kExpectedControls{{
    {kEdit, 32788, 111, 119, 1200, 16, ""},          // ALL_INSTALL_PATH
    {kCheck, 32798, 5, 147, 12, 12, ""},             // SCAN_LIVERIES
    {kCheck, 32800, 536, 147, 12, 12, ""},           // LIG_PRIORITIZE
    {kCheck, 32771, 748, 147, 12, 12, ""},           // ALWAYS_ON_TOP
    {kCheck, 32802, 5, 175, 12, 12, ""},             // SCAN_AIRPORTS
    {kButton, 32804, 217, 175, 60, 20, "tblo"},
    {kCheck, 32776, 748, 175, 12, 12, ""},           // NAV_LIGHTS_WHILE_PARKED
    {kCombo, 32808, 217, 203, 40, 120, ""},          // MATCHING_DEPTH
    {kCheck, 32809, 323, 203, 12, 12, ""},           // LIGHT_AIRCRAFT
    {kCheck, 32810, 430, 203, 12, 12, ""},           // HELICOPTERS
    {kCheck, 32811, 536, 203, 12, 12, ""},           // HIGH_PERF_AIRCRAFT
    {kCheck, 32774, 652, 203, 12, 12, ""},           // TESSARO
    {kCheck, 32773, 748, 203, 12, 12, ""},           // GUID_CHANGES
    {kCombo, 32818, 217, 231, 50, 200, ""},          // RANGE
    {kCheck, 32819, 323, 231, 12, 12, ""},           // AUTO_RANGE
    {kCombo, 32820, 455, 231, 70, 230, ""},          // AR_ABOVE_HEIGHT
    {kCheck, 32821, 572, 231, 12, 12, ""},           // AIRBORNE_ONLY
    {kCheck, 32834, 217, 287, 12, 12, ""},           // COLLISION_USER_GND
    {kCheck, 32833, 323, 287, 12, 12, ""},           // COLLISION_USER_AIR
    {kCheck, 32835, 430, 287, 12, 12, ""},           // COLLISION_LIVE_PARKED_GND
    {kEdit, 32828, 107, 259, 100, 16, ""},           // BLOCK_CALLSIGN
    {kButton, 32829, 223, 257, 60, 20, "Unblock"},
    {kButton, 32830, 305, 257, 60, 20, "cs->oid:"},
    {kCombo, 32831, 375, 259, 100, 300, ""},         // CALLSIGN_2_OBJECTID
    {kButton, 32832, 576, 257, 60, 20, "Block"},
    {kButton, 32847, 111, 313, 45, 20, "Now"},
    {kCombo, 32848, 323, 315, 55, 144, ""},          // MAX_PARK_SEL
    {kCombo, 32849, 536, 315, 55, 144, ""},          // MAX_LIVE_SEL
    {kEdit, 32839, 217, 343, 50, 16, ""},            // DESTINATION
    {kCombo, 32840, 353, 343, 45, 144, ""},          // AIRP_RANGE
    {kCombo, 32841, 566, 343, 70, 230, ""},          // AIRP_HEIGHT
    {kCheck, 32855, 652, 315, 12, 12, ""},           // STRAIGHT_PBS_ONLY
    {kCheck, 32851, 5, 371, 12, 12, ""},             // INITIAL_LOAD_ONLY
    {kCheck, 32853, 71, 371, 12, 12, ""},            // WEEK
    {kCheck, 32852, 151, 371, 12, 12, ""},           // PARK_SOFT
    {kCombo, 32850, 323, 371, 50, 200, ""},          // parking_percentage
    {kCombo, 32854, 566, 371, 60, 300, ""},          // MAX_FIT_FL
    {kButton, 32838, 758, 341, 90, 20, "Re-read"},
    {kButton, 32857, 758, 369, 90, 20, "Flush static"},
}};

} // namespace qrv::test
