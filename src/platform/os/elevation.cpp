/*
 * Judges rights by the effective user id, so a set-user-id root start counts too, and returns a
 * fixed folder list.
 */
#include "platform/os/elevation.h"

#include <unistd.h>

namespace qrv::os {

bool isElevated()
{
    return ::geteuid() == 0;
}

std::vector<std::filesystem::path> programsFolders()
{
    return {"/opt", "/usr"};
}

} // namespace qrv::os
