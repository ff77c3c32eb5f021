// The airports subsystem's state for the tests (see foundation/state_reset.h).
#pragma once

namespace qrv {

// gf_resetLiveriesState, then the airports table, the stands' details and their update count, the
// loaded airport file's state and the settings services.
void gf_resetAirportsState();

} // namespace qrv
