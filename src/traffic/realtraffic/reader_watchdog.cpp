// The readers' watchdog and their reset between runs.
#include "foundation/rt_state.h"
#include "foundation/window_state.h"
#include "traffic/engine/traffic_queue.h"
#include "traffic/realtraffic/qnh_reader.h"
#include "traffic/realtraffic/traffic_reader.h"

namespace qrv {

namespace {

// Compares the datagram count with the one seen at the previous call: 7 then 7 is stale, 7 then 9
// is receiving. Stale is stored on every quiet check, receiving only on the change back.
void lf_checkReader(UdpReader& reader, std::atomic<std::int32_t>& state)
{
    std::uint32_t count = reader.datagramCount.load();
    if (count == reader.lastSeenCount) {
        state.store(kReaderStale);
        lf_repaintReaderStates();
        reader.watchdogReceiving = false;
    } else if (!reader.watchdogReceiving) {
        reader.watchdogReceiving = true;
        state.store(kReaderReceiving);
        lf_repaintReaderStates();
    }
    reader.lastSeenCount = count;
}

} // namespace

void gf_checkReaders()
{
    if (!g_mainWindow.rtIndicator.load()) return;
    lf_checkReader(g_qnhReader, g_mainWindow.weatherReaderState);
    lf_checkReader(g_trafficReader, g_mainWindow.trafficReaderState);
}

void gf_resetReaders()
{
    g_rtLatestDataTime.store(0.0);
    {
        std::lock_guard lock(g_trafficMutex);
        g_trafficReader.callsigns.clear();
    }
    // The altitude tracks have no lock, so the flag lets the reader clear them itself at its next
    // altitudeTrack call.
    g_trafficReader.forgetAltitudes.store(true);
    g_trafficReader.stopFlag.store(false);
    g_qnhReader.lastQnh.store(1013);
    g_qnhReader.stopFlag.store(false);
    // With both counts at 0, a check before the first datagram finds the weather reader stale.
    g_qnhReader.datagramCount.store(0);
    g_qnhReader.lastSeenCount = 0;
    g_qnhReader.watchdogReceiving = true;
    g_trafficReader.watchdogReceiving = true;
}

} // namespace qrv
