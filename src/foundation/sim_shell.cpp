/*
 * Derives the simulator's major version as text, trying the install path first and the hidden
 * parameter second.
 */
#include "foundation/sim_shell.h"

#include "foundation/error.h"
#include "foundation/parameter_table.h"

#include <fmt/format.h>

namespace qrv {

std::string gf_p3dVersionText()
{
    const std::string path = SIM_INSTALL_PATH.value();
    // The match may lie anywhere in the path, and v5 is tested first, so a path containing both
    // gives "5".
    if (path.find("v5") != std::string::npos || path.find("V5") != std::string::npos)
        return "5";
    if (path.find("v6") != std::string::npos || path.find("V6") != std::string::npos)
        return "6";
    const std::int32_t version = P3D_VERSION.value;
    if (version >= 5)
        return std::to_string(version);
    throw UserErrorException(
        77, fmt::format("P3D install path does not contain v5 or v6. Use hidden parameter {}, set it to 5 or 6.",
                        P3D_VERSION.name));
}

} // namespace qrv
