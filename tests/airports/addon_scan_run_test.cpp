// The whole add-on airports scan in a program folder: real scenery files in the afolders, the scan log
// file, the user folders, and the airports still to be learned with "tblo.zip" read back.
#include "airports/addon_scan.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include "airports/addon_scan_log.h"
#include "airports/airport_file.h"
#include "airports/airports_table.h"
#include "airports/scan_written_files.h"
#include "airports/state_reset.h"
#include "airports/tblo.h"
#include "dbase/dbase.h"
#include "foundation/error.h"
#include "foundation/parameter_table.h"
#include "foundation/stop.h"
#include "foundation/text_file.h"
#include "foundation/window_state.h"
#include "liveries/scan_reports.h"
#include "platform/ui/headless.h"
#include "support/state_test.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::UnorderedElementsAre;

// Runs the add-on scan from end to end in a folder of its own and checks what it leaves behind.
// The fixture builds the program folders, a headless user interface and small airport tables. A
// test then copies real scenery below an add-on folder, points an afolder parameter at it and
// calls scan(). The results are read back from the log, the two user folders, "tblo" and its zip.
// Some tests scan repeatedly on the same folder, so each step there depends on the files the
// previous one left.
const fs::path kRealFolder = fs::path(MARELBY_SHARED_DATA) / "bgl";

// Entry name -> bytes of a zip file.
std::map<std::string, std::string> lf_readZip(const fs::path& path)
{
    std::map<std::string, std::string> entries;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    // An archive that cannot be opened gives an empty map, so a missing or broken zip shows up as
    // missing entries and not as a crash.
    if (archive == nullptr)
        return entries;
    for (zip_int64_t k = 0; k < zip_get_num_entries(archive, 0); ++k) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(k), 0, &stat);
        // stat.size is the uncompressed size, which is also what zip_fread delivers.
        std::string bytes(stat.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(k), 0);
        zip_fread(file, bytes.data(), bytes.size());
        zip_fclose(file);
        // The name belongs to the archive and is copied into the key before zip_close. The map
        // sorts by name, so the order inside the zip is not visible to callers.
        entries[stat.name] = bytes;
    }
    zip_close(archive);
    return entries;
}

// Tests use relative paths such as "tblo/tblo.zip" for the code under test and dir / "tblo" for
// their own checks. Both mean the same place, so the working directory has to be dir while a test
// runs.
class AddonScanRun : public test::StateTest<gf_resetAirportsState> {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        // The data folder and the worker limit are global and outlive the test; the old values are
        // kept here for TearDown to put back.
        oldDataFolder_ = g_dataFolder;
        fs::create_directories(dir / "data");
        gf_setDataFolder(dir / "data");
        for (const char* folder : {"output/info", "airports/my_ORBX", "airports/my_thirdparty"})
            fs::create_directories(dir / folder);
        ui_ = std::make_shared<ui::HeadlessUi>();
        // The backend has to be in place before the window, the checkbox and the button are
        // created, because they are looked up in ui_ afterwards.
        ui::setBackend(ui_);
        g_mainWindow.hWnd = ui::createTopWindow("test", ui::Rect{0, 0, 880, 600});
        SCAN_AIRPORTS.value = true;
        SCAN_AIRPORTS.createCheckbox(g_mainWindow.hWnd.load(), 5);
        g_tbloButton.createButton(g_mainWindow.hWnd.load(), 10, 40);
        // Forgets what creating the controls recorded, so that counts such as the number of
        // message boxes cover the scans alone.
        ui_->clearRecords();
        oldLimit_ = g_workerLimit;
        g_workerLimit = 2;

