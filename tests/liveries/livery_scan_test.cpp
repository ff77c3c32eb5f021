// The livery scan over the livery folders: real folder trees in a temporary program folder, real
// worker threads, the real aircraft.cfg files of the shared data.
#include "liveries/livery_scan.h"
#include "liveries/scan_pool.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "foundation/decrypt.h"
#include "foundation/error.h"
#include "foundation/parameter_table.h"
#include "foundation/stop.h"
#include "foundation/window_state.h"
#include "foundation/xml_conventions.h"
#include "platform/ui/headless.h"
#include "scan_fixture.h"
#include "support/ordinary_user.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::UnorderedElementsAre;

const fs::path kRealFiles = fs::path(MARELBY_SHARED_DATA) / "aircraft-cfg";
const fs::path kFixtures = fs::path(MARELBY_TEST_DATA) / "aircraft_cfg";

struct Section {
    std::string title;
    std::string airline;
    std::string atcid; // "" for none
};

// Sets an environment variable for one scope and puts the old state back at its end. The name is
// kept as a pointer, so it has to outlive the object; a string literal does. Copying is off
// because two objects would each restore the variable.
class EnvVar {
public:
    EnvVar(const char* name, const std::string& value) : name_(name)
    {
        // The old value is copied at once because setenv may overwrite or move the text that
        // getenv points to.
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvVar()
    {
        // A variable that was unset is removed again instead of being left empty, which is a
        // different state.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

class LiveryScan : public test::ScanFixture {
protected:
    // The order matters: the data folder is moved into the temporary folder before a scan can save
    // its parameters there, and the backend is in place before the window and the checkbox that
    // need it. The checkbox has to exist because a finished scan unticks it.
    void SetUp() override
    {
        ScanFixture::SetUp();
        oldDataFolder_ = g_dataFolder;
        fs::create_directories(dir / "data");
        gf_setDataFolder(dir / "data");
        fs::create_directories(dir / "output" / "info");
        fs::create_directories(dir / "input");
        ui_ = std::make_shared<ui::HeadlessUi>();
        ui::setBackend(ui_);
        g_mainWindow.hWnd = ui::createTopWindow("test", ui::Rect{0, 0, 880, 600});
        SCAN_LIVERIES.value = true;
        SCAN_LIVERIES.createCheckbox(g_mainWindow.hWnd.load(), 5);
        LIG_PRIORITIZE.value = true;
        // Drops what creating the window and the checkbox recorded, so that the repaint checks see
        // the scan's own requests.
        ui_->clearRecords();
        g_workerLimit = 4;
        g_activeWorkers = 0;
        gf_resetStopState();
        liveryList.clear();
    }
    void TearDown() override
    {
        // The parameters are global, and a path left in them would point the next test's scan at a
        // folder that belongs to this test.
        for (auto& p : lfolder) {
            p.setValue("");
        }
        SCAN_LIVERIES.value = SCAN_LIVERIES.defaultValue;
        LIG_PRIORITIZE.value = LIG_PRIORITIZE.defaultValue;
        SCAN_LIVERIES.window = ui::kNoWindow;
        g_mainWindow.hWnd = ui::kNoWindow;
        {
            std::lock_guard lock(g_mainWindow.statusMutex);
            g_mainWindow.statusText.clear();
        }
        ui::setBackend(nullptr);
        gf_resetStopState();
        g_workerLimit = 2;
        liveryList.clear();
        gf_setDataFolder(oldDataFolder_);
        ScanFixture::TearDown();
    }

    // One aircraft.cfg (or another name) with the files its liveries need.
    fs::path writeAircraft(const fs::path& rel, const std::string& type, const std::vector<Section>& sections,
                           const std::string& fileName = "aircraft.cfg") const
    {
        // The folders and the air file are the ones that the sections below name: an empty model
        // stands for model., sim=a for a.air and texture=t for texture.t. Without them the
        // liveries would not count as installed.
        const fs::path folder = makeFolder(rel, {"model.", "texture.t"}, {"a.air"});
        std::string text = "[General]\natc_model=" + type + "\n";
        int n = 0;
        for (const Section& s : sections) {
            text += fmt::format("[fltsim.{}]\ntitle={}\natc_parking_codes={}\n", n++, s.title, s.airline);
            if (!s.atcid.empty()) {
                text += "atc_id=" + s.atcid + "\n";
            }
            text += "model=\nsim=a\ntexture=t\n";
        }
        test::writeFileBytes(folder / fileName, text);
        return folder / fileName;
    }
    // A copy of one of the real files with the folders its installed liveries need.
    void copyReal(const std::string& name, const fs::path& rel, std::initializer_list<const char*> dirs,
                  const char* airFile) const
    {
        const fs::path folder = makeFolder(rel, dirs, {airFile});
        fs::copy_file(kRealFiles / name / "aircraft.cfg", folder / "aircraft.cfg");
    }
    void setFolder(int key, const fs::path& path) { lfolder[key].setValue(path.string()); }

    // "airl type title atcid [cargo]" per livery of the result file, in file order.
    std::vector<std::string> scanned() const
    {
        // Reads the saved file with pugixml, because liveryList is empty again after a whole scan.
        // An empty atcid leaves a closing bar, as in AFR|A320|Later|, and the cargo part depends
        // on the attribute being there, not on its value. A missing file gives a text that no
        // expected list contains.
        pugi::xml_document doc;
        if (!doc.load_file((dir / g_liveriesScannedPath).c_str())) {
            return {"(no result file)"};
        }
        std::vector<std::string> out;
        for (const pugi::xml_node liv : doc.child("root").child("liveries").children("liv")) {
            out.push_back(fmt::format("{}|{}|{}|{}{}", liv.attribute("airl").value(), liv.attribute("type").value(),
                                      liv.attribute("title").value(), liv.attribute("atcid").value(),
                                      liv.attribute("cargo") ? "|cargo" : ""));
        }
        return out;
    }
    // For tests that call lf_searchLiveriesInFolder directly: its workers' results arrive in
    // liveryList in no fixed order, unlike in the sorted result file.
    std::vector<std::string> titlesInList() const
    {
        std::vector<std::string> out;
        for (const LiveryData& l : liveryList) {
            out.push_back(l.title);
        }
        return out;
    }
    std::string statusText() const
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        return g_mainWindow.statusText;
    }
    std::vector<ui::Rect> invalidated() const
    {
        std::vector<ui::Rect> out;
        for (const ui::Invalidation& i : ui_->invalidations()) {
            if (i.window == g_mainWindow.hWnd.load()) {
                out.push_back(i.rect);
            }
        }
        return out;
    }
    // The scan's user error: code and text as the start-up shows them.
    std::string userError()
    {
        try {
            gf_scanLiveries();
        } catch (const UserErrorException& e) {
            return e.what();
        }
        return "(no user error)";
    }

    std::shared_ptr<ui::HeadlessUi> ui_;
    fs::path oldDataFolder_;
};

// Holds the scan's title lock from another thread, so that every worker that reaches its first title
// waits there until the lock is released.
class TitleLockHolder {
public:
    // The constructor waits until the thread owns the lock, so a scan started on the next line
    // cannot take a title first. The lock goes when the thread ends, and the destructor joins the
    // thread.
    explicit TitleLockHolder(std::chrono::milliseconds hold)
        : thread_([this, hold] {
              std::unique_lock lock(scannedTitlesMutex);
              locked_ = true;
              locked_.notify_all();
              std::this_thread::sleep_for(hold);
          })
    {
        locked_.wait(false);
    }
    // Releases once the condition holds (polled), at the latest after the hold time.
    template <class Condition>
    TitleLockHolder(std::chrono::milliseconds hold, Condition releaseWhen)
        : thread_([this, hold, releaseWhen] {
              // The condition runs on this thread while the title lock is held, so it must not do
              // anything that needs a title. The deadline keeps a condition that stays false from
              // blocking the workers without end.
              std::unique_lock lock(scannedTitlesMutex);
              locked_ = true;
              locked_.notify_all();
              const auto until = std::chrono::steady_clock::now() + hold;
              while (!releaseWhen() && std::chrono::steady_clock::now() < until) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
        locked_.wait(false);
    }

private:
    // Has to stand before thread_: members are built in this order and destroyed in reverse, so
    // the thread finds a ready flag and is joined before the flag goes away.
    std::atomic<bool> locked_{false};
    std::jthread thread_;
};

TEST_F(LiveryScan, WhichFilesAndFoldersTheWalkTakes)
{
    // File names are compared without regard to case and must match as a whole, so Aircraft.CFG
    // and SIM.cfg count while aircraft.cfg.bak does not. The airport test on folder names does
    // regard case: Airport_Vehicles is entered, my_airport_stuff is not. The folder behind the
    // link is not followed. Four of the nine titles come from here, five from the copied data.
    const fs::path root = dir / "lf";
    writeAircraft("lf/a", "B738", {{"Upper case name", "KLM", ""}}, "Aircraft.CFG");
    writeAircraft("lf/b", "B738", {{"Sim file", "KLM", ""}}, "SIM.cfg");
    writeAircraft("lf/c", "B738", {{"Backup", "KLM", ""}}, "aircraft.cfg.bak");
    writeAircraft("lf/c", "B738", {{"Other name", "KLM", ""}}, "aircraft_x.cfg");
    writeAircraft("lf/Airport_Vehicles", "B738", {{"Capital A folder", "KLM", ""}});
    writeAircraft("lf/my_airport_stuff", "B738", {{"Lower case airport folder", "KLM", ""}});
    writeAircraft("outside", "B738", {{"Behind a link", "KLM", ""}});
    fs::create_directory_symlink(dir / "outside", root / "link");
    fs::copy(kFixtures / "ivao", root / "ivao", fs::copy_options::recursive);

    // A folder just short of 250 bytes: its own files are read, a folder inside it is not entered.
    fs::path deep = root / "deep";
    // Adds names of 40 characters while the result stays under 250. The folder x then gets 255
    // minus the length of deep, so with the separator its path has 256 characters: from 240, 240 +
    // 1 + 15.
    while ((deep / std::string(40, 'd')).string().size() < 250) {
        deep /= std::string(40, 'd');
    }
    const fs::path deepRel = fs::relative(deep, dir.path());
    writeAircraft(deepRel / std::string(250 - deep.string().size() + 5, 'x'), "B738", {{"Too deep", "KLM", ""}});
    ASSERT_GE((deep / std::string(250 - deep.string().size() + 5, 'x')).string().size(), 250u);
    writeAircraft(deepRel, "B738", {{"Long path file", "KLM", ""}});
    ASSERT_GE((deep / "aircraft.cfg").string().size(), 250u);
    ASSERT_LT(deep.string().size(), 250u);

    lf_searchLiveriesInFolder(3, root);
    EXPECT_THAT(titlesInList(),
                UnorderedElementsAre("Upper case name", "Sim file", "Capital A folder", "Long path file", "B744 KLM",
                                     "b744 DLH Lufthansa Cargo", "Boeing 747 KLM", "B744 ZZZ generic", "A320 AFR"));
    for (const LiveryData& l : liveryList) {
        EXPECT_EQ(l.lfolderOrdinal, 3u) << l.title;
    }
    EXPECT_EQ(g_activeWorkers.load(), 0);
    EXPECT_THAT(log(), Not(HasSubstr("aborted")));

    // A livery folder whose own path holds "airport" is read one level deep.
    liveryList.clear();
    writeAircraft("my_airport_liveries", "A320", {{"Top level", "AFR", ""}});
    writeAircraft("my_airport_liveries/sub", "A320", {{"One level down", "AFR", ""}});
    lf_searchLiveriesInFolder(1, dir / "my_airport_liveries");
    EXPECT_THAT(titlesInList(), ElementsAre("Top level"));
}

TEST_F(LiveryScan, ResultsArriveWhateverTheWorkerLimit)
{
    // Twelve files with two titles each make 24. The set has 24 entries too, so no livery was
    // added twice in place of a lost one.
    for (int i = 0; i < 12; ++i) {
        writeAircraft(fmt::format("lf/f{}", i), "B738",
                      {{fmt::format("T{}a", i), "KLM", ""}, {fmt::format("T{}b", i), "KLM", ""}});
    }
    for (const std::int32_t limit : {1, 3}) {
        SCOPED_TRACE(limit);
        g_workerLimit = limit;
        liveryList.clear();
        // Without this the second round would find all its titles taken by the first and would add
        // nothing.
        lf_clearScanCollections();
        lf_searchLiveriesInFolder(1, dir / "lf");
        EXPECT_EQ(liveryList.size(), 24u);
        const std::vector<std::string> titles = titlesInList();
        EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()).size(), 24u);
        EXPECT_EQ(g_activeWorkers.load(), 0);
    }
}

TEST_F(LiveryScan, TheWorkerLimitHoldsAndTheWorkerThreadsAreMadeOnce)
{
    for (int i = 0; i < 40; ++i) {
        writeAircraft(fmt::format("lf/f{}", i), "B738", {{fmt::format("T{}", i), "KLM", ""}});
    }
    g_workerLimit = 3;
    // The worker threads outlive a scan and earlier tests may have used a higher limit, so the
    // count before is part of the bound below.
    const std::size_t threadsBefore = gf_scanThreadCount();
    std::atomic<bool> done{false};
    std::atomic<int> most{0};
    // The thread is the single writer of most, so reading and storing in two steps loses nothing.
    // It runs on until done is set, which comes after the scan and the lock holder have both
    // ended.
    std::thread monitor([&] {
        while (!done.load()) {
            most = std::max(most.load(), g_activeWorkers.load());
            std::this_thread::yield();
        }
    });
    {
        // The first tasks wait at their title: the launcher fills every slot and has to wait for one.
        const TitleLockHolder holder(std::chrono::milliseconds(300));
        // While the title lock is held for 300 ms, three workers stand still and the monitor has
        // time to see the full number; a fourth, if the limit leaked, would show as well.
        lf_searchLiveriesInFolder(1, dir / "lf");
    }
    done = true;
    monitor.join();
    EXPECT_EQ(liveryList.size(), 40u);
    EXPECT_EQ(most.load(), 3);
    EXPECT_EQ(g_activeWorkers.load(), 0);
    // Forty tasks, and no thread more than the largest limit any scan of the process had.
    EXPECT_LE(gf_scanThreadCount(), std::max<std::size_t>(threadsBefore, 3));
}

TEST_F(LiveryScan, AnUnreadableFolderIsLoggedAndPassedOverTheRestIsScanned)
{
    // The scan runs below as another user, who has to be able to list and pass through the
    // temporary folder.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    for (int i = 0; i < 5; ++i) {
        writeAircraft(fmt::format("lf/d{}", i), "B738", {{fmt::format("In d{}", i), "KLM", ""}});
    }
    writeAircraft("lf2", "A320", {{"Next folder", "AFR", ""}});

