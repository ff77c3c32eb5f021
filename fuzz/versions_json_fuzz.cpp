// "versions.json" from the maker's site as the update check reads it: the list parsed (a file that is not
// JSON is logged and removed), then the web version of every item it names compared with the program's
// and with the kept versions, as the check decides what to download. Anything but a logged refusal is a
// finding.
#include "fuzz_support.h"

#include "app/updater.h"
#include "foundation/parameter_table.h"
#include "foundation/version.h"

#include <nlohmann/json.hpp>

using namespace qrv;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::gf_programFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path file = "versions.json";
    const std::string_view input = fuzz::gf_bytes(data, size);
    fuzz::gf_writeInput(file, input);
    nlohmann::json list;
    if (!gf_readVersionsJson(file, list)) {
        if (std::filesystem::exists(file))
            fuzz::gf_fail("a versions.json that is not JSON stays");
        return 0;
    }
    if (std::filesystem::exists(file))
        fuzz::gf_fail("versions.json stays after it was read");
    if (gf_jsonNestingDepth(input) > kMaxVersionsJsonDepth)
        fuzz::gf_fail("a list nested deeper than the limit was read");
    if (const auto web = gf_webVersion(list, "p3d"))
        (void)(*web > g_programVersion);
    for (const auto& [name, kept] : {std::pair{"airports", &AIRPORTS_VERSION}, std::pair{"aig", &AIG_VERSION},
                                     std::pair{"liveries", &LIV_SCAN_VERSION},
                                     std::pair{"addons", &ADDONS_SCAN_VERSION}, std::pair{"dbase", &DBASE_VERSION}})
        if (const auto web = gf_webVersion(list, name)) {
            (void)(*web > VersionData(kept->value()));
            if (VersionData(web->toString()).toString() != web->toString())
                fuzz::gf_fail("a web version does not survive its own text");
        }
    return 0;
}
