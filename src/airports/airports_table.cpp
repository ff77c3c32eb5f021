/*
 * Loads the airports data set into a table sorted by ICAO code and answers lookups from it.
 * gf_readAirports decrypts the data set to a plain file, parses it, removes that file and marks
 * the table as read; later calls return at once. The find and closest functions return pointers
 * into the table, so they need it loaded first and their results last only until it changes.
 * gf_airportsDataSetProblem checks a data set without touching the table.
 */
#include "airports/airports_table.h"

#include "airports/closest_stand.h"
#include "foundation/decrypt.h"
#include "foundation/error.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/units.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace qrv {

// Sorted by icao once loaded, which the binary search in gf_findAirport relies on. A change to the
// vector can leave pointers handed out earlier dangling.
std::vector<Airport> airportTable;
// Filled together with the table from the same entries; a code given twice is in the table twice
// but here once.
std::unordered_set<std::string> rtAirportCodes;

namespace {

constexpr int kAirportsDatasetError = 88;
// Elevations of real airports lie between about -1300 ft and 14500 ft.
constexpr double kMinAltFt = -2000.0;
constexpr double kMaxAltFt = 30000.0;

// Set after a complete read only, so a read that throws is tried again by the next call.
std::atomic<bool> s_airportsRead{false};

// A number that is not finite or lies outside [min, max] costs the airport its entry.
bool lf_numberInRange(const char* name, double value, double min, double max, const std::string& code)
{
    // The limits themselves are allowed: a latitude of 90 passes, 90.1 costs the airport its
    // entry.
    if (std::isfinite(value) && value >= min && value <= max)
        return true;
    gf_logError("Invalid {} {} for airport '{}', skipped", name, value, code);
    return false;
}

void lf_readAirport(const pugi::xml_node& element, const std::string& code)
{
    // Presence is tested first because pugixml's as_double gives 0 for a missing attribute, which
    // would pass the range check and put the airport at 0/0.
    if (!element.attribute("lat") || !element.attribute("lon")) {
        gf_logError("Missing latLons for airport '{}'", code);
        return;
    }
    if (!element.attribute("alt")) {
        gf_logError("Missing alt for airport '{}'", code);
        return;
    }
    // There is no return here: the number becomes 0 below and the airport stays in the table, but
    // with stand class 0 it has no archive file for gf_resolveParkFile.
    if (!element.attribute("stands"))
        gf_logError("Missing stands for airport '{}'", code);
    if (!element.attribute("iata")) {
        gf_logError("Missing IATA for airport '{}'", code);
        return;
    }
    try {
        const int stands = element.attribute("stands").as_int(0);
        const double alt = element.attribute("alt").as_double();
        const double lat = element.attribute("lat").as_double();
        const double lon = element.attribute("lon").as_double();
        if (!lf_numberInRange("lat", lat, -90.0, 90.0, code) || !lf_numberInRange("lon", lon, -180.0, 180.0, code) ||
            !lf_numberInRange("alt", alt, kMinAltFt, kMaxAltFt, code))
            return;
        // Caught before the cast to an unsigned number, which would turn -1 into 4294967295.
        if (stands < 0) {
            gf_logError("Invalid stands {} for airport '{}', skipped", stands, code);
            return;
        }
        airportTable.push_back(Airport{code, element.attribute("iata").as_string(), lat, lon, alt,
                                       static_cast<std::uint32_t>(stands)});
        rtAirportCodes.insert(code);
    } catch (const std::exception& e) {
        gf_log("Error parsing coordinates for airport '{}': {}", code, e.what());
    }
}

// Steps that fail throw std::runtime_error with the text of the user error.
void lf_readPlainAirports(const std::filesystem::path& plain)
{
    pugi::xml_document doc;
    const pugi::xml_parse_result loaded = doc.load_file(plain.c_str());
    if (!loaded)
        throw std::runtime_error(fmt::format("{} not loaded: {}", plain.string(), loaded.description()));
    const pugi::xml_node airports = doc.child("root").child("airports");
    if (!airports)
        throw std::runtime_error("Missing <airports> root in: " + plain.string());
    for (const pugi::xml_node element : airports.children("airport"))
        lf_readAirport(element, element.attribute("code").as_string());
    // Stable, so that a code given twice keeps its file order.
    std::stable_sort(airportTable.begin(), airportTable.end(),
                     [](const Airport& a, const Airport& b) { return a.icao < b.icao; });
    gf_log("{} airports read", airportTable.size());
}

} // namespace

