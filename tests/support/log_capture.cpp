/*
 * Reads the log back from disk, flushing it first so that lines still buffered are included.
 * LogCapture also remembers how many bytes it has read, which lets newLines return only what was
 * added since.
 */
#include "support/log_capture.h"

#include "foundation/log.h"

#include <algorithm>

namespace qrv::test {
namespace {

// A last line without a newline is kept, and a start at or past the end gives no lines.
std::vector<std::string> lf_splitLines(const std::string& bytes, std::size_t start)
{
    std::vector<std::string> lines;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace

std::vector<std::string> logLinesOf(const std::filesystem::path& logFile)
{
    gf_flushLog();
    const std::string all = readFileBytes(logFile);
    const std::size_t header = all.find('\n');
    return header == std::string::npos ? std::vector<std::string>{} : lf_splitLines(all, header + 1);
}

// The current folder is already the temporary one when the body runs, so the log opens there; mark
// then steps over what opening wrote.
LogCapture::LogCapture() : cwd_(dir_.path())
{
    gf_openLog();
    mark();
}

// Runs before the members are destroyed: the log is closed first, then the old folder is restored,
// then the temporary one removed.
LogCapture::~LogCapture() { gf_closeLogForTest(); }

std::vector<std::string> LogCapture::lines() const { return logLinesOf(dir_ / "Log.txt"); }

bool LogCapture::contains(const std::string& line) const
{
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

std::vector<std::string> LogCapture::newLines()
{
    gf_flushLog();
    const std::string all = readFileBytes(dir_ / "Log.txt");
    // If the file is now shorter than the remembered size, reading starts at its end and gives no
    // lines.
    const std::size_t from = std::min(seen_, all.size());
    seen_ = all.size();
    return lf_splitLines(all, from);
}

} // namespace qrv::test
