// The worker task for one aircraft.cfg or sim.cfg file, on real files and on our own fixtures.
#include "liveries/cfg_file_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fmt/format.h>
#include <future>
#include <thread>

#include "foundation/text_file.h"
#include "scan_fixture.h"

namespace qrv {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// The two roots hold one folder per case, each with its own aircraft.cfg. Real files are copied
// before a scan, because the tests put model, texture and .air entries beside them; the fixtures
// are scanned where they stand.
const std::filesystem::path kRealFiles = std::filesystem::path(MARELBY_SHARED_DATA) / "aircraft-cfg";
const std::filesystem::path kFixtures = std::filesystem::path(MARELBY_TEST_DATA) / "aircraft_cfg";

// A scan gives its result in two ways: the returned records, and the report collections the task
// fills on the side. The helpers prepare files below dir and run the task, and the tests then
// compare both.
class FileScan : public test::ScanFixture {
protected:
    // Runs the task the way the scan does: counted, on a thread of its own, the result through a future.
    std::list<LiveryData> scan(const std::filesystem::path& path, std::uint32_t ordinal = 1)
    {
        // The caller counts the worker before the thread exists and the task itself takes the
        // count back. Comparing with the earlier value, not with zero, keeps the check independent
        // of what was counted before.
        const std::int32_t before = g_activeWorkers.load();
        ++g_activeWorkers;
        // The thread is detached, so the lambda takes copies of ordinal and path; a reference into
        // this call would depend on the caller still waiting.
        std::packaged_task<std::list<LiveryData>()> task([=] { return lf_searchLiveriesinFile(ordinal, path); });
        std::future<std::list<LiveryData>> future = task.get_future();
        std::thread(std::move(task)).detach();
        // Wait comes before get because get rethrows what the task threw. This way the count is
        // also checked after a failed scan. The count must be back when the future becomes ready,
        // so the task has to lower it before it returns or throws.
        future.wait();
        EXPECT_EQ(g_activeWorkers.load(), before) << path;
        return future.get();
    }
    std::filesystem::path writeCfg(const std::filesystem::path& rel, const std::string& text)
    {
        // rel must be a relative path: joining an absolute one would replace dir and write outside
        // it. Existing parent folders are no error, so several files can go into the same folder.
        const std::filesystem::path path = dir / rel;
        std::filesystem::create_directories(path.parent_path());
        test::writeFileBytes(path, text);
        return path;
    }
    std::filesystem::path copyReal(const std::string& name)
    {
        // Only the cfg is copied. The model and texture folders it names stay absent until a test
        // creates them, which is how a test decides which liveries count as installed. Copying the
        // same name twice in one test would throw, as the target then exists.
        const std::filesystem::path folder = dir / "lf" / name;
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(kRealFiles / name / "aircraft.cfg", folder / "aircraft.cfg");
        return folder;
    }
    static std::vector<std::string> titles(const std::list<LiveryData>& records)
    {
        std::vector<std::string> out;
        for (const LiveryData& r : records) {
            out.push_back(r.title);
        }
        return out;
    }
};

TEST_F(FileScan, RealFilesAreReadWithoutAnException)
{
    // The A318: liveries at the top, [GENERAL] with a corrected type 20 sections later, 50 camera
    // sections with titles of their own. Two of its three liveries are installed.
    std::filesystem::path folder = copyReal("01-a318-fsx-parking-codes");
    // Folders for two liveries only. The third section names model.A318EliteCJ, which is not
    // created, so it ends as a report line instead of a record.
    for (const char* d : {"model.BA_GEUNA", "texture.BA_GEUNA", "model.AF_FGUGA", "texture.AF_FGUGA"}) {
        std::filesystem::create_directories(folder / d);
    }
    // An empty file is enough here: both records are expected although the .air file has no
    // content.
    test::writeFileBytes(folder / "A318.air", "");
    std::list<LiveryData> r = scan(folder / "aircraft.cfg", 2);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r.front(), (LiveryData{"BAW", "A318", "Aerosoft A318 professional BRITISH AIRWAYS G-EUNA", "G-EUNA", 0,
                                     false}));
    // The ordinal is checked by itself, as the expected record above is never given a 2. Scanning
    // with 2 instead of the default 1 shows that the argument reaches the record.
    EXPECT_EQ(r.front().lfolderOrdinal, 2u);
    EXPECT_EQ(r.back(), (LiveryData{"AFR", "A318", "Aerosoft A318 professional AIR FRANCE F-GUGA", "F-GUGA", 0, false}));
    EXPECT_EQ(fixLines.snapshot(), std::vector<std::string>{"Model fix: A318CFM found in " +
                                                            (folder / "aircraft.cfg").string() + " changed into A318"});
    EXPECT_EQ(incompleteSections.snapshot(),
              std::list<std::string>{(folder / "model.A318EliteCJ").string() +
                                     " or related path does not exist: [FLTSIM.2]"});

