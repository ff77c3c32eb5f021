#include "app/connect.h"

#include "app/run_clock.h"
#include "app/run_services.h"
#include "app/traffic_range.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/rt_state.h"
#include "foundation/stop.h"
#include "foundation/window_state.h"

#include <cmath>

namespace qrv {

namespace {
constexpr double kKnownPositionDeg = 0.0001;

bool lf_positionKnown(const LatLon& pos)
{
    return std::fabs(pos.lat) > kKnownPositionDeg || std::fabs(pos.lon) > kKnownPositionDeg;
}
} // namespace

bool lf_waitForFlight()
{
    auto& sv = gf_runServices();
    while (!sv.simRunning() || sv.simConnectFailed()) {
        if (gf_stopping())
            return false;
        gf_runSleepMs(kFlightPollMs);
    }
    if (gf_stopping())
        return false;
    // Its deliveries are the main loop's one-second tick.
    if (!sv.requestUserOnGroundEverySecond()) {
        gf_logError("SimConnect request ac gnd/air fails");
        sv.simConnectRequestError();
    }
    while (!sv.userOnGroundKnown() || !lf_positionKnown(sv.userAcSnapshotPos())) {
        sv.takeUserAcSnapshot();
        if (gf_stopping())
            return false;
        gf_runSleepMs(kUserPositionPollMs);
    }
    sv.requestUserAcTitleModel();
    return true;
}

bool lf_connect()
{
    auto& sv = gf_runServices();
    gf_requireRunServices(sv);
    g_mainWindow.rtIndicator = false;
    gf_repaintPanel();
    g_mainWindow.simConnected = false;
    gf_repaintPanel();
    sv.reserveLiveTables();
    sv.reserveLiveryTables();
    sv.initSimConnectQueues(P3D_VERSION.value);
    gf_repaintPanel();
    sv.startSimClient();
    if (!lf_waitForFlight())
        return false;
    if (AUTO_RANGE.value)
        sv.autoRange();
    else
        gf_setRange(RANGE.value); // the saved range, which the readers and the simulator's requests use

    const bool rtOnThisPc = sv.rtOnThisPc();
    if (!rtOnThisPc || TESSARO.value) {
        // The TCP link is not used in this run.
        g_mainWindow.rtIndicator = true;
        gf_repaintPanel();
    } else {
        sv.startRTServer(PORT_NUMBER.value());
    }
    if (gf_stopping())
        return false;
    g_mainWindow.rtWaiting = false;
    gf_repaintPanel();
    if (!TESSARO.value) {
        sv.waitForRealTraffic();
        if (g_rtProfessional.load())
            sv.sendSimTime(sv.simUtcSeconds());
    } else {
        g_rtProfessional = false;
    }
    if (gf_stopping())
        return false;

    // Nothing a reader queues before the main loop opens the gate can exist.
    sv.closeTrafficGate();
    sv.startQnhReader();
    gf_runSleepMs(kReaderStartGapMs);
    sv.startTrafficReader(rtOnThisPc);
    sv.sendUserAcPos();
    sv.setTrafficReaderReference(sv.userAcSnapshotPos());
    // Bounded and deaf to stop requests: no traffic only costs these 15 seconds.
    int polls = 0;
    while (std::trunc(sv.latestTrafficDataTime()) == 0.0 && polls < kFirstTrafficPolls) {
        gf_runSleepMs(kFirstTrafficPollMs);
        ++polls;
    }
    if (std::trunc(sv.latestTrafficDataTime()) == 0.0)
        gf_log("No traffic in this region?");
    sv.refreshTimeSlot();
    return true;
}

} // namespace qrv
