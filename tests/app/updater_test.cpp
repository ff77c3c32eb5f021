// The update check against the stand-in site (tools/site) over HTTPS on loopback: a site folder of the
// test's own, laid out as data/site, with the versions.json of each case.
#include "app/state_reset.h"
#include "app/updater.h"
#include "foundation/decrypt.h"
#include "foundation/downloader.h"
#include "foundation/files.h"
#include "foundation/helpers.h"
#include "foundation/parameter_table.h"
#include "foundation/stop.h"
#include "foundation/window_state.h"
#include "marelby_config.h"
#include "platform/os/os.h"
#include "platform/ui/headless.h"
#include "support/state_test.h"
#include "airports/park_files_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qrv {
namespace {

namespace fs = std::filesystem;
using test::readFileBytes;
using test::writeFileBytes;

// The site folder in the source tree. Cases copy from it and compare with it but write only to
// their own copy, since a change here would reach the other tests.
const fs::path kRepoSite = fs::path(MARELBY_SOURCE_DIR) / "data" / "site" / "downloads";
// The name carries the version that the cases announce, 11.11.0. A case that announced another
// newer version would also need an archive on the site under that version's name.
const std::string kNewArchive = "setup_Marelby_P3D_d_v11.11.0.zip";
// Compared in full, both as a log line and as the status text of the main window, so the wording
// must match the program's exactly.
const std::string kManualUpdate =
    "The downloading/unzipping of the new version failed? Try manually via the Verrocan website.";

// Builds the text of a versions.json. The defaults equal the 1.0.0 that SetUp stores, so a case
// names just the items that are to differ. An item given as "" is left out of the list.
std::string lf_versions(const std::string& p3d, const std::string& airports = "1.0.0",
                        const std::string& aig = "1.0.0", const std::string& liveries = "1.0.0",
                        const std::string& addons = "1.0.0", const std::string& dbase = "1.0.0")
{
    std::string out = "{";
    const std::pair<const char*, std::string> items[] = {{"p3d", p3d},           {"airports", airports},
                                                         {"aig", aig},           {"liveries", liveries},
                                                         {"addons", addons},     {"dbase", dbase}};
    for (const auto& [name, v] : items) {
        if (v.empty())
            continue;
        const VersionData d(v);
        // The text starts as "{", so its size is 1 until an item has been written. The comma
        // therefore depends on what was written and not on the position in the table, and stays
        // right when the first items are skipped.
        out += fmt::format("{}\"{}\": {{\"major\": {}, \"minor\": {}, \"patch\": {}}}", out.size() > 1 ? ", " : "",
                           name, d.major, d.minor, d.patch);
    }
    return out + "}\n";
}

// Gives each case a program folder (dir) and, below it, a site folder of its own. A case first
// writes the version list, then starts the site, calls gf_checkForUpdates and looks at the files,
// the log and the global parameters. Settings that outlive a case, such as PATH and the download
// base, are put back in TearDown.
class UpdaterTest : public test::StateTest<gf_resetAppState> {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        ui::headlessUi()->clearRecords();
        gf_setDataFolder(dir / "data");
        for (const fs::path f : {"data", "input", "output", "docs"})
            fs::create_directories(dir / f);
        // This also creates site_ itself, which must exist before the copies below, as fs::copy
        // makes just the last folder of its target. Without options it takes the files directly in
        // a folder and not those in its subfolders.
        fs::create_directories(site_ / "release");
        fs::copy(kRepoSite / "11", site_ / "11");
        fs::copy(kRepoSite / "docs", site_ / "docs");
        // The 11.10.8 archive is served under the newer name. Its contents are unchanged, so the
        // installer text that comes out of it still says 11.10.8.
        fs::copy_file(kRepoSite / "release" / "setup_Marelby_P3D_d_v11.10.8.zip", site_ / "release" / kNewArchive);
        // Everything present and seen before, unless a case says otherwise.
        for (auto* p : {&AIRPORTS_VERSION, &AIG_VERSION, &DBASE_VERSION, &LIV_SCAN_VERSION, &ADDONS_SCAN_VERSION})
            p->setValue("1.0.0");
        // Each file holds its own name as contents, which differs from what the site serves. A
        // case can thus tell a kept file from a downloaded one by its bytes.
        for (const fs::path& f : {g_airportsEncPath, g_aigRegcodesEncPath, g_dbaseEncPath, g_liveriesScannedPath})
            writeFileBytes(dir / f, "local " + f.filename().string());
        SCAN_LIVERIES.value = false;
        SCAN_AIRPORTS.value = false;
        // Kept before any case changes it: fakeFileManager puts its folder in front of this value
        // and TearDown restores it.
        if (const char* path = std::getenv("PATH"))
            oldPath_ = path;
    }
    void TearDown() override
    {
        ::setenv("PATH", oldPath_.c_str(), 1);
        // The parameter outlives the case, while the checkbox a case made for it belongs to that
        // case's window. Without this a later case would find a stale handle.
        SCAN_LIVERIES.window = ui::kNoWindow;
        site.reset();
        // The download base, certificate file and timeouts are global, so they are cleared here,
        // or the next test would start with the address of a site that has stopped.
        gf_setDownloadBase("");
        gf_setDownloadCaFile("");
        gf_setDefaultDownloadTimeouts(DownloadTimeouts{});
        StateTest::TearDown();
    }

