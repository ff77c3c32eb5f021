// Weather datagrams (one JSON object each); whatever comes, the published QNH stays within 900..1100.
#include "fuzz_support.h"

#include "traffic/realtraffic/weather_datagram.h"

#include <atomic>
#include <string>

using namespace qrv;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::gf_programFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Returning -1 tells libFuzzer to keep the input out of its corpus.
    if (size > 16383)
        return -1;
    const std::string datagram(fuzz::gf_bytes(data, size));
    // Static, so what one datagram leaves here is still there for the next.
    static std::atomic<std::int32_t> lastQnh{0};
    const auto qnh = gf_qnhFromDatagram(datagram);
    if (qnh && (*qnh < kMinQnhHpa || *qnh > kMaxQnhHpa))
        fuzz::gf_fail("QNH out of range");
    gf_processWeatherDatagram(datagram, lastQnh);
    // Checked even when the datagram gave no QNH, so the value must be in range before the first
    // valid datagram too.
    if (g_qnh.load() < kMinQnhHpa || g_qnh.load() > kMaxQnhHpa)
        fuzz::gf_fail("published QNH out of range");
    return 0;
}
