#include "airports/state_reset.h"

#include "airports/addon_scan_log.h"
#include "airports/airports_table.h"
#include "airports/apf_state.h"
#include "airports/stands.h"
#include "airports/tblo.h"
#include "liveries/state_reset.h"

namespace qrv {

void gf_resetAirportsState()
{
    gf_resetLiveriesState();
    gf_clearAirportsForTest();
    gf_clearStands();
    g_handmade = false;
    g_qualityFactors = kNoQualityFactors;
    gf_clearScanLog();
    g_tbloCount = 0;
    g_tbloFilesKept = false;
}

} // namespace qrv
