// Opening a folder or a document with the desktop's default application.
#pragma once

#include <filesystem>

namespace qrv::os {

// Starts "xdg-open" (found on PATH) with the path as its one argument; never through a shell. The path
// is made absolute first so that it cannot be taken for an option. True when the opener was started.
bool openWithDesktop(const std::filesystem::path& path);

} // namespace qrv::os
