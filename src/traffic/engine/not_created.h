// Why an aircraft of the traffic never became a simulator object: one log line per aircraft, so that an
// aircraft that is missing from the simulator can be explained from Log.txt.
#pragma once

#include <cstdint>
#include <string_view>

namespace qrv {

// A reason that holds for as long as the aircraft is reported (no livery, no call sign, a type that is
// unknown, ...) is logged at once; one that may pass (outside range, no park airport yet) only when it
// still turns the aircraft away a minute later. Either way "not created ({reason}): {name}, hexid:{hexid}"
// is logged once per aircraft, and never for one that was created meanwhile. Any thread.
enum class NotCreatedKind : std::uint8_t { lasting, passing };
void gf_noteNotCreated(std::uint32_t hexid, std::string_view name, std::string_view reason,
                       NotCreatedKind kind = NotCreatedKind::lasting);
// The aircraft was put on the way into the simulator: nothing is logged for it from now on.
void gf_noteCreated(std::uint32_t hexid);
// Forgets every aircraft (a new run).
void gf_clearNotCreated();

} // namespace qrv
