// The registration-code data set after its decryption ("input/AIG-regcodes.xml"), through both of its
// readers: the registrations of each livery and the titles not to be used.
#include "fuzz_support.h"

#include "liveries/dont_use_titles.h"
#include "liveries/regcodes.h"
#include "liveries/scan_reports.h"

#include <list>

using namespace qrv;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::gf_programFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto bytes = fuzz::gf_bytes(data, size);
    fuzz::gf_writeInput("input/AIG-regcodes.xml", bytes);
    std::list<RegcodeEntry> entries;
    gf_readAigRegcodes(entries);
    fuzz::gf_writeInput("input/AIG-regcodes.xml", bytes); // an unloadable file was removed
    lf_readAigDontUseTitles();
    lf_clearScanCollections();
    return 0;
}
