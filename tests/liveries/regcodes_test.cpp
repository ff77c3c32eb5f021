/*
 * Checks the two readers that turn registration files into lists of RegcodeEntry:
 * gf_readAigRegcodes for the XML data set and gf_readMyRegcodes for a folder of text files with
 * semicolon-separated fields. A test writes input into the temporary program folder, calls a
 * reader, and compares the entries, the return value and the log. The readers are given or use
 * paths relative to that folder, so it has to be the working directory. A failure result does not
 * mean an empty list: good entries beside a bad one are still delivered.
 */
#include "liveries/regcodes.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dbase/dbase_test_support.h"
#include "foundation/decrypt.h"
#include "foundation/parameter_table.h"

namespace qrv {

// Printed by gmock when an entry differs.
void PrintTo(const RegcodeEntry& e, std::ostream* os)
{
    *os << "{'" << e.title << "', [";
    for (const auto& r : e.regs)
        *os << r << " ";
    *os << "], " << (e.special ? "special" : "ordinary") << "}";
}

// Stays outside the unnamed namespace, next to the printer, so that gmock's matchers find it
// through the argument type. The registrations compare in order, so expected values must list them
// sorted, as the readers deliver them.
bool operator==(const RegcodeEntry& a, const RegcodeEntry& b)
{
    return a.title == b.title && a.regs == b.regs && a.special == b.special;
}

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;

using test::kMeta;

// Builds a document around the given livery elements. The header can be swapped, because the
// reader refuses a file by its header as well as by its list.
std::string lf_aigXml(const std::string& liveries, const std::string& meta = kMeta)
{
    return "<?xml version=\"1.0\"?>\n<root>" + meta + "<AIG-regcodes>" + liveries + "</AIG-regcodes></root>\n";
}

class RegcodesTest : public test::ProgramFolderTest {
protected:
    fs::path aigPath() const { return dir / "input" / "AIG-regcodes.xml"; }
    // Empty at the start of each test, since gtest makes a new fixture object every time.
    std::list<RegcodeEntry> entries;
};

TEST_F(RegcodesTest, ReadsTheDemoDataSetMadeByTheBuild)
{
    ASSERT_TRUE(gf_streamDecrypt(test::demoDataset("AIG-regcodes"), g_aigRegcodesXmlPath));
    EXPECT_EQ(gf_readAigRegcodes(entries), 1);

    ASSERT_EQ(entries.size(), 13u);
    EXPECT_EQ(entries.front(), (RegcodeEntry{"Boeing 737-900ER Delta Air Lines", {"N899DN"}, false}));
    // Searches by the whole registration list, so only an entry with D-ABYT as its single code
    // matches.
    const auto retro = std::find_if(entries.begin(), entries.end(),
                                    [](const RegcodeEntry& e) { return e.regs == std::list<std::string>{"D-ABYT"}; });
    // Must be an ASSERT: the next line dereferences the iterator.
    ASSERT_NE(retro, entries.end());
    EXPECT_TRUE(retro->special);
    EXPECT_EQ(entries.back(), (RegcodeEntry{"Airbus A320 Swiss", {}, false})); // a title not to be used
    EXPECT_THAT(logText(), HasSubstr("13 liveries read from AIG-regcodes.xml"));
}

// One input document with its expected outcome. The name becomes part of the test's name, so it
// may hold only characters gtest accepts there, such as letters and digits.
struct AigCase {
    std::string name;
    std::string xml;
    // 1 for a good file, 0 otherwise. A 0 can come with titles, as after a duplicate, and also
    // without any error line, as for an incomplete header.
    int result;
    std::vector<std::string> titles;
    std::string logLine; // "" when no error line is expected
};

class AigRegcodesTest : public RegcodesTest, public testing::WithParamInterface<AigCase> {};

TEST_P(AigRegcodesTest, Reads)
{
    const AigCase& c = GetParam();
    test::writeFileBytes(aigPath(), c.xml);
    EXPECT_EQ(gf_readAigRegcodes(entries), c.result);
    std::vector<std::string> titles;
    for (const auto& e : entries)
        titles.push_back(e.title);
    EXPECT_THAT(titles, ElementsAreArray(c.titles));
    const std::string log = logText();
    if (c.logLine.empty()) {
        // No error line of any kind may appear, which is stricter than looking for one particular
        // message.
        EXPECT_THAT(log, Not(HasSubstr("==> ")));
    } else {
        EXPECT_THAT(log, HasSubstr("==> " + c.logLine));
    }
}

// Only neighbours count as duplicates: A, A, B gives A, B and result 0, while A, B, A is kept
// whole with result 1. An element without a title is skipped and does not become the previous
// title, so in A, (none), A the second A is still a duplicate. Elements with another name than
// livery are ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, AigRegcodesTest,
    testing::Values(
        AigCase{"DuplicateNeighbours",
                lf_aigXml(R"(<livery title="A" reg="PH-BXA"/><livery title="A"/><livery title="B"/>)"), 0,
                {"A", "B"}, "Duplicate title 'A' (same as previous)"},
        AigCase{"SameTitleFurtherApart", lf_aigXml(R"(<livery title="A"/><livery title="B"/><livery title="A"/>)"), 1,
                {"A", "B", "A"}, ""},
        AigCase{"EmptyTitleSkippedSilently",
                lf_aigXml(R"(<livery title="A"/><livery reg="PH-BXA"/><livery title="A"/><other title="C"/>)"), 0,
                {"A"}, "Duplicate title 'A' (same as previous)"},
        AigCase{"NoListElement", "<root>" + std::string(kMeta) + "<liveries/></root>", 0, {},
                "No <AIG-regcodes> node found in XML."},
        AigCase{"HeaderWithoutNotice",
                lf_aigXml(R"(<livery title="A"/>)", R"(<meta><info name="sim" value="3"/></meta>)"), 0, {}, ""},
        AigCase{"HeaderWithoutSimulator",
                lf_aigXml(R"(<livery title="A"/>)", R"(<meta><info name="copyright" value="x"/></meta>)"), 0, {},
                ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(RegcodesTest, AigRegistrationsAndSpecialFlag)
{
    entries.push_back(RegcodeEntry{"kept", {}, false});
    // The codes are trimmed, sorted and freed of repeats: " PH-BXB, PH-BXA,PH-BXA" becomes PH-BXA,
    // PH-BXB. An empty reg still gives an entry, one without registrations.
    test::writeFileBytes(aigPath(), lf_aigXml(R"(
        <livery title="Boeing 737-800 KLM" reg=" PH-BXB, PH-BXA,PH-BXA" special="no"/>
        <livery title="Boeing 747-8 Lufthansa Retro" reg="D-ABYT" special="yes"/>
        <livery title="Airbus A320 Swiss" reg=""/>)"));
    EXPECT_EQ(gf_readAigRegcodes(entries), 1);
    EXPECT_THAT(entries, ElementsAre(RegcodeEntry{"kept", {}, false},
                                     RegcodeEntry{"Boeing 737-800 KLM", {"PH-BXA", "PH-BXB"}, false},
                                     RegcodeEntry{"Boeing 747-8 Lufthansa Retro", {"D-ABYT"}, true},
                                     RegcodeEntry{"Airbus A320 Swiss", {}, false}));
    // The figure is the length of the whole list, so the entry put in beforehand counts too: 1 + 3
    // = 4.
    EXPECT_THAT(logText(), HasSubstr("4 liveries read from AIG-regcodes.xml"));
}

TEST_F(RegcodesTest, AnUnloadableAigFileIsRemoved)
{
    // The elements are never closed, so the document cannot be parsed; the reader then deletes the
    // file.
    test::writeFileBytes(aigPath(), "<root><AIG-regcodes>");
    EXPECT_EQ(gf_readAigRegcodes(entries), 0);
    EXPECT_FALSE(fs::exists(aigPath()));
    EXPECT_EQ(gf_readAigRegcodes(entries), 0); // and a missing one is only logged
    EXPECT_TRUE(entries.empty());
    EXPECT_THAT(logText(), HasSubstr("==> Failed to load input/AIG-regcodes.xml"));
}

struct UserLineCase {
    std::string line;
    std::vector<RegcodeEntry> entries;
    std::string logLine; // "" when the line is good
};

TEST_F(RegcodesTest, UserFileLineForms)
{
    // An entry is special with a # in the third field or with a single registration; other text
    // there, such as "special", has no effect. Repeats are folded before that count, so "PH-ABC ,
    // PH-ABC" is special, but codes of a wrong length are dropped after it, so "PH,PH-ABD" stays
    // ordinary with one code left. Two characters are too short, twelve fit, thirteen are too
    // many. A bare "T" gives an entry without codes, while "T;" gives none and is no error.
    const std::vector<UserLineCase> cases = {
        {"T;PH-ABC", {{"T", {"PH-ABC"}, true}}, ""},
        {"T;PH-ABC,PH-ABD", {{"T", {"PH-ABC", "PH-ABD"}, false}}, ""},
        {"T;PH-ABD,PH-ABC;#", {{"T", {"PH-ABC", "PH-ABD"}, true}}, ""},
        {"T;PH-ABC,PH-ABD;special", {{"T", {"PH-ABC", "PH-ABD"}, false}}, ""},
        {"T; PH-ABC , PH-ABC", {{"T", {"PH-ABC"}, true}}, ""},
        {"T;PH-ABC;x", {{"T", {"PH-ABC"}, true}}, ""},
        {" Boeing 737-800 KLM ;PHBXA ; # ", {{"Boeing 737-800 KLM", {"PHBXA"}, true}}, ""},
        {"T;ABCDEFGHIJKL", {{"T", {"ABCDEFGHIJKL"}, true}}, ""},
        {"T", {{"T", {}, false}}, ""},
        {"T;", {}, ""},
        {"   ", {}, ""},
        {";", {}, ""},
        {"T;PH", {}, "wrong regcode length 'PH' in my_regcodes/user.txt"},
        {"T;ABCDEFGHIJKLM", {}, "wrong regcode length 'ABCDEFGHIJKLM' in my_regcodes/user.txt"},
        {"T;PH,PH-ABD", {{"T", {"PH-ABD"}, false}}, "wrong regcode length 'PH' in my_regcodes/user.txt"},
        {"T;PH,XY;#", {}, "my_regcodes/user.txt ; regs empty?"},
        {"a;b;c;d", {}, "my_regcodes/user.txt: wrong format 'a;b;c;d'"},
    };
    fs::create_directories("my_regcodes");
    for (const auto& c : cases) {
        test::writeFileBytes(fs::path("my_regcodes") / "user.txt", c.line + "\n");
        // A new list for each line, so entries of earlier cases cannot mix in.
        std::list<RegcodeEntry> got;
        // One bad code makes the result false even when the line still yields an entry, as
        // "T;PH,PH-ABD" does.
        EXPECT_EQ(gf_readMyRegcodes("my_regcodes", got), c.logLine.empty()) << c.line;
        EXPECT_THAT(got, ElementsAreArray(c.entries)) << c.line;
        if (!c.logLine.empty()) {
            EXPECT_THAT(logText(), HasSubstr("==> " + c.logLine + "\n")) << c.line;
        }
    }
}

TEST_F(RegcodesTest, UserFilesOfTheFolderOnly)
{
    const fs::path folder = dir / "input" / "my_regcodes";
    fs::create_directories(folder / "sub");
    // Covers a byte order mark, CRLF line ends and a blank line, none of which may end up in a
    // title. The literal is split after the mark because the letter A is a hex digit and would
    // otherwise be read as part of the last escape.
    test::writeFileBytes(folder / "A.txt", "\xEF\xBB\xBF" "A;PH-BXA\r\n\r\nA dont\r\n");
    // The extension matches in upper case too, and the last line needs no line end.
    test::writeFileBytes(folder / "B.TXT", "B;PH-BXB,PH-BXC;#");
    test::writeFileBytes(folder / "C.text", "C;PH-BXD\n");
    test::writeFileBytes(folder / "sub" / "D.txt", "D;PH-BXE\n");
    fs::create_directories(folder / "E.txt"); // a folder with the extension is no file

    EXPECT_TRUE(gf_readMyRegcodes(g_myRegcodesFolder, entries));
    std::vector<RegcodeEntry> got(entries.begin(), entries.end());
    // Directory iteration has no fixed order, so the entries are sorted by title before comparing.
    std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.title < b.title; });
    EXPECT_THAT(got, ElementsAre(RegcodeEntry{"A", {"PH-BXA"}, true}, RegcodeEntry{"A dont", {}, false},
                                 RegcodeEntry{"B", {"PH-BXB", "PH-BXC"}, true}));
    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("Processing regcodes file 'input/my_regcodes/A.txt'"));
    EXPECT_THAT(log, HasSubstr("Processing regcodes file 'input/my_regcodes/B.TXT'"));
    EXPECT_THAT(log, Not(HasSubstr("C.text")));
    EXPECT_THAT(log, HasSubstr("3 liveries"));
}

TEST_F(RegcodesTest, AFolderThatCannotBeReadIsLogged)
{
    entries.push_back(RegcodeEntry{"kept", {}, false});
    // A missing folder is reported by the return value and a log line, not by an exception, and
    // the caller's list stays as it was.
    EXPECT_FALSE(gf_readMyRegcodes("input/no_such_folder", entries));
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_THAT(logText(), HasSubstr("==> Error reading regcode files in input/no_such_folder, what: "));
}

} // namespace
} // namespace qrv
