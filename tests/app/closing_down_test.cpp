// Closing down on a stepped clock: the path of every exit reason (restart after its delay, or quit), the
// restart countdown, the reset before a restart, the wait after "SYSTEM ERROR", and a failing step.
#include "app/run_fakes.h"

#include <pugixml.hpp>

#include <latch>
#include <regex>
#include <thread>

namespace qrv::test {
namespace {

class ClosingDownTest : public RunFixture {
protected:
    void SetUp() override
    {
        RunFixture::SetUp();
        // The run leaves a destination, a blocked call sign and both scans switched on behind.
        DESTINATION.setAndSave("LSZH");
        BLOCK_CALLSIGN.setAndSave("SWR12");
        SCAN_LIVERIES.value = true;
        SCAN_LIVERIES.save();
        SCAN_AIRPORTS.value = true;
        SCAN_AIRPORTS.save();
        world.calls.clear();
    }
    // The value of a key in "parameters.xml"; "(none)" when it is not there.
    std::string saved(const std::string& key)
    {
        pugi::xml_document doc;
        doc.load_string(parametersFile().c_str());
        for (auto p : doc.child("root").child("parameters").children("parameter"))
            if (key == p.attribute("name").as_string())
                return p.attribute("value").as_string();
        return "(none)";
    }
    std::uint32_t lastPost()
    {
        const auto p = postedMessages();
        return p.empty() ? 0 : p.back();
    }
};

TEST_F(ClosingDownTest, EveryExitReasonRestartsOrQuits)
{
    struct Case {
        ExitReason reason;
        std::int32_t delay;
        bool restart;
        std::int64_t elapsedMs; // 500 ms pause, countdown or notice
        const char* scansAfter; // SCAN_LIVERIES and SCAN_AIRPORTS in the file afterwards
    };
    const std::vector<Case> cases = {
        {ExitReason::SimWasClosed, 0, false, 500, "true"},
        {ExitReason::NewFlight, 30, false, 10'500, "true"},
        {ExitReason::NewSettings, 2, true, 2'500, "true"},
        {ExitReason::UserClosedSim, 0, false, 500, "true"},
        {ExitReason::SimConnectError, 9, true, 9'500, "false"},
        {ExitReason::ReaderError, 15, true, 15'500, "false"},
        {ExitReason::NewVersion, 0, false, 500, "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(gf_exitReasonText(c.reason));
        SetUp();
        if (c.reason == ExitReason::UserClosedSim)
            gf_requestUserClose();
        else
            gf_requestStop(c.reason, c.delay);
        const std::int64_t start = clock.nowMs();
        lf_closingDown();
        EXPECT_EQ(clock.nowMs() - start, c.elapsedMs);
        EXPECT_EQ(lastPost(), c.restart ? kStartRunMessage : kSaveAndQuitMessage);
        EXPECT_EQ(g_isRestart.load(), c.restart);
        EXPECT_EQ(world.count("resetReaders"), c.restart ? 1 : 0);
        EXPECT_EQ(saved("SCAN_LIVERIES"), c.scansAfter);
        EXPECT_EQ(saved("SCAN_AIRPORTS"), c.scansAfter);
        // A destination and a blocked call sign never outlive a run.
        EXPECT_EQ(saved("DESTINATION"), "");
        EXPECT_EQ(saved("BLOCK_CALLSIGN"), "");
        EXPECT_TRUE(logHas(fmt::format("Exiting: {}\n", gf_exitReasonText(c.reason))));
        // After a restart the stop state is that of a new run; after a quit it stays.
        EXPECT_EQ(g_stopRequested.load(), !c.restart);
        TearDown();
    }
}

TEST_F(ClosingDownTest, ReaderErrorCountsDownThenResetsAfterTheThreadsEnded)
{
    gf_readerStopped("Traffic Reader", "recvfrom failed");
    gf_raiseRequest(g_reReadRequest);
    g_clearLiveriesRequest = true;
    g_secondsCounter = 77;
    g_mainWindow.liveCount = 12;
    lf_closingDown();

    EXPECT_EQ(statusShown.front(), "The Traffic Reader has stopped with error: recvfrom failed");
    std::vector<std::string> countdown;
    for (const auto& s : statusShown)
        if (s.starts_with("Restarting"))
            countdown.push_back(s);
    ASSERT_EQ(countdown.size(), 15u);
    EXPECT_EQ(countdown.front(), "Restarting after 15 seconds");
    EXPECT_EQ(countdown[13], "Restarting after 2 seconds");
    EXPECT_EQ(countdown.back(), "Restarting after 1 second");
    const auto log = logText();
    EXPECT_NE(log.find("Exiting: READER ERROR\n"), std::string::npos);
    EXPECT_NE(log.find("Prepare for a restart ...\nRestarting after 15 seconds\n" + std::string(48, '-') +
                       "\nRestart countdown finished\n"),
              std::string::npos);
    // The countdown line is not logged once a second.
    EXPECT_EQ(log.find("Restarting after 14"), std::string::npos);

    // The steps in order: the threads are told to stop first, and the tables are reset only after the
    // readers ended and the simulator thread was joined.
    // The simulator thread is joined before the user's stand is saved (its last act may ask for it),
    // while the park airport is still set.
    const std::vector<std::string> order = {"closeTrafficGate", "requestSimClientStop", "setReaderStopFlags",
                                            "sendDataPacket", "closeRtSockets", "joinSimClient",
                                            "saveUserStandIfRequested", "leaveParkAirport",
                                            "clearLiveryByHexid", "removeFlightPlanFolder", "clearGhostCallsigns",
                                            "logLiveryMatchingSummary", "logUnmatched", "readersEnded",
                                            "resetReaders", "resetSimConnectSide",
                                            "clearLiveTables", "setRtNotConnectedYet", "clearStockSceneryPath",
                                            "clearLiveryTables"};
    int last = -1;
    for (const auto& name : order) {
        const int i = world.indexOf(name);
        EXPECT_GT(i, last) << name;
        last = i;
    }
    EXPECT_EQ(world.sentLines, std::vector<std::string>{"exit\r\n"});
    // The reset: stop state, window, loop counters; the request flags of the window stay.
    EXPECT_FALSE(g_stopRequested.load());
    EXPECT_EQ(g_exitReason.load(), ExitReason::NotYetSet);
    EXPECT_EQ(g_restartDelay.load(), 15);
    EXPECT_EQ(g_secondsCounter, 0);
    EXPECT_EQ(g_mainWindow.liveCount.load(), 0u);
    EXPECT_TRUE(g_reReadRequest.load());
    EXPECT_FALSE(g_clearLiveriesRequest.load());
    EXPECT_EQ(postedMessages().back(), kStartRunMessage);
}

TEST_F(ClosingDownTest, RestartWithoutDelayHasNoCountdown)
{
    gf_requestStop(ExitReason::NewSettings, 0);
    world.rtConnected = false;
    world.parkAirportSet = false;
    lf_closingDown();
    EXPECT_EQ(logText().find("Restart"), std::string::npos);
    EXPECT_EQ(world.count("sendDataPacket"), 0);
    EXPECT_EQ(world.count("leaveParkAirport"), 0);
    EXPECT_EQ(world.count("clearLiveryTables"), 0);
    EXPECT_EQ(postedMessages().back(), kStartRunMessage);
}

TEST_F(ClosingDownTest, UserCloseDuringTheCountdownWinsOverTheRestart)
{
    gf_requestStop(ExitReason::SimConnectError, 9);
    clock.atMs(3'250, [] { gf_requestUserClose(); });
    lf_closingDown();
    // Within one poll of the close.
    EXPECT_LE(clock.nowMs(), 3'350);
    EXPECT_FALSE(g_isRestart.load());
    EXPECT_EQ(postedMessages().back(), kSaveAndQuitMessage);
    EXPECT_EQ(world.count("resetReaders"), 0);
    EXPECT_FALSE(logHas("Restart countdown finished"));
}

TEST_F(ClosingDownTest, SystemErrorWaitsForTheUserThenQuits)
{
    gf_setError("41: Marelby_P3D must be run from the Marelby_P3D folder!");
    gf_requestStop(ExitReason::SystemError, 0);
    clock.atMs(7'200, [] { gf_requestUserClose(); });
    lf_closingDown();
    EXPECT_GE(clock.nowMs(), 7'200);
    EXPECT_LE(clock.nowMs(), 7'700);
    // The error stayed; the user-closed note is dropped while it is shown.
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        EXPECT_EQ(g_mainWindow.errorText, "41: Marelby_P3D must be run from the Marelby_P3D folder!");
    }
    EXPECT_FALSE(logHas("User closed"));
    // The park airport and the files are tidied only after the wait.
    EXPECT_GT(world.callsNamed("leaveParkAirport").front().atMs, 7'000);
    EXPECT_EQ(postedMessages().back(), kSaveAndQuitMessage);
}

TEST_F(ClosingDownTest, SystemErrorWaitEndsOnALaterRestartRequest)
{
    // A user error sets the reason at once without requesting a stop; the user then mends the install
    // path, which asks for a restart in 3 s.
    gf_setError("151: No P3D install path detected. Type the full Install Path above, then press Enter");
    gf_setExitReason(ExitReason::SystemError);
    clock.atMs(4'000, [] { gf_requestStop(ExitReason::NewSettings, 3); });
    lf_closingDown();
    EXPECT_TRUE(logHas("Exiting: SYSTEM ERROR\n"));
    EXPECT_TRUE(logHas("Restarting after 3 seconds\n"));
    EXPECT_TRUE(g_isRestart.load());
    EXPECT_EQ(postedMessages().back(), kStartRunMessage);
    // The restart cleared the error.
    std::lock_guard lock(g_mainWindow.statusMutex);
    EXPECT_EQ(g_mainWindow.errorText, "");
}

TEST_F(ClosingDownTest, AFailingStepIsReportedAndTheProgramStillQuits)
{
    world.throwIn = "removeFlightPlanFolder";
    gf_requestStop(ExitReason::ReaderError, 15);
    lf_closingDown();
    EXPECT_TRUE(logHas("lf_closingDown exception boom\n"));
    EXPECT_EQ(postedMessages(), std::vector<std::uint32_t>{kSaveAndQuitMessage});
    EXPECT_FALSE(g_isRestart.load());
}

TEST_F(ClosingDownTest, WaitsForSlowReadersBeforeItPosts)
{
    world.readersEnded = false;
    clock.atMs(1'700, [&] { world.readersEnded = true; });
    gf_requestStop(ExitReason::SimWasClosed, 0);
    lf_closingDown();
    EXPECT_GE(clock.nowMs(), 1'700);
    EXPECT_EQ(postedMessages().back(), kSaveAndQuitMessage);
}

TEST_F(ClosingDownTest, FirstStopRequestWinsAcrossThreads)
{
    struct Request {
        ExitReason reason;
        std::int32_t delay;
    };
    const std::vector<Request> requests = {{ExitReason::NewSettings, 2}, {ExitReason::SimConnectError, 9},
                                           {ExitReason::ReaderError, 15}, {ExitReason::NewSettings, 3},
                                           {ExitReason::SimConnectError, 4}, {ExitReason::ReaderError, 5}};
    world.recordTicks = false;
    const std::regex lastPair("Exiting: ([A-Z ]+)\n(?:.*\n)*?Restarting after (\\d+) seconds\n");
    for (int round = 0; round < 20; ++round) {
        std::latch go(static_cast<std::ptrdiff_t>(requests.size()));
        std::vector<std::jthread> threads;
        for (const auto& r : requests)
            threads.emplace_back([&go, r] {
                go.arrive_and_wait();
                gf_requestStop(r.reason, r.delay);
            });
        // The run thread's loop ends on the stop; closing down acts on the winner's reason and delay.
        lf_mainLoop();
        lf_closingDown();
        threads.clear();
        const std::string log = logText();
        const auto at = log.rfind("Exiting: ");
        std::smatch m;
        const std::string tail = log.substr(at);
        ASSERT_TRUE(std::regex_search(tail, m, lastPair)) << tail;
        const bool known = std::any_of(requests.begin(), requests.end(), [&](const Request& r) {
            return m[1] == gf_exitReasonText(r.reason) && std::stoi(m[2]) == r.delay;
        });
        EXPECT_TRUE(known) << m[1] << " " << m[2];
        EXPECT_EQ(postedMessages().back(), kStartRunMessage);
    }
}

} // namespace
} // namespace qrv::test
