#include "airports/park_file.h"

#include "airports/airport_file.h"
#include "airports/airport_lookup.h"
#include "airports/airport_settings.h"
#include "airports/airports_table.h"
#include "airports/learned_files.h"
#include "airports/quality_factors.h"
#include "airports/stands.h"
#include "foundation/error.h"
#include "foundation/geodesy.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/units.h"
#include "foundation/window_state.h"
#include "foundation/xml_conventions.h"
#include "platform/ui/controls.h"
#include "traffic/realtraffic/traffic_reader.h"

#include <fmt/format.h>

#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>

#include <pugixml.hpp>

namespace qrv {

namespace fs = std::filesystem;

namespace {

constexpr int kNoAltitude = 65;
constexpr std::string_view kLocalPrefix = "airports";
constexpr double kNeighbourFactor = 1.1;
// Half the factor of gf_distanceNm (twice the earth's radius in nm), per degree.
constexpr double kNmPerDegreeOfLatitude = 6875.493541569878 / 2.0 * kPi / 180.0;
// Quality of the archived data on a first visit: little observed but some soft data, or good data.
constexpr std::int32_t kLittleRealBelow = 3;
constexpr std::int32_t kSomeSoftFrom = 1;
constexpr std::int32_t kGoodRealFrom = 46;
constexpr float kWholeDayHours = 24.0f;

std::int32_t lf_parkingPercentageOfClass(const Airport* airport)
{
    if (airport != nullptr && airport->standClass == 1)
        return 100;
    if (airport != nullptr && airport->standClass == 2)
        return 50;
    return 30;
}

void lf_setChecked(CheckboxParameter& parameter, bool value)
{
    parameter.value = value;
    gf_showChecked(parameter);
}

// No learned file: soft and week modes from the quality of the archived data, the parking percentage
// from the airport's stand class.
void lf_adaptToFirstVisit()
{
    const std::uint64_t factors = g_qualityFactors.load();
    const std::int32_t real = gf_qfReal(factors);
    const std::int32_t soft = gf_qfSoft(factors);
    if (real < kLittleRealBelow && soft >= kSomeSoftFrom) {
        lf_setChecked(PARK_SOFT, true);
        lf_setChecked(WEEK, true);
        MAX_FIT_FL.value = kWholeDayHours;
        gf_selectChoice(MAX_FIT_FL);
    } else if (real >= kGoodRealFrom) {
        lf_setChecked(PARK_SOFT, false);
        lf_setChecked(WEEK, false);
    }
    parking_percentage.value = lf_parkingPercentageOfClass(gf_findAirport(parkAirport.icao));
    gf_logIndented(fmt::format("{:24}: {}%", parking_percentage.name, parking_percentage.value.load()));
    gf_selectChoice(parking_percentage);
    ui::enable(parking_percentage.window, true);
}

// The learned file of this park file: where it is written, else where earlier versions kept it; empty
// when there is none.
fs::path lf_existingLearnedFile(const std::string& parkFile, const std::string& publisher)
{
    const fs::path current = gf_learnedFilePath(parkAirport.icao, publisher);
    if (fs::exists(current))
        return current;
    const fs::path earlier = gf_learnedPath(parkFile, publisher);
    if (!earlier.empty() && earlier != current && fs::exists(earlier))
        return earlier;
    return {};
}

std::string lf_readApf(const std::string& path, ParkApfInfo& info)
{
    constexpr const char* self = "gf_readApf";
    if (path.empty())
        return fmt::format("{}: xml is empty", self);
    if (parkAirport.icao.empty())
        return fmt::format("{}: no park airport set", self);

    fs::path file;
    if (std::string_view(path).substr(0, kLocalPrefix.size()) != kLocalPrefix) {
        if (std::string error = gf_downloadAirportFile(path, g_parkAirportWorkFile); !error.empty())
            return error;
        file = g_parkAirportWorkFile;
    } else {
        const std::optional<fs::path> local = gf_localAirportPath(path);
        if (!local)
            return fmt::format("{}: not a file under \"airports\", refused", path);
        file = *local;
    }

    g_handmade = false;
    pugi::xml_document doc;
    if (!doc.load_file(file.c_str()))
        return fmt::format("{}: could not load file: {}", path, file.string());
    if (!gf_readMeta(doc, true))
        return fmt::format("{}: refused to load", path);

    g_rtTrafficWeek = gf_getIntParameter(doc, "RT_traffic_week").value_or(0);
    info.publisher = gf_getStringParameter(doc, "publisher").value_or("");
    const std::optional<int> altitude = gf_getIntParameter(doc, "altitude");
    if (!altitude)
        throw UserErrorException(kNoAltitude, fmt::format("Parameter {} not found", "altitude"));
    info.altitudeFt = *altitude;
    parkAirport.elevationFt = *altitude;
    info.name = gf_getStringParameter(doc, "airport_name").value_or("");

    gf_readParkpositions(doc);

    const std::optional<int> qfReal = gf_getIntParameter(doc, "Qf_real");
    const std::optional<int> qfSoft = gf_getIntParameter(doc, "Qf_soft");
    if (qfReal && qfSoft)
        g_qualityFactors = gf_packQualityFactors(*qfReal, *qfSoft);

    savedAirportParams = gf_airportParamsNow();
    g_airportOwnParams.reset();

    const fs::path learned = lf_existingLearnedFile(path, info.publisher);
    if (!learned.empty()) {
        lf_readLearned(learned, info.name);
        g_qualityFactors = gf_qualityFactors();
        if (g_handmade)
            gf_log("A handmade airport file overruled the archived file!");
    } else {
        gf_log("learned does not exist");
        gf_flushLog();
        lf_adaptToFirstVisit();
    }

    const std::size_t count = standTable.size();
    g_mainWindow.standCount = count;
    gf_repaintPanel();
    for (std::size_t k = 0; k < count; ++k)
        standTable[k].id = static_cast<std::uint32_t>(k + 1);
    gf_linkNeighbours();

    gf_log(fmt::format("Airport file read from '{}' for {}", g_handmade ? learned.string() : path, info.name));
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        g_mainWindow.apfText = info.publisher;
    }
    g_mainWindow.handmadeFlag = g_handmade;
    gf_repaintPanel();

