// The airports subsystem's state for the tests (see foundation/state_reset.h).
#pragma once

namespace qrv {

// gf_resetLiveriesState, then the airports table, the stands' details and their update count, the
// loaded airport file's state, the settings services and the add-on airports scan's state.
void gf_resetAirportsState();

} // namespace qrv
