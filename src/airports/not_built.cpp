// Static parking and the park airports list's file of the airports subsystem are not built yet. Until
// they are, each operation here does nothing (or answers "no candidates") and says so once in the log.
// Each definition goes as soon as its real one exists in this folder.
#include "airports/stand_services.h"

#include "foundation/log.h"

#include <fmt/format.h>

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

} // namespace qrv
