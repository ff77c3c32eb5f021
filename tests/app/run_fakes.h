// Test doubles of the run thread's world: a run clock the test steps itself, and fakes of every
// neighbour service that record what the run did (with the run second and the virtual time) and answer
// from plain fields the test sets.
#pragma once

#include "app/closing_down.h"
#include "app/main_loop.h"
#include "app/run_clock.h"
#include "app/run_services.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/rt_state.h"
#include "foundation/stop.h"
#include "foundation/window_state.h"
#include "platform/ui/post.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qrv::test {

// Virtual steady time: sleeps advance it at once. Timed actions run when the time passes their moment
// (from inside the sleep that passes it), so a test can script what other threads would do.
class SteppedClock : public RunClock {
public:
    std::int64_t nowNs() override { return now_; }
    // The extra time is taken and cleared before the clock moves, so it counts for one sleep only,
    // and an action run by this sleep can set it again for the next. With extraSleepNs at
    // 5'000'000, sleepMs(10) moves the clock by 15 ms.
    void sleepMs(std::int64_t ms) override
    {
        ++sleeps;
        const std::int64_t extra = extraSleepNs;
        extraSleepNs = 0;
        advanceNs(ms * kNsPerMs + extra);
    }
    void advanceNs(std::int64_t ns)
    {
        // The whole step is added before any action runs, so an action sees the end of the sleep
        // and not its own moment: one set for 30 ms inside a sleep from 0 to 100 ms reads 100.
        now_ += ns;
        runDue();
    }
    // Runs once the virtual time is at or past atNs.
    void at(std::int64_t atNs, std::function<void()> action)
    {
        // Adding never runs an action, even when its moment has passed; it waits for the next
        // advance. Actions with the same moment run in the order they were added.
        actions_.emplace(atNs, std::move(action));
    }
    void atMs(std::int64_t ms, std::function<void()> action) { at(ms * kNsPerMs, std::move(action)); }
    // Forgets the actions still to come (a table's next case starts without them).
    void clearActions() { actions_.clear(); }
    double nowSeconds() const { return static_cast<double>(now_) / 1e9; }
    std::int64_t nowMs() const { return now_ / kNsPerMs; }

    std::int64_t extraSleepNs = 0; // the next sleep oversleeps by this much
    int sleeps = 0;

private:
    void runDue()
    {
        // The first entry is looked up afresh each time round, so an action that adds another one
        // already due gets it run in the same pass.
        while (!actions_.empty() && actions_.begin()->first <= now_) {
            // The action is moved out and erased before it is called, because it may itself sleep,
            // add actions or clear them. Calling it while it was still in the map could run it
            // twice or destroy it during its own call.
            auto action = std::move(actions_.begin()->second);
            actions_.erase(actions_.begin());
            action();
        }
    }
    std::int64_t now_ = 0;
    std::multimap<std::int64_t, std::function<void()>> actions_;
};

// One recorded service call. The second comes from the run's global counter and atMs from the
// stepped clock, so a test can check either one independently.
struct Call {
    std::string name;
    std::int32_t second = 0; // g_secondsCounter when it was made
    std::int64_t atMs = 0;   // virtual time
};

// Fakes of every service; fields say what they answer.
class FakeWorld {
public:
    // Only a reference to the clock is kept, so the clock must outlive this object.
    explicit FakeWorld(SteppedClock& clock) : clock_(clock) {}

    // --- answers ---
    bool simRunning = true;
    bool simConnectFailed = false;
    bool secondsDelivered = true; // false: the simulator is paused, no one-second ticks
    bool requestOnGroundFails = false;
    bool userOnGroundKnown = true;
    bool userOnGround = true;
    // What userAcSnapshotPos answers. It keeps its old value until takeUserAcSnapshot copies
    // deliveredPos into it, so a test can move the aircraft without the run seeing it before it
    // takes a snapshot.
    LatLon snapshotPos{47.45, 8.56};
    LatLon deliveredPos{47.45, 8.56}; // what takeUserAcSnapshot gives
    std::int64_t simUtc = 1'798'200'000;
    bool rtConnected = true;
    bool rtOnThisPc = true;
    bool readersEnded = true;
    double latestDataTime = 0.0;
    bool parkAirportSet = true;
    bool standTableEmpty = false;
    bool apfLoaded = true;
    bool parkingControlsLocked = false;
    std::string reservedStand;
    bool checkReservedStandResult = true;
    std::string checkReservedStandMessage = "Re-read done";
    std::size_t staticCandidates = 0;
    std::int64_t staticParked = 0; // what countStaticParked answers
    std::uint64_t timeSlot = 0x0000001500000003ull;
    // The run gets a reference to this vector, so its changes to the aircraft show up here
    // directly.
    std::vector<LiveAc> liveTable;
    std::vector<std::uint32_t> twinCheckList;
    bool updateCheckFindsNewVersion = false; // checkForUpdates prepares a new version ("NEW VERSION")
    bool dbaseReads = true;
    bool airportsRead = true;
    std::map<std::string, LatLon> airports; // what findAirport knows
    // Compared with the whole recorded name, arguments included: "startTrafficReader local"
    // matches, "startTrafficReader" does not. A service that records nothing cannot be made to
    // throw.
    std::string throwIn; // name of a service that throws std::runtime_error("boom")
    // Affects handleAddingStack alone; false keeps that call out of the list while its hook still
    // runs.
    bool recordTicks = true;

