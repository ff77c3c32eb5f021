/*
 * Moves airport-level settings between a learned file, the parameters and their controls.
 * gf_applyLearnedParameters takes the values a file holds, and gf_restoreAirportParams later puts
 * the user's kept values back and saves them. Range, automatic range and max fit go through
 * g_airportSettingsServices; where a member is empty, a fallback handles the value and logs that
 * once. A parameter's value is set before its control is updated, because the show functions read
 * it from the parameter.
 */
#include "airports/airport_settings.h"

#include "airports/apf_state.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/xml_conventions.h"
#include "platform/ui/controls.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <optional>

namespace qrv {

AirportSettingsServices g_airportSettingsServices;

namespace {

constexpr std::int32_t kLearnedDefaultParkingPercentage = 30;

// exchange returns the old flag, so the first call alone logs. Each caller owns a static flag,
// which gives one line per missing service rather than one in all.
void lf_notWired(std::atomic<bool>& said, const char* what)
{
    if (!said.exchange(true))
        gf_log("{} is not wired in this program: only the parameter's value is set", what);
}

void lf_setRange(std::int32_t nm)
{
    // The value is clamped here so that it is within limits without the service too; the service
    // gets the number as given and clamps it itself.
    RANGE.value = RANGE.clamped(nm);
    if (g_airportSettingsServices.setRange) {
        g_airportSettingsServices.setRange(nm);
    } else {
        gf_selectChoice(RANGE);
        static std::atomic<bool> said{false};
        lf_notWired(said, "The traffic range");
    }
}

void lf_applyAutoRange()
{
    if (g_airportSettingsServices.applyAutoRange) {
        g_airportSettingsServices.applyAutoRange();
        return;
    }
    static std::atomic<bool> said{false};
    lf_notWired(said, "The automatic range");
}

// Unwired, the hours are set only where they are known (the user's own, when they come back).
void lf_syncMaxFitCombo(std::optional<float> knownHours = std::nullopt)
{
    // The service works out the hours from MAX_FIT, so MAX_FIT must be set before this call, and
    // knownHours is not used.
    if (g_airportSettingsServices.syncMaxFitCombo) {
        g_airportSettingsServices.syncMaxFitCombo();
        return;
    }
    if (knownHours) {
        MAX_FIT_FL.value = *knownHours;
        gf_selectChoice(MAX_FIT_FL);
    }
    static std::atomic<bool> said{false};
    lf_notWired(said, "The max fit combo box");
}

void lf_setBool(CheckboxParameter& parameter, bool value)
{
    parameter.value = value;
    gf_showChecked(parameter);
}

void lf_logValue(const std::string& key, auto value)
{
    // Names are padded to 24 columns, so the values line up in the log.
    gf_logIndented("{:24}: {}", key, value);
}

} // namespace

void gf_showChecked(CheckboxParameter& parameter)
{
    ui::setChecked(parameter.window, parameter.value.load());
}

void gf_selectChoice(ComboParameter<std::int32_t>& parameter)
{
    // The position in choices is used as the item's index, so the combo box must list its items in
    // the same order.
    const auto it = std::find(parameter.choices.begin(), parameter.choices.end(), parameter.value.load());
    if (it != parameter.choices.end())
        ui::selectItem(parameter.window, static_cast<int>(it - parameter.choices.begin()));
}

void gf_selectChoice(ComboParameter<float>& parameter)
{
    // The comparison is exact: hours that differ from a choice by a rounding error select nothing.
    const auto it = std::find(parameter.choices.begin(), parameter.choices.end(), parameter.value.load());
    if (it != parameter.choices.end())
        ui::selectItem(parameter.window, static_cast<int>(it - parameter.choices.begin()));
}

void gf_applyLearnedParameters(const pugi::xml_node& document)
{
    if (const std::optional<int> v = gf_getIntParameter(document, MAX_LIVE_SEL.name)) {
        MAX_LIVE_SEL.value = MAX_LIVE_SEL.clamped(*v);
        gf_selectChoice(MAX_LIVE_SEL);
        lf_logValue(MAX_LIVE_SEL.name, MAX_LIVE_SEL.value.load());
    }
    if (const std::optional<int> v = gf_getIntParameter(document, RANGE.name)) {
        lf_setRange(*v);
        lf_logValue(RANGE.name, *v);
        ui::enable(RANGE.window, true);
    }
    if (const std::optional<bool> v = gf_getBoolParameter(document, AUTO_RANGE.name)) {
        lf_setBool(AUTO_RANGE, *v);
        // Called after the fixed range has been set and its control enabled, so the automatic
        // range has the last say.
        lf_applyAutoRange();
        lf_logValue(AUTO_RANGE.name, *v);
    }
    if (const std::optional<int> v = gf_getIntParameter(document, parking_percentage.name)) {
        parking_percentage.value = parking_percentage.clamped(*v);
        lf_logValue(parking_percentage.name, parking_percentage.value.load());
    } else {
        // Without this, the percentage in force before the file was read would stay.
        parking_percentage.value = kLearnedDefaultParkingPercentage;
    }
    gf_selectChoice(parking_percentage);
    for (CheckboxParameter* p : {&WEEK, &PARK_SOFT})
        if (const std::optional<bool> v = gf_getBoolParameter(document, p->name)) {
            lf_setBool(*p, *v);
            lf_logValue(p->name, *v);
        }
    if (const std::optional<int> v = gf_getIntParameter(document, MAX_FIT.name)) {
        MAX_FIT.value = MAX_FIT.clamped(*v);
        lf_syncMaxFitCombo();
        gf_logIndented("{:24}: {} (max number of half hours, is {:.1F} hrs decimal)", MAX_FIT.name,
                       MAX_FIT.value.load(), MAX_FIT_FL.value.load());
    }
    if (const std::optional<bool> v = gf_getBoolParameter(document, INITIAL_LOAD_ONLY.name)) {
        lf_setBool(INITIAL_LOAD_ONLY, *v);
        // The button is enabled exactly when initial load only is off.
        ui::enable(g_nowButton.window, !*v);
        lf_logValue(INITIAL_LOAD_ONLY.name, *v);
    }
}

void gf_restoreAirportParams()
{
    // Must come first: the assignments below overwrite the park airport's values, which could then
    // no longer be taken.
    g_airportOwnParams = gf_airportParamsNow();
    const AirportParams& kept = savedAirportParams;

    MAX_LIVE_SEL.value = MAX_LIVE_SEL.clamped(kept.maxLiveSel);
    MAX_LIVE_SEL.save();
    gf_selectChoice(MAX_LIVE_SEL);

    MAX_FIT.value = MAX_FIT.clamped(kept.maxFit);
    MAX_FIT.save();
    // The kept hours are handed over so that MAX_FIT_FL comes back even when the service is not
    // wired.
    lf_syncMaxFitCombo(kept.maxFitHours);

    // The clamped value is set and saved before lf_setRange passes the range on to the window.
    RANGE.value = RANGE.clamped(kept.range);
    RANGE.save();
    lf_setRange(kept.range);

    parking_percentage.value = parking_percentage.clamped(kept.parkingPercentage);
    parking_percentage.save();
    gf_selectChoice(parking_percentage);

    AUTO_RANGE.value = kept.autoRange;
    AUTO_RANGE.save();
    gf_showChecked(AUTO_RANGE);
    // These two controls are enabled in turn: the fixed range while the automatic range is off,
    // the height while it is on.
    ui::enable(RANGE.window, !kept.autoRange);
    ui::enable(AR_ABOVE_HEIGHT.window, kept.autoRange);

    for (auto [parameter, value] : {std::pair{&INITIAL_LOAD_ONLY, kept.initialLoadOnly},
                                    std::pair{&PARK_SOFT, kept.parkSoft}, std::pair{&WEEK, kept.week}}) {
        parameter->value = value;
        parameter->save();
        gf_showChecked(*parameter);
    }
}

} // namespace qrv
