// The benchmarks' live traffic: aircraft flying through the real engine tables into the stand-in
// simulator, fed as the traffic reader would feed them.
#pragma once

#include "platform/sim/stand_in.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/traffic_queue.h"
#include "traffic/simconnect/sim_client.h"
#include "traffic/simconnect/sim_queue.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qrv::bench {

inline constexpr double kLegNm = 0.35; // 5 s at 250 kt

// N live aircraft flying north at 20,000 ft, each with its next report ready (every 5 s, 500 ticks), and
// the stand-in simulator that holds their objects: `samples` reports of each already in its stream.
// Call signs SWR<callsignBase + i>.
struct FlyingHarness {
    std::shared_ptr<sim::World> world;
    sim::Handle handle = 0;
    std::vector<TrafficRecord> next;
    std::size_t who = 0;
    double due = 0.0;
    double perTick = 0.0;

    explicit FlyingHarness(std::int64_t n, int samples = 6, std::int64_t callsignBase = 0)
        : perTick(static_cast<double>(n) / 500.0)
    {
        world = std::make_shared<sim::World>(sim::Scenario{});
        sim::installWorld(world);
        sim::open(&handle, "Marelby_P3D");
        {
            std::lock_guard lock(g_simConnectMutex);
            g_simConnectHandle = handle;
        }
        g_simConnectFailed.store(false);
        gf_reserveLiveTables();
        g_liveTable.clear();
        for (auto& b : g_posUpdateBuffers.buffers)
            b.reserve(512);
        const std::int32_t now = g_tickCounter.load();
        for (std::int64_t i = 0; i < n; ++i) {
            AcInfo info;
            info.hexid = 0x400000 + static_cast<std::uint32_t>(i);
            info.cs = "SWR" + std::to_string(callsignBase + i);
            info.type = "A320";
            info.category = AcCategory::Large;
            info.maxAltStep = 0.6;
            StreamSample s;
            s.lat = 47.0;
            s.lon = 8.0 + 0.01 * static_cast<double>(i);
            s.alt = 20000.0;
            s.gs = 250.0;
            s.tas = 250.0;
            s.airborne = 1;
            s.playTick = now;
            g_liveTable.emplace_back(s, std::move(info), 1000.0);
            LiveAc& ac = g_liveTable.back();
            for (int k = 1; k <= samples; ++k) {
                StreamSample e = s;
                e.lat = 47.0 + kLegNm / 60.0 * k;
                e.playTick = now + 500 * k;
                ac.stream.push_back(e);
            }
            ac.simState = SimState::active;
            ac.flightState = FlightState::flying;
            ac.oid = 100 + static_cast<std::uint32_t>(i);
            ac.lat = s.lat;
            ac.lon = s.lon;
            ac.alt = s.alt;
            ac.agl = 18000.0;
            TrafficRecord r;
            static_cast<FlightInfo&>(r) = ac;
            r.hexid = ac.hexid;
            r.sample = ac.stream.back();
            r.dataTime = 1005.0;
            next.push_back(r);
        }
    }
    ~FlyingHarness()
    {
        {
            std::lock_guard lock(g_simConnectMutex);
            g_simConnectHandle = 0;
            g_posUpdateBuffers.consumer->clear();
            g_posUpdateBuffers.producer->clear();
        }
        sim::close(handle);
        sim::installWorld(nullptr);
        g_liveTable.clear();
        std::lock_guard lock(g_trafficMutex);
        g_trafficQueue.clear();
    }
    void feed()
    {
        if (next.empty())
            return;
        std::lock_guard lock(g_trafficMutex);
        for (due += perTick; due >= 1.0; due -= 1.0) {
            TrafficRecord& r = next[who];
            r.dataTime += 5.0;
            r.sample.lat += kLegNm / 60.0;
            r.sample.playTick = g_tickCounter.load() + kPlayDelayTicks;
            g_trafficQueue.push_back(r);
            who = (who + 1) % next.size();
        }
    }
    // What the client thread's frame does with the hand-over when nothing else runs.
    static void frame()
    {
        std::lock_guard lock(g_simConnectMutex);
        g_posUpdateBuffers.consumer->clear();
        g_simClientEvents.clear();
        g_simRemoveList.clear();
        g_simCreateList.clear();
    }
    void tick()
    {
        feed();
        lf_handleAddingStack();
        frame();
    }
    // One tick as tick() makes it; the seconds the engine's step alone took.
    double timedTick()
    {
        feed();
        const auto t0 = std::chrono::steady_clock::now();
        lf_handleAddingStack();
        const auto t1 = std::chrono::steady_clock::now();
        frame();
        return std::chrono::duration<double>(t1 - t0).count();
    }
};

// The q-quantile (0..1) of v, 0 for none.
inline double percentile(std::vector<double> v, double q)
{
    if (v.empty()) return 0.0;
    const auto k = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

} // namespace qrv::bench