    // The first folder in the walk's order is locked: it is named in the log, every other one is read.
    std::vector<std::string> order;
    // The walk's order is up to the file system, so the test asks for it and locks the folder that
    // comes first. The other four then lie behind the locked one, and a walk that stopped there
    // would find none of them.
    for (const fs::directory_entry& e : fs::directory_iterator(dir / "lf")) {
        order.push_back(e.path().filename().string());
    }
    ASSERT_EQ(order.size(), 5u);
    const fs::path locked = dir / "lf" / order[0];
    fs::permissions(locked, fs::perms::none);
    std::vector<std::string> expected;
    for (std::size_t i = 1; i < order.size(); ++i) {
        expected.push_back("In " + order[i]);
    }
    {
        // Needed because the superuser is not held back by permission bits and would read the
        // locked folder.
        const test::AsOrdinaryUser user;
        lf_searchLiveriesInFolder(1, dir / "lf");
        EXPECT_THAT(titlesInList(), testing::UnorderedElementsAreArray(expected));
        liveryList.clear();
        lf_searchLiveriesInFolder(2, dir / "lf2");
        EXPECT_THAT(titlesInList(), ElementsAre("Next folder"));
    }
    // Gives the rights back so that the temporary folder can be deleted; done outside the block,
    // when the test is no longer the ordinary user.
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_THAT(log(), HasSubstr("==> " + locked.string() + " cannot be read, skipped: Permission denied\n"));
    EXPECT_THAT(log(), Not(HasSubstr("aborted")));
}

