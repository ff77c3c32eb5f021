// The TCP link to the traffic application (see the header for the lines and the reply).
#include "traffic/realtraffic/tcp_link.h"

#include "foundation/log.h"
#include "foundation/rt_state.h"
#include "foundation/stop.h"
#include "foundation/time_texts.h"
#include "foundation/units.h"
#include "foundation/window_state.h"
#include "traffic/realtraffic/socket_error_text.h"
#include "traffic/realtraffic/udp_reader.h"

#include <fmt/format.h>
#include <limits>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <deque>
#include <cmath>
#include <stdexcept>

namespace qrv {

net::SocketHandle g_rtListenSocket = net::kInvalidSocket;
net::SocketHandle g_rtClientSocket = net::kInvalidSocket;
std::atomic<bool> g_rtConnected{false};
std::atomic<bool> g_rtNotConnectedYet{true};
std::atomic<int> g_rtReplyTimeoutMs{kRtReplyTimeoutMs};
std::atomic<int> g_rtPeerSilentMs{kRtPeerSilentMs};
std::atomic<int> g_rtShortConnectionMs{kRtShortConnectionMs};

namespace {

using Clock = std::chrono::steady_clock;

// What is on its way to the client (run thread only): the rest of the line the socket has taken in
// part, which must go out whole to keep the lines apart, and whole lines waiting behind it, at most
// one of each kind.
struct OutLine {
    std::string kind;
    std::string bytes;
};
std::string g_rtSending;
std::deque<OutLine> g_rtWaiting;
// Since when queued bytes have waited without the socket taking any of them.
Clock::time_point g_rtStuckSince{};
// When the client was taken; and whether the last loss removed the live traffic and reset the readers
// with no connection lasting g_rtShortConnectionMs since.
Clock::time_point g_rtTakenAt{};
bool g_rtLossHandled = false;

// A peer that connects and closes over and over costs a few lines a minute.
LogLimiter g_sendFailedLines{"sendDataPacket to RealTraffic failed"};
LogLimiter g_shortConnectionLines{"RealTraffic connection lost soon after it was taken"};
// How many dead pending connections one look at the listening socket passes over at most.
constexpr int kMaxDeadConnectionsPerLook = 64;

void lf_clearOutgoing()
{
    g_rtSending.clear();
    g_rtWaiting.clear();
    g_rtStuckSince = {};
}

// The kind of a line: its text before '=', or the whole line ("exit").
std::string lf_lineKind(const std::string& line)
{
    const auto eq = line.find('=');
    return eq == std::string::npos ? line : line.substr(0, eq);
}

constexpr const char* kProgramName = "Marelby_P3D";
// What the resolver reports for a service (port) it cannot read.
constexpr int kErrTypeNotFound = 10109;
constexpr std::int32_t kProfessionalLevel = 2;

// Undoes a half-made server and throws its message.
[[noreturn]] void lf_serverFailed(const std::string& message)
{
    net::gf_closeSocket(g_rtListenSocket);
    net::gf_netCleanup();
    throw std::runtime_error(message);
}

std::string lf_lastErrorText()
{
    return gf_winsockErrorText(net::gf_lastSocketError());
}

} // namespace

void gf_startRTServer(const std::string& port)
{
    if (const int rc = net::gf_netStartup(); rc != 0)
        throw std::runtime_error(fmt::format("WSAStartup failed with error {}", rc));
    std::uint16_t portNumber = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), portNumber);
    if (port.empty() || ec != std::errc{} || end != port.data() + port.size()) {
        net::gf_netCleanup();
        throw std::runtime_error(fmt::format("getaddrinfo failed with error {}", kErrTypeNotFound));
    }
    g_rtListenSocket = net::gf_tcpSocket();
    if (g_rtListenSocket == net::kInvalidSocket) {
        const auto text = lf_lastErrorText();
        net::gf_netCleanup();
        throw std::runtime_error("socket failed with error " + text);
    }
    // POSIX sockets are blocking when made, so there is no mode to set.
    if (!net::gf_setReuseAddress(g_rtListenSocket))
        lf_serverFailed("setsockopt(SO_REUSEADDR) failed");
    // The application runs on this computer (the link is used only then): nobody else may connect.
    if (!net::gf_bind(g_rtListenSocket, portNumber, true))
        lf_serverFailed(fmt::format("Bind failed at port {} with error {}", port, lf_lastErrorText()));
    if (!net::gf_listen(g_rtListenSocket))
        lf_serverFailed("listen failed with error " + lf_lastErrorText());
}

namespace {
// A connection its peer has already closed (or reset) before it was taken.
bool lf_closedByPeer(net::SocketHandle client)
{
    char byte = 0;
    const long n = net::gf_peek(client, &byte, 1);
    return n == 0 || (n < 0 && net::gf_lastSocketError() != net::kErrWouldBlock);
}
} // namespace

