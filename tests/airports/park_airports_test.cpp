// The park airports list and its file "my_park_airports.txt", and the park airport choice: in sight,
// chosen, loaded one step later, left again, on the ground and at the edge of the sight range.
#include "airports/learned_files.h"
#include "airports/park_airports.h"
#include "airports/park_choice.h"
#include "airports/stand_services.h"
#include "airports/static_parking.h"
#include "foundation/parameter_table.h"
#include "foundation/window_state.h"
#include "park_files_fixture.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/neighbour_services.h"
#include "traffic/realtraffic/traffic_reader.h"
#include "traffic/simconnect/sim_dispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace qrv {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// The fixture replaces the calls that leave the park airport code with entries in a list, so a
// test can compare which were made and in what order. The user's aircraft is moved by writing the
// global snapshot, and each gf_updateParkAirport is one step of the choice. Choosing and loading
// take separate steps, so many tests move the aircraft and step again before they check the
// outcome.
class ParkAirportsTest : public test::ParkFilesTest {
protected:
    void SetUp() override
    {
        ParkFilesTest::SetUp();
        // The code XXXX used by the tests is left out here on purpose, so that a list or a file
        // name can refer to an unknown airport.
        table({Airport{"EGLL", "LHR", 51.4775, -0.461389, 83.0, 0}, Airport{"EHAM", "AMS", 52.308, 4.764, -11.0, 0},
               Airport{"LFPG", "CDG", 49.0097, 2.5478, 392.0, 0}, Airport{"LSZH", "ZRH", 47.458056, 8.548056, 1417.0, 1},
               Airport{"LSZR", "ACH", 47.485, 9.561, 1306.0, 0}, Airport{"LSGG", "GVA", 46.238, 6.109, 1411.0, 0}});
        gf_startParkAirportRun();
        calls.clear();
        // Services that matter to the tests write their name into calls; the others do nothing and
        // so do not disturb comparisons of the whole list.
        ParkAirportServices& sv = g_parkAirportServices;
        // The flag is read at the time of the call, so a test can lock or unlock the controls
        // between two steps.
        sv.parkingControlsLocked = [this] { return locked; };
        sv.enableParkingControls = [this] { calls.push_back("enable controls"); };
        sv.enableDestination = [] {};
        // The argument is kept in the entry: "begin shown" for true and "begin" for false.
        sv.beginStaticParking = [this](bool show) { calls.push_back(show ? "begin shown" : "begin"); };
        sv.resetParkingCountdown = [] {};
        sv.calculateStaticParking = [this] { calls.push_back("calculate"); };
        sv.countParked = [] {};
        sv.removeAllStatic = [this] { calls.push_back("remove static"); };
        sv.clearReservedStand = [this](const std::string& s) { calls.push_back("clear " + s); };
        gf_standServices() = gf_airportStandServices();
        // An airport is in sight up to 20 nm and 18000 ft above ground, both included. The
        // distances and heights in the tests below are chosen around these two limits.
        AIRP_RANGE.value = 20;
        AIRP_HEIGHT.value = 18000;
        DESTINATION.setValue("");
        g_userOnGround = false;
        g_userDataValid = false;
        g_userAcSnapshot = UserAcData{};
    }
    void TearDown() override
    {
        // The services hold lambdas that captured this fixture. They are taken out before the
        // object goes, or a later call would reach a destroyed test.
        g_parkAirportServices = ParkAirportServices{};
        gf_standServices() = StandServices{};
        g_userOnGround = false;
        g_userDataValid = false;
        g_userAcSnapshot = UserAcData{};
        {
            // The user's stand shares a mutex with the status text, so it is cleared under that
            // lock.
            std::lock_guard lock(g_mainWindow.statusMutex);
            g_mainWindow.userStand.clear();
        }
        reservedStand.clear();
        DESTINATION.setValue("");
        ParkFilesTest::TearDown();
    }
    void myFile(const std::string& text) { write(g_myParkAirportsPath, text); }
    // The file is compared as bytes, so its line ends and its order count too.
    std::string myFileText() { return test::readFileBytes(dir / g_myParkAirportsPath); }
    // The codes come in list order, because the front entry is the one the choice works with.
    std::vector<std::string> codes() const
    {
        std::vector<std::string> out;
        for (const ParkAirport& e : parkAirports)
            out.push_back(e.icao);
        return out;
    }
    // The text is copied while the lock is held, so the caller compares its own string.
    std::string status()
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        return g_mainWindow.statusText;
    }
    // The user's aircraft north of the airport, so far away (nm), so high above ground (ft).
    void userNorthOf(const std::string& icao, double nm, double heightFt = 3000.0)
    {
        // The pointer is used without a check, so the code passed in has to be one of the table
        // above.
        const Airport* a = gf_findAirport(icao);
        // One minute of latitude is one nautical mile: 20 nm are 20 / 60 = 0.333 degrees to the
        // north.
        g_userAcSnapshot.lat = a->lat + nm / 60.0;
        g_userAcSnapshot.lon = a->lon;
        // Exactly the distance asked for, as the choice measures it.
        const LatLon at{a->lat, a->lon};
        // Rounding can put the point a hair beyond the distance asked for, and a test at exactly
        // 20.0 nm would then fall outside the range. The latitude is moved towards the airport by
        // one representable number at a time until the measured distance is no longer greater.
        while (gf_distanceNm({g_userAcSnapshot.lat, g_userAcSnapshot.lon}, at) > nm)
            g_userAcSnapshot.lat = std::nextafter(g_userAcSnapshot.lat, a->lat);
        // The on-ground flag is not touched. A test that was on the ground before has to clear it
        // itself to be in flight.
        g_userAcSnapshot.altAboveGround = heightFt;
    }
    void onGroundAt(double lat, double lon)
    {
        g_userAcSnapshot.lat = lat;
        g_userAcSnapshot.lon = lon;
        g_userAcSnapshot.altAboveGround = 0.0;
        g_userOnGround = true;
        g_userDataValid = true;
    }
    // The file has two stands 80 m apart. A1 lies exactly on the table position of LSZR, so a user
    // placed at that airport stands on A1.
    std::string localFile(const std::string& name) const
    {
        return test::apfFile(test::apfMeta(),
                             test::apfParameters({{"airport_name", name}, {"publisher", "Some Publisher"},
                                                  {"altitude", "1306"}}),
                             test::parkpos("A1", 47.4850, 9.5610, 20.0) +
                                 test::parkpos("A2", 47.4850 + test::latOfMetres(80.0), 9.5610, 20.0));
    }

    bool locked = false;
    std::vector<std::string> calls;
};