        for (const char* code : {"LEAB", "LEAR", "LEAV", "MINE"})
            rtAirportCodes.insert(code);
        // The folder name "SomePub" stands for "Some Publisher". The entry "LEAR10" is an airport
        // code followed by the number of archived positions, here 10, which the first test sees
        // again in the scan log. LEAB is known as a simaddon airport, and LEAV has no archived
        // entry at all.
        dbasePublishers = {{"Some Publisher", "SomePub"}};
        dbaseThirdparties = {{"Some Publisher", {"LEAR10"}}};
        dbaseSimaddons = {"LEAB"};
    }
    void TearDown() override
    {
        // The globals still hold handles of this test's headless windows. They are reset before
        // the backend goes, so the next test does not meet a handle of a window that no longer
        // exists.
        SCAN_AIRPORTS.window = ui::kNoWindow;
        g_tbloButton.window = ui::kNoWindow;
        g_mainWindow.hWnd = ui::kNoWindow;
        ui::setBackend(nullptr);
        g_workerLimit = oldLimit_;
        gf_setDataFolder(oldDataFolder_);
        StateTest::TearDown();
    }

    void write(const fs::path& relative, std::string_view bytes)
    {
        // Parent folders are made on the way, which also lets a test put a folder where a file is
        // expected, as with "tblo/tblo.zip/inside.txt".
        fs::create_directories((dir / relative).parent_path());
        test::writeFileBytes(dir / relative, bytes);
    }
    fs::path copyReal(const char* file, const fs::path& to)
    {
        fs::create_directories((dir / to).parent_path());
        // copy_file throws when the target exists, so a test can copy to each target once only.
        fs::copy_file(kRealFolder / file, dir / to);
        return dir / to;
    }
    std::vector<std::string> filesIn(const fs::path& folder)
    {
        std::vector<std::string> names;
        // Lists one level, with subfolders among the names, and throws if the folder does not
        // exist. Tests for a missing folder therefore use fs::exists.
        for (const auto& entry : fs::directory_iterator(dir / folder))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified; sorting lets the tests compare with ElementsAre.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> scanLogFile()
    {
        std::vector<std::string> lines;
        gf_splitLines(test::readFileBytes(dir / "output" / "info" / "AirportsScanLog.txt"), lines);
        return lines;
    }
    void scan() { gf_scanAddonAirports(dir / "P3D" / "Scenery", 3); }

    std::shared_ptr<ui::HeadlessUi> ui_;

private:
    fs::path oldDataFolder_;
    std::int32_t oldLimit_ = 2;
};

