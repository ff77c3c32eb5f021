/*
 * Runs the add-on airport search over small folder trees written to disk, then exercises the
 * record by which a scan tells its own output files from the user's. The first fixture writes BGL
 * files and hands the scan a task that decodes them on worker threads and gathers the airport
 * codes in a shared multiset under a mutex. Tests read that multiset, the two worker counters and
 * the log texts once the scan has returned. The derived fixture adds the two output folders and
 * drives the record in a fixed order: begin, write, then end with true for a complete scan or
 * false for a stopped one.
 */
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

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "airports/addon_scan_log.h"
#include "airports/airport_file.h"
#include "airports/airports_table.h"
#include "airports/bgl_airport.h"
#include "airports/bgl_builder.h"
#include "airports/scan_written_files.h"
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

// Looks at the folder itself, not below it, and matches the extension in this exact letter case.
// An empty result after a scan shows that no half-written file was left beside the real ones.
std::vector<std::string> lf_temporaryFilesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".tmp")
            names.push_back(e.path().filename().string());
    return names;
}

// Shared ground of the tests: known airport codes, a worker limit of two and a task that records
// what it decodes. The limit is global, so the value found at the start is put back at the end;
// otherwise it would leak into tests that run later in the same process.
class AddonScan : public test::StateTest<gf_resetAirportsState> {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        // These are the codes carried by the airport files that the scans below meet. EGLL is not
        // among them because it occurs just in the record tests, which decode no BGL file.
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

    // The caller chooses the whole name, so valid airport bytes can be put under a name that the
    // search must pass over, such as lfpg.bgl.txt. Pass a relative path: an absolute one would
    // replace dir when the two are joined.
    void writeAirport(const fs::path& relative, const std::string& icao)
    {
        fs::create_directories((dir / relative).parent_path());
        test::writeFileBytes(dir / relative, test::bglFile(test::airportRecord(icao, false, 0, {test::nameSub(icao)})));
    }

    // Decodes each file and keeps the codes of its airports.
    SceneryTask decodingTask()
    {
        // The task holds a pointer to the fixture, so it must finish before the fixture is
        // destroyed. Use it where the scan waits for its workers to end; the test of a task that
        // outlasts the scan uses a lambda which owns what it needs instead.
        return [this](const fs::path& bgl) {
            // Counted before the thread started.
            if (g_activeWorkers.load() < 1 || gf_runningSceneryTasks() < 1)
                uncounted = true;
            BglAirportHandlers handlers;
            handlers.decide = [this](AirportFileData& a, bool, std::int32_t, std::int32_t) {
                // With a limit of two, two files can be decoded at once, and inserting into a
                // multiset from two threads without a lock is a data race.
                std::lock_guard lock(mutex);
                decoded.insert(a.icao);
            };
            gf_decodeBglFile(bgl, handlers);
        };
    }

    std::mutex mutex;
    // A multiset keeps duplicates, so an airport file handed out twice shows up as a second equal
    // code and fails the comparison; a plain set would hide it.
    std::multiset<std::string> decoded;
    // Workers can set this but nothing clears it, so one uncounted task is enough to fail the
    // check made after the scan. It is atomic because several workers may write it.
    std::atomic<bool> uncounted{false};

private:
    std::int32_t oldLimit_ = 2;
};

