// An airport file (the user's own, an archived or downloaded one, one the add-on scan generated) loaded
// as the park airport's: header, parameters and parking positions through gf_readApf, the stands then
// linked to their neighbours. A bad file is a reason text or a UserErrorException (65, 93, 94);
// anything else is a finding, and so is a loaded stand with an unusable number.
#include "fuzz_support.h"

#include "airports/airport_lookup.h"
#include "airports/airports_table.h"
#include "airports/apf_state.h"
#include "airports/park_file.h"
#include "airports/stands.h"
#include "airports/state_reset.h"
#include "foundation/error.h"

#include <cmath>

using namespace qrv;

namespace {
const std::filesystem::path kFile = g_myThirdpartyFolder / "LSZH.xml";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::gf_programFolder();
    fuzz::gf_readDemoAirports();
    for (const auto& folder : {g_myThirdpartyFolder, g_myOrbxFolder, g_learnedFolder})
        std::filesystem::create_directories(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::gf_writeInput(kFile, fuzz::gf_bytes(data, size));
    parkAirport = *gf_findAirport("LSZH");
    gf_clearStands();
    parkApfInfo = {};
    try {
        gf_readApf(kFile.generic_string(), parkApfInfo);
    } catch (const UserErrorException&) {
    }
    for (const Stand& s : standTable)
        if (!std::isfinite(s.lat) || !std::isfinite(s.lon) || !std::isfinite(s.heading) || !std::isfinite(s.radius) ||
            std::fabs(s.lat) > 90.0 || std::fabs(s.lon) > 180.0 || s.radius < 0.0)
            fuzz::gf_fail("a loaded stand has an unusable number");
    gf_clearStands();
    return 0;
}