// The same in the whole scan: no "no liveries found" while readable liveries follow a locked folder.
TEST_F(LiveryScan, ALockedFirstEntryDoesNotHideTheLiveriesAfterIt)
{
    // Whichever of the two the walk meets first is locked; the liveries are in the other.
    fs::create_directories(dir / "lf" / "one");
    fs::create_directories(dir / "lf" / "two");
    const fs::path locked = fs::directory_iterator(dir / "lf")->path();
    writeAircraft(fs::path("lf") / (locked.filename() == "one" ? "two" : "one"), "B738", {{"After the lock", "KLM", ""}});
    // The scan writes its result and reports as that ordinary user.
    fs::permissions(dir.path(), fs::perms::all);
    // All folders are opened first and one is locked afterwards; the other way round this loop
    // would unlock it again.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir.path())) {
        if (e.is_directory()) {
            fs::permissions(e.path(), fs::perms::all);
        }
    }
    fs::permissions(locked, fs::perms::none);
    lfolder[0].setValue((dir / "lf").string());
    {
        const test::AsOrdinaryUser user;
        EXPECT_NO_THROW(gf_scanLiveries());
    }
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_THAT(log(), HasSubstr("1 liverie found in " + (dir / "lf").string()));
    EXPECT_THAT(log(), HasSubstr(locked.string() + " cannot be read, skipped"));
    EXPECT_THAT(scanned(), ElementsAre("KLM|B738|After the lock|"));
}