TEST_F(ParkAirportsTest, TheSixLineFileGivesTwoAirportsAndItsMessages)
{
    // The lines are, in turn, a good entry, the same airport again with a stand, an unknown code,
    // one comma too many, a blank line and an entry with nothing after its comma. The first and
    // the last survive.
    myFile("EGLL\nEGLL,531\nXXXX\nEDDF,A1,B2\n\nEHAM,");

    EXPECT_TRUE(lf_readMyParkAirports());

    EXPECT_THAT(codes(), ElementsAre("EGLL", "EHAM"));
    // The stand 531 of the skipped second line is not carried over to the first entry.
    EXPECT_EQ(parkAirports[0].reservedStand, "");
    EXPECT_EQ(parkAirports[1].reservedStand, "");
    // The file gives just a code; the position is filled in from the airport table.
    EXPECT_NEAR(parkAirports[1].position.lat, 52.308, 1e-9);
    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("my_park_airports.txt:EGLL double, skipped"));
    EXPECT_THAT(log, HasSubstr("my_park_airports.txt:EDDF,A1,B2 wrong syntax, skipped"));
    EXPECT_THAT(log, HasSubstr("airport XXXX is unknown"));
    EXPECT_THAT(log, HasSubstr("2 park airports read from 'my_park_airports.txt'"));
}

