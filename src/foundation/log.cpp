// "Log.txt": the header line, plain, error and indented lines; one lock per entry.
#include "foundation/log.h"

#include "foundation/files.h"
#include "foundation/stop.h"
#include "foundation/text_encoding.h"
#include "foundation/time_texts.h"
#include "foundation/version.h"

#include <ctime>
#include <exception>
#include <fmt/format.h>
#include <fstream>
#include <mutex>

namespace qrv {

constinit std::mutex g_logMutex;

namespace {
// The log's file, written only here, under g_logMutex.
std::ofstream g_logFile;
const std::filesystem::path kLogPath{"Log.txt"};
constexpr std::string_view kErrorPrefix = "==> ";
constexpr std::string_view kIndent = "          ";

// An entry is dropped when no log is open. The repair runs before the lock is taken, and its
// string lives outside the if because text views it until the write.
void lf_writeEntry(std::string_view prefix, std::string_view text, bool flush)
{
    // Log.txt stays UTF-8 whatever a caller passes: stray bytes are read as code page 1252.
    std::string repaired;
    if (!gf_isValidUtf8(text)) {
        repaired = gf_toValidUtf8(text);
        text = repaired;
    }
    std::lock_guard lock(g_logMutex);
    if (!g_logFile.is_open())
        return;
    g_logFile << prefix << text << '\n';
    if (flush && g_logFile.is_open())
        g_logFile.flush();
}

// Every limiter there is, newest first; the list's own lock is taken before a limiter's.
constinit std::mutex g_limitersMutex;
// constinit sets the head before any constructor runs, so static limiters in other files can link
// themselves in whatever order the files are initialised.
constinit LogLimiter* g_limiters = nullptr;
} // namespace

// Works in whole units, so a cut never splits a UTF-8 sequence or an escape. With maxBytes 5,
// "ab", a line feed and "cd" give ab... [5 bytes]: the escape needs 4 bytes and only 3 are left.
// The closing note is not counted against maxBytes.
std::string gf_logExcerpt(std::string_view text, std::size_t maxBytes)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = gf_utf8SequenceAt(text, i).length;
        const bool plain = n > 1 || (n == 1 && c >= 0x20 && c != 0x7F && c != '\\');
        const std::size_t width = plain ? n : 4;
        if (out.size() + width > maxBytes)
            break;
        if (plain)
            out.append(text.substr(i, n));
        else
            out += fmt::format("\\x{:02X}", c);
        // An escaped byte advances by one, so the loop moves on even where n is 0.
        i += plain ? n : 1;
    }
    if (i < text.size())
        out += fmt::format("... [{} bytes]", text.size());
    return out;
}

LogLimiter::LogLimiter(std::string kind, std::uint32_t linesPerWindow, std::chrono::seconds window)
    : kind_(std::move(kind)), linesPerWindow_(linesPerWindow), window_(window)
{
    std::lock_guard lock(g_limitersMutex);
    next_ = g_limiters;
    g_limiters = this;
}

LogLimiter::~LogLimiter()
{
    std::lock_guard lock(g_limitersMutex);
    for (LogLimiter** p = &g_limiters; *p != nullptr; p = &(*p)->next_) {
        if (*p == this) {
            *p = next_;
            break;
        }
    }
}

// The caller holds mutex_. The text is returned, not logged, so that it can be written after that
// lock is released.
std::string LogLimiter::lf_closeWindow(Clock::time_point now)
{
    std::string summary;
    if (held_ > 0) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - windowStart_).count();
        summary = fmt::format("{}: {} more like this in {} s, not logged", kind_, held_, seconds);
    }
    open_ = false;
    written_ = 0;
    held_ = 0;
    return summary;
}

// A window starts with the first line after the last one ended, not on a fixed grid. With 20 lines
// per 60 s and 50 quick calls, 20 are admitted and 30 held; a call 75 s after the start first logs
// "30 more like this in 75 s" and then opens a new window with its own line.
bool LogLimiter::admit(Clock::time_point now)
{
    std::string summary;
    bool admitted = false;
    {
        std::lock_guard lock(mutex_);
        if (open_ && now - windowStart_ >= window_)
            summary = lf_closeWindow(now);
        if (!open_) {
            open_ = true;
            windowStart_ = now;
        }
        if (written_ < linesPerWindow_) {
            ++written_;
            admitted = true;
        } else {
            ++held_;
        }
    }
    if (!summary.empty())
        gf_log(std::string_view(summary));
    return admitted;
}

