// The stand-in simulator's scenario file (JSON). Example:
//   {"simulator": {"name": "Lockheed Martin Prepar3D v5", "version": [5, 4, 9, 28482]},
//    "frameRate": 30, "terrainElevationFt": 1416, "startUtc": "2026-12-18T10:00:00Z",
//    "liveries": ["Airbus A320 Swiss"],
//    "user": {"title": "...", "atcModel": "A320", "atcId": "HBJLA", "lat": 47.45, "lon": 8.56,
//             "altFt": 1416, "headingDeg": 280, "onGround": true,
//             "path": [{"t": 0, "lat": 47.45, "lon": 8.56, "altFt": 1416, "onGround": true}]}}
#include "platform/sim/stand_in.h"

#include <cmath>
#include <ctime>
#include <fmt/format.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace qrv::sim {

namespace {

using nlohmann::json;

// Faults of the content leave through here as std::runtime_error, the type gf_loadScenario catches
// to add the file name.
[[noreturn]] void lf_fail(const std::string& what)
{
    throw std::runtime_error(fmt::format("scenario: {}", what));
}

// Texts, flags and lists; numbers go through lf_number and lf_whole.
template <class T>
T lf_get(const json& object, const char* key, T fallback)
{
    // A missing key and a null both give the fallback, but a value of the wrong type is an error,
    // so that a mistake in the file is not silently replaced by a default.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    try {
        return it->get<T>();
    } catch (const json::exception&) {
        lf_fail(fmt::format("\"{}\" has the wrong type", key));
    }
}

// The range a number of the file must lie in; a value outside it is a fault of the file, never
// converted (a double beyond the range of an integer type cannot be converted at all).
struct Range {
    // Both ends belong to the range.
    double lo;
    double hi;
};
constexpr Range kFrameRateRange{0.0, 1000.0}; // 0 itself excluded
constexpr Range kElevationRangeFt{-2000.0, 30000.0};
constexpr Range kAltitudeRangeFt{-2000.0, 130000.0};
constexpr Range kHeadingRangeDeg{-360.0, 360.0};
constexpr Range kGroundSpeedRangeKt{0.0, 4000.0};
constexpr Range kStaticCgRangeFt{-100.0, 100.0};
constexpr Range kPitchRangeDeg{-90.0, 90.0};
constexpr Range kPathTimeRangeS{0.0, 1.0e9};
// The upper end is the largest 32-bit unsigned value, so the later conversion to std::uint32_t
// fits.
constexpr Range kVersionPartRange{0.0, 4294967295.0};
constexpr Range kUserObjectIdRange{1.0, 100.0};
constexpr Range kUtcRangeS{0.0, 253402300799.0}; // 1970 to the end of year 9999
// Positions are checked as a pair (lf_checkPosition).
constexpr Range kPositionRange{-std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};

// The numbers of the file pass through here, directly or by way of lf_number and lf_wholeNumber,
// so type and range are checked before a value is used or converted.
double lf_checkedNumber(const json& value, const char* key, Range range)
{
    if (!value.is_number())
        lf_fail(fmt::format("\"{}\" has the wrong type", key));
    // Integers of JSON convert to double without fault (a large one only loses its last digits).
    const double v = value.get<double>();
    // isfinite is needed beside the range: NaN compares false with both ends and would slip
    // through.
    if (!std::isfinite(v) || v < range.lo || v > range.hi)
        lf_fail(fmt::format("\"{}\" must lie in [{}, {}]", key, range.lo, range.hi));
    return v;
}

double lf_number(const json& object, const char* key, double fallback, Range range)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    return lf_checkedNumber(*it, key, range);
}

double lf_requireNumber(const json& object, const char* key, Range range)
{
    if (!object.contains(key))
        lf_fail(fmt::format("\"{}\" is missing", key));
    return lf_number(object, key, 0.0, range);
}

