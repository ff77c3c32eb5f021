/*
 * Asks the environment and the file system for folders, reporting a failed lookup or change as an
 * empty path or false rather than by an exception.
 */
#include "platform/os/os.h"

#include <cstdlib>
#include <system_error>

namespace qrv::os {

std::filesystem::path appDataPath()
{
    // A variable that is set but empty counts as unset, so HOME is tried next.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg);
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".config";
    return {};
}

std::filesystem::path currentFolder()
{
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path() : p;
}

bool setCurrentFolder(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::current_path(folder, ec);
    return !ec;
}

} // namespace qrv::os
