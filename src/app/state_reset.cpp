/*
 * Resets the airports layer, then overwrites the shell's globals one by one, so no run may be
 * active meanwhile.
 */
#include "app/state_reset.h"

#include "airports/state_reset.h"
#include "app/closing_down.h"
#include "app/main_loop.h"
#include "app/run_services.h"
#include "app/start_up.h"

namespace qrv {

void gf_resetAppState()
{
    gf_resetAirportsState();
    gf_runServices() = RunServices{};
    g_secondsCounter = 0;
    g_flightStopped = false;
    g_notRunningTicks = 100;
    g_parkingCountdown = 20;
    g_parkingUpdatePending = false;
    // Makes the next start-up read the data base again.
    g_dbaseRead = false;
    gf_clearFailedRunReason();
}

} // namespace qrv
