#include "airports/addon_scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "airports/addon_scan_log.h"
#include "airports/airport_file.h"
#include "airports/airports_table.h"
#include "airports/bgl_airport.h"
#include "airports/bgl_builder.h"
#include "airports/state_reset.h"
#include "foundation/error.h"
#include "foundation/parameter_table.h"
#include "foundation/stop.h"
#include "liveries/scan_reports.h"
#include "support/ordinary_user.h"
#include "support/state_test.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::UnorderedElementsAre;

class AddonScan : public test::StateTest<gf_resetAirportsState> {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        for (const char* code : {"EDDF", "LEAB", "LEAR", "LEAV", "LSZH", "LFPG"})
            rtAirportCodes.insert(code);
        oldLimit_ = g_workerLimit;
        g_workerLimit = 2;
    }
    void TearDown() override
    {
        g_workerLimit = oldLimit_;
        StateTest::TearDown();
    }

    void writeAirport(const fs::path& relative, const std::string& icao)
    {
        fs::create_directories((dir / relative).parent_path());
        test::writeFileBytes(dir / relative, test::bglFile(test::airportRecord(icao, false, 0, {test::nameSub(icao)})));
    }

    // Decodes each file and keeps the codes of its airports.
    SceneryTask decodingTask()
    {
        return [this](const fs::path& bgl) {
            // Counted before the thread started.
            if (g_activeWorkers.load() < 1 || gf_runningSceneryTasks() < 1)
                uncounted = true;
            BglAirportHandlers handlers;
            handlers.decide = [this](AirportFileData& a, bool, std::int32_t, std::int32_t) {
                std::lock_guard lock(mutex);
                decoded.insert(a.icao);
            };
            gf_decodeBglFile(bgl, handlers);
        };
    }

    std::mutex mutex;
    std::multiset<std::string> decoded;
    std::atomic<bool> uncounted{false};

private:
    std::int32_t oldLimit_ = 2;
};

TEST_F(AddonScan, SearchesTheTreeButNotTheStockSceneryStaticsOrHeliports)
{
    const fs::path stock = dir / "P3D" / "Scenery";
    writeAirport("addon/A/eddf.bgl", "EDDF");
    writeAirport("addon/A/leab.BGL", "LEAB");
    writeAirport("addon/A/sub/deeper/lear.Bgl", "LEAR");
    writeAirport("addon/A/lfpg.bgl.txt", "LFPG");
    writeAirport("addon/Statics/leav.bgl", "LEAV");
    writeAirport("addon/statics/lszh.bgl", "LSZH");
    writeAirport("addon/B/_heliports/lszh.bgl", "LSZH");
    writeAirport("P3D/Scenery/World/lszh.bgl", "LSZH");
    writeAirport("P3D/SCENERY/0101/lszh.bgl", "LSZH");
    test::writeFileBytes(dir / "addon/A/objects.bgl", test::bglFile({{0x22, 1, "xxxx"}}));
    // A damaged file: its parking runs past the file's end.
    Bytes damaged = test::bglFile(test::airportRecord("LFPG", false, 0, {test::parkingSub({{}, {}}, false)}));
    damaged.resize(damaged.size() - 40);
    test::writeFileBytes(dir / "addon/A/damaged.bgl", damaged);

    lf_scanAirportFolders({dir / "addon", fs::path(), dir / "P3D"}, stock, decodingTask());

    EXPECT_THAT(decoded, UnorderedElementsAre("EDDF", "LEAB", "LEAR", "LEAV"));
    EXPECT_FALSE(uncounted);
    EXPECT_EQ(gf_runningSceneryTasks(), 0);
    EXPECT_EQ(g_activeWorkers.load(), 0);
    const std::vector<std::string> lines = gf_scanLogSnapshot();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Scanning for addon  airports in " + (dir / "addon").string());
    EXPECT_THAT(lines, Contains(AllOf(HasSubstr("===>  airports search"), HasSubstr("BGL word"))));
    EXPECT_THAT(lines, Contains("Scanning for addon  airports in " + (dir / "P3D").string()));
    EXPECT_THAT(logText(),
                HasSubstr("==> Exception in lf_processBGLfile (std::ex): " + (dir / "addon/A/damaged.bgl").string()));
}

