// rtfeed's UDP side on real loopback sockets: the traffic file replayed in order with its data times
// shifted to now at the recorded pace (sped up here), and the weather datagrams the program reads.
#include "platform/net/net.h"
#include "support/temp_dir.h"
#include "tools/child_process.h"
#include "traffic/realtraffic/weather_datagram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace qrv {
namespace {

using namespace std::chrono;

// Runs the built rtfeed program as a child process and checks what arrives on two UDP sockets that
// the test owns, one for traffic and one for weather. The sockets are bound first, because their
// system-chosen port numbers go onto the command line. Traffic records are split at the commas and
// compared field by field, weather datagrams as text. Commands go in with send, and the log is
// read once the program has ended.
struct Receiver {
    net::SocketHandle s = net::gf_udpSocket();
    Receiver() { net::gf_bind(s, 0, true); }
    ~Receiver() { net::gf_closeSocket(s); }
    std::uint16_t port() const { return net::gf_localPort(s); }
    // The next datagram, empty after the time-out.
    std::string next(int timeoutMs = 10000)
    {
        net::gf_setReceiveTimeout(s, timeoutMs);
        std::string buf(16384, '\0');
        const long n = net::gf_receiveDatagram(s, buf.data(), buf.size());
        // A time-out or error gives a negative count, which must become an empty string instead of
        // a huge size after the cast.
        buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buf;
    }
};

// Empty fields are kept so that positions stay fixed: "a,,b" gives three fields, a trailing comma
// adds an empty last one, and an empty line gives one empty field.
std::vector<std::string> lf_fields(const std::string& line)
{
    std::vector<std::string> f;
    std::size_t start = 0;
    for (auto c = line.find(','); ; c = line.find(',', start)) {
        f.push_back(line.substr(start, c == std::string::npos ? c : c - start));
        if (c == std::string::npos)
            return f;
        start = c + 1;
    }
}

TEST(Rtfeed, ReplaysTrafficAtThePaceShiftedToNowAndSendsWeather)
{
    test::TempDir dir;
    const std::string a = "TFC,4920852,47.45,8.55,2000,-500,,90,150,SWR1,A320,HB-JLT,,,1000.000,,,adsb,,,-1,,,0,,-1,,,";
    const std::string b = "TFC,4920852,47.45,8.56,1900,-500,,90,150,SWR1,A320,HB-JLT,,,1002.500,,,adsb,,,-1,,,0,,-1,,,";
    const std::string c = "TFC,33731,47.46,8.54,0,0,,180,12,CAI3208,B738,,,,1004.000,,,adsb,,,-1,,,0,,-1,,,";
    test::writeFileBytes(dir / "traffic.txt", "# a comment\n" + a + "\r\n\nTFC,1,2\n" + b + "\n" + c + "\n");

    Receiver traffic, weather;
    const auto startedAt = duration<double>(system_clock::now().time_since_epoch()).count();
    test::ChildProcess feed({test::builtProgram("rtfeed").string(), "--traffic", (dir / "traffic.txt").string(),
                             "--speed", "10", "--traffic-port", std::to_string(traffic.port()), "--weather-port",
                             std::to_string(weather.port()), "--qnh", "2992", "--weather-every", "30", "--no-tcp"},
                            dir / "rtfeed.log");
    ASSERT_TRUE(feed.started());

    std::vector<std::string> got;
    for (int i = 0; i < 3; ++i)
        got.push_back(traffic.next());
    ASSERT_EQ(got.size(), 3u);
    std::vector<double> times;
    const std::vector<std::string> sentLines{a, b, c};
    for (std::size_t i = 0; i < got.size(); ++i) {
        auto want = lf_fields(sentLines[i]);
        auto have = lf_fields(got[i]);
        // A timed-out receive is an empty string, which splits into one field, so it stops the
        // test here before index 14 is read.
        ASSERT_EQ(have.size(), 29u) << got[i];
        times.push_back(std::strtod(have[14].c_str(), nullptr));
        want[14] = have[14] = "";
        EXPECT_EQ(have, want) << "only the data time changes";
    }
    // Shifted to now, with the recorded gaps divided by the speed factor.
    EXPECT_GE(times[0], startedAt - 1.0);
    EXPECT_LE(times[0], startedAt + 60.0);
    // Recorded gaps of 2.5 s and 4 s at speed 10 become 0.25 s and 0.40 s.
    EXPECT_NEAR(times[1] - times[0], 0.25, 0.0015);
    EXPECT_NEAR(times[2] - times[0], 0.40, 0.0015);

    // The first weather datagram goes out at once; a command sends another one.
    const auto first = weather.next();
    EXPECT_EQ(first, R"({"ICAO":"ZZZZ","QNH":2992})");
    EXPECT_EQ(gf_qnhFromDatagram(first), 1013);
    // Periodic datagrams are 30 s apart and the receiver waits 10 s, so the next one to arrive is
    // this command's.
    feed.send(R"(weather {"QNH":"1009"})");
    EXPECT_EQ(weather.next(), R"({"QNH":"1009"})");

    feed.send("quit");
    EXPECT_EQ(feed.wait(), 0);
    const auto log = test::readFileBytes(dir / "rtfeed.log");
    EXPECT_NE(log.find("traffic file line 4 has no data time in field 14, skipped"), std::string::npos) << log;
    EXPECT_NE(log.find("traffic: 3 datagrams sent, replay done"), std::string::npos) << log;
    EXPECT_NE(log.find("rtfeed ended"), std::string::npos) << log;
}

TEST(Rtfeed, RefusesBadOptions)
{
    test::TempDir dir;
    // No quit is sent to these runs, so the program has to end by itself with a non-zero code.
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"--speed", "0"}, {"--tcp-port", "70000"}, {"--bogus"}, {"--traffic", "/nonexistent/file"}}) {
        std::vector<std::string> args{test::builtProgram("rtfeed").string()};
        args.insert(args.end(), bad.begin(), bad.end());
        test::ChildProcess feed(args, dir / "err.log");
        EXPECT_NE(feed.wait(), 0) << bad[0];
    }
}

} // namespace
} // namespace qrv
