// The user aircraft's title, model, category and half span as the stand-in simulator delivers them
// through the real dispatch, and the run thread's requests for them.
#include "traffic/simconnect/user_aircraft.h"

#include "dbase/dbase.h"
#include "foundation/error.h"
#include "foundation/log.h"
#include "foundation/stop.h"
#include "foundation/window_state.h"
#include "platform/sim/stand_in.h"
#include "support/fakes/neighbours.h"
#include "support/temp_dir.h"
#include "traffic/simconnect/sim_dispatch.h"
#include "traffic/simconnect/sim_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qrv {

// The airports' stand lookup, which the dispatch asks on every user data delivery: no stands here.
std::string gf_standNameAt(LatLon)
{
    return {};
}

namespace {

constexpr double kNmPerMetre = 1.0 / 1852.0;

class UserAircraftTest : public testing::Test {
protected:
    void SetUp() override
    {
        gf_closeLogForTest();
        gf_openLog();
        lf_reset();
        fake::installNeighbourFakes();
        // A small data base: spans in metres, halved, in nautical miles.
        dbaseWingspans = {{"A320", 35.80 / 2 * kNmPerMetre},
                          {"E190", 28.72 / 2 * kNmPerMetre},
                          {"B748", 68.40 / 2 * kNmPerMetre}};
        g_maxHalfSpan = 68.40 / 2 * kNmPerMetre;
        dbaseLarge = {"A320", "A319", "E190"};
        dbaseHeavy = {"B748"};
        dbaseAvgHalfSpan = {};
        dbaseAvgHalfSpan[static_cast<std::size_t>(AcCategory::Light)] = 11.0 / 2 * kNmPerMetre;
        dbaseAvgHalfSpan[static_cast<std::size_t>(AcCategory::Large)] = 32.0 / 2 * kNmPerMetre;
    }
    void TearDown() override
    {
        if (handle != 0)
            sim::close(handle);
        sim::installWorld(nullptr);
        gf_clearDbaseForTest();
        lf_reset();
        gf_closeLogForTest();
    }
    static void lf_reset()
    {
        gf_resetSimConnectSide();
        gf_resetStopState();
        g_mainWindow.resetForRestart();
    }

    // A stand-in world with the user's aircraft, connected on this thread.
    void connect(const std::string& title, const std::string& model)
    {
        sim::Scenario s;
        s.user.title = title;
        s.user.atcModel = model;
        s.user.lat = 47.45036;
        s.user.lon = 8.56188;
        world = std::make_shared<sim::World>(s);
        sim::installWorld(world);
        ASSERT_EQ(sim::open(&handle, "Marelby_P3D"), sim::kOk);
        {
            std::lock_guard lock(g_simConnectMutex);
            g_simConnectHandle = handle;
        }
        lf_setupSimConnect(handle);
        deliver();
    }
    // The simulator's answers handed to the program's dispatch.
    void deliver()
    {
        world->step();
        sim::callDispatch(handle, &lf_dispatchProc, nullptr);
    }
    std::string log()
    {
        gf_flushLog();
        return test::readFileBytes("Log.txt");
    }
    std::string status()
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        return g_mainWindow.statusText;
    }
    std::string panelTitle()
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        return g_mainWindow.userAcTitle;
    }

    test::TempDir dir;
    test::ScopedCwd cwd{dir.path()};
    std::shared_ptr<sim::World> world;
    sim::Handle handle = 0;
};

const std::string kIndent(10, ' ');

TEST_F(UserAircraftTest, KnownModelGivesItsSpanAndCategory)
{
    connect("Airbus A320 Swiss HB-JLT", "A320");
    gf_requestUserAcTitleModel();
    deliver();
    EXPECT_EQ(g_userAcTitle, "Airbus A320 Swiss HB-JLT");
    EXPECT_EQ(panelTitle(), "Airbus A320 Swiss HB-JLT");
    ASSERT_TRUE(gf_userHalfSpan());
    EXPECT_DOUBLE_EQ(*gf_userHalfSpan(), 35.80 / 2 * kNmPerMetre);
    EXPECT_TRUE(g_mainWindow.userModelKnown.load());
    const auto l = log();
    EXPECT_NE(l.find(kIndent + "SimConnect: User aircraft title: Airbus A320 Swiss HB-JLT\n"), std::string::npos) << l;
    EXPECT_NE(l.find(kIndent + "model raw: A320\n"), std::string::npos) << l;
    EXPECT_NE(l.find(kIndent + "SimConnect: User aircraft model: A320, half wing span: 17.9 meter, category: Large\n"),
              std::string::npos)
        << l;
    EXPECT_EQ(status(), "");
}

