// Faults while the program saves its files: a process killed (SIGKILL) at random moments of its saves
// of parameters.xml and LiveriesScanned.xml, of my_park_airports.txt and of a learned airport file, and a
// disk that is full (those and a learned airport file). Each file is afterwards the old or the new
// complete version and loads; what the killed saves left is removed by the next start or save.
#include "airports/airport_file.h"
#include "airports/airport_lookup.h"
#include "airports/park_airports.h"
#include "airports/stand_services.h"
#include "airports/learned_save.h"
#include "airports/state_reset.h"
#include "airports/stands.h"
#include "airports/apf_state.h"
#include "traffic/engine/stand_table.h"
#include "foundation/durable_save.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/parameters_file.h"
#include "foundation/window_state.h"
#include "foundation/xml_conventions.h"
#include "liveries/liveries_scanned.h"
#include "liveries/livery_data.h"
#include "liveries/state_reset.h"
#include "support/state_test.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <chrono>
#include <csignal>
#include <algorithm>
#include <random>
#include <set>
#include <thread>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qrv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Large enough that a save takes a while and a kill can land inside it. The full-disk test expects
// this number literally in a log line, and its 4 MB disk must hold the resulting file.
constexpr int kLiveries = 20000;
constexpr std::size_t kFolderTextBytes = 20000;

// Version v of both files: every folder parameter and every livery title carries it, so a file that
// mixes two versions or stops early is seen.
void lf_setVersion(int v)
{
    // Folder 0 of version 3 becomes "v3:aaaa...", folder 1 "v3:bbbb...". The colon ends the
    // version, and lf_versionsInParameters cuts there.
    for (std::size_t k = 0; k < lfolder.size(); ++k)
        lfolder[k].setValue(fmt::format("v{}:", v) + std::string(kFolderTextBytes, static_cast<char>('a' + k)));
    // Without the clear, each call would add another 20,000 entries, and the counts checked after
    // a save would no longer match kLiveries.
    liveryList.clear();
    for (int i = 0; i < kLiveries; ++i)
        liveryList.push_back({"KLM", "B738", fmt::format("Boeing 737-800 KLM {} v{}", i, v), "", 0, false});
}

// Gives the distinct versions found in the folder parameters and, in elements, the number of
// parameters of any name. A file that does not load gives the single entry "unloadable" with a
// count of 0, so a caller that checks for one version must check the count as well.
std::set<std::string> lf_versionsInParameters(const fs::path& file, std::size_t& elements)
{
    pugi::xml_document doc;
    std::set<std::string> versions;
    elements = 0;
    if (!doc.load_file(file.c_str()))
        return {"unloadable"};
    for (auto p : doc.child("root").child("parameters").children("parameter")) {
        ++elements;
        const std::string name = p.attribute("name").value();
        // rfind with position 0 is a prefix test: it matches lfolder0, lfolder1 and so on, and
        // skips the parameters that carry no version.
        if (name.rfind("lfolder", 0) == 0) {
            const std::string value = p.attribute("value").value();
            versions.insert(value.substr(0, value.find(':')));
        }
    }
    return versions;
}

// Works like lf_versionsInParameters: count is 0 for a file that does not load, and a file cut
// short shows up by its count.
std::set<std::string> lf_versionsInLiveries(const fs::path& file, int& count)
{
    pugi::xml_document doc;
    std::set<std::string> versions;
    count = 0;
    if (!doc.load_file(file.c_str()))
        return {"unloadable"};
    for (auto liv : doc.child("root").child("liveries").children("liv")) {
        ++count;
        const std::string title = liv.attribute("title").value();
        // The version is what follows the last space: "Boeing 737-800 KLM 5 v12" gives "v12". A
        // title without a space is taken whole, because npos + 1 wraps to 0.
        versions.insert(title.substr(title.rfind(' ') + 1));
    }
    return versions;
}

// A learned airport file of version v: every stand's id carries it.
AirportFileData lf_learnedAirport(int v)
{
    AirportFileData data;
    data.icao = "LSZH";
    data.name = "Zurich";
    data.altitudeFt = 1416;
    // The tests expect exactly these 200 stands back from the file. Names run from "E0 v1" to
    // "E199 v1" for version 1, with the version behind the last space for lf_versionsInAirportFile
    // to find.
    for (int i = 0; i < 200; ++i) {
        FullStand s;
        s.stand.name = fmt::format("E{} v{}", i, v);
        // Each stand lies 0.0001 degrees of latitude, about 11 m, north of the one before, so no
        // two share a position.
        s.stand.lat = 47.45 + i * 1e-4;
        s.stand.lon = 8.56;
        s.stand.radius = 30.0 * kNmPerMetre;
        StandOption o;
        o.airl = "SWR";
        o.type = "A320";
        o.day = 1;
        o.id = 1;
        o.hh.set(20);
        s.detail.options.push_back(o);
        data.stands.push_back(std::move(s));
    }
    return data;
}

