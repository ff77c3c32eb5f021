// "output/LiveriesScanned.xml" as the start-up reads it. A bad file is a UserErrorException with its
// code (51, 52, 533, 999); anything else is a finding.
#include "fuzz_support.h"

#include "foundation/error.h"
#include "foundation/files.h"
#include "liveries/liveries_scanned.h"
#include "liveries/livery_data.h"

using namespace qrv;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::gf_programFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::gf_writeInput(g_liveriesScannedPath, fuzz::gf_bytes(data, size));
    try {
        lf_readLiveriesScanned();
    } catch (const UserErrorException&) {
    }
    liveryList.clear();
    return 0;
}