void LogLimiter::log(std::string_view text, Clock::time_point now)
{
    if (admit(now))
        gf_log(text);
}

void LogLimiter::logError(std::string_view text, Clock::time_point now)
{
    if (admit(now))
        gf_logError(text);
}

void LogLimiter::summarise(Clock::time_point now)
{
    std::string summary;
    {
        std::lock_guard lock(mutex_);
        // A window still running is left alone. Once one is closed, a repeated call finds open_
        // false and writes nothing.
        if (open_ && now - windowStart_ >= window_)
            summary = lf_closeWindow(now);
    }
    if (!summary.empty())
        gf_log(std::string_view(summary));
}

// The clock is not looked at: the count of an ended window stands until admit, summarise or reset
// clears it.
std::uint64_t LogLimiter::heldBack() const
{
    std::lock_guard lock(mutex_);
    return held_;
}

void LogLimiter::reset()
{
    std::lock_guard lock(mutex_);
    open_ = false;
    written_ = 0;
    held_ = 0;
}

void gf_resetLogLimiters()
{
    std::lock_guard lock(g_limitersMutex);
    for (LogLimiter* l = g_limiters; l != nullptr; l = l->next_)
        l->reset();
}

// Lines are logged while the list's lock is held, so nothing on the way to gf_log may create or
// destroy a limiter: the lock is not recursive.
void gf_summariseLogLimiters(LogLimiter::Clock::time_point now)
{
    std::lock_guard lock(g_limitersMutex);
    for (LogLimiter* l = g_limiters; l != nullptr; l = l->next_)
        l->summarise(now);
}

bool gf_openLog()
{
    try {
        // Has to come before the open below, which truncates Log.txt.
        gf_saveUpto3GenerationsOf(kLogPath);
    } catch (const std::exception&) {
        // Keeping the earlier generations is a courtesy; the new log matters more.
    }
    {
        std::lock_guard lock(g_logMutex);
        if (g_logFile.is_open())
            g_logFile.close();
        g_logFile.clear();
        g_logFile.open(kLogPath, std::ios::out | std::ios::binary | std::ios::trunc);
        if (!g_logFile.is_open())
            return false;
    }
    // g_logMutex is free again here; gf_log takes it itself, and still holding it would deadlock.
    gf_resetLogLimiters();
    const std::string version =
        fmt::format("{}.{}.{}", g_programVersion.major, g_programVersion.minor, g_programVersion.patch);
    gf_log("{} (utc) {} version {} for {}", gf_utcTimeText(std::time(nullptr)), kProgramName,
           version, kSimulatorLabel);
    return true;
}

void gf_log(std::string_view text)
{
    lf_writeEntry({}, text, false);
}

void gf_logError(std::string_view text)
{
    lf_writeEntry(kErrorPrefix, text, true);
}

void gf_logIndented(std::string_view text)
{
    lf_writeEntry(kIndent, text, false);
}

void gf_logUnlessStopping(const std::string& text)
{
    if (gf_stopping())
        return;
    gf_log(text);
}

void gf_flushLog()
{
    // Comes before the lock because the summaries go through gf_log, which takes g_logMutex; this
    // way they are also part of the flush.
    gf_summariseLogLimiters(LogLimiter::Clock::now());
    std::lock_guard lock(g_logMutex);
    if (g_logFile.is_open())
        g_logFile.flush();
}

void gf_closeLogForTest()
{
    std::lock_guard lock(g_logMutex);
    if (g_logFile.is_open())
        g_logFile.close();
    g_logFile.clear();
}

// An odd a + b is rounded up so that both sides match. 10 and 11 give w = 22, so the title "Log"
// gets 10 stars and a blank on each side, 25 characters in all. When w is not above the title's
// length plus 2, the title stands alone.
std::string gf_banner(std::int64_t a, std::int64_t b, bool leadingNewline, bool trailingNewline,
                      const std::string& title)
{
    std::string out = leadingNewline ? "\n" : "";
    std::int64_t w = a + b;
    if (w % 2 != 0)
        ++w;
    const auto titleLen = static_cast<std::int64_t>(title.size());
    if (title.empty()) {
        if (w >= 1)
            out.append(static_cast<std::size_t>(w), '*');
    } else if (w > titleLen + 2) {
        const auto side = static_cast<std::size_t>(w / 2 - 1);
        out.append(side, '*');
        out += ' ';
        out += title;
        out += ' ';
        out.append(side, '*');
    } else {
        out += title;
    }
    if (trailingNewline)
        out += '\n';
    return out;
}

} // namespace qrv
