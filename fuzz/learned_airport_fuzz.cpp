// A learned (or handmade) airport file laid over the park airport's stands when its airport file loads,
// then saved again as the park airport is left, and that save loaded once more: what the program writes
// it must read. A bad learned file is kept aside and ignored; anything else is a finding.
#include "fuzz_support.h"

#include "airports/airport_lookup.h"
#include "airports/airports_table.h"
#include "airports/apf_state.h"
#include "airports/learned_files.h"
#include "airports/learned_save.h"
#include "airports/park_file.h"
#include "airports/stands.h"
#include "foundation/error.h"

#include <fstream>

#include <pugixml.hpp>

using namespace qrv;

namespace {
const std::filesystem::path kFile = g_myThirdpartyFolder / "LSZH.xml";
const std::filesystem::path kArchived = std::filesystem::path(MARELBY_SOURCE_DIR) / "data" / "site" / "downloads" /
                                        "P3D" / "archive" / "stock" / "LSZH.xml";

std::string lf_load()
{
    parkAirport = *gf_findAirport("LSZH");
    gf_clearStands();
    parkApfInfo = {};
    try {
        return gf_readApf(kFile.generic_string(), parkApfInfo);
    } catch (const UserErrorException& e) {
        return e.what();
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::gf_programFolder();
    fuzz::gf_readDemoAirports();
    for (const auto& folder : {g_myThirdpartyFolder, g_myOrbxFolder, g_learnedFolder})
        std::filesystem::create_directories(folder);
    std::filesystem::copy_file(kArchived, kFile, std::filesystem::copy_options::overwrite_existing);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The archived Zurich file names the publisher "stock".
    const std::filesystem::path learned = gf_learnedFilePath("LSZH", "stock");
    fuzz::gf_writeInput(learned, fuzz::gf_bytes(data, size));
    if (!lf_load().empty())
        fuzz::gf_fail("the airport file itself did not load");
    // Something learned, so that the save writes.
    if (!standTable.empty())
        gf_countStandUpdate();
    lf_saveParkAirportFile();
    if (std::filesystem::exists(learned)) {
        pugi::xml_document doc;
        if (!doc.load_file(learned.c_str()))
            fuzz::gf_fail("the learned file the program saved does not parse");
        if (!lf_load().empty())
            fuzz::gf_fail("the airport file with the learned file the program saved did not load");
    }
    gf_clearStands();
    std::error_code ec;
    std::filesystem::remove_all(g_learnedFolder, ec);
    std::filesystem::create_directories(g_learnedFolder);
    return 0;
}
