// The weather datagram's QNH: both forms, the conversion from inches of mercury, the clamp, the
// publication rule and every kind of bad datagram, with the log line each one leaves.
#include "traffic/realtraffic/weather_datagram.h"

#include "foundation/log.h"
#include "foundation/rt_state.h"
#include "foundation/window_state.h"
#include "support/temp_dir.h"
#include "tools/child_process.h"
#include "traffic/realtraffic/qnh_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <string>
#include <vector>

namespace qrv {
namespace {

// The log is a real file, Log.txt, in the current directory. The members are built before SetUp
// runs, so the log opens inside the temporary directory, and TearDown closes it before that
// directory goes away.
class WeatherDatagramTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Closes a log that an earlier test in the process may have left open, so that the next
        // line opens a new one in this test's directory.
        gf_closeLogForTest();
        gf_openLog();
        // Throws away whatever opening the log wrote, so that a test's first newLog() returns only
        // its own lines.
        newLog();
        g_qnh = kStandardQnhHpa;
        g_mainWindow.qnh = 0;
        // The tests below use 1 for receiving, 2 for stale and 3 for stopped.
        g_mainWindow.weatherReaderState = 1;
    }
    void TearDown() override { gf_closeLogForTest(); }

    // What was logged since the last call.
    std::string newLog()
    {
        // The flush must come before the read, or lines still waiting to be written would turn up
        // in a later call. logStart is the file offset up to which the log has been returned.
        gf_flushLog();
        const auto all = test::readFileBytes("Log.txt");
        auto out = all.substr(logStart);
        logStart = all.size();
        return out;
    }

    // The order matters: cwd is built from dir, and as the later member it is destroyed first, so
    // the process leaves the directory before it is removed.
    test::TempDir dir;
    test::ScopedCwd cwd{dir.path()};
    std::size_t logStart = 0;
};

TEST_F(WeatherDatagramTest, ValuesInBothFormsAndUnits)
{
    struct Case {
        std::string datagram;
        std::int32_t qnh;
    };
    // Values up to 1100 are taken as hPa, larger ones as hundredths of an inch of mercury, and the
    // result is rounded and held within 900 to 1100. So 3100 gives 3100 x 0.33865307 = 1049.8,
    // hence 1050, while 1100 stays and 1101 drops to the lower limit. A string is read up to its
    // first non-digit, as in "1009hPa".
    const std::vector<Case> cases{
        {R"({"ICAO":"LSZH","QNH":1020,"temp":4})", 1020},
        {R"({"QNH":2992})", 1013}, // 1013.25 inHg/100
        {R"({"QNH":3100})", 1050},
        {R"({"QNH":5000})", 1100}, // 1693, clamped
        {R"({"QNH":850})", 900},
        {R"({"QNH":-5})", 900},
        {R"({"QNH":1100})", 1100},
        {R"({"QNH":1101})", 900},   // 372.86 -> 373, clamped
        {R"({"QNH":1013.5})", 1014}, // half away from zero
        {R"({"QNH":1012.4})", 1012},
        {R"({"QNH":2991.9})", 1013},
        {R"({"QNH":"1009"})", 1009},
        {R"({"QNH":"1009hPa"})", 1009},
        {R"({"QNH":"2992"})", 1013},
        {R"({"QNH":"-12"})", 900},
        {R"({"QNH":2147483647})", 1100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gf_qnhFromDatagram(c.datagram), std::optional<std::int32_t>(c.qnh)) << c.datagram;
    }
    // Clamping is silent: none of these datagrams leaves a log line.
    EXPECT_EQ(newLog(), "");
}

