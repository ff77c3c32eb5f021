// A port the program needs is already taken by another program: the built program, started as a real
// process in a program folder of its own, says so on its console and ends with a non-zero exit code
// once the user closes it (SIGTERM stands for the close box); with the port free it ends with 0.
#include "marelby_config.h"
#include "support/temp_dir.h"
#include "support/time_bounds.h"
#include "tools/child_process.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qrv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint16_t kTrafficPort = 49005;
constexpr std::uint16_t kWeatherPort = 49004;

// A socket another program holds: UDP bound to every address, or TCP listening on loopback (port 0:
// a free one).
class HeldPort {
public:
    HeldPort(bool tcp, std::uint16_t port)
    {
        fd_ = ::socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(tcp ? INADDR_LOOPBACK : INADDR_ANY);
        held_ =
            fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && (!tcp || ::listen(fd_, 4) == 0);
        socklen_t n = sizeof a;
        if (held_ && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~HeldPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    bool held() const { return held_; }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    bool held_ = false;
    std::uint16_t port_ = 0;
};

bool lf_udpPortFree(std::uint16_t port)
{
    return HeldPort(false, port).held();
}

// The built program in a program folder: docs/, the demo data sets, the Zurich scenario, a simulator
// install path, the demo livery folder, no add-on airports scan; with the traffic application on this
// computer (its RealTraffic.jar) when the link is used.
class PortFaults : public ::testing::Test {
protected:
    void prepare(bool trafficApplicationHere, std::uint16_t linkPort)
    {
        for (const char* folder : {"docs", "scenarios", "run", "sim/Scenery", "config/Marelby_P3D"})
            fs::create_directories(dir / folder);
        fs::copy(fs::path(MARELBY_BINARY_DIR) / "program" / "input", dir / "input", fs::copy_options::recursive);
        fs::copy_file(fs::path(MARELBY_TEST_DATA) / ".." / ".." / "data" / "scenarios" / "lszh_parked.json",
                      dir / "scenarios" / "lszh_parked.json");
        writeFileBytes(dir / "config" / "Marelby_P3D" / "registry.txt",
                       fmt::format("HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v6\\SetupPath={}\n",
                                   (dir / "sim").string()));
        writeFileBytes(dir / "config" / "Marelby_P3D" / "parameters.xml",
                       fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><parameters>"
                                   "<parameter name=\"lfolder0\" value=\"{}\"/>"
                                   "<parameter name=\"SCAN_AIRPORTS\" value=\"false\"/>"
                                   "<parameter name=\"PORT_NUMBER\" value=\"{}\"/>"
                                   "</parameters></root>\n",
                                   (fs::path(MARELBY_TEST_DATA) / ".." / ".." / "data" / "liveries").string(),
                                   linkPort));
        if (trafficApplicationHere) {
            fs::create_directories(dir / "config" / "InsideSystems");
            writeFileBytes(dir / "config" / "InsideSystems" / "RealTraffic.jar", "");
        }
    }

    // Starts the program, waits until its console shows the text, closes it as the close box does
    // (SIGTERM) and gives its exit code; nullopt when the text never came.
    std::optional<int> runUntil(const std::string& text)
    {
        const ScopedCwd inFolder(dir.path());
        setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        const std::string program = builtProgram("marelby").string();
        EXPECT_TRUE(fs::exists(program)) << program;
        std::optional<int> code;
        ChildProcess marelby({program, "--headless"}, dir / "console.txt");
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_CONFIG_HOME");
        EXPECT_TRUE(marelby.started());
        if (!marelby.started())
            return code;
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(gf_boundMs(20'000, 60'000)));
        while (console().find(text) == std::string::npos && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50ms);
        const bool shown = console().find(text) != std::string::npos;
        marelby.terminate();
        const int status = marelby.wait();
        if (status >= 0 && shown)
            code = status;
        return code;
    }
    std::string console() const { return readFileBytes(dir / "console.txt"); }

    TempDir dir;
};

TEST_F(PortFaults, TheTrafficPortTakenSaysSoAndTheProgramEndsWithOne)
{
    if (!lf_udpPortFree(kWeatherPort))
        GTEST_SKIP() << "the weather port " << kWeatherPort << " is in use here (another run of the program?)";
    // Held by another program (or already by someone else: taken either way).
    const HeldPort traffic(false, kTrafficPort);
    prepare(false, 10747);
    const std::string message =
        "The Traffic Reader has stopped with error: bind to stream socket failed, error: 10048 Address already in use";
    const auto code = runUntil(message);
    ASSERT_TRUE(code.has_value()) << console();
    EXPECT_EQ(*code, 1) << console();
    EXPECT_NE(console().find("marelby: a run failed with READER ERROR (see Log.txt), exit code 1"), std::string::npos)
        << console();
    EXPECT_NE(readFileBytes(dir / "Log.txt").find("Exiting: READER ERROR\n"), std::string::npos);
}

// The link's port taken ends the run with the error on the console; the same port free, the run waits
// for the traffic application until the user closes, and the program ends with 0.
TEST_F(PortFaults, TheLinkPortTakenSaysSoAndTheProgramEndsWithOneAndWithItFreeWithZero)
{
    std::uint16_t port = 0;
    {
        const HeldPort link(true, 0);
        ASSERT_TRUE(link.held());
        port = link.port();
        prepare(true, port);
        const auto code =
            runUntil(fmt::format("ERROR Bind failed at port {} with error 10048 Address already in use", port));
        ASSERT_TRUE(code.has_value()) << console();
        EXPECT_EQ(*code, 1) << console();
        EXPECT_NE(console().find("marelby: a run failed with SYSTEM ERROR (see Log.txt), exit code 1"),
                  std::string::npos)
            << console();
    }
    fs::remove(dir / "console.txt");
    const auto code = runUntil("Waiting for RealTraffic to connect to Marelby_P3D ...");
    ASSERT_TRUE(code.has_value()) << console();
    EXPECT_EQ(*code, 0) << console();
    EXPECT_EQ(console().find("ERROR"), std::string::npos) << console();
    EXPECT_EQ(console().find("marelby: a run failed"), std::string::npos) << console();
}

} // namespace
} // namespace qrv::test