bool gf_readAirports()
{
    // A data set that was read but gave no airport is not read again; the answer stays false.
    if (s_airportsRead.load())
        return !airportTable.empty();

    const std::filesystem::path& plain = g_airportsPlainPath;
    const PlainFileGuard guard(plain);
    try {
        // A failed decryption leaves no plain file: the load below then fails.
        gf_streamDecrypt(g_airportsEncPath, plain);
    } catch (const std::exception& e) {
        gf_logError("{} exception : {}", "gf_readAirports", e.what());
        // Passed on unchanged, while failures in loading and parsing become user error 88. The
        // table has not been touched yet at this point.
        throw;
    }

    // Reserving up front avoids repeated moves of the entries while the table grows; the surplus
    // is given back at the end.
    if (airportTable.capacity() < kAirportTableReserve)
        airportTable.reserve(kAirportTableReserve);
    try {
        lf_readPlainAirports(plain);
    } catch (const std::exception& e) {
        // Never a partial table: the next run reads the data set again.
        airportTable.clear();
        rtAirportCodes.clear();
        gf_removeFile(plain);
        throw UserErrorException(kAirportsDatasetError, e.what());
    }
    gf_removeFile(plain);

    // Swapping with a new vector drops the whole reservation, whereas shrink_to_fit is only a
    // request.
    if (airportTable.empty())
        std::vector<Airport>().swap(airportTable);
    else
        airportTable.shrink_to_fit();
    s_airportsRead.store(true);
    return !airportTable.empty();
}

std::string gf_airportsDataSetProblem(const std::filesystem::path& encrypted)
{
    pugi::xml_document doc;
    if (std::string problem = gf_decryptAndParse(encrypted, doc); !problem.empty())
        return problem;
    const pugi::xml_node airports = doc.child("root").child("airports");
    if (!airports)
        return "it has no <airports> in <root>";
    // One airport with the four attributes is enough. Their values are not checked, so passing
    // here does not mean that lf_readAirport would keep the entry.
    for (const pugi::xml_node element : airports.children("airport"))
        if (element.attribute("lat") && element.attribute("lon") && element.attribute("alt") &&
            element.attribute("iata"))
            return "";
    return "it holds no airport";
}

const Airport* gf_closestAirport(LatLon position)
{
    return gf_closestAirport(position, gf_readDestApfForClosestStand);
}

// The stand lookup is a parameter, so the choice between two airports can run with another source
// of stand distances than the default one.
const Airport* gf_closestAirport(LatLon position, const ClosestStandLookup& standLookup)
{
    const Airport* best = nullptr;
    const Airport* neighbour = nullptr;
    double bestNm = 0.0;
    for (const Airport& airport : airportTable) {
        const double d = gf_distanceNm(position, LatLon{airport.lat, airport.lon});
        // A distance of exactly kClosestAirportNm still counts. The comparison with bestNm is
        // strict, so of two airports equally far away the one earlier in the table stays.
        if (d <= kClosestAirportNm && (best == nullptr || d < bestNm)) {
            if (best != nullptr)
                neighbour = best;
            best = &airport;
            bestNm = d;
        }
    }
    // The stand lookups are made only when there are two airports to compare; with none in reach
    // the result is null.
    if (best == nullptr || neighbour == nullptr)
        return best;

    gf_log("Airport {} is closest, neighbour is {}", best->icao, neighbour->icao);
    std::string bestStand;
    const double bestStandNm = standLookup(best->icao, position, bestStand);
    std::string neighbourStand;
    const double neighbourStandNm = standLookup(neighbour->icao, position, neighbourStand);
    // The neighbour must have the strictly closer stand: with 0.2 nm at best and 0.1 nm at the
    // neighbour the neighbour is returned, with equal distances best stays.
    if (neighbourStandNm >= bestStandNm)
        return best;
    gf_log("Airport {} is closest, but stand {} at neighbouring airport {} is closer at {:.0F} meters ...",
           best->icao, neighbourStand, neighbour->icao, neighbourStandNm * kMetresPerNm);
    return neighbour;
}

const Airport* gf_findAirport(const std::string& code)
{
    const auto it = std::lower_bound(airportTable.begin(), airportTable.end(), code,
                                     [](const Airport& a, const std::string& c) { return a.icao < c; });
    // lower_bound gives the first entry not below the code, which need not match: with EDDF and
    // LSZH in the table, EDDM lands on LSZH and the comparison turns that into null. For a code
    // given twice, the first in file order is found.
    return (it != airportTable.end() && it->icao == code) ? &*it : nullptr;
}

bool gf_isRtAirport(const std::string& code)
{
    return rtAirportCodes.contains(code);
}

std::string gf_airportLabel(const Airport& airport)
{
    // LSZH with the IATA code ZRH gives "LSZH (ZRH)"; without an IATA code the brackets are left
    // out.
    std::string label = airport.icao.empty() ? std::string("?") : airport.icao;
    if (!airport.iata.empty())
        label += fmt::format(" ({})", airport.iata);
    return label;
}

void gf_clearAirportsForTest()
{
    airportTable.clear();
    rtAirportCodes.clear();
    // Without resetting the flag, gf_readAirports would report the emptied table as read and
    // return false.
    s_airportsRead.store(false);
}

} // namespace qrv
