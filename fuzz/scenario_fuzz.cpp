// The stand-in simulator's scenario file (JSON). A bad file is a std::runtime_error naming the fault;
// anything else (another exception, undefined behaviour) is a finding.
#include "fuzz_support.h"

#include "platform/sim/stand_in.h"

#include <stdexcept>
#include <string>

using namespace qrv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const sim::Scenario s = sim::gf_parseScenario(std::string(fuzz::gf_bytes(data, size)));
        if (s.user.objectId < 1 || s.user.objectId > 100 || !(s.frameRate > 0.0 && s.frameRate <= 1000.0))
            fuzz::gf_fail("a checked value out of its range");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
