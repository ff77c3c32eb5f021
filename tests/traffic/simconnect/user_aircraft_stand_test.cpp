// The user's stand saved as the park airport's reserved stand, on the run thread, after the client
// thread asked for it. The airports' services are the test fakes.
#include "traffic/simconnect/user_aircraft.h"

#include "support/fakes/neighbours.h"
#include "traffic/engine/stand_table.h"
#include "traffic/simconnect/sim_dispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qrv {

namespace {

class UserStandTest : public testing::Test {
protected:
    void SetUp() override
    {
        parkAirport = Airport{};
        parkAirport.icao = "LSZH";
        parkAirports = {ParkAirport{"LSZH", "A12"}, ParkAirport{"LSGG", ""}};
        fake::installNeighbourFakes();
        fake::answers.userStandName = "B34";
        g_userDataValid = true;
        g_userAcSnapshot = UserAcData{};
        g_userAcSnapshot.groundSpeed = 0.5;
        gf_takeUserStandSaveRequest();
    }
    void TearDown() override
    {
        g_userDataValid = false;
        g_userAcSnapshot = UserAcData{};
    }
};

TEST_F(UserStandTest, StandingStillAtANewStandMakesItTheReservedOne)
{
    lf_saveUserStand();
    EXPECT_EQ(parkAirports.front().reservedStand, "B34");
    EXPECT_EQ(fake::answers.myParkAirportSaves, 1);
    lf_saveUserStand(); // already the reserved one: nothing written
    EXPECT_EQ(fake::answers.myParkAirportSaves, 1);
}

TEST_F(UserStandTest, NothingIsSavedWhenAConditionFails)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases{
        {"rolling faster than 2 kt", [] { g_userAcSnapshot.groundSpeed = 2.5; }},
        {"no valid user data", [] { g_userDataValid = false; }},
        {"not at a stand", [] { fake::answers.userStandName.clear(); }},
        {"no park airports", [] { parkAirports.clear(); }},
        {"front entry of another airport", [] { parkAirport.icao = "LSGG"; }},
    };
    for (const auto& c : cases) {
        SetUp();
        c.arrange();
        lf_saveUserStand();
        EXPECT_EQ(fake::answers.myParkAirportSaves, 0) << c.what;
    }
    SetUp();
    g_userAcSnapshot.groundSpeed = 2.0; // exactly 2 kt still counts as standing
    lf_saveUserStand();
    EXPECT_EQ(fake::answers.myParkAirportSaves, 1);
}

TEST_F(UserStandTest, TheRunThreadSavesOnlyWhatTheClientThreadAskedFor)
{
    gf_saveUserStandIfRequested();
    EXPECT_EQ(fake::answers.myParkAirportSaves, 0);
    std::thread client([] { gf_requestUserStandSave(); }); // a flight loaded, on the client thread
    client.join();
    gf_saveUserStandIfRequested();
    EXPECT_EQ(fake::answers.myParkAirportSaves, 1);
    EXPECT_EQ(parkAirports.front().reservedStand, "B34");
    gf_saveUserStandIfRequested(); // the request was taken
    EXPECT_EQ(fake::answers.myParkAirportSaves, 1);
}

} // namespace
} // namespace qrv
