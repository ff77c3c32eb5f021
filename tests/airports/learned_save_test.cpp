// Saving the learned file when the park airport is left, and the visit round trip: load, learn, leave,
// save, load again.
#include "airports/airport_settings.h"
#include "airports/learned_files.h"
#include "airports/learned_save.h"
#include "airports/quality_factors.h"
#include "foundation/xml_conventions.h"
#include "park_files_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace qrv {
namespace {

namespace fs = std::filesystem;
using test::apfFile;
using testing::HasSubstr;

const fs::path kParkFile = g_myThirdpartyFolder / "LSGG.xml";

// Builds an option as learning leaves it: a single half-hour bit, fromApf 0 because it isn't from
// the airport file, and real 1. The id is left to the caller.
StandOption lf_learnedOption(std::string airl, std::string type, std::uint32_t day, std::size_t halfHour)
{
    StandOption o;
    o.airl = std::move(airl);
    o.type = std::move(type);
    o.cs = "EZY12";
    o.hh.set(halfHour);
    o.day = day;
    o.fromApf = 0;
    o.real = 1;
    return o;
}

// The tests play through visits: load() fills the global tables, the test edits standTable and
// standDetails directly in place of real learning, leave() restores the settings and saves, and
// the helpers read the learned file back. The park file has A with one archived option, and B and
// C without options.
class LearnedSaveTest : public test::ParkFilesTest {
protected:
    void SetUp() override
    {
        ParkFilesTest::SetUp();
        table({Airport{"LSGG", "GVA", 46.238, 6.109, 1411.0, 2}});
        park("LSGG");
        writePark("Some Publisher");
        g_airportSettingsServices.setRange = [](std::int32_t nm) { RANGE.value = RANGE.clamped(nm); };
        g_airportSettingsServices.syncMaxFitCombo = [] { MAX_FIT_FL.value = (MAX_FIT.value + 1) / 2.0f; };
    }
    // The publisher picks the folder of the learned file, so a test can rewrite the park file to
    // send the save elsewhere.
    void writePark(const std::string& publisher)
    {
        write(kParkFile,
              apfFile(test::apfMeta(),
                      test::apfParameters({{"airport_name", "Geneva"}, {"publisher", publisher}, {"altitude", "1411"}}),
                      test::parkpos("A", 46.2400, 6.1100, 20.0, "",
                                    "<opt airl=\"SWR\" type=\"A320\" day=\"1\" hh=\"14:17\"/>") +
                          test::parkpos("B", 46.2410, 6.1100, 20.0) + test::parkpos("C", 46.2420, 6.1100, 20.0)));
    }
    // As the park airport choice leaves an airport: the user's settings back, then the save.
    void leave()
    {
        // The restore sets the airport's settings aside while bringing the user's back. By the
        // time of the save, RANGE and the others hold the user's values again, so the save has to
        // write the ones set aside.
        gf_restoreAirportParams();
        lf_saveParkAirportFile();
    }
    pugi::xml_document saved(const fs::path& path)
    {
        // ASSERT can't be used in a function that returns a value, so a missing file fails the
        // test but still yields an empty document. Nodes point into the document: keep it in a
        // variable for as long as they are used.
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_file((dir / path).c_str())) << path;
        return doc;
    }
    static std::vector<std::string> parkposIds(const pugi::xml_document& doc)
    {
        std::vector<std::string> ids;
        for (const pugi::xml_node p : doc.child("root").child("parkpositions").children("parkpos"))
            ids.emplace_back(p.attribute("id").as_string());
        return ids;
    }
    static std::string parameter(const pugi::xml_document& doc, const char* name)
    {
        return gf_getStringParameter(doc, name).value_or("<missing>");
    }
    // Matches only while the park file carries the publisher that SetUp gives it.
    const fs::path learned_ = g_learnedFolder / "thirdparty" / "Some Publisher" / "LSGG.xml";
};

