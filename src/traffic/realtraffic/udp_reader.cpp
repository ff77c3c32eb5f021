// The reader base: socket set-up, the receive loop with its duplicate test, and the common thread body.
#include "traffic/realtraffic/udp_reader.h"

#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "foundation/log.h"
#include "foundation/parameter_controls.h"
#include "foundation/stop.h"
#include "platform/ui/controls.h"
#include "traffic/realtraffic/reader_thread.h"
#include "traffic/realtraffic/socket_error_text.h"

namespace qrv {

namespace {
// The socket library is cleaned up once, when the first reader thread of the process ends.
std::atomic<bool> s_socketLibraryCleaned{false};
// A flood of oversized datagrams costs a few lines a minute (both readers count into one kind).
LogLimiter g_overrunLines{"buffer overrun"};
} // namespace

UdpReader::~UdpReader() = default;

void UdpReader::startWsa()
{
    // The start-up call returns its error code itself, whereas the socket calls below report
    // theirs through gf_lastSocketError.
    int code = net::gf_netStartup();
    if (code != 0) throw std::runtime_error(fmt::format("WSA startup error: {}", code));
}

void UdpReader::createSocket()
{
    socket = net::gf_udpSocket();
    if (socket == net::kInvalidSocket)
        throw std::runtime_error(fmt::format("failed to create the socket, error: {}",
                                             gf_winsockErrorText(net::gf_lastSocketError())));
}

void UdpReader::bindSocket(std::uint16_t port, bool local)
{
    if (!net::gf_bind(socket, port, local))
        throw std::runtime_error(fmt::format("bind to stream socket failed, error: {}",
                                             gf_winsockErrorText(net::gf_lastSocketError())));
    // Asked of the socket, not copied from the argument, because port 0 lets the system choose the
    // port.
    boundPort.store(net::gf_localPort(socket));
}

void UdpReader::closeSocket()
{
    // The exit action also gets here when start-up failed before a socket existed, hence the test.
    if (socket != net::kInvalidSocket) net::gf_closeSocket(socket);
}

void UdpReader::receiveLoop(bool rtOnThisPc)
{
    // Without a timeout a silent sender would block the receive call, and stopFlag would not be
    // seen until the next datagram.
    net::gf_setReceiveTimeout(socket, kReceiveTimeoutMs);
    while (!stopFlag.load()) {
        long n = net::gf_receiveDatagram(socket, buffer.data(), kReceiveBufferSize);
        // 16383 bytes are the most that is accepted: a result of 16384 may be a cut-off datagram
        // and counts as oversized. An empty datagram (n is 0) matches no branch and is ignored.
        if (n >= 1 && n < static_cast<long>(kReceiveBufferSize)) {
            buffer[static_cast<std::size_t>(n)] = '\0';
            std::string_view data(buffer.data(), static_cast<std::size_t>(n));
            bool duplicate = false;
            if (!rtOnThisPc) {
                // From another computer every datagram may arrive twice; from this one it cannot.
                duplicate = data == previousDatagram;
                // Only the last accepted datagram is remembered: of A, A, B, A the second A is
                // dropped and the last one is processed. The text is copied because the view
                // points into the buffer, which the next receive overwrites.
                if (!duplicate) previousDatagram.assign(data);
            }
            if (!duplicate) {
                datagram = data;
                // Duplicates don't reach this count, so to the watchdog they are no sign of new
                // data.
                datagramCount.fetch_add(1);
                processLine();
                datagram = {};
            }
        } else if (n >= static_cast<long>(kReceiveBufferSize)) {
            // Too long for the buffer: dropped and counted, the reader goes on.
            oversizedCount.fetch_add(1);
            if (!gf_stopping()) g_overrunLines.log("buffer overrun: {} bytes", n);
        } else if (n < 0) {
            int code = net::gf_lastSocketError();
            if (code == net::kErrInterrupted || code == net::kErrWouldBlock || code == net::kErrTimedOut) continue;
            // An error that arrives while stopping counts as a normal end and still leads to
            // onStopped. The throw below skips the shutdown and onStopped, and the exit action
            // closes the socket instead.
            if (stopFlag.load()) break;
            throw std::runtime_error(fmt::format("receive error: {}", gf_winsockErrorText(code)));
        }
    }
    if (socket != net::kInvalidSocket) {
        net::gf_shutdownBoth(socket);
        net::gf_closeSocket(socket);
    }
    onStopped();
}

void lf_repaintReaderStates() { ui::invalidate(g_mainWindowHandle.load(), kPanelRect, true); }

void lf_runReaderThread(UdpReader& reader, const std::string& name, std::uint16_t port, bool rtOnThisPc,
                        const std::function<void(std::int32_t)>& setStates)
{
    // Its destructor runs after the try block and its handlers, so the states end as stopped on
    // success and failure alike. The socket is closed before the library clean-up because closing
    // needs the library. Exceptions are swallowed, since one leaving a destructor would end the
    // process.
    struct ExitAction {
        UdpReader& reader;
        const std::string& name;
        const std::function<void(std::int32_t)>& setStates;
        ~ExitAction()
        {
            try {
                reader.closeSocket();
                if (!s_socketLibraryCleaned.exchange(true)) net::gf_netCleanup();
                setStates(kReaderStopped);
                lf_repaintReaderStates();
                gf_logIndented("{} disconnected", name);
            } catch (...) {
            }
        }
    } exitAction{reader, name, setStates};

    // The order is fixed: the library must be up before a socket exists, and the state becomes
    // receiving only once the port is bound. A failure in any step goes to gf_readerStopped with
    // its message.
    try {
        reader.startWsa();
        reader.createSocket();
        reader.bindSocket(port, rtOnThisPc);
        setStates(kReaderReceiving);
        lf_repaintReaderStates();
        gf_logIndented("{} connected", name);
        reader.receiveLoop(rtOnThisPc);
    } catch (const std::exception& e) {
        gf_readerStopped(name, e.what());
    } catch (...) {
        gf_readerStopped(name, "Unknown exception");
    }
}

} // namespace qrv
