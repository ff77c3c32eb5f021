// The simulator's results handed from the simulator client thread to the tick.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace qrv {

// Kinds of SimEvent (5 is not used).
inline constexpr std::uint32_t kEventLiveCreated = 0;   // a pending live creation was recognised
inline constexpr std::uint32_t kEventStaticCreated = 1; // the same for a static aircraft
inline constexpr std::uint32_t kEventRemoved = 2;       // an aircraft object was removed
inline constexpr std::uint32_t kEventGroundData = 3;    // ground data of a known object near the ground
inline constexpr std::uint32_t kEventStaticCg = 4;      // the answer to the static CG request
inline constexpr std::uint32_t kEventCreateFailed = 6;  // the simulator refused a creation
inline constexpr std::uint32_t kEventCreatedOutOfRange = 7; // created outside the range answers: removed again

struct SimEvent {
    std::uint32_t oid = 0;    // object id (0 for kind 6)
    std::uint32_t number = 0; // hexid (kinds 0, 1, 6) or the on-ground value (kind 3)
    std::int32_t ticks = 0;   // activation counter; -1 once activated
    std::uint32_t kind = 0;
    double value1 = 0.0; // kind 3: ground altitude, feet; kind 4: static CG, feet
    double value2 = 0.0; // kind 0: altitude above ground at creation; kind 3: above ground; kind 4: pitch
};

// Guards g_simEventQueue; never held together with g_trafficMutex.
extern std::mutex g_simEventMutex;
extern std::vector<SimEvent> g_simEventQueue;
// Created objects waiting for their activation (run thread).
extern std::vector<SimEvent> g_pendingActivations;

// Appends one event under g_simEventMutex (simulator client thread).
void gf_pushSimEvent(const SimEvent& event);
// Applies the queued events and runs the due activations (run thread).
void gf_processSimEvents();
void lf_activateCreated();

} // namespace qrv
