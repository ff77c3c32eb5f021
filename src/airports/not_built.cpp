// The stand operations, static parking and airport file lookup of the airports subsystem are not built
// yet. Until they are, each operation here does nothing (or answers "no stand", "no candidates") and
// says so once in the log. Each definition goes as soon as its real one exists in this folder.
#include "airports/stand_services.h"

#include "foundation/log.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace qrv {

namespace {
std::mutex g_notBuiltMutex;
std::set<std::string> g_notBuiltSaid;

void lf_notBuilt(const char* operation)
{
    {
        std::lock_guard lock(g_notBuiltMutex);
        if (!g_notBuiltSaid.insert(operation).second)
            return;
    }
    gf_log(fmt::format("Airports subsystem not built yet: {} does nothing in this program", operation));
}
} // namespace

void gf_reserveParkingTables() { lf_notBuilt("gf_reserveParkingTables"); }
void gf_clearParkingTables() { lf_notBuilt("gf_clearParkingTables"); }
bool gf_staticCandidatesRemain()
{
    lf_notBuilt("gf_staticCandidatesRemain");
    return false;
}
void lf_detcs() { lf_notBuilt("lf_detcs"); }
void gf_dropStaticCandidatesAt(std::uint32_t) { lf_notBuilt("gf_dropStaticCandidatesAt"); }
void lf_setStandOccupied(std::int32_t, std::uint8_t) { lf_notBuilt("lf_setStandOccupied"); }
std::optional<Stand> lf_findStandForAc(LatLon, const LiveAc&, double, std::uint8_t)
{
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
        const char* text = "Stands are not built yet in this program: no park airport, no stands.";
        gf_log(text);
        std::printf("%s\n", text);
        std::fflush(stdout);
    }
    return std::nullopt;
}
std::string gf_standNameAt(LatLon)
{
    lf_notBuilt("gf_standNameAt");
    return {};
}
void lf_addRealStandOption(std::uint32_t, const LiveAc&, std::uint32_t) { lf_notBuilt("lf_addRealStandOption"); }
void lf_resetStandCargo(const LiveAc&) { lf_notBuilt("lf_resetStandCargo"); }
std::string lf_standNameById(std::uint32_t standId)
{
    lf_notBuilt("lf_standNameById");
    return standId == 0 ? "sid==0?" : "sid==?";
}
void gf_copyStandOptionCallsigns(std::uint64_t, LiveAc&) { lf_notBuilt("gf_copyStandOptionCallsigns"); }
void gf_saveMyParkAirport() { lf_notBuilt("gf_saveMyParkAirport"); }

} // namespace qrv
