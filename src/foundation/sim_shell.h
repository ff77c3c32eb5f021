// What the shell gives the simulator client: the simulator version to wait for.
#pragma once

#include <string>

namespace qrv {

// "5" or "6" from the install path (either letter case of "v5"/"v6"), else P3D_VERSION when it is 5 or
// more; otherwise UserErrorException 77 naming the hidden parameter.
std::string gf_p3dVersionText();

} // namespace qrv
