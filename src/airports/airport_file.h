// The airport file format, shared by archived, downloaded, generated, learned and handmade files:
//
//   <root>
//     <meta> <info name="author" value="Marelby_P3D"/> ... </meta>
//     <parameters> <parameter name="airport_name" value="Zurich"/> ... </parameters>
//     <parkpositions>
//       <parkpos id="E22" latitude="47.461230" longitude="8.556120" heading="270.0" radius="37.0"
//                cargo="false" ramp="false">
//         <opt reg="HB-JCA" day="1" hh="14:17" cs="SWR12:LX12"/>
//         <opt reg="" airl="EZY" type="A320" soft="true" day="3" hh="20"/>
//       </parkpos>
//     </parkpositions>
//   </root>
//
// Without `root` the reader looks for `parameters` and `parkpositions` under the document itself.
// Positions in degrees, heading in degrees (radians in memory), radius in metres (nautical miles in
// memory); "hh" is one half-hour, one range "a:b" or a comma list of half-hours 0..47.
#pragma once

#include "airports/apf_state.h"
#include "airports/stands.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

namespace qrv {

// Writer modes.
inline constexpr int kApfLearned = 0;   // what live traffic taught: the options, changed flags
inline constexpr int kApfGenerated = 1; // made from scenery: full stands, no options

// What the writer takes for one file.
struct AirportFileData {
    std::string icao;
    std::string name;    // "airport_name"
    std::string bglPath; // "BGLpath", written when there is no publisher
    std::string publisher;
    std::int32_t spare = 0; // carried along, not written
    std::int32_t qfReal = -1;
    std::int32_t qfSoft = -1;
    std::int32_t altitudeFt = 0;
    std::vector<FullStand> stands;
    // The airport-level settings a learned file keeps; none: the parameters' values now.
    std::optional<AirportParams> params;
};

// Who uses an option, as its `opt` element gives it or the aircraft data base knows its registration.
struct OptionIdentity {
    std::string cs;
    std::string cs2;
    std::string airl;
    std::string type;
};

// Appends one stand per usable `parkpos` of the document to the stand table, its options with
// fromApf 1. Throws UserErrorException 93 for a missing or empty "id", 94 for an id given twice; the
// stands appended before stay.
void gf_readParkpositions(const pugi::xml_node& document);
// Reads one `parkpos` under the given (trimmed) name and appends its stand; origin becomes fromApf of
// its options. A stand at 0/0 is skipped silently, one with an unusable number with a log line.
void gf_readParkpos(const pugi::xml_node& parkpos, std::string name, std::uint32_t origin);
OptionIdentity gf_readOptionIdentity(const pugi::xml_node& opt);

// Writes a whole file in the mode (kApfLearned or kApfGenerated) with the simulator number in its
// header; true when it was saved.
bool gf_writeAirportFile(const AirportFileData& data, const std::filesystem::path& target, int mode, int simNumber);
// The bytes gf_writeAirportFile would save; false when the document cannot be made. A generated
// file's text (mode kApfGenerated) is written without the document, byte for byte the same.
bool gf_airportFileText(const AirportFileData& data, int mode, int simNumber, std::string& text);
// Appends `parameters` to root; false when it cannot be appended.
bool gf_writeParametersSection(pugi::xml_node root, const AirportFileData& data, int mode);

} // namespace qrv
