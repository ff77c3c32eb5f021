// Livery records, "LiveriesScanned.xml", the report collectors and the end-of-scan reset.
#include "liveries/livery_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <pugixml.hpp>
#include <thread>
#include <vector>

#include "foundation/log.h"
#include "foundation/sim_code.h"
#include "foundation/xml_conventions.h"
#include "liveries/cfg_section.h"
#include "liveries/scan_reports.h"
#include "support/temp_dir.h"

namespace qrv {

namespace {

class LiveryDataTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Declared after dir because it needs dir's path. Both exist before SetUp runs, so the log
    // opened there and the relative output paths lie in the temporary folder.
    test::ScopedCwd cwd{dir.path()};

    void SetUp() override
    {
        gf_openLog();
        liveryList.clear();
        g_metaSimNumber = 3; // as the start-up sets it
    }
    void TearDown() override
    {
        gf_closeLogForTest();
        g_metaSimNumber = 1;
        liveryList.clear();
        // The lists and collections belong to the process, not to the fixture. A title left in
        // them would be refused by lf_newLiveryData in a later test.
        lf_clearScanCollections();
    }
    std::string log() const
    {
        gf_flushLog();
        return test::readFileBytes(dir / "Log.txt");
    }
};

TEST(LiveryData, EqualityIgnoresTheFolderOrdinal)
{
    const LiveryData a{"KLM", "B738", "Boeing 737-800 KLM", "PH-BXA", 1, false};
    LiveryData b = a;
    b.lfolderOrdinal = 7;
    EXPECT_EQ(a, b);
    // Each function changes one compared field on a new copy of a, so a field missing from the
    // comparison is caught by its own case. The lambdas capture nothing and therefore convert to
    // plain function pointers.
    for (auto change : std::vector<void (*)(LiveryData&)>{
             [](LiveryData& r) { r.airl = "KLX"; }, [](LiveryData& r) { r.type = "B737"; },
             [](LiveryData& r) { r.title += " "; }, [](LiveryData& r) { r.atcid.clear(); },
             [](LiveryData& r) { r.cargo = true; }}) {
        LiveryData c = a;
        change(c);
        EXPECT_FALSE(a == c);
    }
}

TEST_F(LiveryDataTest, ScannedFileRoundTripWithHeader)
{
    // The last title holds two-byte UTF-8 letters and characters that XML must escape. Its literal
    // is split after \xA9 because a hex escape takes in every hex digit that follows, and the
    // letter e is one.
    liveryList = {
        {"KLM", "B738", "Boeing 737-800 KLM", "", 1, false},
        {"KLM", "B744", "Boeing 747-400F KLM Cargo", "PH-CKA", 2, true},
        {"AFR", "A320", "Airbus A320 Air France \xC3\x89lys\xC3\xA9" "e & <co>", "F-GKXA", 3, false},
    };
    std::filesystem::create_directory(dir / "output"); // made by the start-up
    lf_writeLiveriesScanned();
    EXPECT_NE(log().find("\n3 liveries in output/LiveriesScanned.xml\n"), std::string::npos);

    const std::string text = test::readFileBytes(dir / "output" / "LiveriesScanned.xml");
    EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <meta>")) << text;
    // The exact text fixes the attribute order and shows that cargo and atcid are left out when
    // false or empty: the first record has neither, the second has both.
    EXPECT_NE(text.find("<liv airl=\"KLM\" type=\"B738\" title=\"Boeing 737-800 KLM\" />"), std::string::npos);
    EXPECT_NE(text.find("<liv airl=\"KLM\" type=\"B744\" cargo=\"true\" title=\"Boeing 747-400F KLM Cargo\" "
                        "atcid=\"PH-CKA\" />"),
              std::string::npos);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((dir / "output" / "LiveriesScanned.xml").c_str()));
    const std::optional<XmlMeta> meta = gf_readMeta(doc, false);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->author, "Marelby_P3D");
    EXPECT_EQ(meta->version, "11.10.8");
    EXPECT_EQ(meta->sim, 3);

    std::list<LiveryData> back;
    // Read with pugixml directly instead of the project's reader, so the file is checked on its
    // own. The ordinals become 0, which equality ignores, and the order must be that of liveryList
    // because the writer does not sort.
    for (const pugi::xml_node liv : doc.child("root").child("liveries").children("liv")) {
        back.push_back({liv.attribute("airl").value(), liv.attribute("type").value(), liv.attribute("title").value(),
                        liv.attribute("atcid").value(), 0, liv.attribute("cargo").as_bool()});
    }
    EXPECT_EQ(back, liveryList);
}

TEST_F(LiveryDataTest, NothingWrittenForNoLiveries)
{
    lf_writeLiveriesScanned();
    EXPECT_FALSE(std::filesystem::exists(dir / "output"));
    EXPECT_EQ(log().find("liveries in"), std::string::npos);
}