// A whole number within the range, which the integer type T holds.
template <class T>
T lf_wholeNumber(const json& value, const char* key, Range range)
{
    // The range is checked before the cast, since converting a double that T cannot hold is
    // undefined. The caller must therefore pass a range that fits T.
    const double v = lf_checkedNumber(value, key, range);
    // 5 and 5.0 are both accepted, 5.5 is not.
    if (v != std::floor(v))
        lf_fail(fmt::format("\"{}\" must be a whole number", key));
    return static_cast<T>(v);
}

template <class T>
T lf_whole(const json& object, const char* key, T fallback, Range range)
{
    // The fallback is returned as it is, without the range check.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    return lf_wholeNumber<T>(*it, key, range);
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
    // A number is taken as UTC seconds directly and may not have a fraction.
    if (value.is_number())
        return lf_wholeNumber<std::int64_t>(value, "startUtc", kUtcRangeS);
    if (!value.is_string())
        lf_fail("\"startUtc\" must be a text or a number");
    std::tm tm{};
    char z = 0;
    const auto text = value.get<std::string>();
    // The seventh item is the character after the seconds: without a "Z" at the end sscanf returns
    // 6 and the text is refused. Second 60 is let in as a leap second; timegm carries it over, so
    // 10:00:60 becomes 10:01:00.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &z) != 7 ||
        z != 'Z' || tm.tm_year < 1970 || tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 ||
        tm.tm_hour < 0 || tm.tm_hour > 23 || tm.tm_min < 0 || tm.tm_min > 59 || tm.tm_sec < 0 || tm.tm_sec > 60)
        lf_fail(fmt::format("\"startUtc\" '{}' is not YYYY-MM-DDTHH:MM:SSZ", text));
    // std::tm counts years from 1900 and months from 0, so 2026-12 is stored as 126 and 11. This
    // must follow the checks above, which use calendar values.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // timegm reads the fields as UTC; mktime would apply the machine's time zone.
    return static_cast<std::int64_t>(timegm(&tm));
}

void lf_checkPosition(double lat, double lon, const char* where)
{
    // Written as "not inside" so that NaN fails too. The limits themselves, such as latitude 90 or
    // longitude -180, are allowed.
    if (!(lat >= -90.0 && lat <= 90.0) || !(lon >= -180.0 && lon <= 180.0))
        lf_fail(fmt::format("{}: position {} {} is outside the earth", where, lat, lon));
}

} // namespace

