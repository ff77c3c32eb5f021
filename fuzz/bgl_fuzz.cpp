// A BGL scenery file as the add-on airports scan decodes it (every read checked against the file's end):
// each airport it hands on, with names that must be valid UTF-8, is written as a generated airport file,
// which must parse again. A file that ends too early ends with an exception of the standard library;
// anything else is a finding.
#include "fuzz_support.h"

#include "airports/airport_file.h"
#include "airports/bgl_airport.h"
#include "foundation/text_encoding.h"

#include <exception>

#include <pugixml.hpp>

using namespace qrv;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::gf_programFolder();
    fuzz::gf_readDemoAirports();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path bgl = "scenery/APX.bgl";
    fuzz::gf_writeInput(bgl, fuzz::gf_bytes(data, size));
    BglAirportHandlers handlers;
    handlers.link = [](AirportFileData&, std::int32_t&, const std::filesystem::path&) { return false; };
    handlers.decide = [](AirportFileData& airport, bool, std::int32_t, std::int32_t) {
        if (!gf_isValidUtf8(airport.name) || !gf_isValidUtf8(airport.icao))
            fuzz::gf_fail("an airport's name is not valid UTF-8");
        for (const FullStand& s : airport.stands)
            if (!gf_isValidUtf8(s.stand.name))
                fuzz::gf_fail("a stand's name is not valid UTF-8");
        const std::filesystem::path out = "generated.xml";
        if (gf_writeAirportFile(airport, out, kApfGenerated, 6)) {
            pugi::xml_document doc;
            if (!doc.load_file(out.c_str()))
                fuzz::gf_fail("the generated airport file does not parse");
        }
    };
    lf_hasAirportSection(bgl);
    try {
        gf_decodeBglFile(bgl, handlers);
    } catch (const std::exception&) {
    }
    return 0;
}
