// The parameter objects' controls in a headless main window, the two show operations, and the shell
// services: the application data folder and opening a folder with the desktop's opener.
#include "foundation/parameter_controls.h"

#include "support/log_capture.h"
#include "foundation/parameter_table.h"
#include "platform/ui/headless.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace qrv {
namespace {

// Gives each test a headless main window and puts the global parameter objects back afterwards.
// Those objects outlive the test, so a handle, value or list left behind would change the next
// one.
class ParameterControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui_ = ui::headlessUi();
        window_ = ui::createTopWindow("main", ui::Rect{0, 0, 800, 500});
        g_lastMessageWindow = window_;
        g_mainWindowHandle = window_;
        // Comes after the window is created, so the tests see only the records of their own calls.
        ui_->clearRecords();
    }
    void TearDown() override
    {
        ui::destroy(window_);
        g_lastMessageWindow = ui::kNoWindow;
        g_mainWindowHandle = ui::kNoWindow;
        // The controls keep the handles of the destroyed window's children. They are cleared so
        // that the next test starts with controls that have no box.
        for (Control* c : std::initializer_list<Control*>{&RANGE, &BLOCK_CALLSIGN, &TESSARO, &CALLSIGN_2_OBJECTID,
                                                          &g_blockButton})
            c->window = ui::kNoWindow;
        RANGE.value = RANGE.defaultValue;
        TESSARO.value = TESSARO.defaultValue;
        BLOCK_CALLSIGN.setValue("");
        CALLSIGN_2_OBJECTID.setValue("");
        // A vector built with size 1 holds one empty string, the list that the combo test expects
        // at its start.
        CALLSIGN_2_OBJECTID.setList(std::make_shared<std::vector<std::string>>(1));
    }
    test::LogCapture log_;
    std::shared_ptr<ui::HeadlessUi> ui_;
    ui::Handle window_ = ui::kNoWindow;
};

TEST_F(ParameterControls, CreatedControlsHaveTheirShapeAndState)
{
    // Set before the box exists: creation has to carry the current value over to the check mark.
    TESSARO.value = true;
    TESSARO.createCheckbox(window_, 15);
    const auto check = ui_->state(TESSARO.window);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->kind, ui::ControlKind::CheckBox);
    EXPECT_EQ(check->id, 32774);
    // The call passes only the left edge, 15. The other three numbers come from the parameter
    // object. For the edit box and the button the width is passed as well.
    EXPECT_EQ(check->rect, (ui::Rect{15, 205, 12, 12}));
    EXPECT_TRUE(check->checked);
    EXPECT_TRUE(check->enabled);

    BLOCK_CALLSIGN.createEditBox(window_, 120, 90);
    const auto edit = ui_->state(BLOCK_CALLSIGN.window);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->rect, (ui::Rect{120, 259, 90, 16}));
    EXPECT_EQ(edit->text, "");
    // The edit box starts disabled, and so does the button, so code that creates one must enable
    // it before the user can type or click.
    EXPECT_FALSE(edit->enabled);
    BLOCK_CALLSIGN.enable();
    EXPECT_TRUE(ui::isEnabled(BLOCK_CALLSIGN.window));

    g_blockButton.createButton(window_, 300, 50);
    const auto button = ui_->state(g_blockButton.window);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->kind, ui::ControlKind::PushButton);
    EXPECT_EQ(button->text, "Block");
    EXPECT_EQ(button->rect, (ui::Rect{300, 257, 50, 20}));
    EXPECT_TRUE(button->defaultButton);
    EXPECT_FALSE(button->enabled);
}

TEST_F(ParameterControls, ShowOperationsLogInsteadOfRaising)
{
    // Neither parameter has a box yet. The calls must log the missing id and return, without an
    // exception and without asking for a repaint.
    gf_showComboParameter(RANGE);
    gf_showEditParameter(BLOCK_CALLSIGN);
    EXPECT_TRUE(log_.contains("GetDlgItem failed for ID 32818"));
    EXPECT_TRUE(log_.contains("GetDlgItem failed for ID 32828"));
    EXPECT_TRUE(ui_->invalidations().empty());

    RANGE.window = ui::createComboBox(window_, RANGE.id, ui::Rect{});
    RANGE.value = 65;
    gf_showComboParameter(RANGE);
    EXPECT_EQ(ui::getText(RANGE.window), "65");
    ASSERT_EQ(ui_->invalidations().size(), 1u);
    // The repaint goes to the main window, not to the combo box whose text changed, and the
    // background is erased with it.
    EXPECT_EQ(ui_->invalidations()[0].window, window_);
    EXPECT_TRUE(ui_->invalidations()[0].erase);

    BLOCK_CALLSIGN.createEditBox(window_, 0, 50);
    BLOCK_CALLSIGN.setValue("BAW1");
    BLOCK_CALLSIGN.refresh();
    EXPECT_EQ(ui::getText(BLOCK_CALLSIGN.window), "BAW1");
    // The byte FF cannot occur in UTF-8. The conversion fails before the box is touched, so it
    // keeps "BAW1" although the parameter now holds the bad text.
    BLOCK_CALLSIGN.setValue("bad\xFF");
    gf_showEditParameter(BLOCK_CALLSIGN);
    EXPECT_EQ(ui::getText(BLOCK_CALLSIGN.window), "BAW1");
    // The log itself stays UTF-8: the stray byte is written as the character it is in code page 1252.
    EXPECT_TRUE(log_.contains("utf8_to_wide failed for 'bad\xC3\xBF': utf8_to_wide: invalid UTF-8"));
}