// Folder names are matched in different ways here. Statics/leav.bgl is expected in the result
// while statics/lszh.bgl is not, so that match depends on letter case; P3D/SCENERY is skipped
// along with P3D/Scenery, so the stock match does not. The tree needs a file system that keeps
// such names apart.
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
    // A BGL file without an airport: it is found like the others but must add no code to the
    // result.
    test::writeFileBytes(dir / "addon/A/objects.bgl", test::bglFile({{0x22, 1, "xxxx"}}));
    // A damaged file: its parking runs past the file's end.
    Bytes damaged = test::bglFile(test::airportRecord("LFPG", false, 0, {test::parkingSub({{}, {}}, false)}));
    damaged.resize(damaged.size() - 40);
    test::writeFileBytes(dir / "addon/A/damaged.bgl", damaged);

    // The empty path stands between two real roots to show that it neither ends the scan nor keeps
    // P3D from being searched.
    lf_scanAirportFolders({dir / "addon", fs::path(), dir / "P3D"}, stock, decodingTask());

    // LSZH lies just in skipped folders. LFPG is in a file with the wrong extension and in the
    // damaged one, so either code in the result points to the rule that was broken.
    EXPECT_THAT(decoded, UnorderedElementsAre("EDDF", "LEAB", "LEAR", "LEAV"));
    EXPECT_FALSE(uncounted);
    // Both counters must be back at zero when the scan returns. That is also what makes it sound
    // to read the decoded codes without taking the mutex.
    EXPECT_EQ(gf_runningSceneryTasks(), 0);
    EXPECT_EQ(g_activeWorkers.load(), 0);
    const std::vector<std::string> lines = gf_scanLogSnapshot();
    // An assertion that ends the test, because the next line reads element 0 and would be
    // undefined on an empty vector.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Scanning for addon  airports in " + (dir / "addon").string());
    EXPECT_THAT(lines, Contains(AllOf(HasSubstr("===>  airports search"), HasSubstr("BGL word"))));
    EXPECT_THAT(lines, Contains("Scanning for addon  airports in " + (dir / "P3D").string()));
    // The exception from the cut file ends up in the log with its path, and the airports of the
    // other files are still in the result.
    EXPECT_THAT(logText(),
                HasSubstr("==> Exception in lf_processBGLfile (std::ex): " + (dir / "addon/A/damaged.bgl").string()));
}

TEST_F(AddonScan, MissingFoldersFilesAndStockFoldersArePassedOver)
{
    const fs::path stock = dir / "P3D" / "Scenery";
    // The stock folder has to exist for this case: a stock path that is no folder makes nothing
    // stock, and the third root would then be scanned and yield EDDF.
    fs::create_directories(stock);
    test::writeFileBytes(dir / "file.txt", "x");
    writeAirport("p3d/scenery/addon/eddf.bgl", "EDDF");
    lf_scanAirportFolders({dir / "missing", dir / "file.txt", dir / "p3d" / "scenery" / "addon"}, stock,
                          decodingTask());
    EXPECT_THAT(decoded, IsEmpty());
    // The scan log stays empty for the other two roots as well; their messages go to the ordinary
    // log, which is checked next.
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
    // Collecting does not ask whether a folder exists: addons is never created here and is still
    // returned. The scan itself reports missing folders.
    afolder[1].setValue((dir / "addons").string());
    // The parent of the stock folder is allowed, since the scan leaves out the stock part below
    // it.
    afolder[4].setValue((dir / "P3D").string());
    lf_collectAfolders(folders, stock);
    EXPECT_THAT(folders, ElementsAre(dir / "addons", dir / "P3D"));
    EXPECT_THAT(logText(), HasSubstr("From parameter afolder4: " + (dir / "P3D").string() + "\n"));

    afolder[7].setValue((dir / "p3d" / "scenery").string());
    lf_collectAfolders(folders, stock);
    // Three entries, not five: the two from the first call do not pile up when the same vector is
    // passed again. The differently spelled stock path gets through here, but the scan compares
    // without regard to case and skips it.
    EXPECT_EQ(folders.size(), 3u) << "another letter case is no error here";

    // Both the stock folder itself and a folder below it must throw. The number in the message is
    // the index of the parameter, here 7, so the user can tell which one to change.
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
    // Neither path exists at this point: one is a bare relative name, the other was never created
    // below dir. Both must leave the two add-on folders named scenery in the scan.
    for (const fs::path& stock : {fs::path("Scenery"), dir / "P3D" / "Scenery"}) {
        SCOPED_TRACE(stock.string());
        // The set lives as long as the fixture, so without this the second round would find each
        // code twice.
        decoded.clear();
        std::vector<fs::path> folders;
        EXPECT_NO_THROW(lf_collectAfolders(folders, stock));
        EXPECT_EQ(folders.size(), 2u);
        lf_scanAirportFolders({dir / "addon"}, stock, decodingTask());
        EXPECT_THAT(decoded, UnorderedElementsAre("LEAB", "LEAR"));
    }

    // A real "Scenery" folder in the current one: that folder and below, in any letter case, nothing else.
    fs::create_directories(dir / "Scenery");
    // The relative stock path is resolved against the current folder, so this holds just when dir
    // is the current folder.
    EXPECT_TRUE(lf_isInStockScenery(dir / "Scenery", "Scenery"));
    EXPECT_TRUE(lf_isInStockScenery(fs::path("scenery") / "World", "Scenery"));
    // The stock path may end in a separator, and the path under test need not exist: it is judged
    // by its parts.
    EXPECT_TRUE(lf_isInStockScenery(dir / "SCENERY" / "World" / "a.bgl", dir / "Scenery" / ""));
    EXPECT_FALSE(lf_isInStockScenery(dir / "addon" / "LEAB ARV187" / "scenery", "Scenery"));
    // Whole folder names are compared, so a name that merely starts with Scenery is outside, and
    // so is the parent folder on the next line.
    EXPECT_FALSE(lf_isInStockScenery(dir / "Scenery2", "Scenery"));
    EXPECT_FALSE(lf_isInStockScenery(dir.path(), "Scenery"));
}

