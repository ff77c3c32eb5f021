// The fltsim sections of an aircraft.cfg after its text decoding: the lines are cut into [fltsim.N]
// sections and each becomes at most one livery record, tested against a real livery folder.
#include "fuzz_support.h"

#include "foundation/text_file.h"
#include "liveries/cfg_file_scan.h"
#include "liveries/livery_data.h"
#include "liveries/scan_reports.h"

#include <filesystem>
#include <vector>

using namespace qrv;

namespace {
std::filesystem::path g_liveryFolder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::gf_readDemoDbase();
    g_liveryFolder = fuzz::gf_programFolder() / "lf" / "B738";
    for (const char* d : {"model.", "model", "texture.klm", "texture.dlh", "texture", "panel"})
        std::filesystem::create_directories(g_liveryFolder / d);
    for (const char* f : {"b738.air", "B738.air", "a320.air"})
        fuzz::gf_writeInput(g_liveryFolder / f, "");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> lines;
    gf_splitLines(fuzz::gf_bytes(data, size), lines);
    try {
        lf_fltSimSections(1, lines, "B738", g_liveryFolder / "aircraft.cfg", g_liveryFolder);
    } catch (const std::filesystem::filesystem_error&) {
        // a name the file system refuses (too long): the scan logs it and goes on
    }
    lf_clearScanCollections();
    return 0;
}
