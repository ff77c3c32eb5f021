// What the live engine's tick uses of the simulator client: the records queued for the client thread,
// the simulator lock, the failure mark and the user aircraft's data. The simulator client defines all of
// these; this header only declares them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/sim_api.h"

namespace qrv {

// One AI aircraft to create.
struct CreateRequest {
    sim::InitPosition initPos; // degrees, feet, on-ground flag, airspeed
    std::string cs;            // given to the simulator as the tail number
    std::string_view title;    // livery title, owned by the livery tables
    std::uint32_t hexid = 0;   // live: above 10000; static: 1 to 9999
};

// One position for one object: the block of data definition 402 (lat, lon degrees; pitch, bank,
// heading radians; altitude feet; vertical speed feet per second; true airspeed knots).
struct PosUpdate {
    std::array<double, 8> data{};
    std::uint32_t oid = 0;
};

// The user aircraft's data, the layout of data definition 403.
struct UserAcData {
    double lat = 0.0;
    double lon = 0.0;
    double pitch = 0.0;
    double bank = 0.0;
    double heading = 0.0;
    double alt = 0.0;
    double altAboveGround = 0.0;
    double groundSpeed = 0.0;
    std::int64_t zuluTime = 0;
    std::int64_t zuluDayOfYear = 0;
    std::int64_t zuluYear = 0;
    std::int64_t lightStates = 0;
};

// The two position buffers: the run thread fills the producer, the client thread sends the consumer.
struct PosUpdateBuffers {
    PosUpdateBuffers() = default;
    // The pointers point into the object itself: a copy would point into the original.
    PosUpdateBuffers(const PosUpdateBuffers&) = delete;
    PosUpdateBuffers& operator=(const PosUpdateBuffers&) = delete;

    std::array<std::vector<PosUpdate>, 2> buffers;
    std::vector<PosUpdate>* producer = &buffers[0];
    std::vector<PosUpdate>* consumer = &buffers[1];
};

// Guards the queued calls, the position buffers and every simulator call made off the client thread.
// Lock order: after g_simEventMutex or g_trafficMutex, before the status and log locks.
extern std::mutex g_simConnectMutex;
extern std::atomic<bool> g_simConnectFailed; // a simulator request failed in this run
extern sim::Handle g_simConnectHandle;       // 0 while no connection is open; read under the lock
extern std::vector<std::uint32_t> g_simRemoveList; // object ids to remove, under the lock
extern PosUpdateBuffers g_posUpdateBuffers;

// Appends a copy to the client thread's create list under g_simConnectMutex.
void gf_queueCreateRequest(const CreateRequest& request);
// A simulator request failed: status line, failure mark, stop with "SIMCONNECT ERROR".
void gf_simConnectRequestError();
// Asks the simulator for the user aircraft's next data and returns the last delivered data.
UserAcData gf_requestUserAcPos();

} // namespace qrv