TEST_F(UserAircraftTest, ModelCasesFromTheSimulator)
{
    struct Case {
        std::string title;
        std::string model;
        std::optional<double> halfSpanM;
        bool spanKnown;
        std::string reportLine;
    };
    const std::vector<Case> cases{
        // A short model the data base does not know: its category's average.
        {"Cub", "J3", 5.5, true, "SimConnect: User aircraft model: J3, half wing span: 5.5 meter, category: Light"},
        // A long model text: the title tells the type.
        {"Aerosoft A320 Lufthansa", "AS320 Neo Pro Edition", 17.9, true,
         "SimConnect: User aircraft model deduced from title: A320, half wing span: 17.9 meter, category: Large"},
        // The title's type has no span of its own but its category has one.
        {"Aerosoft A319 Easy", "AS319 Professional", 16.0, true,
         "SimConnect: User aircraft model deduced from title: A319, half wing span: 16.0 meter, category: Large"},
        // A long model with any other title: unknown, the largest span is taken.
        {"PMDG 737-800 Delta", "PMDG 737-800NGXu", 34.2, false,
         "SimConnect: User aircraft model: PMDG 737-800NGXu, category: Light"},
        // A camera platform keeps others away like an E190; no span or category in the line.
        {"Camera", "camerapod", 14.36, true, "SimConnect: User aircraft model: camerapod"},
        {"Ship", "Crew Vessel 12", 14.36, true, "SimConnect: User aircraft model: Crew Vessel 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        lf_reset();
        connect(c.title, c.model);
        gf_requestUserAcTitleModel();
        deliver();
        ASSERT_TRUE(gf_userHalfSpan());
        EXPECT_NEAR(*gf_userHalfSpan() * 1852.0, *c.halfSpanM, 0.005);
        EXPECT_EQ(g_mainWindow.userModelKnown.load(), c.spanKnown);
        EXPECT_EQ(status(), c.spanKnown ? ""
                                        : "User aircraft wing span unknown, max is taken instead, please report in "
                                          "my Forum!");
        const auto l = log();
        EXPECT_NE(l.find(kIndent + c.reportLine + "\n"), std::string::npos) << l;
        sim::close(handle);
        handle = 0;
    }
}

TEST_F(UserAircraftTest, LongTitleIsCutToFortyEightCharactersOnce)
{
    const std::string title60 = "Boeing 747-8 Intercontinental Lufthansa D-ABYA Brandenburg 1";
    ASSERT_EQ(title60.size(), 60u);
    connect(title60, "B748");
    gf_requestUserAcTitleModel();
    deliver();
    EXPECT_EQ(g_userAcTitle, title60.substr(0, 48));
    EXPECT_EQ(panelTitle(), title60.substr(0, 48));
    gf_requestUserAcTitleModel(); // the same title again logs nothing
    deliver();
    const auto l = log();
    const std::string line = "SimConnect: User aircraft title: " + title60.substr(0, 48) + "\n";
    EXPECT_EQ(l.find(line), l.rfind(line)) << l;
    EXPECT_NE(l.find(line), std::string::npos) << l;
    EXPECT_NE(l.find("B748, half wing span: 34.2 meter, category: Heavy"), std::string::npos) << l;
}

// A restart in the same process meets the same aircraft again: its title comes back to the panel and
// the log, and its span is looked up afresh.
TEST_F(UserAircraftTest, TheSameTitleComesBackAfterARestart)
{
    connect("Airbus A320 Swiss HB-JLT", "A320");
    gf_requestUserAcTitleModel();
    deliver();
    ASSERT_EQ(panelTitle(), "Airbus A320 Swiss HB-JLT");

    // What closing down does before the next run: the window's texts and the client's side.
    sim::close(handle);
    handle = 0;
    gf_resetSimConnectSide();
    g_mainWindow.resetForRestart();
    EXPECT_EQ(panelTitle(), "");
    EXPECT_FALSE(gf_userHalfSpan());

    connect("Airbus A320 Swiss HB-JLT", "A320");
    gf_requestUserAcTitleModel();
    deliver();
    EXPECT_EQ(panelTitle(), "Airbus A320 Swiss HB-JLT");
    ASSERT_TRUE(gf_userHalfSpan());
    EXPECT_DOUBLE_EQ(*gf_userHalfSpan(), 35.80 / 2 * kNmPerMetre);
    const auto l = log();
    const std::string line = "SimConnect: User aircraft title: Airbus A320 Swiss HB-JLT\n";
    EXPECT_NE(l.find(line), l.rfind(line)) << "logged again by the second run: " << l;
}

TEST(UserAircraftTitle, ValidUtf8CutOnACharacterBoundary)
{
    // 47 ASCII characters and then a two-byte character: 48 characters, 49 bytes.
    const std::string ascii47(47, 'a');
    EXPECT_EQ(gf_userTitleText(ascii47 + "\xC3\xA9xyz"), ascii47 + "\xC3\xA9");
    const std::string e48 = [] {
        std::string s;
        for (int i = 0; i < 50; ++i)
            s += "\xE2\x82\xAC"; // the euro sign, three bytes
        return s;
    }();
    EXPECT_EQ(gf_userTitleText(e48).size(), 48u * 3);
    // Not UTF-8: taken as code page 1252 (an old aircraft.cfg), then cut.
    EXPECT_EQ(gf_userTitleText("Airbus A320 Iberia \xD1"), "Airbus A320 Iberia \xC3\x91");
    EXPECT_EQ(gf_userTitleText("\x80 euro"), "\xE2\x82\xAC euro");
    EXPECT_EQ(gf_userTitleText("short"), "short");
}

TEST_F(UserAircraftTest, EmptyTitleAndEmptyModel)
{
    lf_onUserTitle("");
    EXPECT_NE(log().find("! Title of your aircraft is empty?\n"), std::string::npos);
    EXPECT_EQ(g_userAcTitle, "");
    try {
        lf_onUserModel("");
        FAIL() << "no error 71";
    } catch (const UserErrorException& e) {
        EXPECT_STREQ(e.what(), "71: atc_model= in [General] section of your aircraft.cfg is empty or missing");
    }
    EXPECT_FALSE(gf_userHalfSpan());

    // Through the client thread: the error ends it and stays shown, and no stop is requested.
    sim::Scenario s;
    s.user.title = "No model";
    s.user.lat = 47.45;
    s.user.lon = 8.56;
    world = std::make_shared<sim::World>(s);
    sim::installWorld(world);
    world->startRealTime();
    gf_startSimClient();
    for (int i = 0; i < 500 && !g_mainWindow.simConnected.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    gf_requestUserAcTitleModel();
    bool shown = false;
    for (int i = 0; i < 500 && !shown; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard lock(g_mainWindow.statusMutex);
        shown = g_mainWindow.errorText.find("71: atc_model=") == 0;
    }
    EXPECT_TRUE(shown);
    EXPECT_FALSE(g_stopRequested.load());
    gf_joinSimClient();
    world->stopRealTime();
}

TEST_F(UserAircraftTest, RequestsAndTheirFailures)
{
    connect("Airbus A320 Swiss HB-JLT", "A320");
    // Before the first delivery of the run the data is all zero.
    const auto first = gf_requestUserAcPos();
    EXPECT_EQ(first.lat, 0.0);
    deliver();
    const auto second = gf_requestUserAcPos();
    EXPECT_DOUBLE_EQ(second.lat, 47.45036);

    // The title request fails: the model is still asked for, and the run ends with SIMCONNECT ERROR.
    world->failCalls(sim::Call::RequestData, 1);
    gf_requestUserAcTitleModel();
    deliver();
    EXPECT_NE(log().find("==> SimConnect request user ac title fails\n"), std::string::npos);
    EXPECT_TRUE(gf_userHalfSpan()) << "the model came";
    EXPECT_TRUE(g_simConnectFailed.load());
    EXPECT_EQ(g_exitReason.load(), ExitReason::SimConnectError);

    // While a request has failed no position request is made; the last data comes back.
    const auto calls = world->callLog(handle).size();
    const auto third = gf_requestUserAcPos();
    EXPECT_EQ(world->callLog(handle).size(), calls);
    EXPECT_DOUBLE_EQ(third.lat, 47.45036);
}

// While the client thread holds the simulator lock (it sends a frame) the run thread does not wait for
// it: the request is made at the end of the client thread's next frame, once.
TEST_F(UserAircraftTest, APositionRequestNeverWaitsForAFrame)
{
    connect("Airbus A320 Swiss HB-JLT", "A320");
    gf_requestUserAcPos();
    deliver();
    auto requests = [&] {
        std::size_t n = 0;
        for (const auto& call : world->callLog(handle))
            n += call.rfind("RequestDataOnSimObject|", 0) == 0;
        return n;
    };
    const std::size_t before = requests();
    std::mutex held;
    held.lock();
    std::thread client([&] {
        std::lock_guard lock(g_simConnectMutex);
        std::lock_guard wait(held);
    });
    while (g_simConnectMutex.try_lock()) { // until the other thread has it
        g_simConnectMutex.unlock();
        std::this_thread::yield();
    }
    const auto data = gf_requestUserAcPos();
    EXPECT_DOUBLE_EQ(data.lat, 47.45036) << "the last data delivered";
    EXPECT_EQ(requests(), before);
    held.unlock();
    client.join();
    lf_onFrame();
    EXPECT_EQ(requests(), before + 1);
    lf_onFrame();
    EXPECT_EQ(requests(), before + 1) << "made once";
}

} // namespace
} // namespace qrv
