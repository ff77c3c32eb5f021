// The liveries subsystem's state for the tests (see foundation/state_reset.h).
#pragma once

namespace qrv {

// gf_resetTrafficState, then the livery tables, the registration codes, the match counts, the scan's
// collections, the scanned livery list and the similar models.
void gf_resetLiveriesState();

} // namespace qrv
