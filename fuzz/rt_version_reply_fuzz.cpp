// The traffic application's reply to "Qs999=version" over the TCP link (one receive, < 16384 bytes).
#include "fuzz_support.h"

#include "traffic/realtraffic/tcp_link.h"

#include <string>

using namespace qrv;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::gf_programFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= kRtReceiveBufferSize)
        return -1;
    lf_processRTVersion(std::string(fuzz::gf_bytes(data, size)));
    return 0;
}
