/*
 * Checks the lookup of keys and string values in a text file that stands in for the registry. The
 * fixture writes the sample into a fresh folder before each test, and every lookup names the file
 * it reads, so no state passes between tests.
 */
#include "platform/os/registry.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace qrv::os {
namespace {

// What a simulator's installer leaves behind, in the stand-in's notation.
constexpr std::string_view kSample =
    "\xEF\xBB\xBF# machine registry stand-in\r\n"
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Sim v6\\SetupPath=D:\\Sims\\Sim v6\\\r\n"
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Sim v6\\Formula=a=b\r\n"
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Sim v6\\Build=dword:00000005\r\n"
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Sim v6\\Blob=hex:01,02\r\n"
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Sim v6\\Empty=\r\n"
    "\r\n"
    "; a key without values\r\n"
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Sim v5\\\r\n"
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Other\\Tool\\SetupPath=/opt/old\n"
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Other\\Tool\\SetupPath=/opt/new\n"
    "=no key\n"
    "NoSeparator=x\n";

class RegistryTest : public testing::Test {
protected:
    void SetUp() override { test::writeFileBytes(file_, kSample); }
    test::TempDir dir_;
    // Built from dir_, which therefore has to be declared before it.
    const std::filesystem::path file_ = dir_ / "registry.txt";
};

TEST_F(RegistryTest, KeysExistByThemselvesOrThroughKeysBelowThem)
{
    struct Case { const char* key; bool exists; };
    // A key exists if a line holds it or a key below it, compared without regard to case. The
    // match must end at a backslash: "Maker" is found through "Maker\Sim v6", but "Sim v" is not,
    // though "Sim v6" starts with it. A value name such as SetupPath is no key.
    const Case cases[] = {
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Sim v6", true},
        {"hkey_local_machine\\software\\maker\\SIM V6", true},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Sim v6\\", true},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Sim v5", true},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker", true},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Sim v", false},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Sim v6\\SetupPath", false},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Sim v7", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(registryKeyExists(file_, c.key), c.exists) << c.key;
}

TEST_F(RegistryTest, OnlyStringValuesAreReadAsStrings)
{
    const std::string v6 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Sim v6";
    struct Case { std::string key; const char* value; std::optional<std::string> data; };
    // The line is split at the first equals sign after the value name, so Formula gives "a=b".
    // Empty gives an empty text, while dword and hex data give no result at all, like a missing
    // value. Where SetupPath appears twice, the later line wins: "/opt/new".
    const Case cases[] = {
        {v6, "SetupPath", "D:\\Sims\\Sim v6\\"},
        {"HKEY_LOCAL_MACHINE\\software\\MAKER\\Sim v6\\", "setuppath", "D:\\Sims\\Sim v6\\"},
        {v6, "Formula", "a=b"},
        {v6, "Empty", ""},
        {v6, "Build", std::nullopt},
        {v6, "Blob", std::nullopt},
        {v6, "Missing", std::nullopt},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Sim v5", "SetupPath", std::nullopt},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker", "SetupPath", std::nullopt},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Other\\Tool", "SetupPath", "/opt/new"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(registryReadString(file_, c.key, c.value), c.data) << c.key << " " << c.value;
}

TEST_F(RegistryTest, AMissingFileHoldsNothing)
{
    const auto missing = dir_ / "none.txt";
    EXPECT_FALSE(registryKeyExists(missing, "HKEY_LOCAL_MACHINE\\SOFTWARE"));
    EXPECT_EQ(registryReadString(missing, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Sim v6", "SetupPath"),
              std::nullopt);
    // A folder in place of the file is answered like a missing file, without an exception.
    EXPECT_FALSE(registryKeyExists(dir_.path(), "HKEY_LOCAL_MACHINE\\SOFTWARE"));
}

} // namespace
} // namespace qrv::os
