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
// connection already pending. True when a client was taken.
bool waitForClient(bool waitUntilConnected);
// One reply of the client; empty when it closed, failed, overran the buffer or a stop was requested.
std::string rtReceive();
// One line to the client; a failure drops the link (false).
bool sendDataPacket(const std::string& line);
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
