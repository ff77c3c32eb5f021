// Whether the program runs with administrator rights, and the system folders for installed programs.
#pragma once

#include <filesystem>
#include <vector>

namespace qrv::os {

// The effective user is root.
bool isElevated();
// Folders under which installed programs live and an ordinary user cannot write ("/opt", "/usr").
std::vector<std::filesystem::path> programsFolders();

} // namespace qrv::os
