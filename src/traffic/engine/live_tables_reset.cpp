// The tables' reserve at the first connection and their clearing before a restart in the same process.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "foundation/parameter_controls.h"
#include "foundation/time_slot.h"
#include "foundation/window_state.h"
#include "platform/ui/controls.h"
#include "traffic/engine/flight_plan.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/neighbour_services.h"
#include "traffic/realtraffic/traffic_reader.h"
#include "traffic/realtraffic/weather_datagram.h"

namespace qrv {

namespace {
// Stays true across restarts: gf_clearLiveTables leaves it alone, since clear() keeps a vector's
// capacity.
bool s_tablesReserved = false;
} // namespace

void gf_reserveLiveTables()
{
    if (s_tablesReserved) return;
    gf_standServices().reserveParkingTables();
    // Up to this size a push moves no record; growth past it reallocates and ends every reference
    // into the table.
    g_liveTable.reserve(512);
    g_staticTable.reserve(256);
    {
        std::lock_guard lock(g_simEventMutex);
        g_simEventQueue.reserve(256);
    }
    g_pendingActivations.reserve(128);
    g_addingStack.reserve(64);
    g_ghostCallsigns.reserve(64);
    // Set last: when a step above throws, such as an unfilled stand service, the next call
    // reserves again.
    s_tablesReserved = true;
}

void gf_clearLiveTables()
{
    gf_standServices().clearParkingTables();
    g_trafficReader.setParkElevation(std::nullopt);
    g_trafficReader.setParkAirport(ParkAirportView{});

    // Zeroed before the repaint is asked for, so that the panel draws the new counts.
    g_mainWindow.liveCount.store(0);
    g_mainWindow.parkedLiveCount.store(0);
    g_mainWindow.staticCount.store(0);
    ui::invalidate(g_mainWindowHandle.load(), kPanelRect, true);

    {
        std::lock_guard lock(g_simEventMutex);
        g_simEventQueue.clear();
    }
    g_pendingActivations.clear();
    g_ghostCallsigns.clear();
    liveryByHexid.clear();
    g_addingStack.clear();

    // Object ids of the old run: one left here or in the hand-overs could be removed in the new
    // run.
    g_removalQueue = {};
    gf_clearTickHandOvers();
    g_liveCreateQueue = {};
    g_staticCreateQueue = {};
    g_staticTable.clear();
    {
        std::lock_guard lock(g_trafficMutex);
        gf_clearTrafficQueue();
    }

    // An aircraft in its flare goes with the table, so its touchdown can't clear this; left set,
    // the range request would stay at every 20 ticks.
    g_fastRangeRequest = false;
    g_liveTable.clear();
    g_qnh.store(kStandardQnhHpa);
    g_timeSlot.store(0);
    unmatchedAircraft.clear();
}

} // namespace qrv
