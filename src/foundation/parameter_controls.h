// The main window's side of the parameter controls: showing a combo or edit parameter in its box,
// creating the push buttons, and the two shell services the parameters need (the user's application
// data folder and opening a folder in the file manager).
#pragma once

#include "foundation/parameters.h"
#include "platform/ui/controls.h"

#include <atomic>
#include <filesystem>

namespace qrv {

// The window that received the most recent message: the parent in which controls are found by id.
extern std::atomic<ui::Handle> g_lastMessageWindow;
// The main window and its painted panel, invalidated after a combo or edit box was shown.
extern std::atomic<ui::Handle> g_mainWindowHandle;
// The panel rectangle; the empty rectangle stands for the whole client area.
inline constexpr ui::Rect kPanelRect{0, 0, 0, 0};

// The value as decimal text in the parameter's combo box; logs instead of raising.
void gf_showComboParameter(ComboParameter<std::int32_t>& parameter);
// The value in the parameter's edit box; logs instead of raising.
void gf_showEditParameter(EditParameter& parameter);

// The user's application data folder; logs an error line and gives an empty path when there is none.
std::filesystem::path gf_appDataPath();
// Opens the parent folder of an existing path in the file manager; false when the path does not
// exist, has no parent or the opener could not be started.
bool gf_openExplorerAt(const std::filesystem::path& path);

} // namespace qrv