// A folder of the tree that cannot be read is named in the log; the airports after it are still found.
TEST_F(AddonScan, AnUnreadableFolderIsLoggedAndTheRestIsScanned)
{
    // Group and others get read and search rights on dir, so that an account other than the owner
    // can reach the folders below it.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(dir / "addon" / "one");
    fs::create_directories(dir / "addon" / "two");
    // Whichever the walk meets first is locked, the airport is in the other.
    const fs::path locked = fs::directory_iterator(dir / "addon")->path();
    writeAirport(fs::path("addon") / (locked.filename() == "one" ? "two" : "one") / "eddf.bgl", "EDDF");
    writeAirport("locked_root/lear.bgl", "LEAR");
    writeAirport("other/leab.bgl", "LEAB");
    // Locked after the files are written, because nothing could be created in these folders
    // afterwards without special rights.
    fs::permissions(locked, fs::perms::none);
    fs::permissions(dir / "locked_root", fs::perms::none);
    {
        // Permission bits do not hold back root, so the scan runs within the scope of this object,
        // and the rights are restored after that scope has closed.
        const test::AsOrdinaryUser user;
        lf_scanAirportFolders({dir / "addon", dir / "locked_root", dir / "other"}, fs::path(), decodingTask());
    }
    // Without its rights back, a folder with content could not be listed or emptied by an ordinary
    // owner when the test's files are removed.
    fs::permissions(locked, fs::perms::owner_all);
    fs::permissions(dir / "locked_root", fs::perms::owner_all);
    EXPECT_THAT(decoded, UnorderedElementsAre("EDDF", "LEAB"));
    const std::string log = logText();
    // A locked folder inside a root and a locked root give the same message. LEAR, which lies in
    // the locked root, is therefore missing from the result.
    EXPECT_THAT(log, HasSubstr("==> " + locked.string() + " cannot be read, skipped: Permission denied\n"));
    EXPECT_THAT(log, HasSubstr("==> " + (dir / "locked_root").string() + " cannot be read, skipped: Permission denied\n"));
}

