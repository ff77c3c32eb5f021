/*
 * Paces a run and decides which work falls in which second. lf_mainLoop calls lf_tick about every
 * 10 ms until it returns false. While the flight runs, lf_tick calls handleAddingStack each time
 * but goes on to lf_everySecond only when a simulator second has arrived. lf_everySecond advances
 * g_secondsCounter, and lf_tick then picks the rarer jobs by dividing the new value, so that order
 * matters. While the flight does not run, lf_flightNotRunning takes over and counts ticks of its
 * own. g_flightStopped and g_parkingUpdatePending carry state from one tick to the next.
 */
#include "app/main_loop.h"

#include "app/run_clock.h"
#include "app/run_services.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/rt_state.h"
#include "foundation/stop.h"
#include "foundation/time_texts.h"
#include "foundation/window_state.h"
#include "platform/ui/controls.h"
#include "traffic/engine/live_tables.h"

#include <algorithm>
#include <fmt/format.h>

namespace qrv {


std::atomic<std::int32_t> g_secondsCounter{0};
bool g_flightStopped = false;
std::int32_t g_notRunningTicks = 100;
std::atomic<std::int32_t> g_parkingCountdown{20};
// While this is set, lf_tick also holds back its regular updateParkAirport call, so that call does
// not come between the two passes.
bool g_parkingUpdatePending = false;

namespace {
constexpr std::int64_t kTickNs = kTickMs * kNsPerMs;
constexpr std::int64_t kMaxBehindNs = kMaxBehindMs * kNsPerMs;
constexpr std::int32_t kNotRunningTicksPerSecond = 100;
constexpr std::int32_t kParkingCountdownMinutes = 20;
constexpr std::int32_t kReaderStale = 2;

bool lf_take(std::atomic<bool>& flag)
{
    // Reading and clearing in one atomic step keeps a request that is raised just after the read.
    // Several raised before it count as one.
    return flag.exchange(false);
}

void lf_checkOneTwin(RunServices& sv)
{
    std::uint32_t hexid = 0;
    if (!sv.popTwinCheck(hexid))
        return;
    LiveAc* const it = gf_findLiveAc(sv.liveTable(), hexid);
    if (it == nullptr)
        return;
    if (!it->csCopied) {
        sv.copyStandOptionCallsigns(sv.timeSlot(), *it);
        it->csCopied = 1;
    }
    sv.removeStaticTwinOf(*it);
}

// At most one aircraft per request, and only one that is in the simulator.
void lf_removeBlockedCallsign(RunServices& sv)
{
    const std::string cs = BLOCK_CALLSIGN.value();
    if (cs.empty())
        return;
    auto& table = sv.liveTable();
    const auto it = std::find_if(table.begin(), table.end(), [&cs](const LiveAc& ac) {
        return ac.cs == cs && ac.simState == SimState::active;
    });
    if (it != table.end())
        sv.removeAircraftFromSim(*it);
}
} // namespace

// The lock test stands first because lf_take clears the flag: taken while locked, the request
// would be lost. The message is shown only when checkReservedStand returns true, but both controls
// are enabled again either way.
void lf_handleReReadRequest()
{
    auto& sv = gf_runServices();
    // While static parking is being computed the request waits for a later call.
    if (sv.parkingControlsLocked() || !lf_take(g_reReadRequest))
        return;
    std::string message;
    if (sv.checkReservedStand(true, message))
        gf_setStatus(message, true);
    g_rereadButton.enable();
    DESTINATION.enable();
}

void lf_everySecond()
{
    auto& sv = gf_runServices();
    if (g_flightStopped) {
        g_flightStopped = false;
        gf_log("{} Flight resumed", gf_utcClockText());
        sv.openTrafficGate();
    }
    g_mainWindow.ageStatus();
    sv.refreshCounters();
    sv.refreshTimeSlot();
    ++g_secondsCounter;

    lf_checkOneTwin(sv);

    if (lf_take(g_flushStaticRequest)) {
        sv.removeAllStatic();
        // With the value set, lf_every15Seconds no longer announces the automatic parking update
        // once the static aircraft have been removed.
        if (!INITIAL_LOAD_ONLY.value) {
            // For this run only: "parameters.xml" keeps the user's value.
            INITIAL_LOAD_ONLY.value = true;
            ui::setChecked(INITIAL_LOAD_ONLY.window, true);
        }
    }
    if (lf_take(g_navLightsRequest))
        sv.applyNavLights();
    if (lf_take(g_trimLiveRequest))
        sv.trimLiveAircraft();
    if (const auto destination = gf_takeDestinationRequest())
        sv.setDestinationParkAirport(*destination);
    if (lf_take(g_autoRangeRequest))
        sv.autoRange();
    if (lf_take(g_callsignListRequest))
        sv.fillCallsignList();

    // On the ground only the ground switch counts: with it off nothing is done for the user
    // aircraft, even if the air switch is on.
    if (sv.userOnGround()) {
        if (COLLISION_USER_GND.value)
            sv.avoidUserGroundCollisions();
    } else if (COLLISION_USER_AIR.value) {
        sv.avoidUserAirCollisions();
    }
    if (COLLISION_LIVE_PARKED_GND.value)
        sv.avoidLiveParkedCollisions();

    if (lf_take(g_blockRequest))
        lf_removeBlockedCallsign(sv);

    if (sv.parkingControlsLocked()) {
        // lf_paintStatistics draws this count in brackets, so it is renewed each second while the
        // controls are locked.
        g_mainWindow.candidateCount = sv.staticCandidateCount();
        gf_repaintPanel();
    }
}

void lf_every15Seconds()
{
    auto& sv = gf_runServices();
    const std::int32_t s = g_secondsCounter;
    // Loaded, not taken: the request must stay raised for the second pass. Raised at second 20, it
    // gets pass 1 at 30 and pass 2 at 45, which clears it even when there is no park airport or no
    // stand to work on.
    if (g_updateNowRequest.load()) {
        if (!g_parkingUpdatePending) {
            // Pass 1: gather the call signs of the next 15 seconds of traffic.
            g_parkingUpdatePending = true;
            sv.disableParkingControls();
            sv.startCallsignCollection();
        } else {
            g_parkingUpdatePending = false;
            gf_clearError();
            if (sv.parkAirportSet() && !sv.standTableEmpty())
                sv.adjustStaticParking();
            gf_flushLog();
            g_updateNowRequest = false;
        }
    }
    if (g_mainWindow.trafficReaderState == kReaderStale || g_mainWindow.weatherReaderState == kReaderStale)
        sv.checkReaders();
    // The tests from here on are nested, which works because 60, 1200 and 86400 are multiples of
    // 30, 60 and 1200 in turn. They use the local copy s, so setting the counter to 0 does not
    // disturb them.
    if (s % 30 != 0)
        return;
    if (lf_take(g_matchingDepthRequest))
        sv.clearUnmatched();
    if (AUTO_RANGE.value)
        sv.autoRange();
    if (s % 60 == 0) {
        // One step a minute: from 20 the value reaches 0 at the twentieth step and starts again at
        // 20, even when the conditions below keep the update from being announced.
        if (--g_parkingCountdown <= 0) {
            g_parkingCountdown = kParkingCountdownMinutes;
            if (sv.apfLoaded() && !INITIAL_LOAD_ONLY.value && !sv.parkingControlsLocked() &&
                !g_updateNowRequest.load())
                sv.announceParkingUpdate();
        }
        if (s % 1200 == 0) {
            sv.logUnmatched();
            if (s % 86400 == 0) {
                g_secondsCounter = 0;
                sv.logLiveryMatchingSummary();
                sv.clearLiveryByHexid();
            }
        }
    }
    gf_flushLog();
}

// No simulator second is taken in this state, so 100 ticks of 10 ms stand in for one. The first
// call of a spell sets 100 and takes one off at once, so the block at the end runs on the 100th
// call.
void lf_flightNotRunning()
{
    auto& sv = gf_runServices();
    if (!g_flightStopped) {
        sv.closeTrafficGate();
        g_flightStopped = true;
        g_notRunningTicks = kNotRunningTicksPerSecond;
        sv.clearPositionBuffers();
        gf_log("{} Flight not running", gf_utcClockText());
    }
    sv.processSimEvents();
    if (--g_notRunningTicks <= 0) {
        lf_handleReReadRequest();
        sv.sendUserAcPos();
        g_notRunningTicks = kNotRunningTicksPerSecond;
        sv.refreshCounters();
        sv.refreshTimeSlot();
    }
}

bool lf_tick()
{
    auto& sv = gf_runServices();
    if (!sv.simRunning() || sv.simConnectFailed()) {
        lf_flightNotRunning();
        return !gf_stopping();
    }
    sv.handleAddingStack();
    // A paused simulator delivers no seconds: the stop flags are looked at on every tick.
    if (!sv.takeOneSecondTick())
        return !gf_stopping();
    lf_everySecond();
    // A stop raised during the second's work ends the loop before the rarer jobs start.
    if (gf_stopping())
        return false;
    const std::int32_t s = g_secondsCounter;
    if (s % 5 == 0) {
        sv.setTrafficReaderReference(sv.userAcSnapshotPos());
        if (g_rtProfessional.load())
            sv.sendSimTime(sv.simUtcSeconds());
        if (const std::string stand = sv.reservedStand(); !stand.empty())
            sv.clearReservedStand(stand);
        lf_handleReReadRequest();
        if (s % 15 == 0)
            lf_every15Seconds();
        return true;
    }
    // Skipped, not moved, in seconds that are multiples of 5.
    if (s % 16 == 0 && !g_parkingUpdatePending)
        sv.updateParkAirport(false);
    // 59 and 61 are primes, so this job and the next first meet at second 3599. At 295 and 305 the
    // branch for multiples of 5 has already returned, and they are left out.
    if (s % 59 == 0)
        sv.checkReaders();
    if (s % 61 == 0)
        sv.removeOneStaticTwin();
    return true;
}

void lf_mainLoop()
{
    auto& sv = gf_runServices();
    RunClock& clock = gf_runClock();
    sv.updateParkAirport(true);
    sv.checkReaders();
    // The counter is a global and may still hold the seconds of an earlier run.
    g_secondsCounter = 0;
    const std::int64_t t0 = clock.nowNs();
    sv.refreshTimeSlot();
    sv.openTrafficGate();
    std::int64_t deadline = t0 + kTickNs;
    CALLSIGN_2_OBJECTID.fillCombo();
    g_csToOidButton.enable();
    // The 1 ms timer period of other systems needs no raising here: sleeps are already that fine.
    if (!lf_tick())
        return;
    for (;;) {
        std::int64_t now = clock.nowNs();
        // With a deadline at 1000 ms, a loop that arrives at 1080 ms runs the missed ticks without
        // sleeping; at 1101 ms the deadline moves to 1111 ms and they are dropped.
        if (deadline + kMaxBehindNs < now)
            deadline = now + kTickNs;
        // Less than a whole millisecond counts as due: 0.9 ms divides to 0 and the tick runs at
        // once.
        if ((deadline - now) / kNsPerMs >= 1) {
            for (;;) {
                now = clock.nowNs();
                if (now >= deadline)
                    break;
                // Rounded up, so 2.3 ms become 3 and a remainder does not turn into a sleep of 0.
                // The clock is read again afterwards in case the sleep ended early.
                clock.sleepMs((deadline - now + kNsPerMs - 1) / kNsPerMs);
            }
        }
        // The 10 ms grid starts anew at every simulator second.
        if (sv.oneSecondTickRaised())
            deadline = clock.nowNs();
        // Advancing from the deadline, not from the present time, keeps one late tick from
        // shifting the whole grid.
        deadline += kTickNs;
        if (!lf_tick())
            return;
    }
}

} // namespace qrv
