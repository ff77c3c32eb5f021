// The airport-level settings that a park airport's learned file brings along (traffic range, automatic
// range, parking percentage, soft and week modes, max fit, live limit, initial load only), and the
// user's own values that come back when the park airport is left. Run thread; the controls show the
// values through the window layer.
#pragma once

#include "foundation/parameters.h"

#include <cstdint>
#include <functional>
#include <pugixml.hpp>

namespace qrv {

// What the window's traffic range and max-fit controls do with a value (filled by the app when it wires
// its subsystems). Empty members are skipped: the parameter's value is still set.
struct AirportSettingsServices {
    std::function<void(std::int32_t nm)> setRange; // clamps and selects RANGE, sets the traffic range
    std::function<void()> applyAutoRange;         // hands the range to or from the automatic range
    std::function<void()> syncMaxFitCombo;        // MAX_FIT_FL and its combo box from MAX_FIT
};
extern AirportSettingsServices g_airportSettingsServices;

// The check box shows the parameter's value.
void gf_showChecked(CheckboxParameter& parameter);
// The combo box selects the parameter's value when it is one of its choices; else it stays as it is.
void gf_selectChoice(ComboParameter<std::int32_t>& parameter);
void gf_selectChoice(ComboParameter<float>& parameter);

// Sets every airport-level parameter that the file's parameters section holds (in memory only, shown in
// its control, logged indented); a file without "parking_percentage" sets it to 30.
void gf_applyLearnedParameters(const pugi::xml_node& document);

// Takes the park airport's own values (g_airportOwnParams), then writes the user's values kept in
// savedAirportParams back, saves each to "parameters.xml" and shows it.
void gf_restoreAirportParams();

} // namespace qrv
