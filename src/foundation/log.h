// The program's one text log, "Log.txt" in the program folder, written by every thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace qrv {

// Innermost lock of the program: held for one entry or one flush, nothing is called under it. The
// log's file itself is log.cpp's own.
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
template <typename Arg, typename... Args>
void gf_logUnlessStopping(fmt::format_string<Arg, Args...> format, Arg&& arg, Args&&... args)
{
    gf_logUnlessStopping(fmt::format(format, std::forward<Arg>(arg), std::forward<Args>(args)...));
}
// Flushes the log, after writing the counts of the limiters whose windows have ended.
void gf_flushLog();

// A framing line of '*' around a title (or alone), see the callers for widths.
std::string gf_banner(std::int64_t a, std::int64_t b, bool leadingNewline, bool trailingNewline,
                      const std::string& title);

// Untrusted text (a datagram, a field, a reply, a file's value) as a log line may quote it: at most
// maxBytes of it; control characters, '\\' and bytes that are not UTF-8 written as \xNN (so the excerpt
// is one valid UTF-8 line), and when cut, "..." and the whole length in bytes: {"QNH":nu... [8192 bytes]
inline constexpr std::size_t kLogExcerptBytes = 80;
std::string gf_logExcerpt(std::string_view text, std::size_t maxBytes = kLogExcerptBytes);

// Repeated complaints of one kind (bad datagrams, a flood from a peer): the first linesPerWindow of each
// window are written, the rest only counted, and the count is written once the window is over, as
// "<kind>: <n> more like this in <s> s, not logged". gf_flushLog writes the counts of windows that have
// ended, so a flood that stops is summed up too. One object per kind, usually static in the file that
// complains; safe from any thread.
class LogLimiter {
public:
    using Clock = std::chrono::steady_clock;
    explicit LogLimiter(std::string kind, std::uint32_t linesPerWindow = 20,
                        std::chrono::seconds window = std::chrono::seconds(60));
    ~LogLimiter();
    LogLimiter(const LogLimiter&) = delete;
    LogLimiter& operator=(const LogLimiter&) = delete;

    void log(std::string_view text, Clock::time_point now = Clock::now());
    void logError(std::string_view text, Clock::time_point now = Clock::now());
    template <typename Arg, typename... Args>
    void log(fmt::format_string<Arg, Args...> format, Arg&& arg, Args&&... args)
    {
        if (admit(Clock::now()))
            gf_log(std::string_view(fmt::format(format, std::forward<Arg>(arg), std::forward<Args>(args)...)));
    }
    template <typename Arg, typename... Args>
    void logError(fmt::format_string<Arg, Args...> format, Arg&& arg, Args&&... args)
    {
        if (admit(Clock::now()))
            gf_logError(std::string_view(fmt::format(format, std::forward<Arg>(arg), std::forward<Args>(args)...)));
    }
    // Writes the count of a window that has ended by now.
    void summarise(Clock::time_point now);
    // Lines held back in the current window.
    std::uint64_t heldBack() const;
    // Forgets the current window without a summary (a new log starts with fresh counts).
    void reset();

private:
    // True when a line may be written now; writes the count of an ended window first.
    bool admit(Clock::time_point now);
    // The summary line of the current window ("" when nothing was held back); the window is then over.
    std::string lf_closeWindow(Clock::time_point now);

    const std::string kind_;
    const std::uint32_t linesPerWindow_;
    const std::chrono::seconds window_;
    mutable std::mutex mutex_;
    bool open_ = false; // a window is running
    Clock::time_point windowStart_{};
    std::uint32_t written_ = 0;
    std::uint64_t held_ = 0;
    LogLimiter* next_ = nullptr; // every limiter, for gf_summariseLogLimiters
    friend void gf_summariseLogLimiters(Clock::time_point now);
    friend void gf_resetLogLimiters();
};

// Writes the counts of every limiter whose window has ended by now (gf_flushLog does it with the clock).
void gf_summariseLogLimiters(LogLimiter::Clock::time_point now);

// Every limiter back to fresh counts, nothing summarised (gf_openLog does it; tests between cases).
void gf_resetLogLimiters();

// Closes the log (tests only: each test that opens a log starts from a closed one).
void gf_closeLogForTest();

} // namespace qrv
