// Airports of the simulator's compiled scenery files (".bgl"): the header and section table, the
// airport records of section type 3 (classic 0x3C, extended 0xAB) and, in each airport, its name (0x19),
// helipads (0x26) and first parking subrecord (0x3D classic, 0xAD extended). Nothing else is read.
//
//   bytes  0..55  header: +4 header size (56), +20 number of sections n
//   bytes 56..    n section entries of 20 bytes: +0 type, +4 flags, +12 file offset of the first
//                 subsection entry, whose +8 is the file offset of the subsection's records
//   record        +0 u16 id, +2 u32 size in bytes including the header (4-byte steps)
//
// The file is read as little-endian 32-bit words; every position is a word index. Scenery files come
// from anywhere: every read is checked against the file's end, walks are bounded, numbers that are not
// finite are refused and names become valid UTF-8.
#pragma once

#include "airports/airport_file.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace qrv {

using BglWords = std::vector<std::uint32_t>;

inline constexpr std::uint16_t kBglAirportClassic = 0x3C;
inline constexpr std::uint16_t kBglAirportExtended = 0xAB;
inline constexpr std::uint16_t kBglName = 0x19;
inline constexpr std::uint16_t kBglHelipad = 0x26;
inline constexpr std::uint16_t kBglParkingClassic = 0x3D;
inline constexpr std::uint16_t kBglParkingExtended = 0xAD;
inline constexpr std::uint32_t kBglAirportSection = 3;
inline constexpr std::uint32_t kBglHeaderBytes = 56;

// What becomes of each accepted airport: linked to the archive before its subrecords are decoded (sets
// its scenery path and publisher, may set the archived parking count; true when linked), then handed to
// the write decision with its stands and the helipad counter (one more than the helipads accepted).
struct BglAirportHandlers {
    std::function<bool(AirportFileData& airport, std::int32_t& archivedCount, const std::filesystem::path& bgl)> link;
    std::function<void(AirportFileData& airport, bool linked, std::int32_t archivedCount, std::int32_t helipadCounter)>
        decide;
};

struct IcaoIdent {
    std::string text;
    bool valid = false;
};

// Whether the file's section table lists a section of type 3; reads only the header and the table.
bool lf_hasAirportSection(const std::filesystem::path& path);

// The whole stream as words: word k holds bytes 4k..4k+3, a final partial word its bytes low, zeros above.
BglWords lf_readBglWords(std::istream& stream);

// Base 38 after a shift by 5: blank, "?", "0".."9", "A".."Z". Invalid with a blank or "?" anywhere, for 0
// (one blank) and beyond 10 characters.
IcaoIdent lf_decodeIcaoIdent(std::uint32_t value);

// Only 4-character idents of the airports table; another 4-character ident gives a scan log line.
bool lf_filterRtAirport(const std::string& ident);

// The bytes of a scenery text as valid UTF-8: valid UTF-8 sequences kept, other bytes read as code page
// 1252, control characters dropped.
std::string gf_sceneryText(std::string_view bytes);

// Decodes every accepted airport of the file and hands it to the handlers. A file that cannot be opened
// or has no usable header gives nothing. A read past the file's end ends the file's decoding with an
// exception (airports handed on before stay handed on); exceptions are logged and passed on.
void gf_decodeBglFile(const std::filesystem::path& path, const BglAirportHandlers& handlers);

} // namespace qrv