TEST_F(AddonScanRun, ScansTheAfoldersAndPacksTheAirportsStillToBeLearned)
{
    // LEAR lies below a known publisher but has 21 positions against 10 archived, and LEAV has 7
    // against none, so both get a generated file and are to be learned. LEAB is there three times,
    // yet the expected log links it once.
    copyReal("LEAR_ADEX_ARV187.bgl", "addons/SomePub/LEAR/scenery/LEAR.bgl");
    copyReal("LEAR_ADEX_ARV187_GA.bgl", "addons/Nobody/LEAV.BGL");
    copyReal("LEAB_ADEP5_ARV187.bgl", "addons/ORBX/LEAB/scenery/LEAB.bgl");
    copyReal("LEAB_ADEP4_ARV187.bgl", "addons/Nobody/statics/LEAB.bgl");
    copyReal("LEAB_ADEP4_ARV187.bgl", "P3D/Scenery/0601/scenery/LEAB.bgl");
    // Slots 0 and 3 are set and those between stay unset; the log must count 2 folders, not 4.
    afolder[0].setValue((dir / "addons").string());
    afolder[3].setValue((dir / "P3D").string());
    // What an earlier scan left, and the user's own files.
    write("airports/addon_scan_files.txt", "airports/my_ORBX/LSZH.txt\nairports/my_thirdparty/EDDF.xml\n");
    // LSZH.txt is named in the list of the earlier scan and has to disappear. notes.txt is not in
    // that list, so it counts as the user's own and stays.
    write("airports/my_ORBX/LSZH.txt", "archive/simaddon/LSZH.xml\n");
    write("airports/my_ORBX/notes.txt", "mine\n");
    // EGLL.txt looks just like a link made by a scan, but the list does not name it, so it must
    // stay. What decides is the list, not the content.
    write("airports/my_thirdparty/EGLL.txt", "archive/thirdparty/Some%20Publisher/EGLL.xml\n");
    AirportFileData mine;
    mine.icao = "MINE";
    mine.stands.push_back(gf_makeStand("1", {}, 40.0, -3.0, 1.0, 20.0, false, true, false));
    // EDDF.xml is a generated file named in the list and goes. MINE.xml is a learned file outside
    // the list: it stays, and it is not copied to "tblo" either.
    ASSERT_TRUE(gf_writeAirportFile(mine, dir / "airports/my_thirdparty/EDDF.xml", kApfGenerated, 3));
    ASSERT_TRUE(gf_writeAirportFile(mine, dir / "airports/my_thirdparty/MINE.xml", kApfLearned, 3));
    write("output/info/AirportsScanLog.txt", "an old scan\n");
    write("tblo/OLD.xml", "<root/>");

    scan();

    const std::string addons = (dir / "addons").string();
    // Compared without regard to order. LEAR is first linked to its archived file and then
    // generated all the same, because 21 positions are more than 10. The line "an old scan" is
    // absent, so the file is written anew and not appended to.
    EXPECT_THAT(scanLogFile(),
                UnorderedElementsAre("Scanning for addon  airports in " + addons,
                                     "thirdparty airport LEAR linked to archive/thirdparty/Some%20Publisher/LEAR.xml",
                                     "===> LEAR has 21 parkpos while archived one has 10",
                                     "Generated LEAR.xml: 21 positions, of which 1 helipad",
                                     "===> LEAV has 7 parkpos while archived one has 0",
                                     "Generated LEAV.xml: 7 positions", "from filename => publisher simaddon",
                                     "simaddon airport LEAB linked to archive/simaddon/LEAB.xml",
                                     "Scanning for addon  airports in " + (dir / "P3D").string()));
    EXPECT_THAT(gf_scanLogSnapshot(), IsEmpty());
    EXPECT_THAT(filesIn("airports/my_ORBX"), ElementsAre("LEAB.txt", "notes.txt"));
    EXPECT_THAT(filesIn("airports/my_thirdparty"), ElementsAre("EGLL.txt", "LEAR.xml", "LEAV.xml", "MINE.xml"))
        << "the redirect of a file to be learned goes";
    // The list now names exactly the three files this scan made. LSZH and EDDF have left it, and
    // the user's own files have not entered it.
    EXPECT_EQ(test::readFileBytes(dir / "airports/addon_scan_files.txt"),
              "airports/my_ORBX/LEAB.txt\nairports/my_thirdparty/LEAR.xml\nairports/my_thirdparty/LEAV.xml\n");

    // "tblo" holds the zip alone, with the generated files of the airports to be learned.
    EXPECT_THAT(filesIn("tblo"), ElementsAre("tblo.zip"));
    const auto entries = lf_readZip(dir / "tblo" / "tblo.zip");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at("LEAR.xml"), test::readFileBytes(dir / "airports/my_thirdparty/LEAR.xml"));
    EXPECT_EQ(entries.at("LEAV.xml"), test::readFileBytes(dir / "airports/my_thirdparty/LEAV.xml"));
    EXPECT_EQ(g_tbloCount.load(), 2);
    EXPECT_TRUE(ui_->isEnabled(g_tbloButton.window.load()));

    // A finished scan switches itself off in three places: the value, the checkbox and, checked
    // further down, parameters.xml.
    EXPECT_FALSE(SCAN_AIRPORTS.value.load());
    EXPECT_FALSE(ui_->isChecked(SCAN_AIRPORTS.window.load()));
    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("\n++++++++++++++++++++++++ airports scan manual  starts ++++"));
    EXPECT_THAT(log, HasSubstr("From parameter afolder3: " + (dir / "P3D").string() + "\n"));
    EXPECT_THAT(log, HasSubstr("The scan will search 2 folders\n"));
    EXPECT_THAT(log, HasSubstr("output/info/AirportsScanLog.txt written\n"));
    EXPECT_THAT(log, HasSubstr("LEAR copied to tblo/LEAR.xml\n"));
    EXPECT_THAT(log, Not(HasSubstr("MINE copied")));
    EXPECT_THAT(log, HasSubstr("[zip] Added 2 files, ok_close=true, exists=true, size="));
    EXPECT_THAT(log, HasSubstr("\n! Mail tblo/tblo.zip to support@marelby-p3d.example\n"));
    EXPECT_THAT(log, HasSubstr("-------------------------- airports scan ends    ----------------------------\n"));
    EXPECT_THAT(log, Not(HasSubstr("Warning: Scan has not found any add-on airports")));
    EXPECT_THAT(test::readFileBytes(dir / "data" / "parameters.xml"), HasSubstr("\"SCAN_AIRPORTS\" value=\"false\""));

    // The same scenery scanned again: its files are there as they would be written, none is written again.
    const fs::path lear = dir / "airports/my_thirdparty/LEAR.xml";
    // Set back by an hour, so that a rewrite would show even where the file system keeps coarse
    // times.
    const auto before = fs::last_write_time(lear) - std::chrono::hours(1);
    fs::last_write_time(lear, before);
    scan();
    EXPECT_EQ(fs::last_write_time(lear), before);
    EXPECT_THAT(filesIn("airports/my_thirdparty"), ElementsAre("EGLL.txt", "LEAR.xml", "LEAV.xml", "MINE.xml"));
    EXPECT_THAT(filesIn("airports/my_ORBX"), ElementsAre("LEAB.txt", "notes.txt"));
}

