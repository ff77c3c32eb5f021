/*
 * Defines the park airport's shared state and copies the airport-level settings.
 * gf_airportParamsNow loads each parameter on its own, so settings changed meanwhile by another
 * thread can leave values of different moments in one copy.
 */
#include "airports/apf_state.h"

#include "foundation/parameter_table.h"

namespace qrv {

ParkApfInfo parkApfInfo;
std::int32_t g_rtTrafficWeek = 0;
AirportParams savedAirportParams;
std::optional<AirportParams> g_airportOwnParams;

AirportParams gf_airportParamsNow()
{
    AirportParams p;
    p.maxLiveSel = MAX_LIVE_SEL.value.load();
    p.maxFit = MAX_FIT.value.load();
    p.maxFitHours = MAX_FIT_FL.value.load();
    p.parkingPercentage = parking_percentage.value.load();
    p.range = RANGE.value.load();
    p.autoRange = AUTO_RANGE.value.load();
    p.initialLoadOnly = INITIAL_LOAD_ONLY.value.load();
    p.parkSoft = PARK_SOFT.value.load();
    p.week = WEEK.value.load();
    return p;
}

bool g_handmade = false;
std::atomic<std::uint64_t> g_qualityFactors{kStartQualityFactors};

} // namespace qrv
