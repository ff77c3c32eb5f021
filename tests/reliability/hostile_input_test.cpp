// Floods of hostile datagrams on real loopback sockets into the real reader threads: whatever comes,
// Log.txt grows by a few lines a minute per kind of complaint, each quoting a short excerpt, the count
// of the rest written once the minute is over, the file valid UTF-8 throughout, and nothing of a
// hostile size queued for the engine.
#include "foundation/log.h"
#include "foundation/parameter_controls.h"
#include "foundation/rt_state.h"
#include "foundation/stop.h"
#include "foundation/text_encoding.h"
#include "foundation/window_state.h"
#include "platform/net/net.h"
#include "platform/ui/headless.h"
#include "support/log_capture.h"
#include "traffic/engine/traffic_queue.h"
#include "traffic/realtraffic/qnh_reader.h"
#include "traffic/realtraffic/traffic_reader.h"
#include "traffic/realtraffic/udp_reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace qrv {
namespace {

using namespace std::chrono_literals;

const LatLon kZurich{47.4647, 8.5492};

// A report of an airborne A320 near Zurich with one field replaced.
std::string lf_report(std::size_t field, const std::string& value, std::uint32_t hexid = 4921033)
{
    std::vector<std::string> f = {"RTTFC", std::to_string(hexid), "47.4612", "8.5534", "3175", "-704", "1", "140.6",
                                  "161", "SWR18K", "A320", "HB-JLT", "LHR", "ZRH", "1734552000.25", "0", "0",
                                  "adsb_icao", "0", "0", "168", "0", "0", "-1.4", "0", "141.9", "0", "0", "A3"};
    f[field] = value;
    std::string line;
    for (std::size_t i = 0; i < f.size(); ++i)
        line += (i ? "," : "") + f[i];
    return line;
}

struct Flood {
    const char* name;
    bool weather;                                 // to the weather reader, else to the traffic reader
    std::function<std::string(int)> datagram;     // the i-th datagram
    const char* kind;                             // the complaint; nullptr: nothing may be logged
    const char* line = kind;                      // what each of its lines holds
};

class HostileInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui_ = std::make_shared<ui::HeadlessUi>();
        ui::setBackend(ui_);
        g_mainWindowHandle.store(ui_->createTopWindow("Marelby_P3D", ui::Rect{0, 0, 880, 600}));
        gf_resetStopState();
        gf_resetReaders();
        g_rtOnThisPc.store(true);
        g_trafficReader.setReferencePosition(kZurich);
        g_trafficReader.setParkAirport({true, kZurich, 1416.0});
        g_trafficRangeNm.store(40.0);
        std::lock_guard lock(g_trafficMutex);
        g_trafficQueue.clear();
        g_trafficGate = true;
    }
    void TearDown() override
    {
        {
            std::lock_guard lock(g_trafficMutex);
            g_trafficGate = false;
            g_trafficQueue.clear();
        }
        g_rtOnThisPc.store(false);
        g_mainWindowHandle.store(ui::kNoWindow);
        ui::setBackend(nullptr);
    }

    test::LogCapture log_;
    std::shared_ptr<ui::HeadlessUi> ui_;
};