    // The BAe 146, MSFS format: quoted values with ";" comments. The data base corrects its quoted type;
    // every one of its eleven sections is then incomplete and says so.
    lf_clearScanCollections();
    // Reports add up over the scans of one test, so they are cleared before each real file;
    // otherwise the exact lists and sizes below would include those of the file before.
    folder = copyReal("02-bae146-200-msfs");
    EXPECT_TRUE(scan(folder / "aircraft.cfg").empty());
    const std::list<std::string> incomplete = incompleteSections.snapshot();
    // Sections 0 to 10 make eleven. Each must give both lines, so a missing folder does not stop
    // the airline check of the same section.
    for (int n = 0; n <= 10; ++n) {
        const std::string header = "[FLTSIM." + std::to_string(n) + "]";
        EXPECT_THAT(incomplete, Contains(HasSubstr(" or related path does not exist: " + header)));
        EXPECT_THAT(incomplete, Contains(HasSubstr(header + " icao_airline is missing")));
    }
    EXPECT_EQ(invalidAirlineCodes.lines.size(), 11u);
    // The report shows the value as it stands in the file, with its quotes and the text after the
    // semicolon.
    EXPECT_THAT(invalidAirlineCodes.snapshot(),
                Contains("\"\" ; Comma separated and may be as small as one character each in " +
                         (folder / "aircraft.cfg").string() + " [FLTSIM.0]"));

    // The Jodel, Windows-1252 with tabs: no airline codes, so the registrations decide.
    lf_clearScanCollections();
    folder = copyReal("03-jodel-dr1050-tabs-latin1");
    // An empty value after model= or texture= stands for a folder whose name ends in the dot,
    // hence "model." and "texture." here.
    for (const char* d : {"model.", "texture.", "texture.FPJKG", "texture.TFULV"}) {
        std::filesystem::create_directories(folder / d);
    }
    test::writeFileBytes(folder / "DLA_Jodel_DR-1050.air", "");
    r = scan(folder / "aircraft.cfg");
    EXPECT_EQ(r, (std::list<LiveryData>{{"AFR", "DR10", "Jodel DR-1050", "FGDLA", 0, false},
                                        {"PVT", "DR10", "Jodel DR-1050 F-PJKG", "F-PJKG", 0, false},
                                        {"PVT", "DR10", "Jodel DR-1050 TF-ULV", "TFULV", 0, false}}));

    // The Bell 407: its quoted type is unknown, so the file yields nothing.
    lf_clearScanCollections();
    folder = copyReal("04-bell407-helicopter-msfs");
    EXPECT_TRUE(scan(folder / "aircraft.cfg").empty());
    // The code is padded to 16 columns before " in ": the quoted type has 11 characters and gets 5
    // spaces, and XXXX in a later test gets 12.
    EXPECT_EQ(invalidModelCodes.snapshot(),
              std::list<std::string>{"\"Model 407\"      in " + (folder / "aircraft.cfg").string()});
    EXPECT_TRUE(incompleteSections.lines.empty());
}

TEST_F(FileScan, Encodings)
{
    // Expected texts are UTF-8 whatever the file's encoding: the o with diaeresis becomes C3 B6,
    // and the Windows-1252 euro sign, one byte in the file, becomes E2 82 AC.
    std::list<LiveryData> r = scan(kFixtures / "utf16le_bom" / "aircraft.cfg");
    EXPECT_EQ(r, (std::list<LiveryData>{{"DLH", "B738", "Boeing 737-800 Lufthansa K\xC3\xB6ln", "D-ABKA", 0, false},
                                        {"KLM", "B738", "Boeing 737-800 KLM \xC3\x85lesund", "", 0, false}}));
    r = scan(kFixtures / "win1252" / "aircraft.cfg");
    // The literal is split after \xA9 because a hex escape takes in every hex digit that follows,
    // and the next letter, e, is one.
    EXPECT_EQ(r, (std::list<LiveryData>{
                     {"AFR", "A320", "Airbus A320 Air France \xC3\x89lys\xC3\xA9" "e \xE2\x82\xAC", "F-GKXA", 0, false},
                     {"EIN", "A320", "Airbus A320 Aer Lingus Sl\xC3\xA1inte", "", 0, false}}));
    EXPECT_TRUE(incompleteSections.lines.empty());
}

