// The stand-in simulator's scenario file (JSON). Example:
//   {"simulator": {"name": "Lockheed Martin Prepar3D v5", "version": [5, 4, 9, 28482]},
//    "frameRate": 30, "terrainElevationFt": 1416, "startUtc": "2026-12-18T10:00:00Z",
//    "liveries": ["Airbus A320 Swiss"],
//    "user": {"title": "...", "atcModel": "A320", "atcId": "HBJLA", "lat": 47.45, "lon": 8.56,
//             "altFt": 1416, "headingDeg": 280, "onGround": true,
//             "path": [{"t": 0, "lat": 47.45, "lon": 8.56, "altFt": 1416, "onGround": true}]}}
#include "platform/sim/stand_in.h"

#include <ctime>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace qrv::sim {

namespace {

using nlohmann::json;

[[noreturn]] void lf_fail(const std::string& what)
{
    throw std::runtime_error(fmt::format("scenario: {}", what));
}

template <class T>
T lf_get(const json& object, const char* key, T fallback)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    try {
        return it->get<T>();
    } catch (const json::exception&) {
        lf_fail(fmt::format("\"{}\" has the wrong type", key));
    }
}

template <class T>
T lf_require(const json& object, const char* key)
{
    if (!object.contains(key))
        lf_fail(fmt::format("\"{}\" is missing", key));
    return lf_get<T>(object, key, T{});
}

// "YYYY-MM-DDTHH:MM:SSZ" or a number of seconds since 1970.
std::int64_t lf_utc(const json& value)
{
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (!value.is_string())
        lf_fail("\"startUtc\" must be a text or a number");
    std::tm tm{};
    char z = 0;
    const auto text = value.get<std::string>();
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &z) != 7 || z != 'Z')
        lf_fail(fmt::format("\"startUtc\" '{}' is not YYYY-MM-DDTHH:MM:SSZ", text));
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<std::int64_t>(timegm(&tm));
}

void lf_checkPosition(double lat, double lon, const char* where)
{
    if (!(lat >= -90.0 && lat <= 90.0) || !(lon >= -180.0 && lon <= 180.0))
        lf_fail(fmt::format("{}: position {} {} is outside the earth", where, lat, lon));
}

} // namespace

Scenario gf_parseScenario(const std::string& jsonText)
{
    json doc;
    try {
        doc = json::parse(jsonText);
    } catch (const json::exception& e) {
        lf_fail(e.what());
    }
    if (!doc.is_object())
        lf_fail("the file is not a JSON object");

    Scenario s;
    if (const auto it = doc.find("simulator"); it != doc.end()) {
        s.simulatorName = lf_get<std::string>(*it, "name", s.simulatorName);
        if (it->contains("version")) {
            const auto v = lf_get<std::vector<std::uint32_t>>(*it, "version", {});
            if (v.size() != 4)
                lf_fail("\"version\" needs four numbers");
            std::copy(v.begin(), v.end(), s.simulatorVersion.begin());
        }
    }
    s.frameRate = lf_get<double>(doc, "frameRate", s.frameRate);
    if (!(s.frameRate > 0.0 && s.frameRate <= 1000.0))
        lf_fail("\"frameRate\" must lie in (0, 1000]");
    s.terrainElevationFt = lf_get<double>(doc, "terrainElevationFt", s.terrainElevationFt);
    if (doc.contains("startUtc"))
        s.startUtc = lf_utc(doc["startUtc"]);
    s.flightRunning = lf_get<bool>(doc, "flightRunning", s.flightRunning);
    s.aiStaticCgFt = lf_get<double>(doc, "aiStaticCgFt", s.aiStaticCgFt);
    s.aiStaticPitchDeg = lf_get<double>(doc, "aiStaticPitchDeg", s.aiStaticPitchDeg);
    s.liveryTitles = lf_get<std::vector<std::string>>(doc, "liveries", {});

    if (!doc.contains("user") || !doc["user"].is_object())
        lf_fail("\"user\" is missing");
    const json& u = doc["user"];
    s.user.title = lf_require<std::string>(u, "title");
    s.user.atcModel = lf_get<std::string>(u, "atcModel", "");
    s.user.atcId = lf_get<std::string>(u, "atcId", "");
    s.user.objectId = lf_get<std::uint32_t>(u, "objectId", 1);
    if (s.user.objectId == 0 || s.user.objectId > 100)
        lf_fail("\"objectId\" of the user must lie in 1..100");
    s.user.lat = lf_require<double>(u, "lat");
    s.user.lon = lf_require<double>(u, "lon");
    lf_checkPosition(s.user.lat, s.user.lon, "user");
    s.user.onGround = lf_get<bool>(u, "onGround", true);
    s.user.altFt = lf_get<double>(u, "altFt", s.terrainElevationFt);
    s.user.headingDeg = lf_get<double>(u, "headingDeg", 0.0);
    s.user.groundSpeedKt = lf_get<double>(u, "groundSpeedKt", 0.0);
    if (const auto it = u.find("path"); it != u.end()) {
        if (!it->is_array())
            lf_fail("\"path\" must be a list");
        for (const auto& p : *it) {
            PathPoint point;
            point.t = lf_require<double>(p, "t");
            point.lat = lf_require<double>(p, "lat");
            point.lon = lf_require<double>(p, "lon");
            lf_checkPosition(point.lat, point.lon, "path");
            point.altFt = lf_get<double>(p, "altFt", s.user.altFt);
            point.headingDeg = lf_get<double>(p, "headingDeg", s.user.headingDeg);
            point.groundSpeedKt = lf_get<double>(p, "groundSpeedKt", 0.0);
            point.onGround = lf_get<bool>(p, "onGround", s.user.onGround);
            if (!s.user.path.empty() && point.t <= s.user.path.back().t)
                lf_fail("the times of \"path\" must increase");
            s.user.path.push_back(point);
        }
    }
    return s;
}

Scenario gf_loadScenario(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error(fmt::format("scenario: cannot read {}", file.string()));
    std::ostringstream text;
    text << in.rdbuf();
    try {
        return gf_parseScenario(text.str());
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(fmt::format("{} ({})", e.what(), file.string()));
    }
}

} // namespace qrv::sim
