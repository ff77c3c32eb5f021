/*
 * Defines the shared slot, already filled by gf_dayAndHalfHour during static initialization.
 */
#include "foundation/time_slot.h"

#include "foundation/time_texts.h"

namespace qrv {

std::atomic<std::uint64_t> g_timeSlot{gf_dayAndHalfHour()};

} // namespace qrv
