// The run thread's clock: a steady (monotonic) time in nanoseconds and a sleep of whole milliseconds.
// Every wait of the run thread (the 10 ms grid, the polls while connecting, the pauses and countdowns of
// closing down) goes through it, so that a test can replace it with a clock it steps itself.
#pragma once

#include <cstdint>

namespace qrv {

class RunClock {
public:
    virtual ~RunClock() = default;
    virtual std::int64_t nowNs() = 0;
    virtual void sleepMs(std::int64_t ms) = 0;
};

// The steady clock of the system and a real sleep.
class SteadyRunClock final : public RunClock {
public:
    std::int64_t nowNs() override;
    void sleepMs(std::int64_t ms) override;
};

inline constexpr std::int64_t kNsPerMs = 1'000'000;

// The clock in use; the steady clock unless a test installed another (nullptr goes back to it).
RunClock& gf_runClock();
void gf_setRunClock(RunClock* clock);

// Sleeps ms on the run clock.
void gf_runSleepMs(std::int64_t ms);

} // namespace qrv
