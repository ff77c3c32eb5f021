// POSIX implementation of the socket layer.
#include "platform/net/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>

namespace qrv::net {

namespace {

// Shared by all threads, hence atomic.
std::atomic<int> g_startups{0};
std::atomic<int> g_cleanups{0};
// Kept per thread, so a failure on one thread cannot replace the number another is about to read.
// A successful call does not reset it; read it only after a call has reported failure.
thread_local int t_lastError = 0;

// Call it directly after the failing system call, before anything else can change errno. Its -1
// serves as invalid handle and as failed count; the bool functions drop it with the comma
// operator.
int lf_fail()
{
    t_lastError = gf_errorFromErrno(errno);
    return -1;
}

// Takes dotted IPv4 text only; a host name is not resolved but refused. inet_pton does not set
// errno for malformed text, so the error number is stored directly instead of through lf_fail.
bool lf_address(const std::string& text, std::uint16_t port, sockaddr_in& out)
{
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    if (inet_pton(AF_INET, text.c_str(), &out.sin_addr) != 1) {
        t_lastError = 10022; // invalid argument
        return false;
    }
    return true;
}

} // namespace

int gf_netStartup()
{
    g_startups.fetch_add(1);
    return 0;
}

void gf_netCleanup() { g_cleanups.fetch_add(1); }
int gf_netStartupCount() { return g_startups.load(); }
int gf_netCleanupCount() { return g_cleanups.load(); }

int gf_lastSocketError() { return t_lastError; }

int gf_errorFromErrno(int err)
{
    switch (err) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
#if EAGAIN != EWOULDBLOCK
    // Compiled only where the two values differ; with equal values the second label would be a
    // duplicate case and an error.
    case EWOULDBLOCK:
#endif
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET:
    case EPIPE: return 10054; // a send to a vanished peer
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOTEMPTY: return 10066;
    case EUSERS: return 10068;
    case EDQUOT: return 10069;
    case ESTALE: return 10070;
    case EREMOTE: return 10071;
    default: return err;
    }
}

SocketHandle gf_udpSocket()
{
    // Close-on-exec keeps the socket out of programs this process starts, which could otherwise
    // hold the port after it is closed here.
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return s < 0 ? lf_fail() : s;
}

SocketHandle gf_tcpSocket()
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return s < 0 ? lf_fail() : s;
}

bool gf_bind(SocketHandle s, std::uint16_t port, bool loopbackOnly)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return lf_fail(), false;
    return true;
}

// After a bind to port 0 this tells which port the system picked.
std::uint16_t gf_localPort(SocketHandle s)
{
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) return lf_fail(), 0;
    return ntohs(a.sin_port);
}

// Has to come before gf_bind, since the option is looked at when the address is bound.
bool gf_setReuseAddress(SocketHandle s)
{
    int on = 1;
    if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return lf_fail(), false;
    return true;
}