TEST_F(LiveryDataTest, FailedSaveIsAnError)
{
    // A regular file cannot hold another file, so the save fails whatever rights the user has.
    test::writeFileBytes(dir / "output", "a file where the folder should be");
    liveryList = {{"KLM", "B738", "Boeing 737-800 KLM", "", 1, false}};
    lf_writeLiveriesScanned();
    const std::string text = log();
    EXPECT_NE(text.find("==> Failed to save 1 liveries in output/LiveriesScanned.xml"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n1 liveries in output"), std::string::npos);
}

TEST(LiveryData, DontUseTitles)
{
    dontUseTitles.clear();
    EXPECT_FALSE(lf_isDontUseTitle(""));
    dontUseTitles = {"Boeing 737-800 KLM", "Airbus A320"};
    EXPECT_TRUE(lf_isDontUseTitle("Airbus A320"));
    EXPECT_FALSE(lf_isDontUseTitle("airbus A320"));
    EXPECT_FALSE(lf_isDontUseTitle(""));
    dontUseTitles.push_back("");
    EXPECT_TRUE(lf_isDontUseTitle(""));
    dontUseTitles.clear();
}

// Eight worker threads report at once and compete for the same titles: every line arrives, and every
// title goes to exactly one of them.
TEST_F(LiveryDataTest, CollectorsFilledFromEightThreads)
{
    // Eight threads times 2000 lines give 16000 entries per collector. The titles leave out the
    // thread number, so the 16000 requests share 2000 names and 2000 of them succeed.
    constexpr int kThreads = 8;
    constexpr int kLines = 2000;
    std::atomic<int> won{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &won] {
            for (int i = 0; i < kLines; ++i) {
                const std::string line = std::to_string(t) + ":" + std::to_string(i);
                lf_addFixesLine(line);
                lf_addInvalidAircraftCfgFile(line);
                lf_addIncompleteFltsimSection(line);
                lf_addInvalidAirlineCode("XYZ", "lf/aircraft.cfg", line);
                invalidModelCodes.add(line);
                emptyCfgFiles.add(line);
                // An empty airl in the returned record means that the title was already taken.
                if (!lf_newLiveryData(1, "KLM", "B738", 1, "title " + std::to_string(i), "").airl.empty()) {
                    ++won;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    constexpr std::size_t kAll = kThreads * kLines;
    EXPECT_EQ(fixLines.lines.size(), kAll);
    EXPECT_EQ(invalidCfgFiles.lines.size(), kAll);
    EXPECT_EQ(incompleteSections.lines.size(), kAll);
    EXPECT_EQ(invalidAirlineCodes.lines.size(), kAll);
    EXPECT_EQ(invalidModelCodes.lines.size(), kAll);
    EXPECT_EQ(emptyCfgFiles.lines.size(), kAll);
    EXPECT_EQ(won.load(), kLines);
    EXPECT_EQ(scannedTitles.size(), static_cast<std::size_t>(kLines));
    // Each thread's own lines keep their order in the arrival-ordered fixes.
    std::vector<int> next(kThreads, 0);
    // std::stoi stops at the colon, so for 3:17 it yields 3 and next[3] has to stand at 17. Lines
    // of different threads may mix freely.
    for (const std::string& line : fixLines.lines) {
        const int t = std::stoi(line);
        EXPECT_EQ(line, std::to_string(t) + ":" + std::to_string(next[t]++));
    }
}

TEST_F(LiveryDataTest, ResetWaitsForRunningTasksAndEmptiesEverything)
{
    dontUseTitles = {"x"};
    dbaseConversions = {"conversion"};
    lf_newLiveryData(1, "KLM", "B738", 1, "taken", "");
    // A task the scan gave up on is still running and about to report.
    g_activeWorkers = 1;
    // The counter is raised before the thread starts, so the reset cannot slip through ahead of
    // the late line. The task adds its line first and then lowers the counter; in the other order
    // the line could land in a collection already emptied.
    std::thread late([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lf_addFixesLine("late line of the first scan");
        g_activeWorkers.fetch_sub(1);
    });
    lf_clearScanCollections();
    late.join();
    EXPECT_EQ(g_activeWorkers.load(), 0);
    EXPECT_TRUE(fixLines.lines.empty());
    EXPECT_TRUE(scannedTitles.empty());
    EXPECT_TRUE(dontUseTitles.empty());
    EXPECT_TRUE(dbaseConversions.empty());
    // The title was taken before the reset, so a filled airl shows that it is free again.
    EXPECT_FALSE(lf_newLiveryData(1, "KLM", "B738", 1, "taken", "").airl.empty());
}

} // namespace
} // namespace qrv