    // The site serves the file as it is at the time of the request, so a case may rewrite the list
    // while the site runs.
    void versions(const std::string& json) { writeFileBytes(site_ / "versions.json", json); }
    // Each rule is a path, "=" and what the server does for it: "cut", "404" or "redirect:" with
    // an address. The ASSERT ends just this helper and not the case that called it.
    void startSite(const std::vector<std::string>& rules = {})
    {
        // The old site goes first because both use the same folder and ready file. Left in place,
        // that file would make the new site look ready at once.
        site.reset();
        fs::remove(dir / "site.ready"); // the last site's port is no longer served
        site = std::make_unique<test::StandInSite>(dir / "site", dir.path(), rules);
        ASSERT_TRUE(site->ready()) << readFileBytes(dir / "site.log");
        site->use();
    }
    // xdg-open stands in for the file manager: it records the folder it was asked to open.
    void fakeFileManager()
    {
        const fs::path bin = dir / "bin";
        fs::create_directories(bin);
        // printf '%s' writes the argument without a line end, so the recorded text can be compared
        // with the folder path as it stands. The output path is quoted to survive spaces.
        writeFileBytes(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + (dir / "opened.txt").string() + "\"\n");
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        ::setenv("PATH", (bin.string() + ":" + oldPath_).c_str(), 1);
    }
    // The added line end makes the text match only at the end of a log line, while anything may
    // stand before it. For lines with a variable tail the cases search logText() directly.
    bool logHas(const std::string& line) { return logText().find(line + "\n") != std::string::npos; }
    std::string parametersFile() { return readFileBytes(dir / "data" / "parameters.xml"); }
    // Looks in parameters.xml on disk and not at the value in memory, so it shows that a parameter
    // was really saved. Name and value must be neighbouring attributes in this order.
    bool saved(const std::string& key, const std::string& value)
    {
        return parametersFile().find("name=\"" + key + "\" value=\"" + value + "\"") != std::string::npos;
    }
    std::vector<std::string> filesIn(const fs::path& folder) const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir / folder))
            names.push_back(e.path().filename().string());
        // directory_iterator gives no fixed order. The sort is by character code, so capitals come
        // first: "AIG-regcodes.enc" stands before "airports.enc" in the expected lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The folder behind /downloads/ in the addresses. The server gets its parent, dir / "site", as
    // root, which is why the paths in the rules start with /downloads/.
    const fs::path site_ = dir / "site" / "downloads";
    // Null until startSite is called. Cases that loop over several lists test for this to start
    // one server and keep it.
    std::unique_ptr<test::StandInSite> site;
    std::string oldPath_;
};

TEST_F(UpdaterTest, EqualVersionsAreUpToDate)
{
    versions(lf_versions("11.10.8"));
    startSite();
    EXPECT_TRUE(gf_checkForUpdates());
    for (const char* line : {"p3d program version at web = 11.10.8", "p3d version up-to-date", "airports version up-to-date",
                             "aig version up-to-date", "liveries version up-to-date", "addons version up-to-date",
                             "dbase version up-to-date"})
        EXPECT_TRUE(logHas(line)) << line << "\n" << logText();
    // A true result means the run may go on, so the stop flag must stay unset as well.
    EXPECT_FALSE(g_stopRequested.load());
    EXPECT_FALSE(SCAN_LIVERIES.value.load());
    EXPECT_FALSE(SCAN_AIRPORTS.value.load());
    // The bytes written by SetUp are still there, so equal versions caused no download.
    EXPECT_EQ(readFileBytes(dir / g_dbaseEncPath), "local dbase.enc");
    EXPECT_FALSE(fs::exists(dir / "versions.json"));
    EXPECT_FALSE(fs::exists(dir / "new_version"));
}

