// The aircraft data base as plain XML, read through the real start-up reader: the bytes are encrypted
// with the build's key into "input/dbase.enc" as the maker's tool does, then gf_readDbase decrypts and
// reads them. A file that lacks a required part is UserErrorException 61; anything else is a finding.
#include "fuzz_support.h"

#include "dbase/dbase.h"
#include "foundation/decrypt.h"
#include "foundation/error.h"
#include "foundation/files.h"

using namespace qrv;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::gf_programFolder();
    std::filesystem::create_directories(g_inputFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::gf_writeInput("dbase_plain.tmp", fuzz::gf_bytes(data, size));
    gf_streamEncrypt("dbase_plain.tmp", g_dbaseEncPath, gf_configuredDatasetKey());
    try {
        gf_readDbase();
    } catch (const UserErrorException&) {
    }
    if (std::filesystem::exists(g_dbasePlainPath))
        fuzz::gf_fail("the plain data base was left on disk");
    gf_clearDbaseForTest();
    return 0;
}
