// The TCP link to the traffic application on this computer: the program is the server, the application
// connects; the program asks for its edition, then sends the user aircraft's position about once a
// second and, for the professional edition, the simulator's time every 5 s. Lines sent (ASCII, CR LF):
//   Qs999=version
//   Qs121=<pitch*1e5>;<bank*1e5>;<heading rad>;<alt ft*1000>;<gs kt*1000>;<lat rad>;<lon rad>
//   Qs123=<simulator UTC ms since 1970>
//   exit
// The reply to the version request is one JSON object, e.g. {"level":2,"version":"9.0.1"}.
#pragma once

#include "platform/net/net.h"
#include "traffic/engine/aircraft.h"
#include "traffic/realtraffic/rt_link_api.h"
#include "traffic/simconnect/sim_client.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qrv {

inline constexpr std::size_t kRtReceiveBufferSize = 16384;
// How often the waits that must end on a stop request look at the stop flags.
inline constexpr int kRtStopPollMs = 100;
// The application answers the version request at once; a peer silent this long is not it.
inline constexpr int kRtReplyTimeoutMs = 10000;
// Lines that the peer does not take stay queued (one per kind, the newest); when nothing of them
// could be sent for this long, the peer reads nothing and counts as gone.
inline constexpr int kRtPeerSilentMs = 30000;
// A re-connection lost again within this time cost no second removal of the live traffic: the first
// loss removed it, and what came since came over the datagrams, which the link does not carry.
inline constexpr int kRtShortConnectionMs = 30000;
// The kernel's buffer for what the link sends (about a hundred bytes a second).
inline constexpr int kRtSendBufferBytes = 16384;

// The three times above as the link uses them (tests shorten them).
extern std::atomic<int> g_rtReplyTimeoutMs;
extern std::atomic<int> g_rtPeerSilentMs;
extern std::atomic<int> g_rtShortConnectionMs;

// Sockets of the link (run thread only); invalid when there is none.
extern net::SocketHandle g_rtListenSocket;
extern net::SocketHandle g_rtClientSocket;
// A client is connected.
extern std::atomic<bool> g_rtConnected;
// True until the application has connected in this run.
extern std::atomic<bool> g_rtNotConnectedYet;

// Listens on the loopback address at the port (a decimal text). Throws std::runtime_error on failure.
void gf_startRTServer(const std::string& port);
// Takes a client when none is connected: waiting until one connects or a stop is requested, or only a
// connection already pending. Pending connections that their peers have already closed are passed over.
// True when a client was taken.
bool waitForClient(bool waitUntilConnected);
// One reply of the client; empty when it closed, failed, overran the buffer, a stop was requested or
// nothing came within g_rtReplyTimeoutMs (timedOut then says so).
std::string rtReceive(bool* timedOut = nullptr);
// One line to the client, never waiting: what the socket does not take now stays queued, and a newer
// line of the same kind ("Qs121", "Qs123", ...) replaces a queued one. A failure, or a queue that made no
// progress for g_rtPeerSilentMs, drops the link (false).
bool sendDataPacket(const std::string& line);
// Bytes queued for the client that the socket has not taken yet.
std::size_t gf_rtQueuedBytes();
// Reads the reply to "Qs999=version": the edition and the panel's version text.
void lf_processRTVersion(const std::string& reply);
// The start-of-run wait for the application and the version handshake.
void gf_waitForRealTraffic();
// "Qs123=" with the simulator time, seconds since 1970 (sent in milliseconds), while the professional
// edition is connected.
void gf_sendSimTime(std::int64_t seconds);
// The closing-down step: both sockets closed and marked invalid, the socket library's use ended.
void gf_closeRTSockets();

// The position line of the user aircraft, "Qs121=...\r\n".
std::string gf_userAcPosLine(const UserAcData& user);

// A lost link's removal of the live traffic (the live addresses of the engine's live table, through
// gf_removeAllFromSim; defined with the engine's glue).
void lf_removeLiveTraffic();

} // namespace qrv