TEST_F(WeatherDatagramTest, BadDatagramsLogOneLineAndGiveNothing)
{
    struct Case {
        std::string datagram;
        std::string logStart; // beginning of the one logged line
    };
    // There are three kinds of failure. A missing QNH or one that is neither number nor string
    // logs "no QNH". A string must begin with a digit or a minus sign and fit 32 bits, so a
    // leading blank or plus sign is refused. Broken JSON, a top-level array and numbers beyond 32
    // bits end in an exception that is caught and logged. The integer 2147483647 is accepted in
    // the test above; only its decimal form fails.
    const std::vector<Case> cases{
        {R"({"temp":4})", R"(no QNH {"temp":4})"},
        {R"({"QNH":null})", R"(no QNH {"QNH":null})"},
        {R"({"QNH":{}})", R"(no QNH {"QNH":{}})"},
        {R"({"QNH":[]})", R"(no QNH {"QNH":[]})"},
        {R"({"QNH":true})", R"(no QNH {"QNH":true})"},
        {R"({"QNH":[1013]})", R"(no QNH {"QNH":[1013]})"},
        {R"({"QNH":{"v":1}})", R"(no QNH {"QNH":{"v":1}})"},
        {R"({"QNH":"hPa1009"})", R"(==> QNH string parse error: hPa1009 in {"QNH":"hPa1009"})"},
        {R"({"QNH":" 1009"})", R"(==> QNH string parse error:  1009 in {"QNH":" 1009"})"},
        {R"({"QNH":"+1009"})", R"(==> QNH string parse error: +1009 in {"QNH":"+1009"})"},
        {R"({"QNH":"99999999999"})", R"(==> QNH string parse error: 99999999999 in)"},
        {R"({"QNH":""})", R"(==> QNH string parse error:  in {"QNH":""})"},
        {"QNH=1013", "Exception "},
        {R"([{"QNH":1013}])", "Exception "},
        {R"({"QNH":1013} x)", "Exception "},
        {R"({"QNH":1013 /* c */})", "Exception "},
        {R"({"QNH":1e20})", "Exception "},
        {R"({"QNH":-1e300})", "Exception "},
        {R"({"QNH":2147483648})", "Exception "},
        {R"({"QNH":-2147483649})", "Exception "},
        {R"({"QNH":18446744073709551615})", "Exception "},
        {R"({"QNH":2147483647.0})", "Exception "}, // 2^31 in single precision
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gf_qnhFromDatagram(c.datagram), std::nullopt) << c.datagram;
        const auto log = newLog();
        // rfind with position 0 can match only at the start, so this tests the beginning of the
        // line without searching the rest.
        EXPECT_EQ(log.rfind(c.logStart, 0), 0u) << c.datagram << " logged: " << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        // The exception's own text is not compared; it is enough that the line ends with the full
        // datagram.
        if (c.logStart == "Exception ") {
            EXPECT_NE(log.find(", in " + c.datagram + "\n"), std::string::npos) << log;
        }
    }
}

TEST_F(WeatherDatagramTest, DeepNestingAndLongValuesCostOneShortLine)
{
    // A whole buffer of nesting, as deep as a datagram can be, and one that names a deep "QNH".
    const std::vector<std::string> datagrams{
        std::string(8000, '[') + std::string(8000, ']'),
        R"({"QNH":)" + std::string(8000, '[') + std::string(8000, ']') + "}",
        R"({"QNH":")" + std::string(16000, 'x') + R"("})",
    };
    for (const auto& d : datagrams) {
        EXPECT_EQ(gf_qnhFromDatagram(d), std::nullopt);
        const auto log = newLog();
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log.substr(0, 200);
        EXPECT_LT(log.size(), 512u) << log.substr(0, 200);
    }
}

