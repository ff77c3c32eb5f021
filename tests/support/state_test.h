// The base fixture of the tests that touch the program's global state: the reset of the test's
// subsystem (which resets the subsystems below it first) runs before and after each test, in a
// temporary current folder with the log open in it.
//   class IntakeTest : public test::StateTest<gf_resetTrafficState> { ... };
#pragma once

#include "foundation/log.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qrv::test {

template <void (*Reset)()>
class StateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reset();
        gf_closeLogForTest();
        gf_openLog();
    }
    void TearDown() override
    {
        Reset();
        gf_closeLogForTest();
    }
    // What the test wrote to Log.txt so far.
    std::string logText()
    {
        gf_flushLog();
        return readFileBytes(dir / "Log.txt");
    }
    // The lines written so far, without the log's header line.
    std::vector<std::string> logLines() { return logLinesOf(dir / "Log.txt"); }
    bool logged(const std::string& line)
    {
        const auto lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    TempDir dir;
    ScopedCwd cwd{dir.path()};
};

} // namespace qrv::test
