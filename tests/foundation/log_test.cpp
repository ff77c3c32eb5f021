#include "foundation/log.h"
#include "foundation/stop.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace qrv {
namespace {

using test::readFileBytes;
using test::writeFileBytes;

class LogTest : public testing::Test {
protected:
    void SetUp() override { gf_closeLogForTest(); }
    void TearDown() override
    {
        gf_closeLogForTest();
        gf_resetStopState();
    }
    // The order of these two members matters: cwd is built from dir.path(), and members are
    // destroyed in reverse, so cwd goes before the folder does. TearDown runs before both and has
    // closed the log by then.
    test::TempDir dir;
    test::ScopedCwd cwd{dir.path()};
};

// Splits at '\n' only. A final line break gives no extra empty entry, so the size is the number of
// lines written, and a '\r' would stay visible at the end of a line.
std::vector<std::string> lf_lines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::istringstream in(bytes);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

TEST_F(LogTest, HeaderLineAndLineForms)
{
    gf_log("before open is dropped");
    gf_openLog();
    gf_log("plain");
    gf_logIndented("indented");
    gf_logError("bad");
    gf_log("{} of {}", 3, "five"); // the format forms, checked when compiled
    // 2.25 is exact in binary, so one decimal is a true tie and goes to the even digit: "2.2", not
    // "2.3".
    gf_logError("{:.1f} nm", 2.25);
    gf_logIndented("{{literal}} {}", 'x');
    gf_flushLog();
    const auto bytes = readFileBytes("Log.txt");
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    const auto lines = lf_lines(bytes);
    // The header and six lines. The call made before the open must not appear, not even later from
    // a buffer.
    ASSERT_EQ(lines.size(), 7u);
    // regex_match has to cover the whole line, so extra text at either end fails. The day needs
    // two digits, which means a padded zero early in the month.
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(R"([A-Z][a-z]{2} [A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d \d{4} \(utc\) Marelby_P3D version 11\.10\.8 for Prepar3D v5/v6)")))
        << lines[0];
    EXPECT_EQ(lines[1], "plain");
    EXPECT_EQ(lines[2], "          indented");
    EXPECT_EQ(lines[3], "==> bad");
    EXPECT_EQ(lines[4], "3 of five");
    EXPECT_EQ(lines[5], "==> 2.2 nm");
    EXPECT_EQ(lines[6], "          {literal} x");
}

TEST_F(LogTest, ErrorLineIsOnDiskWhenTheWriterReturns)
{
    gf_openLog();
    gf_log("buffered");
    gf_logError("urgent");
    // There is no flush before this read. The error call must have pushed out the ordinary line
    // waiting ahead of it too, and in the order of the calls.
    const auto bytes = readFileBytes("Log.txt");
    EXPECT_NE(bytes.find("buffered\n==> urgent\n"), std::string::npos);
}

TEST_F(LogTest, GenerationsShiftAtEachOpen)
{
    // A previous log and its first generation, but no second generation: the middle one is missing.
    writeFileBytes("Log.txt", "run3\n");
    writeFileBytes("Log0.txt", "run2\n");
    writeFileBytes("Log000.txt", "run0\n");
    gf_openLog();
    EXPECT_EQ(readFileBytes("Log0.txt"), "run3\n");
    EXPECT_EQ(readFileBytes("Log00.txt"), "run2\n");
    EXPECT_EQ(readFileBytes("Log000.txt"), "run0\n"); // no Log00.txt to shift over it
    gf_closeLogForTest();
    gf_openLog();
    // The second open moves everything one step: the header-only log of the first open goes to
    // Log0.txt, "run3" from Log0.txt to Log00.txt, and "run2" from Log00.txt to Log000.txt, where
    // "run0" is lost.
    EXPECT_EQ(readFileBytes("Log00.txt"), "run3\n");
    EXPECT_EQ(readFileBytes("Log000.txt"), "run2\n"); // the oldest is overwritten
}

TEST_F(LogTest, UnopenableLogIsReportedAndWritersDoNothing)
{
    std::filesystem::create_directory("Log.txt"); // a folder cannot be opened as the log
    EXPECT_FALSE(gf_openLog());
    // The writers return nothing to compare, so the test passes when these calls come back without
    // a crash or an exception.
    gf_log("x");
    gf_logError("y");
    gf_flushLog();
}