    // --- what happened ---
    std::vector<Call> calls;
    std::vector<std::string> sentLines;
    std::vector<LatLon> references;

    // Matches the full name, so calls recorded as "findAirport LSZH" are not found under
    // "findAirport". The copies keep the order of the calls. Unlike record() it takes no lock, so
    // no other thread may be recording meanwhile.
    std::vector<Call> callsNamed(const std::string& name) const
    {
        std::vector<Call> out;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                     [&](const Call& c) { return c.name == name; });
        return out;
    }
    int count(const std::string& name) const { return static_cast<int>(callsNamed(name).size()); }
    std::vector<std::int32_t> secondsOf(const std::string& name) const
    {
        std::vector<std::int32_t> out;
        for (const auto& c : callsNamed(name))
            out.push_back(c.second);
        return out;
    }
    // Index of the first call of that name, or -1.
    int indexOf(const std::string& name) const
    {
        // Two indices compared give the order of two services. A missing call gives -1, which is
        // smaller than any real index, so an order check should also make sure that the earlier
        // call exists.
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].name == name)
                return static_cast<int>(i);
        return -1;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& c : calls)
            out.push_back(c.name);
        return out;
    }

    // The call is stored before the throw, so a service that fails still appears in the list. The
    // inner block ends the lock first, and the exception leaves with the mutex free.
    void record(const std::string& name)
    {
        {
            std::lock_guard lock(mutex_);
            calls.push_back({name, g_secondsCounter, clock_.nowMs()});
        }
        if (name == throwIn)
            throw std::runtime_error("boom");
    }
    // The name is captured by value because the returned function outlives this call. It also
    // holds this object's address, so it must not be called once the fake world is gone.
    std::function<void()> rec(const std::string& name)
    {
        return [this, name] { record(name); };
    }

    // Fills every entry of the run's services with these fakes.
    void install(RunServices& sv)
    {
        // Starting from an empty table drops whatever an earlier setup or a single test had put
        // in.
        sv = RunServices{};
        // Finding a new version both requests the stop and returns false; otherwise the answer is
        // true and no stop is requested.
        sv.checkForUpdates = [this] {
            record("checkForUpdates");
            if (!updateCheckFindsNewVersion)
                return true;
            gf_requestStop(ExitReason::NewVersion, 0);
            return false;
        };
        sv.readDbase = [this] {
            record("readDbase");
            return dbaseReads;
        };
        sv.scanLiveries = rec("scanLiveries");
        sv.processScannedLiveries = rec("processScannedLiveries");
        sv.createFlightPlanFolder = rec("createFlightPlanFolder");
        sv.saveUserStandIfRequested = rec("saveUserStandIfRequested");
        sv.readAirports = [this] {
            record("readAirports");
            return airportsRead;
        };
        // The airport code becomes part of the recorded name, and a code that is not in the map
        // gives nullopt.
        sv.findAirport = [this](const std::string& icao) -> std::optional<LatLon> {
            record("findAirport " + icao);
            const auto it = airports.find(icao);
            return it == airports.end() ? std::nullopt : std::optional<LatLon>(it->second);
        };
        sv.scanAddonAirports = rec("scanAddonAirports");
        sv.readMyParkAirports = [this] {
            record("readMyParkAirports");
            return true;
        };
        sv.syncMaxFitCombo = rec("syncMaxFitCombo");
        sv.setWindowTopmost = [this](bool onTop) { record(onTop ? "setWindowTopmost on" : "setWindowTopmost off"); };
        sv.reserveLiveTables = rec("reserveLiveTables");
        sv.clearLiveTables = rec("clearLiveTables");
        // The hook is looked up at each call, so a test can set or replace it after install(). It
        // runs after the recording, and is skipped when record() throws.
        sv.handleAddingStack = [this] {
            if (recordTicks)
                record("handleAddingStack");
            if (onAddingStack)
                onAddingStack();
        };
        sv.processSimEvents = rec("processSimEvents");
        // The return type is spelled out because a lambda would otherwise deduce a plain vector
        // and return a copy, and the run's changes would be lost.
        sv.liveTable = [this]() -> std::vector<LiveAc>& { return liveTable; };
        // The aircraft only changes state and stays in liveTable; taking it out is left to the
        // caller.
        sv.removeAircraftFromSim = [this](LiveAc& ac) {
            record("removeAircraftFromSim " + ac.cs);
            ac.simState = SimState::removingfromsim;
        };
        // Hands out the ids oldest first and removes each one it gives. With an empty list hexid
        // is left untouched and the answer is false.
        sv.popTwinCheck = [this](std::uint32_t& hexid) {
            if (twinCheckList.empty())
                return false;
            hexid = twinCheckList.front();
            twinCheckList.erase(twinCheckList.begin());
            return true;
        };
        sv.removeStaticTwinOf = [this](LiveAc& ac) { record("removeStaticTwinOf " + ac.cs); };
        sv.removeOneStaticTwin = rec("removeOneStaticTwin");
        sv.fillCallsignList = [this] {
            record("fillCallsignList");
            return true;
        };
        sv.avoidUserGroundCollisions = rec("avoidUserGroundCollisions");
        sv.avoidUserAirCollisions = rec("avoidUserAirCollisions");
        sv.avoidLiveParkedCollisions = rec("avoidLiveParkedCollisions");
        sv.clearLiveryByHexid = rec("clearLiveryByHexid");
        sv.clearGhostCallsigns = rec("clearGhostCallsigns");
        sv.staticCandidateCount = [this] { return staticCandidates; };
        sv.countStaticParked = [this](bool) { return staticParked; };
        sv.logUnmatched = rec("logUnmatched");
        sv.clearUnmatched = rec("clearUnmatched");
        sv.removeFlightPlanFolder = rec("removeFlightPlanFolder");

        sv.initSimConnectQueues = [this](std::int32_t v) { record("initSimConnectQueues " + std::to_string(v)); };
        sv.startSimClient = rec("startSimClient");
        sv.requestSimClientStop = rec("requestSimClientStop");
        sv.joinSimClient = rec("joinSimClient");
        sv.simRunning = [this] { return simRunning; };
        sv.simConnectFailed = [this] { return simConnectFailed; };
        // Takes the tick and moves the next one past the present time, so a late caller gets one
        // tick and not a backlog. With the next second at 1 s and the clock at 3.5 s, it becomes 4
        // s and the following call returns false.
        sv.takeOneSecondTick = [this] {
            if (!secondRaised())
                return false;
            while (nextSecondNs_ <= clock_.nowNs())
                nextSecondNs_ += 1'000'000'000;
            return true;
        };
        // Only looks: the tick stays raised until takeOneSecondTick takes it.
        sv.oneSecondTickRaised = [this] { return secondRaised(); };
        sv.requestUserOnGroundEverySecond = [this] {
            record("requestUserOnGroundEverySecond");
            return !requestOnGroundFails;
        };
        sv.simConnectRequestError = [this] {
            record("simConnectRequestError");
            gf_requestStop(ExitReason::SimConnectError, 9);
        };
        sv.userOnGroundKnown = [this] { return userOnGroundKnown; };
        sv.userOnGround = [this] { return userOnGround; };
        sv.takeUserAcSnapshot = [this] {
            record("takeUserAcSnapshot");
            snapshotPos = deliveredPos;
            return snapshotPos;
        };
        sv.userAcSnapshotPos = [this] { return snapshotPos; };
        sv.simUtcSeconds = [this] { return simUtc; };
        sv.requestUserAcTitleModel = rec("requestUserAcTitleModel");
        sv.clearPositionBuffers = rec("clearPositionBuffers");
        sv.resetSimConnectSide = rec("resetSimConnectSide");

        sv.openTrafficGate = rec("openTrafficGate");
        sv.closeTrafficGate = rec("closeTrafficGate");
        sv.startQnhReader = rec("startQnhReader");
        sv.startTrafficReader = [this](bool onPc) { record(onPc ? "startTrafficReader local" : "startTrafficReader any"); };
        sv.setReaderStopFlags = rec("setReaderStopFlags");
        // Each poll is recorded, so the list also shows how often and when the run asked.
        sv.readersEnded = [this] {
            record("readersEnded");
            return readersEnded;
        };
        sv.resetReaders = rec("resetReaders");
        sv.setTrafficReaderReference = [this](LatLon pos) {
            record("setTrafficReaderReference");
            references.push_back(pos);
        };
        sv.startCallsignCollection = rec("startCallsignCollection");
        sv.checkReaders = rec("checkReaders");
        sv.latestTrafficDataTime = [this] { return latestDataTime; };
        sv.startRTServer = [this](const std::string& port) { record("startRTServer " + port); };
        sv.waitForRealTraffic = rec("waitForRealTraffic");
        sv.sendUserAcPos = rec("sendUserAcPos");
        sv.sendSimTime = [this](std::int64_t t) { record("sendSimTime " + std::to_string(t)); };
        sv.rtConnected = [this] { return rtConnected; };
        // The line is kept after the recording, so a send made to throw appears in calls but not
        // in sentLines.
        sv.sendDataPacket = [this](const std::string& line) {
            record("sendDataPacket");
            sentLines.push_back(line);
        };
        sv.closeRtSockets = rec("closeRtSockets");
        sv.setRtNotConnectedYet = rec("setRtNotConnectedYet");
        sv.rtOnThisPc = [this] { return rtOnThisPc; };

        sv.reserveLiveryTables = rec("reserveLiveryTables");
        sv.logLiveryMatchingSummary = rec("logLiveryMatchingSummary");
        sv.clearLiveryTables = rec("clearLiveryTables");

        sv.updateParkAirport = [this](bool first) { record(first ? "updateParkAirport first" : "updateParkAirport"); };
        sv.parkAirportSet = [this] { return parkAirportSet; };
        sv.leaveParkAirport = rec("leaveParkAirport");
        sv.reservedStand = [this] { return reservedStand; };
        sv.clearReservedStand = [this](const std::string& stand) { record("clearReservedStand " + stand); };
        // The message and the result come from their fields whichever form is asked for; reRead
        // changes only the recorded name.
        sv.checkReservedStand = [this](bool reRead, std::string& message) {
            record(reRead ? "checkReservedStand reread" : "checkReservedStand");
            message = checkReservedStandMessage;
            return checkReservedStandResult;
        };
        sv.setDestinationParkAirport = [this](const std::string& icao) { record("setDestinationParkAirport " + icao); };
        sv.removeAllStatic = rec("removeAllStatic");
        sv.standTableEmpty = [this] { return standTableEmpty; };
        sv.adjustStaticParking = rec("adjustStaticParking");
        sv.apfLoaded = [this] { return apfLoaded; };
        sv.copyStandOptionCallsigns = [this](std::uint64_t, LiveAc& ac) { record("copyStandOptionCallsigns " + ac.cs); };

        sv.refreshCounters = rec("refreshCounters");
        sv.autoRange = rec("autoRange");
        sv.applyNavLights = rec("applyNavLights");
        sv.trimLiveAircraft = rec("trimLiveAircraft");
        sv.announceParkingUpdate = rec("announceParkingUpdate");
        sv.disableParkingControls = rec("disableParkingControls");
        sv.parkingControlsLocked = [this] { return parkingControlsLocked; };
        sv.clearStockSceneryPath = rec("clearStockSceneryPath");

        sv.refreshTimeSlot = rec("refreshTimeSlot");
        sv.timeSlot = [this] { return timeSlot; };
    }

    std::function<void()> onAddingStack;
    // The simulator's first second after the loop's start (later ones follow every second).
    void setFirstSecondAt(std::int64_t ns) { nextSecondNs_ = ns; }