// Builds the scenario from top to bottom, and the order matters: the terrain elevation is the
// default for the user's altitude, and the user's values are defaults for the path points. Keys
// left out keep what a fresh Scenario holds where s itself is passed as fallback. The first fault
// ends the parse with an exception, so no half-filled scenario is returned.
Scenario gf_parseScenario(const std::string& jsonText)
{
    json doc;
    try {
        doc = json::parse(jsonText);
    } catch (const json::exception& e) {
        // The library's exceptions do not derive from std::runtime_error; converted here, a syntax
        // error also gets the file name in gf_loadScenario.
        lf_fail(e.what());
    }
    if (!doc.is_object())
        lf_fail("the file is not a JSON object");

    Scenario s;
    if (const auto it = doc.find("simulator"); it != doc.end()) {
        s.simulatorName = lf_get<std::string>(*it, "name", s.simulatorName);
        // The object test comes first because a "simulator" of another type has no keys; lf_get
        // above then finds nothing and keeps the default name.
        if (it->is_object() && it->contains("version")) {
            const json& v = (*it)["version"];
            if (!v.is_array() || v.size() != 4)
                lf_fail("\"version\" needs four numbers");
            for (std::size_t i = 0; i < 4; ++i)
                s.simulatorVersion[i] = lf_wholeNumber<std::uint32_t>(v[i], "version", kVersionPartRange);
        }
    }
    s.frameRate = lf_number(doc, "frameRate", s.frameRate, kFrameRateRange);
    // kFrameRateRange includes its lower end, so 0 passes lf_number and has to be refused
    // separately.
    if (!(s.frameRate > 0.0))
        lf_fail("\"frameRate\" must lie in (0, 1000]");
    s.terrainElevationFt = lf_number(doc, "terrainElevationFt", s.terrainElevationFt, kElevationRangeFt);
    if (doc.contains("startUtc"))
        s.startUtc = lf_utc(doc["startUtc"]);
    s.flightRunning = lf_get<bool>(doc, "flightRunning", s.flightRunning);
    s.aiStaticCgFt = lf_number(doc, "aiStaticCgFt", s.aiStaticCgFt, kStaticCgRangeFt);
    s.aiStaticPitchDeg = lf_number(doc, "aiStaticPitchDeg", s.aiStaticPitchDeg, kPitchRangeDeg);
    s.liveryTitles = lf_get<std::vector<std::string>>(doc, "liveries", {});

    if (!doc.contains("user") || !doc["user"].is_object())
        lf_fail("\"user\" is missing");
    const json& u = doc["user"];
    s.user.title = lf_require<std::string>(u, "title");
    s.user.atcModel = lf_get<std::string>(u, "atcModel", "");
    s.user.atcId = lf_get<std::string>(u, "atcId", "");
    s.user.objectId = lf_whole<std::uint32_t>(u, "objectId", 1, kUserObjectIdRange);
    s.user.lat = lf_requireNumber(u, "lat", kPositionRange);
    s.user.lon = lf_requireNumber(u, "lon", kPositionRange);
    lf_checkPosition(s.user.lat, s.user.lon, "user");
    s.user.onGround = lf_get<bool>(u, "onGround", true);
    // Without "altFt" the user is put at terrain height: with an elevation of 1416 the altitude
    // becomes 1416 as well.
    s.user.altFt = lf_number(u, "altFt", s.terrainElevationFt, kAltitudeRangeFt);
    s.user.headingDeg = lf_number(u, "headingDeg", 0.0, kHeadingRangeDeg);
    s.user.groundSpeedKt = lf_number(u, "groundSpeedKt", 0.0, kGroundSpeedRangeKt);
    // Leaving "path" out gives an empty list, but an explicit null is refused, as it is not an
    // array.
    if (const auto it = u.find("path"); it != u.end()) {
        if (!it->is_array())
            lf_fail("\"path\" must be a list");
        for (const auto& p : *it) {
            if (!p.is_object())
                lf_fail("a point of \"path\" must be an object");
            PathPoint point;
            point.t = lf_requireNumber(p, "t", kPathTimeRangeS);
            point.lat = lf_requireNumber(p, "lat", kPositionRange);
            point.lon = lf_requireNumber(p, "lon", kPositionRange);
            lf_checkPosition(point.lat, point.lon, "path");
            // Missing values come from the user's start values, not from the previous point; the
            // ground speed is the exception and falls back to 0.
            point.altFt = lf_number(p, "altFt", s.user.altFt, kAltitudeRangeFt);
            point.headingDeg = lf_number(p, "headingDeg", s.user.headingDeg, kHeadingRangeDeg);
            point.groundSpeedKt = lf_number(p, "groundSpeedKt", 0.0, kGroundSpeedRangeKt);
            point.onGround = lf_get<bool>(p, "onGround", s.user.onGround);
            // Times must strictly rise: 0, 10, 20 is accepted, while 0, 10, 10 fails at the third
            // point. The first point has nothing to be compared with and may start at any time in
            // range.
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
    // An empty file leaves the text empty, which the parser then rejects as invalid JSON.
    text << in.rdbuf();
    try {
        return gf_parseScenario(text.str());
    } catch (const std::runtime_error& e) {
        // The message already begins with "scenario:", so only the file is appended, as in:
        // scenario: "lat" is missing (flight.json).
        throw std::runtime_error(fmt::format("{} ({})", e.what(), file.string()));
    }
}

} // namespace qrv::sim