TEST_F(LearnedSaveTest, AVisitRoundTripBringsBackWhatWasLearnedWithTheAirportsOwnSettings)
{
    RANGE.value = 40;
    MAX_FIT.value = 47;
    MAX_FIT_FL.value = 24.0f;
    ASSERT_EQ(load(kParkFile.generic_string()), "");
    // Learning, as the stand learning records it: an option on A, B enlarged, a withdrawn option on C.
    standDetails[0].options.push_back(lf_learnedOption("EZY", "A319", 3, 20));
    standDetails[0].options.back().id = 2;
    // The radius is in nautical miles, here 30 m. The flag belongs with it: it marks the stand as
    // differing from the airport file.
    standTable[1].radius = 30.0 / 1852.0;
    standDetails[1].radiusChanged = true;
    standDetails[2].options.push_back(lf_learnedOption("DLH", "A321", 4, 30));
    // Id 0 marks the option as withdrawn. It must still reach the file and come back on the next
    // visit.
    standDetails[2].options.back().id = 0;
    // The log takes its number from this counter and doesn't count the changes itself: three
    // stands differ here, yet the message says 2.
    g_standUpdates = 2;
    // The user picks settings at this airport.
    RANGE.value = 20;
    // Both forms of the setting are moved together, as the combo would do it: (9 + 1) / 2 = 5.0
    // hours.
    MAX_FIT.value = 9;
    MAX_FIT_FL.value = 5.0f;
    PARK_SOFT.value = true;

    leave();

    // The user's own settings are back ...
    EXPECT_EQ(RANGE.value, 40);
    EXPECT_EQ(MAX_FIT.value, 47);
    EXPECT_FALSE(PARK_SOFT.value);
    EXPECT_TRUE(logHas("' saved with 2 updates\n"));
    EXPECT_TRUE(logHas(" '" + learned_.string() + "' saved with"));
    // The save resets the counter, so the next visit counts from zero.
    EXPECT_EQ(g_standUpdates, 0u);
    // ... and the learned file holds the airport's.
    const pugi::xml_document doc = saved(learned_);
    EXPECT_EQ(parkposIds(doc), (std::vector<std::string>{"A", "B", "C"}));
    // RANGE in memory is already back at 40, so this 20 can only come from the values set aside at
    // the restore.
    EXPECT_EQ(parameter(doc, "RANGE"), "20");
    EXPECT_EQ(parameter(doc, "MAX_FIT"), "9");
    EXPECT_EQ(parameter(doc, "PARK_SOFT"), "true");
    EXPECT_EQ(parameter(doc, "parking_percentage"), "50");
    // An ordinary learned file must not carry this parameter at all: its mere presence would make
    // the next load replace the airport's stands.
    EXPECT_EQ(parameter(doc, "handmade"), "<missing>");

    // The next visit.
    g_airportFileLoaded = false;
    ASSERT_EQ(load(kParkFile.generic_string()), "");
    // The archived option comes from the park file again and the learned one is added behind it,
    // so nothing is doubled by the round trip.
    ASSERT_EQ(standDetails[0].options.size(), 2u);
    EXPECT_EQ(standDetails[0].options[0].fromApf, 1u);
    EXPECT_EQ(standDetails[0].options[1].airl, "EZY");
    EXPECT_EQ(standDetails[0].options[1].fromApf, 0u);
    EXPECT_EQ(standDetails[0].options[1].cs, "EZY12");
    EXPECT_NEAR(standTable[1].radius * 1852.0, 30.0, 1e-9);
    EXPECT_TRUE(standDetails[1].radiusChanged);
    ASSERT_EQ(standDetails[2].options.size(), 1u) << "the withdrawn option was kept";
    EXPECT_EQ(standDetails[2].options[0].airl, "DLH");
    EXPECT_EQ(RANGE.value, 20);
    EXPECT_EQ(MAX_FIT.value, 9);
    EXPECT_TRUE(PARK_SOFT.value);
    // The second load sets aside the user's 40 again, not the 20 that the airport brings.
    EXPECT_EQ(savedAirportParams.range, 40);
}

