/*
 * Checks reading and writing of airport XML files by running both through the shared stand tables.
 * read() parses text into standTable and standDetails, two vectors matched by index; takeStands()
 * copies them out and clears them; writeAndLoad() saves stands to disk, keeps the raw bytes in
 * written and returns the parsed document, which a test can feed to the reader again. What a file
 * contains depends on the mode, on the global g_handmade and on global parameters, so the fixture
 * puts these back around its tests. Other tests compare the directly built text of a generated
 * file with the bytes saved through its document, and look stands up by id.
 */
#include "airports/airport_file.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "airports/airports_table.h"
#include "airports/apf_state.h"
#include "airports/bgl_airport.h"
#include "airports/stands.h"
#include "dbase/dbase.h"
#include "dbase/dbase_test_support.h"
#include "foundation/error.h"
#include "foundation/geodesy.h"
#include "foundation/parameter_table.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// A Zurich file as the archive holds it, with the faults the reader must pass over.
constexpr const char* kZurich = R"(<?xml version="1.0"?>
<root>
  <meta><info name="author" value="Marelby_P3D"/><info name="copyright" value="test"/></meta>
  <parameters><parameter name="airport_name" value="Zurich"/></parameters>
  <parkpositions>
    <parkpos id=" E22	" latitude="47.461230" longitude="8.556120" heading="90" radius="37.04" cargo="false" ramp="true">
      <opt reg="" airl="SWR" type="A320" day="1" hh="14:17" cs="SWR12:LX12"/>
      <opt reg="" airl="EZY" type="A320" soft="true" day="3" hh="20"/>
      <opt airl="DLH" type="A321" day="0" hh="5"/>
      <opt airl="DLH" type="A321" day="8" hh="5"/>
      <opt airl="DLH" type="A321" day="x" hh="5"/>
      <opt airl="DLH" type="A321" day="2"/>
      <opt airl="DLH" type="A321" day="2" hh=""/>
      <opt airl="DLH" type="A321" hh="5"/>
      <opt airl="AUA" type="E195" day="7" hh="1,3, 47" cs=":OS562" cpl="true"/>
    </parkpos>
    <parkpos id="H1" latitude="47.45" longitude="8.55" heading="0" radius="12" heli="true"/>
    <parkpos id="ZERO" latitude="0" longitude="0" radius="20"/>
    <parkpos id="NAN" latitude="nan" longitude="8.5" radius="20"/>
    <parkpos id="BIGR" latitude="47" longitude="8.5" radius="9999"/>
    <parkpos id="NEGR" latitude="47" longitude="8.5" radius="-1"/>
    <parkpos id="HDG" latitude="47" longitude="8.5" heading="inf" radius="20"/>
    <parkpos id="C5" latitude="-33.95" longitude="151.18" heading="180" radius="40" cargo="yes">
      <opt reg="" airl="FDX" type="B77L" day="5" hh="0"/>
    </parkpos>
  </parkpositions>
</root>
)";

// Builds an expected set with one bit for each half hour of a day, 0 to 47. bitset::set throws
// std::out_of_range for 48 and above, and for a negative number too, because the cast turns it
// into a huge index.
std::bitset<48> lf_hours(std::initializer_list<int> hours)
{
    std::bitset<48> set;
    for (int h : hours)
        set.set(static_cast<std::size_t>(h));
    return set;
}

// Makes an option that counts as real. An id of 0 marks it as withdrawn for the writer, so options
// that should appear in a file need another number.
StandOption lf_option(std::string airl, std::string type, std::uint32_t day, std::bitset<48> hh, std::int32_t id,
                      std::string reg = "", std::string cs = "")
{
    StandOption o;
    o.airl = std::move(airl);
    o.type = std::move(type);
    o.reg = std::move(reg);
    o.cs = std::move(cs);
    o.hh = hh;
    o.id = id;
    o.day = day;
    // The reader sets the same value for an option without soft="true"; with 0 here the writer's
    // output would be that of a soft option.
    o.real = 1;
    return o;
}

// Attribute names of an element, in order.
std::vector<std::string> lf_attributeNames(const pugi::xml_node& node)
{
    std::vector<std::string> names;
    for (const pugi::xml_attribute a : node.attributes())
        names.emplace_back(a.name());
    return names;
}

// Reader and writer work on process-wide tables and settings, so a stand, a data base record or a
// parameter left behind by one test would change the result of the next. Construction and
// destruction both clean up, which also covers a test that ends early at a failed ASSERT.
class AirportFileTest : public test::ProgramFolderTest {
protected:
    AirportFileTest() { reset(); }
    ~AirportFileTest() override
    {
        reset();
        // Boolean and integer parameters need a list each, since a braced list in a range-for must
        // hold a single pointer type; the float is put back by itself. A test that changes a
        // further parameter has to have it added here.
        for (auto* p : {&AUTO_RANGE, &WEEK, &PARK_SOFT, &INITIAL_LOAD_ONLY})
            p->value.store(p->defaultValue);
        for (auto* p : {&RANGE, &parking_percentage, &MAX_LIVE_SEL})
            p->value.store(p->defaultValue);
        MAX_FIT_FL.value.store(MAX_FIT_FL.defaultValue);
    }
    void reset()
    {
        gf_clearStands();
        // With this flag left on, learned files would carry the full attributes of every stand and
        // other parameters than the tests expect.
        g_handmade = false;
        gf_clearDbaseForTest();
    }

