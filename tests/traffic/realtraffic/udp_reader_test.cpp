// The reader threads on real loopback sockets, their watchdog and their reset.
#include "traffic/realtraffic/udp_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "foundation/parameter_controls.h"
#include "foundation/rt_state.h"
#include "foundation/stop.h"
#include "foundation/window_state.h"
#include "platform/net/net.h"
#include "platform/ui/headless.h"
#include "traffic/engine/traffic_queue.h"
#include "support/time_bounds.h"
#include "support/log_capture.h"
#include "traffic/realtraffic/qnh_reader.h"
#include "traffic/realtraffic/socket_error_text.h"
#include "traffic/realtraffic/traffic_reader.h"


using namespace qrv;
using namespace std::chrono_literals;

namespace {

// The fifteenth field, 1734552000.25, is the time that the repeat test reads back from
// g_rtLatestDataTime to show that the line was parsed. The two literals join into one line without
// a break.
const std::string kReport =
    "RTTFC,4921033,47.4612,8.5534,3175,-704,1,140.6,161,SWR18K,A320,HB-JLT,LHR,ZRH,1734552000.25,"
    "0,0,adsb_icao,0,0,168,0,0,-1.4,0,141.9,0,0,A3";

// Polls every 2 ms on the calling thread. The deadline is looked at only after pred has failed, so
// pred runs at least once, even with a limit of zero. A time-out returns false and fails nothing
// by itself, which is why the callers wrap it in EXPECT_TRUE or ASSERT_TRUE. While a reader runs,
// pred should read only atomics.
template <class Pred> bool lf_waitFor(Pred pred, std::chrono::milliseconds limit = 3000ms)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Owns one UDP socket from construction to destruction, so several datagrams of a test leave from
// the same socket.
class Sender {
public:
    Sender() : s_(net::gf_udpSocket()) {}
    ~Sender() { net::gf_closeSocket(s_); }
    void send(const std::string& data, std::uint16_t port)
    {
        // ASSERT_EQ needs a function returning void, and on failure it leaves only send(). The
        // calling test goes on and then usually fails in its wait for the counter.
        ASSERT_EQ(net::gf_sendTo(s_, data.data(), data.size(), "127.0.0.1", port), long(data.size()));
    }

private:
    net::SocketHandle s_;
};

// The readers, their counters and the window state are process-wide globals, so each test starts
// by putting them back and ends by stopping whatever thread it left running. A test starts at most
// one reader in thread_, because assigning to a std::thread that is still joinable terminates the
// process.
class Readers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui_ = std::make_shared<ui::HeadlessUi>();
        ui::setBackend(ui_);
        // The handle comes from the same headless backend whose recorded invalidations repaints()
        // counts.
        g_mainWindowHandle.store(ui_->createTopWindow("Marelby_P3D", ui::Rect{0, 0, 880, 600}));
        gf_resetStopState();
        gf_clearError();
        // Clears the stop flags that the previous TearDown set; with them still set a new reader
        // would be told to stop at once. It also returns g_rtLatestDataTime to 0, so a time
        // checked later comes from the test's own datagrams.
        gf_resetReaders();
        g_trafficReader.datagramCount.store(0);
        g_trafficReader.lastSeenCount = 0;
        g_trafficReader.oversizedCount.store(0);
        // A leftover datagram equal to the first one of the next test would make the reader drop
        // that one as a repeat, and the count would be one short.
        g_trafficReader.previousDatagram.clear();
        // startTraffic() takes a nonzero port as the sign that the socket is bound. A port left
        // from an earlier test would end that wait too early and the datagrams would go to a
        // closed socket.
        g_trafficReader.boundPort.store(0);
        g_qnhReader.boundPort.store(0);
        g_mainWindow.trafficReaderState.store(kReaderStopped);
        g_mainWindow.weatherReaderState.store(kReaderStopped);
        g_mainWindow.rtIndicator.store(false);
    }
    void TearDown() override
    {
        // Both flags are set before the join because thread_ may run either reader, and a join
        // without its flag would hang. Tests that have joined already leave thread_ not joinable,
        // which the check below allows for.
        g_trafficReader.stopFlag.store(true);
        g_qnhReader.stopFlag.store(true);
        if (thread_.joinable()) thread_.join();
        gf_resetStopState();
        gf_clearError();
        g_rtOnThisPc.store(false);
        g_mainWindowHandle.store(ui::kNoWindow);
        // The backend goes last, after the join, so that a reader still finishing has the window
        // and backend it started with.
        ui::setBackend(nullptr);
    }

    // Starts the traffic reader on a free port and waits until it is bound.
    std::uint16_t startTraffic(bool rtOnThisPc)
    {
        // Port 0 lets the system pick a free port, so parallel runs do not collide. The reader
        // reports the chosen one in boundPort, which is returned to the test as the address to
        // send to.
        thread_ = std::thread([rtOnThisPc] { lf_trafficReaderThread(0, rtOnThisPc); });
        EXPECT_TRUE(lf_waitFor([] { return g_trafficReader.boundPort.load() != 0; }));
        // Being bound and being marked as receiving are two separate steps of the reader thread,
        // so each has its own wait.
        EXPECT_TRUE(lf_waitFor([] { return g_mainWindow.trafficReaderState.load() == kReaderReceiving; }));
        return g_trafficReader.boundPort.load();
    }
    // Sends the datagrams and a final marker, then waits until the marker was counted.
    void sendAndSettle(std::uint16_t port, const std::vector<std::string>& datagrams, std::uint32_t expected)
    {
        for (const auto& d : datagrams) sender_.send(d, port);
        // The wait is on the reader's own counter. expected is the number of datagrams that should
        // count, not the number sent: five go out in the repeat test and three count. The test is
        // >= so that a surplus also ends the wait; the callers then compare exactly, after the
        // pause below has given a wrongly accepted last datagram time to show up.
        EXPECT_TRUE(lf_waitFor([&] { return g_trafficReader.datagramCount.load() >= expected; }))
            << g_trafficReader.datagramCount.load();
        std::this_thread::sleep_for(50ms); // nothing more arrives
    }
    std::size_t repaints() const { return ui_->invalidations().size(); }

    test::LogCapture log_;
    std::shared_ptr<ui::HeadlessUi> ui_;
    Sender sender_;
    std::thread thread_;
};

} // namespace

