// A user's registration-code file in "input/my_regcodes" ("title;REG1,REG2;#" lines), through both of
// its readers.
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
    fuzz::gf_writeInput("input/my_regcodes/mine.txt", fuzz::gf_bytes(data, size));
    std::list<RegcodeEntry> entries;
    gf_readMyRegcodes("input/my_regcodes", entries);
    lf_readMyDontUseTitles();
    lf_clearScanCollections();
    return 0;
}
