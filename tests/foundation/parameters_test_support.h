// A temporary data folder and program folder for the parameter tests, with every parameter back at
// its default and the controls of the registries created in a headless main window.
#pragma once

#include "foundation/parameter_controls.h"
#include "foundation/parameter_table.h"
#include "support/log_capture.h"
#include "platform/ui/headless.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <utility>
#include <vector>

namespace qrv::test {

// Every parameter at its default, and PROGRAM_VERSION's default empty as before the first save.
inline void resetParametersToDefaults()
{
    PROGRAM_VERSION.setDefaultValue("");
    gf_resetParametersToDefaults();
}

using NameValues = std::vector<std::pair<std::string, std::string>>;

// The parameter elements of a file in document order (under root, or at the top level).
inline NameValues fileParameters(const std::filesystem::path& path, bool* hasRoot = nullptr)
{
    pugi::xml_document doc;
    NameValues out;
    // A file that cannot be loaded gives an empty list, the same as a file without parameters, and
    // leaves *hasRoot untouched, so a caller that passes the pointer has to initialise it.
    if (!doc.load_file(path.c_str()))
        return out;
    // pugixml returns a null node when there is no such child, and looking below a null node finds
    // nothing. A file without "parameters" therefore ends in an empty list and not in an error.
    const auto root = doc.child("root");
    if (hasRoot)
        *hasRoot = static_cast<bool>(root);
    for (auto p : (root ? root : static_cast<pugi::xml_node>(doc)).child("parameters").children("parameter"))
        out.emplace_back(p.attribute("name").as_string(), p.attribute("value").as_string());
    return out;
}

// The first match wins, so with LOG stored as 1 and then 2 the result is "1". The marker text
// keeps an absent key apart from one stored with an empty value.
inline std::string fileValue(const std::filesystem::path& path, const std::string& key)
{
    for (const auto& [k, v] : fileParameters(path))
        if (k == key)
            return v;
    return "<missing>";
}

// Pairs are written in the given order and duplicate keys stay duplicates. ASSERT_TRUE needs a
// void function and ends just this one: after a failed save the test is marked failed, but its
// caller runs on.
inline void writeParametersFile(const std::filesystem::path& path, const NameValues& values, bool withRoot = true)
{
    pugi::xml_document doc;
    pugi::xml_node holder = withRoot ? doc.append_child("root") : static_cast<pugi::xml_node>(doc);
    auto parameters = holder.append_child("parameters");
    for (const auto& [k, v] : values) {
        auto p = parameters.append_child("parameter");
        p.append_attribute("name") = k.c_str();
        p.append_attribute("value") = v.c_str();
    }
    ASSERT_TRUE(doc.save_file(path.c_str()));
}

// The parameters and their registries are globals that outlive a test, so SetUp and TearDown both
// put them back. The data folder lies inside the folder of log_, which has to be constructed
// before dataFolder() is used.
class ParametersFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetParametersToDefaults();
        std::filesystem::create_directories(dataFolder());
        gf_setDataFolder(dataFolder());
        ui_ = ui::headlessUi();
        window_ = ui::createTopWindow("main", ui::Rect{0, 0, 800, 500});
        g_lastMessageWindow = window_;
        g_mainWindowHandle = window_;
        for (auto* p : g_checkboxParameters)
            p->createCheckbox(window_, 10);
        for (auto* p : g_comboParameters)
            p->window = ui::createComboBox(window_, p->id, ui::Rect{100, p->y, 60, 200});
        for (auto* p : g_editParameters)
            p->createEditBox(window_, 200, 80);
        // Creating the controls has left records of its own; they are dropped here so that a test
        // finds just what it caused itself.
        ui_->clearRecords();
    }
    void TearDown() override
    {
        // The window goes first, then the handles kept in the globals are cleared. Left as they
        // were, they would still name destroyed controls when the next test starts.
        ui::destroy(window_);
        for (auto* p : g_checkboxParameters)
            p->window = ui::kNoWindow;
        for (auto* p : g_comboParameters)
            p->window = ui::kNoWindow;
        for (auto* p : g_editParameters)
            p->window = ui::kNoWindow;
        g_lastMessageWindow = ui::kNoWindow;
        g_mainWindowHandle = ui::kNoWindow;
        resetParametersToDefaults();
    }

    std::filesystem::path dataFolder() const { return log_.folder() / "data"; }
    std::filesystem::path file() const { return dataFolder() / "parameters.xml"; }

    LogCapture log_;
    std::shared_ptr<ui::HeadlessUi> ui_;
    ui::Handle window_ = ui::kNoWindow;
};

} // namespace qrv::test
