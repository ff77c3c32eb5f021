// The size categories of aircraft types: the data base sorts every type into one of them, the livery
// tables and the motion model keep one row per category.
#pragma once

#include <cstdint>
#include <string>

namespace qrv {

enum class AcCategory : std::uint32_t {
    Light = 0,
    Buzjets = 1,
    Large = 2,
    Heavy = 3,
    HighPerf = 4,
    Rotorcraft = 5,
};
inline constexpr std::uint32_t kAcCategoryCount = 6;

// "Light", "Buzjets", ...; a value outside the table throws std::out_of_range.
const std::string& categoryName(AcCategory category);

} // namespace qrv