TEST_F(ParameterControls, CallsignComboFillsFromTheSharedList)
{
    CALLSIGN_2_OBJECTID.fillCombo(); // no box yet: nothing happens
    CALLSIGN_2_OBJECTID.window = ui::createComboBox(window_, CALLSIGN_2_OBJECTID.id, ui::Rect{});
    CALLSIGN_2_OBJECTID.fillCombo();
    EXPECT_EQ(ui::items(CALLSIGN_2_OBJECTID.window), std::vector<std::string>{""});
    EXPECT_EQ(ui::selectedItem(CALLSIGN_2_OBJECTID.window), 0);

    // The second entry ends in a lone C0 byte, which is not valid UTF-8. It is logged and left
    // out, and the entries after it are still added.
    CALLSIGN_2_OBJECTID.setList(
        std::make_shared<std::vector<std::string>>(std::vector<std::string>{"AFR12", "bad\xC0", "BAW123", "BAW9"}));
    CALLSIGN_2_OBJECTID.setValue("baw");
    CALLSIGN_2_OBJECTID.fillCombo();
    EXPECT_EQ(ui::items(CALLSIGN_2_OBJECTID.window), (std::vector<std::string>{"AFR12", "BAW123", "BAW9"}));
    // "baw" selects the first entry that starts with it, whatever the case. The index counts the
    // items in the box: BAW123 is 2 in the list but 1 here, because the bad entry was dropped.
    EXPECT_EQ(ui::selectedItem(CALLSIGN_2_OBJECTID.window), 1);
    EXPECT_TRUE(log_.contains("utf8_to_wide failed for 'bad\xC3\x80': utf8_to_wide: invalid UTF-8"));

    // After the box is gone, filling changes nothing.
    ui::destroy(CALLSIGN_2_OBJECTID.window);
    // The handle is still stored but its window is gone, so a test against "no window" alone would
    // not be enough. RANGE covers the other case, a control that never got a box in this test.
    CALLSIGN_2_OBJECTID.fillCombo();
    RANGE.fillCombo();
    EXPECT_FALSE(ui::isWindow(CALLSIGN_2_OBJECTID.window));
}

// Sets an environment variable, or removes it when value is null, and restores the earlier state
// at the end of the scope. Several in one scope are undone in reverse order, so two for the same
// name still end at the first state.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name)
    {
        // The old value is copied at once, because the pointer from getenv may no longer be valid
        // after setenv.
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object. The string literals passed
    // here do.
    const char* name_;
    // Empty means the variable was not set, which is restored differently from a variable set to
    // "".
    std::optional<std::string> old_;
};

TEST_F(ParameterControls, AppDataPathFromTheEnvironment)
{
    {
        EnvVar xdg("XDG_CONFIG_HOME", "/tmp/cfg-home");
        EXPECT_EQ(gf_appDataPath(), std::filesystem::path("/tmp/cfg-home"));
    }
    // With both variables gone there is nothing to build a path from, so the result is empty and
    // an error line is logged.
    EnvVar xdg("XDG_CONFIG_HOME", nullptr);
    EnvVar home("HOME", nullptr);
    EXPECT_TRUE(gf_appDataPath().empty());
    EXPECT_TRUE(log_.contains("==> Could not find the AppData path"));
}

TEST_F(ParameterControls, OpenerGetsTheParentFolderAsOneArgument)
{
    const auto& dir = log_.folder();
    // A stand-in opener on PATH that records its arguments, one per line.
    std::filesystem::create_directories(dir / "bin");
    const auto record = dir / "args.txt";
    // The script writes to a ".part" file and then renames it. The loops below wait for the final
    // name, so they never read a half-written list.
    test::writeFileBytes(dir / "bin" / "xdg-open",
                         "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.string() +
                             ".part\"\nmv \"" + record.string() + ".part\" \"" + record.string() + "\"\n");
    std::filesystem::permissions(dir / "bin" / "xdg-open", std::filesystem::perms::owner_all);
    EnvVar path("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str());

    EXPECT_FALSE(gf_openExplorerAt(dir / "missing.pdf"));
    test::writeFileBytes(dir / "top.txt", "x");
    EXPECT_FALSE(gf_openExplorerAt("top.txt")) << "no parent folder";

    // If a shell handled this name, it would split at the spaces, stop at the semicolon and run
    // the touch command. As one untouched argument it gives a single recorded line and no "pwned"
    // file.
    const auto folder = dir / "a b; $(touch pwned) 'q'";
    std::filesystem::create_directories(folder);
    test::writeFileBytes(folder / "Manual.pdf", "%PDF");
    ASSERT_TRUE(gf_openExplorerAt(folder / "Manual.pdf"));
    // The opener runs as a process of its own, so the call may return before it has written
    // anything. Waits up to 5 seconds, 500 times 10 ms.
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(test::readFileBytes(record), folder.string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));

    // A relative path reaches the opener as an absolute one, never as something like an option.
    std::filesystem::remove(record);
    std::filesystem::create_directories(dir / "-n");
    test::writeFileBytes(dir / "-n" / "x.txt", "x");
    ASSERT_TRUE(gf_openExplorerAt(std::filesystem::path("-n") / "x.txt"));
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(test::readFileBytes(record), (dir / "-n").string() + "\n");

    // The only folder on the path does not exist, so no opener is found and the call must report
    // it.
    EnvVar noPath("PATH", (dir / "nothing-here").c_str());
    EXPECT_FALSE(gf_openExplorerAt(folder / "Manual.pdf")) << "no opener to start";
}

} // namespace
} // namespace qrv