    // A failed ASSERT_TRUE returns from this helper only, so after a parse error the calling test
    // still runs on with whatever the tables held before. Tests that read a second time clear the
    // tables first.
    void read(const std::string& xml)
    {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(xml.c_str()));
        gf_readParkpositions(doc);
    }

    // The stands of the table, taken out of it.
    std::vector<FullStand> takeStands()
    {
        std::vector<FullStand> stands;
        // The detail of a stand is found by the same index, so the two vectors must have equal
        // length here.
        for (std::size_t i = 0; i < standTable.size(); ++i)
            stands.push_back(FullStand{standTable[i], standDetails[i]});
        // Empty tables ensure that stands compared after a read-back came from the written file
        // and not from the first reading.
        gf_clearStands();
        return stands;
    }

    // Writes the stands and loads the file back.
    pugi::xml_document writeAndLoad(std::vector<FullStand> stands, int mode, AirportFileData data = {})
    {
        // Replaces stands that data may have brought along; data is a copy, so a caller can use
        // its own object for several writes.
        data.stands = std::move(stands);
        const fs::path path = dir / "airports" / "learned" / "LSZH.xml";
        // The 3 is the simulator number, which turns up again as the value of the "sim" entry
        // under "meta".
        EXPECT_TRUE(gf_writeAirportFile(data, path, mode, 3));
        // Taken before parsing, because spacing, line ends and the exact digits of numbers are no
        // longer visible in the loaded document.
        written = test::readFileBytes(path);
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_file(path.c_str()));
        return doc;
    }

    // Raw bytes of the latest writeAndLoad() call only; a test that writes several files must
    // check the text before the next write.
    std::string written;
};

// Follows one file with good and faulty entries through the reader: what is kept, how its values
// are converted, and which of the skipped entries leave a line in the log.
TEST_F(AirportFileTest, ReadsStandsAndOptionsAndPassesOverWhatCannotBeUsed)
{
    read(kZurich);

    // Of the eight parking positions only E22, H1 and C5 remain. ZERO lies at 0/0, and the other
    // four have a latitude, radius or heading outside the accepted range.
    ASSERT_EQ(standTable.size(), 3u);
    ASSERT_EQ(standDetails.size(), 3u);
    const Stand& e22 = standTable[0];
    // The id in the file is surrounded by a blank and a tab, which the reader trims. The duplicate
    // check relies on the trimmed form too.
    EXPECT_EQ(e22.name, "E22");
    EXPECT_DOUBLE_EQ(e22.lat, 47.461230);
    EXPECT_DOUBLE_EQ(e22.lon, 8.556120);
    // Angles are degrees in the file and radians in the table, so 90 becomes pi/2.
    EXPECT_DOUBLE_EQ(e22.heading, kPi / 2.0);
    // The file has metres and the table nautical miles: 37.04 / 1852 = 0.02.
    EXPECT_NEAR(e22.radius, 0.02, 1e-12);
    // Reading leaves the id at 0. Searching by id therefore needs the stands to be numbered first.
    EXPECT_EQ(e22.id, 0u);
    EXPECT_TRUE(e22.neighbours.empty());
    // Room for neighbours is reserved although none are entered yet.
    EXPECT_GE(e22.neighbours.capacity(), 8u);
    EXPECT_FALSE(e22.cargo);
    EXPECT_FALSE(e22.occupied);
    EXPECT_TRUE(standDetails[0].ramp);
    EXPECT_FALSE(standDetails[0].heli);

    const auto& options = standDetails[0].options;
    // E22 has nine options in the file. Numbers 3 to 5 have an unusable day, 6 and 7 have no hours
    // and 8 has no day, which leaves 1, 2 and 9.
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].airl, "SWR");
    // The "cs" attribute holds two call signs split at the colon: "SWR12:LX12" gives SWR12 and
    // LX12. For ":OS562" further down the first part is empty and only cs2 is set.
    EXPECT_EQ(options[0].cs, "SWR12");
    EXPECT_EQ(options[0].cs2, "LX12");
    // A colon between hours means a range with both ends included, so "14:17" sets four bits. The
    // list "1,3, 47" sets three, and the blank after its comma does no harm.
    EXPECT_EQ(options[0].hh, lf_hours({14, 15, 16, 17}));
    EXPECT_EQ(options[0].day, 1u);
    EXPECT_EQ(options[0].real, 1u);
    EXPECT_EQ(options[0].fromApf, 1u);
    EXPECT_FALSE(options[0].cpl);
    EXPECT_EQ(options[1].airl, "EZY");
    // soft="true" makes an option that is not real.
    EXPECT_EQ(options[1].real, 0u);
    EXPECT_EQ(options[1].hh, lf_hours({20}));
    EXPECT_EQ(options[1].cs, "");
    // The skipped options take no number.
    EXPECT_THAT((std::vector<std::int32_t>{options[0].id, options[1].id, options[2].id}), ElementsAre(1, 2, 3));
    EXPECT_EQ(options[2].airl, "AUA");
    EXPECT_EQ(options[2].cs, "");
    EXPECT_EQ(options[2].cs2, "OS562");
    EXPECT_EQ(options[2].hh, lf_hours({1, 3, 47}));
    EXPECT_EQ(options[2].day, 7u);
    EXPECT_TRUE(options[2].cpl);

    EXPECT_EQ(standTable[1].name, "H1");
    EXPECT_TRUE(standDetails[1].heli);
    // A missing cargo attribute reads as false.
    EXPECT_FALSE(standTable[1].cargo);
    EXPECT_EQ(standTable[2].name, "C5");
    EXPECT_TRUE(standTable[2].cargo); // "yes"
    EXPECT_DOUBLE_EQ(standTable[2].lat, -33.95);

    const std::string log = logText();
    // The number in the message is the position of the option in the file, counted from 1 and
    // including skipped ones. It differs from the id given to the options that are kept.
    EXPECT_THAT(log, HasSubstr("==> Option #3 of parking position 'E22' skipped: day '0' is not 1..7"));
    EXPECT_THAT(log, HasSubstr("==> Option #4 of parking position 'E22' skipped: day '8' is not 1..7"));
    EXPECT_THAT(log, HasSubstr("==> Option #5 of parking position 'E22' skipped: day 'x' is not 1..7"));
    // A missing day or missing hours is passed over silently, unlike a day that is present but
    // wrong. The stand at 0/0 is dropped without a message as well.
    EXPECT_THAT(log, Not(HasSubstr("Option #6 ")));
    EXPECT_THAT(log, Not(HasSubstr("Option #8 ")));
    EXPECT_THAT(log, Not(HasSubstr("'ZERO'")));
    EXPECT_THAT(log, HasSubstr("==> Parking position 'NAN' skipped: latitude nan out of range"));
    EXPECT_THAT(log, HasSubstr("==> Parking position 'BIGR' skipped: radius 9999 out of range"));
    EXPECT_THAT(log, HasSubstr("==> Parking position 'NEGR' skipped: radius -1 out of range"));
    EXPECT_THAT(log, HasSubstr("==> Parking position 'HDG' skipped: heading inf out of range"));
}

