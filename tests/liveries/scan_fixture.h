// A temporary program folder with an open log and a small aircraft data base, for the livery scan's
// tests; everything the scan collects is reset afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dbase/dbase.h"
#include "foundation/log.h"
#include "liveries/livery_data.h"
#include "liveries/scan_reports.h"
#include "liveries/state_reset.h"
#include "support/state_test.h"
#include "support/temp_dir.h"

namespace qrv::test {

inline void fillSmallDbase()
{
    gf_clearDbaseForTest();
    dbaseAircrafts = {"A318", "A320", "B462", "B738", "B744", "C172", "DR10", "GLID", "T154"};
    dbaseLarge = {"A318", "A320", "B738"};
    dbaseHeavy = {"B744"};
    dbaseIcaoAirlines = {"AFR", "AJA", "BAW", "DLH", "EIN", "KLM", "ZZZ"};
    dbaseFixes = {{"A318CFM", "A318"}, {"DR-1050", "DR10"}, {"\"TT:ATCCOM.AC_MODEL BA46.0.text\"", "B462"}};
    dbaseRecords = {
        {"PH-BFB", {"KLM", "B744", "", false}},
        {"F-GDLA", {"AFR", "DR10", "", false}},
        {"PH-NOA", {"", "B744", "", false}},
        {"G-ABC", {"BAW", "C172", "", false}}, // short enough to be found inside titles
    };
}

class ScanFixture : public StateTest<gf_resetLiveriesState> {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        fillSmallDbase();
    }
    std::string log() const
    {
        gf_flushLog();
        return readFileBytes(dir / "Log.txt");
    }
    // A livery folder inside the temporary folder with the given files and folders.
    std::filesystem::path makeFolder(const std::filesystem::path& rel, std::initializer_list<const char*> dirs,
                                     std::initializer_list<const char*> files) const
    {
        const std::filesystem::path folder = dir / rel;
        std::filesystem::create_directories(folder);
        for (const char* d : dirs) {
            std::filesystem::create_directories(folder / d);
        }
        for (const char* f : files) {
            writeFileBytes(folder / f, "");
        }
        return folder;
    }
};

} // namespace qrv::test
