// The program's one text log, "Log.txt" in the program folder, written by every thread.
#pragma once

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace qrv {

extern std::ofstream g_logFile;
// Innermost lock of the program: held for one entry or one flush, nothing is called under it.
extern std::mutex g_logMutex;

// Keeps three generations, opens "Log.txt" in the current folder and writes the header line. False
// when the file cannot be opened: the program then runs on without a log (the writers skip it).
bool gf_openLog();

void gf_log(std::string_view text);
// "==> " + text, flushed before it returns.
void gf_logError(std::string_view text);
// Ten blanks + text.
void gf_logIndented(std::string_view text);
// The same with a format checked when the call is compiled: gf_log("{} of {}", done, total).
template <typename Arg, typename... Args>
void gf_log(fmt::format_string<Arg, Args...> format, Arg&& arg, Args&&... args)
{
    gf_log(std::string_view(fmt::format(format, std::forward<Arg>(arg), std::forward<Args>(args)...)));
}
template <typename Arg, typename... Args>
void gf_logError(fmt::format_string<Arg, Args...> format, Arg&& arg, Args&&... args)
{
    gf_logError(std::string_view(fmt::format(format, std::forward<Arg>(arg), std::forward<Args>(args)...)));
}
template <typename Arg, typename... Args>
void gf_logIndented(fmt::format_string<Arg, Args...> format, Arg&& arg, Args&&... args)
{
    gf_logIndented(std::string_view(fmt::format(format, std::forward<Arg>(arg), std::forward<Args>(args)...)));
}
// gf_log, except once a stop was requested or the user closed the window.
void gf_logUnlessStopping(const std::string& text);
void gf_flushLog();

// A framing line of '*' around a title (or alone), see the callers for widths.
std::string gf_banner(std::int64_t a, std::int64_t b, bool leadingNewline, bool trailingNewline,
                      const std::string& title);

// Closes the log (tests only: each test that opens a log starts from a closed one).
void gf_closeLogForTest();

} // namespace qrv
