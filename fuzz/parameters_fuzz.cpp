// "parameters.xml": the load at the start of every run (which completes and saves the file), then one
// single save into what the load left, as a control's change makes it.
#include "fuzz_support.h"

#include "foundation/parameter_table.h"
#include "foundation/parameters_file.h"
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
    gf_readParameters();
    RANGE.save();
    lfolder[0].save();
    gf_resetFoundationState();
    return 0;
}
