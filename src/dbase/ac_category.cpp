/*
 * Gives a category its name by using the enumerator's value as the row, so the names must stand in
 * the order of AcCategory and change together with it.
 */
#include "dbase/ac_category.h"

#include <array>
#include <stdexcept>

namespace qrv {

const std::string& categoryName(AcCategory category)
{
    static const std::array<std::string, kAcCategoryCount> names{"Light",    "Buzjets",  "Large",
                                                                 "Heavy",    "HighPerf", "Rotorcraft"};
    const auto row = static_cast<std::uint32_t>(category);
    if (row >= names.size())
        throw std::out_of_range("invalid unordered_map<K, T> key"); // as every table of the engine says it
    return names[row];
}

} // namespace qrv