TEST_F(ParkAirportsTest, OneLineWithBomAndCrLfAndAnUnknownBlankCode)
{
    // The byte order mark and the carriage returns have to go, or the first code would not be
    // found and the stand would read "E42\r". The blank before LSGG is not trimmed, which makes
    // that code unknown.
    myFile("\xEF\xBB\xBFLSZH,E42\r\n LSGG\r\n");

    EXPECT_TRUE(lf_readMyParkAirports());

    EXPECT_THAT(codes(), ElementsAre("LSZH"));
    EXPECT_EQ(parkAirports[0].reservedStand, "E42");
    EXPECT_THAT(logText(), HasSubstr("1 park airport read from 'my_park_airports.txt'"));
    EXPECT_THAT(logText(), HasSubstr("airport  LSGG is unknown"));
}

// A stand name in code page 1252 is read as the UTF-8 name the airport file gives the stand; a UTF-8
// name stays as it is.
TEST_F(ParkAirportsTest, AStandNameInCodePage1252IsReadAsUtf8)
{
    // The lone byte E9 followed by a letter is not valid UTF-8, so it is read as code page 1252
    // and becomes C3 A9. The second name has those two bytes already. One file holds both kinds,
    // so the choice cannot be made once for the whole file.
    myFile("LSZH,\xE9toile\nLSGG,A\xC3\xA9\n");

    EXPECT_TRUE(lf_readMyParkAirports());

    ASSERT_THAT(codes(), ElementsAre("LSZH", "LSGG"));
    EXPECT_EQ(parkAirports[0].reservedStand, "\xC3\xA9toile");
    EXPECT_EQ(parkAirports[1].reservedStand, "A\xC3\xA9");
}

TEST_F(ParkAirportsTest, WithoutTheFileTheThirdpartyAirportsAreTakenOnce)
{
    write(g_myThirdpartyFolder / "LSZR.xml", localFile("Altenrhein"));
    // The second file names the same airport, which must still give one entry. XXXX is ignored, as
    // it is not in the airport table.
    write(g_myThirdpartyFolder / "LSZR.txt", "airports/my_thirdparty/LSZR.xml\n");
    write(g_myThirdpartyFolder / "XXXX.xml", "not an airport of the table");

    EXPECT_TRUE(lf_readMyParkAirports());

    EXPECT_THAT(codes(), ElementsAre("LSZR"));
    EXPECT_THAT(logText(), HasSubstr("my_park_airports.txt not found"));
    EXPECT_THAT(logText(), Not(HasSubstr("read from")));

    // An airport of the file is not added a second time.
    myFile("LSZR,B7\n");
    // LSZR is now in the list file and still in the folder. The entry from the list file is the
    // one that stays, with its stand B7.
    EXPECT_TRUE(lf_readMyParkAirports());
    ASSERT_THAT(codes(), ElementsAre("LSZR"));
    EXPECT_EQ(parkAirports[0].reservedStand, "B7");
}