TEST_F(UpdaterTest, ANewerProgramIsUnpackedIntoNewVersionAndStopsTheRun)
{
    // The one entry of data/site's archive.
    const std::string installer = "Stand-in of the Marelby_P3D 11.10.8 installer served by tools/site.\n"
                                  "The program unpacks it into new_version for the user and never runs it.\n";
    struct Case { bool fileManager; };
    for (const Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.fileManager ? "the file manager opens" : "no file manager");
        // The first pass ends with the stop flag and the exit reason set. The second has to start
        // without them, or its checks would pass on old values.
        gf_resetAppState();
        ui::headlessUi()->clearRecords();
        // With no stored version, no local file and 2.0.0 on the site, the airports set is due for
        // download in every respect. That it is still missing afterwards shows that a program
        // update ends the check before the data sets.
        AIRPORTS_VERSION.setValue("");
        fs::remove(dir / g_airportsEncPath);
        fs::create_directories(dir / "new_version");
        // A file from an earlier update must not survive: the list expected below names exactly
        // three files, so new_version has to be emptied first.
        writeFileBytes(dir / "new_version" / "left_over.txt", "from an earlier update");
        versions(lf_versions("11.11.0", "2.0.0"));
        startSite();
        if (c.fileManager)
            fakeFileManager();

        EXPECT_FALSE(gf_checkForUpdates());
        EXPECT_TRUE(g_stopRequested.load());
        EXPECT_EQ(g_exitReason.load(), ExitReason::NewVersion);
        EXPECT_EQ(filesIn("new_version"),
                  (std::vector<std::string>{"README.txt", "ReleaseNotes.pdf", "install_new_version.exe"}));
        EXPECT_EQ(readFileBytes(dir / "new_version" / "install_new_version.exe"), installer);
        EXPECT_EQ(readFileBytes(dir / "new_version" / "ReleaseNotes.pdf"),
                  readFileBytes(kRepoSite / "docs" / "ReleaseNotes.pdf"));
        EXPECT_EQ(readFileBytes(dir / "new_version" / "README.txt"), gf_installerAdvice(os::currentFolder()) + "\n");
        // The archive and the unpacked copy are gone from the program folder; no data set was looked at.
        EXPECT_FALSE(fs::exists(dir / kNewArchive));
        EXPECT_FALSE(fs::exists(dir / "install_new_version.exe"));
        EXPECT_FALSE(fs::exists(dir / g_airportsEncPath));
        EXPECT_EQ(AIRPORTS_VERSION.value(), "");
        EXPECT_TRUE(logHas("p3d program version at web = 11.11.0"));
        EXPECT_TRUE(logHas("Downloaded " + kNewArchive));
        const auto boxes = ui::headlessUi()->messageBoxes();
        if (c.fileManager) {
            // The opener runs on its own; wait for what it recorded.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (readFileBytes(dir / "opened.txt").empty() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(readFileBytes(dir / "opened.txt"), (dir / "new_version").string());
            EXPECT_TRUE(boxes.empty());
        } else {
            // An ASSERT, because the lines below index the first box and must not run on an empty
            // list.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, "MRLB");
            EXPECT_EQ(boxes[0].text, "Could not open File Explorer at new version");
            EXPECT_TRUE(logHas("Opening file explorer at the new version failed? Try manually via the Verrocan website."));
        }
        ::setenv("PATH", oldPath_.c_str(), 1);
    }
}

// Covers two separate reasons for a download: a missing file although the versions are equal
// (airports), and a version that is not yet known (dbase). The registration list has neither and
// must keep its local bytes.
TEST_F(UpdaterTest, NewerAndMissingDataSetsAreDownloadedAndTheirVersionsSavedAfterSuccess)
{
    AIRPORTS_VERSION.setValue("2.0.0"); // equal on the site, but the user deleted the file
    fs::remove(dir / g_airportsEncPath);
    DBASE_VERSION.setValue("");         // first start: any version is newer
    versions(lf_versions("11.10.8", "2.0.0", "1.0.0", "1.0.0", "1.0.0", "1.2.3"));
    startSite();
    EXPECT_TRUE(gf_checkForUpdates());
    EXPECT_EQ(readFileBytes(dir / g_airportsEncPath), readFileBytes(kRepoSite / "11" / "airports.enc"));
    EXPECT_EQ(readFileBytes(dir / g_dbaseEncPath), readFileBytes(kRepoSite / "11" / "dbase.enc"));
    EXPECT_EQ(readFileBytes(dir / g_aigRegcodesEncPath), "local AIG-regcodes.enc");
    EXPECT_TRUE(logHas("airports updated to 2.0.0"));
    EXPECT_TRUE(logHas("dbase updated to 1.2.3"));
    EXPECT_TRUE(logHas("aig version up-to-date"));
    EXPECT_TRUE(saved("AIRPORTS_VERSION", "2.0.0"));
    EXPECT_TRUE(saved("DBASE_VERSION", "1.2.3"));
    // Exactly the three sets: a temporary file left behind by a download would show up here.
    EXPECT_EQ(filesIn("input"), (std::vector<std::string>{"AIG-regcodes.enc", "airports.enc", "dbase.enc"}));
}

