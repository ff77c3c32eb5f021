// Operating-system services the program needs: the user's data folder and the current folder.
#pragma once

#include <filesystem>

namespace qrv::os {

// The per-user settings folder: $XDG_CONFIG_HOME, else $HOME/.config; empty when neither is known.
std::filesystem::path appDataPath();
// The current folder; empty when it cannot be read.
std::filesystem::path currentFolder();
// Changes the current folder; false when that fails.
bool setCurrentFolder(const std::filesystem::path& folder);

} // namespace qrv::os
