// A program of the build started as a child process of a test: an argument vector (no shell), its
// standard input a pipe the test writes to, its standard output and error into a file.
#pragma once

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qrv::test {

// A program built next to the test programs' folder (the build folder's top).
inline std::filesystem::path builtProgram(const std::string& name)
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / name;
}

class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& args, const std::filesystem::path& outputFile)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[0]);
        stdin_ = fds[1];
    }
    ~ChildProcess()
    {
        if (stdin_ >= 0)
            close(stdin_);
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGTERM);
            wait();
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Asks it to end, as a close box or Ctrl+C would; wait() gives its exit code.
    void terminate() const
    {
        if (pid_ > 0 && !ended_)
            kill(pid_, SIGTERM);
    }
    void send(const std::string& line)
    {
        const auto text = line + "\n";
        if (stdin_ >= 0 && ::write(stdin_, text.data(), text.size()) < 0)
            std::perror("write to child");
    }
    // The exit status (or -1).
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
    int stdin_ = -1;
    bool ended_ = false;
};

} // namespace qrv::test
