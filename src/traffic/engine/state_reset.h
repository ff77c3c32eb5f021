// The traffic subsystem's state for the tests (see foundation/state_reset.h).
#pragma once

namespace qrv {

// gf_resetDbaseState, then the simulator side (client thread joined, its queues, the user's data),
// the engine's tables and queues, the park airport and stand table, the readers and the livery
// bookkeeping of the engine. The neighbour services stay as they were filled.
void gf_resetTrafficState();

} // namespace qrv
