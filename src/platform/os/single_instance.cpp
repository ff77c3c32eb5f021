#include "platform/os/single_instance.h"

#include "platform/os/os.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qrv::os {

std::filesystem::path runtimeFolder()
{
    std::error_code ec;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run && std::filesystem::is_directory(run, ec))
        return std::filesystem::path(run);
    return appDataPath();
}

InstanceLock::InstanceLock(const std::string& name, const std::filesystem::path& folder)
{
    const std::filesystem::path dir = folder.empty() ? runtimeFolder() : folder;
    if (dir.empty()) {
        error_ = "no runtime folder";
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    path_ = dir / (name + ".lock");
    // Close-on-exec: a program this process starts (the file manager) must not keep the lock alive.
    // No-follow: the name is not to be redirected by a link someone else placed there.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        error_ = std::strerror(errno);
        return;
    }
    int rc = 0;
    while ((rc = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc == 0) {
        state_ = State::Acquired;
        return;
    }
    if (errno == EWOULDBLOCK) {
        state_ = State::HeldElsewhere;
    } else {
        error_ = std::strerror(errno);
    }
    ::close(fd_);
    fd_ = -1;
}

InstanceLock::~InstanceLock()
{
    // The lock file stays; the lock goes with its descriptor.
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace qrv::os