// A datagram is compared only with the one directly before it. Remembering all earlier ones would
// give 2 here, because the last a would be dropped too.
TEST_F(Readers, FromAnotherComputerRepeatedDatagramsAreDroppedOnce)
{
    std::uint16_t port = startTraffic(false);
    const std::string a = kReport, b = kReport + ",extra";
    // a, a (repeat: dropped), b, a (different from the one before: counted), empty (not counted).
    sendAndSettle(port, {a, a, b, a, ""}, 3);
    EXPECT_EQ(g_trafficReader.datagramCount.load(), 3u);
    // The exact comparison holds because .25 has an exact binary form and the value is parsed, not
    // computed.
    EXPECT_EQ(g_rtLatestDataTime.load(), 1734552000.25); // the datagrams reached the parser
}

TEST_F(Readers, ReceivedReportsReachTheTrafficQueue)
{
    // Lines converted from the real Zurich recording: on final approach, then on the ground.
    const std::vector<std::string> lines = {
        "TFC,33731,47.487122,8.529167,1600,-384,,137.66,121.8,CAI3208,A320,,,,1570260821.000,,,adsb,,,-1,,,0,,-1,,,",
        "TFC,33731,47.486681,8.529827,1600,-448,,138.01,121.1,CAI3208,A320,,,,1570260822.000,,,adsb,,,-1,,,0,,-1,,,",
        "TFC,5054669,47.455318,8.56743,0,-64,,275.19,99.4,VJT796,A320,,,,1570303084.000,,,adsb,,,-1,,,0,,-1,,,"};
    const LatLon zurich{47.4647, 8.5492};
    // The reference position, the airport and its elevation are set before the reader starts, so
    // that the first datagram already finds them.
    g_trafficReader.setReferencePosition(zurich);
    g_trafficReader.setParkAirport({true, zurich, 1416.0});
    g_trafficReader.setParkElevation(1416.0);
    {
        // The queue and its gate are shared with the reader thread and are touched only under
        // g_trafficMutex. The gate is opened before the thread starts, and closed again once the
        // result has been read.
        std::lock_guard lock(g_trafficMutex);
        g_trafficQueue.clear();
        g_trafficGate = true;
    }
    std::uint16_t port = startTraffic(false);
    // The reader runs in the mode that drops repeats. The first two lines are the same aircraft
    // but differ in position and time, so all three count.
    sendAndSettle(port, lines, 3);
    std::vector<std::uint32_t> hexids;
    {
        // The ids are copied out under the lock and compared after it is released, which keeps the
        // reader's wait short.
        std::lock_guard lock(g_trafficMutex);
        for (const auto& r : g_trafficQueue) hexids.push_back(r.hexid);
        g_trafficQueue.clear();
        g_trafficGate = false;
    }
    // Reports are queued one per datagram in order of arrival. Two for aircraft 33731 stay two
    // entries and are not merged.
    EXPECT_EQ(hexids, (std::vector<std::uint32_t>{33731, 33731, 5054669}));
    EXPECT_EQ(g_rtLatestDataTime.load(), 1570303084.0);
    // SetUp does not reset these two, so the test puts them back itself.
    g_trafficReader.setParkAirport({});
    g_trafficReader.setParkElevation(std::nullopt);
}