TEST_F(AddonScan, MissingFoldersFilesAndStockFoldersArePassedOver)
{
    const fs::path stock = dir / "P3D" / "Scenery";
    fs::create_directories(stock);
    test::writeFileBytes(dir / "file.txt", "x");
    writeAirport("p3d/scenery/addon/eddf.bgl", "EDDF");
    lf_scanAirportFolders({dir / "missing", dir / "file.txt", dir / "p3d" / "scenery" / "addon"}, stock,
                          decodingTask());
    EXPECT_THAT(decoded, IsEmpty());
    EXPECT_THAT(gf_scanLogSnapshot(), IsEmpty()) << "the stock folder, in other letters, is skipped silently";
    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr((dir / "missing").string() + " does not exist, skipped!\n"));
    EXPECT_THAT(log, HasSubstr((dir / "file.txt").string() + " is not a folder name, skipped!\n"));
}

TEST_F(AddonScan, AfoldersInTheStockSceneryAreRefusedByTheirText)
{
    const fs::path stock = dir / "P3D" / "Scenery";
    fs::create_directories(stock);
    std::vector<fs::path> folders;
    afolder[1].setValue((dir / "addons").string());
    afolder[4].setValue((dir / "P3D").string());
    lf_collectAfolders(folders, stock);
    EXPECT_THAT(folders, ElementsAre(dir / "addons", dir / "P3D"));
    EXPECT_THAT(logText(), HasSubstr("From parameter afolder4: " + (dir / "P3D").string() + "\n"));

    afolder[7].setValue((dir / "p3d" / "scenery").string());
    lf_collectAfolders(folders, stock);
    EXPECT_EQ(folders.size(), 3u) << "another letter case is no error here";

    for (const fs::path& inStock : {stock, stock / "World"}) {
        afolder[7].setValue(inStock.string());
        try {
            lf_collectAfolders(folders, stock);
            ADD_FAILURE() << "no error 42";
        } catch (const UserErrorException& e) {
            EXPECT_STREQ(e.what(), "42: parameter afolder7 points to stock airports instead of add-on airports!");
        }
    }
    // A neighbour whose name only begins like the stock folder's is not in it.
    afolder[7].setValue((dir / "P3D" / "SceneryAddons").string());
    lf_collectAfolders(folders, stock);
    EXPECT_EQ(folders.size(), 3u);

    // Without a stock scenery path nothing is in it.
    lf_collectAfolders(folders, fs::path());
    EXPECT_EQ(folders.size(), 3u);
    EXPECT_FALSE(lf_isInStockScenery(dir / "addons", fs::path()));
}

// Without a simulator install the stock path is no folder, or only the bare "Scenery": nothing is stock
// then, and add-on folders that hold "scenery" in their paths are scanned.
TEST_F(AddonScan, OnlyARealStockFolderAndWhatLiesBelowItAreStock)
{
    writeAirport("addon/LEAB ARV187/scenery/leab.bgl", "LEAB");
    writeAirport("addon/LEAR_ARV187/Scenery/lear.bgl", "LEAR");
    afolder[0].setValue((dir / "addon").string());
    afolder[1].setValue((dir / "addon" / "LEAR_ARV187" / "Scenery").string());
    for (const fs::path& stock : {fs::path("Scenery"), dir / "P3D" / "Scenery"}) {
        SCOPED_TRACE(stock.string());
        decoded.clear();
        std::vector<fs::path> folders;
        EXPECT_NO_THROW(lf_collectAfolders(folders, stock));
        EXPECT_EQ(folders.size(), 2u);
        lf_scanAirportFolders({dir / "addon"}, stock, decodingTask());
        EXPECT_THAT(decoded, UnorderedElementsAre("LEAB", "LEAR"));
    }

    // A real "Scenery" folder in the current one: that folder and below, in any letter case, nothing else.
    fs::create_directories(dir / "Scenery");
    EXPECT_TRUE(lf_isInStockScenery(dir / "Scenery", "Scenery"));
    EXPECT_TRUE(lf_isInStockScenery(fs::path("scenery") / "World", "Scenery"));
    EXPECT_TRUE(lf_isInStockScenery(dir / "SCENERY" / "World" / "a.bgl", dir / "Scenery" / ""));
    EXPECT_FALSE(lf_isInStockScenery(dir / "addon" / "LEAB ARV187" / "scenery", "Scenery"));
    EXPECT_FALSE(lf_isInStockScenery(dir / "Scenery2", "Scenery"));
    EXPECT_FALSE(lf_isInStockScenery(dir.path(), "Scenery"));
}

