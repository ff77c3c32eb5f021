// A whole aircraft.cfg as the livery scan's worker task reads it (encoding detection, decoding, the
// fltsim numbering, the file's type, the sections), once as an ordinary file and once as a file of an
// IVAO model set. Every livery text that comes out is valid UTF-8, as LiveriesScanned.xml needs.
#include "fuzz_support.h"

#include "foundation/text_encoding.h"
#include "liveries/cfg_file_scan.h"
#include "liveries/ivao.h"
#include "liveries/livery_data.h"
#include "liveries/scan_reports.h"

#include <filesystem>
#include <list>

using namespace qrv;

namespace {

namespace fs = std::filesystem;
fs::path g_plainFile;
fs::path g_ivaoFile;

void lf_makeLiveryFolder(const fs::path& folder)
{
    for (const char* d : {"model.", "model", "texture.klm", "texture.dlh", "texture.afr", "texture"})
        fs::create_directories(folder / d);
    for (const char* f : {"b738.air", "a320.air", "b744.air"})
        fuzz::gf_writeInput(folder / f, "");
}

void lf_check(const std::list<LiveryData>& liveries)
{
    for (const LiveryData& l : liveries)
        if (!gf_isValidUtf8(l.title) || !gf_isValidUtf8(l.airl) || !gf_isValidUtf8(l.type) || !gf_isValidUtf8(l.atcid))
            fuzz::gf_fail("a livery text is not valid UTF-8");
}

template <class Task>
void lf_scan(Task task, const fs::path& file)
{
    g_activeWorkers.fetch_add(1);
    try {
        lf_check(task(1, file));
    } catch (const fs::filesystem_error&) {
        // a name the file system refuses (too long): the scan logs it and goes on
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::gf_readDemoDbase();
    const fs::path base = fuzz::gf_programFolder();
    lf_makeLiveryFolder(base / "lf" / "B738");
    lf_makeLiveryFolder(base / "lf" / "IVAO_MTL" / "IVAO_A320w");
    g_plainFile = base / "lf" / "B738" / "aircraft.cfg";
    g_ivaoFile = base / "lf" / "IVAO_MTL" / "IVAO_A320w" / "aircraft.cfg";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto bytes = fuzz::gf_bytes(data, size);
    fuzz::gf_writeInput(g_plainFile, bytes);
    fuzz::gf_writeInput(g_ivaoFile, bytes);
    lf_scan(lf_searchLiveriesinFile, g_plainFile);
    lf_scan(lf_searchLiveriesinIVAOFile, g_ivaoFile);
    lf_clearScanCollections();
    return 0;
}
