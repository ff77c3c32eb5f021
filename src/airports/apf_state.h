// State of the park airport's loaded airport file that the airport file writer and the status texts
// read.
#pragma once

#include <atomic>
#include <cstdint>

namespace qrv {

// The loaded file is handmade; false whenever no park airport file is loaded (run thread).
extern bool g_handmade;

// The stand quality factors Qf_real (low 32 bits) and Qf_soft (high 32 bits), each 0..100 or -1 for
// "no options at all". One atomic value, as the status panel reads it from the window thread.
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

} // namespace qrv