TEST_F(LearnedSaveTest, AVisitThatLearnedNothingStillWritesItsFileAndOneUpdateHasNoS)
{
    ASSERT_EQ(load(kParkFile.generic_string()), "");
    leave();
    // The list is empty, but the file itself must exist; saved() checks that.
    EXPECT_TRUE(parkposIds(saved(learned_)).empty());
    EXPECT_TRUE(logHas("' saved with 0 updates\n"));

    ASSERT_EQ(load(kParkFile.generic_string()), "");
    standDetails[1].options.push_back(lf_learnedOption("EZY", "A319", 3, 20));
    g_standUpdates = 1;
    leave();
    const pugi::xml_document doc = saved(learned_);
    // A and C are as the airport file has them, so they are left out.
    EXPECT_EQ(parkposIds(doc), std::vector<std::string>{"B"});
    const pugi::xml_node b = doc.child("root").child("parkpositions").child("parkpos");
    EXPECT_EQ(std::distance(b.children("opt").begin(), b.children("opt").end()), 1);
    EXPECT_FALSE(b.attribute("latitude")) << "only what differs from the airport file";
    EXPECT_TRUE(logHas("' saved with 1 update\n"));
}

TEST_F(LearnedSaveTest, APublishersFolderIsMadeAndAnEmptyOrDotOnlyPublisherGoesToThirdparty)
{
    struct Case {
        const char* publisher;
        fs::path file;
    };
    // The last three folder rules matter most: ".." and "" share the file directly in thirdparty,
    // while "stock" has a folder beside it.
    const Case cases[] = {
        {"New Publisher", g_learnedFolder / "thirdparty" / "New Publisher" / "LSGG.xml"},
        {"A/B", g_learnedFolder / "thirdparty" / "A B" / "LSGG.xml"},
        {"..", g_learnedFolder / "thirdparty" / "LSGG.xml"},
        {"", g_learnedFolder / "thirdparty" / "LSGG.xml"},
        {"stock", g_learnedFolder / "stock" / "LSGG.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.publisher);
        writePark(c.publisher);
        ASSERT_EQ(load(kParkFile.generic_string()), "");
        leave();
        EXPECT_TRUE(fs::is_regular_file(dir / c.file));
        // Two of the cases use the same file. Without removing it, the second would pass on what
        // the first left behind.
        fs::remove(dir / c.file);
    }
    // Nothing was written outside the learned folder.
    EXPECT_EQ(filesIn(g_airportsFolder), (std::vector<std::string>{"learned", "my_ORBX", "my_thirdparty"}));
    // Taken literally, the publisher ".." would lead from thirdparty up to learned and leave an
    // LSGG.xml in this listing.
    EXPECT_EQ(filesIn(g_learnedFolder), (std::vector<std::string>{"stock", "thirdparty"}));
}

TEST_F(LearnedSaveTest, AHandmadeFileIsWrittenWithEveryStandAndFreshQualityFactors)
{
    // The handmade file replaces A, B and C on loading, so the save has to write these stands in
    // full; the park file can't supply them next time.
    write(learned_, apfFile(test::apfMeta(), test::apfParameters({{"airport_name", "Geneva"}, {"handmade", "true"}}),
                            test::parkpos("H1", 46.30, 6.20, 20.0, "",
                                          "<opt airl=\"SWR\" type=\"A320\" day=\"5\" hh=\"10\"/>") +
                                test::parkpos("H2", 46.31, 6.20, 20.0)));
    ASSERT_EQ(load(kParkFile.generic_string()), "");
    ASSERT_TRUE(g_handmade);
    leave();
    const pugi::xml_document doc = saved(learned_);
    // H2 has no options and no changes, yet it is written, unlike an unchanged stand in an
    // ordinary learned file.
    EXPECT_EQ(parkposIds(doc), (std::vector<std::string>{"H1", "H2"}));
    EXPECT_EQ(parameter(doc, "handmade"), "true");
    // The handmade file gave no altitude, so the save has to fill it in.
    EXPECT_EQ(parameter(doc, "altitude"), "1411");
    // Computed from the state after the save, since the file must hold the factors of the stands
    // as they were written.
    const std::uint64_t factors = gf_qualityFactors();
    EXPECT_EQ(parameter(doc, "Qf_real"), std::to_string(gf_qfReal(factors)));
    EXPECT_EQ(parameter(doc, "Qf_soft"), std::to_string(gf_qfSoft(factors)));
    const pugi::xml_node h1 = doc.child("root").child("parkpositions").child("parkpos");
    EXPECT_TRUE(h1.attribute("latitude"));
    EXPECT_TRUE(h1.child("opt"));
    EXPECT_TRUE(logHas(" handmade '" + learned_.string() + "' saved with 0 updates\n"));
}

TEST_F(LearnedSaveTest, AHandmadeFileKeepsAnEnlargedStandAndOneThatLostItsCargoMark)
{
    write(learned_, apfFile(test::apfMeta(), test::apfParameters({{"airport_name", "Geneva"}, {"handmade", "true"}}),
                            test::parkpos("H1", 46.30, 6.20, 20.0, "",
                                          "<opt airl=\"SWR\" type=\"A320\" day=\"5\" hh=\"10\"/>") +
                                test::parkpos("H2", 46.31, 6.20, 20.0, "cargo=\"true\"",
                                              "<opt airl=\"FDX\" type=\"B77L\" day=\"2\" hh=\"30\"/>")));
    ASSERT_EQ(load(kParkFile.generic_string()), "");
    ASSERT_EQ(standNames(), (std::vector<std::string>{"H1", "H2"}));
    // What a run changes: H1 enlarged for a live aircraft, H2's cargo mark taken away.
    standTable[0].radius = 26.0 / 1852.0;
    // The change flags must not reduce the entry to a mere correction: a handmade stand needs its
    // position in the file as well.
    standDetails[0].radiusChanged = true;
    standTable[1].cargo = false;
    standDetails[1].cargoChanged = true;
    leave();

    const pugi::xml_document doc = saved(learned_);
    const pugi::xml_node h1 = doc.child("root").child("parkpositions").child("parkpos");
    const pugi::xml_node h2 = h1.next_sibling("parkpos");
    // Positions are written with six decimals and the radius in metres with one, so 26 / 1852
    // nautical miles becomes "26.0" again.
    EXPECT_STREQ(h1.attribute("latitude").value(), "46.300000");
    EXPECT_STREQ(h1.attribute("radius").value(), "26.0");
    EXPECT_STREQ(h1.attribute("radius_change").value(), "true");
    EXPECT_STREQ(h2.attribute("longitude").value(), "6.200000");
    EXPECT_STREQ(h2.attribute("cargo").value(), "false");
    EXPECT_STREQ(h2.attribute("cargo_change").value(), "true");

    // The next visit reads both again, with what the run changed and their options.
    ASSERT_EQ(load(kParkFile.generic_string()), "");
    // Had the save dropped the position of a changed stand, it would be missing here.
    ASSERT_EQ(standNames(), (std::vector<std::string>{"H1", "H2"}));
    EXPECT_NEAR(standTable[0].radius * 1852.0, 26.0, 1e-9);
    EXPECT_FALSE(standTable[1].cargo);
    EXPECT_EQ(standDetails[0].options.size(), 1u);
    EXPECT_EQ(standDetails[1].options.size(), 1u);
}

TEST_F(LearnedSaveTest, AnAirportFileWithoutUsableStandsLeavesTheLearnedFileAsItIs)
{
    ASSERT_EQ(load(kParkFile.generic_string()), "");
    // Gives the learned file something worth losing before the airport file goes bad.
    standDetails[1].options.push_back(lf_learnedOption("EZY", "A319", 3, 20));
    leave();
    const std::string learned = test::readFileBytes(dir / learned_);
    // Makes sure the file really holds the learned option; comparing two files without it would
    // prove nothing.
    ASSERT_THAT(learned, HasSubstr("EZY"));

    // The airport file now has only stands at 0/0: nothing to read, nothing to save.
    write(kParkFile, apfFile(test::apfMeta(),
                             test::apfParameters({{"airport_name", "Geneva"}, {"publisher", "Some Publisher"},
                                                  {"altitude", "1411"}}),
                             test::parkpos("A", 0.0, 0.0, 20.0)));
    // The load fails and leaves no stands. A save from that empty table would wipe out what was
    // learned, so leaving must skip the write.
    EXPECT_EQ(load(kParkFile.generic_string()), "no stands found");
    leave();
    // Compared inside EXPECT_TRUE, so a failure prints the message and not both whole files.
    EXPECT_TRUE(test::readFileBytes(dir / learned_) == learned) << "the learned file was written over";
    EXPECT_TRUE(logHas("no stands of LSGG, its learned file is left as it is\n"));
}

} // namespace
} // namespace qrv
