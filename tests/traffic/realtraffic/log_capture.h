// A real "Log.txt" in a temporary folder, read back line by line by the tests.
#pragma once

#include <string>
#include <vector>

#include "foundation/log.h"
#include "support/temp_dir.h"

namespace qrv::test {

class LogCapture {
public:
    LogCapture() : cwd_(dir_.path()) { gf_openLog(); mark(); }
    ~LogCapture() { gf_closeLogForTest(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines written since the previous call (or since the log was opened).
    std::vector<std::string> newLines()
    {
        gf_flushLog();
        std::string all = readFileBytes(dir_ / "Log.txt");
        std::string fresh = all.size() > seen_ ? all.substr(seen_) : std::string();
        seen_ = all.size();
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < fresh.size()) {
            std::size_t end = fresh.find('\n', start);
            if (end == std::string::npos) end = fresh.size();
            lines.push_back(fresh.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }
    void mark() { newLines(); }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    ScopedCwd cwd_;
    std::size_t seen_ = 0;
};

} // namespace qrv::test
