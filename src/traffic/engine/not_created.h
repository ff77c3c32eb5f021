// Why an aircraft of the traffic never became a simulator object: one log line per aircraft, so that an
// aircraft that is missing from the simulator can be explained from Log.txt.
#pragma once

#include <cstdint>
#include <string_view>

namespace qrv {

// Logs "not created ({reason}): {name}, hexid:{hexid}" the first time an aircraft is turned away, and
// nothing for later reports of the same aircraft (whatever their reason). Any thread.
void gf_noteNotCreated(std::uint32_t hexid, std::string_view name, std::string_view reason);
// Forgets which aircraft were logged (a new run).
void gf_clearNotCreated();

} // namespace qrv