std::set<std::string> lf_versionsInAirportFile(const fs::path& file, int& stands)
{
    pugi::xml_document doc;
    std::set<std::string> versions;
    stands = 0;
    if (!doc.load_file(file.c_str()))
        return {"unloadable"};
    for (auto p : doc.child("root").child("parkpositions").children("parkpos")) {
        ++stands;
        const std::string id = p.attribute("id").value();
        versions.insert(id.substr(id.rfind(' ') + 1));
    }
    return versions;
}

// Looks in this one folder and not in those below it. The folder must exist, since
// directory_iterator throws otherwise.
std::vector<std::string> lf_temporaryFiles(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".tmp")
            names.push_back(e.path().filename().string());
    return names;
}


// my_park_airports.txt of 3,001 airports; the saved front entry LSZH carries the version as its stand.
constexpr int kParkAirportLines = 3001;

void lf_writeParkAirportsList()
{
    std::string text;
    // The width of 3 is a minimum, so the names run K000 to K999 and then K1000 to K2999. As text
    // K1000 sorts before K999, so this list is not yet in the order lf_parkAirportsListFault asks
    // for; that check belongs after a completed save.
    for (int i = 0; i < kParkAirportLines - 1; ++i)
        text += fmt::format("K{:03}\n", i);
    text += "LSZH,v0\n";
    fs::create_directories(g_myParkAirportsPath.parent_path());
    test::writeFileBytes(g_myParkAirportsPath, text);
}

void lf_saveParkAirportVersion(int v)
{
    // Memory holds one airport only, while the check afterwards still counts 3,001 lines: the save
    // has to carry the other 3,000 over from the file on disk.
    parkAirports = {ParkAirport{"LSZH", fmt::format("v{}", v), {47.458, 8.548}, 0.0}};
    gf_saveMyParkAirport();
}

// "" when the list is whole: every line there, sorted, LSZH with one version; else what is wrong.
std::string lf_parkAirportsListFault()
{
    const std::string text = test::readFileBytes(g_myParkAirportsPath);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // After the loop start stands just behind the last line break, so anything left from there to
    // the end of the text is a line that was cut off.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start != text.size())
        return fmt::format("cut in a line after {} lines", lines.size());
    if (lines.size() != static_cast<std::size_t>(kParkAirportLines))
        return fmt::format("{} lines", lines.size());
    if (!std::is_sorted(lines.begin(), lines.end()))
        return "not sorted";
    // back() needs a line to exist, which the count check above guarantees. Any version is
    // accepted here, since a kill may leave the old or the new one.
    if (lines.back().rfind("LSZH,v", 0) != 0)
        return "last line " + lines.back();
    return "";
}