TEST_F(FileScan, ReadOnceGivesTheLinesOfDetectingAndReading)
{
    // Every encoding of the real files and fixtures: one read, the encoding told from its bytes.
    std::vector<std::filesystem::path> files;
    for (const auto& folder : {kRealFiles, kFixtures})
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (std::filesystem::exists(entry.path() / "aircraft.cfg")) files.push_back(entry.path() / "aircraft.cfg");
    // Without this check a wrong data path or an empty folder would let the loop below pass with
    // nothing compared.
    ASSERT_GE(files.size(), 6u);
    for (const auto& path : files) {
        std::vector<std::string> once;
        std::vector<std::string> twice;
        ASSERT_EQ(lf_readCfgLines(path, once), CfgRead::read) << path;
        ASSERT_TRUE(gf_readLinesAsUtf8(gf_detectCharset(path), path, twice)) << path;
        EXPECT_EQ(once, twice) << path;
    }
    std::vector<std::string> lines;
    // The result tells a file that is not there from one that is there but cannot be decoded. In
    // the second case below, the byte order mark FF FE is followed by a single byte, half of a
    // 16-bit unit.
    EXPECT_EQ(lf_readCfgLines(dir / "gone" / "aircraft.cfg", lines), CfgRead::missing);
    test::writeFileBytes(dir / "odd.cfg", std::string("\xFF\xFEx", 3)); // UTF-16 of an odd size
    EXPECT_EQ(lf_readCfgLines(dir / "odd.cfg", lines), CfgRead::failed);
}

TEST_F(FileScan, GapsRepeatedNumbersAndDuplicateKeys)
{
    const std::filesystem::path folder = kFixtures / "gaps_duplicates";
    const std::list<LiveryData> r = scan(folder / "aircraft.cfg");
    EXPECT_EQ(r, (std::list<LiveryData>{{"KLM", "B738", "Gaps KLM one", "", 0, false},
                                        {"KLM", "B738", "Gaps KLM cargo", "PH-CKA", 0, true}}));
    const std::list<std::string> incomplete = incompleteSections.snapshot();
    const std::string f = folder.string();
    // Whole lines are compared, so the wording counts: the atc_id line has commas around the
    // header and the others do not. Other report lines may be present as well.
    for (const std::string& line : {f + " [fltsim.5] has more than one title key",
                                    f + ", [fltsim.2], has more than one atc_id key",
                                    f + " [fltsim.5] title 'Gaps KLM one' already exists",
                                    f + " [fltsim.9] has more than one atc_parking_types key",
                                    f + " [fltsim.12] has more than one atc_parking_codes key"}) {
        EXPECT_THAT(incomplete, Contains(line));
    }
}

