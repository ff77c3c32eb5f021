/*
 * Checks the path helpers against real process state, namely environment variables and the current
 * folder. Both outlive a test, so EnvGuard restores the variables and the folder test switches
 * back itself.
 */
#include "platform/os/os.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace qrv {
namespace {

class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name)
    {
        // The value is copied because a later setenv may invalidate the pointer. An unset variable
        // leaves old_ empty and is unset again at the end, which differs from restoring an empty
        // text.
        if (const char* v = std::getenv(name))
            old_ = v;
    }
    ~EnvGuard()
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

TEST(Os, AppDataPathFollowsXdgThenHome)
{
    EnvGuard xdg("XDG_CONFIG_HOME");
    EnvGuard home("HOME");
    setenv("XDG_CONFIG_HOME", "/tmp/xdg-here", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(os::appDataPath(), std::filesystem::path("/tmp/xdg-here"));
    // An empty variable counts as unset, so HOME decides.
    setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(os::appDataPath(), std::filesystem::path("/home/someone/.config"));
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    EXPECT_TRUE(os::appDataPath().empty());
}

TEST(Os, CurrentFolderRoundTrip)
{
    test::TempDir dir;
    const auto old = os::currentFolder();
    ASSERT_TRUE(os::setCurrentFolder(dir.path()));
    // Both sides are resolved first, since the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(std::filesystem::canonical(os::currentFolder()), std::filesystem::canonical(dir.path()));
    EXPECT_FALSE(os::setCurrentFolder(dir / "missing"));
    ASSERT_TRUE(os::setCurrentFolder(old));
}

} // namespace
} // namespace qrv