// Forks a child that runs save() with one version after another until it is killed at a random moment
// (within about three rounds of saves); check() then looks at what the kill left.
template <typename Save, typename Check>
void lf_killDuringSaves(int kills, std::uint32_t seed, std::chrono::microseconds round, Save save, Check check)
{
    // A fixed seed repeats the same random sequence on each run, though where a kill lands still
    // depends on the machine.
    std::mt19937 random(seed);
    // A round of 40 ms gives delays from 0 to 120 ms; a round of 200 µs would give 600 µs and is
    // raised to 1000 µs. A delay of 0 can kill the child before its first save.
    std::uniform_int_distribution<long> delayUs(0, std::max<long>(1000, 3 * round.count()));
    for (int kill = 0; kill < kills; ++kill) {
        SCOPED_TRACE(fmt::format("kill {}", kill));
        // Text still buffered at the fork would exist in both processes and could be written
        // twice.
        gf_flushLog();
        const pid_t child = ::fork();
        // A failed ASSERT returns from this helper only; the calling test goes on after it.
        ASSERT_GE(child, 0);
        if (child == 0) {
            gf_closeLogForTest();
            // The loop has no end, so the child never returns into the test framework or the
            // fixture's clean-up. Kill 0 starts at version 200 and kill 1 at 300, apart from the
            // versions 0 and 1 saved by the parent.
            for (int v = 100 * (kill + 2);; ++v)
                save(v);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        // Waiting until the child is gone means that nothing writes to the files any more when
        // check() reads them.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that had exited by itself would still accept the signal without an error, as it
        // has not been waited for yet; its status shows the difference.
        ASSERT_TRUE(WIFSIGNALED(status));
        check();
    }
}

// Besides the time, this leaves a complete version 1 on disk, so even a kill before the child's
// first save finds a whole file.
template <typename Save>
std::chrono::microseconds lf_timeOneSave(Save save)
{
    const auto t0 = std::chrono::steady_clock::now();
    save(1);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
}

// Points the global data folder and parameters path into the test's temporary folder and puts them
// back afterwards, so that saves stay away from the real files and later tests see the old paths.
class SaveFaults : public test::StateTest<gf_resetAirportsState> {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        oldData_ = g_dataFolder;
        oldParameters_ = g_parametersPath;
        g_dataFolder = dir / "data";
        g_parametersPath = g_dataFolder / "parameters.xml";
        fs::create_directories(g_dataFolder);
        fs::create_directories(dir / "output");
    }
    void TearDown() override
    {
        g_dataFolder = oldData_;
        g_parametersPath = oldParameters_;
        StateTest::TearDown();
    }
    fs::path liveriesFile() const { return dir / g_liveriesScannedPath; }

    fs::path oldData_;
    fs::path oldParameters_;
};

TEST_F(SaveFaults, KilledAtRandomMomentsOfItsSavesEveryFileIsOldOrNewAndLoads)
{
    lf_setVersion(0);
    gf_saveParameters(false);
    lf_writeLiveriesScanned();
    std::size_t fullElements = 0;
    // The number of parameters is taken from an undisturbed save, so it follows the program's
    // table when parameters are added. The returned versions are not needed here.
    lf_versionsInParameters(g_parametersPath, fullElements);
    // Rules out a baseline of 0 from an unloadable file, against which a broken file would later
    // compare as equal.
    ASSERT_GT(fullElements, 60u);

    // How long one round of saves takes here, so that the kills fall inside the saves.
    const auto t0 = std::chrono::steady_clock::now();
    // Setting the version is timed too, because the child spends that time in every round. The
    // files already exist, as they do in the child's loop.
    lf_setVersion(1);
    gf_saveParameters(false);
    lf_writeLiveriesScanned();
    const auto round = std::chrono::steady_clock::now() - t0;

    constexpr int kKills = 25;
    int leftovers = 0;
    // The child saves one version after another, with whole and single saves, until it is killed.
    const auto save = [](int v) {
        lf_setVersion(v);
        gf_saveParameters(false);
        lf_writeLiveriesScanned();
        // Keeps the value between 10000 and 10999: version 200 gives 10200, version 2650 gives
        // 10650. It writes parameters.xml again with the same folder version, so the file still
        // holds one version.
        PORT_NUMBER.setAndSave(fmt::format("{}", 10000 + v % 1000));
    };
    lf_killDuringSaves(kKills, 20261219, std::chrono::duration_cast<std::chrono::microseconds>(round), save, [&] {
        std::size_t elements = 0;
        const auto parameterVersions = lf_versionsInParameters(g_parametersPath, elements);
        // One version means nothing was mixed, and the full count below means nothing was cut off
        // or unloadable; neither check is enough alone.
        EXPECT_EQ(parameterVersions.size(), 1u) << *parameterVersions.begin();
        EXPECT_EQ(elements, fullElements);
        int liveries = 0;
        const auto liveryVersions = lf_versionsInLiveries(liveriesFile(), liveries);
        EXPECT_EQ(liveryVersions.size(), 1u) << *liveryVersions.begin();
        EXPECT_EQ(liveries, kLiveries);
        // Has to be counted before the reads below, which remove the leftovers.
        leftovers +=
            static_cast<int>(lf_temporaryFiles(g_dataFolder).size() + lf_temporaryFiles(dir / "output").size());

        // The next start: both files load, and what the killed saves left is gone.
        EXPECT_FALSE(gf_readParameters()) << "parameters.xml did not load";
        EXPECT_NO_THROW(lf_readLiveriesScanned());
        EXPECT_EQ(liveryList.size(), static_cast<std::size_t>(kLiveries));
        EXPECT_TRUE(lf_temporaryFiles(g_dataFolder).empty());
        EXPECT_TRUE(lf_temporaryFiles(dir / "output").empty());
    });
    // Not asserted (it depends on the machine's timing), but shown: how many kills fell inside a write.
    std::printf("%d of %d kills left a temporary file behind\n", leftovers, kKills);
}

