// "Log.txt": the header line, plain, error and indented lines; one lock per entry.
#include "foundation/log.h"

#include "foundation/files.h"
#include "foundation/stop.h"
#include "foundation/time_texts.h"
#include "foundation/version.h"

#include <ctime>
#include <exception>
#include <fmt/format.h>

namespace qrv {

std::ofstream g_logFile;
constinit std::mutex g_logMutex;

namespace {
const std::filesystem::path kLogPath{"Log.txt"};
constexpr std::string_view kErrorPrefix = "==> ";
constexpr std::string_view kIndent = "          ";

void lf_writeEntry(std::string_view prefix, std::string_view text, bool flush)
{
    std::lock_guard lock(g_logMutex);
    if (!g_logFile.is_open())
        return;
    g_logFile << prefix << text << '\n';
    if (flush && g_logFile.is_open())
        g_logFile.flush();
}
} // namespace

bool gf_openLog()
{
    try {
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
    const std::string version =
        fmt::format("{}.{}.{}", g_programVersion.major, g_programVersion.minor, g_programVersion.patch);
    gf_log(fmt::format("{} (utc) {} version {} for {}", gf_utcTimeText(std::time(nullptr)), kProgramName,
                       version, kSimulatorLabel));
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
