// The program's entry after the single-instance check and the log: the command line's production
// switch, the user's data folder, the main window, the first run and the window thread's message loop.
#pragma once

#include <string>
#include <vector>

namespace qrv {

// The instance name of the single-instance rule (the lock file "MRLB_P3D.lock").
inline constexpr const char* kInstanceName = "MRLB_P3D";

// Runs the program until the message loop ends and gives the exit code it ended with; 0 (and a line
// in the log) when the data folder or the main window cannot be made. The window layer in use decides
// whether a real window opens (ui::setBackend before this call).
int gf_appMain(const std::vector<std::string>& arguments);

} // namespace qrv
