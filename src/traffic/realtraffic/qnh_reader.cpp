// The weather reader's instance and thread; its datagrams are read by the weather datagram parser.
#include "traffic/realtraffic/qnh_reader.h"

#include "foundation/log.h"
#include "foundation/rt_state.h"
#include "foundation/window_state.h"
#include "traffic/realtraffic/reader_thread.h"

namespace qrv {

QnhReader g_qnhReader;

QnhReader::~QnhReader() = default;

void QnhReader::onStopped() { gf_log("QNH Reader has stopped"); }

void lf_qnhReaderThread(std::uint16_t port)
{
    lf_runReaderThread(g_qnhReader, "QNH Reader", port, g_rtOnThisPc.load(),
                       [](std::int32_t state) { g_mainWindow.weatherReaderState.store(state); });
}

} // namespace qrv
