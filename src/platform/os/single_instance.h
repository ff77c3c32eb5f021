// One running instance per user session: an advisory lock (flock) on a lock file named after the
// program's instance name in the per-user runtime folder, held as long as the process lives.
#pragma once

#include <filesystem>
#include <string>

namespace qrv::os {

// $XDG_RUNTIME_DIR when it names a folder, else the user's settings folder (appDataPath); empty when
// neither is known.
std::filesystem::path runtimeFolder();

class InstanceLock {
public:
    enum class State {
        Acquired,     // this process is the one instance
        HeldElsewhere, // another process holds the lock
        Unavailable,  // the lock file cannot be made or locked (the program runs on without the rule)
    };

    // Takes the lock of that name ("<name>.lock" in the folder, runtimeFolder() when empty).
    explicit InstanceLock(const std::string& name, const std::filesystem::path& folder = {});
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return state_; }
    const std::filesystem::path& path() const { return path_; }
    // Why the lock is unavailable (empty otherwise).
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    State state_ = State::Unavailable;
    std::filesystem::path path_;
    std::string error_;
};

} // namespace qrv::os