TEST_F(AddonScanRun, WithoutAfoldersTheUserIsSentToSetThem)
{
    // The two files show how far the scan gets before its error: the link in the user folder
    // stays, while the old copy in "tblo" is already gone.
    write("airports/my_thirdparty/EDDF.txt", "archive/simaddon/EDDF.xml\n");
    write("tblo/LEAB.xml", "<root/>");
    try {
        scan();
        // Reached only when scan() returns normally; without it a missing error would let the test
        // pass.
        ADD_FAILURE() << "no error 49";
    } catch (const UserErrorException& e) {
        EXPECT_STREQ(e.what(), "49: Exit Marelby_P3D first!   Then set one or more afolder parameters to your add-on "
                               "airports, see Manual 6.2");
    }
    // An error leaves the folder there but empty, whereas a scan that ends with nothing to learn
    // removes it.
    EXPECT_TRUE(fs::is_directory(dir / "tblo"));
    EXPECT_THAT(filesIn("tblo"), IsEmpty());
    EXPECT_THAT(filesIn("airports/my_thirdparty"), ElementsAre("EDDF.txt"));
    EXPECT_TRUE(SCAN_AIRPORTS.value.load());
    // Neither the manual nor parameters.xml exists here: each says so in its box.
    EXPECT_EQ(ui_->messageBoxes().size(), 2u);

    // The path lies below the scenery folder that scan() passes in. Only that parent is created,
    // so the error does not depend on the add-on folder being there.
    afolder[2].setValue((dir / "P3D" / "Scenery" / "addon").string());
    fs::create_directories(dir / "P3D" / "Scenery");
    try {
        scan();
        ADD_FAILURE() << "no error 42";
    } catch (const UserErrorException& e) {
        EXPECT_THAT(e.what(), testing::StartsWith("42: parameter afolder2 points to stock airports"));
    }
    EXPECT_TRUE(SCAN_AIRPORTS.value.load());
}