bool waitForClient(bool waitUntilConnected)
{
    if (g_rtConnected.load())
        return false;
    net::SocketHandle client = net::kInvalidSocket;
    int taken = 0;
    int dead = 0;
    for (;;) {
        if (waitUntilConnected) {
            do {
                if (gf_stopping())
                    return false;
                taken = net::gf_accept(g_rtListenSocket, kRtStopPollMs, client);
            } while (taken == 0);
        } else {
            taken = net::gf_accept(g_rtListenSocket, 0, client);
        }
        if (taken != 1)
            return false;
        if (!lf_closedByPeer(client))
            break;
        net::gf_closeSocket(client);
        if (++dead >= kMaxDeadConnectionsPerLook && !waitUntilConnected)
            return false;
    }
    if (!net::gf_setNoDelay(client)) {
        const auto text = fmt::format("{} setsockopt failed with error {}", gf_utcClockText(), lf_lastErrorText());
        gf_logUnlessStopping("waitForClient interrupted: {}", text);
        net::gf_closeSocket(client);
        return false;
    }
    net::gf_setSendBuffer(client, kRtSendBufferBytes);
    lf_clearOutgoing();
    g_rtClientSocket = client;
    g_rtTakenAt = Clock::now();
    g_rtConnected.store(true);
    return true;
}

std::string rtReceive(bool* timedOut)
{
    if (timedOut != nullptr)
        *timedOut = false;
    std::string buffer(kRtReceiveBufferSize, '\0');
    const auto deadline = Clock::now() + std::chrono::milliseconds(g_rtReplyTimeoutMs.load());
    for (;;) {
        if (gf_stopping())
            return {};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            if (timedOut != nullptr)
                *timedOut = true;
            return {};
        }
        const int ready = net::gf_waitReadable(g_rtClientSocket, static_cast<int>(std::min<long long>(left, kRtStopPollMs)));
        if (ready == 0)
            continue;
        const long n = ready < 0 ? -1 : net::gf_receive(g_rtClientSocket, buffer.data(), buffer.size());
        if (n < 0) {
            if (!gf_stopping())
                gf_log("receive: {}", lf_lastErrorText());
            return {};
        }
        if (static_cast<std::size_t>(n) >= kRtReceiveBufferSize) {
            if (!gf_stopping())
                gf_log("receive: buffer overrun: {}", n);
            return {};
        }
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }
}

namespace {
// The link is lost: both log lines only while no stop is requested.
bool lf_dropLink(const std::string& why)
{
    if (!gf_stopping())
        g_sendFailedLines.log("sendDataPacket to RealTraffic failed: {}", why);
    g_rtConnected.store(false);
    net::gf_closeSocket(g_rtClientSocket);
    lf_clearOutgoing();
    if (!gf_stopping())
        g_sendFailedLines.log("RealTraffic client socket closed");
    return false;
}

// Hands the socket what it takes now; false on a failed send.
bool lf_sendQueued()
{
    for (;;) {
        if (g_rtSending.empty()) {
            if (g_rtWaiting.empty())
                return true;
            g_rtSending = std::move(g_rtWaiting.front().bytes);
            g_rtWaiting.pop_front();
        }
        const long n = net::gf_sendNow(g_rtClientSocket, g_rtSending.data(), g_rtSending.size());
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        g_rtSending.erase(0, static_cast<std::size_t>(n));
        g_rtStuckSince = {};
    }
}
} // namespace

std::size_t gf_rtQueuedBytes()
{
    std::size_t n = g_rtSending.size();
    for (const auto& l : g_rtWaiting)
        n += l.bytes.size();
    return n;
}

bool sendDataPacket(const std::string& line)
{
    std::string kind = lf_lineKind(line);
    const auto same = std::find_if(g_rtWaiting.begin(), g_rtWaiting.end(),
                                   [&](const OutLine& l) { return l.kind == kind; });
    if (same != g_rtWaiting.end())
        same->bytes = line;
    else
        g_rtWaiting.push_back({std::move(kind), line});
    if (!lf_sendQueued())
        return lf_dropLink(lf_lastErrorText());
    if (gf_rtQueuedBytes() == 0)
        return true;
    const auto now = Clock::now();
    if (g_rtStuckSince == Clock::time_point{})
        g_rtStuckSince = now;
    const auto silentMs = g_rtPeerSilentMs.load();
    if (now - g_rtStuckSince >= std::chrono::milliseconds(silentMs))
        return lf_dropLink(fmt::format("nothing read for {} s", silentMs / 1000.0));
    return true;
}

namespace {
// "level" as a whole number of 32 bits, 1 when missing; a number beyond that is as wrong as a text
// (converting it would be undefined).
std::int32_t lf_level(const nlohmann::json& doc)
{
    const auto it = doc.find("level");
    if (it == doc.end())
        return 1;
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    const bool inRange = it->is_number_unsigned()  ? it->get<std::uint64_t>() <= static_cast<std::uint64_t>(kMax)
                         : it->is_number_integer() ? it->get<std::int64_t>() >= kMin && it->get<std::int64_t>() <= kMax
                         : it->is_number_float()   ? it->get<double>() >= kMin && it->get<double>() <= kMax
                                                   : true; // not a number: get says so
    if (!inRange)
        throw std::out_of_range("\"level\" out of range");
    return it->get<std::int32_t>();
}
} // namespace

