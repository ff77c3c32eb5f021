// The hand-over of traffic reports from the traffic reader thread to the tick, and the tick counter.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "traffic/engine/aircraft.h"

namespace qrv {

// Lock order: g_simEventMutex or g_trafficMutex (never both), then g_simConnectMutex, then the status
// lock, then the log lock.
extern std::mutex g_trafficMutex;
// Reports queued by the traffic reader, only while g_trafficGate is open (both under g_trafficMutex).
extern std::deque<TrafficRecord> g_trafficQueue;
extern bool g_trafficGate;

// Ticks of 10 ms since the process started; written only by the tick, never reset.
extern std::atomic<std::int32_t> g_tickCounter;

// Reports are played back this many ticks (30 s) after they arrive.
inline constexpr std::int32_t kPlayDelayTicks = 3000;

} // namespace qrv
