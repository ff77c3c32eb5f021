// The frame handler and its creation and removal calls against the stand-in, on the test thread.
#include "sim_fixture.h"

#include "traffic/simconnect/sim_ids.h"

#include <algorithm>
#include <fmt/format.h>
#include <latch>

namespace qrv::test {
namespace {

// Each test starts connected on its own thread, with one AI aircraft, oid, already in the world.
// Tests fill the queues, call lf_onFrame themselves and compare what newCalls returns, so no
// client thread runs and no waiting is needed.
class Frame : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        handle = connectHere();
        g_userObjectId = 1;
        dispatchHere(handle);
        sim::InitPosition p;
        p.latitude = 47.451;
        p.longitude = 8.56;
        p.altitude = 5000;
        sim::aiCreateNonAtcAircraft(handle, "Airbus A320 Swiss", "SWR1", p, 104);
        // The object is in the world as soon as the creation call returns, so its id can be read
        // before its messages are dispatched.
        oid = world->objects().back().id;
        dispatchHere(handle);
        // The mark is taken after the last set-up call, so newCalls leaves out the connection, the
        // definitions and this first creation.
        callsBefore = world->callLog(handle).size();
        g_addedObjectIds.clear();
    }
    // The calls the program made since the set-up, without their arguments after the first two fields.
    std::vector<std::string> newCalls()
    {
        auto log = world->callLog(handle);
        // The min keeps the start inside the log: were the log shorter than the mark, the result
        // would be empty instead of a range that begins past its end.
        return {log.begin() + static_cast<std::ptrdiff_t>(std::min(callsBefore, log.size())), log.end()};
    }
    CreateRequest request(std::string_view title, const char* cs, std::uint32_t hexid)
    {
        CreateRequest r;
        r.initPos.latitude = 47.452;
        r.initPos.longitude = 8.561;
        r.initPos.onGround = 1;
        r.cs = cs;
        r.title = title;
        r.hexid = hexid;
        return r;
    }
    sim::Handle handle = 0;
    std::uint32_t oid = 0;
    std::size_t callsBefore = 0;
};

TEST_F(Frame, SendsPositionsOfAiObjectsOnlyThenEventsCreationsAndRemovals)
{
    g_userObjectId = 2; // before the first user-data delivery
    // The entries go straight into the consumer buffer, the one lf_onFrame reads, so no swap of
    // roles is needed first.
    g_posUpdateBuffers.consumer->push_back(PosUpdate{{47.46, 8.57, 0.01, 0.0, 1.0, 4800.0, -10.0, 180.0}, oid});
    g_posUpdateBuffers.consumer->push_back(PosUpdate{{47.0, 8.0, 0, 0, 0, 0, 0, 0}, 1}); // the user
    g_posUpdateBuffers.consumer->push_back(PosUpdate{{47.0, 8.0, 0, 0, 0, 0, 0, 0}, 2}); // no object yet
    const std::string title = "Boeing 777-300ER Swiss";
    gf_queueCreateRequest(request(title, "SWR40", 0x4B0040));
    // The seven values leave as seven events, 208, 207, 211, 209, 210, 213 and 212, carrying 1, 1,
    // 0, 1, 0, 1 and 1.
    gf_setLights(oid, {1, 1, 0, 1, 0, 1, 1});
    g_simRemoveList.push_back(oid);
    lf_onFrame();

    const auto calls = newCalls();
    // The order comes from the frame handler, not from the queueing: the creation was queued
    // before the lights but goes out after them. The removal is last, so oid still exists when its
    // position and lights are sent. Of the three positions only the one for oid appears; id 1 is
    // held back even while g_userObjectId says 2.
    const std::vector<std::string> expected = {
        fmt::format("SetDataOnSimObject|402|{}", oid),
        fmt::format("TransmitClientEvent|{}|208|1|301", oid),
        fmt::format("TransmitClientEvent|{}|207|1|301", oid),
        fmt::format("TransmitClientEvent|{}|211|0|301", oid),
        fmt::format("TransmitClientEvent|{}|209|1|301", oid),
        fmt::format("TransmitClientEvent|{}|210|0|301", oid),
        fmt::format("TransmitClientEvent|{}|213|1|301", oid),
        fmt::format("TransmitClientEvent|{}|212|1|301", oid),
        "AICreateNonATCAircraft|Boeing 777-300ER Swiss|SWR40|104",
        fmt::format("AIRemoveObject|{}|105", oid),
    };
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(g_posUpdateBuffers.consumer->empty());
    EXPECT_TRUE(g_simClientEvents.empty() && g_simCreateList.empty() && g_simRemoveList.empty());
    ASSERT_EQ(g_pendingCreates.size(), 1u);
    EXPECT_EQ(g_pendingCreates[0].cs, "SWR40");
    EXPECT_EQ(g_pendingCreates[0].hexid, 0x4B0040u);
    std::uint32_t packet = 0;
    sim::getLastSentPacketId(handle, &packet);
    // The id must be read right after the creation call, since a failed creation is later
    // recognised by the packet id in its exception. If the removal went out as packet 90, the
    // creation has to be stored with 89.
    EXPECT_EQ(g_pendingCreates[0].packetId, packet - 1); // the removal came after it
}

