// Faults of the program's peers during a real run (the stand-in simulator in real time, the program's
// readers, link, client thread and run thread, rtfeed as the traffic application): the traffic
// application dropping the link and coming back a hundred times while traffic plays, and the
// simulator quitting mid-run.
#include "app/closing_down.h"
#include "app/main_loop.h"
#include "app/stand_in_run.h"
#include "dbase/dbase.h"
#include "support/time_bounds.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

namespace qrv::test {
namespace {

constexpr int kReconnects = 100;
const std::string kTitle = "Airbus A320 Swiss";

// What the process holds: its threads, open files and resident memory.
struct ProcessUse {
    int threads = 0;
    int files = 0;
    long rssKb = 0;
};

int lf_entries(const char* folder)
{
    int n = 0;
    if (DIR* d = ::opendir(folder)) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        ::closedir(d);
    }
    return n;
}

ProcessUse lf_processUse()
{
    ProcessUse use;
    use.threads = lf_entries("/proc/self/task");
    use.files = lf_entries("/proc/self/fd") - 1; // the one opendir holds
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    use.rssKb = resident * (::sysconf(_SC_PAGESIZE) / 1024);
    return use;
}

// A wait's bound: the wanted seconds and an allowance that grows on slow or sanitized machines.
milliseconds lf_bound(double wantedSeconds, double allowanceSeconds)
{
    return milliseconds(static_cast<long>(gf_boundMs(wantedSeconds * 1000.0, allowanceSeconds * 1000.0)));
}

template <class Condition>
bool lf_waitFor(Condition condition, milliseconds bound)
{
    const auto end = steady_clock::now() + bound;
    while (!condition()) {
        if (steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The traffic application's side of the TCP link, played by the test: it connects, answers the version
// request of the first connection, and drops the link the hard way (a reset, as a crashed or killed
// application leaves it), which the program notices at its next send of the user's position, one
// second at most; a drop with an orderly close needs a second send. (rtfeed plays the traffic.)
class LinkClient {
public:
    explicit LinkClient(std::uint16_t port) : port_(port) {}
    ~LinkClient() { drop(); }
    LinkClient(const LinkClient&) = delete;
    LinkClient& operator=(const LinkClient&) = delete;

    bool connect(milliseconds bound)
    {
        const auto end = steady_clock::now() + bound;
        while (steady_clock::now() < end) {
            fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port_);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                return true;
            drop();
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // Reads up to the version request and answers it as the standard edition does.
    bool answerVersionRequest()
    {
        std::string received;
        char buffer[512];
        while (received.find("Qs999=version\r\n") == std::string::npos) {
            const long n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string reply = R"({"level":1,"version":"test"})";
        return ::send(fd_, reply.data(), reply.size(), MSG_NOSIGNAL) == static_cast<long>(reply.size());
    }
    void drop()
    {
        if (fd_ < 0)
            return;
        const linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd_);
        fd_ = -1;
    }

private:
    std::uint16_t port_;
    int fd_ = -1;
};

class LinkFaults : public ConnectStandInTest {
protected:
    void SetUp() override
    {
        ConnectStandInTest::SetUp();
        // A simulator that can create the one livery the matching gives every aircraft.
        world->stopRealTime();
        sim::Scenario scenario;
        scenario.frameRate = 30.0;
        scenario.terrainElevationFt = 1416.0;
        scenario.liveryTitles = {kTitle};
        scenario.user.title = "Demo User";
        scenario.user.atcModel = "A320";
        scenario.user.lat = 47.45036;
        scenario.user.lon = 8.56188;
        scenario.user.altFt = 1416.0;
        world = std::make_shared<sim::World>(scenario);
        sim::installWorld(world);
        world->startRealTime();
        fake::answers.anyTypeTitle = kTitle;
        // The feed's type is a large aircraft (an unknown type counts as a light one, which is off).
        dbaseAircrafts = {"A320"};
        dbaseLarge = {"A320"};
    }
    void TearDown() override
    {
        ConnectStandInTest::TearDown();
        gf_clearDbaseForTest();
    }
    std::size_t aiObjects() const { return world->objects().size() - 1; }
};

TEST_F(LinkFaults, TheTrafficApplicationDropsAndComesBackAHundredTimesWhileTrafficPlays)
{
    auto feed = startFeed({"--traffic", trafficFile().string(), "--loop", "--no-tcp"});
    ASSERT_TRUE(feed->started());
    LinkClient link(tcpPort);
    bool answered = false;
    std::jthread application([&] { answered = link.connect(lf_bound(10, 20)) && link.answerVersionRequest(); });
    ASSERT_TRUE(lf_connect());
    application.join();
    ASSERT_TRUE(answered);
    std::jthread run([] { lf_mainLoop(); });
    // However the test ends, the run ends with it.
    struct CloseRun {
        ~CloseRun() { gf_requestUserClose(); }
    } closeRun;
    // The aircraft of the feed is in the simulator (reports are played 30 s behind).
    ASSERT_TRUE(lf_waitFor([&] { return aiObjects() == 1; }, lf_bound(35, 10)));

    ProcessUse before;
    std::size_t mostObjects = 0;
    int withAircraft = 0;
    const auto loopStart = steady_clock::now();
    for (int i = 0; i < kReconnects; ++i) {
        SCOPED_TRACE(fmt::format("drop {}", i));
        if (aiObjects() > 0)
            ++withAircraft;
        link.drop();
        ASSERT_TRUE(lf_waitFor([] { return !g_rtConnected.load(); }, lf_bound(2, 5)));
        ASSERT_TRUE(link.connect(lf_bound(2, 5)));
        ASSERT_TRUE(lf_waitFor([] { return g_rtConnected.load(); }, lf_bound(2, 5)));
        mostObjects = std::max(mostObjects, aiObjects());
        if (i == 9)
            before = lf_processUse();
    }
    const ProcessUse after = lf_processUse();
    std::printf("%d drops and re-connects in %.0f s, %d of them with the aircraft in the simulator; threads "
                "%d -> %d, files %d -> %d, RSS %ld -> %ld kB\n",
                kReconnects, duration<double>(steady_clock::now() - loopStart).count(), withAircraft, before.threads,
                after.threads, before.files, after.files, before.rssKb, after.rssKb);
    // Nothing piles up: never more objects than the feed has aircraft, no thread or socket left over,
    // the memory flat.
    EXPECT_LE(mostObjects, 1u);
    EXPECT_GE(withAircraft, 1);
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_EQ(after.files, before.files);
#ifndef MARELBY_TEST_SANITIZED
    // (A sanitizer keeps freed memory aside for a while, so there the leak checker looks instead.)
    EXPECT_LT(after.rssKb - before.rssKb, 8 * 1024) << before.rssKb << " kB before, " << after.rssKb << " after";
#endif

    // The traffic application goes away for good: once the aircraft's data has ended, the simulator
    // holds none of the program's objects any more.
    link.drop();
    feed->send("quit");
    feed->wait();
    EXPECT_TRUE(lf_waitFor([&] { return aiObjects() == 0; }, lf_bound(120, 30)));
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(aiObjects(), 0u);

    gf_requestUserClose();
    run.join();
    lf_closingDown();
    const std::string log = logText();
    std::size_t reconnected = 0;
    for (auto at = log.find("RealTraffic re-connected"); at != std::string::npos;
         at = log.find("RealTraffic re-connected", at + 1))
        ++reconnected;
    EXPECT_EQ(reconnected, static_cast<std::size_t>(kReconnects));
}

TEST_F(LinkFaults, TheSimulatorQuitsMidRunAndTheNextStartIsCleanInTheOneThatCameBack)
{
    auto feed = startFeed({"--traffic", trafficFile().string(), "--loop"});
    ASSERT_TRUE(feed->started());
    ASSERT_TRUE(lf_connect());
    std::atomic<bool> ended{false};
    std::jthread run([&] {
        lf_mainLoop();
        lf_closingDown();
        ended = true;
    });
    struct CloseRun {
        ~CloseRun() { gf_requestUserClose(); }
    } closeRun;
    ASSERT_TRUE(lf_waitFor([&] { return aiObjects() == 1; }, lf_bound(35, 10)));

    // The simulator quits: the run sees that no flight runs any more and waits, without a fault, until
    // the user closes; closing down then ends every thread of the run.
    world->quit();
    ASSERT_TRUE(lf_waitFor([&] { return logText().find("Flight not running") != std::string::npos; }, lf_bound(2, 10)));
    EXPECT_FALSE(ended.load());
    gf_requestUserClose();
    ASSERT_TRUE(lf_waitFor([&] { return ended.load(); }, lf_bound(3, 10))) << logText();
    run.join();
    gf_joinSimClient();
    EXPECT_EQ(readersRunning.load(), 0);
    EXPECT_NE(logText().find("Exiting: USER CLOSED SIM\n"), std::string::npos);
    EXPECT_EQ(posted.back(), kSaveAndQuitMessage);
    const ProcessUse afterFirst = lf_processUse();

    // The simulator is back and a run starts again: nothing of the first run is left in the program's
    // tables, the aircraft is created anew in the new simulator and is the program's only object there.
    world->stopRealTime();
    sim::Scenario scenario = world->scenario();
    world = std::make_shared<sim::World>(scenario);
    sim::installWorld(world);
    world->startRealTime();
    readers.clear();
    // What the program resets before any run but its first.
    lf_resetForRestart();
    ASSERT_TRUE(lf_connect());
    EXPECT_TRUE(g_liveTable.empty());
    std::jthread second([] { lf_mainLoop(); });
    struct CloseSecond {
        ~CloseSecond() { gf_requestUserClose(); }
    } closeSecond;
    ASSERT_TRUE(lf_waitFor([&] { return aiObjects() == 1; }, lf_bound(35, 10)));
    std::this_thread::sleep_for(3s);
    const auto objects = world->objects();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects.back().title, kTitle);
    // Only the threads of the new run were added: the run thread, its simulator client and two readers.
    EXPECT_EQ(lf_processUse().threads, afterFirst.threads + 4);
    const std::string log = logText();
    EXPECT_EQ(log.find("exception"), std::string::npos) << log;
}

} // namespace
} // namespace qrv::test
