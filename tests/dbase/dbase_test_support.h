// Shared by the aircraft data base and registration-code tests: a program folder in a temporary folder
// with its own "Log.txt", and data sets encrypted with the build's key.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "foundation/decrypt.h"
#include "foundation/log.h"
#include "marelby_config.h"
#include "support/temp_dir.h"

namespace qrv::test {

// A complete header of a data set or registration-code file.
inline constexpr const char* kMeta = R"(<meta>
    <info name="author" value="Marelby_P3D"/><info name="version" value="1.0.0"/>
    <info name="date" value="Dec 18 2026"/><info name="copyright" value="test"/><info name="sim" value="3"/>
  </meta>)";

// The demo data sets that the build encrypted with tools/dataset.
inline std::filesystem::path demoDataset(const std::string& name)
{
    return std::filesystem::path(MARELBY_BINARY_DIR) / "program" / "input" / (name + ".enc");
}

class ProgramFolderTest : public testing::Test {
protected:
    ProgramFolderTest()
    {
        std::filesystem::create_directories(dir / "input");
        gf_closeLogForTest();
        gf_openLog();
    }
    ~ProgramFolderTest() override { gf_closeLogForTest(); }

    // The log written so far.
    std::string logText()
    {
        gf_flushLog();
        return readFileBytes(dir / "Log.txt");
    }

    // Encrypts the text as the build's tool does, with the configured key.
    void writeEncrypted(const std::filesystem::path& encrypted, std::string_view plainText)
    {
        const auto plain = dir / "plain.tmp";
        writeFileBytes(plain, plainText);
        gf_streamEncrypt(plain, encrypted, gf_configuredDatasetKey());
        std::filesystem::remove(plain);
    }

    TempDir dir;
    ScopedCwd cwd{dir.path()};
};

} // namespace qrv::test
