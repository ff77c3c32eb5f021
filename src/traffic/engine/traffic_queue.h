// The hand-over of traffic reports from the traffic reader thread to the tick, and the tick counter.
//
// The queue is bounded. While the feed is calm the tick takes two reports; when a backlog builds up it
// first drops the reports that can no longer be played (their play tick has come) and then takes more
// per tick until the backlog is gone, so that a busy feed is played, not lost. Every report dropped is
// counted. At the bound, an aircraft that holds many places loses its own reports, so that a flood of
// one sender cannot push out the others'.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "traffic/engine/aircraft.h"

namespace qrv {

// Lock order: g_simEventMutex or g_trafficMutex (never both), then g_simConnectMutex, then the status
// lock, then the log lock.
extern std::mutex g_trafficMutex;
// Reports queued by the traffic reader, only while g_trafficGate is open (both under g_trafficMutex).
// The reader queues through gf_queueTrafficReport; the tick takes the front report where it lies and
// then drops it (gf_dropTakenTrafficReport).
extern std::deque<TrafficRecord> g_trafficQueue;
extern bool g_trafficGate;

// Ticks of 10 ms since the process started; written only by the tick, never reset.
extern std::atomic<std::int32_t> g_tickCounter;

// Reports are played back this many ticks (30 s) after they arrive.
inline constexpr std::int32_t kPlayDelayTicks = 3000;

// The tick's pace: two reports while at most this many wait (one second of that pace) ...
inline constexpr int kCalmReportsPerTick = 2;
inline constexpr std::size_t kCalmBacklogReports = 200;
// ... above it one more for every few reports of backlog, up to this many in one tick.
inline constexpr std::size_t kBacklogReportsPerExtra = 8;
inline constexpr int kMaxReportsPerTick = 16;
// The queue's bound: far more than a busy feed keeps waiting once the tick drains it (about a second's
// worth), and still a few MB at most.
inline constexpr std::size_t kMaxQueuedReports = 16384;
// Places one aircraft may hold at the bound: more than it reports in a play delay at a report a second.
inline constexpr std::uint32_t kMaxQueuedPerAircraft = 32;

// Reports dropped since the process started, by reason.
struct TrafficDropCounts {
    std::atomic<std::uint64_t> tooOld{0};      // their play tick had come before the tick could take them
    std::atomic<std::uint64_t> queueFull{0};   // the oldest waiting report, to make room at the bound
    std::atomic<std::uint64_t> aircraftFull{0}; // at the bound, from an aircraft that held its share

    std::uint64_t total() const { return tooOld.load() + queueFull.load() + aircraftFull.load(); }
};
extern TrafficDropCounts g_trafficDrops;

// The reader's queuing, with g_trafficMutex held and the gate open.
void gf_queueTrafficReport(TrafficRecord&& report);
// The tick's side, with g_trafficMutex held: the front report, taken where it lies
// (g_trafficQueue.front()), leaves the queue.
void gf_dropTakenTrafficReport();
// With a backlog, drops the reports at the front whose play tick `now` has reached; returns how many.
std::size_t gf_dropUnplayableReports(std::int32_t now);
// How many reports the tick takes now.
int gf_reportsToTake();
// Empties the queue (a new run).
void gf_clearTrafficQueue();

} // namespace qrv