void lf_processRTVersion(const std::string& reply)
{
    auto setVersionText = [](const std::string& text) {
        {
            std::lock_guard lock(g_mainWindow.statusMutex);
            g_mainWindow.rtVersionText = text;
        }
        gf_repaintPanel();
    };
    if (reply.empty()) {
        gf_setStatus("No RealTraffic version received?", true);
        g_rtProfessional.store(false);
        return;
    }
    try {
        const auto doc = nlohmann::json::parse(reply);
        if (!doc.is_object()) {
            g_rtProfessional.store(false);
            setVersionText("");
            return;
        }
        const auto level = lf_level(doc);
        const auto version = doc.value("version", std::string{});
        const bool professional = level == kProfessionalLevel;
        g_rtProfessional.store(professional);
        setVersionText(fmt::format("RT {} edition: {}", professional ? "prof" : "stnd", version));
    } catch (const std::exception& e) {
        g_rtProfessional.store(false);
        setVersionText("");
        gf_log("{}: JSON parse failed: {}", "lf_processRTVersion", gf_logExcerpt(e.what()));
    }
}

void gf_waitForRealTraffic()
{
    if (!g_rtOnThisPc.load())
        return;
    gf_setStatus(fmt::format("Waiting for RealTraffic to connect to {} ...", kProgramName), true);
    gf_flushLog();
    gf_resetReaders();
    while (waitForClient(true)) {
        if (!sendDataPacket("Qs999=version\r\n"))
            continue; // gone already: the next one

        bool timedOut = false;
        const std::string reply = rtReceive(&timedOut);
        if (timedOut) {
            // A peer that connects and says nothing must not hold the run: the next one is taken.
            gf_setStatus(fmt::format("{} RealTraffic did not answer within {} s: waiting for the next connection",
                                     gf_utcClockText(), g_rtReplyTimeoutMs.load() / 1000.0),
                         true);
            g_rtConnected.store(false);
            net::gf_closeSocket(g_rtClientSocket);
            lf_clearOutgoing();
            continue;
        }
        lf_processRTVersion(reply);
        g_mainWindow.rtIndicator.store(true);
        gf_repaintPanel();
        g_rtNotConnectedYet.store(false);
        gf_log("RealTraffic connected");
        break;
    }
    gf_clearStatus();
}

void gf_sendSimTime(std::int64_t seconds)
{
    // The time line is for the professional edition alone, whoever calls.
    if (g_rtConnected.load() && g_rtProfessional.load() && seconds >= 1)
        sendDataPacket(fmt::format("Qs123={}\r\n", seconds * 1000));
}

std::string gf_userAcPosLine(const UserAcData& user)
{
    return fmt::format("Qs121={};{};{:.6f};{};{};{:.6f};{:.6f}\r\n", std::llround(user.pitch * 100000.0),
                       std::llround(user.bank * 100000.0), user.heading, std::llround(user.alt * 1000.0),
                       user.groundSpeed * 1000.0, user.lat * kDeg2Rad, user.lon * kDeg2Rad);
}

void gf_sendUserAcPos()
{
    if (!g_rtOnThisPc.load())
        return;
    const auto& user = g_userAcSnapshot;
    if (!(std::fabs(user.lat) > 0.0001 || std::fabs(user.lon) > 0.0001))
        return;
    if (g_rtConnected.load()) {
        if (sendDataPacket(gf_userAcPosLine(user)))
            return;
        g_mainWindow.rtIndicator.store(false);
        gf_repaintPanel();
        const auto lived = Clock::now() - g_rtTakenAt;
        const std::string gone =
            fmt::format("{} RealTraffic gone? Wait for RealTraffic to re-connect ...", gf_utcClockText());
        if (g_rtLossHandled && lived < std::chrono::milliseconds(g_rtShortConnectionMs.load())) {
            // The loss that came before already removed the traffic and reset the readers.
            g_shortConnectionLines.log("{} RealTraffic connection lost {:.1f} s after it was taken: live traffic kept",
                                       gf_utcClockText(), std::chrono::duration<double>(lived).count());
            gf_setStatus(gone, false);
            return;
        }
        if (!g_userClosed.load())
            lf_removeLiveTraffic();
        gf_resetReaders();
        g_rtLossHandled = true;
        gf_setStatus(gone, true);
        return;
    }
    if (g_exitReason.load() != ExitReason::NotYetSet)
        return;
    if (waitForClient(false)) {
        g_mainWindow.rtIndicator.store(true);
        gf_repaintPanel();
        gf_setStatus(fmt::format("{} RealTraffic re-connected", gf_utcClockText()), true);
        gf_clearStatus();
    }
}

void gf_closeRTSockets()
{
    g_rtConnected.store(false);
    lf_clearOutgoing();
    g_rtLossHandled = false;
    net::gf_closeSocket(g_rtClientSocket);
    const bool hadServer = g_rtListenSocket != net::kInvalidSocket;
    net::gf_closeSocket(g_rtListenSocket);
    if (hadServer)
        net::gf_netCleanup();
}

} // namespace qrv
