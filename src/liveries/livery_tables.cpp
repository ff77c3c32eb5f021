// The livery tables: built once per process from the sorted livery list, read by the matching.
#include "liveries/livery_tables.h"

#include <algorithm>
#include <iterator>
#include <tuple>

#include <fmt/format.h>

#include "dbase/dbase_queries.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/window_state.h"
#include "liveries/liveries_scanned.h"
#include "liveries/livery_data.h"
#include "liveries/regcode_tables.h"
#include "liveries/similar_models.h"
#include "platform/ui/controls.h"

namespace qrv {

// Turns the sorted liveryList into nested hash maps and answers title, model and airline queries
// from them. gf_processScannedLiveries drives the build: the list is grouped into airlineTable,
// whose strings own the titles, and the later tables are regrouped from that table as views. The
// registration steps run in between, because they find their titles through the index filled at
// the end of lf_buildAirlineTable. Category summaries come last and need the finished modelTitles.
// Once the airline table is indexed, its strings must stay put until the views are gone.
std::unordered_map<std::string, AirlineModels> airlineTable;
std::array<std::unordered_map<std::string, ModelTitles>, 2> airlineModelTitles;
std::array<ModelTitles, 2> modelTitles;
std::vector<std::string> lightModels;
std::vector<std::string> buzjetModels;
std::vector<std::string> rotorcraftModels;
bool g_liveriesProcessed = false;

namespace {

// Starting capacities, not limits: a vector that outgrows its figure simply reallocates.
constexpr std::size_t kAirlineModelTitlesReserve = 4048;
constexpr std::size_t kModelTitlesReserve = 15000;
constexpr std::size_t kSpecialLiveriesReserve = 4096;
constexpr std::size_t kLightModelsReserve = 64;
constexpr std::size_t kBuzjetModelsReserve = 128;
constexpr std::size_t kRotorcraftModelsReserve = 32;
constexpr std::size_t kModelsPerLogLine = 20;
constexpr std::size_t kAirlineCodeLength = 3;

// Title text -> the first stored title of that text in table order; the lookup of the registration
// steps, which would otherwise walk the whole airline table per entry.
std::unordered_map<std::string_view, std::string_view> g_titleIndex;

// Stays true when the tables are emptied: clear() keeps a vector's capacity, so reserving once is
// enough.
bool g_tablesReserved = false;

void lf_indexTitles()
{
    // Keys and values are both views into airlineTable, so entries of an earlier build must go
    // before new ones are added.
    g_titleIndex.clear();
    for (const auto& [airline, models] : airlineTable)
        for (const auto& [model, titles] : models)
            for (const LiveryTitle& t : titles)
                g_titleIndex.try_emplace(t.title, t.title);
}

// Stores a copy of exactly the vector's size (the working vector keeps its capacity).
template <class Map, class Vector> void lf_storeNonEmpty(Map& map, const std::string& key, Vector& values)
{
    if (values.empty())
        return;
    // An existing key keeps its old value and the new group is then dropped by the clear below.
    // Callers must therefore pass each key's values as one whole group, which is why their input
    // is sorted first.
    map.try_emplace(key, std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    values.clear();
}

// A null parameter marks a category without a checkbox; callers test it before using either field.
// The message is a format string whose placeholder takes the parameter's name.
struct CategorySwitch {
    CheckboxParameter* parameter = nullptr;
    const char* message = nullptr;
};

// The categories that are switched off when nothing of theirs is installed.
CategorySwitch lf_categorySwitch(AcCategory category)
{
    switch (category) {
    case AcCategory::Light:
        return {&LIGHT_AIRCRAFT, "{} temporarily switched off because you do not have light aircraft installed"};
    case AcCategory::HighPerf:
        return {&HIGH_PERF_AIRCRAFT,
                "{} temporarily switched off because you do not have High Perf aircraft installed"};
    case AcCategory::Rotorcraft:
        return {&HELICOPTERS, "{} temporarily switched off because you do not have Helicopters installed"};
    default:
        return {};
    }
}

void lf_enableCheckbox(const CheckboxParameter& parameter, bool enabled)
{
    ui::enable(ui::controlById(g_mainWindow.hWnd.load(), parameter.id), enabled);
}

std::string lf_randomModel(const std::vector<std::string>& models)
{
    // Tested first because an empty list has no valid index to draw.
    if (models.empty())
        return {};
    return models[gf_randomIndex(models.size())];
}

} // namespace

// Groups by watching for a change of model or airline between neighbours, so liveryList must be
// sorted by airline, then model. In an unsorted list a key could come back later, and its second
// group would be lost.
void lf_buildAirlineTable()
{
    std::string airline;
    std::string model;
    std::vector<LiveryTitle> titles;
    titles.reserve(kAirlineModelTitlesReserve);
    AirlineModels models;
    for (const LiveryData& livery : liveryList) {
        if (livery.type != model) {
            lf_storeNonEmpty(models, model, titles);
            model = livery.type;
        }
        if (livery.airl != airline) {
            // Needed when the airline changes but the model does not. With AAA/B738 followed by
            // BBB/B738 the block above does nothing, so AAA's titles are stored here, before its
            // models are closed. If the model changed too, titles is already empty and this call
            // has no effect.
            lf_storeNonEmpty(models, model, titles);
            if (!models.empty()) {
                airlineTable.try_emplace(airline, std::move(models));
                // A moved-from map has unspecified contents, so it is emptied explicitly before
                // the next airline uses it.
                models.clear();
            }
            airline = livery.airl;
        }
        titles.push_back(LiveryTitle{livery.title, livery.cargo});
    }
    // The loop stores a group only when the next one begins, so the last model and airline are
    // stored here. An empty list stores nothing.
    lf_storeNonEmpty(models, model, titles);
    if (!models.empty())
        airlineTable.try_emplace(airline, std::move(models));
    // Must follow the last insertion, since the index takes views of strings in their final place.
    lf_indexTitles();
}

void lf_buildAirlineModelTitles()
{
    for (const auto& [airline, models] : airlineTable) {
        std::array<ModelTitles, 2> byModel;
        for (const auto& [model, titles] : models) {
            // Splits one model's titles by the cargo flag. A model with two passenger titles and
            // one cargo title gets an entry in both halves, of sizes 2 and 1; one with passenger
            // titles only gets none in the cargo half.
            std::array<std::vector<std::string_view>, 2> views;
            for (const LiveryTitle& t : titles)
                views[t.cargo ? kCargoTitles : kPassengerTitles].push_back(t.title);
            for (std::size_t i : {kCargoTitles, kPassengerTitles})
                lf_storeNonEmpty(byModel[i], model, views[i]);
        }
        for (std::size_t i : {kCargoTitles, kPassengerTitles})
            if (!byModel[i].empty())
                airlineModelTitles[i].try_emplace(airline, std::move(byModel[i]));
    }
}

void lf_buildModelTitles()
{
    // Holds views only, so sorting moves no title text; they point at the keys and titles of
    // airlineTable, which does not change meanwhile.
    struct Triple {
        std::string_view model;
        std::string_view title;
        bool cargo;
    };
    std::vector<Triple> triples;
    for (const auto& [airline, models] : airlineTable)
        for (const auto& [model, titles] : models)
            for (const LiveryTitle& t : titles)
                triples.push_back({model, t.title, t.cargo});
    // Brings each model's titles from all airlines together, so that each model is stored once.
    // Being stable, it keeps the titles of one model in the order of the walk above.
    std::stable_sort(triples.begin(), triples.end(),
                     [](const Triple& a, const Triple& b) { return a.model < b.model; });

    std::string current;
    std::array<std::vector<std::string_view>, 2> views;
    for (auto& v : views)
        v.reserve(kModelTitlesReserve);
    const auto store = [&] {
        for (std::size_t i : {kCargoTitles, kPassengerTitles})
            lf_storeNonEmpty(modelTitles[i], current, views[i]);
    };
    for (const Triple& t : triples) {
        if (t.model != current) {
            // Before the first model there is no finished group to store.
            if (!current.empty())
                store();
            current = t.model;
        }
        views[t.cargo ? kCargoTitles : kPassengerTitles].push_back(t.title);
    }
    // Stores the last model, which no later change of model closes; without any titles both
    // vectors are empty and nothing is added.
    store();
}

// The category lists are filled in the order given, so a caller that asks for them must pass
// sorted models without repeats.
void lf_logModelList(bool fillLight, bool fillBuzjets, bool fillRotorcraft, const std::vector<std::string>& models)
{
    std::string line = "  ";
    std::size_t onLine = 0;
    for (const std::string& model : models) {
        if (fillLight)
            lightModels.push_back(model);
        if (fillBuzjets)
            buzjetModels.push_back(model);
        if (fillRotorcraft)
            rotorcraftModels.push_back(model);
        line += model;
        line += ',';
        // A full line is written at once and the count restarts: 45 models give lines of 20, 20
        // and 5, while 40 give two lines and leave nothing for the end. The pop_back drops the
        // trailing comma.
        if (++onLine == kModelsPerLogLine) {
            line.pop_back();
            gf_log(line);
            line = "  ";
            onLine = 0;
        }
    }
    if (onLine > 0) {
        line.pop_back();
        gf_log(line);
    }
}

void lf_summarizeCategory(AcCategory category)
{
    std::array<std::size_t, 2> pairs{};
    std::vector<std::string> models;
    for (std::size_t i : {kPassengerTitles, kCargoTitles}) {
        // Counts titles, not models. A model with 3 passenger and 2 cargo titles adds 3 and 2 to
        // the counts and enters models twice.
        for (const auto& [model, titles] : modelTitles[i]) {
            if (gf_aircraftCategory(model) != category)
                continue;
            models.push_back(model);
            pairs[i] += titles.size();
        }
    }
    const std::size_t pax = pairs[kPassengerTitles];
    const std::size_t cargo = pairs[kCargoTitles];
    const CategorySwitch sw = lf_categorySwitch(category);
    if (pax == 0 && cargo == 0) {
        gf_log("Category {}: No livery found", categoryName(category));
        if (sw.parameter != nullptr) {
            // Only a switch that is still on is changed, saved and logged, so a later start-up
            // with the same result does not repeat the message.
            if (sw.parameter->value.load()) {
                sw.parameter->value = false;
                sw.parameter->save();
                // The box must not go on showing a tick for a category that is off.
                ui::checkById(g_mainWindow.hWnd.load(), sw.parameter->id, false);
                // The message is chosen at run time, so fmt cannot check it while compiling and
                // needs the runtime wrapper.
                gf_log(fmt::runtime(sw.message), sw.parameter->name);
            }
            // Done even if the switch was already off, so that the user cannot tick a category
            // with nothing installed.
            lf_enableCheckbox(*sw.parameter, false);
        }
        return;
    }
    const std::string cargoPart =
        cargo != 0 ? fmt::format(" and {} cargo liverie{}", cargo, gf_plural(static_cast<unsigned long long>(cargo)))
                   : std::string();
    gf_log("Category {}: {} pax liverie{}{}", categoryName(category), pax,
           gf_plural(static_cast<unsigned long long>(pax)), cargoPart);

    // Removes the repeats of models that have both passenger and cargo titles; unique drops only
    // neighbours, so the sort must come first.
    std::sort(models.begin(), models.end());
    models.erase(std::unique(models.begin(), models.end()), models.end());
    lf_logModelList(category == AcCategory::Light, category == AcCategory::Buzjets,
                    category == AcCategory::Rotorcraft, models);
    // Makes the box usable again after an earlier run disabled it, but leaves its value as it is.
    if (sw.parameter != nullptr)
        lf_enableCheckbox(*sw.parameter, true);
}

std::optional<std::vector<std::string>> lf_genericModels()
{
    // A stored airline has at least one model, so a returned list is never empty.
    const auto it = airlineTable.find(kGenericAirline);
    if (it == airlineTable.end())
        return std::nullopt;
    std::vector<std::string> models;
    models.reserve(it->second.size());
    for (const auto& [model, titles] : it->second)
        models.push_back(model);
    return models;
}

void lf_logGenericModels()
{
    auto models = lf_genericModels();
    if (!models) {
        gf_log("No generic liveries");
        return;
    }
    // The names come in hash order; sorting gives the log a steady order.
    std::sort(models->begin(), models->end());
    models->erase(std::unique(models->begin(), models->end()), models->end());
    gf_log("{} model{} have a generic livery", models->size(),
           gf_plural(static_cast<unsigned long long>(models->size())));
    lf_logModelList(false, false, false, *models);
}

void gf_processScannedLiveries()
{
    if (g_liveriesProcessed) {
        gf_log("Processing scanned liveries skipped; already done in previous start-up");
        // The list is emptied on this path too, as the tables already hold what is needed.
        liveryList.clear();
        return;
    }
    lf_readLiveriesScanned();
    g_mainWindow.liveryCount = liveryList.size();
    gf_repaintPanel();

    // Comes first, because the steps below read airlineTable or its title index. The in-line codes
    // also read liveryList itself, so the list is cleared only at the very end.
    lf_buildAirlineTable();
    lf_buildAirlineModelTitles();
    lf_applyInlineRegcodes();
    lf_applyOfflineRegcodes();
    gf_log("{} registration codes", regcodeTitles.size());
    lf_buildModelTitles();
    gf_log("{} airlines, {} pax aircraft models and {} cargo aircraft models", airlineTable.size(),
           modelTitles[kPassengerTitles].size(), modelTitles[kCargoTitles].size());
    gf_buildSimilarModels();
    for (std::uint32_t c = 0; c < kAcCategoryCount; ++c)
        lf_summarizeCategory(static_cast<AcCategory>(c));
    lf_logGenericModels();

    // Set after the build, so a user error thrown by the reader leaves it false and the next
    // start-up tries again.
    g_liveriesProcessed = true;
    gf_repaintPanel();
    liveryList.clear();
}

void gf_clearLiveryTables()
{
    lightModels.clear();
    buzjetModels.clear();
    rotorcraftModels.clear();
    uniqueLiveryRegcodes.clear();
    specialLiveries.clear();
    regcodeTitles.clear();
    modelTitles[kPassengerTitles].clear();
    modelTitles[kCargoTitles].clear();
    airlineModelTitles[kPassengerTitles].clear();
    airlineModelTitles[kCargoTitles].clear();
    // Goes before airlineTable because its keys, too, are views of the titles there.
    g_titleIndex.clear();
    airlineTable.clear();
}

void gf_reserveLiveryTables()
{
    if (g_tablesReserved)
        return;
    g_tablesReserved = true;
    specialLiveries.reserve(kSpecialLiveriesReserve);
    lightModels.reserve(kLightModelsReserve);
    buzjetModels.reserve(kBuzjetModelsReserve);
    rotorcraftModels.reserve(kRotorcraftModelsReserve);
}

// Hands back the stored view, not the caller's text, so the result stays valid after the argument
// is gone. The text must match exactly, including case.
std::string_view lf_liveryTitleView(std::string_view title)
{
    const auto it = g_titleIndex.find(title);
    return it == g_titleIndex.end() ? std::string_view() : it->second;
}

std::string gf_randomLightModel() { return lf_randomModel(lightModels); }
std::string gf_randomBuzjetModel() { return lf_randomModel(buzjetModels); }
std::string gf_randomRotorcraftModel() { return lf_randomModel(rotorcraftModels); }

bool gf_airlineHasModel(const std::string& airline, const std::string& model)
{
    // Uses find, since operator[] would add an empty airline for an unknown code.
    const auto it = airlineTable.find(airline);
    return it != airlineTable.end() && it->second.contains(model);
}

std::vector<std::string> gf_liveryAirlines()
{
    std::vector<std::string> codes;
    codes.reserve(airlineTable.size());
    // substr cuts longer keys and passes shorter ones whole: "ABCD" gives "ABC", "AB" stays "AB".
    // Keys that share their first three characters yield the same code more than once.
    for (const auto& [airline, models] : airlineTable)
        codes.push_back(airline.substr(0, kAirlineCodeLength));
    return codes;
}

} // namespace qrv
