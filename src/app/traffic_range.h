// The traffic range: the radius around the user's aircraft within which live traffic is taken in. The
// user picks it in the RANGE box, or AUTO_RANGE lets the run thread choose it from the flight: small on
// the ground and near the park airport, larger at cruise heights.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace qrv {

// The range to go back to when AUTO_RANGE is switched off (lives as long as the process).
extern std::atomic<std::int32_t> g_manualRange;

// Clamps nm into RANGE's bounds, stores it in RANGE (memory only), selects it in the box when it is one
// of the choices, and sets the reader's and the simulator request's radius; gives the metres.
std::uint32_t gf_setRange(std::int32_t nm);

// The automatic range for the user's state: on the ground 10; above AR_ABOVE_HEIGHT 100; above
// AIRP_HEIGHT 40; else by the distance to the first park airport (none: 10000 nm).
std::int32_t gf_autoRangeNm(bool onGround, double altitudeFt, std::optional<double> parkAirportDistanceNm);

// Run thread: the automatic range from the user's last snapshot and the park airports list, set.
void lf_autoRange();

// The AUTO_RANGE box (window thread): on, the manual range is kept and the run thread is asked to
// choose the range at its next second (g_autoRangeRequest); off, the manual range comes back. The RANGE
// box is enabled exactly while AUTO_RANGE is off.
void gf_applyAutoRange();

// Back to a fresh process (tests).
void gf_resetRangeState();

} // namespace qrv