TEST_F(AddonScanRun, NothingToLearnRemovesTblo)
{
    // The folder is in lower case here and in capitals in the first test, and there is no
    // "scenery" level; the link must land in my_ORBX all the same.
    copyReal("LEAB_ADEP5_ARV187.bgl", "addons/orbx/LEAB.bgl");
    afolder[0].setValue((dir / "addons").string());
    scan();
    EXPECT_THAT(filesIn("airports/my_ORBX"), ElementsAre("LEAB.txt"));
    EXPECT_FALSE(fs::exists(dir / "tblo"));
    EXPECT_EQ(g_tbloCount.load(), 0);
    const std::string log = logText();
    // A linked simaddon airport does not count as a find: the warning comes although LEAB.txt was
    // written. The first test, with LEAR and LEAV, expects no such warning.
    EXPECT_THAT(log, HasSubstr("Warning: Scan has not found any add-on airports\n"));
    EXPECT_THAT(log, Not(HasSubstr("no off line learning needed")));
    EXPECT_FALSE(SCAN_AIRPORTS.value.load());
}

TEST_F(AddonScanRun, AFailedZipKeepsTheCopiesAndAsksForNoMail)
{
    copyReal("LEAR_ADEX_ARV187_GA.bgl", "addons/LEAV.bgl");
    afolder[0].setValue((dir / "addons").string());
    // A folder in the zip's place.
    write("tblo/tblo.zip/inside.txt", "x");
    scan();
    // The copy stays beside the folder that blocks the zip, so the file to be learned is still at
    // hand. The count remains 0 and the button disabled, as there is no zip to mail.
    EXPECT_THAT(filesIn("tblo"), ElementsAre("LEAV.xml", "tblo.zip"));
    EXPECT_EQ(g_tbloCount.load(), 0);
    EXPECT_FALSE(ui_->isEnabled(g_tbloButton.window.load()));
    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("[zip] Could not open archive for writing\n"));
    EXPECT_THAT(log, HasSubstr("==> Zippen TBLO folder failed\n"));
    EXPECT_THAT(log, HasSubstr("==> 1 airport file to be learned kept in tblo\n"));
    EXPECT_THAT(log, Not(HasSubstr("! Mail")));
}

