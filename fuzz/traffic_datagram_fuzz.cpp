// Traffic datagrams as the traffic reader takes them (one report per datagram, at most 16383 bytes);
// every record that reaches the queue has finite values within the physical range of its field and
// texts of valid UTF-8.
#include "fuzz_support.h"

#include "foundation/parameter_table.h"
#include "foundation/rt_state.h"
#include "foundation/text_encoding.h"
#include "traffic/engine/traffic_queue.h"
#include "traffic/realtraffic/traffic_reader.h"

#include <cmath>
#include <mutex>
#include <string>

using namespace qrv;

namespace {

constexpr std::size_t kMaxDatagramBytes = 16383;
const LatLon kZurich{47.4647, 8.5492};

bool lf_within(double v, double lo, double hi)
{
    return std::isfinite(v) && v >= lo && v <= hi;
}

void lf_checkRecord(const TrafficRecord& r)
{
    const StreamSample& s = r.sample;
    if (!lf_within(s.lat, -90.0, 90.0) || !lf_within(s.lon, -180.0, 180.0))
        fuzz::gf_fail("position out of range");
    if (!lf_within(s.alt, 0.0, 130000.0) || !lf_within(s.gs, 0.0, 4000.0) || !lf_within(s.vs, -40000.0, 40000.0) ||
        !lf_within(s.track, -360.0, 360.0) || !lf_within(s.tas, 0.0, 4000.0) ||
        !lf_within(r.dataTime, 0.0, 253402300799.0))
        fuzz::gf_fail("a number of the record is out of its range");
    if (s.bank && !lf_within(*s.bank, -3.2, 3.2))
        fuzz::gf_fail("bank out of range");
    if (s.trueHeading && !lf_within(*s.trueHeading, 0.0, 6.3))
        fuzz::gf_fail("true heading out of range");
    if (r.hexid < 10001)
        fuzz::gf_fail("a static hexid was queued");
    for (const std::string* text : {&r.cs, &r.type, &r.reg, &r.orig, &r.dest}) {
        if (!gf_isValidUtf8(*text))
            fuzz::gf_fail("a text of the record is not valid UTF-8");
        // At most 16 bytes of the datagram, each at most three once read as code page 1252.
        if (text->size() > 48)
            fuzz::gf_fail("a text of the record is longer than its cap");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::gf_programFolder();
    g_trafficReader.setReferencePosition(kZurich);
    g_trafficReader.setParkAirport({true, kZurich, 1416.0});
    g_trafficReader.setParkElevation(1416.0);
    // The whole earth, so that reports anywhere go on to the later fields.
    g_trafficRangeNm.store(20000.0);
    g_trafficReader.collectCallsigns.store(true);
    std::lock_guard lock(g_trafficMutex);
    g_trafficGate = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > kMaxDatagramBytes)
        return -1;
    const std::string datagram(fuzz::gf_bytes(data, size));
    g_trafficReader.datagram = datagram;
    g_trafficReader.processLine();
    g_trafficReader.datagram = {};
    std::lock_guard lock(g_trafficMutex);
    for (const TrafficRecord& r : g_trafficQueue)
        lf_checkRecord(r);
    g_trafficQueue.clear();
    g_trafficReader.callsigns.clear();
    return 0;
}
