// The program's state as every run against the stand-in simulator starts: the log opened afresh in a
// temporary current folder that is also the data folder, the simulator side, the readers and the stop
// protocol reset, the window's state as after a restart, a traffic application on this PC with the
// parameters at their run values, and the link and both readers on free loopback ports.
#pragma once

#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/rt_state.h"
#include "foundation/stop.h"
#include "foundation/window_state.h"
#include "platform/net/net.h"
#include "support/temp_dir.h"
#include "traffic/realtraffic/udp_reader.h"
#include "traffic/simconnect/sim_client.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qrv::test {

// A port nothing listens on right now (bound to 0, read back and closed).
inline std::uint16_t lf_freePort(bool tcp)
{
    net::SocketHandle s = tcp ? net::gf_tcpSocket() : net::gf_udpSocket();
    net::gf_bind(s, 0, true);
    const std::uint16_t port = net::gf_localPort(s);
    net::gf_closeSocket(s);
    return port;
}

class RunStateTest : public testing::Test {
protected:
    void SetUp() override
    {
        gf_closeLogForTest();
        gf_openLog();
        gf_setDataFolder(dir.path());
        gf_resetSimConnectSide();
        gf_resetReaders();
        gf_resetStopState();
        g_mainWindow.resetForRestart();
        g_rtProfessional = false;
        g_rtOnThisPc = true;
        TESSARO.value = false;
        AUTO_RANGE.value = true;
        P3D_VERSION.value = 5;
        SIM_INSTALL_PATH.setValue("");
        tcpPort = lf_freePort(true);
        trafficPort = lf_freePort(false);
        weatherPort = lf_freePort(false);
        PORT_NUMBER.setValue(std::to_string(tcpPort));
    }

    TempDir dir;
    ScopedCwd cwd{dir.path()};
    std::uint16_t tcpPort = 0;
    std::uint16_t trafficPort = 0;
    std::uint16_t weatherPort = 0;
};

} // namespace qrv::test
