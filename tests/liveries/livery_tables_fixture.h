// A temporary program folder with an open log, a few aircraft categories in the data base, a headless
// main window with the category check boxes, and helpers that build the livery tables from records.
// Everything the livery tables and the registration steps keep is emptied afterwards.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "dbase/dbase.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/window_state.h"
#include "liveries/livery_data.h"
#include "liveries/livery_tables.h"
#include "liveries/regcode_tables.h"
#include "liveries/similar_models.h"
#include "liveries/state_reset.h"
#include "platform/ui/controls.h"
#include "support/state_test.h"
#include "support/temp_dir.h"

namespace qrv::test {

inline LiveryData livery(std::string airl, std::string type, std::string title, std::string atcid = {},
                         bool cargo = false)
{
    return LiveryData{std::move(airl), std::move(type), std::move(title), std::move(atcid), 0, cargo};
}

class LiveryTablesFixture : public StateTest<gf_resetLiveriesState> {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        for (const char* folder : {"input/my_regcodes", "output/info", "output/errors", "data"})
            std::filesystem::create_directories(dir / folder);
        gf_setDataFolder(dir / "data");
        dbaseLarge = {"A319", "A320", "A321", "B738"};
        dbaseHeavy = {"B744", "B77W"};
        dbaseBuzjet = {"C56X"};
        dbaseRotorcraft = {"EC35"};
        dbaseHighPerformance = {"F16"};
        RANDOM.value = false;
        window = ui::createTopWindow("main", ui::Rect{0, 0, 880, 500});
        g_mainWindow.hWnd = window;
        for (CheckboxParameter* p : {&LIGHT_AIRCRAFT, &HIGH_PERF_AIRCRAFT, &HELICOPTERS}) {
            p->value = true;
            p->createCheckbox(window, 10);
        }
    }
    void TearDown() override
    {
        g_mainWindow.hWnd = ui::kNoWindow;
        ui::destroy(window);
        StateTest::TearDown();
    }

    // liveryList as the reader leaves it: sorted by airline, type and title.
    static void setLiveryList(std::vector<LiveryData> records)
    {
        std::stable_sort(records.begin(), records.end(), [](const LiveryData& a, const LiveryData& b) {
            return std::tie(a.airl, a.type, a.title) < std::tie(b.airl, b.type, b.title);
        });
        liveryList.assign(records.begin(), records.end());
    }

    // The table steps of the start-up without the file and the data set: airline tables, in-line
    // registrations, model tables, similar models.
    static void install(std::vector<LiveryData> records)
    {
        setLiveryList(std::move(records));
        lf_buildAirlineTable();
        lf_buildAirlineModelTitles();
        lf_applyInlineRegcodes();
        lf_buildModelTitles();
        gf_buildSimilarModels();
        liveryList.clear();
    }

    std::string log() const
    {
        gf_flushLog();
        return readFileBytes(dir / "Log.txt");
    }

    bool checkboxEnabled(const CheckboxParameter& p) const { return ui::isEnabled(ui::controlById(window, p.id)); }

    ui::Handle window = ui::kNoWindow;
};

} // namespace qrv::test
