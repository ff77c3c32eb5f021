/*
 * Checks how the encrypted data base file is read into the global tables, from a whole demo set
 * down to single broken sections. A test builds an XML text from a valid minimum with some
 * sections replaced, encrypts it into the input folder, runs the reader, then looks at the tables,
 * the log and the folder. Failures come in three kinds: a user error for a wrong format, other
 * exceptions for a file that cannot be had or decrypted, and a false result for XML that does not
 * parse. The tables are global, so the fixture clears them around each test.
 */
#include "dbase/dbase.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dbase/dbase_queries.h"
#include "dbase/dbase_test_support.h"
#include "foundation/error.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

// Converts meters to nautical miles, the unit of the half spans: a span of 35.79 m gives 17.895 /
// 1852, about 0.00966.
constexpr double kNm = 1.0 / 1852.0;

// The required sections of a small valid data base, in file order.
const std::vector<std::pair<std::string, std::string>> kRequired = {
    {"aircrafts", R"(<aircraft types="A319, A320, A321, B738, B744, MD11, C172, C56X, B407, F16"/>)"},
    {"high_performance", R"(<hpf types="F16"/>)"},
    {"heavy", R"(<hvy types="B744, MD11"/>)"},
    {"large", R"(<lar types="A319, A320, A321, B738"/>)"},
    {"buzjet", R"(<bzj types="C56X"/>)"},
    {"rotorcraft", R"(<rot types="B407"/>)"},
    {"cargo_types", R"(<cargo_type types="MD11"/>)"},
    {"ICAO_airlines", R"(<ICAO codes="KLM, DAL"/>)"},
    {"cargo_operators", R"(<ICAO codes="FDX"/>)"},
    {"simaddonsP3D", R"(<simaddonP3D arpts="LSZH"/>)"},
};

// A data base text: the required sections with some replaced (std::nullopt drops one), then the extra
// optional sections.
std::string lf_dbaseXml(const std::map<std::string, std::optional<std::string>>& replaced = {},
                        const std::string& extra = "")
{
    // A section not named in the map keeps its valid body, one mapped to a text gets that text,
    // and one mapped to no value is left out. A name that is not among the required sections has
    // no effect, so optional sections must go into the extra text.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n";
    for (const auto& [section, body] : kRequired) {
        const auto it = replaced.find(section);
        if (it != replaced.end() && !it->second)
            continue;
        xml += "<" + section + ">" + (it != replaced.end() ? *it->second : body) + "</" + section + ">\n";
    }
    return xml + extra + "</root>\n";
}

// The reader uses paths relative to the program folder, so the input file must lie in that
// folder's "input" before the read starts.
class DbaseTest : public test::ProgramFolderTest {
protected:
    DbaseTest() { gf_clearDbaseForTest(); }
    ~DbaseTest() override { gf_clearDbaseForTest(); }

    void writeDbase(const std::string& xml) { writeEncrypted(dir / "input" / "dbase.enc", xml); }
    // The reader leaves a decrypted copy under this name while it works. It must be gone after
    // success and after failure alike, or the plain data would stay on the disk.
    bool plainLeft() const { return fs::exists(dir / "input" / "dbase.xml"); }
};

