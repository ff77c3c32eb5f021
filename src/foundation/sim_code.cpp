#include "foundation/sim_code.h"

namespace qrv {

int g_metaSimNumber = 1;

} // namespace qrv