TEST_F(LiveryScan, FailedWorkersAreLoggedAndTheirResultsDropped)
{
    // Two files whose model folder is a link loop: each task fails. With one worker at a time the first
    // is collected while the walk goes on, the second after it.
    for (const char* d : {"lf/x", "lf/y"}) {
        const fs::path folder = makeFolder(d, {"texture.t"}, {"a.air"});
        // The link points to itself, so resolving it fails with a filesystem error inside the
        // worker.
        fs::create_symlink("model.loop", folder / "model.loop");
        test::writeFileBytes(folder / "aircraft.cfg",
                             std::string("[General]\natc_model=B738\n[fltsim.0]\ntitle=") + d +
                                 "\natc_parking_codes=KLM\nmodel=loop\nsim=a\ntexture=t\n");
    }
    g_workerLimit = 1;
    lf_searchLiveriesInFolder(1, dir / "lf");
    EXPECT_TRUE(liveryList.empty());
    // The two messages tell the places apart: inner is logged for a task collected during the
    // walk, outer for one collected at its end. Both failed tasks still give back their slot, as
    // the counter shows.
    EXPECT_THAT(log(), HasSubstr("==> liveries inner search aborted: filesystem error"));
    EXPECT_THAT(log(), HasSubstr("==> liveries search aborted, futs outer, filesystem error"));
    EXPECT_EQ(g_activeWorkers.load(), 0);
}

