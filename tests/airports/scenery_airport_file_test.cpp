/*
 * Turns add-on scenery into either a redirect to an archived stand file, a generated XML file, or
 * both, and checks the results on disk and in the scan log. The fixture lays out the user folders
 * and fills small publisher and archive lists that the tests then query. The decision, the link
 * step and the archive lookup are first tested alone, then together through lf_processBGLfile.
 * Scan log lines pile up in call order, so the order of calls in a test fixes the list it expects.
 */
#include "airports/scenery_airport_file.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "airports/addon_scan_log.h"
#include "airports/airports_table.h"
#include "airports/bgl_builder.h"
#include "airports/stands.h"
#include "airports/state_reset.h"
#include "dbase/dbase.h"
#include "foundation/xml_conventions.h"
#include "support/state_test.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

const fs::path kRealFolder = fs::path(MARELBY_SHARED_DATA) / "bgl";

class SceneryFiles : public test::StateTest<gf_resetAirportsState> {
protected:
    // Both user folders are made up front because filesIn iterates over them, and
    // directory_iterator throws on a folder that does not exist, even where a test expects it to
    // be empty.
    void SetUp() override
    {
        StateTest::SetUp();
        fs::create_directories(dir / "airports" / "my_ORBX");
        fs::create_directories(dir / "airports" / "my_thirdparty");
        // These four are the airports that go through lf_processBGLfile below. LSZH and EDDX
        // appear only in direct calls of the link step and the lookup, so they are not needed
        // here.
        for (const char* code : {"EDDF", "LEAB", "LEAR", "LEAV"})
            rtAirportCodes.insert(code);
        // The tests name scenery folders after the second string: a path with SomePub in it must
        // come out as "Some Publisher".
        dbasePublishers = {{"Some Publisher", "SomePub"}, {"Aerosoft"}};
        // Each entry is a four-letter code with an optional stand count behind it, so LEAR10 means
        // 10 archived stands and LEAB has no count. "Some Publisher" has two lists on purpose: a
        // lookup that stops at the first would miss LEAR. LEAR30 under the other publisher would
        // show up as a count of 30 if the publisher were ignored.
        dbaseThirdparties = {
            {"Aerosoft", {"LEAR30"}}, {"Some Publisher", {"EDDX7", "LEAB"}}, {"Some Publisher", {"LEAR10", "LEAV"}}};
        // LEAB is in this list and in a third-party list, so its scenery folder has to decide
        // which archive it is linked to.
        dbaseSimaddons = {"LSZH", "LEAB"};
    }

    // The files in a user folder, by name.
    std::vector<std::string> filesIn(const char* folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir / "airports" / folder))
            names.push_back(entry.path().filename().string());
        // The iteration order of a directory is unspecified; sorting lets the tests compare with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string text(const char* folder, const char* file)
    {
        // Whole file content, so the newline that ends a redirect is part of what the tests
        // compare.
        return test::readFileBytes(dir / "airports" / folder / file);
    }
    fs::path copyReal(const char* file, const fs::path& to)
    {
        // copy_file does not make missing folders, and it throws if the target exists, so a test
        // needs a different target for each copy.
        fs::create_directories((dir / to).parent_path());
        fs::copy_file(kRealFolder / file, dir / to);
        return dir / to;
    }
};