    const std::string quality = gf_qualityText();
    gf_logIndented(fmt::format("{:24}: {}", "publisher", info.publisher));
    gf_logIndented(fmt::format("{:24}: {} ft", "altitude", info.altitudeFt));
    gf_logIndented(fmt::format("{:24}: {}", "num_parkpos", count));
    gf_logIndented(fmt::format("{:24}: {}", "quality factor", quality));
    gf_logIndented(fmt::format("{:24}: {}", "RT traffic week", g_rtTrafficWeek));

    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        g_mainWindow.qualityText = quality;
    }
    gf_repaintPanel();
    g_airportFileLoaded = true;
    ui::enable(g_flushStaticButton.window, true);
    g_trafficReader.setParkElevation(parkAirport.elevationFt);
    gf_repaintPanel();
    return count == 0 ? "no stands found" : "";
}

} // namespace

void gf_linkNeighbours()
{
    for (Stand& a : standTable) {
        a.neighbours.clear();
        for (const Stand& b : standTable) {
            if (&a == &b)
                continue;
            // The great-circle distance is at least the difference in latitude: most pairs end here,
            // without the trigonometry (the margin keeps rounding from dropping a pair that touches).
            const double atLeastNm = std::abs(a.lat - b.lat) * kNmPerDegreeOfLatitude * (1.0 - 1e-9);
            if (a.radius + b.radius <= kNeighbourFactor * atLeastNm)
                continue;
            const double distanceNm = gf_distanceNm(LatLon{a.lat, a.lon}, LatLon{b.lat, b.lon});
            if (a.radius + b.radius > kNeighbourFactor * distanceNm)
                a.neighbours.push_back(static_cast<std::int32_t>(b.id));
        }
        a.neighbours.shrink_to_fit();
    }
}

std::string gf_readApf(const std::string& path, ParkApfInfo& info)
{
    try {
        return lf_readApf(path, info);
    } catch (const UserErrorException&) {
        throw;
    } catch (const std::exception& e) {
        return fmt::format("{}: {}", "gf_readApf", e.what());
    }
}

} // namespace qrv