// With the sender on the same computer, three identical datagrams give a count of 3. The empty
// previousDatagram shows that the text for the repeat test is not even stored in this mode.
TEST_F(Readers, OnThisComputerEveryDatagramCounts)
{
    std::uint16_t port = startTraffic(true);
    sendAndSettle(port, {kReport, kReport, kReport}, 3);
    EXPECT_EQ(g_trafficReader.datagramCount.load(), 3u);
    EXPECT_TRUE(g_trafficReader.previousDatagram.empty());
}

// The limit is exclusive: 16384 bytes, which just fill the buffer, are already dropped, and 16383
// are the most that count. Of the four datagrams sent first, two therefore count and two are
// oversized.
TEST_F(Readers, OversizedDatagramsAreDroppedAndTheReaderGoesOn)
{
    std::uint16_t port = startTraffic(true);
    log_.mark();
    sender_.send(std::string(16384, 'x'), port); // fills the whole buffer
    sender_.send(std::string(20000, 'y'), port); // longer than the buffer
    sendAndSettle(port, {std::string(16383, 'z'), kReport}, 2);
    EXPECT_EQ(g_trafficReader.datagramCount.load(), 2u);
    EXPECT_EQ(g_trafficReader.oversizedCount.load(), 2u);
    auto lines = log_.newLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "buffer overrun: 16384 bytes"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "buffer overrun: 20000 bytes"), lines.end());

    // While a stop is requested the overrun is not logged.
    g_stopRequested.store(true);
    // The wait is on oversizedCount because a dropped datagram does not move datagramCount.
    // g_stopRequested is not the reader's own stopFlag: the thread still receives, as the count
    // reaching 3 shows, and only the log line is left out.
    sender_.send(std::string(17000, 'x'), port);
    EXPECT_TRUE(lf_waitFor([] { return g_trafficReader.oversizedCount.load() == 3; }));
    lines = log_.newLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "buffer overrun: 17000 bytes"), 0);
}