TEST_F(LiveryScan, ScanOfRealFilesWithDontUseTitlesAndCorrections)
{
    // lf1 gives six liveries: two from the first real file, three from the second and one of the
    // two written below, since the other is on the don't use list. lf2 gives one for the same
    // reason, which makes the 7 in total.
    copyReal("01-a318-fsx-parking-codes", "lf1/a318",
             {"model.BA_GEUNA", "texture.BA_GEUNA", "model.AF_FGUGA", "texture.AF_FGUGA"}, "A318.air");
    copyReal("03-jodel-dr1050-tabs-latin1", "lf1/jodel", {"model.", "texture.", "texture.FPJKG", "texture.TFULV"},
             "DLA_Jodel_DR-1050.air");
    // PH-BFB is a KLM B744 in the data base.
    writeAircraft("lf1/klm", "B738", {{"KLM one", "KLM", "PH-BFB"}, {"Not wanted", "KLM", ""}});
    writeAircraft("lf2/dlh", "B738", {{"Lufthansa one", "DLH", ""}, {"Mine not wanted", "DLH", ""}});
    setFolder(0, dir / "lf1");
    setFolder(2, dir / "lf2");

    const fs::path plain = dir / "aig.xml";
    // An entry with a title and no reg is a don't use title, while one with a reg is not; so 1 is
    // counted here and a second one comes from the text file.
    test::writeFileBytes(plain, R"(<?xml version="1.0"?><root><meta><info name="author" value="Marelby_P3D"/>)"
                                R"(<info name="version" value="1.0.0"/><info name="date" value="Dec 18 2026"/>)"
                                R"(<info name="copyright" value="test"/><info name="sim" value="3"/></meta>)"
                                R"(<AIG-regcodes><livery title="Not wanted"/><livery title="KLM one" reg="PH-BFB"/>)"
                                R"(</AIG-regcodes></root>)");
    // The scan expects this data set in encrypted form, so the plain text written above goes
    // through the same key that the program is configured with.
    gf_streamEncrypt(plain, dir / g_aigRegcodesEncPath, gf_configuredDatasetKey());
    makeFolder(g_myRegcodesFolder, {}, {});
    test::writeFileBytes(dir / g_myRegcodesFolder / "mine.txt", "Mine not wanted\n");

    gf_scanLiveries();

    EXPECT_THAT(scanned(), ElementsAre("AFR|A318|Aerosoft A318 professional AIR FRANCE F-GUGA|F-GUGA",
                                       "AFR|DR10|Jodel DR-1050|FGDLA",
                                       "BAW|A318|Aerosoft A318 professional BRITISH AIRWAYS G-EUNA|G-EUNA",
                                       "DLH|B738|Lufthansa one|", "KLM|B744|KLM one|PH-BFB",
                                       "PVT|DR10|Jodel DR-1050 F-PJKG|F-PJKG", "PVT|DR10|Jodel DR-1050 TF-ULV|TFULV"));
    const std::string text = log();
    EXPECT_THAT(text, HasSubstr("\n++++++++++++++++++++++++ liveries scan manual starts "
                                "++++++++++++++++++++++++++++++++\n"));
    EXPECT_THAT(text, HasSubstr("\n1 don't use title read\n"));
    EXPECT_THAT(text, HasSubstr("\n1 don't use title read from files in input/my_regcodes\n"));
    EXPECT_THAT(text, HasSubstr("\n6 liveries found in " + (dir / "lf1").string() + "\n"));
    EXPECT_THAT(text, HasSubstr("\n1 liverie found in " + (dir / "lf2").string() + "\n"));
    EXPECT_THAT(text, HasSubstr("\n7 in total\n"));
    EXPECT_THAT(text, HasSubstr("\n7 liveries in output/LiveriesScanned.xml\n"));
    EXPECT_THAT(text, HasSubstr("\n2 code fixes, see output/errors/Fixes.txt\n"));
    EXPECT_THAT(text,
                HasSubstr("\n\n++++++++++++++++++++++++ liveries scan ends ++++++++++++++++++++++++++++++++\n\n"));

    // The plain data set is gone; the reports are there; nothing is left over for the next scan.
    EXPECT_FALSE(fs::exists(dir / g_aigRegcodesXmlPath));
    // The data base has PH-BFB as a B744, which overrides the B738 of the file; the change is
    // reported here with the title padded to 80 characters.
    EXPECT_THAT(test::readFileBytes(dir / g_airlineModelConversionsPath),
                HasSubstr(fmt::format("{:80} PH-BFB model B738 => B744\n", "KLM one")));
    EXPECT_TRUE(fs::exists(dir / g_incompleteFltsimSectionsPath));
    EXPECT_TRUE(dontUseTitles.empty());
    EXPECT_TRUE(scannedTitles.empty());
    EXPECT_TRUE(liveryList.empty());
    EXPECT_TRUE(fixLines.lines.empty());

    // Done: switched off, saved, shown.
    EXPECT_FALSE(SCAN_LIVERIES.value.load());
    pugi::xml_document parameters;
    ASSERT_TRUE(parameters.load_file((dir / "data" / "parameters.xml").c_str()));
    EXPECT_EQ(gf_getBoolParameter(parameters, "SCAN_LIVERIES"), false);
    EXPECT_FALSE(ui_->state(SCAN_LIVERIES.window.load())->checked);
    EXPECT_THAT(invalidated(), Contains(ui::Rect{0, 28, 880, 84}));
    EXPECT_THAT(invalidated(), Contains(ui::Rect{0, 112, 880, 280}));
    EXPECT_EQ(statusText(), "");
}

