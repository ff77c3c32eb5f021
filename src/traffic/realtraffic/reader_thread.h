// The thread body that both readers share (internal to the readers).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "traffic/realtraffic/udp_reader.h"

namespace qrv {

// Sets up the socket, sets the states to receiving, runs the receive loop, reports an error to the
// stop protocol; on every way out closes the socket and sets the states to stopped.
void lf_runReaderThread(UdpReader& reader, const std::string& name, std::uint16_t port, bool rtOnThisPc,
                        const std::function<void(std::int32_t)>& setStates);

} // namespace qrv
