// The application shell's state for the tests (see foundation/state_reset.h).
#pragma once

namespace qrv {

// gf_resetAirportsState, then the run services emptied, the main loop's counters and the start-up's
// once-per-process flags as a fresh process has them.
void gf_resetAppState();

} // namespace qrv