struct PriorityCase {
    bool prioritize;
    std::vector<std::string> result;
};

class LiveryScanPriority : public LiveryScan, public testing::WithParamInterface<PriorityCase> {};

// The pair of airline and type is compared, not the airline alone: folder two loses its B738 but
// keeps its A320 of the same airline. The parameter numbers 1, 4 and 9 may have gaps; their order
// decides. The log gives the numbers before the removal, so it says 4 in total even when 3 are
// written.
TEST_P(LiveryScanPriority, LowerFolderWinsAnAirlineAndType)
{
    writeAircraft("lf1/klm", "B738", {{"KLM 738 folder one", "KLM", ""}});
    writeAircraft("lf2/klm738", "B738", {{"KLM 738 folder two", "KLM", ""}});
    writeAircraft("lf2/klm320", "A320", {{"KLM 320 folder two", "KLM", ""}});
    writeAircraft("lf2/afr", "B738", {{"AFR 738 folder two", "AFR", ""}});
    makeFolder("lf3", {}, {});
    setFolder(1, dir / "lf1");
    setFolder(4, dir / "lf2");
    setFolder(9, dir / "lf3");
    LIG_PRIORITIZE.value = GetParam().prioritize;

    gf_scanLiveries();
    EXPECT_EQ(scanned(), GetParam().result);
    EXPECT_THAT(log(), HasSubstr("\n1 liverie found in " + (dir / "lf1").string() + "\n"));
    EXPECT_THAT(log(), HasSubstr("\n3 liveries found in " + (dir / "lf2").string() + "\n"));
    EXPECT_THAT(log(), HasSubstr("\nNo liveries found in " + (dir / "lf3").string() + "\n"));
    EXPECT_THAT(log(), HasSubstr("\n4 in total\n"));
}

INSTANTIATE_TEST_SUITE_P(Cases, LiveryScanPriority,
                         testing::Values(PriorityCase{true,
                                                      {"AFR|B738|AFR 738 folder two|", "KLM|A320|KLM 320 folder two|",
                                                       "KLM|B738|KLM 738 folder one|"}},
                                         PriorityCase{false,
                                                      {"AFR|B738|AFR 738 folder two|", "KLM|A320|KLM 320 folder two|",
                                                       "KLM|B738|KLM 738 folder one|",
                                                       "KLM|B738|KLM 738 folder two|"}}),
                         [](const auto& info) { return info.param.prioritize ? "On" : "Off"; });

TEST_F(LiveryScan, MissingFolderParameterKeepsThePreviousResult)
{
    writeAircraft("lf1", "B738", {{"KLM one", "KLM", ""}});
    test::writeFileBytes(dir / g_liveriesScannedPath, "<root/>");
    setFolder(0, dir / "lf1");
    setFolder(3, dir / "missing");
    // The missing path is found before any result is written, so the old file stays byte for byte
    // and the scan stays switched on for the next start. The status text is left standing because
    // the exception passes the place that clears it.
    EXPECT_EQ(userError(), "243: the path pointed to by parameter 'lfolder3' does not exist, see Log.txt!");
    EXPECT_THAT(log(), HasSubstr("==> lfolder3: '" + (dir / "missing").string() + "' does not exist\n"));
    EXPECT_EQ(test::readFileBytes(dir / g_liveriesScannedPath), "<root/>");
    EXPECT_TRUE(SCAN_LIVERIES.value.load());
    EXPECT_EQ(statusText(), "Scanning prioritized for liveries ...");
}