// The front entry replaces the line of its airport or is added, and the lines are written back
// sorted and without repeats. The second case shows this: LFPG, two blank lines and LFPG become
// one blank line, the new EGLL,531 and one LFPG.
TEST_F(ParkAirportsTest, SavingTheFrontEntry)
{
    struct Case {
        const char* file; // nullptr: no file
        const char* stand;
        const char* lines;
        const char* logLine;
    };
    const Case cases[] = {
        {"LFPG\nEGLL\n", "531", "EGLL,531\nLFPG\n", "my_park_airports.txt:EGLL,531 updated stand"},
        {"LFPG\n\n\nLFPG\n", "531", "\nEGLL,531\nLFPG\n", "my_park_airports.txt:EGLL,531 new entry"},
        {nullptr, "", "EGLL\n", "my_park_airports.txt created with EGLL"},
        // A name that would break the line: the airport is written alone.
        {"LFPG\n", "A,1", "EGLL\nLFPG\n", "stand 'A,1' of EGLL has a comma or a line break"},
        {"EGLL,4\n", "B\n2", "EGLL\n", "stand 'B\n2' of EGLL has a comma or a line break"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // The file of the case before has to go, or the case without a file would find one and not
        // create it.
        fs::remove(dir / g_myParkAirportsPath);
        if (c.file)
            myFile(c.file);
        // The list is set directly, without reading the file, so the front entry and the file can
        // disagree about the stand.
        parkAirports = {ParkAirport{"EGLL", c.stand, {51.4775, -0.461389}, 0.0}};
        gf_saveMyParkAirport();
        EXPECT_EQ(myFileText(), c.lines);
        EXPECT_THAT(logText(), HasSubstr(c.logLine));
    }
}

// A destination holds the front place whatever the position is. Without one, the list is sorted by
// distance from the user.
TEST_F(ParkAirportsTest, TheDestinationComesToTheFrontAndStaysThere)
{
    myFile("LSZH\nLSGG\nEGLL\n");
    ASSERT_TRUE(lf_readMyParkAirports());
    const Airport* zh = gf_findAirport("LSZH");

    lf_sortParkAirports({zh->lat, zh->lon});
    EXPECT_THAT(codes(), ElementsAre("LSZH", "LSGG", "EGLL"));

    // Already in the list: moved, the file untouched.
    DESTINATION.setValue("EGLL");
    // EGLL moves from the last place to the front and the other two keep their order behind it.
    gf_setDestinationParkAirport("EGLL", {51.4775, -0.461389});
    EXPECT_THAT(codes(), ElementsAre("EGLL", "LSZH", "LSGG"));
    EXPECT_EQ(myFileText(), "LSZH\nLSGG\nEGLL\n");

    // Flying over Zurich and then Geneva keeps the far destination in front.
    const double zurichFromZurich = parkAirports[1].distanceNm;
    // Each of these positions would give Zurich a new distance if the list were computed again:
    // 0.01 degrees is 0.6 nm, and Geneva is over 100 nm away. The value remembered above must
    // therefore still be there afterwards.
    lf_sortParkAirports({zh->lat + 0.01, zh->lon});
    lf_sortParkAirports({46.238, 6.109});
    EXPECT_EQ(parkAirports.front().icao, "EGLL");
    // The list is not recomputed while a destination is set.
    EXPECT_EQ(parkAirports[1].distanceNm, zurichFromZurich);

    // The same position again refreshes only the front entry's distance.
    lf_sortParkAirports({46.238, 6.109});
    // From Geneva to London it is about 400 nm.
    EXPECT_GT(parkAirports.front().distanceNm, 300.0);

    // A new one: in front and a line of its own in the file.
    DESTINATION.setValue("LFPG");
    gf_setDestinationParkAirport("LFPG", {49.0097, 2.5478});
    EXPECT_THAT(codes(), ElementsAre("LFPG", "EGLL", "LSZH", "LSGG"));
    // The file is sorted by its text while the list has the destination in front, so the two
    // orders differ.
    EXPECT_EQ(myFileText(), "EGLL\nLFPG\nLSGG\nLSZH\n");
    EXPECT_THAT(logText(), HasSubstr("my_park_airports.txt:LFPG new entry"));

    // Without a destination the nearest comes first again.
    DESTINATION.setValue("");
    lf_sortParkAirports({zh->lat, zh->lon});
    // With the destination gone, the distances of the four entries are computed again from Zurich,
    // and Paris comes before London.
    EXPECT_THAT(codes(), ElementsAre("LSZH", "LSGG", "LFPG", "EGLL"));
}

TEST_F(ParkAirportsTest, AChangedReservedStandIsAppliedOnlyWhenAllowed)
{
    // This sets up a state in which the change from A1 to A2 is allowed. Each refused case then
    // breaks one condition, so a change that slips through points to the condition that was not
    // checked.
    const auto prepare = [this] {
        myFile("LSZR,A2\n");
        park("LSZR");
        standTable = {Stand{"A1", {}, 47.485, 9.561, 0.0, 0.01, 1}, Stand{"A2", {}, 47.486, 9.561, 0.0, 0.01, 2}};
        // The details run parallel to the stand table by index, so both need two entries before
        // the mark is set.
        standDetails.assign(2, StandDetail{});
        standDetails[0].reserved = true;
        reservedStand = "A1";
        g_userDataValid = true;
        locked = false;
        // The lock is held until the lambda returns. The case that puts the user on a stand takes
        // the same mutex afterwards, so it must be free again by then.
        std::lock_guard lock(g_mainWindow.statusMutex);
        g_mainWindow.userStand.clear();
    };
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case refused[] = {
        {"on-ground state unknown", [] { g_userDataValid = false; }},
        {"controls locked", [this] { locked = true; }},
        {"another park airport", [this] { park("LSZH"); }},
        {"user on a stand",
         [] {
             std::lock_guard lock(g_mainWindow.statusMutex);
             g_mainWindow.userStand = "A1";
         }},
        {"no reserved stand in the file", [this] { myFile("LSZR\n"); }},
        {"the same stand", [this] { myFile("LSZR,A1\n"); }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        prepare();
        c.change();
        // Preparing the case may have made calls of its own; only those of the check itself are to
        // count.
        calls.clear();
        std::string message;
        // A refused change is no error: the check returns true and reports that things are okay.
        EXPECT_TRUE(gf_checkReservedStand(true, message));
        EXPECT_EQ(message, "park airports and stands are okay");
        EXPECT_EQ(reservedStand, "A1");
        EXPECT_TRUE(calls.empty());
        EXPECT_FALSE(parkAirports.empty() && c.what == std::string("no reserved stand in the file") &&
                     !parkAirports.front().reservedStand.empty());
    }

    prepare();
    std::string message;
    // With false the new stand is not applied. The state stays as prepared, so the next call can
    // start from it with true.
    EXPECT_TRUE(gf_checkReservedStand(false, message));
    EXPECT_EQ(reservedStand, "A1");

    message.clear();
    EXPECT_TRUE(gf_checkReservedStand(true, message));
    EXPECT_EQ(message, "reserved stand changed from 'A1' to 'A2'");
    EXPECT_EQ(reservedStand, "A2");
    // The service is called with the new stand, A2, and not with the one given up. The reserved
    // mark then moves from the first detail to the second.
    EXPECT_THAT(calls, ElementsAre("clear A2"));
    EXPECT_FALSE(standDetails[0].reserved);
    EXPECT_TRUE(standDetails[1].reserved);
}

TEST_F(ParkAirportsTest, InFlightTheFrontEntryIsChosenAtExactlyTheRangeAndNotBeyond)
{
    myFile("LSZR\n");
    write(g_myThirdpartyFolder / "LSZR.xml", localFile("Altenrhein"));
    ASSERT_TRUE(lf_readMyParkAirports());

    // The range is 20 nm, so 20.1 is just outside it.
    userNorthOf("LSZR", 20.1);
    gf_updateParkAirport(false);
    EXPECT_EQ(parkAirport.icao, "");

    // At 5 nm the distance is well inside, so the height, 1 ft over the limit, is what refuses the
    // airport.
    userNorthOf("LSZR", 5.0, 18001.0); // too high
    gf_updateParkAirport(false);
    EXPECT_EQ(parkAirport.icao, "");

    // Both values are exactly at their limits and both still count as in sight.
    userNorthOf("LSZR", 20.0, 18000.0);
    gf_updateParkAirport(false);
    EXPECT_EQ(parkAirport.icao, "LSZR");
    // Choosing only marks the airport file as pending. It is read by the next step, which this
    // test does not take.
    EXPECT_TRUE(g_parkFilePending);
    EXPECT_THAT(calls, ElementsAre("begin"));
    EXPECT_THAT(logText(), HasSubstr("LSZR in sight at 20.0 nm"));
    EXPECT_TRUE(g_trafficReader.parkAirport().set);
}

TEST_F(ParkAirportsTest, OnTheGroundTheClosestAirportWithAFileAndItIsNeverLeftThere)
{
    // No airport near: said so, nothing chosen.
    onGroundAt(40.0, 0.0);
    // This position is several hundred miles from the airports of the table.
    gf_updateParkAirport(true);
    EXPECT_EQ(status(), "User aircraft on the ground, no RT supported airport in sight");

    // An airport without a file.
    onGroundAt(46.238, 6.109);
    // On the ground an airport without a file is named in the status but not chosen.
    gf_updateParkAirport(true);
    EXPECT_EQ(status(), "User aircraft on the ground at LSGG, no airport file found");
    EXPECT_EQ(parkAirport.icao, "");

    // An airport with a local file, not in the list: chosen, loaded at the next step, and put in front
    // of the list with the user's stand.
    write(g_myThirdpartyFolder / "LSZR.xml", localFile("Altenrhein"));
    onGroundAt(47.4850, 9.5610);
    // The list has not been read and is empty, so the airport comes from the table and the file on
    // disk. Passing true shows up as "begin shown".
    gf_updateParkAirport(true);
    EXPECT_EQ(parkAirport.icao, "LSZR");
    EXPECT_THAT(calls, ElementsAre("begin shown"));
    EXPECT_THAT(logText(), HasSubstr("User aircraft on the ground at LSZR"));

    // The second step reads the file and starts the computation of the static aircraft.
    gf_updateParkAirport(false);
    EXPECT_TRUE(g_airportFileLoaded.load());
    EXPECT_THAT(calls, ElementsAre("begin shown", "calculate"));
    ASSERT_FALSE(parkAirports.empty());
    EXPECT_EQ(parkAirports.front().icao, "LSZR");
    // The user stands on A1, so that stand becomes the reserved one. It is also written to the
    // list file, which did not exist before.
    EXPECT_EQ(parkAirports.front().reservedStand, "A1");
    EXPECT_EQ(reservedStand, "A1");
    EXPECT_TRUE(g_mainWindow.reservedStandOk.load());
    EXPECT_EQ(myFileText(), "LSZR,A1\n");
    EXPECT_EQ(g_trafficReader.parkElevation(), std::optional<double>(1306.0));

    // Taxiing far away on the ground keeps it.
    onGroundAt(46.238, 6.109);
    // Geneva is far more than 20 nm from LSZR. In flight this would end the park airport, but on
    // the ground the range is not applied.
    gf_updateParkAirport(false);
    EXPECT_EQ(parkAirport.icao, "LSZR");
}

TEST_F(ParkAirportsTest, NoAirportFileIsLoggedOncePerAirportAndVisit)
{
    // This counts how often the line is in the log. Each search starts one character after the
    // last hit, so it moves on and ends.
    const auto logged = [this](const std::string& code) {
        const std::string line = "User aircraft on the ground at " + code + ", no airport file found";
        const std::string log = logText();
        int n = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++n;
        return n;
    };
    // The status is set again at each of the three steps, while the log gets the line once.
    for (int step = 0; step < 3; ++step) {
        onGroundAt(46.238, 6.109);
        gf_updateParkAirport(false);
        EXPECT_EQ(status(), "User aircraft on the ground at LSGG, no airport file found");
    }
    EXPECT_EQ(logged("LSGG"), 1);

    // Another airport, then back: each arrival is a visit of its own.
    onGroundAt(47.485, 9.561);
    // There is no file for LSZR in this test either, so it logs its own line and ends the visit to
    // LSGG.
    gf_updateParkAirport(false);
    onGroundAt(46.238, 6.109);
    gf_updateParkAirport(false);
    EXPECT_EQ(logged("LSZR"), 1);
    EXPECT_EQ(logged("LSGG"), 2);

    // A flight in between ends the visit too.
    g_userOnGround = false;
    userNorthOf("LSGG", 2.0);
    // This step in flight has to run. Without it the choice would not see that the aircraft was
    // away, and the next landing would still belong to the old visit.
    gf_updateParkAirport(false);
    onGroundAt(46.238, 6.109);
    gf_updateParkAirport(false);
    gf_updateParkAirport(false);
    EXPECT_EQ(logged("LSGG"), 3);
    EXPECT_EQ(parkAirport.icao, "");
}

TEST_F(ParkAirportsTest, ANearerFrontEntryMakesTheCurrentOneBeLeftFirst)
{
    // The airports are about 41 nm apart. At 0.4 of the way the aircraft is about 16 nm from LSZH
    // and 25 nm from LSZR. With the usual 20 nm LSZR would simply be out of sight; with 30 both
    // are in sight, and being nearer is the reason for the change.
    AIRP_RANGE.value = 30;
    myFile("LSZH\nLSZR\n");
    ASSERT_TRUE(lf_readMyParkAirports());
    park("LSZR");
    const Airport* zr = gf_findAirport("LSZR");
    const Airport* zh = gf_findAirport("LSZH");
    // Between the two, nearer to Zurich.
    g_userAcSnapshot.lat = zh->lat + (zr->lat - zh->lat) * 0.4;
    g_userAcSnapshot.lon = zh->lon + (zr->lon - zh->lon) * 0.4;
    g_userAcSnapshot.altAboveGround = 3000.0;

    // This step only leaves LSZR, so that its parked aircraft can go first. The next one chooses
    // LSZH.
    gf_updateParkAirport(false);
    EXPECT_EQ(parkAirport.icao, "");
    EXPECT_THAT(logText(), HasSubstr("LSZH is in sight"));
    EXPECT_THAT(logText(), HasSubstr("parked aircraft at LSZR (ACH) will be removed first"));

    gf_updateParkAirport(false);
    EXPECT_EQ(parkAirport.icao, "LSZH");
}

// The approach to Zurich with its file from the archive of the stand-in site: in sight, chosen, loaded
// one step later with static parking planned, left in flight and its learned file saved.
TEST_F(ParkAirportsTest, AScriptedApproachChoosesLoadsAndLeavesZurich)
{
    test::StandInSite site(fs::path(MARELBY_SOURCE_DIR) / "data" / "site", dir.path());
    // The later steps depend on the site, so the test stops here and shows the site's log if it
    // does not come up.
    ASSERT_TRUE(site.ready()) << test::readFileBytes(dir / "site.log");
    site.use();
    myFile("LSZH,E42\nLSGG\n");
    ASSERT_TRUE(lf_readMyParkAirports());
    // One aircraft is parked and one is flying, each with a stand id. Leaving the airport must
    // take the stand from the first and not from the second.
    LiveAc parked;
    parked.cs = "SWR1";
    parked.flightState = FlightState::parked;
    parked.simState = SimState::buffer;
    parked.standId = 3;
    LiveAc flying;
    flying.cs = "SWR2";
    flying.flightState = FlightState::flying;
    flying.standId = 4;
    g_liveTable = {parked, flying};

    userNorthOf("LSZH", 30.0);
    gf_updateParkAirport(false);
    EXPECT_EQ(parkAirport.icao, "");

    // 19 nm is inside the range, so the airport is chosen, but its file is not read in the same
    // step.
    userNorthOf("LSZH", 19.0);
    gf_updateParkAirport(false);
    EXPECT_EQ(parkAirport.icao, "LSZH");
    EXPECT_FALSE(g_airportFileLoaded.load());

    userNorthOf("LSZH", 15.0);
    gf_updateParkAirport(false);
    EXPECT_TRUE(g_airportFileLoaded.load());
    // The number of stands depends on the airport file in the data folder, so a lower bound is
    // asked for.
    EXPECT_GE(standTable.size(), 3u);
    EXPECT_EQ(parkApfInfo.name, "Zurich");
    EXPECT_EQ(g_trafficReader.parkElevation(), std::optional<double>(1417.0));
    EXPECT_THAT(calls, ElementsAre("begin", "calculate"));
    EXPECT_EQ(myFileText(), "LSZH,E42\nLSGG\n"); // in flight the file is not written

    // Climbing out of sight.
    gf_countStandUpdate(); // something was learned
    // 12 nm is still within range; 20000 ft is above the 18000 ft limit, so it is the height that
    // puts the airport out of sight.
    userNorthOf("LSZH", 12.0, 20000.0);
    gf_updateParkAirport(false);
    EXPECT_EQ(parkAirport.icao, "");
    EXPECT_FALSE(g_airportFileLoaded.load());
    EXPECT_TRUE(standTable.empty());
    EXPECT_FALSE(g_trafficReader.parkAirport().set);
    EXPECT_FALSE(g_trafficReader.parkElevation().has_value());
    EXPECT_THAT(calls, ElementsAre("begin", "calculate", "remove static"));
    EXPECT_THAT(logText(), HasSubstr("LSZH (ZRH) is out of sight (12.0 nm), parked aircraft will be removed"));
    // The update counted above gives the learned file something to save when the airport is left.
    EXPECT_TRUE(fs::exists(dir / gf_learnedFilePath("LSZH", "stock"))) << logText();
    ASSERT_EQ(g_liveTable.size(), 2u);
    // The parked aircraft's stand went with the table, so its id is back to 0, which names no
    // stand.
    EXPECT_EQ(g_liveTable[0].standId, 0u);
    EXPECT_EQ(g_liveTable[1].standId, 4u);
}

TEST_F(ParkAirportsTest, AMissingFileResetsThePark)
{
    myFile("LSZR\n");
    ASSERT_TRUE(lf_readMyParkAirports());
    userNorthOf("LSZR", 10.0);
    // In flight the list entry is enough to be chosen, even though there is no airport file for
    // it.
    gf_updateParkAirport(false);
    ASSERT_EQ(parkAirport.icao, "LSZR");
    // The file is missed only when it is to be read. The airport is then given up and the controls
    // are enabled again, where a successful load would have gone on to "calculate".
    gf_updateParkAirport(false);
    EXPECT_EQ(parkAirport.icao, "");
    EXPECT_EQ(status(), "lf_readParkedFile LSZR not found");
    EXPECT_THAT(calls, ElementsAre("begin", "enable controls"));
}

// Static aircraft still waiting to be created when the park airport goes would keep the parking controls
// locked for ever: with the stands gone nothing creates them. Both ways out of the park airport empty them.
TEST_F(ParkAirportsTest, LeavingOrResettingTheParkAirportEmptiesTheStaticAircraftStillToCome)
{
    // Leaving and resetting are separate functions, so each has to empty both lists by itself.
    for (const bool leave : {true, false}) {
        SCOPED_TRACE(leave ? "left" : "reset");
        park("LSZR");
        // One aircraft to create and one to remove, so that each list has something to lose.
        g_staticCandidates = {StaticCandidate{1, 0, "SWR", "A320", "SWR90D", "", "", true}};
        g_staticRemovals = {StaticRemoval{"SWR91D*", 2}};
        if (leave)
            gf_leaveParkAirport();
        else
            lf_resetParkAirport();
        EXPECT_TRUE(g_staticCandidates.empty());
        EXPECT_TRUE(g_staticRemovals.empty());

        // The next step finds the computation complete and unlocks the controls.
        calls.clear();
        // The controls are locked as they would be during a computation. The step below may unlock
        // them only once both lists are empty.
        locked = true;
        gf_updateParkAirport(false);
        // Other calls may be made in the same step, so the entry is looked for among them.
        EXPECT_THAT(calls, testing::Contains("enable controls"));
        // The flag belongs to the fixture and would otherwise still be locked in the second pass.
        locked = false;
    }
}

TEST_F(ParkAirportsTest, NoUserPositionDoesNothing)
{
    myFile("LSZR\n");
    ASSERT_TRUE(lf_readMyParkAirports());
    // The snapshot is still the empty one from the set-up. Even with true, the step must neither
    // choose an airport nor call a service.
    gf_updateParkAirport(true);
    EXPECT_EQ(parkAirport.icao, "");
    EXPECT_TRUE(calls.empty());
}

} // namespace
} // namespace qrv