private:
    // While delivery is off the next second stays where it was. When it is switched on again after
    // a long pause, one tick is due at once and takeOneSecondTick skips the rest.
    bool secondRaised() const { return secondsDelivered && clock_.nowNs() >= nextSecondNs_; }

    SteppedClock& clock_;
    std::mutex mutex_;
    std::int64_t nextSecondNs_ = 1'000'000'000;
};

// A temporary program folder with a log and a data folder, the stepped clock, the fakes installed,
// the messages posted to the window recorded, and the run's globals at their start values.
class RunFixture : public testing::Test {
protected:
    void SetUp() override
    {
        // A log still open from an earlier test is closed first, so that the new one is opened in
        // this test's folder, which the cwd member has already made current.
        gf_closeLogForTest();
        gf_openLog();
        gf_setDataFolder(dir.path() / "data");
        std::filesystem::create_directories(dir.path() / "data");
        resetGlobals();
        world.install(gf_runServices());
        gf_setRunClock(&clock);
        // The sink is called by whichever thread posts, hence the lock. A repaint message is
        // turned into the text the window would show; of other messages only the number is kept.
        ui::setMessageSink([this](std::uint32_t m, std::intptr_t, std::intptr_t) {
            std::lock_guard lock(postMutex);
            if (m == ui::kStatusRepaintMessage) {
                // The status lock is taken while postMutex is held, so code must not wait for
                // postMutex while it holds statusMutex.
                std::lock_guard status(g_mainWindow.statusMutex);
                // An error hides the status text. Repeats in a row are stored once, so the texts
                // A, A, B, A are kept as A, B, A.
                const std::string shown = g_mainWindow.errorText.empty() ? g_mainWindow.statusText : g_mainWindow.errorText;
                if (statusShown.empty() || statusShown.back() != shown)
                    statusShown.push_back(shown);
            } else {
                posted.push_back(m);
            }
        });
    }
    void TearDown() override
    {
        // The sink, the clock and the services all point into this fixture, whose members are
        // destroyed after TearDown, so they are detached before anything else is reset.
        ui::setMessageSink({});
        gf_setRunClock(nullptr);
        gf_runServices() = RunServices{};
        resetGlobals();
        gf_closeLogForTest();
    }
    // Runs both before and after each test, because these globals belong to the process and a
    // value left over would change the next test's run.
    void resetGlobals()
    {
        gf_resetStopState();
        g_mainWindow.resetForRestart();
        g_isRestart = false;
        g_restartDelay = 0;
        g_clearLiveriesRequest = false;
        // The flags are listed by address so that the loop clears the globals themselves. A
        // request flag missing from this list keeps its value from one test to the next.
        for (auto* flag : {&g_flushStaticRequest, &g_callsignListRequest, &g_blockRequest, &g_reReadRequest,
                           &g_navLightsRequest, &g_trimLiveRequest, &g_destinationRequest, &g_matchingDepthRequest,
                           &g_updateNowRequest, &g_autoRangeRequest})
            *flag = false;
        g_secondsCounter = 0;
        g_flightStopped = false;
        g_notRunningTicks = 100;
        g_parkingCountdown = 20;
        g_parkingUpdatePending = false;
        g_rtProfessional = false;
        INITIAL_LOAD_ONLY.value = false;
        AUTO_RANGE.value = true;
        COLLISION_USER_GND.value = true;
        COLLISION_USER_AIR.value = true;
        COLLISION_LIVE_PARKED_GND.value = false;
        TESSARO.value = false;
        SCAN_LIVERIES.value = true;
        SCAN_AIRPORTS.value = true;
        DESTINATION.setValue("");
        BLOCK_CALLSIGN.setValue("");
        PORT_NUMBER.setValue("10747");
        P3D_VERSION.value = 5;
    }
    std::string logText()
    {
        // Lines still buffered would be missing from the file, so the log is flushed before it is
        // read. The path is relative and depends on the current folder being the temporary one.
        gf_flushLog();
        return readFileBytes("Log.txt");
    }
    // Finds the text anywhere in the log, so part of a line is enough and a short text may match
    // more than intended.
    bool logHas(const std::string& line) { return logText().find(line) != std::string::npos; }
    std::vector<std::uint32_t> postedMessages()
    {
        std::lock_guard lock(postMutex);
        return posted;
    }
    std::string parametersFile()
    {
        // A file that was never written gives an empty text, so a test can search the result
        // without checking first.
        const auto p = dir.path() / "data" / "parameters.xml";
        return std::filesystem::exists(p) ? readFileBytes(p) : std::string();
    }

    // The order of these members matters: the folder exists before cwd enters it, and the clock
    // before world refers to it. They are destroyed in reverse, so cwd and world go first.
    TempDir dir;
    ScopedCwd cwd{dir.path()};
    SteppedClock clock;
    FakeWorld world{clock};
    std::mutex postMutex;
    std::vector<std::uint32_t> posted;
    std::vector<std::string> statusShown;
};

} // namespace qrv::test