TEST_F(Frame, FlapsGoOutBetweenTwoReleasesOfControl)
{
    gf_queueClientEvent(oid, kEvFlaps, 8191);
    lf_onFrame();
    EXPECT_EQ(newCalls(), (std::vector<std::string>{fmt::format("AIReleaseControl|{}|103", oid),
                                                     fmt::format("TransmitClientEvent|{}|218|8191|301", oid),
                                                     fmt::format("AIReleaseControl|{}|103", oid)}));

    // A failed transmit shows a status and makes no second release.
    world->failCalls(sim::Call::TransmitClientEvent, 1);
    gf_queueClientEvent(oid, kEvFlaps, 0);
    lf_onFrame();
    // Two releases come from the first frame and one from the second, whose failed transmit stops
    // the sequence before its closing release.
    EXPECT_EQ(world->object(oid)->controlReleases, 3u);
    EXPECT_EQ(logCount("SimConnect TransmitClientEvent: 218 fails"), 1u);
    EXPECT_FALSE(g_stopRequested);
}

TEST_F(Frame, ARefusedCreationEndsTheRunAndLaterFramesDiscardEverything)
{
    world->failCalls(sim::Call::AiCreate, 1);
    gf_queueCreateRequest(request("Airbus A320 Swiss", "SWR77", 0x4B0077));
    lf_onFrame();
    // The hexid is logged in decimal: 0x4B0077 is 4915319.
    EXPECT_EQ(logCount("==> ! Simcon call to create ac in sim failed, hexid:4915319, liv: 'Airbus A320 Swiss', "
                       "callsign: SWR77)"),
              1u);
    // A refused call leaves no entry, as no object or exception will follow to clear it.
    EXPECT_TRUE(g_pendingCreates.empty());
    EXPECT_TRUE(g_simConnectFailed);
    EXPECT_EQ(g_exitReason, ExitReason::SimConnectError);
    EXPECT_EQ(g_restartDelay, 9);
    EXPECT_EQ(logCount("SimConnect request error"), 1u);

    // A second failure keeps the first reason and delay.
    gf_simConnectRequestError();
    EXPECT_EQ(g_exitReason, ExitReason::SimConnectError);
    EXPECT_EQ(g_restartDelay, 9);

    // Counted after the refused creation, so the comparison covers just the frame that follows the
    // failure. That frame empties the queues and both position and event lists without making a
    // call.
    const auto before = newCalls().size();
    gf_queueCreateRequest(request("Airbus A320 Swiss", "SWR78", 0x4B0078));
    gf_setNavLights(oid, 1);
    g_simRemoveList.push_back(oid);
    g_posUpdateBuffers.consumer->push_back(PosUpdate{{}, oid});
    lf_onFrame();
    EXPECT_EQ(newCalls().size(), before);
    EXPECT_TRUE(g_simClientEvents.empty() && g_simCreateList.empty() && g_simRemoveList.empty());
    EXPECT_TRUE(g_posUpdateBuffers.consumer->empty());
}

