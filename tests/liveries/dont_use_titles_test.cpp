// Titles named without a registration in the registration-code lists, which the scan skips.
#include "liveries/dont_use_titles.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dbase/dbase_test_support.h"
#include "foundation/parameter_table.h"
#include "liveries/livery_data.h"

namespace qrv {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

using test::kMeta;

std::string aigXml(const std::string& liveries)
{
    return std::string("<?xml version=\"1.0\"?>\n<root>") + kMeta + "<AIG-regcodes>" + liveries +
           "</AIG-regcodes></root>\n";
}

class DontUseTitles : public test::ProgramFolderTest {
protected:
    // The readers append to the shared dontUseTitles list, so it is emptied before and after each
    // test. Otherwise titles from one test would show up in the exact list checks of the next.
    DontUseTitles() { dontUseTitles.clear(); }
    ~DontUseTitles() override { dontUseTitles.clear(); }
    void writeMyFile(const std::string& name, const std::string& text)
    {
        // An existing folder is no error here, so a test may write several files one after the
        // other.
        std::filesystem::create_directories(dir / g_myRegcodesFolder);
        test::writeFileBytes(dir / g_myRegcodesFolder / name, text);
    }
};

TEST_F(DontUseTitles, EntriesWithoutRegistrationsFromBothSources)
{
    // Two of the four entries have no reg. "Retro" has one, so its special flag does not bring it
    // into the list.
    test::writeFileBytes(dir / g_aigRegcodesXmlPath,
                         aigXml(R"(<livery title="KLM one" reg="PH-BXA"/><livery title="Swiss old"/>)"
                                R"(<livery title="Retro" reg="D-ABYT" special="true"/><livery title="Swiss new"/>)"));
    // An entry already in the list shows that the reader appends. The count logged below stays at
    // 2, not 3, because it covers only the titles added by that call.
    dontUseTitles.push_back("kept");
    lf_readAigDontUseTitles();
    EXPECT_THAT(dontUseTitles, ElementsAre("kept", "Swiss old", "Swiss new"));
    EXPECT_THAT(logText(), HasSubstr("\n2 don't use titles read\n"));

    // A line with a title alone is taken, while a title followed by ";" and a registration is not.
    writeMyFile("mine.txt", "Mine not\nMine;PH-BXB\n");
    lf_readMyDontUseTitles();
    EXPECT_THAT(dontUseTitles, ElementsAre("kept", "Swiss old", "Swiss new", "Mine not"));
    EXPECT_THAT(logText(), HasSubstr("\n1 don't use title read from files in input/my_regcodes\n"));
    EXPECT_THAT(logText(), Not(HasSubstr("There were errors")));
}

TEST_F(DontUseTitles, ReadErrorsAreNotedAndWhatWasReadIsUsed)
{
    // The repeated neighbour is an error of the file; the titles read still count.
    test::writeFileBytes(dir / g_aigRegcodesXmlPath,
                         aigXml(R"(<livery title="A" reg="PH-BXA"/><livery title="A"/><livery title="B"/>)"));
    // The second "A" has no reg but repeats the title just before it, so it is reported and left
    // out. Only "B" remains, hence the singular "1 don't use title".
    lf_readAigDontUseTitles();
    EXPECT_THAT(dontUseTitles, ElementsAre("B"));
    EXPECT_THAT(logText(), HasSubstr("There were errors in processing the file 'input/AIG-regcodes.xml', see the "
                                     "Log.txt\n1 don't use title read\n"));

    writeMyFile("bad.txt", "C\nT;PH\n");
    // "C" is kept although its file is reported with errors, and "B" from the first reader is
    // still there.
    lf_readMyDontUseTitles();
    EXPECT_THAT(dontUseTitles, ElementsAre("B", "C"));
    EXPECT_THAT(logText(), HasSubstr("There were errors in processing the regcode files in folder "
                                     "'input/my_regcodes', see the Log.txt\n"
                                     "1 don't use title read from files in input/my_regcodes\n"));
}

TEST_F(DontUseTitles, MissingAigFileReadsNothing)
{
    lf_readAigDontUseTitles();
    // A missing file leaves the list empty without an exception, and the count line is still
    // written, with 0 in the plural.
    EXPECT_TRUE(dontUseTitles.empty());
    EXPECT_THAT(logText(), HasSubstr("\n0 don't use titles read\n"));
}

} // namespace
} // namespace qrv