TEST_F(AddonScan, AStopEndsTheSearchBetweenFiles)
{
    // One worker makes the count exact: with two, a second file could be started before the first
    // task asks for the stop. Of six files one is started and five are left.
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
    // A shared future can be copied, so the task can own a copy that stays valid after the scan
    // has given up on it. A plain future can only be moved.
    std::shared_future<void> released = release.get_future().share();
    const auto start = std::chrono::steady_clock::now();
    lf_scanAirportFolders({dir / "addon"}, fs::path(), [released](const fs::path&) { released.wait(); });
    const auto waited = std::chrono::steady_clock::now() - start;
    // The two waits follow each other, so the scan takes at least their sum, and this test is slow
    // by design. A steady clock keeps changes of the system time out of the measurement.
    EXPECT_GE(waited, kScanFutureWait + kScanWorkersEndWait);
    EXPECT_THAT(gf_scanLogSnapshot(), Contains("===>  airports search in " + (dir / "addon").string() +
                                               " aborted, futs outer error: Future wait timed out after 10 seconds"));
    EXPECT_THAT(logText(), HasSubstr("==> Add-on airports scan: 1 worker task still running after 10 seconds"));
    // Giving up the result does not end the thread: the task still counts as running until it
    // returns.
    EXPECT_EQ(gf_runningSceneryTasks(), 1);
    release.set_value();
    // Polls for up to 500 times 10 ms, about five seconds, so that the late thread is done with
    // the global counters before the next test starts. The worker count is read once right after,
    // so it must drop no later than the task count.
    for (int k = 0; k < 500 && gf_runningSceneryTasks() > 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(gf_runningSceneryTasks(), 0);
    EXPECT_EQ(g_activeWorkers.load(), 0);
}

// The record of a scan's files in a real program folder: the user's files of the same folders and
// names stay, the last scan's files that this one did not write again go.
class ScanRecord : public AddonScan {
protected:
    void SetUp() override
    {
        AddonScan::SetUp();
        fs::create_directories(thirdparty);
        fs::create_directories(orbx);
    }
    // Builds the text of a generated airport file. The number of stands is what tests vary to get
    // a real change of content: 2 for an earlier scan's file and 3 for the new one, for example.
    std::string generated(const std::string& icao, int stands, const char* date = nullptr)
    {
        AirportFileData data;
        data.icao = icao;
        for (int i = 0; i < stands; ++i)
            data.stands.push_back(gf_makeStand(fmt::format("{}", i), {}, 40.0, -3.0, 1.0, 20.0, false, true, false));
        std::string text;
        // A non-fatal check, because the fatal kind returns without a value and does not compile
        // in a function that returns a string.
        EXPECT_TRUE(gf_airportFileText(data, kApfGenerated, 3, text));
        if (date != nullptr) {
            const auto at = text.find("name=\"date\" value=\"") + 20;
            text.replace(at, text.find('"', at) - at, date);
        }
        return text;
    }
    // Sorted because the directory order is unspecified. The order is by byte value, so capitals
    // come first: LEAR.xml stands before broken.xml in the expected lists.
    std::vector<std::string> names(const fs::path& folder)
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
    // Set back an hour, so that a write is seen by its time.
    fs::file_time_type age(const fs::path& path)
    {
        const auto older = fs::last_write_time(path) - std::chrono::hours(1);
        fs::last_write_time(path, older);
        return older;
    }

    const fs::path thirdparty = g_myThirdpartyFolder;
    const fs::path orbx = g_myOrbxFolder;
};

TEST_F(ScanRecord, TheNextScanReplacesAndRemovesOnlyTheFilesOfTheLastOne)
{
    // The record names three files as the last scan's. Of these LEAR is written again and stays,
    // while LSZH and EDDF are not and must be gone at the end.
    test::writeFileBytes(g_scanRecordPath, "airports/my_ORBX/LSZH.txt\nairports/my_thirdparty/EDDF.xml\n"
                                           "airports/my_thirdparty/LEAR.xml\n");
    test::writeFileBytes(orbx / "LSZH.txt", "archive/simaddon/LSZH.xml\n");
    test::writeFileBytes(thirdparty / "EDDF.xml", generated("EDDF", 2));
    test::writeFileBytes(thirdparty / "LEAR.xml", generated("LEAR", 2));
    // The user's own: a redirect of the scan's form, one of the scan's names, notes, a broken file.
    test::writeFileBytes(thirdparty / "EGLL.txt", "archive/thirdparty/Some%20Publisher/EGLL.xml\n");
    test::writeFileBytes(thirdparty / "LEAB.xml", "<root>mine</root>");
    test::writeFileBytes(orbx / "notes.txt", "my notes\n");
    test::writeFileBytes(thirdparty / "broken.xml", "<root><meta>");

    gf_beginScanRecord();
    EXPECT_TRUE(gf_writeScanFile(thirdparty / "LEAR.xml", generated("LEAR", 3)));
    EXPECT_TRUE(gf_writeScanFile(orbx / "LEAV.txt", "archive/simaddon/LEAV.xml\n"));
    // The file exists but is not in the record, so it counts as the user's and the write is
    // refused. The same holds for EGLL.txt below, although its content looks like a redirect
    // written by a scan.
    EXPECT_FALSE(gf_writeScanFile(thirdparty / "LEAB.xml", generated("LEAB", 3)));
    EXPECT_FALSE(gf_writeScanFile(thirdparty / "EGLL.txt", "archive/thirdparty/Other/EGLL.xml\n"));
    EXPECT_TRUE(gf_scanWroteFile(thirdparty / "LEAR.xml"));
    EXPECT_FALSE(gf_scanWroteFile(thirdparty / "LEAB.xml"));
    // Removal happens here and not at the start, because what was not written again is known just
    // when the scan is complete.
    gf_endScanRecord(true);

    EXPECT_THAT(names(thirdparty), ElementsAre("EGLL.txt", "LEAB.xml", "LEAR.xml", "broken.xml"));
    EXPECT_THAT(names(orbx), ElementsAre("LEAV.txt", "notes.txt"));
    EXPECT_EQ(test::readFileBytes(thirdparty / "LEAR.xml"), generated("LEAR", 3));
    EXPECT_EQ(test::readFileBytes(thirdparty / "LEAB.xml"), "<root>mine</root>");
    EXPECT_EQ(test::readFileBytes(thirdparty / "EGLL.txt"), "archive/thirdparty/Some%20Publisher/EGLL.xml\n");
    // Refused files are not recorded, so a later scan will not take them for its own. The lines
    // are sorted by path: LEAV was written after LEAR but comes first.
    EXPECT_EQ(test::readFileBytes(g_scanRecordPath), "airports/my_ORBX/LEAV.txt\nairports/my_thirdparty/LEAR.xml\n");
    EXPECT_THAT(gf_scanLogSnapshot(),
                UnorderedElementsAre("===> airports/my_thirdparty/LEAB.xml not written: a file of your own has that name",
                                     "===> airports/my_thirdparty/EGLL.txt not written: a file of your own has that name"));
    EXPECT_TRUE(lf_temporaryFilesIn(thirdparty).empty());
}

TEST_F(ScanRecord, AFileIsWrittenOnlyWhenItsContentChangedItsDateAside)
{
    gf_beginScanRecord();
    const fs::path file = thirdparty / "LEAR.xml";
    ASSERT_TRUE(gf_writeScanFile(file, generated("LEAR", 3, "Jan 1, 2026")));
    gf_endScanRecord(true);

    struct Case {
        const char* what;
        std::string content;
        bool rewritten;
    };
    const Case cases[] = {
        {"the same bytes", generated("LEAR", 3, "Jan 1, 2026"), false},
        {"another day", generated("LEAR", 3, "Feb 2, 2026"), false},
        {"a stand more", generated("LEAR", 4, "Feb 2, 2026"), true},
    };
    // The order of the cases matters, as each starts from the file the one before left. The first
    // two leave the January text in place, so the third is still compared with that.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = age(file);
        gf_beginScanRecord();
        // An unchanged file also returns true and counts as written in this scan; otherwise ending
        // the record would remove it.
        EXPECT_TRUE(gf_writeScanFile(file, c.content));
        gf_endScanRecord(true);
        // The time was set back an hour beforehand, so a rewrite shows even where the file system
        // stores times coarsely.
        EXPECT_EQ(fs::last_write_time(file) != before, c.rewritten);
        EXPECT_TRUE(fs::exists(file)) << "a file written again stays";
    }
    // Once the stands differ, the whole new text is stored, its date included.
    EXPECT_EQ(test::readFileBytes(file), generated("LEAR", 4, "Feb 2, 2026"));
}

