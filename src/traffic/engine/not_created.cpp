#include "traffic/engine/not_created.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "foundation/log.h"

namespace qrv {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kGoneAfter = std::chrono::seconds(60);

struct Entry {
    Clock::time_point lastNoted;
    std::string name;
    std::string reason; // the passing reason noted last; empty: none
    bool done = false;  // logged, or created
};

// Reader threads and the run thread both turn aircraft away.
std::mutex g_notCreatedMutex;
std::unordered_map<std::uint32_t, Entry> g_notCreated;
// Entries with a passing reason still to be logged (not done, a reason): the tick looks through the
// table once a second only while there are some.
std::size_t g_notCreatedPending = 0;

bool lf_pending(const Entry& e) { return !e.done && !e.reason.empty(); }

// A peer that makes up a new address for every report must not grow the table without bound: past a
// limit the aircraft already done with (logged, or created) are forgotten, so that one of them seen
// again may be logged a second time. The limit doubles with what is left (aircraft still waiting for
// their line), so that the table is looked through once per as many new entries as it holds.
constexpr std::size_t kMostRemembered = 16384;
std::size_t g_notCreatedLimit = kMostRemembered;

void lf_keepBounded()
{
    if (g_notCreated.size() <= g_notCreatedLimit) return;
    std::erase_if(g_notCreated, [](const auto& entry) { return entry.second.done; });
    g_notCreatedLimit = std::max(kMostRemembered, 2 * g_notCreated.size());
}

// Keeps the count of pending entries as a change of e makes it; under g_notCreatedMutex.
struct PendingChange {
    Entry& e;
    const bool before = lf_pending(e);
    ~PendingChange()
    {
        const bool after = lf_pending(e);
        if (after && !before) ++g_notCreatedPending;
        else if (before && !after) --g_notCreatedPending;
    }
};

void lf_logLine(std::uint32_t hexid, std::string_view name, std::string_view reason)
{
    gf_log("not created ({}): {}, hexid:{}", reason, name.empty() ? std::string_view("-") : name,
           hexid);
}

// Takes the entries to log out of the table (under its lock); the lines are written without it.
struct Line {
    std::uint32_t hexid;
    std::string name;
    std::string reason;
};

void lf_logPending(bool goneOnly)
{
    const auto now = Clock::now();
    std::vector<Line> lines;
    {
        std::lock_guard lock(g_notCreatedMutex);
        if (g_notCreatedPending == 0) return;
        for (auto& [hexid, e] : g_notCreated) {
            if (!lf_pending(e) || (goneOnly && now - e.lastNoted < kGoneAfter)) continue;
            e.done = true;
            --g_notCreatedPending;
            lines.push_back({hexid, std::move(e.name), std::move(e.reason)});
        }
    }
    for (const Line& l : lines) lf_logLine(l.hexid, l.name, l.reason);
}

} // namespace

void gf_noteNotCreated(std::uint32_t hexid, std::string_view name, std::string_view reason, NotCreatedKind kind)
{
    {
        std::lock_guard lock(g_notCreatedMutex);
        lf_keepBounded();
        Entry& e = g_notCreated[hexid];
        if (e.done) return;
        const PendingChange change{e};
        if (kind != NotCreatedKind::lasting) {
            e.lastNoted = Clock::now();
            if (kind == NotCreatedKind::fallback && !e.reason.empty()) return;
            e.name = name;
            e.reason = reason;
            return;
        }
        e.done = true;
    }
    lf_logLine(hexid, name, reason);
}

void gf_noteCreated(std::uint32_t hexid)
{
    std::lock_guard lock(g_notCreatedMutex);
    lf_keepBounded();
    Entry& e = g_notCreated[hexid];
    const PendingChange change{e};
    e.done = true;
}

void gf_logGoneNotCreated() { lf_logPending(true); }

void gf_logPendingNotCreated() { lf_logPending(false); }

void gf_clearNotCreated()
{
    std::lock_guard lock(g_notCreatedMutex);
    g_notCreated.clear();
    g_notCreatedPending = 0;
    g_notCreatedLimit = kMostRemembered;
}

std::size_t gf_notCreatedRemembered()
{
    std::lock_guard lock(g_notCreatedMutex);
    return g_notCreated.size();
}

} // namespace qrv
