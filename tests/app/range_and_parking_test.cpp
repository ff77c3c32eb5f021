// The traffic range set by hand and chosen automatically, the AUTO_RANGE box handing the range between
// the two, the parking update's announcement and the two forms of "Max fit".
#include "app/parking_announcement.h"
#include "app/window_fixture.h"
#include "traffic/engine/stand_table.h"
#include "traffic/simconnect/sim_dispatch.h"

#include <cmath>

namespace qrv::test {
namespace {

// Checks how the traffic range, the parking announcement and the Max fit hours are worked out and
// shown in the window's controls. A test writes parameters and run globals directly, calls the
// function under test or clicks a control, then compares the stored value with what the control
// shows. The range tests follow one number through RANGE, g_trafficRangeNm in nautical miles and
// g_rangeMetres at 1852 metres a mile. These globals outlive a test, so TearDown puts back the
// park airports and the user aircraft's state before the base fixture cleans up.
class RangeAndParkingTest : public WindowFixture {
protected:
    void TearDown() override
    {
        parkAirports.clear();
        g_userAcSnapshot = UserAcData{};
        g_userOnGround = false;
        WindowFixture::TearDown();
    }
    int rangeSelection() const { return stateOf(RANGE).selection; }
    // A range that is not in the box gives choices.size(), one past the last index, so comparing
    // it with rangeSelection() fails instead of matching a wrong entry.
    int indexOfRange(std::int32_t nm) const
    {
        const auto& c = RANGE.choices;
        return static_cast<int>(std::find(c.begin(), c.end(), nm) - c.begin());
    }
};

// A point due north of (lat, lon) at d nm.
LatLon lf_north(LatLon from, double d)
{
    // One minute of latitude is one nautical mile, so 15.2 nm adds about 0.2533 degrees. Keeping
    // the longitude makes the distance depend on latitude alone.
    return LatLon{from.lat + d / 60.0, from.lon};
}

TEST_F(RangeAndParkingTest, TheAutomaticRangeFollowsTheGroundTheHeightsAndTheParkAirport)
{
    AR_ABOVE_HEIGHT.value = 30000;
    AIRP_HEIGHT.value = 10000;
    struct Case {
        const char* name;
        bool onGround;
        double altFt;
        std::optional<double> distanceNm;
        std::int32_t range;
    };
    // The rows run from the ground case through the distance to the two heights, both of which
    // must be exceeded, not just reached. The rounded distance alone does not decide: 7.0 and 7.4
    // both round to 7 but expect 10 and 8, and 36.9 and 37.0 both round to 37 but expect 35 and
    // 40.
    const Case cases[] = {
        {"on the ground, whatever the distance", true, 40000.0, 50.0, 10},
        {"in the air below AIRP_HEIGHT, no park airport", false, 5000.0, std::nullopt, 40},
        {"7.0 nm", false, 5000.0, 7.0, 10},
        {"7.4 nm rounds to 7", false, 5000.0, 7.4, 8},
        {"8.5 nm rounds to 9", false, 5000.0, 8.5, 10},
        {"12.4 nm", false, 5000.0, 12.4, 12},
        {"18.5 nm rounds to 19", false, 5000.0, 18.5, 20},
        {"36.9 nm rounds to 37", false, 5000.0, 36.9, 35},
        {"37.0 nm", false, 5000.0, 37.0, 40},
        {"exactly AIRP_HEIGHT: still by the distance", false, 10000.0, 7.4, 8},
        {"above AIRP_HEIGHT", false, 10001.0, 7.4, 40},
        {"exactly AR_ABOVE_HEIGHT is not 100", false, 30000.0, 7.4, 40},
        {"above AR_ABOVE_HEIGHT", false, 30001.0, 7.4, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_autoRangeNm(c.onGround, c.altFt, c.distanceNm), c.range);
    }

    // On the run thread: the user's snapshot and the first park airport of the list.
    const LatLon user{47.0, 8.0};
    g_userAcSnapshot.lat = user.lat;
    g_userAcSnapshot.lon = user.lon;
    // 3000 ft in the air is below the AIRP_HEIGHT of 10000 set above, so the distance to the park
    // airport decides.
    g_userAcSnapshot.alt = 3000.0;
    g_userOnGround = false;
    ParkAirport near;
    near.icao = "LSZH";
    near.position = lf_north(user, 15.2);
    ParkAirport far;
    far.icao = "LSGG";
    far.position = lf_north(user, 30.0);
    parkAirports = {near, far};
    lf_autoRange();
    // The airport at 15.2 nm leads to 16, which must reach all the places that hold the range; in
    // metres that is 16 * 1852 = 29632.
    EXPECT_EQ(RANGE.value.load(), 16);
    EXPECT_EQ(g_trafficRangeNm.load(), 16.0);
    EXPECT_EQ(g_rangeMetres.load(), 16u * 1852u);
    EXPECT_EQ(rangeSelection(), indexOfRange(16));
    EXPECT_FALSE(saved("RANGE")) << "the automatic range is not saved";
}

TEST_F(RangeAndParkingTest, SetRangeClampsAndSelectsOnlyItsChoices)
{
    // The result is the range in metres after clamping: 150 becomes 100 and gives 185200, and the
    // 0 at the end becomes 2 and gives 3704.
    EXPECT_EQ(gf_setRange(150), 100u * 1852u);
    EXPECT_EQ(RANGE.value.load(), 100);
    EXPECT_EQ(g_trafficRangeNm.load(), 100.0);
    EXPECT_EQ(rangeSelection(), indexOfRange(100));
    EXPECT_EQ(gf_setRange(7), 7u * 1852u);
    EXPECT_EQ(RANGE.value.load(), 7);
    EXPECT_EQ(g_rangeMetres.load(), 7u * 1852u);
    EXPECT_EQ(rangeSelection(), indexOfRange(100)) << "7 is not a choice: the box keeps its selection";
    EXPECT_EQ(gf_setRange(0), 2u * 1852u);
}

TEST_F(RangeAndParkingTest, TheAutoRangeBoxHandsTheRangeBetweenTheUserAndTheRunThread)
{
    // Off without having been on in this process: back to 40.
    AUTO_RANGE.value = true;
    // The window's check mark is set along with the value, so that the click below switches the
    // box off.
    ui::setChecked(AUTO_RANGE.window.load(), true);
    RANGE.value = 12;
    gf_setError("an error"); // the status is cleared only when there is no error
    ASSERT_TRUE(click(AUTO_RANGE));
    EXPECT_FALSE(AUTO_RANGE.value.load());
    EXPECT_EQ(RANGE.value.load(), 40);
    EXPECT_EQ(g_trafficRangeNm.load(), 40.0);
    EXPECT_TRUE(enabled(RANGE));
    EXPECT_FALSE(enabled(AR_ABOVE_HEIGHT));
    EXPECT_FALSE(g_autoRangeRequest.load());

    // The user picks 20; switching on keeps it and leaves the choice to the run thread.
    ASSERT_TRUE(choose(RANGE, "20"));
    EXPECT_EQ(saved("RANGE"), "20");
    EXPECT_EQ(g_trafficRangeNm.load(), 20.0);
    ASSERT_TRUE(click(AUTO_RANGE));
    EXPECT_TRUE(g_autoRangeRequest.load());
    EXPECT_EQ(RANGE.value.load(), 20) << "nothing chosen on the window thread";
    EXPECT_FALSE(enabled(RANGE));
    EXPECT_TRUE(enabled(AR_ABOVE_HEIGHT));
    // On the ground the automatic range is 10 whatever the distance, so this step needs no park
    // airport and its result differs from the user's 20.
    g_userOnGround = true;
    // The real function goes into the service table because the once-a-second step is what answers
    // the request raised by the click.
    gf_runServices().autoRange = lf_autoRange;
    lf_everySecond();
    EXPECT_FALSE(g_autoRangeRequest.load());
    EXPECT_EQ(RANGE.value.load(), 10);

    // Off again: the user's 20 comes back.
    ASSERT_TRUE(click(AUTO_RANGE));
    EXPECT_EQ(RANGE.value.load(), 20);
    EXPECT_EQ(g_trafficRangeNm.load(), 20.0);
    EXPECT_EQ(saved("RANGE"), "20");
}

TEST_F(RangeAndParkingTest, TheAnnouncementCountsTheSecondsToTheNextFifteenSecondStep)
{
    struct Case {
        std::int32_t second;
        const char* shown;
    };
    // The texts follow 15 - second % 15: 29 leaves 1, 30 starts a new step with the full 15, and
    // 31 leaves 14. The value 1 also needs the singular "second".
    const Case cases[] = {
        {29, "Marelby_P3D will update static parking in 1 second ..."},
        {30, "Marelby_P3D will update static parking in 15 seconds ..."},
        {31, "Marelby_P3D will update static parking in 14 seconds ..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        // Both flags are lowered for each row, so finding them raised afterwards proves that this
        // call did it.
        g_updateNowRequest = false;
        g_parkingControlsLocked = false;
        g_secondsCounter = c.second;
        lf_announceParkingUpdate();
        EXPECT_EQ(status(), c.shown);
        EXPECT_TRUE(g_updateNowRequest.load());
        EXPECT_TRUE(g_parkingControlsLocked.load());
        EXPECT_FALSE(enabled(MAX_PARK_SEL));
        EXPECT_FALSE(enabled(g_flushStaticButton));
    }
    EXPECT_FALSE(logHas("will update static parking")) << "shown, not logged";

    // A second "Now" while the update is pending only repeats the note.
    world.apfLoaded = true;
    ui::enable(g_nowButton.window.load(), true);
    // 40 % 15 is 10, which leaves the 5 seconds expected below.
    g_secondsCounter = 40;
    ASSERT_TRUE(click(g_nowButton));
    EXPECT_TRUE(g_updateNowRequest.load());
    EXPECT_EQ(status(), "Marelby_P3D will update static parking in 5 seconds ...");
    EXPECT_EQ(g_parkingCountdown.load(), 20);
    EXPECT_EQ(g_mainWindow.labelState.load(), 20);
}

TEST_F(RangeAndParkingTest, MaxFitHoursAndTheBoxFollowMaxFit)
{
    struct Case {
        std::int32_t n;
        float hours;
    };
    // Neighbouring rows mark the edges of a band: 44 still gives 24 hours while 43 gives 21, and
    // 38 still gives 21 while 37 gives 18. Zero and negative numbers end at 0.5. The hours are
    // multiples of 0.5, which a float holds exactly, so they can be compared with ==.
    const Case cases[] = {{47, 24.0f}, {44, 24.0f}, {43, 21.0f}, {38, 21.0f}, {37, 18.0f}, {26, 15.0f}, {25, 12.0f},
                          {22, 12.0f}, {21, 11.0f}, {20, 11.0f}, {19, 10.0f}, {11, 6.0f},  {10, 6.0f},  {9, 5.0f},
                          {8, 4.5f},   {2, 1.5f},   {1, 1.0f},   {0, 0.5f},   {-3, 0.5f}};
    for (const Case& c : cases)
        EXPECT_EQ(gf_maxFitHours(c.n), c.hours) << c.n;
    // Every choice of the box gives back the hours it was picked as.
    for (const float h : MAX_FIT_FL.choices)
        EXPECT_EQ(gf_maxFitHours(gf_maxFitFromHours(h)), h) << h;

    // A negative selection means nothing is selected and gives an empty text; at() throws if the
    // index does not fit the items.
    auto selected = [this] {
        const auto s = stateOf(MAX_FIT_FL);
        return s.selection < 0 ? std::string() : s.items.at(static_cast<std::size_t>(s.selection));
    };
    // 40 lies between 38 and 43, so the hours become 21.0, which the box offers.
    MAX_FIT.value = 40; // 20.5 hours
    gf_syncMaxFitCombo();
    EXPECT_EQ(MAX_FIT_FL.value.load(), 21.0f);
    EXPECT_EQ(selected(), "21.0");
    // 20 gives 11.0, so from here the stored hours and the box's selection differ on purpose.
    MAX_FIT.value = 20;
    gf_syncMaxFitCombo();
    EXPECT_EQ(MAX_FIT_FL.value.load(), 11.0f);
    EXPECT_EQ(selected(), "21.0") << "11 is not in the box: the selection stays";
}

} // namespace
} // namespace qrv::test
