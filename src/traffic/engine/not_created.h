// Why an aircraft of the traffic never became a simulator object: one log line per aircraft, so that an
// aircraft that is missing from the simulator can be explained from Log.txt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qrv {

// A reason that holds for as long as the aircraft is reported (no livery, no call sign, a type that is
// unknown, ...) is logged at once. One that may pass (outside range, a single report, ...) is kept, the
// latest replacing the one before, and logged once the aircraft has not been turned away for a minute
// (it is gone) or when the run closes: the line then names the reason that held last. Either way
// "not created ({reason}): {name}, hexid:{hexid}" is logged once per aircraft, and never for one that
// was created meanwhile. Any thread.
// A fallback reason is kept like a passing one, but only when no other reason is kept for the aircraft.
enum class NotCreatedKind : std::uint8_t { lasting, passing, fallback };
void gf_noteNotCreated(std::uint32_t hexid, std::string_view name, std::string_view reason,
                       NotCreatedKind kind = NotCreatedKind::lasting);
// The aircraft was put on the way into the simulator: nothing is logged for it from now on.
void gf_noteCreated(std::uint32_t hexid);
// Logs the passing reasons of the aircraft not turned away for a minute (every second from the tick).
void gf_logGoneNotCreated();
// Logs every passing reason still kept (the run closes).
void gf_logPendingNotCreated();
// Forgets every aircraft (a new run).
void gf_clearNotCreated();
// How many aircraft the table remembers (at most about 16,384 beyond those still waiting for their line).
std::size_t gf_notCreatedRemembered();

} // namespace qrv