// Where an accepted airport's stands are found later: the archived file through a redirect, or a file
// generated from the scenery.
TEST_F(SceneryFiles, LinkOrGenerateDecisionTable)
{
    // A null line means that the row must leave the scan log empty.
    struct Case {
        const char* publisher;
        bool linked;
        int stands;
        std::int32_t archived;
        bool generate;
        const char* line;
    };
    // A linked simaddon airport is not compared by count: 30 stands against 0 still generates
    // nothing. For a linked third-party airport the scenery must have more stands than the
    // archive: with 12 archived, 10 and 12 keep the redirect alone and 14 generates. Unlinked
    // airports are generated in each of these rows, even with 0 stands; the last row logs nothing
    // because 0 is not more than 0.
    const std::vector<Case> cases{
        {"simaddon", true, 30, 0, false, nullptr},
        {"simaddon", false, 5, 0, true, nullptr},
        {"Some Publisher", true, 10, 12, false, nullptr},
        {"Some Publisher", true, 12, 12, false, nullptr},
        {"Some Publisher", true, 14, 12, true, "===> EDDF has 14 parkpos while archived one has 12"},
        {"Some Publisher", false, 3, 0, true, "===> EDDF has 3 parkpos while archived one has 0"},
        {"", false, 3, 0, true, "===> EDDF has 3 parkpos while archived one has 0"},
        {"", false, 0, 0, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.publisher << " linked " << c.linked << " " << c.stands << "/"
                                        << c.archived);
        // Without this a row would also see the lines of the rows before it.
        gf_clearScanLog();
        AirportFileData airport;
        airport.icao = "EDDF";
        airport.publisher = c.publisher;
        // Only the number of stands matters to the decision, so they differ in nothing but their
        // names.
        for (int k = 0; k < c.stands; ++k)
            airport.stands.push_back(
                gf_makeStand("p" + std::to_string(k), {}, 50.0, 8.0, 1.0, 20.0, false, true, false));
        EXPECT_EQ(lf_generateDecision(airport, c.linked, c.archived), c.generate);
        if (c.line)
            EXPECT_THAT(gf_scanLogSnapshot(), ElementsAre(c.line));
        else
            EXPECT_THAT(gf_scanLogSnapshot(), IsEmpty());
    }
}

TEST_F(SceneryFiles, LinksWriteARedirectIntoTheFolderOfTheArchive)
{
    // Records each lookup, which shows below that an airport without a known publisher is never
    // looked up: LEAV is missing from the list.
    std::vector<std::string> asked;
    // Stands in for the data base lists: everything but EDDX is archived, with 17 stands, so the
    // test depends on the path and the publisher alone.
    const ArchiveLookup fake = [&](const std::string& icao,
                                   const std::string& publisher) -> std::optional<ArchivedAirport> {
        asked.push_back(icao + " " + publisher);
        if (icao == "EDDX")
            return std::nullopt;
        return ArchivedAirport{"archive/" + publisher + "/" + icao + ".xml", 17};
    };
    struct Case {
        const char* bgl;
        const char* icao;
        const char* publisher;
        bool linked;
        std::int32_t count;
    };
    // The publisher comes from a folder in the path, whatever its case: Orbx gives simaddon, and
    // both SomePub and somepub give "Some Publisher".
    for (const Case& c : std::vector<Case>{{"scenery/Orbx/LSZH/x.bgl", "LSZH", "simaddon", true, 17},
                                           {"scenery/SomePub/EDDF.bgl", "EDDF", "Some Publisher", true, 17},
                                           {"scenery/somepub/EDDX.bgl", "EDDX", "Some Publisher", false, 0},
                                           {"scenery/Nobody/LEAV.bgl", "LEAV", "", false, 0}}) {
        SCOPED_TRACE(c.bgl);
        AirportFileData airport;
        airport.icao = c.icao;
        // A value the link step cannot leave by chance: the two unlinked rows expect 0, so it has
        // to be written on failure as well.
        std::int32_t count = -1;
        EXPECT_EQ(lf_linkToArchive(airport, count, dir / c.bgl, fake), c.linked);
        EXPECT_EQ(count, c.count);
        // Publisher and path are filled in even when no link is made, as the EDDX row shows.
        EXPECT_EQ(airport.publisher, c.publisher);
        EXPECT_EQ(airport.bglPath, (dir / c.bgl).string());
    }
    EXPECT_THAT(asked, ElementsAre("LSZH simaddon", "EDDF Some Publisher", "EDDX Some Publisher"));
    // EDDX and LEAV leave no file, as a redirect is written only once the lookup has found
    // something.
    EXPECT_THAT(filesIn("my_ORBX"), ElementsAre("LSZH.txt"));
    EXPECT_EQ(text("my_ORBX", "LSZH.txt"), "archive/simaddon/LSZH.xml\n");
    EXPECT_THAT(filesIn("my_thirdparty"), ElementsAre("EDDF.txt"));
    EXPECT_EQ(text("my_thirdparty", "EDDF.txt"), "archive/Some Publisher/EDDF.xml\n");
    EXPECT_THAT(gf_scanLogSnapshot(), ElementsAre("from filename => publisher simaddon",
                                                  "simaddon airport LSZH linked to archive/simaddon/LSZH.xml",
                                                  "thirdparty airport EDDF linked to archive/Some Publisher/EDDF.xml"));
}