TEST_F(LogTest, ParameterLinesStopWithTheRun)
{
    gf_openLog();
    gf_logUnlessStopping("one");
    // This sets process-wide stop state, which TearDown resets so that later tests can log
    // parameter lines again.
    gf_requestStop(ExitReason::NewSettings, 2);
    gf_logUnlessStopping("two");
    gf_log("three");
    gf_flushLog();
    const auto bytes = readFileBytes("Log.txt");
    EXPECT_NE(bytes.find("one\n"), std::string::npos);
    EXPECT_EQ(bytes.find("two\n"), std::string::npos);
    EXPECT_NE(bytes.find("three\n"), std::string::npos);
}

TEST_F(LogTest, EightThreadsNeverInterleaveWithinALine)
{
    gf_openLog();
    constexpr int kThreads = 8;
    constexpr int kLines = 2000;
    {
        // A jthread joins in its destructor, so the end of this block waits for all writers before
        // the flush and the count.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t] {
                // Each thread repeats a letter of its own, 'a' to 'h', so a line mixed from two
                // threads shows as a second letter or a wrong length.
                const std::string body(50, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i) {
                    // Mixes both writers: of the 2000 lines of a thread, 667 are errors (i = 0, 3,
                    // ... 1998).
                    if (i % 3 == 0)
                        gf_logError(body);
                    else
                        gf_log(body);
                }
            });
    }
    gf_flushLog();
    const auto lines = lf_lines(readFileBytes("Log.txt"));
    ASSERT_EQ(lines.size(), 1u + kThreads * kLines);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Removes the four characters of the error prefix. A body starts with a letter, so it
        // cannot be mistaken for one.
        std::string body = lines[i].rfind("==> ", 0) == 0 ? lines[i].substr(4) : lines[i];
        ASSERT_EQ(body.size(), 50u) << lines[i];
        ASSERT_EQ(body.find_first_not_of(body[0]), std::string::npos) << lines[i];
    }
}