// A folder of the tree that cannot be read is named in the log; the airports after it are still found.
TEST_F(AddonScan, AnUnreadableFolderIsLoggedAndTheRestIsScanned)
{
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(dir / "addon" / "one");
    fs::create_directories(dir / "addon" / "two");
    // Whichever the walk meets first is locked, the airport is in the other.
    const fs::path locked = fs::directory_iterator(dir / "addon")->path();
    writeAirport(fs::path("addon") / (locked.filename() == "one" ? "two" : "one") / "eddf.bgl", "EDDF");
    writeAirport("locked_root/lear.bgl", "LEAR");
    writeAirport("other/leab.bgl", "LEAB");
    fs::permissions(locked, fs::perms::none);
    fs::permissions(dir / "locked_root", fs::perms::none);
    {
        const test::AsOrdinaryUser user;
        lf_scanAirportFolders({dir / "addon", dir / "locked_root", dir / "other"}, fs::path(), decodingTask());
    }
    fs::permissions(locked, fs::perms::owner_all);
    fs::permissions(dir / "locked_root", fs::perms::owner_all);
    EXPECT_THAT(decoded, UnorderedElementsAre("EDDF", "LEAB"));
    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("==> " + locked.string() + " cannot be read, skipped: Permission denied\n"));
    EXPECT_THAT(log, HasSubstr("==> " + (dir / "locked_root").string() + " cannot be read, skipped: Permission denied\n"));
}

TEST_F(AddonScan, AStopEndsTheSearchBetweenFiles)
{
    g_workerLimit = 1;
    for (int k = 0; k < 6; ++k)
        writeAirport("addon/f" + std::to_string(k) + ".bgl", "EDDF");
    std::atomic<int> started{0};
    lf_scanAirportFolders({dir / "addon"}, fs::path(), [&](const fs::path&) {
        ++started;
        gf_requestUserClose();
    });
    EXPECT_EQ(started.load(), 1);
    EXPECT_EQ(gf_runningSceneryTasks(), 0);
}

// A task that does not end: its result is given up after 10 s, the end of the scan waits 10 s more for it
// and then goes on without it; once it ends it gives its worker back.
TEST_F(AddonScan, AWorkerIsGivenUpAfterTenSeconds)
{
    writeAirport("addon/slow.bgl", "EDDF");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const auto start = std::chrono::steady_clock::now();
    lf_scanAirportFolders({dir / "addon"}, fs::path(), [released](const fs::path&) { released.wait(); });
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, kScanFutureWait + kScanWorkersEndWait);
    EXPECT_THAT(gf_scanLogSnapshot(), Contains("===>  airports search in " + (dir / "addon").string() +
                                               " aborted, futs outer error: Future wait timed out after 10 seconds"));
    EXPECT_THAT(logText(), HasSubstr("==> Add-on airports scan: 1 worker task still running after 10 seconds"));
    EXPECT_EQ(gf_runningSceneryTasks(), 1);
    release.set_value();
    for (int k = 0; k < 500 && gf_runningSceneryTasks() > 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(gf_runningSceneryTasks(), 0);
    EXPECT_EQ(g_activeWorkers.load(), 0);
}

TEST_F(AddonScan, EmptyingTheUserFoldersRemovesOnlyWhatAScanWrote)
{
    const fs::path folder = dir / "airports" / "my_thirdparty";
    fs::create_directories(folder / "sub");
    test::writeFileBytes(folder / "EDDF.txt", "archive/thirdparty/Some%20Publisher/EDDF.xml\n");
    test::writeFileBytes(folder / "LSZH.txt", "archive/simaddon/LSZH.XML  \r\n");
    test::writeFileBytes(folder / "LEAB.txt", "airports/my_thirdparty/LEAB_mine.xml\n");
    test::writeFileBytes(folder / "notes.txt", "my notes\n");
    test::writeFileBytes(folder / "broken.xml", "<root><meta>");
    test::writeFileBytes(folder / "sub" / "LFPG.txt", "archive/simaddon/LFPG.xml\n");
    AirportFileData generated;
    generated.icao = "LEAR";
    generated.stands.push_back(gf_makeStand("g1", {}, 40.0, -3.0, 1.0, 20.0, false, true, false));
    ASSERT_TRUE(gf_writeAirportFile(generated, folder / "LEAR.xml", kApfGenerated, 3));
    ASSERT_TRUE(gf_writeAirportFile(generated, folder / "LEAV.xml", kApfLearned, 3));
    test::writeFileBytes(folder / "LEAB_mine.xml", test::readFileBytes(folder / "LEAV.xml"));

    lf_removeScanResults(folder);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    EXPECT_THAT(left, UnorderedElementsAre("LEAB.txt", "notes.txt", "broken.xml", "sub", "LEAV.xml", "LEAB_mine.xml"));
    EXPECT_TRUE(fs::exists(folder / "sub" / "LFPG.txt"));
    lf_removeScanResults(dir / "missing");
}

} // namespace
} // namespace qrv
