#include "traffic/engine/not_created.h"

#include <mutex>
#include <unordered_set>

#include <fmt/format.h>

#include "foundation/log.h"

namespace qrv {

namespace {
// Reader threads and the run thread both turn aircraft away.
std::mutex g_notCreatedMutex;
std::unordered_set<std::uint32_t> g_notCreatedLogged;
} // namespace

void gf_noteNotCreated(std::uint32_t hexid, std::string_view name, std::string_view reason)
{
    {
        std::lock_guard lock(g_notCreatedMutex);
        if (!g_notCreatedLogged.insert(hexid).second) return;
    }
    gf_log(fmt::format("not created ({}): {}, hexid:{}", reason, name.empty() ? std::string_view("-") : name,
                       hexid));
}

void gf_clearNotCreated()
{
    std::lock_guard lock(g_notCreatedMutex);
    g_notCreatedLogged.clear();
}

} // namespace qrv
