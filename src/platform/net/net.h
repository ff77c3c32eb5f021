// The program's small socket layer: IPv4 UDP and TCP on POSIX sockets.
// Failures are reported as the socket error numbers the program's messages print (the classic
// Windows Sockets numbering, 10004 "interrupted" ... 11004), mapped from errno; the socket library's
// start-up and clean-up are counted but need no work here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qrv::net {

using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;

// Error numbers used by the callers' logic (the full table is in gf_errorFromErrno).
inline constexpr int kErrInterrupted = 10004;
inline constexpr int kErrWouldBlock = 10035;
inline constexpr int kErrMessageSize = 10040;
inline constexpr int kErrAddressInUse = 10048;
inline constexpr int kErrConnectionReset = 10054;
inline constexpr int kErrTimedOut = 10060;

// Counted no-ops; startup returns 0 (success) like the library it replaces.
int gf_netStartup();
void gf_netCleanup();
int gf_netStartupCount();
int gf_netCleanupCount();

// The error number of the last failed call of this layer on the calling thread.
int gf_lastSocketError();
// errno -> socket error number; an errno without a counterpart is returned unchanged.
int gf_errorFromErrno(int err);

SocketHandle gf_udpSocket();
SocketHandle gf_tcpSocket();
// Binds to 127.0.0.1 when loopbackOnly, else to any address; port 0 picks a free port.
bool gf_bind(SocketHandle s, std::uint16_t port, bool loopbackOnly);
// The bound local port, 0 when unknown.
std::uint16_t gf_localPort(SocketHandle s);
bool gf_setReuseAddress(SocketHandle s);
bool gf_setNoDelay(SocketHandle s);
bool gf_setReceiveTimeout(SocketHandle s, int milliseconds);

// One datagram into buf. Returns the datagram's full length, which is larger than len when the
// datagram did not fit (only len bytes are then stored); -1 on failure (a receive time-out is the
// failure kErrWouldBlock).
long gf_receiveDatagram(SocketHandle s, void* buf, std::size_t len);
// One datagram to an IPv4 address in dotted form. Returns the bytes sent or -1.
long gf_sendTo(SocketHandle s, const void* data, std::size_t len, const std::string& address,
               std::uint16_t port);

bool gf_listen(SocketHandle s);
// Waits up to timeoutMs (0: only a pending connection, negative: no limit) for a connection.
// Returns 1 and sets client when one was taken, 0 when none came, -1 on failure.
int gf_accept(SocketHandle listener, int timeoutMs, SocketHandle& client);
// Connects a TCP socket to an IPv4 address. False on failure.
bool gf_connect(SocketHandle s, const std::string& address, std::uint16_t port);
// Sends all bytes; a vanished peer is a failure (kErrConnectionReset), never a signal.
long gf_send(SocketHandle s, const void* data, std::size_t len);
// Sends what the socket takes at once, without waiting: the count, 0 when nothing fits now, -1 on failure.
long gf_sendNow(SocketHandle s, const void* data, std::size_t len);
// Looks at waiting bytes without taking them and without waiting: the count, 0 when the peer has closed,
// -1 on failure (kErrWouldBlock when nothing is there yet).
long gf_peek(SocketHandle s, void* buf, std::size_t len);
// The kernel's buffer for unsent data (a link that sends a line a second needs little).
bool gf_setSendBuffer(SocketHandle s, int bytes);
// One receive of at most len bytes: the count, 0 when the peer closed, -1 on failure.
long gf_receive(SocketHandle s, void* buf, std::size_t len);
// Waits up to timeoutMs for data to read (1), none (0) or failure (-1).
int gf_waitReadable(SocketHandle s, int timeoutMs);

void gf_shutdownBoth(SocketHandle s);
// Closes a valid socket and marks the handle invalid.
void gf_closeSocket(SocketHandle& s);

} // namespace qrv::net