// The reader accepts "parkpositions" at the top of the document as well as below "root", and a
// document without it gives no stands and no error.
TEST_F(AirportFileTest, ADocumentWithoutRootOrWithoutParkpositions)
{
    read(R"(<parkpositions><parkpos id="A1" latitude="47.1" longitude="8.1" radius="20"/></parkpositions>)");
    ASSERT_EQ(standTable.size(), 1u);
    EXPECT_EQ(standTable[0].name, "A1");

    gf_clearStands();
    read("<root><parameters/></root>");
    EXPECT_TRUE(standTable.empty());
}

// A bad id is not skipped like a bad radius but ends the reading with an exception. Stands
// accepted before that point stay in the tables, so a caller that catches the exception finds them
// partly filled.
TEST_F(AirportFileTest, AMissingEmptyOrRepeatedIdEndsTheReadingWithUserErrors93And94)
{
    const std::string ok = R"(<parkpos id="A1" latitude="47.1" longitude="8.1" radius="20"/>)";
    struct Case {
        const char* name;
        std::string parkpositions;
        const char* message;
    };
    // Positions are counted from 1, so the second element is reported as #2. An id made only of
    // white space counts as empty, and " A1 " equals "A1" because ids are compared after trimming.
    const std::vector<Case> cases = {
        {"no id", ok + R"(<parkpos latitude="47.2" longitude="8.2"/>)", "93: Parking position #2 has no 'id' attribute."},
        {"blank id", ok + "<parkpos id=\" \t\r\n\" latitude=\"47.2\" longitude=\"8.2\"/>",
         "93: Parking position #2 has empty 'id' attribute."},
        {"twice", ok + R"(<parkpos id=" A1 " latitude="47.2" longitude="8.2"/>)",
         "94: Parking position 'A1' appears more than once."},
        // A stand at 0/0 is not made, but its id is taken.
        {"twice after 0/0", R"(<parkpos id="Z" latitude="0" longitude="0"/>)" + ok + R"(<parkpos id="Z"/>)",
         "94: Parking position 'Z' appears more than once."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty tables; otherwise the size check at the end would count the
        // stand of the case before.
        gf_clearStands();
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(("<root><parkpositions>" + c.parkpositions + "</parkpositions></root>").c_str()));
        try {
            gf_readParkpositions(doc);
            ADD_FAILURE() << "no user error";
        } catch (const UserErrorException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // A1 remains in every case. In the last one the first Z was left out for its 0/0 position,
        // yet its id was remembered, so the second Z still fails.
        ASSERT_EQ(standTable.size(), 1u);
        EXPECT_EQ(standTable[0].name, "A1");
        EXPECT_EQ(standDetails.size(), 1u);
    }
}

// A registration found in the data base overrules the airline and type in the file, and the writer
// then leaves both out, since the next reading can look them up again.
TEST_F(AirportFileTest, TheDataBaseGivesAirlineAndTypeOfAKnownRegistration)
{
    // The key has a hyphen while the file says HBJCA; the lookup finds it all the same. The option
    // keeps the spelling of the file, but EZY and A319 give way to SWR and BCS3.
    dbaseRecords["HB-JCA"] = DbaseRecord{"SWR", "BCS3", "", false};
    dbaseRecords["D-AIZA"] = DbaseRecord{"DLH", "A320", "CLH", false};
    read(R"(<root><parkpositions><parkpos id="E1" latitude="47.1" longitude="8.1" radius="20">
      <opt reg="HBJCA" airl="EZY" type="A319" day="1" hh="3"/>
      <opt reg="D-AIZA" day="2" hh="4"/>
      <opt reg="N12345" airl="UAL" type="B738" day="3" hh="5"/>
      <opt airl="PVT" day="4" hh="6"/>
    </parkpos></parkpositions></root>)");

    ASSERT_EQ(standDetails.size(), 1u);
    const auto& o = standDetails[0].options;
    ASSERT_EQ(o.size(), 4u);
    EXPECT_EQ(o[0].airl + " " + o[0].type + " " + o[0].reg, "SWR BCS3 HBJCA");
    EXPECT_EQ(o[1].airl + " " + o[1].type, "CLH A320"); // the operator before the airline
    EXPECT_EQ(o[2].airl + " " + o[2].type, "UAL B738");
    // Without a registration nothing can be looked up, so the missing type stays empty and the
    // option is still accepted.
    EXPECT_EQ(o[3].airl + " " + o[3].type, "PVT ");

    const pugi::xml_document doc = writeAndLoad(takeStands(), kApfLearned);
    const pugi::xml_node parkpos = doc.child("root").child("parkpositions").child("parkpos");
    std::vector<std::vector<std::string>> attributes;
    for (const pugi::xml_node opt : parkpos.children("opt"))
        attributes.push_back(lf_attributeNames(opt));
    // The first two options have known registrations and are written without "airl" and "type".
    // The unknown N12345 keeps both, and so does the option with no registration, whose "reg"
    // attribute is still written.
    EXPECT_THAT(attributes, ElementsAre(ElementsAre("reg", "day", "hh"), ElementsAre("reg", "day", "hh"),
                                        ElementsAre("reg", "airl", "type", "day", "hh"),
                                        ElementsAre("reg", "airl", "type", "day", "hh")));
}

// A learned file normally has only the ids of unchanged stands, which could not be read back
// alone. With g_handmade set the positions are written too, and the round trip can be compared
// field by field.
TEST_F(AirportFileTest, AHandmadeLearnedFileReadsBackAsItWasWritten)
{
    read(kZurich);
    const std::vector<FullStand> before = takeStands();
    g_handmade = true;

    const pugi::xml_document doc = writeAndLoad(before, kApfLearned);
    gf_readParkpositions(doc);

    ASSERT_EQ(standTable.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(before[i].stand.name);
        const Stand& a = before[i].stand;
        const Stand& b = standTable[i];
        EXPECT_EQ(b.name, a.name);
        // The tolerances match the digits in the file: six decimals for latitude and longitude,
        // one for heading in degrees and radius in metres. The radius of E22 goes from 37.04 to
        // 37.0, a change of 0.04 that stays below the 0.05 allowed.
        EXPECT_NEAR(b.lat, a.lat, 1e-6);
        EXPECT_NEAR(b.lon, a.lon, 1e-6);
        EXPECT_NEAR(b.heading, a.heading, 0.05 * kDeg2Rad);
        EXPECT_NEAR(b.radius * 1852.0, a.radius * 1852.0, 0.05);
        EXPECT_EQ(b.cargo, a.cargo);
        EXPECT_EQ(standDetails[i].ramp, before[i].detail.ramp);
        EXPECT_EQ(standDetails[i].heli, before[i].detail.heli);
        const auto& oa = before[i].detail.options;
        const auto& ob = standDetails[i].options;
        ASSERT_EQ(ob.size(), oa.size());
        for (std::size_t k = 0; k < oa.size(); ++k) {
            EXPECT_EQ(ob[k].airl, oa[k].airl);
            EXPECT_EQ(ob[k].type, oa[k].type);
            EXPECT_EQ(ob[k].reg, oa[k].reg);
            EXPECT_EQ(ob[k].cs, oa[k].cs);
            // An option with only a second call sign is written without "cs".
            EXPECT_EQ(ob[k].cs2, oa[k].cs.empty() ? "" : oa[k].cs2);
            EXPECT_EQ(ob[k].hh, oa[k].hh);
            EXPECT_EQ(ob[k].day, oa[k].day);
            EXPECT_EQ(ob[k].real, oa[k].real);
            EXPECT_EQ(ob[k].cpl, oa[k].cpl);
            // Ids agree because the first reading had already numbered the kept options without
            // gaps, and the written file holds just those options in the same order.
            EXPECT_EQ(ob[k].id, oa[k].id);
        }
    }
    EXPECT_THAT(written, HasSubstr(R"(<parkpos id="E22" latitude="47.461230" longitude="8.556120" heading="90.0" )"
                                   R"(radius="37.0" cargo="false" ramp="true">)"));
    // A helicopter stand gets "heli" in the place where other stands have "cargo".
    EXPECT_THAT(written, HasSubstr(R"(<parkpos id="H1" latitude="47.450000" longitude="8.550000" heading="0.0" )"
                                   R"(radius="12.0" heli="true" ramp="false" />)"));
    EXPECT_THAT(written, HasSubstr(R"(<opt reg="" airl="SWR" type="A320" day="1" hh="14:17" cs="SWR12:LX12" />)"));
    EXPECT_THAT(written, HasSubstr(R"(<opt reg="" airl="EZY" type="A320" soft="true" day="3" hh="20" />)"));
    // Hours are rebuilt from the bits, so the blank in "1,3, 47" is gone.
    EXPECT_THAT(written, HasSubstr(R"(<opt reg="" airl="AUA" type="E195" day="7" hh="1,3,47" cpl="true" />)"));
    EXPECT_THAT(written, Not(HasSubstr("\r")));
    EXPECT_THAT(written, testing::StartsWith("<?xml version=\"1.0\""));
}

// The form of "hh" follows from the bits: a single one gives a number, an unbroken run from first
// to last a range, and a set with gaps a list. 10 to 13 becomes "10:13", while 10, 11 and 14
// becomes "10,11,14".
TEST_F(AirportFileTest, HalfHoursAreWrittenAsOneNumberARangeOrAList)
{
    std::vector<StandOption> options = {
        lf_option("DLH", "A320", 1, lf_hours({10}), 1, "D-AIAA", "DLH1"),
        lf_option("DLH", "A320", 2, lf_hours({10, 11, 12, 13}), 2, "D-AIAB"),
        lf_option("DLH", "A320", 3, lf_hours({10, 11, 14}), 3, "D-AIAC"),
        lf_option("DLH", "A320", 4, lf_hours({}), 4, "D-ABCD", "DLH4"),
        lf_option("DLH", "A320", 5, lf_hours({7}), 0, "D-WITH"), // withdrawn
        lf_option("DLH", "A320", 6, lf_hours({0, 47}), 6, "D-AIAD"),
    };
    std::vector<FullStand> stands;
    stands.push_back(gf_makeStand("A1", std::move(options), 47.1, 8.1, 0.0, 20.0, false, false, false));
    g_handmade = true; // with its position, so that the stand reads back

    const pugi::xml_document doc = writeAndLoad(std::move(stands), kApfLearned);

    std::vector<std::string> hh;
    for (const pugi::xml_node opt : doc.child("root").child("parkpositions").child("parkpos").children("opt"))
        hh.emplace_back(opt.attribute("hh").as_string());
    // Six options go in and four come out. The one with no hours is dropped with a log line, and
    // the one with id 0 is dropped as withdrawn.
    EXPECT_THAT(hh, ElementsAre("10", "10:13", "10,11,14", "0,47"));
    EXPECT_THAT(logText(), HasSubstr("==> bit set problem: D-ABCD DLH4 DLH A320"));
    EXPECT_THAT(written, Not(HasSubstr("D-WITH")));

    gf_readParkpositions(doc);
    ASSERT_EQ(standDetails.size(), 1u);
    const auto& o = standDetails[0].options;
    ASSERT_EQ(o.size(), 4u);
    EXPECT_EQ(o[0].hh, lf_hours({10}));
    EXPECT_EQ(o[1].hh, lf_hours({10, 11, 12, 13}));
    EXPECT_EQ(o[2].hh, lf_hours({10, 11, 14}));
    // The first and last half hour of the day are two separate entries and are not joined across
    // midnight.
    EXPECT_EQ(o[3].hh, lf_hours({0, 47}));
}

// Compares the attribute names of five stands that differ only in their flags, once with
// g_handmade set and once without, because it decides how much of an unchanged stand is written.
TEST_F(AirportFileTest, ALearnedFileCarriesOnlyWhatChangedUnlessTheStandIsManualOrTheFileHandmade)
{
    const auto stand = [](const char* name, bool manual, bool radiusChanged, bool cargoChanged) {
        FullStand s = gf_makeStand(name, {lf_option("SWR", "A320", 1, lf_hours({3}), 1)}, 47.1, 8.1, kPi, 37.04, true,
                                   false, false);
        s.detail.manual = manual;
        s.detail.radiusChanged = radiusChanged;
        s.detail.cargoChanged = cargoChanged;
        // Cargo starts as true, so a changed stand has false, and the text check at the end can
        // tell the new value from the old one.
        if (cargoChanged)
            s.stand.cargo = false;
        return s;
    };
    const std::vector<FullStand> stands = {stand("plain", false, false, false), stand("radius", false, true, false),
                                           stand("cargo", false, false, true), stand("both", false, true, true),
                                           stand("manual", true, true, true)};
    const std::vector<std::string> full = {"id", "latitude", "longitude", "heading", "radius", "cargo", "ramp"};
    const auto with = [&full](std::initializer_list<const char*> more) {
        std::vector<std::string> names = full;
        names.insert(names.end(), more.begin(), more.end());
        return names;
    };

    // A handmade file is read without the archived stands: every stand has all of its attributes.
    for (const bool handmade : {true, false}) {
        SCOPED_TRACE(handmade ? "handmade" : "learned");
        g_handmade = handmade;
        const pugi::xml_document doc = writeAndLoad(stands, kApfLearned);
        std::vector<std::vector<std::string>> attributes;
        for (const pugi::xml_node p : doc.child("root").child("parkpositions").children("parkpos")) {
            attributes.push_back(lf_attributeNames(p));
            // Options are written in either case, even for a stand of which nothing but the id is
            // saved.
            EXPECT_EQ(std::distance(p.children("opt").begin(), p.children("opt").end()), 1);
        }
        // In the handmade file the change flags follow the complete set of attributes. A manual
        // stand shows "manual" alone although both of its change flags are set.
        if (handmade) {
            EXPECT_THAT(attributes, ElementsAre(full, with({"radius_change"}), with({"cargo_change"}),
                                                with({"radius_change", "cargo_change"}), with({"manual"})));
        } else {
            // In the learned file each change flag is followed at once by the value it refers to,
            // and unchanged values are left out. The manual stand is complete here as well.
            EXPECT_THAT(attributes, ElementsAre(std::vector<std::string>{"id"},
                                                ElementsAre("id", "radius_change", "radius"),
                                                ElementsAre("id", "cargo_change", "cargo"),
                                                ElementsAre("id", "radius_change", "radius", "cargo_change", "cargo"),
                                                with({"manual"})));
        }
    }
    // These texts come from the second pass of the loop, the one without g_handmade.
    EXPECT_THAT(written, HasSubstr(R"(<parkpos id="radius" radius_change="true" radius="37.0">)"));
    EXPECT_THAT(written, HasSubstr(R"(<parkpos id="cargo" cargo_change="true" cargo="false">)"));
    EXPECT_THAT(written, HasSubstr(R"(heading="180.0")"));
}

// Three writes of the same airport show which parameters go with which kind of file, and in which
// order. The expected lists are exact, so a parameter too many fails just like a missing one.
TEST_F(AirportFileTest, TheParametersOfLearnedAndGeneratedFiles)
{
    RANGE.value.store(25);
    AUTO_RANGE.value.store(false);
    WEEK.value.store(true);
    PARK_SOFT.value.store(true);
    parking_percentage.value.store(55);
    INITIAL_LOAD_ONLY.value.store(false);
    MAX_FIT_FL.value.store(24.0f);
    MAX_LIVE_SEL.value.store(75);
    AirportFileData data;
    data.icao = "LSZH";
    data.name = "Zurich";
    data.bglPath = "C:/Scenery/LSZH.bgl";
    data.qfReal = 63;
    data.qfSoft = 12;
    data.altitudeFt = 1417;
    std::vector<FullStand> stands;
    stands.push_back(gf_makeStand("E22", {lf_option("SWR", "A320", 1, lf_hours({3}), 1)}, 47.46123, 8.55612,
                                  kPi / 2.0, 37.04, false, true, false));
    stands.push_back(gf_makeStand("H1", {}, 47.45, 8.55, 0.0, 12.0, true, false, true));

    // Turns the parameters into "name=value" texts in document order.
    const auto parameters = [](const pugi::xml_document& doc) {
        std::vector<std::string> texts;
        for (const pugi::xml_node p : doc.child("root").child("parameters").children("parameter"))
            texts.push_back(std::string(p.attribute("name").as_string()) + "=" + p.attribute("value").as_string());
        return texts;
    };

    pugi::xml_document doc = writeAndLoad(stands, kApfLearned, data);
    // A learned file has the scenery path and the settings but no altitude. MAX_FIT_FL of 24.0 is
    // written as 47, which equals 2 * 24 - 1; the 0.5 used below gives 0 in the same way.
    EXPECT_THAT(parameters(doc),
                ElementsAre("airport_name=Zurich", "publisher=", "BGLpath=C:/Scenery/LSZH.bgl", "RANGE=25",
                            "AUTO_RANGE=false", "WEEK=true", "PARK_SOFT=true", "parking_percentage=55",
                            "INITIAL_LOAD_ONLY=false", "MAX_FIT=47", "MAX_LIVE_SEL=75"));
    const pugi::xml_node meta = doc.child("root").child("meta");
    EXPECT_STREQ(meta.find_child_by_attribute("info", "name", "version").attribute("value").as_string(), "11.10.8");
    EXPECT_STREQ(meta.find_child_by_attribute("info", "name", "sim").attribute("value").as_string(), "3");
    EXPECT_TRUE(meta.find_child_by_attribute("info", "name", "copyright"));

    g_handmade = true;
    MAX_FIT_FL.value.store(0.5f);
    data.publisher = "Orbx";
    doc = writeAndLoad(stands, kApfLearned, data);
    // The handmade file drops the scenery path and has altitude, Qf_real and Qf_soft in addition,
    // ahead of the settings.
    EXPECT_THAT(parameters(doc),
                ElementsAre("airport_name=Zurich", "publisher=Orbx", "handmade=true", "altitude=1417", "Qf_real=63",
                            "Qf_soft=12", "RANGE=25", "AUTO_RANGE=false", "WEEK=true", "PARK_SOFT=true",
                            "parking_percentage=55", "INITIAL_LOAD_ONLY=false", "MAX_FIT=0", "MAX_LIVE_SEL=75"));

    g_handmade = false;
    data.publisher = "";
    doc = writeAndLoad(stands, kApfGenerated, data);
    // A generated file has no settings at all but states the number of its stands.
    EXPECT_THAT(parameters(doc), ElementsAre("airport_name=Zurich", "publisher=", "altitude=1417", "num_parkpos=2",
                                             "BGLpath=C:/Scenery/LSZH.bgl"));
    // E22 was passed in with an option, so its absence shows that this mode leaves options out.
    EXPECT_THAT(written, Not(HasSubstr("<opt")));
    EXPECT_THAT(written, HasSubstr(R"(<parkpos id="E22" latitude="47.461230" longitude="8.556120" heading="90.0" )"
                                   R"(radius="37.0" cargo="false" ramp="true" />)"));
    EXPECT_THAT(written, HasSubstr(R"(<parkpos id="H1" latitude="47.450000" longitude="8.550000" heading="0.0" )"
                                   R"(radius="12.0" heli="true" ramp="false" />)"));

    // Read back: the stands whole, without options.
    gf_readParkpositions(doc);
    ASSERT_EQ(standTable.size(), 2u);
    EXPECT_EQ(standTable[0].name, "E22");
    EXPECT_NEAR(standTable[0].lat, 47.46123, 1e-9);
    EXPECT_NEAR(standTable[0].heading, kPi / 2.0, 1e-9);
    // The value is that of the file, 37.0, and not the 37.04 it was made from; rounding happens in
    // the writing.
    EXPECT_NEAR(standTable[0].radius * 1852.0, 37.0, 1e-9);
    EXPECT_TRUE(standDetails[0].ramp);
    EXPECT_TRUE(standDetails[0].options.empty());
    EXPECT_EQ(standTable[1].name, "H1");
    EXPECT_TRUE(standDetails[1].heli);
    EXPECT_FALSE(standTable[1].cargo); // a helicopter stand is written without its cargo flag
}

// A generated file's text is written without a document: it must be the bytes the document saves, for
// every real scenery file and for texts and numbers that a document escapes, repairs or cuts.
TEST_F(AirportFileTest, AGeneratedFileTextIsWhatItsDocumentSaves)
{
    // Runs the text builder and the document writer on the same data and compares them byte by
    // byte. A change to the format of one must be made in the other too. An ASSERT here leaves
    // only the lambda, so the remaining inputs are still tried.
    const auto expectSameBytes = [&](const AirportFileData& data, const std::string& what) {
        std::string text;
        ASSERT_TRUE(gf_airportFileText(data, kApfGenerated, 3, text));
        const fs::path path = dir / "generated.xml";
        ASSERT_TRUE(gf_writeAirportFile(data, path, kApfGenerated, 3));
        EXPECT_EQ(text, test::readFileBytes(path)) << what;
    };

    std::vector<AirportFileData> real;
    for (const char* code : {"LEAB", "LEAR"})
        rtAirportCodes.insert(code);
    BglAirportHandlers handlers;
    // The handlers stand in for the program's own steps around decoding: link fills in the scenery
    // path, and decide keeps a copy of each airport, which remains valid after the decoder has
    // finished with its object.
    handlers.link = [](AirportFileData& airport, std::int32_t& archived, const fs::path& bgl) {
        archived = 0;
        airport.bglPath = bgl.string();
        return false;
    };
    handlers.decide = [&](AirportFileData& airport, bool, std::int32_t, std::int32_t) { real.push_back(airport); };
    for (const auto& entry : fs::directory_iterator(fs::path(MARELBY_SHARED_DATA) / "bgl"))
        if (entry.path().extension() == ".bgl")
            gf_decodeBglFile(entry.path(), handlers);
    gf_clearAirportsForTest();
    // An empty data folder would let the loop below pass without comparing anything.
    ASSERT_GE(real.size(), 3u);
    for (AirportFileData& data : real) {
        ASSERT_FALSE(data.stands.empty()) << data.icao;
        expectSameBytes(data, data.icao);
        data.publisher = "Some Publisher";
        expectSameBytes(data, data.icao + " with a publisher");
    }

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The text with a null byte is given its length, 8, because a plain literal would end at
    // "cut". Others hold control characters, bytes that are not valid UTF-8, and a three-byte
    // sequence that stops after two bytes.
    const std::string texts[] = {
        "",
        "plain",
        R"(a & b < c > d "e" 'f')",
        "tab\tline\nreturn\r",
        std::string("cut\0here", 8),
        "bell\x07 escape\x1B delete\x7F",
        "Z\xFCrich, Sa\xF5 Paulo",       // code page 1252
        "Z\xC3\xBCrich \xE2\x82\xAC",    // UTF-8
        "\xEF\xBF\xBE and \xEF\xBF\xBF", // U+FFFE, U+FFFF
        "cut sequence \xE2\x82",
        "&amp; already",
    };
    for (const std::string& t : texts) {
        AirportFileData data;
        data.icao = "LSZH";
        data.name = t;
        data.bglPath = "C:/Scenery/" + t + ".bgl";
        data.altitudeFt = -12;
        // Puts the same text into an attribute of a stand, next to the name and path among the
        // parameters; the empty text is replaced by A1 for the stand alone.
        data.stands.push_back(gf_makeStand(t.empty() ? "A1" : t, {}, 47.5, 8.5, 1.0, 0.02, true, false, false));
        expectSameBytes(data, "text: " + t);
        data.publisher = t;
        expectSameBytes(data, "publisher: " + t);
    }

    AirportFileData numbers;
    numbers.icao = "NUMS";
    numbers.name = "Numbers";
    numbers.altitudeFt = std::numeric_limits<std::int32_t>::min();
    // Signed zeros, values that round at the last written digit, numbers of extreme size, and
    // values that are not finite. In fixed notation 1e300 alone has 301 digits before the point.
    const double values[] = {0.0, -0.0, 1e-7, -89.9999995, 0.05, 0.15, 179.9999999, 1e300, -1e-300, nan, -inf, inf};
    int k = 0;
    for (const double v : values) {
        // The remainders by 2, 3, 4 and 5 mix the flags: stand 0 has all four set, stand 1 has
        // none, and stand 4 is cargo and heli.
        FullStand s = gf_makeStand(fmt::format("S{:02}", k), {}, v, -v, v, v, k % 2 == 0, k % 3 == 0, k % 4 == 0);
        s.detail.manual = k % 5 == 0;
        numbers.stands.push_back(std::move(s));
        ++k;
    }
    expectSameBytes(numbers, "numbers");

    // No stands; and the parameters of a handmade file loaded at the time.
    AirportFileData empty;
    empty.icao = "NONE";
    expectSameBytes(empty, "no stands");
    // The flag is global and belongs to whatever file is loaded, so a file generated at that time
    // must still come out the same from both ways of writing.
    g_handmade = true;
    numbers.qfReal = 63;
    numbers.qfSoft = -1;
    expectSameBytes(numbers, "handmade");
    numbers.publisher = "Orbx";
    expectSameBytes(numbers, "handmade, publisher");
}

TEST_F(AirportFileTest, AFileThatCannotBeSavedIsFalse)
{
    // A plain file named "airports" makes it impossible to create anything below that name, so
    // saving has to fail on any system, and the caller learns it from the result rather than from
    // an exception.
    test::writeFileBytes(dir / "airports", "a file where the folder should be");
    AirportFileData data;
    EXPECT_FALSE(gf_writeAirportFile(data, dir / "airports" / "learned" / "LSZH.xml", kApfLearned, 3));
}

// The search needs ids in ascending order, and the reader leaves them all at 0, so they are
// numbered from 1 before the first lookup.
TEST_F(AirportFileTest, StandsAreFoundByIdWithABinarySearch)
{
    read(kZurich);
    for (std::size_t i = 0; i < standTable.size(); ++i)
        standTable[i].id = static_cast<std::uint32_t>(i + 1);
    const std::int32_t n = static_cast<std::int32_t>(standTable.size());

    EXPECT_FALSE(gf_standIndexById(0));
    // Ids are unsigned in the table but signed in the call. Converted carelessly, -1 would become
    // 4294967295; it must simply find nothing.
    EXPECT_FALSE(gf_standIndexById(-1));
    EXPECT_FALSE(gf_standIndexById(n + 1));
    for (std::int32_t k = 1; k <= n; ++k)
        EXPECT_EQ(gf_standIndexById(k), std::optional<std::size_t>(static_cast<std::size_t>(k - 1)));
    EXPECT_EQ(standTable[*gf_standIndexById(3)].name, "C5");
    EXPECT_EQ(gf_standDetail(2).options.size(), 1u);

    // A stand table filled without its details is a programming error, never read past.
    standTable.push_back(Stand{});
    // The sizes are now 4 and 3. Even index 0, which has a detail, is refused, because tables of
    // different length can no longer be trusted to match.
    EXPECT_THROW(gf_standDetail(0), std::logic_error);
    // Brings both tables back to equal length before they are cleared.
    standTable.pop_back();

    gf_clearStands();
    EXPECT_TRUE(standTable.empty());
    EXPECT_TRUE(standDetails.empty());
}

} // namespace
} // namespace qrv
