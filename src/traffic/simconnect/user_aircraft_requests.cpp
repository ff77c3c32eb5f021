// The run thread's requests for the user aircraft: its data, its title and its model.
#include "traffic/simconnect/user_aircraft.h"

#include "foundation/log.h"
#include "traffic/simconnect/sim_ids.h"
#include "traffic/simconnect/sim_queue.h"

namespace qrv {

// The tick asks once a second; it does not wait for a frame being sent (see sim_queue.h).
UserAcData gf_requestUserAcPos()
{
    if (!g_simConnectFailed.load()) gf_requestUserAcDataOrLeaveToFrame();
    return gf_userAcDataCopy();
}

void gf_requestUserAcTitleModel()
{
    std::lock_guard lock(g_simConnectMutex);
    if (sim::failed(sim::requestDataOnSimObject(g_simConnectHandle, kReqUserTitle, kDefUserTitle, sim::kUserObject,
                                                sim::Period::Once, 0, 0, 0, 0))) {
        gf_logError("SimConnect request user ac title fails");
        gf_simConnectRequestError();
    }
    if (sim::failed(sim::requestDataOnSimObject(g_simConnectHandle, kReqUserModel, kDefUserModel, sim::kUserObject,
                                                sim::Period::Once, 0, 0, 0, 0))) {
        gf_logError("SimConnect reques user ac model fails");
        gf_simConnectRequestError();
    }
}

} // namespace qrv
