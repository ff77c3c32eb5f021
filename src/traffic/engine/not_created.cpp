#include "traffic/engine/not_created.h"

#include <chrono>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "foundation/log.h"

namespace qrv {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPassingReasonWait = std::chrono::seconds(60);

struct Entry {
    Clock::time_point firstTurnedAway;
    bool done = false; // logged, or created
};

// Reader threads and the run thread both turn aircraft away.
std::mutex g_notCreatedMutex;
std::unordered_map<std::uint32_t, Entry> g_notCreated;

} // namespace

void gf_noteNotCreated(std::uint32_t hexid, std::string_view name, std::string_view reason, NotCreatedKind kind)
{
    const auto now = Clock::now();
    {
        std::lock_guard lock(g_notCreatedMutex);
        auto [it, added] = g_notCreated.try_emplace(hexid, Entry{now});
        if (it->second.done) return;
        if (kind == NotCreatedKind::passing && now - it->second.firstTurnedAway < kPassingReasonWait) return;
        it->second.done = true;
    }
    gf_log(fmt::format("not created ({}): {}, hexid:{}", reason, name.empty() ? std::string_view("-") : name,
                       hexid));
}

void gf_noteCreated(std::uint32_t hexid)
{
    std::lock_guard lock(g_notCreatedMutex);
    g_notCreated[hexid].done = true;
}

void gf_clearNotCreated()
{
    std::lock_guard lock(g_notCreatedMutex);
    g_notCreated.clear();
}

} // namespace qrv
