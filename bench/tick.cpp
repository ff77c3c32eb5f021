// Cost of one 10 ms tick with 50, 200 and 500 live aircraft in the table, ticks run back to back.
// Each tick takes two traffic reports, hands over one position per aircraft, paces the queues and
// makes its range request to the stand-in simulator. Where the aircraft's own step, the intake and the
// neighbours' services are not linked into this program, the minimal stand-ins below take their place:
// the aircraft step only appends its position update.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>

#include "platform/sim/stand_in.h"
#include "support/fakes/neighbours.h"
#include "traffic/engine/intake.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/spawn.h"
#include "traffic/realtraffic/rt_link_api.h"
#include "traffic/simconnect/sim_dispatch.h"
#include "traffic/simconnect/sim_queue.h"

using namespace qrv;

// Link seams: these definitions replace the engine's own steps around the tick.

void qrv::gf_processSimEvents() {}
bool qrv::updateLiveAc(LiveAc& ac)
{
    PosUpdate p;
    p.data = {ac.lat, ac.lon, ac.pitch, ac.bank, ac.heading, ac.alt, ac.vsOut, ac.tasOut};
    p.oid = ac.oid;
    g_posUpdateBuffers.producer->push_back(p);
    return ac.eraseMark || ac.eraseQueued;
}
void qrv::lf_intakeTraffic(TrafficRecord& report) { benchmark::DoNotOptimize(report.hexid); }
void qrv::gf_sendUserAcPos() {}
UserAcData qrv::gf_requestUserAcPos() { return UserAcData{}; }
void qrv::lf_onUserTitle(const std::string&) {}
void qrv::lf_onUserModel(const std::string&) {}

namespace {

void BM_Tick(benchmark::State& state)
{
    auto world = std::make_shared<sim::World>(sim::Scenario{});
    sim::installWorld(world);
    sim::Handle handle = 0;
    sim::open(&handle, "Marelby_P3D");
    g_simConnectHandle = handle;
    g_simConnectFailed.store(false);

    g_liveTable.clear();
    g_liveTable.reserve(512);
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        StreamSample s;
        s.lat = 47.4 + 0.001 * static_cast<double>(i);
        s.lon = 8.5;
        s.alt = 5000.0;
        s.airborne = 1;
        AcInfo info;
        info.hexid = 4000000 + static_cast<std::uint32_t>(i);
        info.cs = "SWR" + std::to_string(i);
        g_liveTable.emplace_back(s, std::move(info), 0.0);
        LiveAc& ac = g_liveTable.back();
        ac.simState = SimState::active;
        ac.oid = 100 + static_cast<std::uint32_t>(i);
        ac.lat = s.lat;
        ac.lon = s.lon;
        ac.alt = s.alt;
    }
    for (auto& b : g_posUpdateBuffers.buffers) b.reserve(512);
    TrafficRecord report;
    report.hexid = 4000001;
    report.cs = "SWR1";

    for (auto _ : state) {
        {
            std::lock_guard lock(g_trafficMutex);
            g_trafficQueue.push_back(report);
            g_trafficQueue.push_back(report);
        }
        lf_handleAddingStack();
        // The client thread's frame: it sends the consumer buffer and empties its lists.
        std::lock_guard lock(g_simConnectMutex);
        g_posUpdateBuffers.consumer->clear();
        g_simRemoveList.clear();
        g_simCreateList.clear();
    }
    state.SetItemsProcessed(state.iterations());
    g_simConnectHandle = 0;
    sim::installWorld(nullptr);
    g_liveTable.clear();
}
BENCHMARK(BM_Tick)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);

} // namespace

// The stands and the livery matching are not what this program measures: the fakes of the engine's
// neighbours stand in for them (no stands, no livery). Installed in main: the fakes' own globals are
// built only by then.
int main(int argc, char** argv)
{
    qrv::fake::installNeighbourFakes();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
