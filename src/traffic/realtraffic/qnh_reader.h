// The weather reader: the UDP stream of QNH datagrams. Its datagram format is read by processLine,
// which lives with the weather datagram parser.
#pragma once

#include <atomic>
#include <cstdint>

#include "traffic/realtraffic/udp_reader.h"

namespace qrv {

class QnhReader : public UdpReader {
public:
    ~QnhReader() override;
    void processLine() override;
    void onStopped() override;

    std::atomic<std::int32_t> lastQnh{0}; // hPa, the last published QNH
};

extern QnhReader g_qnhReader;

} // namespace qrv