TEST_F(LiveryScan, NoFolderSetOpensManualAndParametersFolders)
{
    // A stand-in opener on PATH that appends each folder it is given to a record.
    const fs::path record = dir / "opened.txt";
    makeFolder("bin", {}, {});
    test::writeFileBytes(dir / "bin" / "xdg-open",
                         "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + record.string() + "\"\n");
    fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
    // The test's own opener has to come first to be found before an installed xdg-open; the system
    // folders stay in the path for the shell and its tools.
    const EnvVar path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
    makeFolder("docs", {}, {"Manual.pdf"});
    test::writeFileBytes(dir / "data" / "parameters.xml", "<root/>");

    EXPECT_EQ(userError(),
              "48: Exit Marelby_P3D first!   Then set one or more lfolder parameters to your liveries, see Manual 5.3");
    std::string opened;
    // The opener runs in processes of its own, so the record is polled, for at most 500 times 10
    // ms, until it has two lines. Their order is left open.
    for (int i = 0; i < 500 && std::count(opened.begin(), opened.end(), '\n') < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        opened = test::readFileBytes(record);
    }
    EXPECT_THAT(opened, HasSubstr((dir / "docs").string() + "\n"));
    EXPECT_THAT(opened, HasSubstr((dir / "data").string() + "\n"));
    EXPECT_TRUE(ui_->messageBoxes().empty());
    EXPECT_TRUE(SCAN_LIVERIES.value.load());
}

TEST_F(LiveryScan, NoLiveryFound)
{
    makeFolder("lf1", {"empty"}, {});
    test::writeFileBytes(dir / "not_a_folder.txt", "x");
    setFolder(0, dir / "lf1");
    // The path exists and so passes the check for missing folders, but it is a file and is skipped
    // with a log line.
    setFolder(1, dir / "not_a_folder.txt");
    LIG_PRIORITIZE.value = false;
    g_mainWindow.liveryCount = 5;

    EXPECT_EQ(userError(), "53: no liveries found");
    EXPECT_THAT(log(), HasSubstr("\n" + (dir / "not_a_folder.txt").string() + " is not a folder name, skipped!\n"));
    EXPECT_THAT(log(), HasSubstr("\nNo liveries found in " + (dir / "lf1").string() + "\n"));
    EXPECT_EQ(g_mainWindow.liveryCount.load(), 0u);
    EXPECT_THAT(invalidated(), ElementsAre(ui::Rect{0, 28, 880, 84}));
    EXPECT_TRUE(SCAN_LIVERIES.value.load());
    EXPECT_EQ(statusText(), "Scanning for liveries ...");

    // A folder that vanished after the check takes no ordinal either.
    EXPECT_FALSE(lf_scanAllLfolders({dir / "gone"}));
    EXPECT_THAT(log(), HasSubstr("\n" + (dir / "gone").string() + " does not exist, skipped!\n"));
}

TEST_F(LiveryScan, WorkerPastTenSecondsIsGivenUp)
{
    writeAircraft("lf1", "B738", {{"Stalled", "KLM", ""}});
    writeAircraft("lf2", "A320", {{"Later", "AFR", ""}});
    setFolder(0, dir / "lf1");
    setFolder(1, dir / "lf2");
    {
        // The first folder's worker waits for the lock past the ten seconds; the second folder's gets it.
        const TitleLockHolder holder(std::chrono::milliseconds(11000));
        // The lock is held for 11 seconds. The first worker is given up after 10, and the one for
        // the second folder waits about one more second and finishes. Stalled stays out of the
        // result even though its worker gets the lock later, and the clean-up waits for that
        // worker, which brings the counter to 0.
        gf_scanLiveries();
    }
    EXPECT_THAT(log(), HasSubstr("==> liveries search aborted, futs outer, Future wait timed out after 10 seconds\n"));
    EXPECT_THAT(log(), HasSubstr("\nNo liveries found in " + (dir / "lf1").string() + "\n"));
    EXPECT_THAT(scanned(), ElementsAre("AFR|A320|Later|"));
    EXPECT_EQ(g_activeWorkers.load(), 0);
    EXPECT_FALSE(SCAN_LIVERIES.value.load());
}

