/*
 * Empties the liveries state for a test, after the traffic state; both similar-model maps go
 * together, since the airline map is derived from the other, and stay empty until
 * gf_buildSimilarModels runs again.
 */
#include "liveries/state_reset.h"

#include "liveries/livery_data.h"
#include "liveries/livery_matching.h"
#include "liveries/livery_tables.h"
#include "liveries/regcode_tables.h"
#include "liveries/scan_reports.h"
#include "liveries/similar_models.h"
#include "traffic/engine/state_reset.h"

namespace qrv {

void gf_resetLiveriesState()
{
    gf_resetTrafficState();
    gf_clearLiveryTables();
    g_liveriesProcessed = false;
    offlineRegcodeReport.clear();
    matchesAtStep.fill(0);
    lf_clearScanCollections();
    liveryList.clear();
    similarModels.clear();
    airlineSimilarModels.clear();
}

} // namespace qrv