TEST_F(Readers, StopEndsTheThreadWithinASecondAndLogsIt)
{
    startTraffic(true);
    EXPECT_EQ(g_mainWindow.weatherReaderState.load(), kReaderReceiving); // the traffic thread sets both
    auto lines = log_.newLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "          Traffic Reader connected"), lines.end());

    // The baseline is taken just before the stop. An earlier test may already have caused the one
    // clean-up, so the count may stay the same or rise by one.
    const auto cleanups = net::gf_netCleanupCount();
    auto t0 = std::chrono::steady_clock::now();
    g_trafficReader.stopFlag.store(true);
    thread_.join();
    // One receive time-out (1 s) plus the handling of one datagram at most; the bound only guards a hang.
    const double stopMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(stopMs, test::gf_boundMs(1000.0, 1500.0));
    EXPECT_EQ(g_mainWindow.trafficReaderState.load(), kReaderStopped);
    EXPECT_EQ(g_mainWindow.weatherReaderState.load(), kReaderStopped);
    // The socket is read only after the join, which orders this read after the reader's last
    // write.
    EXPECT_EQ(g_trafficReader.socket, net::kInvalidSocket);
    EXPECT_LE(net::gf_netCleanupCount(), cleanups + 1); // only the first reader end of the process
    lines = log_.newLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Traffic Reader has stopped");
    EXPECT_EQ(lines.back(), "          Traffic Reader disconnected");
    EXPECT_FALSE(g_stopRequested.load()); // a requested stop is no error
}

// The reader runs on the test thread here, since it returns by itself when bind fails. The holder
// takes a free port first and keeps it until the reader is back, which makes the collision
// certain.
TEST_F(Readers, APortInUseStopsTheReaderWithTheBindError)
{
    net::SocketHandle holder = net::gf_udpSocket();
    ASSERT_TRUE(net::gf_bind(holder, 0, true));
    std::uint16_t port = net::gf_localPort(holder);
    lf_trafficReaderThread(port, true);
    net::gf_closeSocket(holder);

    const std::string expected =
        "The Traffic Reader has stopped with error: bind to stream socket failed, error: 10048 Address already in use";
    EXPECT_EQ(g_mainWindow.statusText, expected);
    EXPECT_TRUE(g_stopRequested.load());
    EXPECT_EQ(g_exitReason.load(), ExitReason::ReaderError);
    // Unlike the requested stop in the test before, a bind failure asks the whole program to stop
    // and leaves a reason and a restart delay of 15. The thread still ends with state stopped and
    // the usual disconnected line.
    EXPECT_EQ(g_restartDelay.load(), 15);
    EXPECT_EQ(g_mainWindow.trafficReaderState.load(), kReaderStopped);
    auto lines = log_.newLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());
    EXPECT_EQ(lines.back(), "          Traffic Reader disconnected");
}

TEST_F(Readers, TheWeatherThreadSetsOnlyItsOwnState)
{
    // lf_qnhReaderThread takes only a port; whether the sender is on this computer comes from this
    // global. It is set before the thread starts, and TearDown clears it.
    g_rtOnThisPc.store(true);
    thread_ = std::thread([] { lf_qnhReaderThread(0); });
    ASSERT_TRUE(lf_waitFor([] { return g_mainWindow.weatherReaderState.load() == kReaderReceiving; }));
    // The traffic reader's state must stay stopped here, whereas the traffic thread sets both
    // states.
    EXPECT_EQ(g_mainWindow.trafficReaderState.load(), kReaderStopped);
    std::uint16_t port = g_qnhReader.boundPort.load();
    sender_.send("{\"QNH\":1017}", port);
    sender_.send("{\"QNH\":1017}", port); // on this computer: no duplicate test
    EXPECT_TRUE(lf_waitFor([] { return g_qnhReader.datagramCount.load() == 2; }));
    g_qnhReader.stopFlag.store(true);
    thread_.join();
    EXPECT_EQ(g_mainWindow.weatherReaderState.load(), kReaderStopped);
    auto lines = log_.newLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "QNH Reader has stopped");
    EXPECT_EQ(lines.back(), "          QNH Reader disconnected");
}