TEST_F(SceneryFiles, TheDataBaseListsSayWhichArchivedFileThereIs)
{
    EXPECT_EQ(gf_archivedSceneryAirport("LSZH", "simaddon")->archivePath, "archive/simaddon/LSZH.xml");
    // The code is compared with its case, unlike the folder names in the link test.
    EXPECT_FALSE(gf_archivedSceneryAirport("lszh", "simaddon"));
    const std::optional<ArchivedAirport> lear = gf_archivedSceneryAirport("LEAR", "Some Publisher");
    ASSERT_TRUE(lear);
    EXPECT_EQ(lear->archivePath, "archive/thirdparty/Some%20Publisher/LEAR.xml");
    EXPECT_EQ(lear->parkingCount, 10) << "the second list of the same publisher holds it";
    EXPECT_EQ(gf_archivedSceneryAirport("LEAB", "Some Publisher")->parkingCount, 0) << "no count: 0, still linked";
    // A named publisher without the airport is logged; an empty publisher gives nothing without a
    // line, hence only two lines below.
    EXPECT_FALSE(gf_archivedSceneryAirport("EDDF", "Some Publisher"));
    EXPECT_FALSE(gf_archivedSceneryAirport("EDDF", ""));
    EXPECT_THAT(gf_scanLogSnapshot(),
                ElementsAre("lszh does not exist as simaddon", "thirdparty Some Publisher EDDF does not exist"));
    // The bad count goes to the general log and not to the scan log, which was just checked line
    // by line.
    EXPECT_THAT(logText(), HasSubstr("Some Publisher LEAB LEAB invalid number"));

    // The publisher is one folder of the archive, every other byte percent-encoded.
    EXPECT_EQ(gf_thirdpartyArchivePath("A & B/C\\D?#%", "EDDF"),
              "archive/thirdparty/A%20%26%20B%20C%20D%3F%23%25/EDDF.xml");
    // Outer spaces are dropped, and the accented letter is two bytes in UTF-8, each encoded by
    // itself.
    EXPECT_EQ(gf_thirdpartyArchivePath("  Caf\xc3\xa9 ", "EDDF"), "archive/thirdparty/Caf%C3%A9/EDDF.xml");
    // The slash becomes a space, so the two dot pairs join into one folder name and cannot lead
    // out of the archive folder.
    EXPECT_EQ(gf_thirdpartyArchivePath("../..", "EDDF"), "archive/thirdparty/..%20../EDDF.xml");
    // After separators become spaces and the ends are trimmed, these are empty or just dots, which
    // name no folder of their own.
    for (const char* none : {"", "  ", "..", ".", " / ", "\\"})
        EXPECT_FALSE(gf_thirdpartyArchivePath(none, "EDDF")) << none;
    // The airport has to be listed under this publisher, or the lookup would end with "does not
    // exist" before it builds a path.
    dbaseThirdparties.push_back({"..", {"EDDF"}});
    EXPECT_FALSE(gf_archivedSceneryAirport("EDDF", ".."));
    EXPECT_THAT(gf_scanLogSnapshot(), Contains("thirdparty publisher '..' gives no folder name, EDDF is not linked"));
}

