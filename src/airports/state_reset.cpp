#include "airports/state_reset.h"

#include "airports/addon_scan_log.h"
#include "airports/airport_settings.h"
#include "airports/airports_table.h"
#include "airports/apf_state.h"
#include "airports/scan_written_files.h"
#include "airports/stands.h"
#include "airports/static_parking.h"
#include "airports/tblo.h"
#include "liveries/state_reset.h"

namespace qrv {

void gf_resetAirportsState()
{
    gf_resetLiveriesState();
    gf_clearAirportsForTest();
    gf_clearStands(); // also makes the user's stand be looked up afresh
    g_standUpdates = 0;
    g_handmade = false;
    g_qualityFactors = kStartQualityFactors;
    parkApfInfo = {};
    g_rtTrafficWeek = 0;
    savedAirportParams = {};
    g_airportOwnParams.reset();
    g_airportSettingsServices = {};
    gf_clearScanLog();
    gf_clearScanRecord();
    g_tbloCount = 0;
    g_tbloFilesKept = false;
    g_staticCandidates.clear();
    g_liveParkedList.clear();
    g_liveCallsigns.clear();
    g_keptStatics.clear();
    g_staticRemovals.clear();
    g_realFitOffset = 0;
    g_softFitOffset = -1;
    // The program never resets the address counter; tests start each from the first address.
    g_staticHexidCounter = 0;
}

} // namespace qrv
