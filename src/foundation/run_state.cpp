/*
 * Defines the run's shared values: no production mode, exit code 0.
 */
#include "foundation/run_state.h"

namespace qrv {

std::atomic<bool> g_productionMode{false};
std::atomic<int> g_exitCode{0};
std::filesystem::path g_stockSceneryPath;

} // namespace qrv
