// The airports table: the airports the traffic application supports, read once per process from the
// encrypted data set "input/airports.enc" and read-only afterwards (any thread may then read it without a
// lock). The record is Airport of traffic/engine/stand_table.h.
//
//   <root><airports>
//     <airport code="LSZH" iata="ZRH" lat="47.458056" lon="8.548056" alt="1417" stands="1"/>
//   </airports></root>
#pragma once

#include "foundation/geodesy.h"
#include "traffic/engine/stand_table.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace qrv {

inline constexpr double kClosestAirportNm = 5.0;
inline constexpr std::size_t kAirportTableReserve = 15000;
inline const std::filesystem::path g_airportsPlainPath = std::filesystem::path("input") / "airports.xml";

// Sorted ascending by code (byte-wise); a code given twice is there twice.
extern std::vector<Airport> airportTable;
// The codes of airportTable.
extern std::unordered_set<std::string> rtAirportCodes;

// Reads the data set the first time it succeeds in the process; afterwards only answers. true when the
// table holds an airport. Throws UserErrorException 88 when the data set cannot be read (the table then
// stays empty and the next call tries again).
bool gf_readAirports();
// "" when the data set at that path decrypts and holds airports as gf_readAirports reads them, else
// why not; the airports table stays untouched.
std::string gf_airportsDataSetProblem(const std::filesystem::path& encrypted);

// The distance (nm) from the position to the nearest stand of the airport's file and that stand's name;
// 100.0 when there is none.
using ClosestStandLookup = std::function<double(const std::string& icao, LatLon position, std::string& standName)>;

// The airport within 5 nm of the position, nullptr when none. When a nearer airport displaced an earlier
// best, the earlier one (the neighbour) wins if one of its stands is strictly nearer to the position.
const Airport* gf_closestAirport(LatLon position);
const Airport* gf_closestAirport(LatLon position, const ClosestStandLookup& standLookup);

// The entry whose code equals the text exactly, nullptr when none.
const Airport* gf_findAirport(const std::string& code);
bool gf_isRtAirport(const std::string& code);
// "LSZH (ZRH)", "LSZH" without an IATA code, "?" for an empty code.
std::string gf_airportLabel(const Airport& airport);

// Empties the table and forgets that it was read (tests and benchmarks).
void gf_clearAirportsForTest();

} // namespace qrv