TEST_F(SaveFaults, KilledWhileSavingTheParkAirportsListItIsOldOrNewAndWhole)
{
    lf_writeParkAirportsList();
    const auto round = lf_timeOneSave(lf_saveParkAirportVersion);
    // Shows the list whole and sorted before the first kill, so a fault reported later comes from
    // a killed save.
    ASSERT_EQ(lf_parkAirportsListFault(), "");
    int leftovers = 0;
    lf_killDuringSaves(50, 20261220, round, lf_saveParkAirportVersion, [&] {
        EXPECT_EQ(lf_parkAirportsListFault(), "");
        leftovers += static_cast<int>(lf_temporaryFiles(g_myParkAirportsPath.parent_path()).size());
        // Clears the folder after each kill; otherwise a leftover would be counted again in every
        // following round.
        gf_removeLeftoverSaves(g_myParkAirportsPath.parent_path());
    });
    std::printf("%d of 50 kills left a temporary file behind\n", leftovers);
    parkAirports.clear();
}

TEST_F(SaveFaults, KilledWhileSavingALearnedFileItIsOldOrNewAndTheNextSaveRemovesTheLeftovers)
{
    const fs::path learned = g_learnedFolder / "stock" / "LSZH.xml";
    fs::create_directories(learned.parent_path());
    const auto save = [&](int v) { gf_writeAirportFile(lf_learnedAirport(v), learned, kApfLearned, 6); };
    const auto round = lf_timeOneSave(save);
    // Nothing is cleaned between these kills, so leftovers can pile up for the single save at the
    // end to remove.
    lf_killDuringSaves(25, 20261221, round, save, [&] {
        int stands = 0;
        const auto versions = lf_versionsInAirportFile(learned, stands);
        EXPECT_EQ(versions.size(), 1u) << *versions.begin();
        EXPECT_EQ(stands, 200);
    });
    std::printf("25 kills left %zu temporary files behind\n", lf_temporaryFiles(learned.parent_path()).size());

    // Leaving the park airport saves its learned file: what the killed saves left goes first.
    parkAirport.icao = "LSZH";
    // The publisher "stock" and the code LSZH match the folder and name of the learned path, so
    // the save below concerns the same file the kills hit.
    parkApfInfo = ParkApfInfo{};
    parkApfInfo.name = "Zurich";
    parkApfInfo.publisher = "stock";
    // The temporary airport lives until the loop ends, because the range refers to a member of it;
    // its stands can therefore be moved out.
    for (FullStand& s : lf_learnedAirport(3).stands)
        gf_appendStand(std::move(s));
    lf_saveParkAirportFile();
    EXPECT_TRUE(lf_temporaryFiles(learned.parent_path()).empty());
    EXPECT_TRUE(fs::exists(learned));
}