// No thread runs in this test. It plays the readers by storing counts and calls gf_checkReaders()
// by hand; each call compares a count with the one seen at the call before.
TEST_F(Readers, WatchdogStates)
{
    // While the traffic application's indicator is off nothing changes.
    gf_checkReaders();
    gf_checkReaders();
    EXPECT_EQ(g_mainWindow.trafficReaderState.load(), kReaderStopped);
    EXPECT_EQ(repaints(), 0u);

    g_mainWindow.rtIndicator.store(true);
    g_mainWindow.trafficReaderState.store(kReaderReceiving);
    g_mainWindow.weatherReaderState.store(kReaderReceiving);
    g_trafficReader.datagramCount.store(5);
    g_qnhReader.datagramCount.store(1);
    // The counts went from 0 to 5 and from 0 to 1, so both readers are seen as alive.
    gf_checkReaders(); // counts moved: still receiving, no repaint
    EXPECT_EQ(g_mainWindow.trafficReaderState.load(), kReaderReceiving);
    EXPECT_EQ(repaints(), 0u);

    // The counts are still 5 and 1, as at the last call, so each reader turns stale and asks for
    // one repaint.
    gf_checkReaders(); // no datagram since: both stale
    EXPECT_EQ(g_mainWindow.trafficReaderState.load(), kReaderStale);
    EXPECT_EQ(g_mainWindow.weatherReaderState.load(), kReaderStale);
    EXPECT_EQ(repaints(), 2u);

    g_trafficReader.datagramCount.store(6);
    ui_->clearRecords();
    // Traffic went from 5 to 6 while weather stayed at 1. A stale reader asks for a repaint at
    // every check, even if it was stale before; a recovering one asks only on the change.
    gf_checkReaders(); // traffic moved again: receiving, one repaint; weather still stale
    EXPECT_EQ(g_mainWindow.trafficReaderState.load(), kReaderReceiving);
    EXPECT_EQ(g_mainWindow.weatherReaderState.load(), kReaderStale);
    EXPECT_EQ(repaints(), 2u); // one for the stale weather reader, one for the traffic reader
    g_trafficReader.datagramCount.store(7);
    ui_->clearRecords();
    gf_checkReaders(); // receiving again: no second repaint for the traffic reader
    EXPECT_EQ(repaints(), 1u);     // only the weather reader's stale mark
    EXPECT_EQ(g_mainWindow.trafficReaderState.load(), kReaderReceiving);

    // The reset: weather counters and QNH, data time, callsigns, stop flags, receiving flags.
    g_rtLatestDataTime.store(1734552000.0);
    {
        std::lock_guard lock(g_trafficMutex);
        // The callsigns are shared with the reader thread, so they are changed under the traffic
        // mutex.
        g_trafficReader.callsigns.insert("SWR18K");
    }
    g_trafficReader.stopFlag.store(true);
    g_qnhReader.stopFlag.store(true);
    gf_resetReaders();
    EXPECT_EQ(g_rtLatestDataTime.load(), 0.0);
    EXPECT_TRUE(g_trafficReader.callsigns.empty());
    EXPECT_FALSE(g_trafficReader.stopFlag.load());
    EXPECT_FALSE(g_qnhReader.stopFlag.load());
    EXPECT_EQ(g_qnhReader.lastQnh.load(), 1013);
    EXPECT_EQ(g_qnhReader.datagramCount.load(), 0u);
    EXPECT_EQ(g_qnhReader.lastSeenCount, 0u);
    EXPECT_TRUE(g_qnhReader.watchdogReceiving);
    EXPECT_TRUE(g_trafficReader.watchdogReceiving);
}

TEST(SocketErrorText, CodesAndTheUnknownOne)
{
    EXPECT_EQ(gf_winsockErrorText(10060), "10060 Connection timed out");
    EXPECT_EQ(gf_winsockErrorText(10048), "10048 Address already in use");
    EXPECT_EQ(gf_winsockErrorText(10040), "10040 Messenger too long");
    EXPECT_EQ(gf_winsockErrorText(11004), "11004 No host data of that type was found");
    EXPECT_EQ(gf_winsockErrorText(12345), "12345 Unknown errror code");
    // Every errno the socket layer maps has a text of its own.
    for (int e = 1; e < 134; ++e) {
        int code = net::gf_errorFromErrno(e);
        if (code >= 10000) {
            EXPECT_EQ(gf_winsockErrorText(code).find("Unknown"), std::string::npos) << e;
        }
    }
}