TEST_F(Frame, AnUnreadablePacketIdLeavesAPendingCreationWithPacketZero)
{
    world->failCalls(sim::Call::GetLastSentPacketId, 1);
    gf_queueCreateRequest(request("Airbus A320 Swiss", "SWR79", 0x4B0079));
    lf_onFrame();
    // The creation itself succeeded, so its entry has to stay although its packet id is unknown.
    // Unlike a refused creation, this does not request a stop.
    ASSERT_EQ(g_pendingCreates.size(), 1u);
    EXPECT_EQ(g_pendingCreates[0].packetId, 0u);
    EXPECT_EQ(logCount("==> GetLastSentPacketID"), 1u);
    EXPECT_FALSE(g_stopRequested);
}

TEST_F(Frame, RemovalsOfTheUsersIdsAreRefusedAndAFailedOneEndsTheRun)
{
    // Neither 1, the user's object here, nor 0 may reach the simulator as a removal. Each is
    // logged and dropped, and the run goes on: the next frame still tries to remove oid.
    g_simRemoveList = {1, 0};
    lf_onFrame();
    EXPECT_TRUE(newCalls().empty());
    EXPECT_EQ(logCount("==> SimConnect call to remove ac with objectid 1"), 1u);
    EXPECT_EQ(logCount("==> SimConnect call to remove ac with objectid 0"), 1u);

    world->failCalls(sim::Call::AiRemove, 1);
    g_simRemoveList = {oid};
    lf_onFrame();
    EXPECT_EQ(logCount(fmt::format("!SimConnect call to remove AI ac from sim failed, id {}?", oid)), 1u);
    EXPECT_EQ(g_exitReason, ExitReason::SimConnectError);
}

TEST_F(Frame, ABusyLockSkipsTheFrameAndKeepsTheQueues)
{
    gf_queueCreateRequest(request("Airbus A320 Swiss", "SWR80", 0x4B0080));
    g_simRemoveList.push_back(oid);
    // The first latch makes sure the other thread owns the mutex before the frame starts, the
    // second keeps it owned until the frame has returned. Both are declared before the thread so
    // that they outlive it. The lock needs a second thread because trying a std::mutex already
    // held by the same thread is undefined.
    std::latch locked(1), done(1);
    std::jthread holder([&] {
        std::lock_guard lock(g_simConnectMutex);
        locked.count_down();
        done.wait();
    });
    locked.wait();
    // This call must return without waiting for the lock; a blocking one would hang the test,
    // since the holder is let go only on the next line.
    lf_onFrame(); // the lock is held by the other thread
    done.count_down();
    holder.join();
    EXPECT_TRUE(newCalls().empty());
    EXPECT_EQ(g_simCreateList.size(), 1u);
    EXPECT_EQ(g_simRemoveList.size(), 1u);
    lf_onFrame();
    // One creation and one removal, both kept from the skipped frame.
    EXPECT_EQ(newCalls().size(), 2u);
}

TEST_F(Frame, InitReservesWithoutEmptyingAndResetEmptiesAndRestoresTheBufferRoles)
{
    gf_queueCreateRequest(request("Airbus A320 Swiss", "SWR81", 0x4B0081));
    g_pendingCreates.push_back({1, 2, "X"});
    // Swapped so that the reset has something to undo: the producer now points to buffers[1], and
    // only a real restore brings it back to buffers[0].
    std::swap(g_posUpdateBuffers.producer, g_posUpdateBuffers.consumer);
    g_simConnectFailed = true;
    gf_initSimConnectQueues(6);
    EXPECT_EQ(g_p3dVersion, 6u);
    // Starting anew has to clear this flag, or frames would go on discarding their queues as they
    // do after a failed request.
    EXPECT_FALSE(g_simConnectFailed);
    EXPECT_EQ(g_simCreateList.size(), 1u);
    EXPECT_EQ(g_pendingCreates.size(), 1u);
    EXPECT_GE(g_simCreateList.capacity(), 256u);
    EXPECT_GE(g_posUpdateBuffers.buffers[1].capacity(), 256u);

    gf_resetSimConnectSide();
    EXPECT_TRUE(g_simCreateList.empty() && g_pendingCreates.empty());
    EXPECT_EQ(g_posUpdateBuffers.producer, &g_posUpdateBuffers.buffers[0]);
    EXPECT_EQ(g_posUpdateBuffers.consumer, &g_posUpdateBuffers.buffers[1]);
    EXPECT_EQ(g_userObjectId, 2u);
    EXPECT_EQ(g_p3dVersion, 5u); // back to P3D_VERSION
}

} // namespace
} // namespace qrv::test
