// Values of the process and of its current run that the start-up sets and other subsystems read.
#pragma once

#include <atomic>
#include <filesystem>

namespace qrv {

// The process was started with the production switch: the run reads and converts the data sets and
// then ends the process. Set by the program's entry before the first run starts.
extern std::atomic<bool> g_productionMode;
// The exit code the process ends with (what the quit message carries).
extern std::atomic<int> g_exitCode;
// "Scenery" under the simulator's install path: the stock scenery, which the add-on airports scan leaves
// out. Set by the start-up of every run on the run thread before any scan worker starts; emptied at a
// restart.
extern std::filesystem::path g_stockSceneryPath;

} // namespace qrv
