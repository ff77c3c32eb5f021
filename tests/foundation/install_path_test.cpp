/*
 * Checks how installed simulator versions and their setup paths are looked up in a text file that
 * stands in for the registry. Fixture tests point the lookup at a file of their own, write key
 * lines into it and query versions by number. A key alone makes a version count as installed; its
 * path needs a valid string value as well. The last test starts this program again to see the
 * values that are set before main.
 */
#include "foundation/install_path.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace qrv {
namespace {

constexpr const char* kV5 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v5";
constexpr const char* kV6 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v6";

class InstallPathTest : public testing::Test {
protected:
    void SetUp() override { gf_setRegistryFile(file_); }
    // An empty path puts the default location back for later tests.
    void TearDown() override { gf_setRegistryFile({}); }
    void write(const std::string& text) { test::writeFileBytes(file_, text); }

    test::TempDir dir_;
    // Built from dir_, so it has to be declared after it.
    const std::filesystem::path file_ = dir_ / "registry.txt";
};

TEST_F(InstallPathTest, OnlyVersion6Installed)
{
    write(std::string(kV6) + "\\SetupPath=/opt/Prepar3D v6/Caf\xc3\xa9\n");
    EXPECT_FALSE(gf_isP3dInstalled(5));
    EXPECT_TRUE(gf_isP3dInstalled(6));
    // The two bytes C3 A9 in the file must arrive as one wide character.
    EXPECT_EQ(gf_p3dSetupPath(6), L"/opt/Prepar3D v6/Caf\u00e9");
    EXPECT_EQ(gf_p3dSetupPath(5), L"");
}

TEST_F(InstallPathTest, KeyWithoutAStringSetupPathGivesAnEmptyPath)
{
    // Version 5 has its key but no value, version 6 a number where a string belongs. Both count as
    // installed, with an empty path.
    write(std::string(kV5) + "\n" + kV6 + "\\SetupPath=dword:00000001\n");
    EXPECT_TRUE(gf_isP3dInstalled(5));
    EXPECT_EQ(gf_p3dSetupPath(5), L"");
    EXPECT_TRUE(gf_isP3dInstalled(6));
    EXPECT_EQ(gf_p3dSetupPath(6), L"");
}

TEST_F(InstallPathTest, OtherVersionsBadTextAndNoFileGiveNothing)
{
    write(std::string(kV5) + "\\SetupPath=/opt/bad\xff\n" +
          "HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v4\\SetupPath=/opt/v4\n");
    EXPECT_EQ(gf_p3dSetupPath(5), L"");  // not UTF-8: no path rather than a wrong one
    // Version 4 is in the file with a good path and is still not reported.
    EXPECT_FALSE(gf_isP3dInstalled(4));
    EXPECT_EQ(gf_p3dSetupPath(4), L"");
    EXPECT_FALSE(gf_isP3dInstalled(7));

    // A missing file is treated like one without entries.
    std::filesystem::remove(file_);
    EXPECT_FALSE(gf_isP3dInstalled(5));
    EXPECT_EQ(gf_p3dSetupPath(5), L"");
}

TEST_F(InstallPathTest, DefaultFileIsInTheUsersDataFolder)
{
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards old serves only to
    // tell an unset variable from an empty one.
    const std::string saved = old ? old : "";
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1), 0);
    gf_setRegistryFile({});
    const auto expected = dir_ / "Marelby_P3D" / "registry.txt";
    EXPECT_EQ(gf_registryFile(), expected);
    std::filesystem::create_directories(expected.parent_path());
    test::writeFileBytes(expected, std::string(kV6) + "\\SetupPath=/srv/p3d6\n");
    EXPECT_TRUE(gf_isP3dInstalled(6));
    EXPECT_EQ(gf_p3dSetupPath(6), L"/srv/p3d6");
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

// The start-up lookup runs during static initialisation, so it is seen in a fresh process: this test
// program again, with only version 6 in the registry file of its data folder.
TEST(InstalledVersionsAtStart, ComeFromTheRegistryFileOfTheDataFolder)
{
    // The child takes this branch: it checks the two globals and returns, which also keeps it from
    // starting a further child.
    if (std::getenv("MARELBY_INSTALL_PATH_CHILD")) {
        EXPECT_FALSE(g_p3dV5Installed);
        EXPECT_TRUE(g_p3dV6Installed);
        return;
    }
    test::TempDir dir;
    std::filesystem::create_directories(dir / "Marelby_P3D");
    test::writeFileBytes(dir / "Marelby_P3D" / "registry.txt", std::string(kV6) + "\\SetupPath=/srv/p3d6\n");

    // The variables must be there when the child starts, since a later setenv would miss static
    // initialisation. The inherited XDG_CONFIG_HOME is left out below, so the name does not occur
    // twice.
    std::vector<std::string> envStore{"MARELBY_INSTALL_PATH_CHILD=1", "XDG_CONFIG_HOME=" + dir.path().string()};
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("XDG_CONFIG_HOME="))
            envStore.emplace_back(*e);
    // Filled only once envStore is complete: a growing vector moves its strings and would leave
    // these pointers dangling.
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    // posix_spawn finds the end of the environment by this null pointer.
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Limits the child to this one test, so its exit code speaks for nothing else.
    std::string filter = "--gtest_filter=InstalledVersionsAtStart.*";
    char* argv[] = {self.data(), filter.data(), nullptr};

    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // GoogleTest returns 0 only if the child's expectations held.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace qrv
