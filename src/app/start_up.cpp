#include "app/start_up.h"

#include "foundation/files.h"
#include "foundation/parameter_table.h"
#include "liveries/livery_scan.h"
#include "liveries/livery_tables.h"
#include "liveries/scan_reports.h"

#include <array>
#include <filesystem>
#include <thread>

namespace qrv {

void lf_createFolders()
{
    namespace fs = std::filesystem;
    const fs::path airports = "airports";
    const fs::path learned = airports / "learned";
    const std::array<fs::path, 11> folders{g_outputFolder,         g_outputFolder / "info", g_outputFolder / "errors",
                                           airports,               learned,                 learned / "stock",
                                           learned / "simaddon",   learned / "thirdparty",  airports / "my_ORBX",
                                           airports / "my_thirdparty", fs::path("input") / "my_regcodes"};
    for (const auto& folder : folders)
        if (!fs::is_directory(folder))
            fs::create_directories(folder);
    for (const char* leftover : {"AIG-regcodes0.xml", "AIG-regcodes00.xml"})
        fs::remove(fs::path("input") / leftover);
}

void gf_startUpLiveries()
{
    const unsigned threads = std::thread::hardware_concurrency();
    g_workerLimit = threads > 0 ? static_cast<std::int32_t>(threads) : 2;
    g_activeWorkers = 0;
    if (SCAN_LIVERIES.value.load())
        gf_scanLiveries();
    gf_processScannedLiveries();
}

} // namespace qrv