// Switches off the gathering of small writes, so that a short message leaves without waiting for
// earlier data to be acknowledged.
bool gf_setNoDelay(SocketHandle s)
{
    int on = 1;
    if (::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return lf_fail(), false;
    return true;
}

bool gf_setReceiveTimeout(SocketHandle s, int milliseconds)
{
    timeval tv{};
    // Whole seconds and the rest in microseconds: 1500 ms becomes 1 s and 500000 us. Zero in both
    // means no time-out.
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    if (::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return lf_fail(), false;
    return true;
}

// Unlike gf_receive this does not retry after a signal: the caller sees -1 with kErrInterrupted.
long gf_receiveDatagram(SocketHandle s, void* buf, std::size_t len)
{
    // MSG_TRUNC makes the result the datagram's real length, so that a caller can tell an
    // oversized datagram from one that exactly fits.
    ssize_t n = ::recv(s, buf, len, MSG_TRUNC);
    return n < 0 ? lf_fail() : static_cast<long>(n);
}

long gf_sendTo(SocketHandle s, const void* data, std::size_t len, const std::string& address,
               std::uint16_t port)
{
    sockaddr_in a{};
    // lf_address has already stored the error number; lf_fail here would overwrite it with a stale
    // errno.
    if (!lf_address(address, port, a)) return -1;
    ssize_t n = ::sendto(s, data, len, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return n < 0 ? lf_fail() : static_cast<long>(n);
}

bool gf_listen(SocketHandle s)
{
    if (::listen(s, SOMAXCONN) != 0) return lf_fail(), false;
    return true;
}

int gf_waitReadable(SocketHandle s, int timeoutMs)
{
    pollfd p{s, POLLIN, 0};
    for (;;) {
        int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return lf_fail();
        if (r == 0) return 0;
        // poll counts a descriptor that is not open as ready and tells so only in revents. A
        // hang-up or socket error also ends up as 1 below, and the following receive then reports
        // it.
        if (p.revents & POLLNVAL) {
            t_lastError = 10038;
            return -1;
        }
        return 1;
    }
}

int gf_accept(SocketHandle listener, int timeoutMs, SocketHandle& client)
{
    int ready = gf_waitReadable(listener, timeoutMs);
    // Both results mean the same for gf_accept, so they pass through; client is untouched unless 1
    // is returned.
    if (ready <= 0) return ready;
    // The accepted socket does not inherit close-on-exec from the listener, so the flag is given
    // again.
    int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
        // The pending connection may have gone away between the poll and the accept.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return 0;
        return lf_fail();
    }
    client = c;
    return 1;
}

bool gf_connect(SocketHandle s, const std::string& address, std::uint16_t port)
{
    sockaddr_in a{};
    if (!lf_address(address, port, a)) return false;
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return lf_fail(), false;
    return true;
}

long gf_send(SocketHandle s, const void* data, std::size_t len)
{
    const char* p = static_cast<const char*>(data);
    std::size_t sent = 0;
    // The kernel may take only part: of 10000 bytes perhaps 4000, then the loop offers the other
    // 6000. After a failure some bytes may already be on their way, and -1 does not tell how many.
    // A len of 0 returns 0 without a system call.
    while (sent < len) {
        ssize_t n = ::send(s, p + sent, len - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return lf_fail();
        }
        sent += static_cast<std::size_t>(n);
    }
    return static_cast<long>(sent);
}

long gf_sendNow(SocketHandle s, const void* data, std::size_t len)
{
    for (;;) {
        // MSG_DONTWAIT affects this call alone and leaves the socket blocking for gf_send. The
        // count can be less than len; the caller has to keep the rest and offer it again.
        ssize_t n = ::send(s, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return lf_fail();
    }
}

long gf_peek(SocketHandle s, void* buf, std::size_t len)
{
    for (;;) {
        ssize_t n = ::recv(s, buf, len, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        // Nothing waiting stays a failure here, whereas gf_sendNow turns it into 0, because 0
        // already means that the peer has closed.
        return n < 0 ? lf_fail() : static_cast<long>(n);
    }
}

bool gf_setSendBuffer(SocketHandle s, int bytes)
{
    if (::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) != 0) return lf_fail(), false;
    return true;
}

// TCP keeps no message borders, so fewer than len bytes is normal and a caller wanting a full
// record must call again.
long gf_receive(SocketHandle s, void* buf, std::size_t len)
{
    for (;;) {
        ssize_t n = ::recv(s, buf, len, 0);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? lf_fail() : static_cast<long>(n);
    }
}

// Ends both directions but keeps the descriptor, so gf_closeSocket is still due.
void gf_shutdownBoth(SocketHandle s)
{
    if (s != kInvalidSocket) ::shutdown(s, SHUT_RDWR);
}

void gf_closeSocket(SocketHandle& s)
{
    if (s != kInvalidSocket) ::close(s);
    // With the handle reset a second call does nothing; closing the old number again could hit a
    // descriptor the system has since given to something else.
    s = kInvalidSocket;
}

} // namespace qrv::net