TEST_F(ScanRecord, AStoppedScanRemovesNothingAndKeepsBothListsForTheNext)
{
    test::writeFileBytes(g_scanRecordPath, "airports/my_thirdparty/EDDF.txt\n");
    test::writeFileBytes(thirdparty / "EDDF.txt", "archive/thirdparty/A/EDDF.xml\n");
    gf_beginScanRecord();
    ASSERT_TRUE(gf_writeScanFile(thirdparty / "LEAR.txt", "archive/thirdparty/A/LEAR.xml\n"));
    // A stopped scan cannot know whether EDDF would have been found later, so the file stays. Its
    // record line must stay as well: without it, the next scan would take EDDF.txt for a user's
    // file and leave it there for good.
    gf_endScanRecord(false);
    EXPECT_THAT(names(thirdparty), ElementsAre("EDDF.txt", "LEAR.txt"));
    EXPECT_EQ(test::readFileBytes(g_scanRecordPath), "airports/my_thirdparty/EDDF.txt\nairports/my_thirdparty/LEAR.txt\n");

    // The complete scan after it writes neither again: both go.
    gf_beginScanRecord();
    gf_endScanRecord(true);
    EXPECT_THAT(names(thirdparty), IsEmpty());
    EXPECT_EQ(test::readFileBytes(g_scanRecordPath), "");
}