TEST_F(LogTest, EveryLineIsValidUtf8WhateverTheCallerPasses)
{
    gf_openLog();
    // E2 82 followed by a comma is an unfinished three-byte sequence, so its bytes are converted
    // one at a time from code page 1252: E2 becomes C3 A2 and 82 becomes E2 80 9A. The complete E2
    // 82 AC passes unchanged.
    gf_log(std::string_view("cp1252 caf\xE9, cut \xE2\x82, valid \xE2\x82\xAC"));
    gf_logError(std::string_view("\xFF\xFE"));
    gf_flushLog();
    const auto lines = lf_lines(readFileBytes("Log.txt"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "cp1252 caf\xC3\xA9, cut \xC3\xA2\xE2\x80\x9A, valid \xE2\x82\xAC");
    EXPECT_EQ(lines[2], "==> \xC3\xBF\xC3\xBE");
}

TEST(LogExcerpt, ShortEscapedAndCut)
{
    struct Case { std::string text; std::size_t max; std::string expected; };
    // The limit counts escaped output, while the number in brackets counts the bytes of the input.
    // With limit 10, "abcdefg" leaves three places, but the escape of byte 01 needs four, so the
    // cut comes before it. The text with the embedded zero needs its length of 8 given, or it
    // would end at "nul".
    const Case cases[] = {
        {"RTTFC,4921033,47.4612", 80, "RTTFC,4921033,47.4612"},
        {"", 80, ""},
        {"line\nbreak\ttab\r", 80, "line\\x0Abreak\\x09tab\\x0D"},
        {"back\\slash", 80, "back\\x5Cslash"},
        {std::string("nul\0del\x7F", 8), 80, "nul\\x00del\\x7F"},
        {"caf\xE9 \xC3\xA9t\xC3\xA9 \xF0\x9F\x9B\xAB", 80, "caf\\xE9 \xC3\xA9t\xC3\xA9 \xF0\x9F\x9B\xAB"},
        {"over-long \xC0\xAF", 80, "over-long \\xC0\\xAF"},
        {std::string(8192, 'x'), 10, "xxxxxxxxxx... [8192 bytes]"},
        // A cut never splits a character or an escape.
        {"abcdefgh\xC3\xA9z", 9, "abcdefgh... [11 bytes]"},
        {"abcdefg\x01z", 10, "abcdefg... [9 bytes]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(gf_logExcerpt(c.text, c.max), c.expected);
    }
    EXPECT_EQ(gf_logExcerpt(std::string(100, 'y')), std::string(80, 'y') + "... [100 bytes]");
}

TEST_F(LogTest, RepeatedComplaintsAreCountedAndSummedUpOncePerWindow)
{
    gf_openLog();
    using namespace std::chrono_literals;
    LogLimiter limiter("no QNH", 3, 60s);
    // Times are passed in by hand, counted from t0, so a minute goes by without waiting.
    const auto t0 = LogLimiter::Clock::now();
    for (int i = 0; i < 10000; ++i)
        limiter.log(fmt::format("no QNH {}", i), t0 + std::chrono::milliseconds(i));
    // The 10000 lines fall within ten seconds of one window: three are written and 9997 held back.
    // The error below is held back as well, which makes the 9998 of the summary.
    EXPECT_EQ(limiter.heldBack(), 9997u);
    limiter.logError("no QNH late", t0 + 30s);
    // The window ends: the next line brings the count of the one before.
    limiter.log("no QNH next minute", t0 + 61s);
    // The window that began at 61 s has room for its first line and these two. The line at 64 s is
    // the fourth and is held back.
    limiter.log("no QNH 2", t0 + 62s);
    limiter.log("no QNH 3", t0 + 63s);
    limiter.log("no QNH 4", t0 + 64s);
    // A flood that stops is summed up at the next flush once its window is over.
    gf_summariseLogLimiters(t0 + 100s);
    // At 100 s this window is only 39 s old, so its count stays. At 130 s it is 69 s old, which is
    // the time the summary gives.
    EXPECT_EQ(limiter.heldBack(), 1u);
    gf_summariseLogLimiters(t0 + 130s);
    EXPECT_EQ(limiter.heldBack(), 0u);
    gf_flushLog();
    const auto lines = lf_lines(readFileBytes("Log.txt"));
    const std::vector<std::string> expected{
        "no QNH 0", "no QNH 1", "no QNH 2",
        "no QNH: 9998 more like this in 61 s, not logged",
        "no QNH next minute", "no QNH 2", "no QNH 3",
        "no QNH: 1 more like this in 69 s, not logged",
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
}

TEST_F(LogTest, LimitersCountAcrossThreads)
{
    gf_openLog();
    // Static, so the lambda can use it without a capture. The counts below hold only if all 20000
    // lines fall within one window.
    static LogLimiter limiter("flood", 20);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([] {
                for (int i = 0; i < 5000; ++i)
                    limiter.log("flood {}", i);
            });
    }
    gf_flushLog();
    EXPECT_EQ(lf_lines(readFileBytes("Log.txt")).size(), 21u);
    EXPECT_EQ(limiter.heldBack(), 4u * 5000u - 20u);
}

TEST(Banner, Table)
{
    struct Case { std::int64_t a, b; bool lead, trail; const char* title; std::string expected; };
    const Case cases[] = {
        {0, 0, false, false, "", ""},
        {3, 0, false, true, "", "****\n"},
        {4, 0, true, false, "abc", "\nabc"}, // the title fills the width: no frame, the line break stays
        {2, 0, false, true, "abc", "abc\n"},
        {70, 0, false, false, "parameters", std::string(34, '*') + " parameters " + std::string(34, '*')},
        {64, 36, true, true, "", "\n" + std::string(100, '*') + "\n"},
        {-4, 0, false, false, "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gf_banner(c.a, c.b, c.lead, c.trail, c.title), c.expected) << c.a << " " << c.title;
    const std::string title36(36, 't');
    // The frame is 31 stars, a space, the 36 letters, a space and 31 stars: 100 characters.
    const auto line = gf_banner(100 - 36, 0, false, false, title36);
    EXPECT_EQ(line.size(), 100u);
    EXPECT_EQ(line.substr(0, 32), std::string(31, '*') + " ");
}

} // namespace
} // namespace qrv