TEST_F(AddonScanRun, TheLastZipStaysWhenItHoldsTheSameFilesAndIsRemadeOtherwise)
{
    copyReal("LEAR_ADEX_ARV187_GA.bgl", "addons/LEAV.bgl");
    afolder[0].setValue((dir / "addons").string());
    const fs::path zip = dir / "tblo" / "tblo.zip";
    const std::string leav = "airports/my_thirdparty/LEAV.xml";
    // Checks names and bytes against the files in my_thirdparty as they are at the moment of the
    // call. The names held come sorted out of the map, so only the expected ones need sorting.
    const auto entriesAre = [&](std::vector<std::string> names) {
        const auto entries = lf_readZip(zip);
        std::vector<std::string> held;
        for (const auto& [name, bytes] : entries) {
            held.push_back(name);
            EXPECT_EQ(bytes, test::readFileBytes(dir / "airports/my_thirdparty" / name)) << name;
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(held, names);
    };
    scan();
    entriesAre({"LEAV.xml"});

    // The same scenery again: the zip is the one this scan would make, and stays as it is.
    const auto earlier = fs::last_write_time(zip) - std::chrono::hours(1);
    fs::last_write_time(zip, earlier);
    // The log keeps growing over both scans. Only the part after this point is searched, or the
    // lines of the first scan would satisfy the checks for the second.
    const std::size_t logStart = logText().size();
    scan();
    EXPECT_EQ(fs::last_write_time(zip), earlier);
    entriesAre({"LEAV.xml"});
    EXPECT_THAT(filesIn("tblo"), ElementsAre("tblo.zip"));
    EXPECT_EQ(g_tbloCount.load(), 1);
    std::string log = logText().substr(logStart);
    // The copy and zip lines appear even though the existing zip is kept; the unchanged file time
    // and the absent "Removing old zip" line are what tell the two cases apart.
    EXPECT_THAT(log, HasSubstr("LEAV copied to tblo/LEAV.xml\n"));
    EXPECT_THAT(log, HasSubstr("[zip] Adding (data) " + (fs::absolute(dir / "tblo") / "LEAV.xml").string() +
                               " -> LEAV.xml ("));
    EXPECT_THAT(log, HasSubstr("[zip] Added 1 files, ok_close=true, exists=true, size="));
    EXPECT_THAT(log, Not(HasSubstr("[zip] Removing old zip")));
    EXPECT_THAT(log, HasSubstr("! Mail tblo/tblo.zip to "));

    // A damaged zip (its central directory cut off, or its end record only): made anew.
    const std::string whole = test::readFileBytes(zip);
    // A zip has its central directory near the end, so the first half lacks it. The last 22 bytes
    // are the end record of a zip without a comment, and here it refers to a directory that is not
    // there.
    for (const std::string& damaged : {whole.substr(0, whole.size() / 2), whole.substr(whole.size() - 22)}) {
        write("tblo/tblo.zip", damaged);
        scan();
        EXPECT_EQ(test::readFileBytes(zip).size(), whole.size());
        entriesAre({"LEAV.xml"});
    }

    // A zip of the same name with other bytes, and a zip with an airport more: made anew.
    const std::string generated = test::readFileBytes(dir / leav);
    // The last byte is exchanged for a space, so the entry keeps its name and its uncompressed
    // size. Comparing names and sizes would not notice the difference.
    write("tblo/LEAV.xml", generated.substr(0, generated.size() - 1) + " ");
    ASSERT_TRUE(lf_zipTbloFolder(fs::path("tblo") / "tblo.zip"));
    // The altered copy is removed, so its content survives only inside the zip that the next scan
    // has to judge.
    fs::remove(dir / "tblo/LEAV.xml");
    fs::last_write_time(zip, earlier);
    scan();
    EXPECT_NE(fs::last_write_time(zip), earlier);
    entriesAre({"LEAV.xml"});
    // LEAV is unchanged now and LEAR is new: a zip whose entries are all right but too few has to
    // be remade as well.
    copyReal("LEAR_ADEX_ARV187.bgl", "addons/SomePub/LEAR/scenery/LEAR.bgl");
    fs::last_write_time(zip, earlier);
    scan();
    EXPECT_NE(fs::last_write_time(zip), earlier);
    entriesAre({"LEAR.xml", "LEAV.xml"});
    EXPECT_EQ(g_tbloCount.load(), 2);

    // A generated file of an earlier day holds what the scan makes but for its date: it stays as it is,
    // and so goes into the zip.
    std::string older = test::readFileBytes(dir / leav);
    const auto date = older.find("name=\"date\" value=\"") + 20;
    older.replace(date, older.find('"', date) - date, "Jan 01, 2001");
    write(leav, older);
    scan();
    EXPECT_EQ(test::readFileBytes(dir / leav), older);
    entriesAre({"LEAR.xml", "LEAV.xml"});

    // A scan that ends before its airports to be learned leaves no zip of the last one.
    afolder[0].setValue("");
    EXPECT_THROW(scan(), UserErrorException);
    EXPECT_TRUE(fs::is_directory(dir / "tblo"));
    EXPECT_THAT(filesIn("tblo"), IsEmpty());
}

TEST_F(AddonScanRun, AStoppedScanLeavesTheScanOn)
{
    copyReal("LEAR_ADEX_ARV187_GA.bgl", "addons/LEAV.bgl");
    afolder[0].setValue((dir / "addons").string());
    // The stop is requested before the scan starts. scan() then returns without throwing, and
    // LEAV.xml, which this scenery would otherwise produce, is not written.
    gf_requestUserClose();
    scan();
    EXPECT_TRUE(SCAN_AIRPORTS.value.load());
    EXPECT_THAT(filesIn("airports/my_thirdparty"), IsEmpty());
    EXPECT_THAT(logText(), HasSubstr("The airports scan was stopped, SCAN_AIRPORTS stays on\n"));
}

// The entries are deflated before the archive is closed: the zip is byte for byte the one the archive
// writes deflating them itself (the same compressed bytes, flags and sizes; stored where deflating does
// not make an entry smaller).
TEST_F(AddonScanRun, TheZipIsTheOneTheArchiveWritesDeflatingItself)
{
    std::string airport = test::readFileBytes(copyReal("LEAR_ADEX_ARV187.xml", "scratch/LEAR.xml"));
    std::string noise(70000, '\0');
    // A fixed seed gives the same bytes in each run. The top byte is taken because the low bits of
    // such a generator repeat quickly: 7 * 1103515245 + 12345 is 3429651764 in 32 bits, so the
    // first byte is 204. Bytes like these hardly compress, which gives an entry better stored than
    // deflated.
    std::uint32_t r = 7;
    for (char& c : noise) {
        r = r * 1103515245u + 12345u;
        c = static_cast<char>(r >> 24);
    }
    write("tblo/BIG.xml", airport + airport);
    write("tblo/NOISE.xml", noise);
    // The small cases: nothing at all, and a single byte that would take 3 bytes deflated. The run
    // of 5000 equal characters is the opposite case and shrinks to very little.
    write("tblo/EMPTY.xml", "");
    write("tblo/ONE.xml", "x");
    write("tblo/TEXT.xml", std::string(5000, 'a'));
    ASSERT_TRUE(lf_zipTbloFolder(fs::path("tblo") / "tblo.zip"));

    int error = 0;
    zip_t* made = zip_open((dir / "tblo/tblo.zip").c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(made, nullptr);
    // Entry order and times are taken from the finished zip, since both are part of its bytes; the
    // reference can only match if it repeats them.
    std::vector<std::pair<std::string, std::time_t>> order;
    for (zip_int64_t k = 0; k < zip_get_num_entries(made, 0); ++k) {
        zip_stat_t stat;
        ASSERT_EQ(zip_stat_index(made, static_cast<zip_uint64_t>(k), 0, &stat), 0);
        order.emplace_back(stat.name, stat.mtime);
    }
    zip_close(made);
    ASSERT_EQ(order.size(), 5U);

    std::vector<std::string> bytes;
    // Without the reserve a growing vector would move its strings. Short ones such as "x" usually
    // keep their bytes inside the string object, so the pointers given to the archive would
    // dangle.
    bytes.reserve(order.size()); // the archive reads them when it is closed
    zip_t* reference = zip_open((dir / "reference.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(reference, nullptr);
    for (const auto& [name, mtime] : order) {
        bytes.push_back(test::readFileBytes(dir / "tblo" / name));
        // The last argument 0 tells libzip not to free the buffer; it stays with the vector, which
        // must live until zip_close.
        zip_source_t* source = zip_source_buffer(reference, bytes.back().data(), bytes.back().size(), 0);
        const zip_int64_t index = zip_file_add(reference, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0);
        // Without a time of its own an entry would get the current one, and the archives could
        // differ in those bytes.
        zip_file_set_mtime(reference, static_cast<zip_uint64_t>(index), mtime, 0);
    }
    ASSERT_EQ(zip_close(reference), 0);
    const std::string zipped = test::readFileBytes(dir / "tblo/tblo.zip");
    EXPECT_EQ(zipped.size(), test::readFileBytes(dir / "reference.zip").size());
    // Compared as a plain bool, so that a mismatch does not print two whole binary files; the size
    // check before it gives the first hint.
    EXPECT_TRUE(zipped == test::readFileBytes(dir / "reference.zip"));
    EXPECT_EQ(lf_readZip(dir / "tblo/tblo.zip").at("BIG.xml"), airport + airport);
}

TEST_F(AddonScanRun, AnOlderZipIsReplacedAndCopiesThatFailAreReported)
{
    fs::create_directories(dir / "tblo");
    write("tblo/OLD.xml", "old");
    ASSERT_TRUE(lf_zipTbloFolder(fs::path("tblo") / "tblo.zip"));
    fs::remove(dir / "tblo/OLD.xml");
    write("tblo/NEW.xml", "new");
    write("tblo/EMPTY.xml", "");
    ASSERT_TRUE(lf_zipTbloFolder(fs::path("tblo") / "tblo.zip"));
    // OLD.xml must not appear: the second zip replaces the first and does not add to it. An empty
    // file still gets its entry.
    EXPECT_THAT(lf_readZip(dir / "tblo/tblo.zip"),
                UnorderedElementsAre(std::pair<const std::string, std::string>{"NEW.xml", "new"},
                                     std::pair<const std::string, std::string>{"EMPTY.xml", ""}));
    EXPECT_THAT(logText(), HasSubstr("[zip] Removing old zip "));
    fs::remove_all(dir / "tblo");
    EXPECT_FALSE(lf_zipTbloFolder(fs::path("tblo") / "tblo.zip"));
    EXPECT_THAT(logText(), HasSubstr("[zip] Not a directory: tblo\n"));

    // Generated files that cannot be copied ("tblo" is gone): one line each, then nothing to learn.
    AirportFileData generated;
    generated.icao = "LEAV";
    generated.stands.push_back(gf_makeStand("1", {}, 40.0, -3.0, 1.0, 20.0, false, true, false));
    std::string text;
    ASSERT_TRUE(gf_airportFileText(generated, kApfGenerated, 3, text));
    fs::create_directories(dir / "airports/my_thirdparty");
    // The record is begun before the files are written, and the later calls of lf_copyToTblo in
    // this test work on the files written after it.
    gf_beginScanRecord();
    ASSERT_TRUE(gf_writeScanFile("airports/my_thirdparty/LEAV.xml", text));
    ASSERT_TRUE(gf_writeScanFile("airports/my_thirdparty/XXXX.xml", text));
    ASSERT_TRUE(gf_writeScanFile("airports/my_thirdparty/LEAV.txt", "archive/thirdparty/P/LEAV.xml\n"));
    lf_copyToTblo({"LEAV", "XXXX"});
    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("==> 'airports/my_thirdparty/LEAV.xml' failed to copy 'tblo/LEAV.xml': "));
    // XXXX, unlike LEAV, is not among the airport codes that SetUp enters, and the log must not
    // name it although its file was written.
    EXPECT_THAT(log, Not(HasSubstr("XXXX")));
    EXPECT_THAT(log, HasSubstr("All your third party airports are recognised, no off line learning needed.\n"));
    // The redirect is still there because the copy failed. In the first test, where the copy
    // succeeds, the redirect of LEAR is gone.
    EXPECT_TRUE(fs::exists(dir / "airports/my_thirdparty/LEAV.txt"));
    EXPECT_EQ(g_tbloCount.load(), 0);

    // With "tblo" there: a file that is gone when the copies are read has its line, the others go into
    // the zip.
    fs::create_directories(dir / "tblo");
    ASSERT_TRUE(gf_writeScanFile("airports/my_thirdparty/LEAR.xml", text + "LEAR"));
    // Removed after it was written by the scan, so reading it fails during the copy. That must not
    // keep LEAV, the next in the list, out of the zip, and the count covers LEAV alone.
    fs::remove(dir / "airports/my_thirdparty/LEAR.xml");
    lf_copyToTblo({"LEAR", "LEAV"});
    EXPECT_THAT(logText(), HasSubstr("==> 'airports/my_thirdparty/LEAR.xml' failed to copy 'tblo/LEAR.xml': No such "
                                     "file or directory\n"));
    EXPECT_THAT(lf_readZip(dir / "tblo/tblo.zip"),
                ElementsAre(std::pair<const std::string, std::string>{"LEAV.xml", text}));
    EXPECT_EQ(g_tbloCount.load(), 1);
}

} // namespace
} // namespace qrv
