/*
 * Tests the state that the program's threads share: the status and error texts with their ageing
 * clock, the record of why a run stops, and the reset between two runs. These live in globals, so
 * the fixture resets them around the tests and gives each test its own folder for Log.txt. A text
 * set through gf_setStatus or gf_setError is followed to where it shows up: the fields under
 * statusMutex, the repaint messages counted by the sink, and the log. The last test lets writers
 * and the ageing thread run against each other and checks what must hold in whatever order they
 * ran.
 */
#include "foundation/log.h"
#include "foundation/stop.h"
#include "foundation/window_state.h"
#include "platform/ui/post.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fmt/format.h>
#include <thread>
#include <vector>

namespace qrv {
namespace {

class StatusLineTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A log left open by an earlier test is closed first. The current folder is already the
        // temporary one, because members are constructed before SetUp, so the new Log.txt lands
        // there.
        gf_closeLogForTest();
        gf_openLog();
        g_mainWindow.resetForRestart();
        ui::setMessageSink([this](std::uint32_t m, std::intptr_t, std::intptr_t) {
            if (m == ui::kStatusRepaintMessage)
                ++posts;
        });
    }
    void TearDown() override
    {
        // The sink holds a pointer to this fixture, so it must be gone before the fixture is
        // destroyed.
        ui::setMessageSink({});
        g_mainWindow.resetForRestart();
        gf_closeLogForTest();
        gf_resetStopState();
    }
    std::string logText()
    {
        // Flushed first, as lines still waiting to be written would otherwise be absent from the
        // file that is read back.
        gf_flushLog();
        return test::readFileBytes("Log.txt");
    }
    std::string status()
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        return g_mainWindow.statusText;
    }
    // Steps one simulator second at a time, so no moment of expiry is jumped over. It does nothing
    // when the clock has already reached the target.
    void ageTo(int clock)
    {
        while (g_mainWindow.statusClock < clock)
            g_mainWindow.ageStatus();
    }
    std::atomic<int> posts{0};
    test::TempDir dir;
    // Declared after dir and so destroyed before it: the process leaves the temporary folder
    // before that is deleted.
    test::ScopedCwd cwd{dir.path()};
};

TEST_F(StatusLineTest, ErrorIsStickyAndBlocksInformation)
{
    gf_setStatus("info", true);
    EXPECT_EQ(status(), "info");
    gf_setError("first");
    gf_setError("second");
    EXPECT_EQ(status(), "");
    // Both are taken after the errors, so any later difference could come only from the
    // information that is meant to be ignored.
    const int postsBefore = posts;
    const auto logBefore = logText();
    gf_setStatus("ignored", true);
    EXPECT_EQ(status(), "");
    EXPECT_EQ(posts, postsBefore);
    EXPECT_EQ(logText(), logBefore);
    // The log keeps both errors in order, while errorText below holds just the latest.
    EXPECT_NE(logBefore.find("info\nError first\nError second\n"), std::string::npos);
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        EXPECT_EQ(g_mainWindow.errorText, "second");
    }
    gf_clearError();
    gf_setStatus("again");
    EXPECT_EQ(status(), "again");
}

TEST_F(StatusLineTest, InformationAgesAfter25SimulatorSeconds)
{
    gf_setStatus("at zero");
    // Zero means that no text is shown, so a text set at clock 0 starts at 1 instead. It is
    // therefore still there at 25 and gone at 26, that is 1 + 25.
    EXPECT_EQ(g_mainWindow.statusStart, 1);
    ageTo(25);
    EXPECT_EQ(status(), "at zero");
    ageTo(26);
    EXPECT_EQ(status(), "");

    ageTo(30);
    gf_setStatus("at thirty");
    ageTo(34);
    gf_setStatus("restarted"); // a new text restarts the 25 seconds
    // "at thirty" alone would have gone at 55. The text set at 34 lasts through 58 and goes at 59,
    // that is 34 + 25.
    ageTo(58);
    EXPECT_EQ(status(), "restarted");
    ageTo(59);
    EXPECT_EQ(status(), "");

    gf_setStatus("", true);
    EXPECT_EQ(g_mainWindow.statusStart, 0);
}

