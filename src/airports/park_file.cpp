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

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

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
    gf_logIndented("{:24}: {}%", parking_percentage.name, parking_percentage.value.load());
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

    gf_log("Airport file read from '{}' for {}", g_handmade ? learned.string() : path, info.name);
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        g_mainWindow.apfText = info.publisher;
    }
    g_mainWindow.handmadeFlag = g_handmade;
    gf_repaintPanel();

    const std::string quality = gf_qualityText();
    gf_logIndented("{:24}: {}", "publisher", info.publisher);
    gf_logIndented("{:24}: {} ft", "altitude", info.altitudeFt);
    gf_logIndented("{:24}: {}", "num_parkpos", count);
    gf_logIndented("{:24}: {}", "quality factor", quality);
    gf_logIndented("{:24}: {}", "RT traffic week", g_rtTrafficWeek);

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

namespace {
// Two stands touch only within 2 x the largest radius / 1.1, so the stands are put into cells that
// wide: each stand is compared with the stands of its own and the eight cells around it alone.
constexpr double kMinCellNm = 0.001;
// A longitude cell beyond this is no help: then every column is one (near the poles).
constexpr double kMaxCellLonDeg = 90.0;
// Caps that real airports never reach (a stand has a handful of neighbours); they bound the work and
// the lists when a file piles thousands of stands on one spot.
constexpr std::size_t kMaxNeighbours = 64;
constexpr std::size_t kMaxComparisons = 4096;

struct StandGrid {
    double cellLatDeg = 1.0;
    double cellLonDeg = 1.0;
    std::int64_t columns = 1; // around the earth, so that the columns at +-180 degrees meet
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells; // stand indices in table order

    std::int64_t row(double lat) const { return static_cast<std::int64_t>(std::floor((lat + 90.0) / cellLatDeg)); }
    std::int64_t column(double lon) const
    {
        const auto c = static_cast<std::int64_t>(std::floor((lon + 180.0) / cellLonDeg));
        return ((c % columns) + columns) % columns;
    }
    static std::uint64_t key(std::int64_t r, std::int64_t c)
    {
        return (static_cast<std::uint64_t>(r) << 32) ^ static_cast<std::uint64_t>(c & 0xFFFFFFFF);
    }
};

StandGrid lf_standGrid()
{
    StandGrid grid;
    double maxRadius = 0.0;
    double maxAbsLat = 0.0;
    for (const Stand& s : standTable) {
        maxRadius = std::max(maxRadius, s.radius);
        maxAbsLat = std::max(maxAbsLat, std::abs(s.lat));
    }
    const double reachNm = std::max(2.0 * maxRadius / kNeighbourFactor, kMinCellNm);
    // A little wider than the reach, so that rounding and the curve of the earth lose no pair.
    grid.cellLatDeg = reachNm / kNmPerDegreeOfLatitude * 1.1;
    const double cosLat = std::cos(std::min(maxAbsLat, 90.0) * kDeg2Rad);
    const double lonDeg = cosLat > 0.0 ? grid.cellLatDeg / cosLat : kMaxCellLonDeg + 1.0;
    if (lonDeg > kMaxCellLonDeg) {
        grid.cellLonDeg = 360.0;
        grid.columns = 1;
    } else {
        grid.columns = static_cast<std::int64_t>(std::floor(360.0 / lonDeg));
        grid.cellLonDeg = 360.0 / static_cast<double>(grid.columns);
    }
    for (std::uint32_t i = 0; i < standTable.size(); ++i) {
        const Stand& s = standTable[i];
        grid.cells[StandGrid::key(grid.row(s.lat), grid.column(s.lon))].push_back(i);
    }
    return grid;
}
} // namespace

void gf_linkNeighbours()
{
    const StandGrid grid = lf_standGrid();
    std::size_t capped = 0;
    std::vector<std::pair<const std::uint32_t*, const std::uint32_t*>> lists;
    for (std::uint32_t ai = 0; ai < standTable.size(); ++ai) {
        Stand& a = standTable[ai];
        a.neighbours.clear();
        // The stands of the cells around, merged back into table order.
        lists.clear();
        const std::int64_t r = grid.row(a.lat);
        const std::int64_t c = grid.column(a.lon);
        const std::int64_t columnSpan = std::min<std::int64_t>(grid.columns, 3);
        for (std::int64_t dr = -1; dr <= 1; ++dr)
            for (std::int64_t k = 0; k < columnSpan; ++k) {
                const std::int64_t column = (((c + k - (columnSpan == 3 ? 1 : 0)) % grid.columns) + grid.columns) % grid.columns;
                if (const auto it = grid.cells.find(StandGrid::key(r + dr, column)); it != grid.cells.end())
                    lists.emplace_back(it->second.data(), it->second.data() + it->second.size());
            }
        std::size_t compared = 0;
        for (;;) {
            std::pair<const std::uint32_t*, const std::uint32_t*>* next = nullptr;
            for (auto& l : lists)
                if (l.first != l.second && (next == nullptr || *l.first < *next->first))
                    next = &l;
            if (next == nullptr)
                break;
            const std::uint32_t bi = *next->first++;
            if (bi == ai)
                continue;
            if (a.neighbours.size() >= kMaxNeighbours || compared >= kMaxComparisons) {
                ++capped;
                break;
            }
            ++compared;
            const Stand& b = standTable[bi];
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
    if (capped > 0)
        gf_logError("{} stands lie among more stands than are linked (at most {} neighbours of {} "
                    "looked at each)",
                    capped, kMaxNeighbours, kMaxComparisons);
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
