/*
 * Prepares the data folder and the main window, then hands the window thread to the message loop,
 * whose result becomes the exit code. The order matters: the window must exist before the start
 * message is posted.
 */
#include "app/program_entry.h"

#include "app/closing_down.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/run_state.h"
#include "foundation/version.h"
#include "foundation/window_state.h"
#include "platform/ui/post.h"

#include <fmt/format.h>

#include <filesystem>

namespace qrv {

int gf_appMain(const std::vector<std::string>& arguments)
{
    const std::optional<bool> production = gf_productionSwitch(arguments);
    // The title is the program's name; the window layer has no window classes to register.
    try {
        if (!std::filesystem::is_directory(g_dataFolder))
            std::filesystem::create_directories(g_dataFolder);
    } catch (const std::filesystem::filesystem_error& e) {
        gf_log("Failed to create directory: {}", e.what());
        return kFailedRunExitCode;
    }
    if (!initInstance(kProgramName)) {
        gf_logError("initInstance failed");
        return kFailedRunExitCode;
    }
    // Without the switch, or with it off, g_productionMode keeps its value.
    if (production.value_or(false))
        g_productionMode = true;
    // Posted rather than called, so the run starts from inside the message loop.
    if (ui::isWindow(g_mainWindow.hWnd.load()))
        ui::postMessage(kStartRunMessage);
    return ui::runMessageLoop();
}

} // namespace qrv