TEST_F(UpdaterTest, NewerLiveryAndAddonDataSwitchTheirScansOn)
{
    const ui::Handle top = ui::createTopWindow("test", {0, 0, 400, 300});
    // The checkbox is needed because the check must switch both the value and the visible tick.
    // The two are compared separately below.
    SCAN_LIVERIES.createCheckbox(top, 10);
    ui::setChecked(SCAN_LIVERIES.window.load(), false);
    struct Case { const char* name; std::string liveries, addons; bool removeScanFile; bool scanLiveries, scanAirports; };
    const Case cases[] = {
        {"newer livery data", "1.1.0", "1.0.0", false, true, false},
        {"newer add-on data", "1.0.0", "3.0.0", false, false, true},
        {"no livery scan file", "1.0.0", "1.0.0", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass stores the versions it found, so the first leaves 1.1.0 for the liveries.
        // Without these resets the next pass would not begin from 1.0.0 with both scans off.
        SCAN_LIVERIES.value = false;
        SCAN_AIRPORTS.value = false;
        LIV_SCAN_VERSION.setValue("1.0.0");
        ADDONS_SCAN_VERSION.setValue("1.0.0");
        ui::setChecked(SCAN_LIVERIES.window.load(), false);
        // This case has to stay last. Nothing here writes the scan file again, so a later pass
        // would also find it missing and switch the livery scan on.
        if (c.removeScanFile)
            fs::remove(dir / g_liveriesScannedPath);
        versions(lf_versions("11.10.8", "1.0.0", "1.0.0", c.liveries, c.addons));
        if (!site)
            startSite();
        EXPECT_TRUE(gf_checkForUpdates());
        EXPECT_EQ(SCAN_LIVERIES.value.load(), c.scanLiveries);
        EXPECT_EQ(ui::isChecked(SCAN_LIVERIES.window.load()), c.scanLiveries);
        EXPECT_EQ(SCAN_AIRPORTS.value.load(), c.scanAirports);
        EXPECT_EQ(LIV_SCAN_VERSION.value(), c.liveries);
        EXPECT_EQ(ADDONS_SCAN_VERSION.value(), c.addons);
        if (c.scanLiveries) {
            EXPECT_TRUE(saved("SCAN_LIVERIES", "true"));
            EXPECT_TRUE(saved("LIV_SCAN_VERSION", c.liveries));
            // In the third case this expects "liveries updated to 1.0.0" although that version was
            // stored already, because the missing scan file alone counts as a reason.
            EXPECT_TRUE(logHas("liveries updated to " + c.liveries));
        }
        if (c.scanAirports) {
            EXPECT_TRUE(saved("SCAN_AIRPORTS", "true"));
            EXPECT_TRUE(logHas("addons updated to " + c.addons));
        }
    }
}

TEST_F(UpdaterTest, AMissingOrInvalidItemIsReportedAndTheNextFollows)
{
    DBASE_VERSION.setValue("0.1.0");
    // Three kinds of bad item: aig is absent, liveries has its major number as a text, and addons
    // lacks patch. The valid dbase item stands behind them to show that the check carries on.
    versions("{\"p3d\": {\"major\": 11, \"minor\": 10, \"patch\": 8}, \"airports\": {\"major\": 1, \"minor\": 0, "
             "\"patch\": 0}, \"liveries\": {\"major\": \"2\", \"minor\": 0, \"patch\": 0}, "
             "\"addons\": {\"major\": 1, \"minor\": 0}, \"dbase\": {\"major\": 1, \"minor\": 0, \"patch\": 0}}");
    startSite();
    EXPECT_TRUE(gf_checkForUpdates());
    EXPECT_TRUE(logHas("==> aig version not found"));
    EXPECT_NE(logText().find("==> liveries version in versions.json is invalid"), std::string::npos);
    EXPECT_NE(logText().find("==> addons version in versions.json is invalid"), std::string::npos);
    EXPECT_TRUE(logHas("dbase updated to 1.0.0"));
    EXPECT_FALSE(SCAN_LIVERIES.value.load());
    // Read as a number, the "2" would be newer than 1.0.0 and switch the scan on. The stored
    // version shows that the item was dropped as a whole.
    EXPECT_EQ(LIV_SCAN_VERSION.value(), "1.0.0");
}

TEST_F(UpdaterTest, AFailedProgramUpdateAsksForAManualUpdateAndTheRunGoesOn)
{
    // The archive with one byte of its installer changed: its checksum no longer matches.
    std::string corrupt = readFileBytes(site_ / "release" / kNewArchive);
    const auto at = corrupt.find("Stand-in of the");
    ASSERT_NE(at, std::string::npos);
    // One letter is exchanged for another, so the length and all offsets in the archive still hold
    // and only the checksum of the entry fails.
    corrupt[at] = 's';
    struct Case { const char* name; std::vector<std::string> rules; std::string archive; std::string line; };
    const std::string path = "/downloads/release/" + kNewArchive;
    // The first two fail during the download and the last two while unpacking. The first two give
    // no archive text and so rely on the one from SetUp, which is why they must come before those
    // that replace it.
    const Case cases[] = {
        {"cut short by the server", {path + "=cut"}, "", "Downloading program installer file version 11.11.0 failed"},
        {"not on the site", {path + "=404"}, "", "Downloading program installer file version 11.11.0 failed"},
        {"installer damaged in the archive", {}, corrupt, "==> install_new_version.exe does not exists?"},
        {"not a zip archive", {}, "no zip at all", "==> Could not open " + kNewArchive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gf_resetAppState();
        // Set again in each pass, because the pass before has updated dbase to 1.0.0 and there
        // would be nothing left to download.
        DBASE_VERSION.setValue("0.1.0");
        if (!c.archive.empty())
            writeFileBytes(site_ / "release" / kNewArchive, c.archive);
        versions(lf_versions("11.11.0"));
        startSite(c.rules);
        EXPECT_TRUE(gf_checkForUpdates());
        EXPECT_FALSE(g_stopRequested.load());
        EXPECT_TRUE(logHas(c.line)) << logText();
        EXPECT_TRUE(logHas(kManualUpdate));
        EXPECT_EQ(g_mainWindow.statusText, kManualUpdate);
        // A damaged installer must not be left for the user to run, neither in new_version nor in
        // the program folder, and the archive goes too.
        EXPECT_FALSE(fs::exists(dir / "new_version" / "install_new_version.exe"));
        EXPECT_FALSE(fs::exists(dir / "install_new_version.exe"));
        EXPECT_FALSE(fs::exists(dir / kNewArchive));
        // The data items are still handled.
        EXPECT_TRUE(logHas("dbase updated to 1.0.0"));
        site.reset();
    }
    EXPECT_NE(logText().find("==> Unzipping error code: "), std::string::npos);
}

TEST_F(UpdaterTest, AnInvalidVersionListIsLoggedAndDeleted)
{
    // A list cut off in the middle, valid JSON that is an array instead of an object, and an empty
    // file. In each case the run goes on and the data sets stay as they are.
    for (const std::string text : {"{\"p3d\": {\"major\": 11,", "[1, 2, 3]", ""}) {
        SCOPED_TRACE(text);
        versions(text);
        if (!site)
            startSite();
        EXPECT_TRUE(gf_checkForUpdates());
        EXPECT_FALSE(g_stopRequested.load());
        EXPECT_FALSE(fs::exists(dir / "versions.json"));
        EXPECT_EQ(readFileBytes(dir / g_dbaseEncPath), "local dbase.enc");
    }
    EXPECT_NE(logText().find("==> versions.json is not valid JSON, no update check: "), std::string::npos);
    EXPECT_TRUE(logHas("==> p3d version not found")); // the list that is an array
}

TEST_F(UpdaterTest, ADataSetCutOffByTheServerKeepsTheOldOne)
{
    DBASE_VERSION.setValue("0.1.0");
    versions(lf_versions("11.10.8"));
    startSite({"/downloads/11/dbase.enc=cut"});
    EXPECT_TRUE(gf_checkForUpdates());
    EXPECT_EQ(readFileBytes(dir / g_dbaseEncPath), "local dbase.enc");
    // The version has to stay at 0.1.0 along with the old file. If it moved to 1.0.0, the next
    // check would take the set for up to date and not ask again.
    EXPECT_EQ(DBASE_VERSION.value(), "0.1.0");
    EXPECT_NE(logText().find("==> Downloading '" + site->base() + "11/dbase.enc' failed !"), std::string::npos);
    // The part that did arrive must not stay in the folder under another name.
    EXPECT_EQ(filesIn("input"), (std::vector<std::string>{"AIG-regcodes.enc", "airports.enc", "dbase.enc"}));
}

TEST_F(UpdaterTest, RedirectsAreFollowedOnlyOnHttps)
{
    // The list exists only in this folder, so finding p3d up to date proves that the HTTPS
    // redirect was followed. The data set here is a good one, which leaves the step down to plain
    // HTTP as the reason for its failure.
    fs::create_directories(site_ / "moved");
    fs::copy_file(site_ / "11" / "dbase.enc", site_ / "moved" / "dbase.enc");
    // dbase is announced as 2.0.0 so that its download is tried at all; with 1.0.0 the second
    // redirect would not be reached.
    writeFileBytes(site_ / "moved" / "versions.json", lf_versions("11.10.8", "1.0.0", "1.0.0", "1.0.0", "1.0.0", "2.0.0"));
    startSite({"/downloads/versions.json=redirect:https://127.0.0.1:{port}/downloads/moved/versions.json",
               "/downloads/11/dbase.enc=redirect:http://127.0.0.1:{port}/downloads/moved/dbase.enc"});
    EXPECT_TRUE(gf_checkForUpdates());
    EXPECT_TRUE(logHas("p3d version up-to-date"));
    EXPECT_EQ(readFileBytes(dir / g_dbaseEncPath), "local dbase.enc");
    EXPECT_EQ(DBASE_VERSION.value(), "1.0.0");
    // The message names the address that was asked for and not the one it was redirected to.
    EXPECT_NE(logText().find("==> Downloading '" + site->base() + "11/dbase.enc' failed !"), std::string::npos);
}

TEST_F(UpdaterTest, AnHttpSiteOrNoSiteIsNoUpdateCheck)
{
    versions(lf_versions("11.11.0"));
    startSite();
    // Set after startSite so that this address is the one in force. The running site announces
    // 11.11.0, so a check that still reached it would stop the run and fail the test.
    gf_setDownloadBase("http://127.0.0.1:1/downloads/");
    EXPECT_TRUE(gf_checkForUpdates());
    EXPECT_TRUE(logHas("==> Downloading version info from my web site failed!"));
    gf_setDownloadBase("");
    EXPECT_TRUE(gf_checkForUpdates());
    EXPECT_TRUE(logHas("No download address in this build (MARELBY_DOWNLOAD_BASE): no update check"));
    EXPECT_FALSE(g_stopRequested.load());
    EXPECT_FALSE(fs::exists(dir / "new_version"));
}

TEST_F(UpdaterTest, HostileVersionListsAreRefusedWithShortLines)
{
    // Nested 100,000 deep (200 kB, well under the list's cap); an item whose value is a long text.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Half a million digits in one value: the list is flat and valid JSON, so it gets as far as
    // the check of the p3d item, whose message quotes what it found.
    const std::string longItem = "{\"p3d\": {\"major\": \"" + std::string(500000, '9') + "\"}}";
    struct Case { std::string name; std::string list; std::string line; };
    // In the second case the brackets give 17 levels and the outer object one more, hence 18
    // against the limit of 16. The third has no fixed line here, as its message is looked up after
    // the loop.
    const Case cases[] = {
        {"nested 100000 deep", deep, "==> versions.json is nested 100000 deep (at most 16), no update check"},
        {"nested inside an item", "{\"p3d\": " + std::string(17, '[') + std::string(17, ']') + "}",
         "==> versions.json is nested 18 deep (at most 16), no update check"},
        {"a long invalid item", longItem, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gf_closeLogForTest();
        gf_openLog();
        versions(c.list);
        if (!site)
            startSite();
        EXPECT_TRUE(gf_checkForUpdates());
        EXPECT_FALSE(g_stopRequested.load());
        EXPECT_FALSE(fs::exists(dir / "versions.json"));
        if (!c.line.empty())
            EXPECT_TRUE(logHas(c.line)) << logText().substr(0, 2000);
        // No line quotes more than a short piece of what the site sent.
        std::istringstream lines(logText());
        // Goes through every line and not just the expected one. The failure message is shortened
        // as well, or a failure would print the whole text.
        for (std::string line; std::getline(lines, line);)
            EXPECT_LT(line.size(), 400u) << line.substr(0, 200);
    }
    // The site sent a space after the colon and the log shows none: the message quotes the parsed
    // value written out again, not the bytes received.
    EXPECT_NE(logText().find("==> p3d version in versions.json is invalid: {\"major\":\"999"), std::string::npos);
}

// The depth is the largest number of brackets and braces open at once. In the fourth row the outer
// object, the list, the inner object and its empty list are open together, which makes 4.
TEST(JsonNestingDepth, Table)
{
    struct Case { const char* text; std::size_t depth; };
    const Case cases[] = {
        {"", 0}, {"12", 0}, {"{}", 1}, {"{\"a\": [1, {\"b\": []}]}", 4},
        {"\"[[[[\"", 0},                 // inside a text
        {"[\"\\\"[[[\", []]", 2},         // an escaped quote does not end the text
        {"]]]][", 1},                    // stray closers never go below 0
        {"{\"p3d\": {\"major\": 11, \"minor\": 10, \"patch\": 8}}", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gf_jsonNestingDepth(c.text), c.depth) << c.text;
}

// A zip archive written here byte by byte: stored entries with their real checksum, or an entry that
// declares an unpacked size its few deflated bytes could never give (a bomb's header).
std::uint32_t lf_crc32(const std::string& data)
{
    // The CRC-32 that zip uses: it starts with all bits set and is inverted at the end. A reader
    // checks stored entries against it, so a wrong value would make the good archives fail too.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char c : data) {
        crc ^= c;
        // One step per bit. 0 - (crc & 1) is all ones when the lowest bit is set and 0 otherwise,
        // so the polynomial is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// With declared at 0 the entry is stored with its data as it is. Any other value makes an entry
// that claims this unpacked size, and data is then ignored.
struct TestEntry { std::string name; std::string data; std::uint64_t declared = 0; };

// Writes the local headers with their bodies straight to the result and collects the central
// directory beside it, to be appended with the end record once all offsets are known. Sizes and
// offsets get 4 bytes, so a declared size must stay below 4 GiB.
std::string lf_zip(const std::vector<TestEntry>& entries)
{
    // Zip numbers have their lowest byte first: le(out, 20, 2) appends 0x14 and then 0x00. Higher
    // bytes that do not fit the given width are dropped.
    auto le = [](std::string& out, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::string out, central;
    for (const auto& e : entries) {
        const bool bomb = e.declared != 0;
        // The length is given because the second byte is zero, where a plain C string would end.
        const std::string body = bomb ? std::string("\x03\x00", 2) : e.data;
        const std::uint32_t crc = bomb ? 0u : lf_crc32(e.data);
        const std::uint64_t size = bomb ? e.declared : e.data.size();
        // Taken before the header is written, since the central directory must point at the start
        // of the local header.
        const auto offset = out.size();
        // Both kinds of header share the fields from the version needed to the extra length, so
        // one function writes both and they cannot disagree. Only the signature and the fields
        // under isCentral differ.
        auto header = [&](std::string& h, bool isCentral) {
            le(h, isCentral ? 0x02014b50 : 0x04034b50, 4);
            if (isCentral)
                le(h, 20, 2);
            le(h, 20, 2);            // version needed
            le(h, 0, 2);             // flags
            le(h, bomb ? 8 : 0, 2);  // deflated or stored
            le(h, 0, 4);             // time, date
            le(h, crc, 4);
            le(h, body.size(), 4);
            le(h, size, 4);
            le(h, e.name.size(), 2);
            le(h, 0, 2);             // extra
            if (isCentral) {
                // Comment length, disk number, internal attributes and external attributes, all
                // zero. They must be there, as the offset and the name are found by position.
                le(h, 0, 2); le(h, 0, 2); le(h, 0, 2); le(h, 0, 4);
                le(h, offset, 4);
            }
            h += e.name;
        };
        header(out, false);
        out += body;
        header(central, true);
    }
    // The end record needs the place where the central directory starts, so it is noted before the
    // directory is appended.
    const auto centralAt = out.size();
    out += central;
    le(out, 0x06054b50, 4);
    // Two disk numbers of 2 bytes each, written as one zero of 4.
    le(out, 0, 4);
    // The count appears twice by format: entries on this disk and entries in total, which are the
    // same in an archive of one part.
    le(out, entries.size(), 2);
    le(out, entries.size(), 2);
    le(out, central.size(), 4);
    le(out, centralAt, 4);
    le(out, 0, 2);
    return out;
}

TEST_F(UpdaterTest, AnInstallerArchiveThatUnpacksTooLargeIsRefusedBeforeWriting)
{
    const std::string a(400, 'a'), b(400, 'b'), c(400, 'c');
    struct Case {
        const char* name;
        std::vector<TestEntry> entries;
        std::uint64_t cap;
        std::string installer; // "" when none may be written
    };
    // 3 << 29 is 1610612736 bytes, above the cap of 1073741824. Three entries of 400 make 1200,
    // over 1000 although each alone would fit, so the sum is what counts. Two make 800 and pass,
    // and the file then holds the contents of the last entry.
    const Case cases[] = {
        {"one entry of 1.5 GiB", {{"install_new_version.exe", "", 3ull << 29}}, kMaxInstallerBytes, ""},
        {"three entries over the cap together", {{"a.exe", a}, {"b.exe", b}, {"c.exe", c}}, 1000, ""},
        {"two entries within the cap", {{"a.exe", a}, {"b.exe", b}}, 1000, b},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A file from the pass before would make the check for a missing installer fail, or hide
        // that nothing was written.
        fs::remove(dir / "installer.exe");
        writeFileBytes(dir / "setup.zip", lf_zip(k.entries));
        gf_unzipInstaller(dir / "setup.zip", dir / "installer.exe", k.cap);
        if (k.installer.empty()) {
            EXPECT_FALSE(fs::exists(dir / "installer.exe"));
            EXPECT_NE(logText().find(" bytes, more than " + std::to_string(k.cap) + ": not unpacked"),
                      std::string::npos) << logText();
        } else {
            EXPECT_EQ(readFileBytes(dir / "installer.exe"), k.installer);
        }
    }
    EXPECT_NE(logText().find("setup.zip unpacks to 1610612736 bytes, more than 1073741824: not unpacked"),
              std::string::npos);
}

// Runs without the fixture, so it sets up its own folder and site and has to clear the global
// download settings itself at the end.
TEST(DownloaderCap, ABodyOverTheCapFailsAndLeavesNothing)
{
    test::TempDir dir;
    const fs::path root = dir / "site";
    fs::create_directories(root / "downloads");
    writeFileBytes(root / "downloads" / "big.bin", std::string(10000, 'x'));
    test::StandInSite site(root, dir.path());
    ASSERT_TRUE(site.ready());
    site.use();
    Downloader d;
    d.setHttpsOnly(true);
    // The body has 10000 bytes, so the two caps lie on either side of the limit: 9999 fails, and
    // 10000 still passes because the cap itself is allowed.
    d.setMaxBytes(9999);
    EXPECT_FALSE(d.download(site.base() + "big.bin", dir / "big.bin", true));
    d.setMaxBytes(10000);
    EXPECT_TRUE(d.download(site.base() + "big.bin", dir / "ok.bin", true));
    EXPECT_FALSE(fs::exists(dir / "big.bin"));
    EXPECT_EQ(fs::file_size(dir / "ok.bin"), 10000u);
    gf_setDownloadBase("");
    gf_setDownloadCaFile("");
    gf_setDefaultDownloadTimeouts(DownloadTimeouts{});
}

TEST_F(UpdaterTest, ANewerDataSetIsTakenOnlyWhenItDecryptsAndReads)
{
    // On the site: a data base that does not decrypt, an airports set that decrypts but holds no
    // airports and a registration list that decrypts and reads.
    writeFileBytes(site_ / "11" / "dbase.enc", std::string(5000, 'x'));
    // An <airport> directly in <root>, without the <airports> around it. It is encrypted with the
    // program's own key, so decryption succeeds and only the look at the contents can refuse it.
    writeFileBytes(dir / "plain.xml", "<root><airport code=\"LSZH\"/></root>");
    gf_streamEncrypt(dir / "plain.xml", site_ / "11" / "airports.enc", gf_configuredDatasetKey());
    // Saved and not just set, because the checks below look for the kept 1.0.0 in parameters.xml.
    for (auto* p : {&AIRPORTS_VERSION, &AIG_VERSION, &DBASE_VERSION})
        p->setAndSave("1.0.0");
    versions(lf_versions("11.10.8", "1.1.0", "1.2.0", "1.0.0", "1.0.0", "1.3.0"));
    startSite();
    EXPECT_TRUE(gf_checkForUpdates());

    EXPECT_EQ(readFileBytes(dir / g_dbaseEncPath), "local dbase.enc");
    EXPECT_EQ(readFileBytes(dir / g_airportsEncPath), "local airports.enc");
    // The good set is taken although the other two are refused, so each set is judged on its own.
    EXPECT_EQ(readFileBytes(dir / g_aigRegcodesEncPath), readFileBytes(site_ / "11" / "AIG-regcodes.enc"));
    EXPECT_TRUE(saved("DBASE_VERSION", "1.0.0"));
    EXPECT_TRUE(saved("AIRPORTS_VERSION", "1.0.0"));
    EXPECT_TRUE(saved("AIG_VERSION", "1.2.0"));
    EXPECT_TRUE(logHas("==> dbase 1.3.0 not taken, input/dbase.enc and version 1.0.0 kept: it does not decrypt"));
    EXPECT_TRUE(logHas("==> airports 1.1.0 not taken, input/airports.enc and version 1.0.0 kept: it has no "
                       "<airports> in <root>"));
    EXPECT_TRUE(logHas("aig updated to 1.2.0"));
    EXPECT_EQ(filesIn("input"), (std::vector<std::string>{"AIG-regcodes.enc", "airports.enc", "dbase.enc"}));

    // The next start asks again (the version was kept), and takes the data base once it is good.
    fs::copy_file(kRepoSite / "11" / "dbase.enc", site_ / "11" / "dbase.enc", fs::copy_options::overwrite_existing);
    EXPECT_TRUE(gf_checkForUpdates());
    EXPECT_EQ(readFileBytes(dir / g_dbaseEncPath), readFileBytes(kRepoSite / "11" / "dbase.enc"));
    EXPECT_TRUE(saved("DBASE_VERSION", "1.3.0"));
}

} // namespace
} // namespace qrv
