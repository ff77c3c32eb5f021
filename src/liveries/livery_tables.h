// The livery tables built from "LiveriesScanned.xml" once per process: by airline, by airline and model
// (passenger and cargo), by model (passenger and cargo), and the installed models of the Light, Buzjets
// and Rotorcraft categories. The registration tables live in regcode_tables.h.
//
// The airline table owns every title text; every other table, and every aircraft's title, holds views
// into it. So it is filled first, emptied last, and never changed while anything else is in use. All of
// it belongs to the run thread (built at start-up, read by the matching in the main loop), no lock.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "traffic/engine/aircraft.h"

namespace qrv {

struct LiveryTitle {
    std::string title; // the name under which the simulator creates the aircraft
    bool cargo = false;
};

// Model -> the liveries of one airline, in livery list order (airline, model, title).
using AirlineModels = std::unordered_map<std::string, std::vector<LiveryTitle>>;
// Model -> views of titles owned by airlineTable; a stored vector is never empty.
using ModelTitles = std::unordered_map<std::string, std::vector<std::string_view>>;

inline constexpr std::size_t kPassengerTitles = 0;
inline constexpr std::size_t kCargoTitles = 1;

// Airline code ("ZZZ" generic, "PVT" private are ordinary keys) -> its models and liveries.
extern std::unordered_map<std::string, AirlineModels> airlineTable;
// [pax, cargo]: airline -> model -> titles; an airline is stored only with at least one model.
extern std::array<std::unordered_map<std::string, ModelTitles>, 2> airlineModelTitles;
// [pax, cargo]: model -> titles of every airline; a model is installed when it is a key of either.
extern std::array<ModelTitles, 2> modelTitles;
// Installed models per category, ascending, without repeats.
extern std::vector<std::string> lightModels;
extern std::vector<std::string> buzjetModels;
extern std::vector<std::string> rotorcraftModels;

// The tables have been built in this process; later start-ups keep them.
extern bool g_liveriesProcessed;

// Start-up: reads "LiveriesScanned.xml" and builds every table, once per process. The reader's user
// errors pass through unchanged.
void gf_processScannedLiveries();
// Empties every table (the airline table last). The caller also sets g_liveriesProcessed to false and
// must hold no title view any more.
void gf_clearLiveryTables();
// Reserves room in the special liveries and the category lists, the first time only.
void gf_reserveLiveryTables();

// A view of the first stored title equal to the text; empty when the airline table has none.
std::string_view lf_liveryTitleView(std::string_view title);

// One installed model of that category: "" when none is installed, a random one when RANDOM is on and
// there are several, else the first.
std::string gf_randomLightModel();
std::string gf_randomBuzjetModel();
std::string gf_randomRotorcraftModel();

// Whether the airline table holds the airline and, under it, the model.
bool gf_airlineHasModel(const std::string& airline, const std::string& model);
// The first three characters of every key of the airline table, in the table's order.
std::vector<std::string> gf_liveryAirlines();

// Steps of gf_processScannedLiveries, in its order (the registration steps are in regcode_tables.h).
// The first three read the sorted liveryList / the tables before them.
void lf_buildAirlineTable();
void lf_buildAirlineModelTitles();
void lf_buildModelTitles();
// Logs the category's liveries and models, fills its model list, and switches a category that has no
// livery off (Light, HighPerf, Rotorcraft).
void lf_summarizeCategory(AcCategory category);
// Logs the models 20 to a line, "  A,B,C"; appends each to the category lists asked for.
void lf_logModelList(bool fillLight, bool fillBuzjets, bool fillRotorcraft, const std::vector<std::string>& models);
// The models under "ZZZ"; none when there is no such airline.
std::optional<std::vector<std::string>> lf_genericModels();
void lf_logGenericModels();

} // namespace qrv