TEST_F(HostileInput, FloodsOfBadDatagramsCostAFewShortLinesAMinute)
{
    constexpr int kDatagrams = 3000;
    const std::string big(8000, 'x');
    std::string cp1252(8000, '\xE9');
    const Flood floods[] = {
        {"8 kB weather without QNH", true, [&](int i) { return fmt::format(R"({{"ICAO":"LSZH","n":{},"pad":"{}"}})", i, big); },
         "no QNH"},
        {"8 kB QNH text", true, [&](int) { return R"({"QNH":")" + big + R"("})"; }, "QNH string parse error"},
        {"8 kB of code page 1252, not JSON", true, [&](int) { return cp1252; }, "weather datagram exception",
         "Exception "},
        {"8 kB bad field in a report", false, [&](int) { return lf_report(5, big); }, "exception in processLineSub"},
        {"20 kB datagrams", false, [&](int) { return std::string(20000, 'R'); }, "buffer overrun"},
        {"8 kB call signs", false, [&](int i) { return lf_report(9, big, 4921100 + i); }, nullptr},
    };
    for (const Flood& flood : floods) {
        SCOPED_TRACE(flood.name);
        gf_resetLogLimiters();
        log_.mark();
        UdpReader& reader = flood.weather ? static_cast<UdpReader&>(g_qnhReader) : g_trafficReader;
        reader.stopFlag.store(false);
        reader.boundPort.store(0);
        reader.datagramCount.store(0);
        reader.oversizedCount.store(0);
        std::thread thread([&flood] {
            if (flood.weather)
                lf_qnhReaderThread(0);
            else
                lf_trafficReaderThread(0, true);
        });
        for (int i = 0; i < 500 && reader.boundPort.load() == 0; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_NE(reader.boundPort.load(), 0);

        auto sender = net::gf_udpSocket();
        const auto arrived = [&reader] { return reader.datagramCount.load() + reader.oversizedCount.load(); };
        for (int i = 0; i < kDatagrams; ++i) {
            const std::string d = flood.datagram(i);
            net::gf_sendTo(sender, d.data(), d.size(), "127.0.0.1", reader.boundPort.load());
            // Let the reader keep up, mostly (a slow build's reader lags far behind a sender at full
            // speed, and the socket's buffer holds only so many): at most a few dozen ahead, waiting a
            // little for it (a datagram lost on the way does not stop the flood).
            for (int wait = 0; wait < 20 && static_cast<std::int64_t>(i + 1) - arrived() > 16; ++wait)
                std::this_thread::sleep_for(1ms);
        }
        net::gf_closeSocket(sender);
        // Until nothing more arrives.
        std::uint32_t seen = 0;
        for (int quiet = 0; quiet < 20;) {
            std::this_thread::sleep_for(10ms);
            const std::uint32_t now = reader.datagramCount.load() + reader.oversizedCount.load();
            quiet = now == seen ? quiet + 1 : 0;
            seen = now;
        }
        reader.stopFlag.store(true);
        thread.join();
        ASSERT_GT(seen, 100u) << "the flood did not arrive";

        // The minute is over: the count of the rest is written.
        gf_summariseLogLimiters(LogLimiter::Clock::now() + 61s);
        const auto lines = log_.newLines();
        std::size_t complaints = 0, bytes = 0;
        std::string summary;
        for (const std::string& line : lines) {
            bytes += line.size() + 1;
            EXPECT_TRUE(gf_isValidUtf8(line)) << line.substr(0, 100);
            EXPECT_LE(line.size(), 512u) << line.substr(0, 100);
            if (flood.kind != nullptr && line.find(std::string(flood.kind) + ": ") == 0 &&
                line.find(" more like this in ") != std::string::npos)
                summary = line;
            else if (flood.kind != nullptr && line.find(flood.line) != std::string::npos)
                ++complaints;
        }
        std::printf("%s: %u datagrams, %zu log lines, %zu bytes\n", flood.name, seen, lines.size(), bytes);
        if (flood.kind == nullptr) {
            for (const std::string& line : lines)
                EXPECT_EQ(line.find("exception"), std::string::npos) << line.substr(0, 100);
            std::lock_guard lock(g_trafficMutex);
            EXPECT_TRUE(g_trafficQueue.empty());
            EXPECT_TRUE(std::all_of(g_trafficReader.callsigns.begin(), g_trafficReader.callsigns.end(),
                                    [](const std::string& cs) { return cs.size() <= 16; }));
            continue;
        }
        EXPECT_EQ(complaints, 20u);
        EXPECT_EQ(summary.rfind(fmt::format("{}: {} more like this in ", flood.kind, seen - 20), 0), 0u) << summary;
        EXPECT_LT(bytes, 16u * 1024u) << seen << " datagrams";
    }
    // The whole log is UTF-8.
    EXPECT_TRUE(gf_isValidUtf8(test::readFileBytes(log_.folder() / "Log.txt")));
}

} // namespace
} // namespace qrv
