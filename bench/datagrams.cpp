// Traffic datagrams parsed per second, with a realistic mix: reports converted from the real Zurich
// recording (approach, ground at the park airport, far away) and from a readsb trace, plus the kinds the
// filters drop and a few malformed ones.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <vector>

#include "foundation/rt_state.h"
#include "traffic/engine/traffic_queue.h"
#include "traffic/realtraffic/traffic_reader.h"

using namespace qrv;

namespace {

const std::vector<std::string> kMix = {
    // Zurich: approach and climb-out (queued).
    "TFC,33731,47.487122,8.529167,1600,-384,,137.66,121.8,CAI3208,A320,,,,1570260821.000,,,adsb,,,-1,,,0,,-1,,,",
    "TFC,4920852,47.460938,8.51201,3575,3456,,275.46,157.7,SWR137H,A320,,,,1572953675.000,,,adsb,,,-1,,,0,,-1,,,",
    "TFC,4920846,47.562695,8.395073,13500,-192,,186.71,222.5,SWR5220,A320,,,,1572964250.000,,,adsb,,,-1,,,0,,-1,,,",
    "TFC,4920846,47.607158,8.332335,19000,0,,328.48,300.3,SWR5220,A320,,,,1572968255.000,,,adsb,,,-1,,,0,,-1,,,",
    "RTTFC,4921033,47.4612,8.5534,3175,-704,1,140.6,161,SWR18K,A320,HB-JLT,LHR,ZRH,1734552000.25,0,0,adsb_icao,0,"
    "0,168,0,0,-1.4,0,141.9,0,0,A3",
    "RTTFC,4921034,47.3012,8.7534,9175,1704,1,40.6,261,EZY12AB,A20N,G-UZHA,ZRH,GVA,1734552000.50,0,0,adsb_icao,0,"
    "0,-1,0,0,12.5,0,42.0,0,0,A3",
    // Zurich: on the ground at the park airport (queued).
    "TFC,33731,47.45042,8.559534,0,-128,,137.73,104.1,CAI3208,A320,,,,1570261549.000,,,adsb,,,-1,,,0,,-1,,,",
    "TFC,5054669,47.455318,8.56743,0,-64,,275.19,99.4,VJT796,A320,,,,1570303084.000,,,adsb,,,-1,,,0,,-1,,,",
    "TFC,4921317,47.441345,8.565405,0,-14208,,184.04,468.2,SWISS,A320,,,,1571700006.000,,,adsb,,,-1,,,0,,-1,,,",
    "TFC,4921317,47.44091,8.564512,0,-14208,,184.04,12.2,SWISS,A320,,,,1571700717.000,,,adsb,,,-1,,,0,,-1,,,",
    // Out of range (dropped after the position).
    "TFC,4920846,48.825989,8.631423,17150,-256,,335.27,349,SWR5220,A320,,,,1572960245.000,,,adsb,,,-1,,,0,,-1,,,",
    "TFC,11298587,27.375595,-93.075135,34000,0,,340.1,480.8,DAL1812,B739,N899DN,,,1738708897.799,,,adsb_icao,,,-1,,"
    ",0,,-1,,,A3",
    "TFC,11298587,44.882025,-93.215594,0,0,,28.1,4.8,DAL1615,B739,N899DN,,,1738774948.639,,,adsb_icao,,,-1,,,0,,-1,"
    ",,A3",
    // Dropped by the identity filters.
    "RTTFC,4921035,47.4712,8.5634,2500,0,1,90,120,GLD12,GLID,HB-1234,,,1734552001.0,0,0,adsb_icao,0,0,-1,0,0,0,0,90"
    ",0,0,B1",
    "RTTFC,4921036,47.4412,8.5434,0,0,0,0,0,,ZZZZ,,,,1734552001.5,0,0,adsb_icao,0,0,-1,0,0,0,0,0,0,0,C1",
    "RTTFC,4921037,47.4512,8.5534,0,0,0,0,3,FOLLOWME,GRND,,,,1734552001.7,0,0,mlat,0,0,-1,0,0,0,0,0,0,0,C2",
    // Ground vehicle and malformed reports.
    "RTTFC,4921038,47.4512,8.5534,0,0,0,0,3, VEH,null,,,,1734552001.9,0,0,adsb_icao,0,0,-1,0,0,0,0,0,0,0,C3",
    "RTTFC,4921039,nan,8.5534,3000,0,1,90,200,SWR1,A320,HB-JLA,,,1734552002.0,0,0,adsb_icao,0,0,-1,0,0,0,0,90,0,"
    "0,A3",
    "RTTFC,4921040,47.4512,8.5534",
};

void BM_TrafficDatagrams(benchmark::State& state)
{
    const LatLon zurich{47.4647, 8.5492};
    g_trafficReader.setReferencePosition(zurich);
    g_trafficReader.setParkElevation(1416.0);
    g_trafficReader.setParkAirport({true, zurich, 1416.0});
    g_trafficRangeNm.store(40.0);
    {
        std::lock_guard lock(g_trafficMutex);
        g_trafficGate = true;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& line = kMix[i];
        i = i + 1 == kMix.size() ? 0 : i + 1;
        g_trafficReader.datagram = line;
        g_trafficReader.processLine();
        // The tick takes the queued reports away.
        std::lock_guard lock(g_trafficMutex);
        if (!g_trafficQueue.empty()) g_trafficQueue.pop_front();
    }
    state.SetItemsProcessed(state.iterations());
    std::lock_guard lock(g_trafficMutex);
    g_trafficGate = false;
    g_trafficQueue.clear();
}
BENCHMARK(BM_TrafficDatagrams);

} // namespace

BENCHMARK_MAIN();
