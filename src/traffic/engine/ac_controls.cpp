// Throttle, flaps, spoilers, gear and the parked state of a static or live aircraft.
#include "traffic/engine/ac_controls.h"

#include <array>
#include <random>

#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "traffic/simconnect/sim_ids.h"
#include "traffic/simconnect/sim_queue.h"

namespace qrv {

namespace {

constexpr std::array<std::uint32_t, 5> kThrottleData = {0, 4914, 8191, 11468, 16383};
constexpr std::array<std::uint32_t, 5> kFlapsData = {0, 3072, 10240, 16383, 0};
constexpr std::uint32_t kSpoilersOn = 16383;

bool lf_isRotorcraft(const StaticAc& ac) { return ac.category == AcCategory::Rotorcraft; }

} // namespace

void gf_setThrottle(StaticAc& ac, std::uint32_t index)
{
    // A new record holds 5, so a first index 0 differs and is sent.
    if (index == ac.throttleIdx) return;
    // An index of 5 or more sends nothing but is still remembered, so the next index from 0 to 4
    // goes out even if it was the last one sent.
    if (index < kThrottleData.size()) gf_queueClientEvent(ac.oid, kEvThrottle, kThrottleData[index]);
    ac.throttleIdx = index;
}

void gf_setFlaps(StaticAc& ac, std::uint32_t index)
{
    // A new record holds 4, so a first index 4 ends here. A Rotorcraft keeps its remembered index
    // unchanged.
    if (index == ac.flapsIdx || lf_isRotorcraft(ac)) return;
    if (index < kFlapsData.size())
        gf_queueClientEvent(ac.oid, kEvFlaps, kFlapsData[index]);
    else
        gf_logError("gf_setFlaps: invalid flaps index");
    // Remembered even when invalid, so repeating the same bad index logs one error line, not one
    // per call.
    ac.flapsIdx = index;
}

void gf_setSpoilers(StaticAc& ac, std::uint32_t on)
{
    if (lf_isRotorcraft(ac)) return;
    gf_queueClientEvent(ac.oid, kEvSpoilers, on > 0 ? kSpoilersOn : 0);
}

void gf_setGear(StaticAc& ac, std::uint8_t down)
{
    if (lf_isRotorcraft(ac)) return;
    gf_queueClientEvent(ac.oid, kEvGear, down);
}

void gf_setParkedState(StaticAc& ac)
{
    // Throttle and flaps go through their remembered indexes, so parking again sends them only if
    // they changed; the engine shutdown and the lights are requested on every call.
    gf_setThrottle(ac, 0);
    gf_setFlaps(ac, 0);
    gf_engineAutoShutdown(ac.oid);
    std::uint32_t cabin = ac.cargoStand ? 0 : 1;
    if (cabin && RANDOM.value.load()) {
        // Not every parked cabin is lit.
        std::uniform_int_distribution<int> digit(0, 9);
        // The range includes both ends: 0 to 8 light the cabin and 9 leaves it dark, so nine in
        // ten are lit.
        cabin = digit(gf_randomEngine()) <= 8 ? 1 : 0;
    }
    const std::uint32_t nav = NAV_LIGHTS_WHILE_PARKED.value.load() ? 1 : 0;
    // nav, beacon, landing, taxi, strobes, logo, cabin
    gf_setLights(ac.oid, {nav, 0, 0, 0, 0, 1, cabin});
}

} // namespace qrv
