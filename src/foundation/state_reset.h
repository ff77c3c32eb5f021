// One reset per subsystem of its global state, for the tests: each subsystem's reset brings its own
// tables and flags back to a fresh process's values and calls the reset of the subsystem below it
// first (gf_resetTrafficState calls gf_resetDbaseState, which calls gf_resetFoundationState).
#pragma once

namespace qrv {

// The stop protocol, the status line and the window's panel state, the request flags, the traffic
// application's shared values, the time slot (0: no slot), the simulator code and every parameter's
// default.
// The log and the data folder are left as they are.
void gf_resetFoundationState();

} // namespace qrv
