/*
 * Puts the traffic globals back to their starting values for the tests. The database and simulator
 * sides go first, which joins the client thread, then the engine's tables and queues, the park
 * airport and last the readers.
 */
#include "traffic/engine/state_reset.h"

#include "dbase/dbase.h"
#include "traffic/engine/flight_plan.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/not_created.h"
#include "traffic/engine/sim_events.h"
#include "traffic/engine/start_estimate.h"
#include "traffic/engine/stand_table.h"
#include "traffic/engine/traffic_queue.h"
#include "traffic/realtraffic/traffic_reader.h"
#include "traffic/realtraffic/udp_reader.h"
#include "traffic/realtraffic/weather_datagram.h"
#include "traffic/simconnect/sim_client.h"
#include "traffic/simconnect/sim_dispatch.h"
#include "traffic/simconnect/user_aircraft.h"

#include <mutex>

namespace qrv {

void gf_resetTrafficState()
{
    gf_resetDbaseState();
    gf_resetSimConnectSide();
    g_userOnGround = false;
    g_simUtcSeconds = 0;
    gf_setUserHalfSpan(std::nullopt);

    g_liveTable.clear();
    g_staticTable.clear();
    // As the run reserves them: a test may keep a reference to a record while it adds another.
    g_liveTable.reserve(64);
    g_staticTable.reserve(64);
    g_addingStack.clear();
    g_liveCreateQueue.clear();
    g_staticCreateQueue.clear();
    g_removalQueue.clear();
    g_ghostCallsigns.clear();
    g_twinCheckList.clear();
    g_pendingActivations.clear();
    {
        // This lock and g_trafficMutex are taken in separate scopes, because the lock order
        // forbids holding both.
        std::lock_guard lock(g_simEventMutex);
        g_simEventQueue.clear();
    }
    {
        std::lock_guard lock(g_trafficMutex);
        // Per-aircraft counts still kept in traffic_queue.cpp are let go when the next report
        // finds the queue empty.
        g_trafficQueue = {};
    }
    g_fastRangeRequest = false;
    gf_resetStartEstimate();
    g_tickCounter = 0;
    g_qnh = 1013;
    liveryByHexid.clear();
    unmatchedAircraft.clear();
    notCreatedLiveries.clear();
    gf_clearNotCreated();

    parkAirport = {};
    standTable.clear();
    reservedStand.clear();
    parkAirports.clear();
    g_airportFileLoaded = false;
    // The reader uses published values on its own thread, so clearing parkAirport alone would not
    // reach it.
    g_trafficReader.setParkElevation(std::nullopt);
    g_trafficReader.setParkAirport(ParkAirportView{});
    gf_resetReaders();
}

} // namespace qrv