TEST_F(StatusLineTest, StopProtocolFirstRequestWinsAcrossThreads)
{
    gf_resetStopState();
    {
        std::vector<std::jthread> threads;
        // Odd numbers ask with ReaderError and even ones with SimConnectError, each with its own
        // number as the delay. The parity thus shows whether the stored reason and delay came from
        // the same request.
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([i] { gf_requestStop(i % 2 ? ExitReason::ReaderError : ExitReason::SimConnectError, i); });
    }
    const auto reason = g_exitReason.load();
    const int delay = g_restartDelay.load();
    EXPECT_TRUE((reason == ExitReason::ReaderError && delay % 2 == 1) ||
                (reason == ExitReason::SimConnectError && delay % 2 == 0));
    // After an earlier stop the user's close is still noted in its flag, but the first reason
    // stays. Following a fresh reset, the same call supplies the reason itself.
    gf_requestUserClose();
    EXPECT_TRUE(g_userClosed);
    EXPECT_EQ(g_exitReason.load(), reason);

    gf_resetStopState();
    gf_requestUserClose();
    EXPECT_EQ(g_exitReason.load(), ExitReason::UserClosedSim);
    EXPECT_STREQ(gf_exitReasonText(ExitReason::UserClosedSim), "USER CLOSED SIM");
    EXPECT_STREQ(gf_exitReasonText(static_cast<ExitReason>(42)), "UNKNOWN");

    gf_resetStopState();
    gf_readerStopped("Traffic Reader", "recvfrom failed");
    EXPECT_EQ(g_exitReason.load(), ExitReason::ReaderError);
    EXPECT_EQ(g_restartDelay.load(), 15);
    EXPECT_NE(logText().find("The Traffic Reader has stopped with error: recvfrom failed\n"), std::string::npos);
}

TEST_F(StatusLineTest, RestartResetKeepsWhatARunDoesNotOwn)
{
    auto& w = g_mainWindow;
    {
        std::lock_guard lock(w.statusMutex);
        w.parkAirportLabel = "LSZH Zurich";
        w.userAcTitle = "Airbus A320";
        w.rtVersionText = "RT 9 edition: standard";
        w.userStand = "A12";
    }
    w.liveryCount = 812;
    w.simaddonCount = 3;
    w.maxParkPercent = 30;
    w.labelState = 19;
    w.candidateCount = 4;
    w.reservedStandOk = true;
    w.liveCount = 9;
    w.qnh = 1021;
    w.liveAverageFit = 2.5f;
    w.rtWaiting = false;
    w.userModelKnown = false;
    w.trafficReaderState = 1;
    gf_setError("boom");
    // Splits the fields in three: those kept from run to run, those returned to empty or zero, and
    // those whose start value is something else, such as -1 for liveAverageFit, 3 for
    // trafficReaderState and true for rtWaiting.
    w.resetForRestart();
    {
        std::lock_guard lock(w.statusMutex);
        EXPECT_EQ(w.parkAirportLabel, "LSZH Zurich");
        EXPECT_EQ(w.userAcTitle, "");
        EXPECT_EQ(w.rtVersionText, "");
        EXPECT_EQ(w.userStand, "");
        EXPECT_EQ(w.errorText, "");
        EXPECT_EQ(w.statusClock, 0);
    }
    EXPECT_EQ(w.liveryCount.load(), 812u);
    EXPECT_EQ(w.simaddonCount.load(), 3u);
    EXPECT_EQ(w.maxParkPercent.load(), 30);
    EXPECT_EQ(w.labelState.load(), 19);
    EXPECT_EQ(w.candidateCount.load(), 4u);
    EXPECT_TRUE(w.reservedStandOk.load());
    EXPECT_EQ(w.liveCount.load(), 0u);
    EXPECT_EQ(w.qnh.load(), 0);
    EXPECT_EQ(w.liveAverageFit.load(), -1.0f);
    EXPECT_TRUE(w.rtWaiting.load());
    EXPECT_TRUE(w.userModelKnown.load());
    EXPECT_EQ(w.trafficReaderState.load(), 3);
    // The reset keeps this label, and so does the one in TearDown; it is cleared by hand so that
    // it does not reach the next test.
    w.parkAirportLabel.clear();
}

// Every thread of the program writes to the status line while the run thread ages it.
TEST_F(StatusLineTest, WritersOnManyThreadsWhileTheRunThreadAges)
{
    {
        // The threads join when this vector goes out of scope, so the checks after the block see
        // finished work.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 200; ++i) {
                    gf_setStatus(fmt::format("worker {} step {}", t, i), i % 50 == 0);
                    if (t == 3 && i == 100)
                        gf_setError("reader failed");
                }
            });
        threads.emplace_back([] {
            for (int i = 0; i < 400; ++i)
                g_mainWindow.ageStatus();
        });
    }
    std::lock_guard lock(g_mainWindow.statusMutex);
    EXPECT_EQ(g_mainWindow.errorText, "reader failed");
    // Whatever the interleaving, the error empties the text and blocks later information. The
    // clock is exactly 400 because a single thread ages it, once per step.
    EXPECT_EQ(g_mainWindow.statusText, "");
    EXPECT_EQ(g_mainWindow.statusClock, 400);
}

} // namespace
} // namespace qrv
