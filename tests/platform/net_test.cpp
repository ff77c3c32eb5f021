// The socket layer on real loopback sockets.
#include "platform/net/net.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace qrv::net;

namespace {

// Owns the handle and closes it at the end of the scope, also when an ASSERT leaves the test
// early. gf_closeSocket resets the handle it is given to kInvalidSocket, so a test may close early
// and the destructor then no longer holds the old number.
struct Socket {
    SocketHandle s;
    explicit Socket(SocketHandle h) : s(h) {}
    ~Socket() { gf_closeSocket(s); }
};

} // namespace

TEST(Net, StartupAndCleanupAreCounted)
{
    // The counters belong to the process and other tests may have moved them, so only the
    // differences are checked.
    int before = gf_netStartupCount();
    int cleanBefore = gf_netCleanupCount();
    EXPECT_EQ(gf_netStartup(), 0);
    gf_netCleanup();
    EXPECT_EQ(gf_netStartupCount(), before + 1);
    EXPECT_EQ(gf_netCleanupCount(), cleanBefore + 1);
}

TEST(Net, ErrnoMapsToSocketErrorNumbers)
{
    struct Case {
        int err;
        int code;
    };
    // EPIPE and ECONNRESET share 10054, so a caller has one number to test for a peer that went
    // away.
    for (auto c : std::vector<Case>{{EINTR, 10004}, {EAGAIN, 10035}, {EMSGSIZE, 10040}, {EADDRINUSE, 10048},
                                    {ECONNRESET, 10054}, {EPIPE, 10054}, {ETIMEDOUT, 10060},
                                    {ECONNREFUSED, 10061}, {ENOTSOCK, 10038}, {EBADF, 10009}})
        EXPECT_EQ(gf_errorFromErrno(c.err), c.code) << c.err;
    EXPECT_EQ(gf_errorFromErrno(ENOENT), ENOENT); // no counterpart: unchanged
}

TEST(Net, UdpDatagramsOnLoopbackWithTheirRealLength)
{
    Socket rx(gf_udpSocket());
    ASSERT_NE(rx.s, kInvalidSocket);
    // Port 0 lets the system pick a free port, which gf_localPort then reads back. A fixed number
    // could clash with another program.
    ASSERT_TRUE(gf_bind(rx.s, 0, true));
    std::uint16_t port = gf_localPort(rx.s);
    ASSERT_NE(port, 0);
    // Without the time-out the third receive below would wait forever.
    ASSERT_TRUE(gf_setReceiveTimeout(rx.s, 200));

    Socket tx(gf_udpSocket());
    std::string small = "AITFC,1,2,3";
    ASSERT_EQ(gf_sendTo(tx.s, small.data(), small.size(), "127.0.0.1", port), long(small.size()));
    // Far above the 16 byte buffer, yet still small enough for one UDP datagram.
    std::string big(20000, 'x');
    ASSERT_EQ(gf_sendTo(tx.s, big.data(), big.size(), "127.0.0.1", port), long(big.size()));

    std::vector<char> buf(16);
    EXPECT_EQ(gf_receiveDatagram(rx.s, buf.data(), buf.size()), long(small.size()));
    EXPECT_EQ(std::string(buf.data(), small.size()), small);
    // Larger than the buffer: the real length comes back, and the next receive is a new datagram.
    EXPECT_EQ(gf_receiveDatagram(rx.s, buf.data(), buf.size()), 20000);

    // Nothing more: the receive time-out is a "would block" failure.
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(gf_receiveDatagram(rx.s, buf.data(), buf.size()), -1);
    EXPECT_EQ(gf_lastSocketError(), kErrWouldBlock);
    // Asks for less than the 200 ms set above, to leave room for coarse timers, but enough to show
    // that the call waited.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
}

TEST(Net, BindToAPortInUseIsAddressInUse)
{
    Socket a(gf_udpSocket());
    ASSERT_TRUE(gf_bind(a.s, 0, true));
    Socket b(gf_udpSocket());
    EXPECT_FALSE(gf_bind(b.s, gf_localPort(a.s), true));
    EXPECT_EQ(gf_lastSocketError(), kErrAddressInUse);
    // The address text cannot be parsed, so the send fails with an invalid argument error.
    EXPECT_FALSE(gf_sendTo(b.s, "x", 1, "not an address", 1) >= 0);
    EXPECT_EQ(gf_lastSocketError(), 10022);
}

TEST(Net, TcpAcceptWithTimeOutSendAndReceive)
{
    Socket listener(gf_tcpSocket());
    ASSERT_TRUE(gf_setReuseAddress(listener.s));
    ASSERT_TRUE(gf_bind(listener.s, 0, true));
    ASSERT_TRUE(gf_listen(listener.s));
    std::uint16_t port = gf_localPort(listener.s);

    SocketHandle none = kInvalidSocket;
    // The result is 1 for a connection and 0 when the time runs out. In the second case the handle
    // passed in stays untouched.
    EXPECT_EQ(gf_accept(listener.s, 0, none), 0); // nothing pending
    EXPECT_EQ(gf_accept(listener.s, 50, none), 0);
    EXPECT_EQ(none, kInvalidSocket);

    Socket peer(gf_tcpSocket());
    // The system completes the connection from the listen queue, so one thread can connect first
    // and accept afterwards.
    ASSERT_TRUE(gf_connect(peer.s, "127.0.0.1", port));
    SocketHandle c = kInvalidSocket;
    ASSERT_EQ(gf_accept(listener.s, 1000, c), 1);
    Socket client(c);
    EXPECT_TRUE(gf_setNoDelay(client.s));

    std::string line = "Qs999=version\r\n";
    EXPECT_EQ(gf_send(client.s, line.data(), line.size()), long(line.size()));
    char buf[64];
    ASSERT_EQ(gf_waitReadable(peer.s, 1000), 1);
    EXPECT_EQ(gf_receive(peer.s, buf, sizeof buf), long(line.size()));
    EXPECT_EQ(std::string(buf, line.size()), line);

    // The peer goes away: sends fail with "connection reset" and the process gets no signal.
    gf_closeSocket(peer.s);
    long r = 0;
    // The first sends after the close can still succeed, as the system merely queues the bytes.
    // The failure shows once the other end has answered with a reset, hence the repeats with short
    // pauses.
    for (int i = 0; i < 50 && r >= 0; ++i) {
        r = gf_send(client.s, line.data(), line.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(gf_lastSocketError(), kErrConnectionReset);
}

TEST(Net, ClosedPeerReadsAsZero)
{
    Socket listener(gf_tcpSocket());
    ASSERT_TRUE(gf_bind(listener.s, 0, true));
    ASSERT_TRUE(gf_listen(listener.s));
    Socket peer(gf_tcpSocket());
    ASSERT_TRUE(gf_connect(peer.s, "127.0.0.1", gf_localPort(listener.s)));
    SocketHandle c = kInvalidSocket;
    ASSERT_EQ(gf_accept(listener.s, 1000, c), 1);
    Socket client(c);
    // Ends the stream without closing the handle. The reader sees an orderly end, which is 0 and
    // not the -1 of a failure.
    gf_shutdownBoth(peer.s);
    char buf[8];
    EXPECT_EQ(gf_receive(client.s, buf, sizeof buf), 0);
    gf_closeSocket(peer.s);
    EXPECT_EQ(peer.s, kInvalidSocket);
}
