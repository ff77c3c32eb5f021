/*
 * Sends the waits to an installed clock, or to the built-in steady one while g_clock is null.
 */
#include "app/run_clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace qrv {

namespace {
SteadyRunClock g_steadyClock;
std::atomic<RunClock*> g_clock{nullptr};
} // namespace

std::int64_t SteadyRunClock::nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SteadyRunClock::sleepMs(std::int64_t ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

RunClock& gf_runClock()
{
    // Loaded once, so a clock removed between the test and the dereference cannot give a null
    // reference.
    RunClock* clock = g_clock.load();
    return clock ? *clock : g_steadyClock;
}

void gf_setRunClock(RunClock* clock)
{
    g_clock = clock;
}

void gf_runSleepMs(std::int64_t ms)
{
    gf_runClock().sleepMs(ms);
}

} // namespace qrv