TEST_F(FileScan, TypeOfTheFile)
{
    // The empty model= goes with the folder "model.", sim=b738 with b738.air and texture=klm with
    // "texture.klm". Both sections are therefore complete, and the type alone decides the outcome.
    const std::string sections = "[fltsim.0]\ntitle=One\natc_parking_codes=KLM\nmodel=\nsim=b738\ntexture=klm\n"
                                 "[fltsim.1]\ntitle=Two\natc_parking_codes=KLM\nmodel=\nsim=b738\ntexture=klm\n";
    makeFolder("lf/a", {"model.", "texture.klm"}, {"b738.air"});
    makeFolder("lf/b", {"model.", "texture.klm"}, {"b738.air"});
    // atc_model may stand in a livery section; the first non-empty one counts.
    EXPECT_EQ(titles(scan(writeCfg("lf/a/aircraft.cfg",
                                   "[fltsim.0]\ntitle=First\natc_parking_codes=KLM\nmodel=\nsim=b738\ntexture=klm\n"
                                   "[fltsim.1]\natc_model=\natc_model=B738\ntitle=Second\natc_parking_codes=KLM\n"
                                   "model=\nsim=b738\ntexture=klm\n  [General]\ntitle=Third\n"))),
              (std::vector<std::string>{"First", "Second"}));

    EXPECT_TRUE(scan(writeCfg("lf/b/aircraft.cfg", sections)).empty());
    EXPECT_EQ(invalidCfgFiles.snapshot(),
              std::list<std::string>{"Line atc_model= is missing in [General] section of " +
                                     (dir / "lf/b/aircraft.cfg").string()});

    EXPECT_TRUE(scan(writeCfg("lf/b/sim.cfg", "[General]\natc_model=XXXX\n" + sections)).empty());
    EXPECT_EQ(invalidModelCodes.snapshot(),
              std::list<std::string>{"XXXX             in " + (dir / "lf/b/sim.cfg").string()});

    // No header and no type: listed in both.
    EXPECT_TRUE(scan(writeCfg("lf/c/aircraft.cfg", "[General]\natc_type=X\n")).empty());
    EXPECT_EQ(emptyCfgFiles.snapshot(), std::list<std::string>{(dir / "lf/c/aircraft.cfg").string()});
    // One line comes from lf/b/aircraft.cfg and one from this file. The unknown XXXX is listed
    // under the model codes only.
    EXPECT_EQ(invalidCfgFiles.lines.size(), 2u);
}

TEST_F(FileScan, SectionEnds)
{
    makeFolder("lf/a", {"model.", "texture.klm"}, {"b738.air"});
    // A "[" within the first six columns ends the section; later in a line it is part of a value.
    const std::list<LiveryData> r = scan(writeCfg("lf/a/aircraft.cfg", "[General]\natc_model=B738\n"
                                                                        "[fltsim.0]\ntitle=One\n"
                                                                        "description=see [notes]\n"
                                                                        "atc_parking_codes=KLM\nmodel=\nsim=b738\n"
                                                                        "texture=klm\n"
                                                                        "  [General]\natc_parking_codes=DLH\n"));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.front().airl, "KLM");
}

TEST_F(FileScan, UnusableFilesKeepTheCount)
{
    // The empty list is only half of the check: scan also compares the worker count after each of
    // these early ends.
    EXPECT_TRUE(scan(dir / "lf/missing/aircraft.cfg").empty());

    // A UTF-16 file with an unpaired surrogate cannot be read.
    const std::filesystem::path bad = writeCfg("lf/bad/aircraft.cfg", std::string("\xFF\xFE\x00\xD8[\x00", 6));
    EXPECT_TRUE(scan(bad).empty());
    EXPECT_THAT(log(), HasSubstr("! Failed reading " + bad.string()));

    EXPECT_TRUE(scan(writeCfg("lf/c/aircraft.cfg", "[fltsim.10001]\n")).empty());
    // The last file has a section header but no type line. A size of 1 also shows that the missing
    // and the unreadable file added nothing here.
    EXPECT_EQ(invalidCfgFiles.lines.size(), 1u);
}

TEST_F(FileScan, ExceptionReachesTheFutureAndTheCountIsBack)
{
    const std::filesystem::path folder = makeFolder("lf/a", {"texture.klm"}, {"b738.air"});
    // The link points to itself, so looking up model.loop fails with an error instead of a plain
    // "not found". model=loop below leads the task to it.
    std::filesystem::create_symlink("model.loop", folder / "model.loop");
    const std::filesystem::path cfg =
        writeCfg("lf/a/aircraft.cfg", "[General]\natc_model=B738\n[fltsim.0]\ntitle=A\natc_parking_codes=KLM\n"
                                      "model=loop\nsim=b738\ntexture=klm\n");
    // The exception crosses the thread through the future and comes out of get, after scan has
    // compared the count. The log line is written as well; its "filesystem error" is the standard
    // library's own wording.
    EXPECT_THROW(scan(cfg), std::filesystem::filesystem_error);
    EXPECT_THAT(log(), HasSubstr("! Exception in lf_searchLiveriesinFile " + cfg.string() + ": filesystem error"));
}

