// The product's run services: each entry wired to the real operation of its subsystem. Kept apart from
// the services table so that a test that fills the table itself does not link the subsystems.
#include "app/run_services.h"

#include "traffic/realtraffic/rt_state.h"
#include "traffic/simconnect/sim_client.h"
#include "traffic/simconnect/sim_dispatch.h"
#include "traffic/simconnect/sim_queue.h"

namespace qrv {

void gf_wireRunServices()
{
    RunServices& sv = gf_runServices();

    // The simulator client.
    sv.initSimConnectQueues = [](std::int32_t version) {
        gf_initSimConnectQueues(static_cast<std::uint32_t>(version));
    };
    sv.startSimClient = gf_startSimClient;
    sv.requestSimClientStop = gf_requestSimClientStop;
    sv.joinSimClient = gf_joinSimClient;
    sv.simRunning = [] { return g_simRunning.load(); };
    sv.simConnectFailed = [] { return g_simConnectFailed.load(); };
    sv.takeOneSecondTick = [] { return g_oneSecondTick.exchange(false); };
    sv.oneSecondTickRaised = [] { return g_oneSecondTick.load(); };
    sv.requestUserOnGroundEverySecond = gf_requestUserOnGroundEverySecond;
    sv.simConnectRequestError = gf_simConnectRequestError;
    // Raised by the first on-ground delivery of the run that came with a known position.
    sv.userOnGroundKnown = [] { return g_userDataValid.load(); };
    sv.userOnGround = [] { return g_userOnGround.load(); };
    sv.simUtcSeconds = [] { return g_simUtcSeconds.load(); };
    sv.clearPositionBuffers = gf_clearPosUpdateBuffers;
    sv.resetSimConnectSide = gf_resetSimConnectSide;

    // The traffic application's link.
    sv.latestTrafficDataTime = [] { return g_rtLatestDataTime.load(); };
}

} // namespace qrv
