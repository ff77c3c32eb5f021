// The main window on the headless window layer with its controls made and filled as a run's start-up
// leaves them, the program's command handlers installed and the run's services faked: a test acts as
// the user (click, choose, Enter) and reads back the controls, the saved parameters, the status line
// and the requests raised for the run thread.
#pragma once

#include "app/command_handlers.h"
#include "app/main_controls.h"
#include "app/main_window.h"
#include "app/run_fakes.h"
#include "app/start_up.h"
#include "app/traffic_range.h"
#include "foundation/parameter_controls.h"
#include "foundation/parameters_file.h"
#include "foundation/version.h"
#include "foundation/xml_conventions.h"
#include "platform/ui/headless.h"
#include "traffic/engine/live_tables.h"
#include "traffic/realtraffic/tcp_link.h"

#include <pugixml.hpp>

#include <optional>
#include <string>

namespace qrv::test {

class WindowFixture : public RunFixture {
protected:
    void SetUp() override
    {
        RunFixture::SetUp();
        gf_resetParametersToDefaults();
        resetGlobals();
        gf_resetRangeState();
        recorder = std::make_shared<ui::HeadlessUi>();
        ui::setBackend(recorder);
        recorder->setWorkAreas({ui::Rect{0, 0, 1920, 1040}});
        g_parkingControlsLocked = false;
        g_mainWindow.labelState = 0;
        g_rtNotConnectedYet = true;
        ASSERT_TRUE(initInstance(kProgramName));
        lf_initControls();
        gf_setCommandHandlers(lf_HandleWMCOMMAND);
        recorder->clearRecords();
    }
    void TearDown() override
    {
        gf_setCommandHandlers({});
        ui::setCommandHandler({});
        for (const ControlRow& row : gf_controlTable())
            row.control->window = ui::kNoWindow;
        g_mainWindow.hWnd = ui::kNoWindow;
        g_mainWindowHandle = ui::kNoWindow;
        g_lastMessageWindow = ui::kNoWindow;
        ui::setBackend(nullptr);
        recorder.reset();
        g_liveTable.clear();
        g_staticTable.clear();
        g_rtNotConnectedYet = true;
        gf_resetRangeState();
        gf_resetParametersToDefaults();
        RunFixture::TearDown();
    }

    ui::Handle window() const { return g_mainWindow.hWnd.load(); }
    bool click(const Control& c) { return recorder->click(window(), c.id); }
    bool enter(const Control& c, const std::string& text) { return recorder->enterText(window(), c.id, text); }
    // Chooses the item with that text in the box.
    bool choose(const Control& c, const std::string& item)
    {
        const auto s = recorder->state(c.window.load());
        if (!s)
            return false;
        for (std::size_t i = 0; i < s->items.size(); ++i)
            if (s->items[i] == item)
                return recorder->chooseItem(window(), c.id, static_cast<int>(i));
        ADD_FAILURE() << "no item " << item;
        return false;
    }
    ui::ControlState stateOf(const Control& c) const { return recorder->state(c.window.load()).value(); }
    std::string textOf(const Control& c) const { return stateOf(c).text; }
    bool enabled(const Control& c) const { return stateOf(c).enabled; }

    // A value as "parameters.xml" holds it now; none when the file or the key is missing.
    std::optional<std::string> saved(const std::string& key)
    {
        pugi::xml_document document;
        if (!document.load_file((dir.path() / "data" / "parameters.xml").c_str()))
            return std::nullopt;
        for (pugi::xml_node p : document.child("root").child("parameters").children())
            if (p.attribute("name").value() == key)
                return std::string(p.attribute("value").value());
        return std::nullopt;
    }
    std::string status()
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        return g_mainWindow.statusText;
    }

    std::shared_ptr<ui::HeadlessUi> recorder;
};

} // namespace qrv::test
