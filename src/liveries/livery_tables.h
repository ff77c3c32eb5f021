// The livery tables built from "LiveriesScanned.xml": what the rest of the program asks of them.
// The similar-model tables are built from these right after the livery tables are complete; all of it
// belongs to the run thread.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qrv {

// Installed model -> the titles of its liveries (views of titles owned by the airline table).
using ModelTitles = std::unordered_map<std::string, std::vector<std::string_view>>;

inline constexpr std::size_t kPassengerTitles = 0;
inline constexpr std::size_t kCargoTitles = 1;
// The passenger and the cargo model table; a model is installed when it is a key of either.
extern std::array<ModelTitles, 2> modelTitles;

// One installed model of that category: "" when none is installed, a random one when RANDOM is on and
// there are several, else the first.
std::string gf_randomLightModel();
std::string gf_randomBuzjetModel();
std::string gf_randomRotorcraftModel();

// Whether the airline table holds the airline and, under it, the model.
bool gf_airlineHasModel(const std::string& airline, const std::string& model);
// The first three characters of every key of the airline table, in the table's order.
std::vector<std::string> gf_airlineCodes();

} // namespace qrv