TEST_F(FileScan, HundredThousandCharacterLines)
{
    makeFolder("lf/a", {"model.", "texture.klm"}, {"b738.air"});
    // The title has 100005 characters and must come back whole, without the spaces around "=" and
    // at the end of the line. The other long lines, a comment full of "=" and a value behind
    // 100000 spaces, must not disturb the section.
    const std::string longTitle = "Long " + std::string(100000, 'x');
    const std::list<LiveryData> r =
        scan(writeCfg("lf/a/aircraft.cfg", "[General]\natc_model=B738\n// " + std::string(100000, '=') +
                                               "\n[fltsim.0]\ntitle = " + longTitle + "  \ndescription=" +
                                               std::string(100000, ' ') + "y\natc_parking_codes=KLM\n"
                                               "model=\nsim=b738\ntexture=klm\n"));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.front().title, longTitle);
}

// Many files on eight workers at once, every file offering the same titles: each title is taken once,
// every report line arrives, and the count ends at zero.
TEST_F(FileScan, EightWorkersShareTitlesAndReports)
{
    constexpr int kFiles = 64;
    constexpr int kSharedTitles = 20;
    // All 64 files lie in this one folder, so each shared section is complete in every file and
    // only the title decides who gets it.
    makeFolder("lf/shared", {"model.", "texture.klm"}, {"b738.air"});
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < kFiles; ++i) {
        std::string text = "[General]\natc_model=B738W\n";
        for (int t = 0; t < kSharedTitles; ++t) {
            text += fmt::format("[fltsim.{}]\ntitle=Shared {}\natc_parking_codes=KLM\nmodel=\nsim=b738\ntexture=klm\n",
                                t, t);
        }
        // Section 99 has a title of its own but an unknown airline and no model, sim or texture.
        // It gives no record, one line on the airline code and two on the incomplete section.
        text += "[fltsim.99]\ntitle=Own " + std::to_string(i) + "\natc_parking_codes=XYZ\n";
        paths.push_back(writeCfg(fmt::format("lf/shared/aircraft{}.cfg", i), text));
    }
    // Filled before the first thread starts, as the workers rely on it to turn B738W into B738.
    // Each file then reports one fix.
    dbaseFixes.emplace("B738W", "B738");
    g_workerLimit = 8;
    std::vector<std::future<std::list<LiveryData>>> futures;
    for (const std::filesystem::path& path : paths) {
        // Only this thread raises the count and workers only lower it, so between this check and
        // the increment it cannot pass 8. Raising it inside the new thread would let the loop
        // start too many.
        while (g_activeWorkers.load() >= g_workerLimit) {
            std::this_thread::yield();
        }
        ++g_activeWorkers;
        std::packaged_task<std::list<LiveryData>()> task([path] { return lf_searchLiveriesinFile(1, path); });
        futures.push_back(task.get_future());
        std::thread(std::move(task)).detach();
    }
    std::vector<std::string> found;
    // Futures are read in the order of starting, not of finishing. Which file wins a title changes
    // from run to run, so only the titles are collected.
    for (auto& future : futures) {
        for (const LiveryData& r : future.get()) {
            found.push_back(r.title);
        }
    }
    // A worker that did not give its count back would keep the test in this loop.
    while (g_activeWorkers.load() > 0) {
        std::this_thread::yield();
    }
    // unique compares neighbours only, so the titles are sorted first; it returns end when no two
    // are equal.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found.size(), static_cast<std::size_t>(kSharedTitles));
    EXPECT_EQ(std::unique(found.begin(), found.end()), found.end());
    EXPECT_EQ(fixLines.lines.size(), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(invalidAirlineCodes.lines.size(), static_cast<std::size_t>(kFiles));
    // 64 files offer 20 titles, 1280 in all. 20 are taken and 1260 reported as already existing;
    // section 99 adds 2 for each file, 128, which makes 1388.
    EXPECT_EQ(incompleteSections.lines.size(), static_cast<std::size_t>(kFiles * kSharedTitles - kSharedTitles + kFiles * 2));
}

TEST(PathText, InvalidBytesAreReplaced)
{
    EXPECT_EQ(lf_pathUtf8(""), "");
    EXPECT_EQ(lf_pathUtf8("/lf/K\xC3\xB6ln/aircraft.cfg"), "/lf/K\xC3\xB6ln/aircraft.cfg");
    // F6 alone is not valid UTF-8 and becomes EF BF BD, the replacement character U+FFFD. The
    // letters after it are kept, so one bad byte costs one character.
    EXPECT_EQ(lf_pathUtf8("/lf/K\xF6ln"), "/lf/K\xEF\xBF\xBDln");
}

} // namespace
} // namespace qrv
