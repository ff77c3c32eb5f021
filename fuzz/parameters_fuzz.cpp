// "parameters.xml": the start-up step of every run (the load, which completes and saves the file, and
// the upgrade from the version the file names), then one single save into what it left, as a control's
// change makes it.
#include "fuzz_support.h"

#include "foundation/parameter_table.h"
#include "foundation/parameters_file.h"
#include "foundation/parameters_upgrade.h"
#include "foundation/state_reset.h"

using namespace qrv;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_dataFolder = fuzz::gf_programFolder() / "data";
    std::filesystem::create_directories(g_dataFolder);
    g_parametersPath = g_dataFolder / "parameters.xml";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::gf_writeInput(g_parametersPath, fuzz::gf_bytes(data, size));
    gf_setupParameters();
    RANGE.save();
    lfolder[0].save();
    gf_resetFoundationState();
    return 0;
}
