// Connecting without any traffic: the readers listen, and the first-traffic wait gives up after its 15 s.
#include "app/stand_in_run.h"

namespace qrv::test {
namespace {

TEST_F(ConnectStandInTest, WithoutTrafficTheFirstTrafficWaitGivesUpAfterFifteenSeconds)
{
    // The other simulator's mode: no TCP link; the readers listen, but no traffic comes.
    TESSARO.value = true;
    world->setFlightRunning(true);
    ASSERT_TRUE(lf_connect());
    const double waited = msBetween("sendUserAcPos", "refreshTimeSlot");
    EXPECT_GE(waited, 15000.0);
    EXPECT_LT(waited, 17000.0);
    EXPECT_NE(logText().find("No traffic in this region?\n"), std::string::npos);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "startRTServer"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "waitForRealTraffic"), 0);
}

} // namespace
} // namespace qrv::test