TEST_F(LiveryScan, AWorkerThatNeverEndsDoesNotHangTheCleanUp)
{
    writeAircraft("lf1", "A320", {{"Found", "AFR", ""}});
    setFolder(0, dir / "lf1");
    // A worker given up by an earlier scan, stuck in a read that never returns (a network share).
    ++g_activeWorkers;
    const auto start = std::chrono::steady_clock::now();
    // The raised counter belongs to no real task and is not lowered during the scan, so the
    // clean-up uses up its whole waiting time and then goes on.
    gf_scanLiveries();
    const auto waited = std::chrono::steady_clock::now() - start;
    --g_activeWorkers;
    EXPECT_GE(waited, kWorkersEndWait);
    EXPECT_LT(waited, kWorkersEndWait + std::chrono::seconds(5));
    EXPECT_THAT(log(), HasSubstr("==> Scan clean-up: 1 worker task still running after 10 seconds, not waited for\n"));
    // The scan's own result is complete, and the collections are empty for the next scan.
    EXPECT_THAT(scanned(), ElementsAre("AFR|A320|Found|"));
    EXPECT_TRUE(scannedTitles.empty());
    EXPECT_TRUE(dontUseTitles.empty());
}

TEST_F(LiveryScan, StopDuringTheSecondOfThreeFolders)
{
    // The first folder's file has no livery section and takes no title; the second's waits for the
    // title lock, which is released only once the stop has been requested.
    makeFolder("lf1", {}, {});
    test::writeFileBytes(dir / "lf1" / "aircraft.cfg", "[General]\natc_model=B738\n");
    writeAircraft("lf2", "B738", {{"Second folder", "KLM", ""}});
    writeAircraft("lf3", "A320", {{"Third folder", "AFR", ""}});
    setFolder(0, dir / "lf1");
    setFolder(1, dir / "lf2");
    setFolder(2, dir / "lf3");
    test::writeFileBytes(dir / g_liveriesScannedPath, "<root/>");
    const std::string firstDone = "\nNo liveries found in " + (dir / "lf1").string() + "\n";
    {
        // The log line of the first folder shows that the scan has moved on, and the stop is
        // requested before the lock is released. The second folder therefore completes with the
        // stop already set, and the third is not begun. The 8 seconds stay below the ten after
        // which a waiting worker is given up.
        const TitleLockHolder holder(std::chrono::milliseconds(8000), [&] {
            if (log().find(firstDone) == std::string::npos) {
                return false;
            }
            gf_requestStop(ExitReason::NewSettings, 2);
            return true;
        });
        gf_scanLiveries();
    }
    EXPECT_THAT(log(), HasSubstr("\n1 liverie found in " + (dir / "lf2").string() + "\n"));
    EXPECT_THAT(log(), Not(HasSubstr("found in " + (dir / "lf3").string())));
    EXPECT_EQ(test::readFileBytes(dir / g_liveriesScannedPath), "<root/>") << "the last result stays";
    // No result was written, so the next start-up scans again, from empty collections.
    EXPECT_TRUE(SCAN_LIVERIES.value.load());
    EXPECT_TRUE(scannedTitles.empty());
    EXPECT_TRUE(emptyCfgFiles.lines.empty());

    gf_resetStopState();
    // The title of the second folder was taken in the stopped scan; it is found here because the
    // collections were emptied, even though no result was saved.
    gf_scanLiveries();
    EXPECT_THAT(scanned(), ElementsAre("AFR|A320|Third folder|", "KLM|B738|Second folder|"));
    EXPECT_FALSE(SCAN_LIVERIES.value.load());
}

TEST_F(LiveryScan, AResultThatCannotBeSavedKeepsTheScanOn)
{
    writeAircraft("lf1", "B738", {{"Only livery", "KLM", ""}});
    setFolder(0, dir / "lf1");
    SCAN_LIVERIES.value = true;
    // A folder in the file's place: the new list cannot be renamed over it.
    fs::create_directories(dir / g_liveriesScannedPath / "inside");
    // A file cannot be renamed over a folder, so the save fails for every user. The scan logs this
    // instead of throwing and leaves the switch on, so that the next start tries again.
    gf_scanLiveries();
    EXPECT_THAT(log(), HasSubstr("Failed to save 1 liveries in output/LiveriesScanned.xml"));
    EXPECT_TRUE(SCAN_LIVERIES.value.load());
    EXPECT_TRUE(fs::is_directory(dir / g_liveriesScannedPath / "inside"));

    fs::remove_all(dir / g_liveriesScannedPath);
    // Runs with the switch still on from the failed scan, and turns it off now that the file is
    // written.
    gf_scanLiveries();
    EXPECT_FALSE(SCAN_LIVERIES.value.load());
    EXPECT_TRUE(fs::is_regular_file(dir / g_liveriesScannedPath));
}

} // namespace
} // namespace qrv
