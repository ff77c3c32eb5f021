/*
 * Puts the shared state of this subsystem back to its start values, one variable after another.
 * The reset as a whole is not atomic and g_stockSceneryPath is a plain path, so no run or scan
 * thread may be working meanwhile.
 */
#include "foundation/state_reset.h"

#include "foundation/parameter_controls.h"
#include "foundation/parameters.h"
#include "foundation/rt_state.h"
#include "foundation/run_requests.h"
#include "foundation/run_state.h"
#include "foundation/sim_code.h"
#include "foundation/stop.h"
#include "foundation/time_slot.h"
#include "foundation/window_state.h"

namespace qrv {

void gf_resetFoundationState()
{
    gf_resetStopState();
    // gf_resetStopState leaves this delay and the next two flags alone, so they are cleared here.
    g_restartDelay = 0;
    g_isRestart = false;
    g_clearLiveriesRequest = false;
    g_mainWindow.resetForRestart();
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        g_mainWindow.parkAirportLabel.clear();
    }
    for (auto* flag : {&g_flushStaticRequest, &g_callsignListRequest, &g_blockRequest, &g_reReadRequest,
                       &g_navLightsRequest, &g_trimLiveRequest, &g_destinationRequest, &g_matchingDepthRequest,
                       &g_updateNowRequest, &g_autoRangeRequest})
        flag->store(false);
    g_rtProfessional = false;
    g_rtLatestDataTime = 0.0;
    g_rtOnThisPc = false;
    // Has to match the initial value in rt_state.cpp, or a reset would differ from a fresh
    // process.
    g_trafficRangeNm = 40.0;
    g_timeSlot = 0;
    g_metaSimNumber = 1;
    g_productionMode = false;
    g_exitCode = 0;
    g_stockSceneryPath.clear();
    g_lastMessageWindow = ui::kNoWindow;
    g_mainWindowHandle = ui::kNoWindow;
    gf_resetParametersToDefaults();
}

} // namespace qrv
