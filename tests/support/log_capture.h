// The program's "Log.txt" read back as lines by the tests: a reader of any log file, and a capture
// that opens the log in a temporary current folder of its own for the life of the object.
#pragma once

#include "foundation/log.h"
#include "support/temp_dir.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace qrv::test {

// Every line of the log file after its header line, once the program's log has been flushed.
std::vector<std::string> logLinesOf(const std::filesystem::path& logFile);

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::filesystem::path& folder() const { return dir_.path(); }
    const TempDir& dir() const { return dir_; }

    // Every line after the header line.
    std::vector<std::string> lines() const;
    bool contains(const std::string& line) const;
    // The lines written since the previous call (or since the log was opened).
    std::vector<std::string> newLines();
    void mark() { newLines(); }

private:
    TempDir dir_;
    ScopedCwd cwd_;
    std::size_t seen_ = 0;
};

} // namespace qrv::test