TEST_F(WeatherDatagramTest, PublishingHoldsBackRepeatsButNever1013)
{
    // Zero can equal no result, since the lowest is 900, so the first value is published whatever
    // it is.
    std::atomic<std::int32_t> last{0};
    gf_processWeatherDatagram(R"({"QNH":1020})", last);
    EXPECT_EQ(last.load(), 1020);
    EXPECT_EQ(g_qnh.load(), 1020);
    EXPECT_EQ(g_mainWindow.qnh.load(), 1020);

    // A repetition changes nothing: the panel's value, moved aside here, stays where it is.
    g_mainWindow.qnh = 1;
    g_mainWindow.weatherReaderState = 2;
    gf_processWeatherDatagram(R"({"QNH":1020})", last);
    EXPECT_EQ(g_mainWindow.qnh.load(), 1);
    EXPECT_EQ(g_mainWindow.weatherReaderState.load(), 2);

    // 1013 is published every time it comes, and brings a stale weather state back to receiving.
    gf_processWeatherDatagram(R"({"QNH":1013})", last);
    EXPECT_EQ(g_mainWindow.qnh.load(), 1013);
    EXPECT_EQ(g_mainWindow.weatherReaderState.load(), 1);
    g_mainWindow.qnh = 1;
    g_mainWindow.weatherReaderState = 2;
    // The exception for 1013 looks at the converted value, not the text: 2992 x 0.33865307 =
    // 1013.25 is published again although last already holds 1013.
    gf_processWeatherDatagram(R"({"QNH":2992})", last);
    EXPECT_EQ(g_mainWindow.qnh.load(), 1013);
    EXPECT_EQ(g_mainWindow.weatherReaderState.load(), 1);

    // A stopped reader is not made receiving by a value.
    g_mainWindow.weatherReaderState = 3;
    gf_processWeatherDatagram(R"({"QNH":1030})", last);
    EXPECT_EQ(g_qnh.load(), 1030);
    EXPECT_EQ(g_mainWindow.weatherReaderState.load(), 3);

    // A bad datagram leaves every published value as it was.
    gf_processWeatherDatagram(R"({"QNH":1e20})", last);
    gf_processWeatherDatagram(R"({"QNH":"x"})", last);
    EXPECT_EQ(last.load(), 1030);
    EXPECT_EQ(g_qnh.load(), 1030);
    EXPECT_EQ(g_mainWindow.qnh.load(), 1030);
}

TEST_F(WeatherDatagramTest, TheWeatherReaderPublishesWhatRtfeedSends)
{
    // Set before the thread starts, because the reader takes its mode from this global. lastQnh is
    // cleared to 0 so that the first value received is published.
    g_rtOnThisPc = true;
    g_qnhReader.lastQnh = 0;
    g_qnhReader.stopFlag = false;
    g_qnhReader.boundPort = 0;
    std::thread reader([] { lf_qnhReaderThread(0); });
    // Waits up to 500 x 10 ms = 5 s for the bind. The sender can be started only afterwards, since
    // it gets the chosen port on its command line.
    for (int i = 0; i < 500 && g_qnhReader.boundPort.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(g_qnhReader.boundPort.load(), 0);

    // Inches of mercury as rtfeed sends them, then a string form on command.
    test::ChildProcess feed({test::builtProgram("rtfeed").string(), "--no-tcp", "--weather-port",
                             std::to_string(g_qnhReader.boundPort.load()), "--qnh", "3001", "--weather-every", "30"},
                            dir / "rtfeed.log");
    // Returns the last value seen, even after the 10 s limit, so that a failed comparison prints
    // what was actually published.
    auto waitFor = [](std::int32_t q) {
        for (int i = 0; i < 1000 && g_qnh.load() != q; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return g_qnh.load();
    };
    EXPECT_EQ(waitFor(1016), 1016); // 3001 x 0.33865307 = 1016.3
    feed.send(R"(weather {"QNH":"1009"})");
    EXPECT_EQ(waitFor(1009), 1009);
    EXPECT_EQ(g_mainWindow.qnh.load(), 1009);
    feed.send("quit");
    feed.wait();

    g_qnhReader.stopFlag = true;
    // The stopped state is checked only after the join, when the thread has made its last change
    // to it.
    reader.join();
    EXPECT_EQ(g_mainWindow.weatherReaderState.load(), 3);
}

} // namespace
} // namespace qrv
