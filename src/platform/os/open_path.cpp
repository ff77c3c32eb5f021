#include "platform/os/open_path.h"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <system_error>
#include <thread>

extern char** environ;

namespace qrv::os {

bool openWithDesktop(const std::filesystem::path& path)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec || absolute.empty())
        return false;
    std::string program = "xdg-open";
    std::string argument = absolute.native();
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    // The opener hands over to the file manager and ends; reap it without holding up the caller.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace qrv::os