TEST_F(DbaseTest, ReadsTheDemoDataSetMadeByTheBuild)
{
    ASSERT_TRUE(fs::exists(test::demoDataset("dbase"))) << "the build makes it with tools/dataset";
    // The set is copied so that the read works on the test's own folder and leaves the build's
    // file alone.
    fs::copy_file(test::demoDataset("dbase"), dir / "input" / "dbase.enc");

    ASSERT_TRUE(gf_readDbase());

    EXPECT_FALSE(plainLeft());
    EXPECT_TRUE(gf_isKnownType("B739"));
    EXPECT_EQ(gf_aircraftCategory("B739"), AcCategory::Large);
    EXPECT_EQ(gf_aircraftCategory("B77W"), AcCategory::Heavy);
    EXPECT_EQ(gf_aircraftCategory("GLF5"), AcCategory::Buzjets);
    EXPECT_EQ(gf_aircraftCategory("EC35"), AcCategory::Rotorcraft);
    EXPECT_EQ(gf_aircraftCategory("EUFI"), AcCategory::HighPerf);
    EXPECT_EQ(gf_aircraftCategory("C172"), AcCategory::Light);
    EXPECT_DOUBLE_EQ(gf_halfWingspan("B739"), 35.79 * 0.5 * kNm);
    // The largest half span is 39.875 m, about 0.0215 nautical miles.
    EXPECT_DOUBLE_EQ(g_maxHalfSpan, 79.75 * 0.5 * kNm); // the A380
    EXPECT_TRUE(gf_isIcaoAirline("ZZZ"));
    EXPECT_TRUE(gf_isIcaoAirline("PVT"));

    const auto delta = gf_dbaseRecord("N899DN");
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->airl, "DAL");
    EXPECT_EQ(delta->type, "B739");
    EXPECT_FALSE(delta->cargo);
    // The record is stored as PH-BXA and found through the hyphen variants of the mark.
    EXPECT_EQ(gf_dbaseAirl("PHBXA"), "KLM");
    EXPECT_TRUE(gf_dbaseRecord("N850FD")->cargo);

    EXPECT_THAT(dbaseSimilarTypes.front(), ElementsAre("A318", "A319", "A320", "A321"));
    EXPECT_EQ(dbaseFixes.at("B737-800"), "B738");
    ASSERT_FALSE(dbaseThirdparties.empty());
    EXPECT_EQ(dbaseThirdparties.front().pub, "Aerosoft");
    EXPECT_EQ(gf_publisherInPath("/scenery/FTX Global/LSZH"), "Orbx");

    // Lines about skipped or wrong entries start with the arrow, so its absence shows that the
    // reader accepted every entry.
    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("5 publishers read"));
    EXPECT_THAT(log, HasSubstr("12 dbase records read"));
    EXPECT_THAT(log, testing::Not(HasSubstr("==> "))); // the demo set is clean
}

struct FormatErrorCase {
    std::string name;
    std::string xml;
    std::string message;
};

// Deriving from the fixture gives each format case cleared tables and a program folder of its own.
class DbaseFormatErrorTest : public DbaseTest, public testing::WithParamInterface<FormatErrorCase> {};

