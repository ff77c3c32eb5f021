// The program's entry: the command line's switch table, and the single-instance rule between two real
// processes of the program.
#include "app/command_line.h"
#include "tools/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace qrv::test {
namespace {

using Args = std::vector<std::string>;
namespace fs = std::filesystem;

TEST(ProgramEntry, SwitchTable)
{
    struct Case {
        Args args;
        std::optional<bool> production;
        bool headless;
        std::string scenario;
        double seconds;
        bool help;
        std::string error;
    };
    const std::string scenario = "scenarios/lszh_parked.json";
    const std::vector<Case> cases = {
        {{}, std::nullopt, false, scenario, 0.0, false, ""},
        {{"/PRODUCTION"}, true, false, scenario, 0.0, false, ""},
        {{"--Production"}, true, false, scenario, 0.0, false, ""},
        {{"--production", "/no-production"}, false, false, scenario, 0.0, false, ""},
        {{"--no-production", "--production"}, true, false, scenario, 0.0, false, ""},
        {{"something", "-x"}, std::nullopt, false, scenario, 0.0, false, ""}, // no switch: ignored
        {{"--headless", "--scenario", "a.json", "--seconds", "2.5"}, std::nullopt, true, "a.json", 2.5, false, ""},
        {{"--help"}, std::nullopt, false, scenario, 0.0, true, ""},
        {{"--seconds", "soon"}, std::nullopt, false, scenario, 0.0, false, "--seconds needs a number of seconds above 0"},
        {{"--seconds", "0"}, std::nullopt, false, scenario, 0.0, false, "--seconds needs a number of seconds above 0"},
        {{"--seconds"}, std::nullopt, false, scenario, 0.0, false, "--seconds needs a number of seconds above 0"},
        {{"--scenario"}, std::nullopt, false, scenario, 0.0, false, "--scenario needs a file"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const ProgramOptions o = gf_parseCommandLine(c.args);
        EXPECT_EQ(o.production, c.production);
        EXPECT_EQ(o.headless, c.headless);
        EXPECT_EQ(o.scenario, fs::path(c.scenario));
        EXPECT_EQ(o.seconds, c.seconds);
        EXPECT_EQ(o.help, c.help);
        EXPECT_EQ(o.error, c.error);
    }
}

// A run of the built program: an argument vector (no shell), its output into a file.
class Program {
public:
    Program(const std::vector<std::string>& args, const fs::path& output)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program()
    {
        if (pid_ > 0 && !ended_) {
            terminate();
            wait();
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    bool started() const { return pid_ > 0; }
    void terminate() const
    {
        if (pid_ > 0)
            kill(pid_, SIGTERM);
    }
    // The exit status, or -1.
    int wait()
    {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_)
            return -1;
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

class EnvSet {
public:
    EnvSet(const char* name, const std::string& value) : name_(name)
    {
        if (const char* v = std::getenv(name))
            old_ = v;
        setenv(name, value.c_str(), 1);
    }
    ~EnvSet()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The first instance runs from a folder that is not the program folder, so its run ends in a "SYSTEM
// ERROR" that stays until the window is closed: it lives until the test ends it.
TEST(ProgramEntry, ASecondProcessExitsWithMinusOneAndLeavesTheFirstAlone)
{
    TempDir dir;
    ScopedCwd cwd(dir.path());
    fs::create_directories("scenarios");
    fs::copy_file(fs::path(MARELBY_TEST_DATA) / ".." / ".." / "data" / "scenarios" / "lszh_parked.json",
                  "scenarios/lszh_parked.json");
    fs::create_directories(dir / "run");
    const EnvSet runtime("XDG_RUNTIME_DIR", (dir / "run").string());
    const EnvSet config("XDG_CONFIG_HOME", (dir / "config").string());
    const std::string program = builtProgram("marelby").string();
    ASSERT_TRUE(fs::exists(program)) << program;

    Program first({program, "--headless"}, dir / "first.txt");
    ASSERT_TRUE(first.started());
    // The first one is up once its run has failed on the folder check, and the run has flushed the log
    // before it closed down to wait for the close box.
    const std::string error41 = "Error 41: Marelby_P3D must be run from the Marelby_P3D folder!";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (readFileBytes(dir / "Log.txt").find(error41) == std::string::npos && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string logBefore = readFileBytes(dir / "Log.txt");
    ASSERT_NE(logBefore.find(error41), std::string::npos) << readFileBytes(dir / "first.txt");

    Program second({program, "--headless"}, dir / "second.txt");
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait(), 255) << "exit code -1";
    EXPECT_EQ(readFileBytes(dir / "second.txt"), "") << "no message";
    EXPECT_EQ(readFileBytes(dir / "Log.txt"), logBefore) << "no log line, and the first one's log is untouched";
    EXPECT_FALSE(fs::exists(dir / "Log0.txt")) << "the log was not rotated by the second";
    EXPECT_TRUE(fs::exists(dir / "run" / "MRLB_P3D.lock"));

    // The first is still there and closes as its close box makes it (SIGTERM stands for the click); its
    // run failed, and its exit code says so.
    first.terminate();
    EXPECT_EQ(first.wait(), 1);
    EXPECT_NE(readFileBytes(dir / "Log.txt").find("Exiting: SYSTEM ERROR\n"), std::string::npos);
    // With the first one gone, a new one may start (it is ended at once the same way: 1 when its run
    // failed before the close, 0 when the close came first).
    Program third({program, "--headless", "--seconds", "0.5"}, dir / "third.txt");
    EXPECT_NE(third.wait(), 255) << "refused as a second instance";
}

} // namespace
} // namespace qrv::test
