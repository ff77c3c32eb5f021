// The main window: its creation at the saved position, its window procedure (the controls on
// creation, painting, the close box, the controls' commands and the three private messages) and the
// run threads it starts. Everything here runs on the window thread.
#pragma once

#include "platform/ui/controls.h"

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace qrv {

// The client area the window asks the toolkit for: the painted panel is 880 wide, and its status band
// ends at 477 (an 880 x 516 window less its caption).
inline constexpr int kMainClientWidth = 880;
inline constexpr int kMainClientHeight = 488;
inline constexpr std::int32_t kDefaultWindowX = 400;
inline constexpr std::int32_t kDefaultWindowY = 20;

// Creates and shows the main window at the position saved in "parameters.xml" (a file that does not
// load is kept as parameters0.xml and removed); false when the window state is not ready within about
// a second or the window cannot be created.
bool initInstance(const std::string& title);

// Moves the saved position, and the window when it exists, onto the nearest monitor's work area and
// saves what changed; a coordinate at the end of its range becomes its default.
void lf_fitWindowToMonitor(std::int32_t defaultX, std::int32_t defaultY);

// The window procedure's handlers (the layer calls them on the window thread).
ui::WindowProcedure gf_wndProc();

// The controls' commands: true when the handler dealt with the command. Until one is installed, a
// command does nothing.
using CommandHandlers = std::function<bool(ui::Handle parent, std::uint16_t id, ui::UserAction action)>;
void gf_setCommandHandlers(CommandHandlers handlers);

// The window's display was lost (on the window thread, which cannot go on): the error is shown and
// logged, the run ends as after any fatal error, with the window taken as closed by the user, and this
// returns once the run thread has closed down, with the last line of the run logged.
void gf_windowLost(const std::string& why);

// A run thread is running (from its start until its body has returned).
bool gf_runActive();
// Waits for the last run thread (at the end of the process).
void gf_joinRunThread();

// Test seams: the run thread's body (empty: lf_startUpMRLB) and how a thread is started (empty: a
// std::thread; a starter that throws stands for a system that refuses a new thread).
void gf_setRunThreadBody(std::function<void()> body);
using RunThreadStarter = std::function<std::thread(std::function<void()>)>;
void gf_setRunThreadStarter(RunThreadStarter starter);

} // namespace qrv
