// The single-instance lock: one holder at a time, released with its holder, never kept alive by a
// program the holder started.
#include "platform/os/single_instance.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

// Takes instance locks in fresh temporary folders and reads each outcome from state(). Release is
// tested through destruction alone: a named lock lasts to the end of its scope, an unnamed one
// only to the end of its statement. The last test instead checks which folder runtimeFolder()
// picks, by changing an environment variable of the whole process.
extern char** environ;

namespace qrv::os {
namespace {

using State = InstanceLock::State;

TEST(SingleInstance, OneHolderAtATimeAndTheLockGoesWithItsHolder)
{
    test::TempDir dir;
    {
        const InstanceLock first("MRLB_P3D", dir.path());
        ASSERT_EQ(first.state(), State::Acquired) << first.error();
        EXPECT_EQ(first.path(), dir / "MRLB_P3D.lock");
        const InstanceLock second("MRLB_P3D", dir.path());
        EXPECT_EQ(second.state(), State::HeldElsewhere);
        EXPECT_EQ(InstanceLock("OTHER", dir.path()).state(), State::Acquired) << "another name is another lock";
    }
    EXPECT_EQ(InstanceLock("MRLB_P3D", dir.path()).state(), State::Acquired);
    EXPECT_EQ(InstanceLock("MRLB_P3D", dir / "missing" / "folder").state(), State::Acquired) << "the folder is made";
}

TEST(SingleInstance, AProgramStartedByTheHolderDoesNotKeepTheLock)
{
    test::TempDir dir;
    pid_t child = -1;
    {
        const InstanceLock lock("MRLB_P3D", dir.path());
        ASSERT_EQ(lock.state(), State::Acquired);
        char program[] = "/bin/sleep";
        char seconds[] = "30";
        char* argv[] = {program, seconds, nullptr};
        // Spawned with no file actions while the lock is held, so the child would inherit a
        // descriptor that is not marked close-on-exec.
        ASSERT_EQ(posix_spawn(&child, program, nullptr, nullptr, argv, environ), 0);
    }
    // The holder is gone; the child it started is still running.
    EXPECT_EQ(InstanceLock("MRLB_P3D", dir.path()).state(), State::Acquired);
    // Ended only after the check, as the child must be alive during it; waitpid then reaps it so
    // that no zombie stays.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
}

TEST(SingleInstance, TheLockFileIsNotFollowedThroughALink)
{
    test::TempDir dir;
    test::writeFileBytes(dir / "elsewhere", "keep");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "MRLB_P3D.lock");
    const InstanceLock lock("MRLB_P3D", dir.path());
    EXPECT_EQ(lock.state(), State::Unavailable);
    EXPECT_FALSE(lock.error().empty());
    // Unchanged content shows that the refused lock neither truncated nor wrote the link's target.
    EXPECT_EQ(test::readFileBytes(dir / "elsewhere"), "keep");
}

TEST(SingleInstance, RuntimeFolderIsXdgRuntimeDirElseTheSettingsFolder)
{
    test::TempDir dir;
    std::optional<std::string> old;
    // Copied into a string, since the setenv below may invalidate the pointer getenv returned; an
    // empty optional means the variable was unset.
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"))
        old = v;
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(runtimeFolder(), dir.path());
    setenv("XDG_RUNTIME_DIR", (dir / "missing").c_str(), 1);
    EXPECT_NE(runtimeFolder(), dir / "missing");
    if (old)
        setenv("XDG_RUNTIME_DIR", old->c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
} // namespace qrv::os
