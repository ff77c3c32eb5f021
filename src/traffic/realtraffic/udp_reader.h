// The receiving side of the traffic application's two UDP streams: the reader base with its socket and
// receive loop, the thread bodies, the watchdog of the panel's reader states and the reset between runs.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/net.h"

namespace qrv {

inline constexpr std::uint16_t kTrafficPort = 49005;
inline constexpr std::uint16_t kWeatherPort = 49004;
inline constexpr std::size_t kReceiveBufferSize = 16384;
inline constexpr int kReceiveTimeoutMs = 1000;

// Reader states shown on the panel.
inline constexpr std::int32_t kReaderReceiving = 1;
inline constexpr std::int32_t kReaderStale = 2;
inline constexpr std::int32_t kReaderStopped = 3;

class UdpReader {
public:
    UdpReader() = default;
    UdpReader(const UdpReader&) = delete;
    UdpReader& operator=(const UdpReader&) = delete;
    virtual ~UdpReader();
    // Handles the current datagram.
    virtual void processLine() = 0;
    // Called once by receiveLoop when it ends because the stop flag was seen.
    virtual void onStopped() = 0;

    // Each throws std::runtime_error with the reader's message on failure.
    void startWsa();
    void createSocket();
    void bindSocket(std::uint16_t port, bool local);
    // Returns when the stop flag was seen; throws on a receive error.
    void receiveLoop(bool rtOnThisPc);
    // Closes a valid socket and marks it invalid.
    void closeSocket();

    std::string_view datagram; // the current datagram, valid only during processLine
    std::atomic<bool> stopFlag{false};
    std::atomic<std::uint32_t> datagramCount{0}; // datagrams handed to processLine
    std::uint32_t lastSeenCount = 0;             // the watchdog's previous reading
    bool watchdogReceiving = true;               // the watchdog's receiving flag
    std::atomic<std::uint32_t> oversizedCount{0}; // datagrams dropped for not fitting the buffer
    std::array<char, kReceiveBufferSize + 1> buffer{};
    std::string previousDatagram; // for the duplicate test when the sender is on another computer
    net::SocketHandle socket = net::kInvalidSocket;
    std::atomic<std::uint16_t> boundPort{0}; // the local port once bound (0 picks a free one)
};

// Thread bodies, started by the run for every run.
void lf_trafficReaderThread(std::uint16_t port, bool rtOnThisPc);
void lf_qnhReaderThread(std::uint16_t port);

// The watchdog: marks a reader stale when no datagram came since the previous check.
void gf_checkReaders();
// Readers' state for a new run: data time 0, no callsigns, stop flags cleared, QNH 1013, counters 0.
void gf_resetReaders();

// Panel repaint after a state change.
void lf_repaintReaderStates();

} // namespace qrv