// A small file system of its own that the test fills up (root only: mounting needs it).
class FullDisk {
public:
    explicit FullDisk(const fs::path& where) : where_(where)
    {
        fs::create_directories(where_);
        // The 4 MB must hold all files of version 1 and, after release(), new copies beside the
        // old ones. Raising kLiveries or kFolderTextBytes can break that.
        mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=4m") == 0;
    }
    ~FullDisk()
    {
        // The lazy unmount succeeds even if something still uses the folder, and it must come
        // before the temporary folder around it is deleted.
        if (mounted_)
            ::umount2(where_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Fills what is left with one file.
    void fill() const
    {
        // Call this only when mounted() is true: without the mount the folder lies on the real
        // disk, and the loop would fill that. It ends at the first block that cannot be written
        // completely.
        FILE* f = std::fopen((where_ / "filler").c_str(), "wb");
        const std::string block(4096, 'x');
        while (f && std::fwrite(block.data(), 1, block.size(), f) == block.size()) { }
        if (f)
            std::fclose(f);
    }
    void release() const { fs::remove(where_ / "filler"); }

private:
    fs::path where_;
    bool mounted_ = false;
};

TEST_F(SaveFaults, AFullDiskLosesNothingAndSaysSoInTheLog)
{
    const FullDisk disk(dir / "disk");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    g_dataFolder = dir / "disk";
    g_parametersPath = g_dataFolder / "parameters.xml";
    // Relative paths such as output/LiveriesScanned.xml now lead to the small disk. Declared after
    // disk, this object goes first and leaves the folder before the unmount.
    const test::ScopedCwd inDisk(dir / "disk");
    fs::create_directories("output");
    const fs::path learned = g_learnedFolder / "stock" / "LSZH.xml";
    fs::create_directories(learned.parent_path());

    lf_setVersion(1);
    gf_saveParameters(false);
    lf_writeLiveriesScanned();
    ASSERT_TRUE(gf_writeAirportFile(lf_learnedAirport(1), learned, kApfLearned, 6));
    lf_writeParkAirportsList();
    const std::string parkAirportsBefore = test::readFileBytes(g_myParkAirportsPath);
    const std::string parametersBefore = test::readFileBytes(g_parametersPath);
    const std::string liveriesBefore = test::readFileBytes(g_liveriesScannedPath);
    const std::string learnedBefore = test::readFileBytes(learned);

    disk.fill();
    // From here memory holds version 2 while the disk keeps version 1.
    lf_setVersion(2);
    gf_saveParameters(false);
    lf_writeLiveriesScanned();
    PORT_NUMBER.setAndSave("10800");
    EXPECT_FALSE(gf_writeAirportFile(lf_learnedAirport(2), learned, kApfLearned, 6));
    lf_saveParkAirportVersion(2);
    // Compared as a bool, so a failure does not print both lists of 3,001 lines.
    EXPECT_TRUE(test::readFileBytes(g_myParkAirportsPath) == parkAirportsBefore) << "my_park_airports.txt changed";
    EXPECT_TRUE(lf_temporaryFiles(g_myParkAirportsPath.parent_path()).empty());
    // The status text expected is that of the save that failed last, so this check belongs right
    // behind it.
    EXPECT_EQ(g_mainWindow.statusText,
              fmt::format("Saving {} failed: write: No space left on device", g_myParkAirportsPath.string()));

    EXPECT_EQ(test::readFileBytes(g_parametersPath), parametersBefore);
    EXPECT_EQ(test::readFileBytes(g_liveriesScannedPath), liveriesBefore);
    EXPECT_EQ(test::readFileBytes(learned), learnedBefore);
    // A failed save has to remove its own partly written file as well, not leave it for the next
    // start.
    EXPECT_TRUE(lf_temporaryFiles(g_dataFolder).empty());
    EXPECT_TRUE(lf_temporaryFiles("output").empty());
    EXPECT_TRUE(lf_temporaryFiles(learned.parent_path()).empty());
    const std::string log = logText();
    EXPECT_NE(log.find(fmt::format("==> Saving {} failed: write: No space left on device", g_parametersPath.string())),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("==> Saving output/LiveriesScanned.xml failed: write: No space left on device"),
              std::string::npos);
    EXPECT_NE(log.find("==> Failed to save 20000 liveries in output/LiveriesScanned.xml"), std::string::npos);
    EXPECT_NE(log.find(fmt::format("==> saving: {} failed", g_parametersPath.string())), std::string::npos);
    EXPECT_NE(log.find(fmt::format("==> Saving {} failed: write: No space left on device", learned.string())),
              std::string::npos);
    // The change of stand is logged although the file could not be written and still says v0.
    EXPECT_NE(log.find("my_park_airports.txt:LSZH,v2 updated stand"), std::string::npos);
    EXPECT_NE(log.find(fmt::format("==> Saving {} failed: write: No space left on device",
                                   g_myParkAirportsPath.string())),
              std::string::npos);

    // Room again: the next saves go through.
    disk.release();
    // The version is not set again: finding v2 in the files shows that the failed saves left the
    // data in memory intact.
    gf_saveParameters(false);
    lf_writeLiveriesScanned();
    int liveries = 0;
    EXPECT_EQ(lf_versionsInLiveries(g_liveriesScannedPath, liveries), (std::set<std::string>{"v2"}));
    std::size_t elements = 0;
    EXPECT_EQ(lf_versionsInParameters(g_parametersPath, elements), (std::set<std::string>{"v2"}));
    EXPECT_TRUE(gf_writeAirportFile(lf_learnedAirport(2), learned, kApfLearned, 6));
    int stands = 0;
    EXPECT_EQ(lf_versionsInAirportFile(learned, stands), (std::set<std::string>{"v2"}));
    EXPECT_EQ(stands, 200);
    // This is the first park list save to succeed in this test, so it also brings the list into
    // the sorted order the check wants.
    lf_saveParkAirportVersion(3);
    EXPECT_EQ(lf_parkAirportsListFault(), "");
    parkAirports.clear();
}

} // namespace
} // namespace qrv