TEST_P(DbaseFormatErrorTest, IsUserError61AndLeavesNoPlainFile)
{
    writeDbase(GetParam().xml);
    // FAIL returns from the test, so the check for a leftover plain file runs only once the
    // expected error was caught. An exception of another type is not caught here and fails the
    // test as well.
    try {
        gf_readDbase();
        FAIL() << "no error";
    } catch (const UserErrorException& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
    EXPECT_FALSE(plainLeft());
}

std::vector<FormatErrorCase> lf_formatErrorCases()
{
    // Each case breaks one thing in an otherwise valid file. Blank items do not count as values,
    // so " , ," is as empty as "". A section with only elements of another name, or with its
    // values under another attribute, gives the same message as an empty one.
    std::vector<FormatErrorCase> cases = {
        {"NoRoot", R"(<?xml version="1.0"?><dbase_root><aircrafts/></dbase_root>)", "61: XML root missing: root"},
        {"OnlyEmptyValues", lf_dbaseXml({{"heavy", R"(<hvy types=""/><hvy types=" , ,"/>)"}}),
         "61: In XML file section [heavy], element [hvy], attribute [types] is empty."},
        {"NoElements", lf_dbaseXml({{"large", "<other types=\"A320\"/>"}}),
         "61: In XML file section [large], element [lar], attribute [types] is empty."},
        {"EmptyCodes", lf_dbaseXml({{"cargo_operators", R"(<ICAO/>)"}}),
         "61: In XML file section [cargo_operators], element [ICAO], attribute [codes] is empty."},
        {"EmptyAirports", lf_dbaseXml({{"simaddonsP3D", R"(<simaddonP3D types="LSZH"/>)"}}),
         "61: In XML file section [simaddonsP3D], element [simaddonP3D], attribute [arpts] is empty."},
    };
    // Every required section is left out once, so a section added to the table above is covered
    // without a new case. The section names can go into the test names because they hold only
    // letters, digits and underscores.
    for (const auto& [section, body] : kRequired)
        cases.push_back({"Missing_" + section, lf_dbaseXml({{section, std::nullopt}}), "61: Missing section: " + section});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, DbaseFormatErrorTest, testing::ValuesIn(lf_formatErrorCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(DbaseTest, AFormatErrorKeepsTheSectionsReadBefore)
{
    // The tables are filled section by section and not undone on an error. Here "heavy" fails
    // after the types and the high performance list were stored and before "large" is reached, so
    // a caller that catches the error holds a partly filled data base.
    writeDbase(lf_dbaseXml({{"heavy", R"(<hvy types=""/>)"}}));
    EXPECT_THROW(gf_readDbase(), UserErrorException);
    EXPECT_TRUE(dbaseAircrafts.contains("A320"));
    EXPECT_TRUE(dbaseHighPerformance.contains("F16"));
    EXPECT_TRUE(dbaseLarge.empty());
}

TEST_F(DbaseTest, MissingUnreadableAndUnparsableFiles)
{
    // Nothing has been written yet, so this is the case of the missing file.
    try {
        gf_readDbase();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "input/dbase.enc not available");
    }

    // Bytes that were never encrypted fail in the decryption, before any XML is parsed.
    test::writeFileBytes(dir / "input" / "dbase.enc", std::string(200, 'x'));
    try {
        gf_readDbase();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "input/dbase.enc stream decrypt failed");
    }
    EXPECT_FALSE(plainLeft());

    // This text decrypts well but ends with its elements open. The reader then logs the parse
    // error and returns false instead of throwing, so callers have to check the result too.
    writeDbase("<root><aircrafts>");
    EXPECT_FALSE(gf_readDbase());
    EXPECT_FALSE(plainLeft());
    EXPECT_TRUE(dbaseAircrafts.empty());
    EXPECT_THAT(logText(), HasSubstr("==> 'input/dbase.xml' not read because of "));
}

TEST_F(DbaseTest, AnUnreadableStatusIsAFileSystemError)
{
    // A link to itself has no status (too many levels of links), which is not "not found".
    fs::create_symlink("dbase.enc", dir / "input" / "dbase.enc");
    try {
        gf_readDbase();
        FAIL() << "no error";
    } catch (const fs::filesystem_error& e) {
        // The error comes from the existence check itself and carries the relative path the reader
        // passed to it.
        EXPECT_THAT(e.what(), HasSubstr("exists"));
        EXPECT_EQ(e.path1(), fs::path("input/dbase.enc"));
    }
}

TEST_F(DbaseTest, ListItemsAreTrimmedAndEmptyOnesSkippedOrKept)
{
    // Splitting at the commas gives four items: A320, an empty one, B738 with blanks, and an empty
    // one. The aircraft types drop the two empty ones, while a similar types list keeps both and
    // sorts them to the front. An element without the attribute still adds an empty list, which
    // keeps the number of lists equal to the number of elements.
    const std::string value = "A320,, B738 ,";
    writeDbase(lf_dbaseXml({{"aircrafts", "<aircraft types=\"" + value + "\"/>"}},
                           "<similar_types><similar types=\"" + value +
                               "\"/><similar/><similar types=\"B738,A320\"/></similar_types>"));
    ASSERT_TRUE(gf_readDbase());
    EXPECT_THAT(dbaseAircrafts, ElementsAre("A320", "B738"));
    ASSERT_EQ(dbaseSimilarTypes.size(), 3u);
    EXPECT_THAT(dbaseSimilarTypes[0], ElementsAre("", "", "A320", "B738"));
    EXPECT_TRUE(dbaseSimilarTypes[1].empty());
    EXPECT_THAT(dbaseSimilarTypes[2], ElementsAre("A320", "B738"));
}

TEST_F(DbaseTest, WingspansAndCategoryAverages)
{
    // The data mixes a repeated type, an entry without meters, one of an unknown type and one
    // without a type. The last two carry the largest spans, 99 and 98, so the maximum of 40 below
    // proves that they were skipped before being counted.
    writeDbase(lf_dbaseXml({}, R"(<wingspans>
        <wingspan type="A320" meters="30"/>
        <wingspan type="A320" meters="40"/>
        <wingspan type="A321" meters="35"/>
        <wingspan type="B744"/>
        <wingspan type="XXXX" meters="99"/>
        <wingspan meters="98"/>
        <wingspan type="C172" meters="11"/>
      </wingspans>)"));
    ASSERT_TRUE(gf_readDbase());

    EXPECT_DOUBLE_EQ(dbaseWingspans.at("A320"), 30 * 0.5 * kNm); // the first entry of a type wins
    EXPECT_DOUBLE_EQ(g_maxHalfSpan, 40 * 0.5 * kNm);             // but every valid entry counts here
    EXPECT_DOUBLE_EQ(dbaseWingspans.at("B744"), 0.0);
    EXPECT_FALSE(dbaseWingspans.contains("XXXX"));

    const auto avg = [](AcCategory c) { return dbaseAvgHalfSpan[static_cast<std::size_t>(c)]; };
    // Only types with a stored wing span enter the average: A319 and B738 are Large too but have
    // none, so the sum is divided by 2 and not by 4. The half spans of 15 m and 17.5 m average
    // 16.25 m.
    EXPECT_DOUBLE_EQ(avg(AcCategory::Large), (30 + 35) * 0.5 * kNm / 2);
    EXPECT_DOUBLE_EQ(avg(AcCategory::Heavy), 0.0); // B744 without meters counts 0
    EXPECT_DOUBLE_EQ(avg(AcCategory::Light), 11 * 0.5 * kNm);
    // No wing span in these categories: 0, not a division by zero.
    EXPECT_EQ(avg(AcCategory::Buzjets), 0.0);
    EXPECT_EQ(avg(AcCategory::Rotorcraft), 0.0);
    EXPECT_EQ(avg(AcCategory::HighPerf), 0.0);
    EXPECT_DOUBLE_EQ(gf_halfWingspan("B738"), avg(AcCategory::Large));
    EXPECT_DOUBLE_EQ(gf_halfWingspan("ZZZZ"), avg(AcCategory::Light));

    // The second message has two blanks in a row because the missing type is printed as an empty
    // text.
    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("==> wingspan model XXXX is not valid, skipped"));
    EXPECT_THAT(log, HasSubstr("==> wingspan model  is not valid, skipped"));
}

TEST_F(DbaseTest, FixesRecordsPublishersAndThirdparties)
{
    // Each table gets a repeated or incomplete entry, which shows what its reader does with it:
    // keep the first, skip, or store under an empty key.
    writeDbase(lf_dbaseXml({}, R"(
      <publishers><pub names="Orbx, FTX"/><pub names="Aerosoft"/><pub names="Orbx, FTX"/><pub/></publishers>
      <fixes>
        <fx wro="B737-800" cor="B738"/>
        <fx wro="B737-800" cor="A320"/>
        <fx wro="A3200" cor="A32X"/>
        <fx cor="A321"/>
      </fixes>
      <thirdpartiesP3D>
        <thirdpartieP3D pub="FlyTampa" arpts="EHAM1, CYYZ2"/>
        <thirdpartieP3D pub="Aerosoft"/>
      </thirdpartiesP3D>
      <dbase>
        <db reg="PH-BXA" airl="KLM" type="B738"/>
        <db reg="PH-BXA" airl="DAL" type="B739"/>
        <db reg="N850FD" airl="FDX" type="B77L" opr="FDX" cargo="yes"/>
        <db airl="XXX"/>
      </dbase>)"));
    ASSERT_TRUE(gf_readDbase());

    // Of four fixes two remain. The second B737-800 is a repeat, and A3200 is refused because its
    // correction A32X is not among the aircraft types.
    EXPECT_EQ(dbaseFixes.size(), 2u);
    EXPECT_EQ(dbaseFixes.at("B737-800"), "B738");
    EXPECT_EQ(dbaseFixes.at(""), "A321"); // no rule for the wrong part

    ASSERT_EQ(dbasePublishers.size(), 3u); // ordered by the names text, equal texts once
    EXPECT_TRUE(dbasePublishers[0].empty());
    EXPECT_THAT(dbasePublishers[1], ElementsAre("Aerosoft"));
    EXPECT_THAT(dbasePublishers[2], ElementsAre("Orbx", "FTX"));

    // These stay in file order, unlike the publishers, and an entry without airports is kept with
    // an empty list.
    ASSERT_EQ(dbaseThirdparties.size(), 2u);
    EXPECT_THAT(dbaseThirdparties[0].arpts, ElementsAre("EHAM1", "CYYZ2"));
    EXPECT_TRUE(dbaseThirdparties[1].arpts.empty());

    // The first record of a mark wins, so PH-BXA stays with KLM. The type is not checked against
    // the aircraft types: B77L is not listed there, yet its record is stored.
    EXPECT_EQ(dbaseRecords.size(), 3u);
    EXPECT_EQ(dbaseRecords.at("PH-BXA").airl, "KLM");
    EXPECT_EQ(dbaseRecords.at("N850FD").opr, "FDX");
    EXPECT_TRUE(dbaseRecords.at("N850FD").cargo);
    EXPECT_EQ(dbaseRecords.at("").airl, "XXX");

    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("==> wrong part of fix: 'B737-800', already exists, skipped"));
    EXPECT_THAT(log, HasSubstr("==> wrong fix A3200 -> A32X, the latter is not valid"));
    EXPECT_THAT(log, HasSubstr("==> regcode PH-BXA already exists"));
    // The logged numbers count what was stored, not the elements in the file, which has four
    // publishers and four records.
    EXPECT_THAT(log, HasSubstr("3 publishers read"));
    EXPECT_THAT(log, HasSubstr("3 dbase records read"));
}

} // namespace
} // namespace qrv
