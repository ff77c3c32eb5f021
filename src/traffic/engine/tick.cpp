// The 10 ms tick: simulator results, one step of every live aircraft, the position hand-over, the paced
// removals and creations, two traffic reports, one create request, the range request and the count.
// The tick never waits for the simulator client: the position hand-over only tries its lock.
#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "foundation/log.h"
#include "traffic/engine/intake.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/not_created.h"
#include "traffic/engine/neighbour_services.h"
#include "traffic/engine/spawn.h"
#include "traffic/realtraffic/rt_link_api.h"
#include "traffic/simconnect/sim_dispatch.h"
#include "traffic/simconnect/sim_queue.h"

namespace qrv {

namespace {

constexpr std::int32_t kRemovalPeriodTicks = 10;
constexpr std::int32_t kCreationPeriodTicks = 50;
constexpr std::int32_t kRangePeriodTicks = 100;
constexpr std::int32_t kFastRangePeriodTicks = 20;
constexpr std::int32_t kUserPositionPeriodTicks = 100;
constexpr std::int32_t kDropLogPeriodTicks = 6000;

constexpr std::uint32_t kRangeRequestId = 101;
constexpr std::uint32_t kRangeDefinitionId = 404;
// The range answer looks a little farther than the traffic reader takes reports: an aircraft created
// right at the range edge must still show up in it, or its creation is never recognised.
constexpr std::uint32_t kRangeRequestMarginMetres = 1852;

std::int32_t lf_now() { return g_tickCounter.load(std::memory_order_relaxed); }

// Removals and creations on their way to the client thread. They are handed over as the positions
// are, with a try of its lock, so that the tick never waits for a frame being sent; what a busy lock
// keeps here goes with the next try, in the order it came (unlike a position, none is dropped).
std::vector<std::uint32_t> s_removalsToHand;
std::vector<CreateRequest> s_createsToHand;
// A range request that fell due while the client thread held the lock: made on the next tick.
bool s_rangeRequestDue = false;

// With g_simConnectMutex held.
void lf_handOverQueued()
{
    g_simRemoveList.insert(g_simRemoveList.end(), s_removalsToHand.begin(), s_removalsToHand.end());
    s_removalsToHand.clear();
    for (CreateRequest& r : s_createsToHand) g_simCreateList.push_back(std::move(r));
    s_createsToHand.clear();
}

void lf_tryHandOverQueued()
{
    if (s_removalsToHand.empty() && s_createsToHand.empty()) return;
    std::unique_lock lock(g_simConnectMutex, std::try_to_lock);
    if (lock.owns_lock()) lf_handOverQueued();
}

// The run thread's work between ticks (the one-second schedule and the window's requests, which run
// when the main loop takes a raised simulator second) may change streams: the tick after it copies
// every front again. A second taken after tick N was raised after the start of tick N-1, so a change
// of the count between the starts of N-1 and N+1 is the sign.
void lf_refreshFrontsAfterSeconds()
{
    static std::uint64_t s_atStartBefore = ~std::uint64_t{0};
    static std::uint64_t s_atLastStart = ~std::uint64_t{0};
    const std::uint64_t raises = g_oneSecondRaises.load(std::memory_order_relaxed);
    if (raises != s_atLastStart || s_atLastStart != s_atStartBefore) gf_refreshFrontCopies();
    s_atStartBefore = s_atLastStart;
    s_atLastStart = raises;
}

void lf_updateAll()
{
    // After the main loop's sleep the records are cold, and a step takes far less time than memory
    // needs to bring one: the fields every step touches are asked for first, for the whole table
    // at once, so that memory works on many of them at a time. A step between two samples needs
    // nothing more: the front's play tick and no-move flag are copied into those lines.
    for (const LiveAc& ac : g_liveTable) prefetchTickFields(ac);
    bool anyMarked = false;
    // By index: a step may append to the removal queue but never to the table.
    for (std::size_t i = 0; i < g_liveTable.size(); ++i)
        if (updateLiveAc(g_liveTable[i])) anyMarked = true;
    if (anyMarked)
        std::erase_if(g_liveTable, [](const LiveAc& ac) { return ac.eraseMark || ac.eraseQueued; });
}

void lf_handOverPositions()
{
    std::unique_lock lock(g_simConnectMutex, std::try_to_lock);
    if (lock.owns_lock()) {
        std::swap(g_posUpdateBuffers.producer, g_posUpdateBuffers.consumer);
        lf_handOverQueued(); // what an earlier tick could not hand over
    }
    // Either the new producer (positions no frame has sent by now), or this tick's positions when the
    // client thread holds the lock: dropped, the next tick sends fresh ones.
    g_posUpdateBuffers.producer->clear();
}

void lf_takeTraffic()
{
    const std::int32_t now = lf_now();
    std::lock_guard lock(g_trafficMutex);
    gf_dropUnplayableReports(now);
    const int take = gf_reportsToTake();
    for (int i = 0; i < take && !g_trafficQueue.empty(); ++i) {
        // Taken where it lies (the intake touches nothing else of the queue, whose lock is held), and
        // then it leaves the queue whatever the intake did with it, so that a report that makes the
        // intake fail cannot come back every tick.
        try {
            lf_intakeTraffic(g_trafficQueue.front());
        } catch (const std::exception& e) {
            gf_logError("lf_intakeTraffic exception: {}", e.what());
        }
        gf_dropTakenTrafficReport();
    }
}

// Dropped reports are told at once, then at most once a minute while more are dropped.
void lf_logDroppedReports()
{
    static std::uint64_t s_logged = 0;
    static std::int32_t s_lastLogTick = 0;
    static bool s_everLogged = false;
    const std::uint64_t total = g_trafficDrops.total();
    if (total == s_logged) return;
    const std::int32_t now = lf_now();
    const auto sinceLog =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(s_lastLogTick));
    if (s_everLogged && sinceLog >= 0 && sinceLog < kDropLogPeriodTicks) return;
    std::size_t waiting = 0;
    {
        std::lock_guard lock(g_trafficMutex);
        waiting = g_trafficQueue.size();
    }
    gf_log("Traffic intake behind: {} reports dropped, {} in all ({} too old to play, {} at the "
           "queue's limit, {} over one aircraft's share), {} waiting",
           total - s_logged, total, g_trafficDrops.tooOld.load(), g_trafficDrops.queueFull.load(),
           g_trafficDrops.aircraftFull.load(), waiting);
    s_logged = total;
    s_lastLogTick = now;
    s_everLogged = true;
}

void lf_takeFromAddingStack()
{
    if (g_addingStack.empty()) return;
    std::uint32_t hexid = g_addingStack.back();
    g_addingStack.pop_back();
    LiveAc* found = gf_findLiveAc(hexid);
    if (found == nullptr) return; // erased meanwhile
    LiveAc& ac = *found;
    if (ac.cs.empty() || ac.stream.empty()) {
        // No request can be made for it: erase it rather than leave it waiting in "adding2sim".
        gf_logError("lf_handleAddingStack no create request for {}, hexid:{}", acText(ac), ac.hexid);
        ac.eraseMark = 1;
        return;
    }
    CreateRequest request;
    request.initPos.latitude = ac.lat;
    request.initPos.longitude = ac.lon;
    request.initPos.altitude = ac.alt;
    request.initPos.pitch = ac.pitch * kRad2Deg;
    request.initPos.bank = ac.bank * kRad2Deg;
    request.initPos.heading = ac.heading * kRad2Deg;
    request.initPos.onGround = ac.stream.front().airborne ? 0 : 1;
    request.initPos.airspeed = 0;
    request.cs = ac.cs;
    request.title = ac.title;
    request.hexid = ac.hexid;
    g_liveCreateQueue.push_back(std::move(request));
}

// Tried, not waited for: the client thread may be sending a frame.
void lf_tryRangeRequest()
{
    std::unique_lock lock(g_simConnectMutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    s_rangeRequestDue = false;
    if (sim::failed(sim::requestDataOnSimObjectType(g_simConnectHandle, kRangeRequestId, kRangeDefinitionId,
                                                    g_rangeMetres.load() + kRangeRequestMarginMetres,
                                                    sim::ObjectType::Aircraft))) {
        gf_logError("SimConnect request ac within range fails");
        gf_simConnectRequestError();
    }
}

} // namespace

void gf_clearTickHandOvers()
{
    s_removalsToHand.clear();
    s_createsToHand.clear();
    s_rangeRequestDue = false;
}

void lf_periodicQueues()
{
    const std::int32_t t = lf_now();
    if (t % kRemovalPeriodTicks != 0) return;
    if (!g_removalQueue.empty()) {
        s_removalsToHand.push_back(g_removalQueue.front());
        g_removalQueue.pop_front();
    }
    if (t % kCreationPeriodTicks == 0) {
        if (!g_liveCreateQueue.empty()) {
            s_createsToHand.push_back(std::move(g_liveCreateQueue.front()));
            g_liveCreateQueue.pop_front();
        } else {
            // Live aircraft first: a static one only in a step without a live creation.
            if (!g_staticCreateQueue.empty()) {
                s_createsToHand.push_back(std::move(g_staticCreateQueue.front()));
                g_staticCreateQueue.pop_front();
            }
            if (gf_standServices().staticCandidatesRemain()) gf_standServices().detcs();
        }
    }
    lf_tryHandOverQueued();
}

void lf_requestAcInRange()
{
    const std::int32_t t = lf_now();
    const std::int32_t period = g_fastRangeRequest ? kFastRangePeriodTicks : kRangePeriodTicks;
    if (t % period == 0) s_rangeRequestDue = true;
    if (g_simConnectFailed.load()) s_rangeRequestDue = false;
    if (s_rangeRequestDue) lf_tryRangeRequest();
    if (t % kUserPositionPeriodTicks == 0) {
        gf_sendUserAcPos();
        g_userAcSnapshot = gf_requestUserAcPos();
        gf_publishUserStandAt(gf_standServices().standNameAt({g_userAcSnapshot.lat, g_userAcSnapshot.lon}));
        gf_logGoneNotCreated();
    }
}

void lf_handleAddingStack()
{
    gf_processSimEvents();
    lf_refreshFrontsAfterSeconds();
    lf_updateAll();
    lf_handOverPositions();
    lf_periodicQueues();
    lf_takeTraffic();
    lf_logDroppedReports();
    lf_takeFromAddingStack();
    lf_requestAcInRange();
    g_tickCounter.fetch_add(1, std::memory_order_relaxed);
}

} // namespace qrv
