/*
 * Holds the two tables of callbacks through which the engine reaches the stand and livery
 * subsystems, and names the entries still empty. Both are handed out by reference, so what the
 * wiring fills in is what the engine calls.
 */
#include "traffic/engine/neighbour_services.h"

namespace qrv {

// Function-local, so that a static initialiser of another file may already fill them.
StandServices& gf_standServices()
{
    static StandServices services;
    return services;
}

LiveryServices& gf_liveryServices()
{
    static LiveryServices services;
    return services;
}

std::vector<std::string> gf_missingNeighbourServices()
{
    std::vector<std::string> missing;
    const StandServices& stands = gf_standServices();
    const LiveryServices& liveries = gf_liveryServices();
// One test per list entry, the function type being ignored: X(detcs, void()) becomes a test of
// stands.detcs that adds "detcs".
#define QRV_STAND_SERVICE_CHECK(name, ...)                                                                         \
    if (!stands.name)                                                                                            \
        missing.emplace_back(#name);
    QRV_STAND_SERVICES(QRV_STAND_SERVICE_CHECK)
#undef QRV_STAND_SERVICE_CHECK
    if (!liveries.matchLiveryLive)
        missing.emplace_back("matchLiveryLive");
    if (!liveries.regcodeTitle)
        missing.emplace_back("regcodeTitle");
    return missing;
}

} // namespace qrv
