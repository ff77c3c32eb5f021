// Reading "LiveriesScanned.xml": what the reader accepts, its four user errors, the sort, and a round
// trip through the writer.
#include "liveries/liveries_scanned.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/error.h"
#include "foundation/files.h"
#include "liveries/livery_data.h"
#include "livery_tables_fixture.h"

namespace qrv {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class LiveriesScanned : public test::LiveryTablesFixture {
protected:
    void writeFile(const std::string& text) const
    {
        test::writeFileBytes(dir / g_liveriesScannedPath, text);
    }
    // The body goes in as it is, so a test has to write valid XML and its own escapes.
    void writeLiveries(const std::string& body) const
    {
        writeFile("<?xml version=\"1.0\"?>\n<root>\n  <meta/>\n  <liveries>\n" + body + "  </liveries>\n</root>\n");
    }
    // The reader's user error text, "" when it did not throw.
    static std::string readError()
    {
        // Other exception types pass through and fail the test, so an empty text means that the
        // reader came back normally.
        try {
            lf_readLiveriesScanned();
        } catch (const UserErrorException& e) {
            return e.what();
        }
        return {};
    }
    static std::vector<std::string> titles()
    {
        std::vector<std::string> out;
        for (const LiveryData& l : liveryList)
            out.push_back(l.title);
        return out;
    }
};

TEST_F(LiveriesScanned, UserErrors)
{
    const std::string path = (std::filesystem::path("output") / "LiveriesScanned.xml").string();
    struct Case {
        const char* name;
        std::string file; // "" for no file
        std::string error;
    };
    // airl is checked before type: the x node lacks both and is reported for airl alone. An
    // attribute that is present but empty counts as given, so airl="" and type="" pass and the
    // missing title is what fails. A malformed file gets the same code 51 as a missing one.
    const std::vector<Case> cases{
        {"missing file", "", fmt::format("51: File {} not found", path)},
        {"not well-formed", "<root><liveries><liv airl=\"KLM\"</liveries></root>",
         fmt::format("51: File {} not found", path)},
        {"root without liveries", "<root><meta/></root>", fmt::format("52: {} does not contain a <liveries> section", path)},
        {"top element not root", "<top><liveries><liv airl=\"A\" type=\"B\" title=\"C\"/></liveries></top>",
         fmt::format("533: {} does not contain liveries", path)},
        {"empty liveries", "<root><liveries/></root>", fmt::format("533: {} does not contain liveries", path)},
        {"no type", "<root><liveries><liv airl=\"KLM\" title=\"T\"/></liveries></root>",
         "999: Missing required attribute 'type' in <liv>"},
        {"no airl is found first", "<root><liveries><x title=\"T\"/></liveries></root>",
         "999: Missing required attribute 'airl' in <x>"},
        {"no title", "<root><liveries><liv airl=\"\" type=\"\"/></liveries></root>",
         "999: Missing required attribute 'title' in <liv>"},
    };
    for (const Case& c : cases) {
        // Without this a case with an empty file text would read the previous case's file; remove
        // does not throw when there is nothing to remove.
        std::filesystem::remove(dir / g_liveriesScannedPath);
        if (!c.file.empty())
            writeFile(c.file);
        EXPECT_EQ(readError(), c.error) << c.name;
    }
}

TEST_F(LiveriesScanned, RecordsBeforeAFaultyNodeStay)
{
    // The second node lacks type and stops the read, but the first record is already in the list
    // and is not taken back. Code that catches the error must expect a partly filled list.
    writeLiveries("<liv airl=\"KLM\" type=\"B738\" title=\"A\"/><liv airl=\"KLM\" title=\"B\"/>");
    EXPECT_THAT(readError(), HasSubstr("999"));
    EXPECT_THAT(titles(), ElementsAre("A"));
}

TEST_F(LiveriesScanned, AttributesAndSort)
{
    liveryList.push_back(test::livery("OLD", "OLD", "from before"));
    // The element name is not checked, so the other node is read like a liv; the extra attribute
    // and the child are ignored. cargo counts as true for yes, True and 1, as false for false, 0
    // and a missing attribute.
    writeLiveries(R"(    <liv airl="SWR" type="A320" title="b" cargo="yes" atcid="HB-IJB" extra="ignored"/>
    <liv airl="" type="A320" title="empty airline"/>
    <liv airl="KLM" type="B738" title="same 1" cargo="True"/>
    <liv airl="KLM" type="B738" title="a" cargo="false"/>
    <other airl="KLM" type="B738" title="same 1" cargo="0"/>
    <liv airl="KLM" type="A320" title="z"/>
    <liv airl="SWR" type="A320" title="a" cargo="1"><child/></liv>
)");
    lf_readLiveriesScanned();

    ASSERT_EQ(liveryList.size(), 7u);
    struct Row {
        std::string airl, type, title, atcid;
        bool cargo;
    };
    // Rows are ordered by airl, type and title, the empty airline first. The two records titled
    // same 1 tie on all three and keep their file order, told apart by cargo, so the sort has to
    // be stable. The record put in beforehand is absent: the reader empties the list.
    const std::vector<Row> expected{
        {"", "A320", "empty airline", "", false}, {"KLM", "A320", "z", "", false},
        {"KLM", "B738", "a", "", false},          {"KLM", "B738", "same 1", "", true}, // file order kept
        {"KLM", "B738", "same 1", "", false},     {"SWR", "A320", "a", "", true},
        {"SWR", "A320", "b", "HB-IJB", true},
    };
    std::size_t i = 0;
    for (const LiveryData& l : liveryList) {
        const Row& r = expected[i++];
        EXPECT_EQ(l.airl, r.airl) << i;
        EXPECT_EQ(l.type, r.type) << i;
        EXPECT_EQ(l.title, r.title) << i;
        EXPECT_EQ(l.atcid, r.atcid) << i;
        EXPECT_EQ(l.cargo, r.cargo) << i;
        EXPECT_EQ(l.lfolderOrdinal, 0u) << i;
    }
    EXPECT_THAT(log(), HasSubstr(fmt::format("7 liveries read from {}\n", g_liveriesScannedPath.string())));
}

TEST_F(LiveriesScanned, WhatTheWriterWritesIsReadBack)
{
    const std::vector<LiveryData> written{
        test::livery("SWR", "A320", "Airbus A320 Swiss & <friends>", "HB-IJB"),
        test::livery("KLM", "B738", "Boeing 737-800 KLM \"Cargo\"", "", true),
    };
    liveryList.assign(written.begin(), written.end());
    // The ordinal is not stored in the file and equality ignores it, so it is set to 3 here and
    // checked on its own below, where it comes back as 0.
    for (LiveryData& l : liveryList)
        l.lfolderOrdinal = 3;
    lf_writeLiveriesScanned();

    lf_readLiveriesScanned();
    EXPECT_THAT(liveryList, ElementsAre(written[1], written[0]));
    EXPECT_EQ(liveryList.front().lfolderOrdinal, 0u);
}

} // namespace
} // namespace qrv
