// Livery matching for live and static aircraft: the steps from the registration's own livery to any
// livery of a similar model, as deep as MATCHING_DEPTH allows. Reads the livery tables only.
#include "liveries/livery_matching.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "dbase/dbase_queries.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "liveries/livery_data.h"
#include "liveries/livery_tables.h"
#include "liveries/similar_models.h"
#include "traffic/engine/aircraft.h"
#include "traffic/engine/flight_plan.h"
#include "traffic/engine/stand_table.h"

namespace qrv {

// Each step looks up a key in the livery tables, lets lf_pickTitle draw one of the titles found,
// and passes it to an accept function that may still refuse it. A refusal clears the title, and
// the search goes on with the next, more general step. Live and static aircraft share the lookups
// but differ in acceptance: lf_acceptMatch counts the match here and sets the FSLTL flag,
// lf_acceptStatic does neither.
std::array<std::int32_t, kMatchSteps> matchesAtStep{};

namespace {

constexpr const char* kFsltlMark = "FSLTL_";
constexpr int kPickTries = 5;

// The step numbers index matchesAtStep, so each must stay below kMatchSteps.
constexpr int kStepUniqueRegcode = 0;
constexpr int kStepRegcode = 1;
constexpr int kStepAirlineModel = 2;
constexpr int kStepAirlineSimilar = 3;
constexpr int kStepGeneric = 4;
constexpr int kStepModel = 5;
constexpr int kStepSimilarModel = 6;

// Holds references only, so both strings must outlive the lookup; keys are built in the call and
// not stored.
struct LookupKey {
    const std::string& airline;
    const std::string& model;
};

bool lf_isSpecial(std::string_view title)
{
    return std::find(specialLiveries.begin(), specialLiveries.end(), title) != specialLiveries.end();
}

bool lf_notCreated(std::string_view title) { return notCreatedLiveries.contains(std::string(title)); }

// A special livery is taken only when every candidate is special.
void lf_pickTitle(AcInfo& ac, const std::vector<std::string_view>& candidates)
{
    if (candidates.empty())
        return;
    // Draws at random first, which usually avoids building a second list. With one ordinary title
    // among ten, five draws all miss it with a chance of 0.9^5, about 59 percent, so the filtered
    // list below is what guarantees that it is found.
    for (int i = 0; i < kPickTries; ++i) {
        ac.title = candidates[gf_randomIndex(candidates.size())];
        if (!lf_isSpecial(ac.title))
            return;
    }
    std::vector<std::string_view> ordinary;
    for (const std::string_view title : candidates)
        if (!lf_isSpecial(title))
            ordinary.push_back(title);
    // With no ordinary title, the special one from the last draw stays.
    if (!ordinary.empty())
        ac.title = ordinary[gf_randomIndex(ordinary.size())];
}

// An unknown registration and one listed with an empty title both count as no match, and both
// leave the title empty. An empty registration returns before the title is touched.
bool lf_matchRegcode(AcInfo& ac)
{
    if (ac.reg.empty())
        return false;
    const auto it = regcodeTitles.find(ac.reg);
    ac.title = it == regcodeTitles.end() ? std::string_view() : it->second;
    return !ac.title.empty();
}

int lf_regcodeStep(const AcInfo& ac)
{
    return uniqueLiveryRegcodes.contains(ac.reg) ? kStepUniqueRegcode : kStepRegcode;
}

// True means that the table has an entry for the pair, not that the title is usable: the caller
// must still have it accepted.
bool lf_lookupAirlineModel(AcInfo& ac, const LookupKey& key, std::size_t index)
{
    const auto airline = airlineModelTitles[index].find(key.airline);
    if (airline == airlineModelTitles[index].end())
        return false;
    const auto model = airline->second.find(key.model);
    if (model == airline->second.end())
        return false;
    lf_pickTitle(ac, model->second);
    return true;
}

// A cargo aircraft falls back to a passenger livery of its airline and model; never the other way.
bool lf_matchAirlineModel(AcInfo& ac, const LookupKey& key)
{
    if (lf_lookupAirlineModel(ac, key, ac.cargo != 0 ? kCargoTitles : kPassengerTitles))
        return true;
    return ac.cargo != 0 && lf_lookupAirlineModel(ac, key, kPassengerTitles);
}

bool lf_matchModel(AcInfo& ac, const std::string& model)
{
    // Unlike lf_matchAirlineModel, a cargo aircraft looks in the cargo table only and does not
    // fall back to passenger titles.
    const ModelTitles& table = modelTitles[ac.cargo != 0 ? kCargoTitles : kPassengerTitles];
    const auto it = table.find(model);
    if (it == table.end())
        return false;
    lf_pickTitle(ac, it->second);
    return true;
}

// Stops at the first similar model of the same category that has an entry. If the caller then
// refuses the title, the remaining similar models are not tried; lf_matchSimilarStatic does go on.
bool lf_matchSimilarModel(AcInfo& ac, const LookupKey& key)
{
    for (const std::string& similar : gf_airlineSimilarModels(key.airline, key.model)) {
        if (gf_aircraftCategory(similar) != ac.category)
            continue;
        if (lf_matchAirlineModel(ac, LookupKey{key.airline, similar}))
            return true;
    }
    return false;
}

bool lf_smallCategory(AcCategory category)
{
    return category == AcCategory::Light || category == AcCategory::Buzjets || category == AcCategory::Rotorcraft;
}

// The generic steps 4 to 6 (depth 3 and 4 only): sets the title and the step, or leaves both.
void lf_matchGeneric(AcInfo& ac, int& step, std::int32_t depth)
{
    // A string object is needed because LookupKey refers to std::string.
    const std::string generic = kGenericAirline;
    if (ac.title.empty() && depth == 4 && lf_matchAirlineModel(ac, LookupKey{generic, ac.type})) {
        step = kStepGeneric;
        return;
    }
    // Other categories end here: at depth 3 they get no generic livery, at depth 4 nothing beyond
    // it.
    if (!ac.title.empty() || !lf_smallCategory(ac.category))
        return;
    // Private aircraft are left out because both callers have already tried the generic livery for
    // them.
    if (ac.airl != kPrivateAirline && lf_matchAirlineModel(ac, LookupKey{generic, ac.type})) {
        step = kStepGeneric;
        return;
    }
    if (lf_matchModel(ac, ac.type)) {
        step = kStepModel;
        return;
    }
    for (const std::string& similar : gf_similarModels(ac.type)) {
        if (lf_matchModel(ac, similar)) {
            step = kStepSimilarModel;
            return;
        }
    }
}

void lf_logMatch(const AcInfo& ac, int step)
{
    gf_logIndented("{} ={}= {}", acText(ac), step, ac.title);
}

// Relies on lf_acceptMatch clearing a refused title, since lf_matchGeneric searches only while the
// title is empty.
void lf_matchLive(AcInfo& ac)
{
    const std::int32_t depth = MATCHING_DEPTH.value.load();
    if (lf_matchRegcode(ac) && lf_acceptMatch(ac, lf_regcodeStep(ac)))
        return;
    if (depth < 2)
        return;
    const std::string generic = kGenericAirline;
    // Comes before the data base queries, so a private aircraft with a generic livery of its type
    // needs none.
    if (ac.airl == kPrivateAirline && lf_matchAirlineModel(ac, LookupKey{generic, ac.type}) &&
        lf_acceptMatch(ac, kStepGeneric))
        return;
    const std::string opr = gf_dbaseOpr(ac.reg);
    const std::string dbaseAirline = opr.empty() ? std::string() : gf_dbaseAirl(ac.reg);
    // Without an airline code both airline steps are skipped, including the one with the data
    // base's airline; the static search does try that one.
    if (!ac.airl.empty()) {
        if (lf_matchAirlineModel(ac, LookupKey{ac.airl, ac.type}) && lf_acceptMatch(ac, kStepAirlineModel))
            return;
        if (!opr.empty() && lf_matchAirlineModel(ac, LookupKey{dbaseAirline, ac.type}) &&
            lf_acceptMatch(ac, kStepAirlineModel))
            return;
    }
    if (depth < 3)
        return;
    if (!ac.airl.empty()) {
        if (lf_matchSimilarModel(ac, LookupKey{ac.airl, ac.type}) && lf_acceptMatch(ac, kStepAirlineSimilar))
            return;
        if (!opr.empty() && lf_matchSimilarModel(ac, LookupKey{dbaseAirline, ac.type}) &&
            lf_acceptMatch(ac, kStepAirlineSimilar))
            return;
    }
    int step = 0;
    lf_matchGeneric(ac, step, depth);
    // The check is needed because lf_acceptMatch does not test for an empty title and would count
    // it under step 0.
    if (!ac.title.empty())
        (void)lf_acceptMatch(ac, step);
}

// Static variant: a found title that the simulator failed to create is dropped and the search goes on.
bool lf_acceptStatic(AcInfo& ac, int step)
{
    // An empty title is refused here, so gf_matchLiveryStatic can pass on the result of
    // lf_matchGeneric unchecked.
    if (ac.title.empty())
        return false;
    if (lf_notCreated(ac.title)) {
        ac.title = {};
        return false;
    }
    lf_logMatch(ac, step);
    return true;
}

// The static similar-model search: any category; a failed title moves on to the next similar model.
bool lf_matchSimilarStatic(AcInfo& ac, const LookupKey& key)
{
    for (const std::string& similar : gf_airlineSimilarModels(key.airline, key.model))
        if (lf_matchAirlineModel(ac, LookupKey{key.airline, similar}) && lf_acceptStatic(ac, kStepAirlineSimilar))
            return true;
    return false;
}

// Returns false so that callers can log and leave in one statement.
bool lf_noStaticMatch(const AcInfo& ac, const Stand& stand)
{
    gf_log("{:8}: {} no livery match ...", stand.name, csRegAirlTypeText(ac));
    return false;
}

} // namespace

bool lf_acceptMatch(AcInfo& ac, int step)
{
    if (lf_notCreated(ac.title)) {
        ac.title = {};
        return false;
    }
    // at() throws for a step outside 0 to 6 instead of writing past the array.
    ++matchesAtStep.at(static_cast<std::size_t>(step));
    lf_logMatch(ac, step);
    // The mark may stand anywhere in the title. A refused title leaves the flag as it was.
    ac.fsltl = ac.title.find(kFsltlMark) != std::string_view::npos ? 1 : 0;
    return true;
}

void gf_matchLiveryLive(LiveAc& ac) { lf_matchLive(ac); }

bool gf_matchLiveryStatic(AcInfo& ac, const Stand& stand)
{
    // A title set earlier is kept without a search, and the cargo flag is then not taken from the
    // stand.
    if (!ac.title.empty()) {
        gf_logIndented("{} =s= {}", acText(ac), ac.title);
        return true;
    }
    // Must precede the lookups, which choose between cargo and passenger tables by this flag.
    ac.cargo = stand.cargo ? 1 : 0;
    const std::int32_t depth = MATCHING_DEPTH.value.load();
    if (lf_matchRegcode(ac) && lf_acceptStatic(ac, lf_regcodeStep(ac)))
        return true;
    if (depth < 2)
        return lf_noStaticMatch(ac, stand);
    const std::string generic = kGenericAirline;
    if (ac.airl == kPrivateAirline && lf_matchAirlineModel(ac, LookupKey{generic, ac.type}) &&
        lf_acceptStatic(ac, kStepGeneric))
        return true;
    const std::string opr = gf_dbaseOpr(ac.reg);
    const std::string dbaseAirline = opr.empty() ? std::string() : gf_dbaseAirl(ac.reg);
    if (!ac.airl.empty() && lf_matchAirlineModel(ac, LookupKey{ac.airl, ac.type}) &&
        lf_acceptStatic(ac, kStepAirlineModel))
        return true;
    if (!opr.empty() && lf_matchAirlineModel(ac, LookupKey{dbaseAirline, ac.type}) &&
        lf_acceptStatic(ac, kStepAirlineModel))
        return true;
    if (depth < 3)
        return lf_noStaticMatch(ac, stand);
    if (!ac.airl.empty() && lf_matchSimilarStatic(ac, LookupKey{ac.airl, ac.type}))
        return true;
    if (!opr.empty() && lf_matchSimilarStatic(ac, LookupKey{dbaseAirline, ac.type}))
        return true;
    int step = 0;
    lf_matchGeneric(ac, step, depth);
    if (lf_acceptStatic(ac, step))
        return true;
    return lf_noStaticMatch(ac, stand);
}

} // namespace qrv
