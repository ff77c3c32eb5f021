// A test's own "Log.txt" in a temporary program folder, read back as lines.
#pragma once

#include "foundation/log.h"
#include "support/temp_dir.h"

#include <fstream>
#include <string>
#include <vector>

namespace qrv::test {

// The log is global, so two captures must not be alive at the same time: the second would close
// the log of the first.
class LogCapture {
public:
    // The working folder has changed by the time the body runs, so gf_openLog creates its file
    // inside dir_.
    LogCapture() : cwd_(dir_.path())
    {
        gf_closeLogForTest();
        gf_openLog();
    }
    // Closes the log before the members, and with them the folder, go away.
    ~LogCapture() { gf_closeLogForTest(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::filesystem::path& folder() const { return dir_.path(); }

    // Every line after the header line.
    std::vector<std::string> lines() const
    {
        gf_flushLog();
        std::ifstream in(dir_.path() / "Log.txt", std::ios::binary);
        std::vector<std::string> out;
        std::string line;
        bool header = true;
        while (std::getline(in, line)) {
            if (header) {
                header = false;
                continue;
            }
            out.push_back(line);
        }
        return out;
    }
    // Matches whole lines, not parts of them, and reads the file afresh on each call.
    bool contains(const std::string& line) const
    {
        for (const auto& l : lines())
            if (l == line)
                return true;
        return false;
    }

private:
    // Declared before cwd_, so it is built first and destroyed last.
    TempDir dir_;
    ScopedCwd cwd_;
};

} // namespace qrv::test
