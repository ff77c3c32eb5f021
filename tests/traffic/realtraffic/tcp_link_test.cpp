// The TCP link on real loopback sockets: against tools/rtfeed (both editions, the position and time
// lines, exit, a dropped and re-opened connection) and against a bare peer for the error paths.
#include "traffic/realtraffic/tcp_link.h"

#include "foundation/log.h"
#include "foundation/rt_state.h"
#include "foundation/stop.h"
#include "foundation/window_state.h"
#include "support/temp_dir.h"
#include "support/time_bounds.h"
#include "tools/child_process.h"
#include "traffic/realtraffic/qnh_reader.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qrv {

// The engine's removal of its live traffic, counted here.
int g_fakeRemovals = 0;
// This has external linkage in qrv, outside the unnamed namespace below, so that the link's call
// resolves to it. Moved inside that namespace, it would be a different function that the link
// cannot reach.
void lf_removeLiveTraffic()
{
    ++g_fakeRemovals;
}

namespace {

using namespace std::chrono_literals;

// Counts by searching again one character after each hit, so overlapping matches count too: "aa"
// occurs twice in "aaa".
std::size_t lf_count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// The link keeps its state in globals, so each test starts by putting them back to known values
// and ends by closing the sockets and the log. Log.txt is opened and read by its bare name, which
// works only while cwd points into the temporary folder.
class TcpLinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A log still open from earlier would go on writing to its old folder, so it is closed
        // before a new one is opened in this test's folder.
        gf_closeLogForTest();
        gf_openLog();
        gf_resetStopState();
        // The link takes a new connection in its periodic call only while no exit reason is
        // chosen, so a value left over from another test would block every re-connection.
        g_exitReason = ExitReason::NotYetSet;
        g_rtOnThisPc = true;
        g_rtProfessional = false;
        g_rtNotConnectedYet = true;
        g_mainWindow.rtIndicator = false;
        g_mainWindow.resetForRestart();
        g_userAcSnapshot = UserAcData{};
        // A position near 0/0 counts as unknown and is not sent. These degrees make the sends
        // happen and appear on the wire in radians, as 0.828298 and 0.149191.
        g_userAcSnapshot.lat = 47.458;
        g_userAcSnapshot.lon = 8.548;
        g_fakeRemovals = 0;
    }
    void TearDown() override
    {
        gf_closeRTSockets();
        gf_resetStopState();
        gf_closeLogForTest();
    }

    std::uint16_t startServer()
    {
        // Port 0 lets the system pick a free port, so tests do not collide with each other or with
        // a running program. The number actually given is read back from the listening socket.
        gf_startRTServer("0");
        return net::gf_localPort(g_rtListenSocket);
    }
    std::string log()
    {
        // Lines still in the log's buffer would be missing from the file, so they are flushed
        // before it is read.
        gf_flushLog();
        return test::readFileBytes("Log.txt");
    }
    std::string statusText()
    {
        // The returned copy is made while the lock is held, so a change from another thread cannot
        // tear the text.
        std::lock_guard lock(g_mainWindow.statusMutex);
        return g_mainWindow.statusText;
    }
    std::string versionText()
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        return g_mainWindow.rtVersionText;
    }
    // Polls until the condition holds; false after about 10 s (scaled on a slow machine).
    template <class F> static bool eventually(F condition)
    {
        // With the base limit this gives 10000 / 10 = 1000 polls, each followed by a 10 ms sleep.
        // The condition's own run time comes on top. It may be called many times, and many callers
        // use it to drive the link by sending inside it.
        const int polls = static_cast<int>(test::gf_boundMs(0.0, 10000.0) / 10.0);
        for (int i = 0; i < polls; ++i) {
            if (condition())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // dir must stay declared before cwd: cwd is built from its path, and members are destroyed in
    // reverse order, so the folder outlives its use as working directory.
    test::TempDir dir;
    test::ScopedCwd cwd{dir.path()};
};

// rtfeed connected to the server; the test's own stop request ends a wait that would never end.
class RtfeedLinkTest : public TcpLinkTest {
protected:
    // Starts the server first, because rtfeed needs the port on its command line, then waits on
    // the test's thread until the link has connected. A failed ASSERT here returns only from this
    // helper, so the calling test still runs on.
    void startFeed(bool professional)
    {
        const auto port = startServer();
        std::vector<std::string> args{test::builtProgram("rtfeed").string(), "--no-weather", "--tcp-port",
                                      std::to_string(port), "--version", "9.0"};
        if (professional)
            args.push_back("--professional");
        ASSERT_TRUE(std::filesystem::exists(args[0])) << args[0] << " (build the rtfeed target)";
        feed = std::make_unique<test::ChildProcess>(args, dir / "rtfeed.log");
        ASSERT_TRUE(feed->started());
        // Allows 200 x 50 ms = 10 s for the connection. Without it gf_waitForRealTraffic would
        // hang the test if rtfeed never came.
        std::jthread guard([](std::stop_token st) {
            for (int i = 0; i < 200 && !st.stop_requested(); ++i)
                std::this_thread::sleep_for(50ms);
            // The loop also ends when the guard itself is told to stop, so this check keeps a
            // successful connection from being followed by a stop request.
            if (!st.stop_requested())
                gf_requestStop(ExitReason::SystemError, 0);
        });
        gf_waitForRealTraffic();
        guard.request_stop();
        ASSERT_FALSE(g_stopRequested.load()) << "rtfeed did not connect";
        ASSERT_TRUE(g_rtConnected.load());
    }
    std::string feedLog() { return test::readFileBytes(dir / "rtfeed.log"); }
    bool feedLogged(const std::string& text)
    {
        return eventually([&] { return feedLog().find(text) != std::string::npos; });
    }
    void TearDown() override
    {
        // feed is still null when startFeed gave up before creating the child, hence the check.
        // The child is let go before the base class closes the sockets.
        if (feed)
            feed->send("quit");
        feed.reset();
        TcpLinkTest::TearDown();
    }
    std::unique_ptr<test::ChildProcess> feed;
};

// Pins the wire format. Pitch and bank are scaled by 100000 (0.0123 gives 1230), altitude and
// ground speed by 1000 (251.25 gives 251250). Heading keeps six decimals, and latitude and
// longitude go from degrees to radians (-8.548 gives -0.149191).
TEST(TcpLinkLines, PositionLineScalesAndTextForms)
{
    UserAcData u;
    u.pitch = 0.0123;
    u.bank = -0.0123;
    u.heading = 3.14159265358979;
    u.alt = 35000.0;
    u.groundSpeed = 251.25;
    u.lat = 47.458;
    u.lon = -8.548;
    EXPECT_EQ(gf_userAcPosLine(u), "Qs121=1230;-1230;3.141593;35000000;251250;0.828298;-0.149191\r\n");

    u = UserAcData{};
    u.alt = 123456789.0; // large values keep plain digits
    // Scaled by 1000 this is 0.1234, so a fraction survives the scaling and is not rounded to a
    // whole number.
    u.groundSpeed = 0.0001234;
    u.lat = 0.5;
    EXPECT_EQ(gf_userAcPosLine(u), "Qs121=0;0;0.000000;123456789000;0.1234;0.008727;0.000000\r\n");
    u.groundSpeed = 1e20; // the shortest form that reads back: exponent form
    EXPECT_NE(gf_userAcPosLine(u).find(";1e+23;"), std::string::npos) << gf_userAcPosLine(u);
}

TEST_F(TcpLinkTest, VersionRepliesSetTheEditionAndTheText)
{
    struct Case {
        std::string reply;
        bool professional;
        std::string text;
        // True when the reply must add exactly one parse failure line to the log.
        bool jsonError;
    };
    // Only a numeric level of 2 means professional, and 2.0 counts as 2. A missing version leaves
    // the text after the colon empty, while a wrong type is an error and leaves no text at all.
    // 4294967298 is 2^32 + 2: cut to 32 bits it would become 2 and pass as professional. An array
    // is valid JSON without the fields, so it gives neither text nor error.
    const std::vector<Case> cases{
        {R"({"level":2,"version":"9.0"})", true, "RT prof edition: 9.0", false},
        {R"({"version":"9.0"})", false, "RT stnd edition: 9.0", false},
        {R"({"level":1})", false, "RT stnd edition: ", false},
        {R"({"level":3,"version":"8"})", false, "RT stnd edition: 8", false},
        {R"({"level":"2","version":"9.0"})", false, "", true},
        {R"({"level":2,"version":9.0})", false, "", true},
        // A level beyond 32 bits is an error, not a conversion (found by fuzzing).
        {R"({"level":29999999999999999902})", false, "", true},
        {R"({"level":4294967298})", false, "", true},
        {R"({"level":2.0,"version":"9.1"})", true, "RT prof edition: 9.1", false},
        {R"([2])", false, "", false},
        {"level=2", false, "", true},
    };
    for (const auto& c : cases) {
        // Starting from the opposite edition proves that the call sets the flag and does not just
        // leave it as it was.
        g_rtProfessional = !c.professional;
        // The log grows over all cases, so only the difference in the count belongs to this reply.
        const auto before = lf_count(log(), "lf_processRTVersion: JSON parse failed: ");
        lf_processRTVersion(c.reply);
        EXPECT_EQ(g_rtProfessional.load(), c.professional) << c.reply;
        EXPECT_EQ(versionText(), c.text) << c.reply;
        EXPECT_EQ(lf_count(log(), "lf_processRTVersion: JSON parse failed: ") - before, c.jsonError ? 1u : 0u)
            << c.reply;
    }
    // An empty reply must also take back an edition set earlier, and it is reported in the status
    // text as well as in the log.
    g_rtProfessional = true;
    lf_processRTVersion("");
    EXPECT_FALSE(g_rtProfessional.load());
    EXPECT_EQ(statusText(), "No RealTraffic version received?");
    EXPECT_NE(log().find("No RealTraffic version received?"), std::string::npos);
}

TEST_F(RtfeedLinkTest, ProfessionalEditionGetsPositionTimeAndExit)
{
    startFeed(true);
    EXPECT_TRUE(g_rtProfessional.load());
    EXPECT_EQ(versionText(), "RT prof edition: 9.0");
    EXPECT_TRUE(g_mainWindow.rtIndicator.load());
    EXPECT_FALSE(g_rtNotConnectedYet.load());
    EXPECT_NE(log().find("Waiting for RealTraffic to connect to Marelby_P3D ..."), std::string::npos);
    EXPECT_NE(log().find("RealTraffic connected"), std::string::npos);
    EXPECT_EQ(statusText(), "");

    g_userAcSnapshot.pitch = 0.0123;
    g_userAcSnapshot.bank = -0.0123;
    g_userAcSnapshot.alt = 35000.0;
    g_userAcSnapshot.heading = 1.5;
    g_userAcSnapshot.groundSpeed = 420.5;
    gf_sendUserAcPos();
    gf_sendSimTime(0); // not a time: nothing
    gf_sendSimTime(1766088000);
    // Sent last on purpose: TCP keeps the order, so once rtfeed has logged the exit, the lines
    // sent before it are in its log too and one reading is enough.
    ASSERT_TRUE(sendDataPacket("exit\r\n"));
    EXPECT_TRUE(feedLogged("tcp < exit"));
    const auto fl = feedLog();
    EXPECT_NE(fl.find("tcp < Qs999=version"), std::string::npos) << fl;
    EXPECT_NE(fl.find(R"(tcp > {"level":2,"version":"9.0"})"), std::string::npos) << fl;
    EXPECT_NE(fl.find("tcp < Qs121=1230;-1230;1.500000;35000000;420500;0.828298;0.149191\n"), std::string::npos)
        << fl;
    // Exactly one time line shows that the call with 0 sent nothing. The other goes out in
    // milliseconds, 1766088000 becoming 1766088000000.
    EXPECT_EQ(lf_count(fl, "tcp < Qs123="), 1u) << fl;
    EXPECT_NE(fl.find("tcp < Qs123=1766088000000\n"), std::string::npos) << fl;

    gf_closeRTSockets();
    EXPECT_TRUE(feedLogged("tcp: closed by the program"));
    EXPECT_FALSE(g_rtConnected.load());
    EXPECT_EQ(g_rtListenSocket, net::kInvalidSocket);
}

TEST_F(RtfeedLinkTest, StandardEditionGetsNoTimeLine)
{
    startFeed(false);
    EXPECT_FALSE(g_rtProfessional.load());
    EXPECT_EQ(versionText(), "RT stnd edition: 9.0");
    // The time is offered before the position. When the position has reached rtfeed, a time line
    // would have arrived already, so its absence below is proof and not just a matter of waiting
    // too little.
    gf_sendSimTime(1766088000);
    gf_sendUserAcPos();
    EXPECT_TRUE(feedLogged("tcp < Qs121="));
    const auto fl = feedLog();
    EXPECT_NE(fl.find(R"(tcp > {"level":1,"version":"9.0"})"), std::string::npos) << fl;
    EXPECT_EQ(fl.find("Qs123="), std::string::npos) << fl;
}

TEST_F(RtfeedLinkTest, DroppedLinkIsNoticedAndTakenBackWithoutWaiting)
{
    startFeed(true);
    feed->send("drop");
    ASSERT_TRUE(feedLogged("tcp: dropped"));

    // The periodic call notices the loss at a failed send; while rtfeed stays away every call returns
    // at once (a blocking call would never come back, nobody connects).
    int calls = 0;
    // The sends themselves drive the detection. The first one after the drop can still succeed,
    // because the system accepts the bytes before it learns that the other side is gone, so the
    // call is repeated until one fails.
    ASSERT_TRUE(eventually([&] {
        ++calls;
        gf_sendUserAcPos();
        return !g_rtConnected.load();
    }));
    EXPECT_FALSE(g_mainWindow.rtIndicator.load());
    EXPECT_EQ(g_fakeRemovals, 1);
    EXPECT_NE(statusText().find(" RealTraffic gone? Wait for RealTraffic to re-connect ..."), std::string::npos);
    EXPECT_NE(log().find("sendDataPacket to RealTraffic failed: "), std::string::npos);
    EXPECT_NE(log().find("RealTraffic client socket closed"), std::string::npos);
    // More calls with nobody connecting must return at once and must not remove the traffic a
    // second time.
    for (int i = 0; i < 20; ++i)
        gf_sendUserAcPos();
    EXPECT_FALSE(g_rtConnected.load());
    EXPECT_EQ(g_fakeRemovals, 1);

    feed->send("connect");
    // The periodic call also takes the new connection, so it has to be repeated until rtfeed's
    // attempt has arrived.
    ASSERT_TRUE(eventually([&] {
        gf_sendUserAcPos();
        return g_rtConnected.load();
    }));
    EXPECT_TRUE(g_mainWindow.rtIndicator.load());
    EXPECT_NE(log().find(" RealTraffic re-connected"), std::string::npos);
    EXPECT_EQ(statusText(), "");
    gf_sendUserAcPos();
    gf_sendSimTime(1766088005);
    EXPECT_TRUE(feedLogged("tcp < Qs123=1766088005000"));
    const auto fl = feedLog();
    // The version is asked for only on the first connection. The edition found then stays in
    // force, which is why the time line above still goes out.
    EXPECT_EQ(lf_count(fl, "tcp < Qs999=version"), 1u) << "no version request on a re-connection\n" << fl;
    EXPECT_EQ(lf_count(fl, "tcp: connected to"), 2u) << fl;
    // The log is cut at the last "connected to", so positions sent over the first connection do
    // not count.
    EXPECT_GE(lf_count(fl.substr(fl.rfind("tcp: connected to")), "tcp < Qs121="), 1u) << fl;
}

// A bare loopback peer for the edge cases.
class BarePeerTest : public TcpLinkTest {
protected:
    // The connect succeeds as soon as the system has queued it at the listening socket, before the
    // link takes it, so waitForClient is polled until it does. No version is exchanged on this
    // way, so a test that needs the professional edition sets the flag itself.
    void connectPeer()
    {
        const auto port = startServer();
        peer = net::gf_tcpSocket();
        ASSERT_TRUE(net::gf_connect(peer, "127.0.0.1", port));
        ASSERT_TRUE(eventually([] { return waitForClient(false); }));
    }
    // Closes the peer so that sends to it fail soon.
    void closePeer() { net::gf_closeSocket(peer); }
    void TearDown() override
    {
        net::gf_closeSocket(peer);
        TcpLinkTest::TearDown();
    }
    net::SocketHandle peer = net::kInvalidSocket;
};

// With latitude 0.00005 and longitude 0 the position counts as unknown. The peer is already
// closed, so real sends would fail within these 20 calls and mark the link as lost. Staying
// connected shows that nothing was sent.
TEST_F(BarePeerTest, UnknownUserPositionSendsNothingAndNoticesNothing)
{
    connectPeer();
    closePeer();
    g_userAcSnapshot = UserAcData{};
    g_userAcSnapshot.lat = 0.00005;
    for (int i = 0; i < 20; ++i) {
        gf_sendUserAcPos();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(g_rtConnected.load());
    EXPECT_EQ(g_fakeRemovals, 0);
}

// Once the user has closed the program, a lost link leaves the traffic alone, but the QNH reader
// still falls back from 1020 to 1013 and the status text still changes.
TEST_F(BarePeerTest, LostLinkAfterTheUserClosedKeepsTheTrafficButResetsTheReaders)
{
    connectPeer();
    closePeer();
    g_userClosed = true;
    g_qnhReader.lastQnh = 1020;
    ASSERT_TRUE(eventually([] {
        gf_sendUserAcPos();
        return !g_rtConnected.load();
    }));
    EXPECT_EQ(g_fakeRemovals, 0);
    EXPECT_EQ(g_qnhReader.lastQnh.load(), 1013);
    EXPECT_NE(statusText().find(" RealTraffic gone? Wait for RealTraffic to re-connect ..."), std::string::npos);
    // The loss is not logged while the program closes.
    EXPECT_EQ(log().find("sendDataPacket to RealTraffic failed"), std::string::npos);
}

// The peer's connection waits at the listening socket while an exit reason is set, and the
// periodic calls leave it there. Once the reason is cleared, the same connection is taken without
// the peer connecting again.
TEST_F(BarePeerTest, NoReconnectionOnceAnExitReasonIsChosen)
{
    const auto port = startServer();
    g_exitReason = ExitReason::NewFlight;
    peer = net::gf_tcpSocket();
    ASSERT_TRUE(net::gf_connect(peer, "127.0.0.1", port));
    for (int i = 0; i < 10; ++i) {
        gf_sendUserAcPos();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(g_rtConnected.load());
    g_exitReason = ExitReason::NotYetSet;
    ASSERT_TRUE(eventually([] {
        gf_sendUserAcPos();
        return g_rtConnected.load();
    }));
}

TEST_F(BarePeerTest, TimeLineNeedsAConnectionAndAWholeSecond)
{
    // Set by hand, because the standard edition gets no time lines and would make the checks below
    // pass for the wrong reason.
    g_rtProfessional = true;
    gf_sendSimTime(1766088000); // not connected: nothing, no failure
    EXPECT_EQ(log().find("sendDataPacket"), std::string::npos);
    connectPeer();
    // Zero and negative times send nothing, so the first bytes the peer gets must be the line for
    // 1 second, "Qs123=1000".
    gf_sendSimTime(0);
    gf_sendSimTime(-5);
    gf_sendSimTime(1);
    std::string got(64, '\0');
    ASSERT_EQ(net::gf_waitReadable(peer, 5000), 1);
    got.resize(static_cast<std::size_t>(net::gf_receive(peer, got.data(), got.size())));
    EXPECT_EQ(got, "Qs123=1000\r\n");
}

TEST_F(BarePeerTest, ReceiveOfOverlongClosedAndStoppedReplies)
{
    connectPeer();
    // The reply is 100 bytes longer than the receive buffer. rtReceive reports the overrun and
    // returns an empty string, not a cut-off reply.
    const std::string big(kRtReceiveBufferSize + 100, 'x');
    ASSERT_EQ(net::gf_send(peer, big.data(), big.size()), static_cast<long>(big.size()));
    ASSERT_EQ(net::gf_waitReadable(g_rtClientSocket, 5000), 1);
    std::this_thread::sleep_for(50ms); // let the whole burst arrive
    EXPECT_EQ(rtReceive(), "");
    EXPECT_NE(log().find("receive: buffer overrun: 16384"), std::string::npos) << log();

    closePeer();
    std::string rest;
    // Reads until the first empty result, at most five times, so that a link which keeps returning
    // text fails the check below and does not loop forever.
    for (int i = 0; i < 5 && !(rest = rtReceive()).empty(); ++i) {
    }
    EXPECT_EQ(rest, ""); // the remaining bytes, then the peer's close

    // A wait for a reply that never comes ends with the stop request.
    const auto port = net::gf_localPort(g_rtListenSocket);
    // connectPeer starts a server of its own, so the old listening and client sockets have to go
    // first.
    gf_closeRTSockets();
    (void)port;
    connectPeer();
    std::jthread stopper([] {
        std::this_thread::sleep_for(100ms);
        gf_requestStop(ExitReason::NewSettings, 0);
    });
    EXPECT_EQ(rtReceive(), "");
}

// Hostile and broken peers: a silent one at the start of the run, one that stops reading, and a stream
// of peers that connect and close at once.
class HostilePeerTest : public BarePeerTest {
protected:
    void SetUp() override
    {
        BarePeerTest::SetUp();
        // Both limits are shortened to 300 ms after the base set-up, so the tests can wait for
        // them to run out.
        g_rtReplyTimeoutMs = 300;
        g_rtPeerSilentMs = 300;
    }
    void TearDown() override
    {
        // These limits are globals that outlive the test. Restoring them here also covers a test
        // that stopped at a failed ASSERT, and g_rtShortConnectionMs, which just one test changes.
        g_rtReplyTimeoutMs = kRtReplyTimeoutMs;
        g_rtPeerSilentMs = kRtPeerSilentMs;
        g_rtShortConnectionMs = kRtShortConnectionMs;
        BarePeerTest::TearDown();
    }
    static net::SocketHandle connectTo(std::uint16_t port, int receiveBuffer = 0)
    {
        auto s = net::gf_tcpSocket();
        // The buffer size is set before connecting, because the receive window is agreed when the
        // connection is made. A small one makes the sender's side fill up sooner.
        if (receiveBuffer > 0)
            ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        EXPECT_TRUE(net::gf_connect(s, "127.0.0.1", port));
        return s;
    }
    // Everything the peer can read within a short while.
    static std::string drain(net::SocketHandle s)
    {
        std::string all;
        char buf[4096];
        // Ends after 200 ms without data, or when the peer's socket reports a close or an error. A
        // closed connection also counts as readable, so the check on n is what ends the loop then.
        while (net::gf_waitReadable(s, 200) == 1) {
            const long n = net::gf_receive(s, buf, sizeof buf);
            if (n <= 0)
                break;
            all.append(buf, static_cast<std::size_t>(n));
        }
        return all;
    }
};

// The good application connects 100 ms later, while the link is still waiting for the silent
// peer's reply, and has to queue. After 300 ms the silent peer is dropped and the queued one is
// taken. It answers only after it has received the version request.
TEST_F(HostilePeerTest, ASilentPeerAtTheStartIsDroppedAndTheNextOneTaken)
{
    const auto port = startServer();
    peer = connectTo(port); // connects and never answers
    net::SocketHandle good = net::kInvalidSocket;
    std::jthread application([&] {
        std::this_thread::sleep_for(100ms);
        good = connectTo(port);
        char buf[64];
        if (net::gf_waitReadable(good, 5000) == 1 && net::gf_receive(good, buf, sizeof buf) > 0) {
            const std::string reply = R"({"level":2,"version":"9.0"})";
            net::gf_send(good, reply.data(), reply.size());
        }
    });
    std::jthread guard([](std::stop_token st) {
        for (int i = 0; i < 300 && !st.stop_requested(); ++i)
            std::this_thread::sleep_for(50ms);
        if (!st.stop_requested())
            gf_requestStop(ExitReason::SystemError, 0);
    });
    gf_waitForRealTraffic();
    guard.request_stop();
    // good is written by this thread, so the thread must have ended before the handle is used or
    // closed below.
    application.join();
    ASSERT_FALSE(g_stopRequested.load()) << log();
    EXPECT_TRUE(g_rtConnected.load());
    EXPECT_TRUE(g_rtProfessional.load());
    EXPECT_FALSE(g_rtNotConnectedYet.load());
    EXPECT_NE(log().find(" RealTraffic did not answer within 0.3 s: waiting for the next connection"),
              std::string::npos)
        << log();
    // The silent peer was let go.
    char byte = 0;
    EXPECT_EQ(net::gf_waitReadable(peer, 2000), 1);
    EXPECT_EQ(net::gf_receive(peer, &byte, 1) > 0 ? 1 : 0, 1); // its version request ...
    drain(peer);
    // Reading 0 bytes means an orderly close. Further reads at the end of the stream give 0 again,
    // so it does not matter if drain has already met it.
    EXPECT_EQ(net::gf_receive(peer, &byte, 1), 0); // ... then the close
    net::gf_closeSocket(good);
}

TEST_F(HostilePeerTest, APeerThatReadsNothingNeverHoldsTheCallerAndCountsAsGone)
{
    const auto port = startServer();
    peer = connectTo(port, 1024);
    ASSERT_TRUE(eventually([] { return waitForClient(false); }));
    // However the sends behave, the peer goes away after a while, so that a blocking send ends the test
    // with a failure instead of a hang.
    std::jthread guard([this](std::stop_token st) {
        // 400 x 50 ms = 20 s, longer than the 10 s that eventually normally allows, so the guard
        // steps in only when a send really blocks.
        for (int i = 0; i < 400 && !st.stop_requested(); ++i)
            std::this_thread::sleep_for(50ms);
        if (!st.stop_requested())
            net::gf_shutdownBoth(peer);
    });
    std::size_t mostQueued = 0;
    int calls = 0;
    ASSERT_TRUE(eventually([&] {
        ++calls;
        g_userAcSnapshot.alt = calls;
        gf_sendUserAcPos();
        gf_sendSimTime(1766088000 + calls);
        // The highest value is kept because the queue is emptied when the link is given up, so a
        // look at the end would show nothing.
        mostQueued = std::max(mostQueued, gf_rtQueuedBytes());
        return !g_rtConnected.load();
    }));
    guard.request_stop();
    EXPECT_NE(log().find("sendDataPacket to RealTraffic failed: nothing read for 0.3 s"), std::string::npos) << log();
    EXPECT_EQ(g_fakeRemovals, 1);
    EXPECT_NE(statusText().find(" RealTraffic gone? Wait for RealTraffic to re-connect ..."), std::string::npos);
    // At most one line of each kind waited, plus the rest of the one under way.
    EXPECT_GT(mostQueued, 0u);
    EXPECT_LT(mostQueued, 3 * gf_userAcPosLine(g_userAcSnapshot).size());
    EXPECT_EQ(gf_rtQueuedBytes(), 0u);
}

TEST_F(HostilePeerTest, QueuedLinesAreCoalescedAndArriveWhole)
{
    const auto port = startServer();
    peer = connectTo(port, 1024);
    ASSERT_TRUE(eventually([] { return waitForClient(false); }));
    // The peer reads nothing for a while on purpose, so the silence limit is raised to 60 s. With
    // the 300 ms from SetUp the link would be dropped before the queue could be examined.
    g_rtPeerSilentMs = 60000;
    g_rtProfessional = true;
    // Fill the way to the peer until the socket takes no more.
    int fill = 0;
    // sendDataPacket still reports success when the socket takes no more and the rest is queued,
    // so the queue size is the sign that the way is full. The bound keeps the loop finite.
    while (gf_rtQueuedBytes() == 0 && fill < 100000) {
        ++fill;
        g_userAcSnapshot.alt = fill;
        ASSERT_TRUE(sendDataPacket(gf_userAcPosLine(g_userAcSnapshot)));
    }
    ASSERT_GT(gf_rtQueuedBytes(), 0u);
    // Each new line replaces the waiting one of its kind. After 50 rounds only altitude 90049 and
    // time 1766088049 remain, and the queue stays below three position lines where it would
    // otherwise hold a hundred lines.
    for (int i = 0; i < 50; ++i) {
        g_userAcSnapshot.alt = 90000 + i;
        ASSERT_TRUE(sendDataPacket(gf_userAcPosLine(g_userAcSnapshot)));
        gf_sendSimTime(1766088000 + i);
    }
    EXPECT_LT(gf_rtQueuedBytes(), 3 * gf_userAcPosLine(g_userAcSnapshot).size());
    // The peer reads again: what arrives is whole lines, the last of each kind among them.
    std::string got;
    for (int i = 0; i < 50 && (got.find("Qs123=1766088049000") == std::string::npos); ++i) {
        got += drain(peer);
        // Each further send gives the link a chance to pass on what is queued, now that drain has
        // made room.
        sendDataPacket("exit\r\n");
    }
    std::istringstream lines(got);
    int n = 0;
    // getline cuts at the line feed, so a whole line still ends in a carriage return. A line torn
    // by a replacement would lack that ending or one of the known beginnings.
    for (std::string line; std::getline(lines, line); ++n) {
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\r') << line;
        EXPECT_TRUE(line.rfind("Qs121=", 0) == 0 || line.rfind("Qs123=", 0) == 0 || line == "exit\r") << line;
    }
    EXPECT_NE(got.find(";90049000;"), std::string::npos);
    EXPECT_EQ(got.find(";90048000;"), std::string::npos) << "a replaced position was sent";
    EXPECT_NE(got.find("Qs123=1766088049000\r\n"), std::string::npos);
    EXPECT_EQ(got.find("Qs123=1766088048000"), std::string::npos);
    EXPECT_TRUE(g_rtConnected.load());
}

TEST_F(HostilePeerTest, PeersThatConnectAndCloseCostOneRemovalOfTheTraffic)
{
    // With a long silence limit, only the closing of a connection can count as a loss here.
    g_rtPeerSilentMs = 60000;
    connectPeer();
    const auto port = net::gf_localPort(g_rtListenSocket);
    closePeer();
    ASSERT_TRUE(eventually([] {
        gf_sendUserAcPos();
        return !g_rtConnected.load();
    }));
    // The first loss removes the traffic once. This is the count that the short connections below
    // must not raise.
    ASSERT_EQ(g_fakeRemovals, 1);

    // Thirteen peers: some close before they are taken, some soon after; none costs the traffic again.
    int taken = 0;
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        auto s = connectTo(port);
        // Even rounds (0, 2, ... 12, seven in all) close before the link looks, and the short
        // sleep lets the close arrive first. Odd rounds (1, 3, ... 11, six in all) are taken and
        // then closed, which gives the 6 expected below.
        if (i % 2 == 0) {
            net::gf_closeSocket(s);
            std::this_thread::sleep_for(20ms);
            gf_sendUserAcPos();
            EXPECT_FALSE(g_rtConnected.load()) << "a connection closed before it was taken";
            continue;
        }
        ASSERT_TRUE(eventually([] {
            gf_sendUserAcPos();
            return g_rtConnected.load();
        }));
        ++taken;
        net::gf_closeSocket(s);
        ASSERT_TRUE(eventually([] {
            gf_sendUserAcPos();
            return !g_rtConnected.load();
        }));
    }
    EXPECT_EQ(taken, 6);
    EXPECT_EQ(g_fakeRemovals, 1);
    EXPECT_EQ(lf_count(log(), " RealTraffic re-connected"), 6u);
    EXPECT_NE(log().find(" s after it was taken: live traffic kept"), std::string::npos) << log();

    // A connection that lasted is RealTraffic that came back: its loss removes the traffic again.
    g_rtShortConnectionMs = 0;
    auto s = connectTo(port);
    ASSERT_TRUE(eventually([] {
        gf_sendUserAcPos();
        return g_rtConnected.load();
    }));
    net::gf_closeSocket(s);
    ASSERT_TRUE(eventually([] {
        gf_sendUserAcPos();
        return !g_rtConnected.load();
    }));
    EXPECT_EQ(g_fakeRemovals, 2);
}

TEST_F(TcpLinkTest, ServerStartFailuresAreThrownWithTheirTexts)
{
    auto expectThrow = [](const std::string& port, const std::string& text) {
        try {
            gf_startRTServer(port);
            ADD_FAILURE() << port << " started";
        } catch (const std::runtime_error& e) {
            // Searching backwards from position 0 can only match at the start, so the message must
            // begin with the text but may go on after it.
            EXPECT_EQ(std::string(e.what()).rfind(text, 0), 0u) << e.what();
        }
        EXPECT_EQ(g_rtListenSocket, net::kInvalidSocket);
    };
    // Not a number, empty, and above the highest port 65535: all three fail while the address is
    // looked up, before any bind.
    expectThrow("abc", "getaddrinfo failed with error 10109");
    expectThrow("", "getaddrinfo failed with error 10109");
    expectThrow("70000", "getaddrinfo failed with error 10109");

    auto holder = net::gf_tcpSocket();
    ASSERT_TRUE(net::gf_bind(holder, 0, true));
    // The holder has to listen and not just be bound: on Linux, address re-use can let two sockets
    // share a port as long as neither is listening.
    ASSERT_TRUE(net::gf_listen(holder));
    const auto port = std::to_string(net::gf_localPort(holder));
    expectThrow(port, "Bind failed at port " + port + " with error 10048 Address already in use");
    net::gf_closeSocket(holder);

    // Started again on the port just freed (address re-use), and only on the loopback address.
    gf_startRTServer(port);
    EXPECT_NE(g_rtListenSocket, net::kInvalidSocket);
}

TEST_F(TcpLinkTest, WaitEndsOnAStopRequestAndWithoutTheApplicationOnThisComputer)
{
    startServer();
    std::jthread stopper([] {
        std::this_thread::sleep_for(150ms);
        gf_requestUserClose();
    });
    gf_waitForRealTraffic();
    EXPECT_FALSE(g_rtConnected.load());
    EXPECT_TRUE(g_rtNotConnectedYet.load());
    EXPECT_FALSE(g_mainWindow.rtIndicator.load());
    EXPECT_EQ(statusText(), "");
    // Joined before the stop state is reset, so the thread cannot still be working on its request
    // when the second half starts.
    stopper.join();

    gf_resetStopState();
    g_rtOnThisPc = false;
    gf_waitForRealTraffic(); // returns at once
    gf_sendUserAcPos();
    // The inner search finds the message of the first wait and the outer one starts a character
    // later, so only a second message would be found. None may appear, since RealTraffic is not on
    // this computer in the second wait.
    EXPECT_EQ(log().find("Waiting for RealTraffic to connect to Marelby_P3D ...", log().find("Waiting") + 1),
              std::string::npos);
}

} // namespace
} // namespace qrv
