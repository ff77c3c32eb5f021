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
#include <cmath>
#include <stdexcept>

namespace qrv {

net::SocketHandle g_rtListenSocket = net::kInvalidSocket;
net::SocketHandle g_rtClientSocket = net::kInvalidSocket;
std::atomic<bool> g_rtConnected{false};
std::atomic<bool> g_rtNotConnectedYet{true};

namespace {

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

bool waitForClient(bool waitUntilConnected)
{
    if (g_rtConnected.load())
        return false;
    net::SocketHandle client = net::kInvalidSocket;
    int taken = 0;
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
    if (!net::gf_setNoDelay(client)) {
        const auto text = fmt::format("{} setsockopt failed with error {}", gf_utcClockText(), lf_lastErrorText());
        gf_logUnlessStopping(fmt::format("waitForClient interrupted: {}", text));
        net::gf_closeSocket(client);
        return false;
    }
    g_rtClientSocket = client;
    g_rtConnected.store(true);
    return true;
}

std::string rtReceive()
{
    std::string buffer(kRtReceiveBufferSize, '\0');
    for (;;) {
        if (gf_stopping())
            return {};
        const int ready = net::gf_waitReadable(g_rtClientSocket, kRtStopPollMs);
        if (ready == 0)
            continue;
        const long n = ready < 0 ? -1 : net::gf_receive(g_rtClientSocket, buffer.data(), buffer.size());
        if (n < 0) {
            if (!gf_stopping())
                gf_log(fmt::format("receive: {}", lf_lastErrorText()));
            return {};
        }
        if (static_cast<std::size_t>(n) >= kRtReceiveBufferSize) {
            if (!gf_stopping())
                gf_log(fmt::format("receive: buffer overrun: {}", n));
            return {};
        }
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }
}

bool sendDataPacket(const std::string& line)
{
    if (net::gf_send(g_rtClientSocket, line.data(), line.size()) == static_cast<long>(line.size()))
        return true;
    const auto text = lf_lastErrorText();
    if (!gf_stopping())
        gf_log(fmt::format("sendDataPacket to RealTraffic failed: {}", text));
    g_rtConnected.store(false);
    net::gf_closeSocket(g_rtClientSocket);
    if (!gf_stopping())
        gf_log("RealTraffic client socket closed");
    return false;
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
        gf_log(fmt::format("{}: JSON parse failed: {}", "lf_processRTVersion", e.what()));
    }
}

void gf_waitForRealTraffic()
{
    if (!g_rtOnThisPc.load())
        return;
    gf_setStatus(fmt::format("Waiting for RealTraffic to connect to {} ...", kProgramName), true);
    gf_flushLog();
    gf_resetReaders();
    if (waitForClient(true)) {
        sendDataPacket("Qs999=version\r\n");
        lf_processRTVersion(rtReceive());
        g_mainWindow.rtIndicator.store(true);
        gf_repaintPanel();
        g_rtNotConnectedYet.store(false);
        gf_log("RealTraffic connected");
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
        if (!g_userClosed.load())
            lf_removeLiveTraffic();
        gf_resetReaders();
        gf_setStatus(fmt::format("{} RealTraffic gone? Wait for RealTraffic to re-connect ...", gf_utcClockText()),
                     true);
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
    net::gf_closeSocket(g_rtClientSocket);
    const bool hadServer = g_rtListenSocket != net::kInvalidSocket;
    net::gf_closeSocket(g_rtListenSocket);
    if (hadServer)
        net::gf_netCleanup();
}

} // namespace qrv
