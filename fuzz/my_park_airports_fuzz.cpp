// "airports/my_park_airports.txt", the user's park airports (a code a line, optionally a comma and the
// user's stand), read into the park airports list, then the front entry written back as a destination
// makes it, and the file read again. A missing or bad line is logged and skipped; anything else is a
// finding.
#include "fuzz_support.h"

#include "airports/airport_lookup.h"
#include "airports/park_airports.h"
#include "airports/stand_services.h"
#include "foundation/parameter_table.h"
#include "foundation/text_encoding.h"

using namespace qrv;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::gf_programFolder();
    fuzz::gf_readDemoAirports();
    std::filesystem::create_directories(g_myThirdpartyFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::gf_writeInput(g_myParkAirportsPath, fuzz::gf_bytes(data, size));
    if (!lf_readMyParkAirports())
        return 0;
    for (const ParkAirport& a : parkAirports)
        if (!gf_isValidUtf8(a.icao) || !gf_isValidUtf8(a.reservedStand))
            fuzz::gf_fail("a park airport entry is not valid UTF-8");
    if (!parkAirports.empty()) {
        gf_saveMyParkAirport();
        if (!lf_readMyParkAirports())
            fuzz::gf_fail("the file the program wrote does not read");
    }
    parkAirports.clear();
    return 0;
}