// With no record on disk, content has to decide. A generated airport file is recognised as a
// scan's and may be replaced or removed, while a redirect gives no such proof and is taken over
// just when it equals what is about to be written.
TEST_F(ScanRecord, BeforeTheFirstRecordOnlyFilesThatAreSurelyAScansAreTaken)
{
    test::writeFileBytes(thirdparty / "EDDF.xml", generated("EDDF", 2)); // an earlier scan's, not found again
    test::writeFileBytes(thirdparty / "LEAR.xml", generated("LEAR", 2)); // an earlier scan's, found again
    test::writeFileBytes(thirdparty / "EGLL.txt", "archive/thirdparty/A/EGLL.xml\n"); // whose? kept
    test::writeFileBytes(thirdparty / "LEAV.txt", "archive/thirdparty/A/LEAV.xml\n"); // just what the scan writes
    test::writeFileBytes(thirdparty / "LEAB.txt", "archive/thirdparty/Mine/LEAB.xml\n");
    gf_beginScanRecord();
    EXPECT_TRUE(gf_writeScanFile(thirdparty / "LEAR.xml", generated("LEAR", 5)));
    // Nothing is lost by accepting equal content, and the file enters the record, so from then on
    // it is treated as the scan's. LEAB.txt on the next line names another folder in its target
    // and is refused.
    EXPECT_TRUE(gf_writeScanFile(thirdparty / "LEAV.txt", "archive/thirdparty/A/LEAV.xml\n"));
    EXPECT_FALSE(gf_writeScanFile(thirdparty / "LEAB.txt", "archive/thirdparty/A/LEAB.xml\n"));
    gf_endScanRecord(true);
    // EDDF.xml is gone as a recognised file that was not written again. EGLL.txt was not written
    // either but stays, since its owner is unknown.
    EXPECT_THAT(names(thirdparty), ElementsAre("EGLL.txt", "LEAB.txt", "LEAR.xml", "LEAV.txt"));
    EXPECT_EQ(test::readFileBytes(thirdparty / "LEAR.xml"), generated("LEAR", 5));
    EXPECT_EQ(test::readFileBytes(thirdparty / "LEAB.txt"), "archive/thirdparty/Mine/LEAB.xml\n");
    EXPECT_EQ(test::readFileBytes(g_scanRecordPath),
              "airports/my_thirdparty/LEAR.xml\nairports/my_thirdparty/LEAV.txt\n");
}

} // namespace
} // namespace qrv
