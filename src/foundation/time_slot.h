// The current UTC weekday and half-hour slot (gf_dayAndHalfHour), kept by the run thread: refreshed at
// the start of a run and every run second, read by the stand and parking code and the engine.
#pragma once

#include <atomic>
#include <cstdint>

namespace qrv {

// Low 32 bits weekday 1..7 (Monday 1), high 32 bits half-hour 0..47; replaced by atomic exchange.
extern std::atomic<std::uint64_t> g_timeSlot;

} // namespace qrv
