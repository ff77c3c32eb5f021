#include "foundation/sim_code.h"

namespace qrv {

int g_simCode = 1;

} // namespace qrv
