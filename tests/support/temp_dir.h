// A real temporary folder for a test, removed with everything in it at the end of the test.
#pragma once

#include <filesystem>

namespace qrv::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

private:
    std::filesystem::path path_;
};

// Changes the current folder for the scope of the object and goes back afterwards.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path& p);
    ~ScopedCwd();
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::filesystem::path old_;
};

// Whole file contents as bytes; empty when it cannot be read.
std::string readFileBytes(const std::filesystem::path& p);
void writeFileBytes(const std::filesystem::path& p, std::string_view bytes);

} // namespace qrv::test
