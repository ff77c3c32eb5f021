// State of the park airport's loaded airport file that the airport file writer and the status texts
// read.
#pragma once

#include "airports/stands.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace qrv {

// What the loaded park airport file says of itself (run thread); the saving of the learned file reads it.
struct ParkApfInfo {
    std::string name;      // "airport_name"
    std::string publisher; // "publisher"
    std::int32_t altitudeFt = -1; // -1: none loaded
};
extern ParkApfInfo parkApfInfo;

// The file's "RT_traffic_week", 0 when absent (shown as "wk=").
extern std::int32_t g_rtTrafficWeek;

// g_standUpdates, the changes made to the stand table since its file was loaded, is in stands.h.

// The airport-level settings that an airport's learned file carries.
struct AirportParams {
    std::int32_t maxLiveSel = 0;
    std::int32_t maxFit = 0; // MAX_FIT, half-hours
    float maxFitHours = 0.0f; // MAX_FIT_FL: the learned file's "MAX_FIT" is made from it
    std::int32_t parkingPercentage = 0;
    std::int32_t range = 0;
    bool autoRange = false;
    bool initialLoadOnly = false;
    bool parkSoft = false;
    bool week = false;
};
// The values of the parameters now.
AirportParams gf_airportParamsNow();

// The user's values, taken when an airport file is read; written back when the park airport is left.
extern AirportParams savedAirportParams;
// The park airport's own values, taken just before the user's were written back: what its learned file
// keeps, whichever of the two (restoring, saving) comes first. None until a restore after a loading.
extern std::optional<AirportParams> g_airportOwnParams;

// The loaded file is handmade; false whenever no park airport file is loaded (run thread).
extern bool g_handmade;

// The stand quality factors Qf_real (low 32 bits) and Qf_soft (high 32 bits), each 0..100 or -1 for
// "no options at all"; 0 and 0 until a file gives them. One atomic value, as the status panel reads it
// from the window thread.
extern std::atomic<std::uint64_t> g_qualityFactors;

constexpr std::uint64_t gf_packQualityFactors(std::int32_t qfReal, std::int32_t qfSoft)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(qfSoft)) << 32) |
           static_cast<std::uint32_t>(qfReal);
}
constexpr std::int32_t gf_qfReal(std::uint64_t factors)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(factors & 0xFFFFFFFFu));
}
constexpr std::int32_t gf_qfSoft(std::uint64_t factors)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(factors >> 32));
}

inline constexpr std::uint64_t kNoQualityFactors = gf_packQualityFactors(-1, -1);
inline constexpr std::uint64_t kStartQualityFactors = gf_packQualityFactors(0, 0);

} // namespace qrv