TEST_F(SceneryFiles, RealSceneryBecomesRedirectsAndGeneratedFiles)
{
    // LEAR: 10 archived stands, the scenery has more; LEAB in the simaddon archive; LEAV of no known publisher.
    lf_processBGLfile(copyReal("LEAR_ADEX_ARV187.bgl", "addons/SomePub/LEAR/scenery/LEAR.bgl"), 3);
    lf_processBGLfile(copyReal("LEAB_ADEP5_ARV187.bgl", "addons/ORBX/LEAB/scenery/LEAB.bgl"), 3);
    // The path is kept because the generated file must repeat it as BGLpath.
    const fs::path leav = copyReal("LEAR_ADEX_ARV187_GA.bgl", "addons/Nobody/LEAV.bgl");
    lf_processBGLfile(leav, 3);

    EXPECT_THAT(filesIn("my_ORBX"), ElementsAre("LEAB.txt"));
    EXPECT_EQ(text("my_ORBX", "LEAB.txt"), "archive/simaddon/LEAB.xml\n");
    // LEAR has both files: the redirect is written during linking, before the stand counts are
    // compared, and 21 against 10 then adds the XML.
    EXPECT_THAT(filesIn("my_thirdparty"), ElementsAre("LEAR.txt", "LEAR.xml", "LEAV.xml"));
    EXPECT_EQ(text("my_thirdparty", "LEAR.txt"), "archive/thirdparty/Some%20Publisher/LEAR.xml\n");
    EXPECT_THAT(gf_scanLogSnapshot(),
                ElementsAre("thirdparty airport LEAR linked to archive/thirdparty/Some%20Publisher/LEAR.xml",
                            "===> LEAR has 21 parkpos while archived one has 10",
                            "Generated LEAR.xml: 21 positions, of which 1 helipad",
                            "from filename => publisher simaddon",
                            "simaddon airport LEAB linked to archive/simaddon/LEAB.xml",
                            "===> LEAV has 7 parkpos while archived one has 0", "Generated LEAV.xml: 7 positions"));

    // The generated files read back as airport files, stands sorted by name.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((dir / "airports" / "my_thirdparty" / "LEAR.xml").c_str()));
    EXPECT_EQ(gf_getStringParameter(doc, "airport_name"), "Aerodromo de Argavirtual");
    EXPECT_EQ(gf_getStringParameter(doc, "publisher"), "Some Publisher");
    EXPECT_EQ(gf_getIntParameter(doc, "altitude"), 2461);
    EXPECT_EQ(gf_getIntParameter(doc, "num_parkpos"), 21);
    // BGLpath is left out when the publisher is known; LEAV, which has none, carries it below.
    EXPECT_FALSE(gf_getStringParameter(doc, "BGLpath"));
    EXPECT_EQ(
        doc.child("root").child("meta").find_child_by_attribute("info", "name", "sim").attribute("value").as_int(), 3);
    std::vector<std::string> ids;
    for (const pugi::xml_node parkpos : doc.child("root").child("parkpositions").children("parkpos"))
        ids.push_back(parkpos.attribute("id").as_string());
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_THAT(ids, Contains("helipad1"));
    // The table is emptied first so that the 21 stands counted can only come from the generated
    // file.
    gf_clearStands();
    gf_readParkpositions(doc);
    EXPECT_EQ(standTable.size(), 21u);

    pugi::xml_document leavDoc;
    ASSERT_TRUE(leavDoc.load_file((dir / "airports" / "my_thirdparty" / "LEAV.xml").c_str()));
    // The parameter is present but empty, in contrast to the missing BGLpath of LEAR.
    EXPECT_EQ(gf_getStringParameter(leavDoc, "publisher"), "");
    EXPECT_EQ(gf_getStringParameter(leavDoc, "BGLpath"), leav.string());
    EXPECT_EQ(gf_getStringParameter(leavDoc, "airport_name"), "Pista de aviaci\xc3\xb3n general de Argavirtual");
}

TEST_F(SceneryFiles, HelipadsAndStandsAreCountedInTheGeneratedLine)
{
    // Two helipads and 20 parking places give the 22 positions expected below, and two rather than
    // one also tests the plural in the log line.
    std::vector<test::Bytes> subs{test::helipadSub(50.1, 8.6, 30.0f, 0.0f), test::helipadSub(50.2, 8.6, 30.0f, 0.0f)};
    std::vector<test::ParkingEntry> parking;
    for (std::uint32_t k = 1; k <= 20; ++k)
        parking.push_back({.number = k});
    subs.push_back(test::parkingSub(parking, false));
    test::writeFileBytes(dir / "eddf.bgl", test::bglFile(test::airportRecord("EDDF", false, 0, subs)));
    // No airport at all: nothing generated.
    test::writeFileBytes(dir / "lear.bgl", test::bglFile(test::airportRecord("LEAR", false, 0, {})));
    lf_processBGLfile(dir / "eddf.bgl", 3);
    lf_processBGLfile(dir / "lear.bgl", 3);
    EXPECT_THAT(gf_scanLogSnapshot(), Contains("Generated EDDF.xml: 22 positions, of which 2 helipads"));
    // LEAR has no stands and leaves no XML, although the decision alone says to generate for an
    // unlinked airport with 0 stands.
    EXPECT_THAT(filesIn("my_thirdparty"), ElementsAre("EDDF.xml"));

    // A folder that cannot be made ends the file's decoding with the file system's error.
    fs::remove_all(dir / "airports");
    // A plain file at this path makes creating a folder below it fail whatever rights the test
    // runs with.
    test::writeFileBytes(dir / "airports", "a file in the folder's place");
    EXPECT_THROW(lf_processBGLfile(dir / "eddf.bgl", 3), fs::filesystem_error);
}

} // namespace
} // namespace qrv
