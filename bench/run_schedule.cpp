// The main loop's timing: how far its 10 ms grid drifts from the simulator's seconds and how long the
// longest gap between two ticks gets.
//
// BM_MainLoopRealClock runs the loop on the steady clock for a few seconds against a simulator stand-in
// that raises the one-second flag from its own thread every 1000 ms; it measures the sleeps of this
// machine. BM_MainLoopSteppedClock runs many simulated hours on a stepped clock whose sleeps oversleep at
// random by up to 2 ms and whose engine step is sometimes slow, and reports the loop's own cost per
// simulated hour and what its catch-up and re-basing make of the grid.
#include "app/main_loop.h"
#include "app/run_clock.h"
#include "app/run_services.h"
#include "foundation/stop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace qrv {
namespace {

std::vector<LiveAc> g_emptyTable;

// Every service a quiet no-op, except the loop's own inputs set below.
void lf_quietServices(RunServices& sv)
{
    sv = RunServices{};
    const auto nothing = [] {};
    for (auto* f : {&sv.reserveLiveTables, &sv.clearLiveTables, &sv.handleAddingStack, &sv.processSimEvents,
                    &sv.removeOneStaticTwin, &sv.avoidUserGroundCollisions, &sv.avoidUserAirCollisions,
                    &sv.avoidLiveParkedCollisions, &sv.clearLiveryByHexid, &sv.clearGhostCallsigns,
                    &sv.logUnmatched, &sv.clearUnmatched, &sv.removeFlightPlanFolder, &sv.startSimClient,
                    &sv.requestSimClientStop, &sv.joinSimClient, &sv.simConnectRequestError,
                    &sv.requestUserAcTitleModel, &sv.clearPositionBuffers, &sv.resetSimConnectSide,
                    &sv.openTrafficGate, &sv.closeTrafficGate, &sv.startQnhReader, &sv.setReaderStopFlags,
                    &sv.resetReaders, &sv.startCallsignCollection, &sv.checkReaders, &sv.waitForRealTraffic,
                    &sv.sendUserAcPos, &sv.closeRtSockets, &sv.setRtNotConnectedYet, &sv.reserveLiveryTables,
                    &sv.logLiveryMatchingSummary, &sv.clearLiveryTables, &sv.leaveParkAirport,
                    &sv.removeAllStatic, &sv.adjustStaticParking, &sv.refreshCounters, &sv.autoRange,
                    &sv.applyNavLights, &sv.trimLiveAircraft, &sv.announceParkingUpdate,
                    &sv.disableParkingControls, &sv.clearStockSceneryPath, &sv.refreshTimeSlot})
        *f = nothing;
    sv.liveTable = []() -> std::vector<LiveAc>& { return g_emptyTable; };
    sv.removeAircraftFromSim = [](LiveAc&) {};
    sv.popTwinCheck = [](std::uint32_t&) { return false; };
    sv.removeStaticTwinOf = [](LiveAc&) {};
    sv.fillCallsignList = [] { return false; };
    sv.staticCandidateCount = [] { return std::size_t{0}; };
    sv.initSimConnectQueues = [](std::int32_t) {};
    sv.simRunning = [] { return true; };
    sv.simConnectFailed = [] { return false; };
    sv.requestUserOnGroundEverySecond = [] { return true; };
    sv.userOnGroundKnown = [] { return true; };
    sv.userOnGround = [] { return true; };
    sv.takeUserAcSnapshot = [] { return LatLon{47.45, 8.56}; };
    sv.userAcSnapshotPos = [] { return LatLon{47.45, 8.56}; };
    sv.simUtcSeconds = [] { return std::int64_t{1'798'200'000}; };
    sv.startTrafficReader = [](bool) {};
    sv.readersEnded = [] { return true; };
    sv.setTrafficReaderReference = [](LatLon) {};
    sv.latestTrafficDataTime = [] { return 1.0; };
    sv.startRTServer = [](const std::string&) {};
    sv.sendSimTime = [](std::int64_t) {};
    sv.rtConnected = [] { return false; };
    sv.sendDataPacket = [](const std::string&) {};
    sv.rtOnThisPc = [] { return true; };
    sv.updateParkAirport = [](bool) {};
    sv.parkAirportSet = [] { return false; };
    sv.reservedStand = [] { return std::string(); };
    sv.clearReservedStand = [](const std::string&) {};
    sv.checkReservedStand = [](bool, std::string&) { return false; };
    sv.setDestinationParkAirport = [](const std::string&) {};
    sv.standTableEmpty = [] { return true; };
    sv.apfLoaded = [] { return false; };
    sv.copyStandOptionCallsigns = [](std::uint64_t, LiveAc&) {};
    sv.parkingControlsLocked = [] { return false; };
    sv.timeSlot = [] { return std::uint64_t{0}; };
}

struct TickStats {
    std::vector<std::int64_t> tickNs;   // every engine step
    std::vector<std::int64_t> raisedNs; // every simulator second
    std::vector<std::int64_t> takenNs;  // every second the loop took
};

void lf_report(benchmark::State& state, const TickStats& stats)
{
    std::int64_t longestGap = 0;
    for (std::size_t i = 1; i < stats.tickNs.size(); ++i)
        longestGap = std::max(longestGap, stats.tickNs[i] - stats.tickNs[i - 1]);
    // Lag of the loop behind the simulator's seconds: from the raise to the tick that took it.
    std::int64_t lagMax = 0;
    double lagSum = 0.0;
    std::size_t j = 0;
    for (const std::int64_t taken : stats.takenNs) {
        while (j + 1 < stats.raisedNs.size() && stats.raisedNs[j + 1] <= taken)
            ++j;
        if (j < stats.raisedNs.size() && stats.raisedNs[j] <= taken) {
            lagMax = std::max(lagMax, taken - stats.raisedNs[j]);
            lagSum += static_cast<double>(taken - stats.raisedNs[j]);
        }
    }
    const double seconds = static_cast<double>(stats.raisedNs.size());
    state.counters["sim_seconds"] = seconds;
    // Seconds the run did not count (two raises before one take): the run seconds drift behind.
    state.counters["seconds_lost"] = seconds - static_cast<double>(stats.takenNs.size());
    state.counters["ticks_per_sim_s"] = seconds > 0 ? static_cast<double>(stats.tickNs.size()) / seconds : 0.0;
    state.counters["longest_gap_ms"] = static_cast<double>(longestGap) / 1e6;
    state.counters["second_lag_max_ms"] = static_cast<double>(lagMax) / 1e6;
    state.counters["second_lag_mean_ms"] =
        stats.takenNs.empty() ? 0.0 : lagSum / static_cast<double>(stats.takenNs.size()) / 1e6;
}

void BM_MainLoopRealClock(benchmark::State& state)
{
    const int seconds = static_cast<int>(state.range(0));
    RunServices& sv = gf_runServices();
    for (auto _ : state) {
        lf_quietServices(sv);
        gf_setRunClock(nullptr);
        gf_resetStopState();
        TickStats stats;
        stats.tickNs.reserve(static_cast<std::size_t>(seconds) * 110);
        std::atomic<bool> second{false};
        std::atomic<int> secondsRaised{0};
        std::vector<std::int64_t> raised; // written by the simulator thread until it is joined
        sv.takeOneSecondTick = [&] {
            const bool taken = second.exchange(false);
            if (taken)
                stats.takenNs.push_back(gf_runClock().nowNs());
            return taken;
        };
        sv.oneSecondTickRaised = [&] { return second.load(); };
        sv.handleAddingStack = [&] { stats.tickNs.push_back(gf_runClock().nowNs()); };
        std::jthread simulator([&](std::stop_token stop) {
            auto next = std::chrono::steady_clock::now();
            while (!stop.stop_requested()) {
                next += std::chrono::seconds(1);
                std::this_thread::sleep_until(next);
                if (stop.stop_requested())
                    break;
                raised.push_back(gf_runClock().nowNs());
                second = true;
                if (++secondsRaised == seconds)
                    gf_requestStop(ExitReason::UserClosedSim, 0);
            }
        });
        lf_mainLoop();
        simulator.request_stop();
        simulator.join();
        stats.raisedNs = std::move(raised);
        lf_report(state, stats);
    }
}
BENCHMARK(BM_MainLoopRealClock)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sleeps oversleep at random by 0 to 2 ms; one engine step in 2000 takes 30 to 150 ms.
class JitteryClock : public RunClock {
public:
    std::int64_t nowNs() override { return now; }
    void sleepMs(std::int64_t ms) override { now += ms * kNsPerMs + oversleep(rng); }
    std::int64_t now = 0;
    std::mt19937_64 rng{12345};
    std::uniform_int_distribution<std::int64_t> oversleep{0, 2 * kNsPerMs};
};

void BM_MainLoopSteppedClock(benchmark::State& state)
{
    const std::int64_t seconds = state.range(0);
    RunServices& sv = gf_runServices();
    for (auto _ : state) {
        lf_quietServices(sv);
        JitteryClock clock;
        gf_setRunClock(&clock);
        gf_resetStopState();
        TickStats stats;
        stats.tickNs.reserve(static_cast<std::size_t>(seconds) * 101);
        std::int64_t nextSecond = 1'000'000'000;
        stats.raisedNs.reserve(static_cast<std::size_t>(seconds));
        std::uniform_int_distribution<int> slowPick{0, 1999};
        std::uniform_int_distribution<std::int64_t> slowNs{30 * kNsPerMs, 150 * kNsPerMs};
        sv.oneSecondTickRaised = [&] { return clock.now >= nextSecond; };
        sv.takeOneSecondTick = [&] {
            if (clock.now < nextSecond)
                return false;
            stats.takenNs.push_back(clock.now);
            while (nextSecond <= clock.now) {
                stats.raisedNs.push_back(nextSecond);
                nextSecond += 1'000'000'000;
            }
            if (static_cast<std::int64_t>(stats.raisedNs.size()) >= seconds)
                gf_requestStop(ExitReason::UserClosedSim, 0);
            return true;
        };
        sv.handleAddingStack = [&] {
            stats.tickNs.push_back(clock.now);
            if (slowPick(clock.rng) == 0)
                clock.now += slowNs(clock.rng);
        };
        lf_mainLoop();
        gf_setRunClock(nullptr);
        lf_report(state, stats);
    }
}
BENCHMARK(BM_MainLoopSteppedClock)->Arg(3600)->Arg(86400)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qrv

BENCHMARK_MAIN();
