// The intake under the load of a busy hub, on real threads: 1,000 aircraft each reporting every 200
// ticks (2 s, 5 reports a tick) as datagrams over loopback to the real traffic reader thread, and the
// real tick with the real intake taking them from the queue. The ticks run every millisecond instead of
// every 10: the engine counts time in ticks only, so this is the same load, faster. At two reports a
// tick the queue would grow by three every tick and a report would wait longer than its play delay
// after some 1,000 ticks; the tick has to keep up without dropping a report that can still be played.
#include "live_engine_fakes.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "foundation/parameter_controls.h"
#include "foundation/rt_state.h"
#include "foundation/window_state.h"
#include "platform/net/net.h"
#include "platform/ui/headless.h"
#include "traffic/realtraffic/traffic_reader.h"
#include "traffic/realtraffic/udp_reader.h"

namespace qrv::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kAircraft = 1000;
constexpr std::int32_t kReportPeriodTicks = 200;
constexpr std::int32_t kTicks = 2400; // before the first of them is due to spawn (play tick - 100)
constexpr std::uint32_t kFirstHexid = 3000000;

// Aircraft i flies north at 110 kt and 5000 ft, somewhere within 20 nm of Zurich (below 120 kt the
// intake's test for too little movement leaves reports 2 s apart alone).
std::string lf_datagram(std::uint32_t i, int report)
{
    const double lat = 47.3 + 0.0003 * (i % 1000) + report * 0.001;
    const double lon = 8.3 + 0.0005 * (i % 997);
    return fmt::format("RTTFC,{},{:.6f},{:.6f},5000,0,0,0.0,110,SWR{},A320,,ZRH,LHR,{:.2f},0,0,adsb,0,0,"
                       "110,0,0,0,0,-1,0,0,",
                       kFirstHexid + i, lat, lon, i, 1700000000.0 + 2.0 * report);
}

class IntakeUnderLoad : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ui_ = std::make_shared<ui::HeadlessUi>();
        ui::setBackend(ui_);
        g_mainWindowHandle.store(ui_->createTopWindow("Marelby_P3D", ui::Rect{0, 0, 880, 600}));
        gf_resetReaders();
        g_trafficReader.datagramCount.store(0);
        g_trafficReader.boundPort.store(0);
        g_trafficReader.setReferencePosition({47.4647, 8.5492});
        g_trafficRangeNm.store(200.0);
        MAX_LIVE_SEL.value = 500;
        std::lock_guard lock(g_trafficMutex);
        gf_clearTrafficQueue();
        g_trafficGate = true;
    }
    void TearDown() override
    {
        g_trafficReader.stopFlag.store(true);
        if (reader_.joinable()) reader_.join();
        {
            std::lock_guard lock(g_trafficMutex);
            g_trafficGate = false;
            gf_clearTrafficQueue();
        }
        g_mainWindowHandle.store(ui::kNoWindow);
        ui::setBackend(nullptr);
        EngineFixture::TearDown();
    }
    std::uint16_t startReader()
    {
        reader_ = std::thread([] { lf_trafficReaderThread(0, true); });
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (g_trafficReader.boundPort.load() == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        return g_trafficReader.boundPort.load();
    }

    std::shared_ptr<ui::HeadlessUi> ui_;
    std::thread reader_;
    SimConnection sim_;
};

TEST_F(IntakeUnderLoad, AThousandAircraftEveryTwoSecondsAreTakenInTimeWithNothingDropped)
{
    const std::uint16_t port = startReader();
    ASSERT_NE(port, 0);
    const std::uint64_t dropsBefore = g_trafficDrops.total();

    // The sender sends, for every tick the counter has reached, the reports of the aircraft due then.
    std::atomic<bool> stop{false};
    std::atomic<std::uint32_t> sent{0};
    std::thread sender([&] {
        net::SocketHandle s = net::gf_udpSocket();
        std::int32_t next = 0;
        while (!stop.load()) {
            const std::int32_t now = g_tickCounter.load();
            for (; next <= now && next < kTicks; ++next) {
                for (std::uint32_t i = static_cast<std::uint32_t>(next % kReportPeriodTicks); i < kAircraft;
                     i += kReportPeriodTicks) {
                    // A socket's buffer holds a few hundred datagrams: never run further ahead of the
                    // reader than that, so that the kernel loses none on a busy machine.
                    while (sent.load() - g_trafficReader.datagramCount.load() > 100 && !stop.load())
                        std::this_thread::sleep_for(20us);
                    const std::string d = lf_datagram(i, next / kReportPeriodTicks);
                    net::gf_sendTo(s, d.data(), d.size(), "127.0.0.1", port);
                    sent.fetch_add(1);
                }
            }
            std::this_thread::sleep_for(100us);
        }
        net::gf_closeSocket(s);
    });

    std::int32_t longestWaitTicks = 0;
    std::size_t mostWaiting = 0;
    auto tick = [&] {
        lf_handleAddingStack();
        std::lock_guard lock(g_trafficMutex);
        mostWaiting = std::max(mostWaiting, g_trafficQueue.size());
        if (!g_trafficQueue.empty())
            longestWaitTicks = std::max(longestWaitTicks, g_tickCounter.load() + kPlayDelayTicks -
                                                              g_trafficQueue.front().sample.playTick);
    };
    for (std::int32_t t = 0; t < kTicks; ++t) {
        tick();
        std::this_thread::sleep_for(1ms);
    }
    // The last reports: wait until the sender has sent them (it may still be behind the last ticks) and
    // the reader has them all, then let the tick take them.
    const std::uint32_t expected = kAircraft * (kTicks / kReportPeriodTicks);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while ((sent.load() < expected || g_trafficReader.datagramCount.load() < sent.load()) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    stop = true;
    sender.join();
    for (int i = 0; i < 200; ++i) tick();

    EXPECT_EQ(sent.load(), expected);
    EXPECT_EQ(g_trafficReader.datagramCount.load(), expected);
    EXPECT_EQ(g_trafficDrops.total() - dropsBefore, 0u);
    // Taken within a few seconds of arriving (about one: the backlog the two-per-tick pace leaves), with
    // most of the play delay still ahead; at two a tick the last ones would have waited 4,000 ticks.
    EXPECT_LT(longestWaitTicks, 300) << mostWaiting << " reports waited at most";
    std::lock_guard lock(g_trafficMutex);
    EXPECT_TRUE(g_trafficQueue.empty());

    // Every aircraft is in the table, buffered, with a sample for every report it sent.
    std::set<std::uint32_t> hexids;
    std::size_t fullStreams = 0;
    for (const LiveAc& a : g_liveTable) {
        hexids.insert(a.hexid);
        EXPECT_EQ(a.simState, SimState::buffer);
        if (a.stream.size() == static_cast<std::size_t>(kTicks / kReportPeriodTicks)) ++fullStreams;
    }
    EXPECT_EQ(hexids.size(), kAircraft);
    EXPECT_EQ(g_liveTable.size(), kAircraft);
    EXPECT_EQ(fullStreams, kAircraft);
}

} // namespace
} // namespace qrv::test
