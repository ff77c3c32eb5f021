/*
 * Turns a scenery file into airports with their stands. gf_decodeBglFile reads the whole file into
 * 32-bit words; from there control goes down through the section table, the airport records and
 * their subrecords, and each accepted airport is collected in its own AirportWork between the link
 * and the decide handler. The walks test has() before they read a record's head, so a chain that
 * runs out just ends, while a read past the end throws and stops the file. lf_hasAirportSection
 * answers from the section table alone and shares no state with the decoding.
 */
#include "airports/bgl_airport.h"

#include "airports/addon_scan_log.h"
#include "airports/airports_table.h"
#include "airports/stands.h"
#include "foundation/log.h"
#include "foundation/text_encoding.h"
#include "foundation/text_file.h"
#include "foundation/units.h"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace qrv {

namespace fs = std::filesystem;

namespace {

using Index = std::uint64_t;

// Cap on each record walk. A step is at least one word, so a walk ends at the file's end anyway;
// the cap keeps a damaged file from being crawled through in tiny steps.
constexpr std::uint32_t kMaxRecords = 9000;
constexpr std::size_t kMinWords = 15;
constexpr Index kSectionTableWord = 14; // byte 56
constexpr Index kSectionEntryWords = 5; // 20 bytes
constexpr std::uint32_t kSectionFlagMask = 0x10000;
constexpr std::uint32_t kSectionFlagWanted = 0x40000;
constexpr Index kIcaoWord = 10;              // bytes 40-43 of an airport record
constexpr Index kAltitudeWord = 5;           // bytes 20-23
constexpr Index kFirstSubrecordClassic = 14; // byte 56
constexpr Index kFirstSubrecordExtended = 15;
constexpr Index kParkingEntryWords = 9;
constexpr std::uint32_t kMaxNameLength = 45;
constexpr double kBglFeetPerMetre = 3.2808399;
constexpr std::int32_t kMinAltitudeFt = -20;
constexpr std::int32_t kMaxAltitudeFt = 10000;
constexpr double kMinStandRadiusMetres = 1.0;
constexpr double kMaxStandRadiusMetres = 200.0;
// Smaller than one raw step of latitude (180 / 2^29, about 3.4e-7 degrees) or longitude, so only
// helipads with the same raw coordinates count as one.
constexpr double kSamePositionDeg = 1e-8;
constexpr double kNoPositionDeg = 0.0001;
constexpr std::string_view kDuplicateSuffixes = "abcdefghij";
// The Windows-1252 dash of a few of the scan's texts, written as the single byte it is.
constexpr std::string_view kDash = "\x97";

// Stand name prefixes by the 6-bit name index.
constexpr std::array<std::string_view, 12> kNamePrefixes{"",   "r",   "p",  "np",  "ep", "sep",
                                                         "sp", "swp", "wp", "nwp", "g",  ""};
// Must equal the size of kNamePrefixes: lf_standName takes lower indices from that array and
// counts letters from here, 12 for A up to 37 for Z.
constexpr std::uint32_t kFirstLetterIndex = 12;
constexpr std::uint32_t kLastLetterIndex = 37;

// Parking types that are no stand, the cargo type and the ramp types.
constexpr bool lf_isNoStandType(std::uint32_t type)
{
    return type == 0 || type == 12 || type == 13;
}
// Type 5 lies inside the range, so a cargo stand is passed on as cargo and as ramp. Types 8 to 11
// and 15 are stands with neither mark.
constexpr bool lf_isRampType(std::uint32_t type)
{
    return (type >= 1 && type <= 7) || type == 14;
}
constexpr std::uint32_t kCargoType = 5;

// Every word of the file is read through here.
class Words {
public:
    // Keeps only a reference: the word vector must outlive this object.
    explicit Words(const BglWords& words) : words_(words) { }
    std::uint64_t size() const { return words_.size(); }
    bool has(Index i) const { return i < words_.size(); }
    // low, high, real, id and step all come through here, so a bad index throws out_of_range,
    // which ends the decoding of the whole file. Use has() first where the end is to be taken
    // calmly.
    std::uint32_t at(Index i) const
    {
        if (i >= words_.size())
            throw std::out_of_range(fmt::format("BGL word {} outside the file's {} words", i, words_.size()));
        return words_[static_cast<std::size_t>(i)];
    }
    std::uint32_t low(Index i) const { return at(i) & 0xFFFFu; }
    std::uint32_t high(Index i) const { return at(i) >> 16; }
    // The bits may be any float, NaN and infinity included; callers test the number before they
    // use it.
    float real(Index i) const { return std::bit_cast<float>(at(i)); }
    // Record id and the step to the next record in words (size / 4).
    std::uint32_t id(Index i) const { return low(i); }
    // The size sits at bytes 2 to 5, across two words, so word i + 1 must exist too. Words
    // 0x0040003C and 0 give id 0x3C and 64 bytes, a step of 16. A size below 4 gives 0, on which
    // the walks must stop or they would not advance.
    Index step(Index i) const { return (high(i) | (low(i + 1) << 16)) / 4; }

private:
    const BglWords& words_;
};

struct Position {
    double lat = 0.0;
    double lon = 0.0;
};

// Latitude counts down from the north pole and longitude up from 180 west: raw 0 and 0 is 90,
// -180, and a raw latitude of 268435456 is the equator. Larger raw values run past the poles or
// the date line; lf_validPosition refuses those.
Position lf_position(std::uint32_t rawLat, std::uint32_t rawLon)
{
    return {90.0 - rawLat * (180.0 / 536870912.0), rawLon * (360.0 / (3.0 * 268435456.0)) - 180.0};
}

// A point counts as unset only when both coordinates are within 0.0001 degrees of 0, so places
// elsewhere on the equator or the zero meridian stay valid.
bool lf_validPosition(const Position& p)
{
    return p.lat >= -90.0 && p.lat <= 90.0 && p.lon >= -180.0 && p.lon <= 180.0 &&
           !(std::abs(p.lat) <= kNoPositionDeg && std::abs(p.lon) <= kNoPositionDeg);
}

std::string lf_positionText(const Position& p)
{
    return fmt::format("{:.6f},{:.6f}", p.lat, p.lon);
}

void lf_logFlushed(std::string_view text)
{
    gf_log(text);
    gf_flushLog();
}

// One airport while its record is decoded.
struct AirportWork {
    AirportFileData data;
    std::int32_t helipadCounter = 1;
    std::int32_t archivedCount = 0;
    std::vector<Position> helipads;
    std::set<std::string> standNames;
};

// Collects the raw bytes first and converts them once at the end, as a character may be spread
// over two words. Trouble here costs only the rest of the name: what was collected by then is
// still returned.
std::string lf_decodeAirportNAME(const Words& w, Index i)
{
    std::string name;
    try {
        if (!w.has(i) || !w.has(i + 1))
            return name;
        const std::uint32_t sizeLow = w.high(i);
        // The subrecord's head takes 6 bytes and the text the rest, up to 45. A size of 17 gives
        // 11 characters: 2 from the second word, 8 from two whole words and 1 from the tail. Sizes
        // below 6 would wrap around in the subtraction, hence the test.
        const std::uint32_t length = sizeLow < 6 ? 0 : std::min(sizeLow - 6, kMaxNameLength);
        if (length == 0)
            return name;
        const auto byteOf = [](std::uint32_t word, unsigned k) { return static_cast<char>((word >> (8 * k)) & 0xFFu); };
        // Bytes 6 and 7 of the subrecord: the high half of its second word.
        const std::uint32_t second = w.at(i + 1);
        for (unsigned k = 2; k < 4 && name.size() < length; ++k)
            name += byteOf(second, k);
        if (name.size() < length) {
            const std::uint32_t rest = length - static_cast<std::uint32_t>(name.size());
            const Index whole = rest / 4;
            Index taken = 0;
            while (taken < whole && w.has(i + 2 + taken)) {
                const std::uint32_t word = w.at(i + 2 + taken);
                for (unsigned k = 0; k < 4; ++k)
                    name += byteOf(word, k);
                ++taken;
            }
            if (taken < whole) {
                lf_logFlushed(fmt::format("! name blocks truncated at o3={}, available={}", i, taken));
            } else if (const std::uint32_t tail = rest % 4; tail > 0 && w.has(i + 2 + whole)) {
                const std::uint32_t word = w.at(i + 2 + whole);
                for (unsigned k = 0; k < tail; ++k)
                    name += byteOf(word, k);
            }
        }
        // Padding zeros at the end go here; zeros further inside are dropped as control characters
        // by gf_sceneryText.
        while (!name.empty() && name.back() == '\0')
            name.pop_back();
    } catch (const std::exception&) {
        lf_logFlushed(fmt::format("{}{}", "lf_decodeAirportNAME", " EXCEPTION"));
    }
    return gf_sceneryText(name);
}

// The altitude in feet and the one name of the airport (empty when its name subrecords disagree).
std::pair<std::int32_t, std::string> lf_decodeAirportBasic(const Words& w, Index record, bool extended)
{
    const auto altitudeMm = static_cast<std::int32_t>(w.at(record + kAltitudeWord));
    // |altitudeMm| * 3.28 / 1000 stays far inside the 32-bit range.
    auto altitudeFt = static_cast<std::int32_t>(std::lround(altitudeMm * kBglFeetPerMetre / 1000.0));
    // The file holds millimetres: 432000 gives 1417 ft. A height outside -20 to 10000 ft is taken
    // as unusable and becomes 0, not the nearest limit.
    if (altitudeFt < kMinAltitudeFt || altitudeFt > kMaxAltitudeFt)
        altitudeFt = 0;

    std::string name;
    Index o3 = record + (extended ? kFirstSubrecordExtended : kFirstSubrecordClassic);
    for (std::uint32_t count = 0; w.has(o3 + 1); ++count) {
        if (count >= kMaxRecords) {
            gf_logError("Error: Maximum loop iterations reached (3) {} possible corrupt Airport Basic data "
                        "or malformed input.",
                        kDash);
            break;
        }
        if (w.id(o3) == kBglName) {
            std::string decoded = lf_decodeAirportNAME(w, o3);
            if (name.empty())
                name = std::move(decoded);
            else if (decoded != name)
                name.clear();
        }
        const Index step = w.step(o3);
        if (step == 0) {
            gf_logError("   Warning: decodeSizeAtBoundary returned 0 at o3 = {}", o3);
            break;
        }
        o3 += step;
    }
    return {altitudeFt, std::move(name)};
}

// Accepts one helipad or logs why not. Words 3 and 4 are longitude and latitude, 7 the width and 8
// the heading; a record cut off by the file's end throws from at().
void lf_decodeHelipad(Index i, const Words& w, AirportWork& airport)
{
    const Position p = lf_position(w.at(i + 4), w.at(i + 3));
    if (!lf_validPosition(p)) {
        gf_scanLog("lat/lon helipad incorrect (skipped): " + lf_positionText(p));
        return;
    }
    const float width = w.real(i + 7);
    const float headingDeg = w.real(i + 8);
    if (!std::isfinite(width) || !std::isfinite(headingDeg)) {
        gf_scanLog(fmt::format("helipad width {} or heading {} incorrect (skipped): {}", width, headingDeg,
                               lf_positionText(p)));
        return;
    }
    // Only helipads already accepted for this airport are compared, so the first of several at one
    // spot is the one that stays.
    for (const Position& h : airport.helipads) {
        if (std::abs(h.lat - p.lat) < kSamePositionDeg && std::abs(h.lon - p.lon) < kSamePositionDeg) {
            gf_scanLog("double helipad " + airport.data.name + " (skipped) " + lf_positionText(p));
            return;
        }
    }
    airport.helipads.push_back(p);
    const double headingRad = headingDeg == 0.0f ? 0.0 : headingDeg * kDeg2Rad;
    // The counter moves on only after a helipad was accepted, so the names run helipad1, helipad2
    // without gaps. The stand gets half the width as its radius, and a heading of 0 stays 0 here,
    // unlike for parking stands.
    airport.data.stands.push_back(gf_makeStand(fmt::format("helipad{}", airport.helipadCounter), {}, p.lat, p.lon,
                                               headingRad, width * 0.5, false, false, true));
    ++airport.helipadCounter;
}

// Claims a free name in the airport's set, or gives nullopt and the stand is lost. The first r5
// keeps its name, the next ten become r5a to r5j, and a twelfth is refused with a scan log line.
std::optional<std::string> lf_uniqueStandName(std::string name, std::set<std::string>& names, const std::string& bgl)
{
    if (names.insert(name).second)
        return name;
    for (const char suffix : kDuplicateSuffixes) {
        std::string candidate = name + suffix;
        if (names.insert(candidate).second)
            return candidate;
    }
    gf_scanLog(fmt::format("{}Warning: more than 10 duplicate IDs {} in {}", "===> ", name, bgl));
    return std::nullopt;
}

// Bits 0 to 5 hold the prefix index and bits 12 to 23 the number: 0x0000730C has index 12 and
// number 7, so "A7". Indices 0, 11 and those above 37 give the bare number.
std::string lf_standName(std::uint32_t word0)
{
    const std::uint32_t index = word0 & 0x3Fu;
    const std::uint32_t number = (word0 >> 12) & 0xFFFu;
    std::string prefix;
    if (index < kNamePrefixes.size())
        prefix = kNamePrefixes[index];
    else if (index <= kLastLetterIndex)
        prefix = static_cast<char>('A' + (index - kFirstLetterIndex));
    return fmt::format("{}{}", prefix, number);
}

// Adds the usable entries of one parking subrecord to the airport's stands. Entries are skipped
// one by one for a bad radius, type, position, heading or name; only a read past the file's end
// throws and gives up the file.
void lf_decodeParkingRecord(Index i, const Words& w, AirportWork& airport, bool extended, const std::string& bgl)
{
    const std::uint32_t count = w.high(i + 1);
    Index entry = i + 2;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t word0 = w.at(entry);
        // Entries vary in length: 9 words, plus the count in the top byte of the first word, plus
        // one in the extended form. A top byte of 2 in an extended record makes 12 words. It is
        // worked out before the checks so that a skipped entry still leads to the next one.
        const Index next = entry + kParkingEntryWords + (word0 >> 24) + (extended ? 1 : 0);
        const float radius = w.real(entry + 1);
        const std::uint32_t type = (word0 >> 8) & 0xFu;
        // Written as a negated range so that a NaN radius, for which both comparisons are false,
        // is refused too. Exactly 1 m and 200 m are outside.
        if (!(radius > kMinStandRadiusMetres && radius < kMaxStandRadiusMetres)) {
            gf_scanLog(fmt::format("Skipped position with radius {:.1F} m in {}", radius, bgl));
        } else if (std::string name = lf_standName(word0); !lf_isNoStandType(type)) {
            const Position p = lf_position(w.at(entry + 8), w.at(entry + 7));
            const float headingDeg = w.real(entry + 2);
            // Position and heading are checked before the name is claimed, so a refused entry uses
            // up neither the name nor a suffix.
            if (!lf_validPosition(p)) {
                gf_scanLog(fmt::format("LatLon {} invalid (skipped)", lf_positionText(p)));
            } else if (!std::isfinite(headingDeg)) {
                gf_scanLog(fmt::format("Skipped position with heading {:.1F} in {}", headingDeg, bgl));
            } else if (std::optional<std::string> unique =
                           lf_uniqueStandName(std::move(name), airport.standNames, bgl)) {
                // A heading of exactly 0 is a full turn: 0 reads as "no heading" elsewhere.
                const double headingRad = headingDeg == 0.0f ? 2.0 * kPi : headingDeg * kDeg2Rad;
                airport.data.stands.push_back(gf_makeStand(std::move(*unique), {}, p.lat, p.lon, headingRad, radius,
                                                           type == kCargoType, lf_isRampType(type), false));
            }
        }
        entry = next;
    }
}

// Decodes one accepted airport in a fixed order: link, altitude and name, then helipads and
// parking, then decide. The name has to come before the helipads because their duplicate message
// prints it. A walk that breaks off early still reaches decide with the stands found so far; an
// exception does not.
void lf_processAirportRecord(const Words& w, Index record, bool extended, Index step, const std::string& icao,
                             const fs::path& path, const BglAirportHandlers& handlers)
{
    AirportWork airport;
    airport.data.icao = icao;
    airport.data.qfReal = 0;
    airport.data.qfSoft = 0;
    // The link handler sees only the ident and zero quality factors, and an altitude or name it
    // sets is overwritten just below. Without a handler the airport counts as not linked.
    const bool linked = handlers.link ? handlers.link(airport.data, airport.archivedCount, path) : false;
    auto [altitudeFt, name] = lf_decodeAirportBasic(w, record, extended);
    airport.data.altitudeFt = altitudeFt;
    airport.data.name = std::move(name);
    const std::string bgl = path_to_utf8(path);

    const std::uint32_t parkingId = extended ? kBglParkingExtended : kBglParkingClassic;
    const Index end = record + step;
    // The extended record's head is one word longer, so starting at the classic offset would read
    // a wrong id and size and lead the walk astray.
    Index o3 = record + (extended ? kFirstSubrecordExtended : kFirstSubrecordClassic);
    for (std::uint32_t count = 0; o3 < end; ++count) {
        if (count >= kMaxRecords) {
            gf_logError(
                "Error: Maximum loop iterations reached (1) {} possible corrupt SIA or malformed input", kDash);
            break;
        }
        if (!w.has(o3)) {
            lf_logFlushed(fmt::format("   Error: o3={} exceeded data buffer size ({}), aborting.", o3, w.size()));
            break;
        }
        const std::uint32_t id = w.id(o3);
        if (id == kBglHelipad) {
            lf_decodeHelipad(o3, w, airport);
        } else if (id == parkingId) {
            // Only the first parking subrecord counts, and the walk stops there: helipads that
            // follow it are not read.
            lf_decodeParkingRecord(o3, w, airport, extended, bgl);
            break;
        }
        const Index subStep = w.step(o3);
        if (subStep == 0) {
            const std::string text = fmt::format("   Warning: decodeSizeAtBoundary returned 0 at o3 = {}", o3);
            if (id == kBglName || id == kBglHelipad)
                gf_logError(text);
            else
                lf_logFlushed(text);
            break;
        }
        o3 += subStep;
    }
    if (handlers.decide)
        handlers.decide(airport.data, linked, airport.archivedCount, airport.helipadCounter);
}

// Walks the records from the given word and steps over those that are not airports. The walk ends
// at a step of 0, at the file's end or at the cap.
void lf_decodeSection(const Words& w, Index first, const fs::path& path, const BglAirportHandlers& handlers)
{
    Index o2 = first;
    for (std::uint32_t count = 0; w.has(o2 + 1); ++count) {
        if (count >= kMaxRecords) {
            gf_logError(
                "Error: Maximum loop iterations reached (2) {} possible corrupt BGL or malformed input.", kDash);
            return;
        }
        const std::uint32_t id = w.id(o2);
        const Index step = w.step(o2);
        if (id == kBglAirportClassic || id == kBglAirportExtended) {
            // An airport record without a length has no end for its subrecord walk, so it is
            // reported and not decoded. Other records with a step of 0 end the walk without a
            // message.
            if (step == 0) {
                gf_logError("   Warning: decodeSizeAtBoundary returned {} at o2 = {}", step, o2);
                return;
            }
            if (w.has(o2 + kIcaoWord)) {
                const IcaoIdent ident = lf_decodeIcaoIdent(w.at(o2 + kIcaoWord));
                if (ident.valid && lf_filterRtAirport(ident.text))
                    lf_processAirportRecord(w, o2, id == kBglAirportExtended, step, ident.text, path, handlers);
            }
        }
        if (step == 0)
            return;
        o2 += step;
    }
}

// A file whose head does not fit is left without a message. An unsuitable section entry is skipped
// by itself and the ones after it are still tried.
void lf_decodeWords(const BglWords& words, const fs::path& path, const BglAirportHandlers& handlers)
{
    const Words w(words);
    if (w.size() < kMinWords || w.at(1) != kBglHeaderBytes)
        return;
    const Index n = w.at(5);
    // The table must fit in full: 3 sections need 14 + 5 * 3 = 29 words. The count is widened to
    // 64 bits first, so even the largest one cannot overflow the product.
    if (n < 1 || kSectionTableWord + kSectionEntryWords * n > w.size())
        return;
    for (Index k = 0; k < n; ++k) {
        const Index entry = kSectionTableWord + kSectionEntryWords * k;
        if (!w.has(entry + 3))
            continue;
        // The flag test passes exactly when bit 0x10000 is clear: flags of 0x10000 come out as
        // 0x50000 and are skipped, while 0 and 0x40000 both come out as 0x40000.
        const std::uint32_t flags = w.at(entry + 1);
        if (w.at(entry) != kBglAirportSection ||
            ((flags & kSectionFlagMask) | kSectionFlagWanted) != kSectionFlagWanted)
            continue;
        // Offsets in the file are bytes and positions here are words: offset 256 is word 64, and
        // the offset of the records is then read from word 66.
        const Index subsection = w.at(entry + 3) / 4;
        if (!w.has(subsection + 2))
            continue;
        lf_decodeSection(w, w.at(subsection + 2) / 4, path, handlers);
    }
}

// Swaps the bytes on a big-endian machine, where a stored 3 would otherwise arrive as 0x03000000.
std::uint32_t lf_fromLittleEndian(std::uint32_t value)
{
    if constexpr (std::endian::native == std::endian::little)
        return value;
    return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
}

// Covers the C0 and C1 controls and DEL, so tabs and line breaks are dropped from names as well.
bool lf_isControl(char32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

} // namespace

// A cheap test before the full decoding. It checks neither the section flags nor the header size
// field, so true does not promise that gf_decodeBglFile will find an airport.
bool lf_hasAirportSection(const fs::path& path)
{
    // The header and, for all but the largest directories, every section entry in one read.
    constexpr std::size_t kFrontBytes = 4096;
    std::string front;
    std::uint64_t size = 0;
    if (!gf_readFileFront(path, kFrontBytes, front, size) || size < kBglHeaderBytes + 1 ||
        front.size() < kBglHeaderBytes)
        return false;
    std::uint32_t n = 0;
    std::memcpy(&n, front.data() + 20, 4);
    n = lf_fromLittleEndian(n);
    // Dividing the space behind the header bounds the count by the real file size. Without it a
    // wild count would make the second read ask for gigabytes.
    if (n == 0 || n > (size - kBglHeaderBytes) / 20)
        return false;
    const std::uint64_t directoryEnd = kBglHeaderBytes + std::uint64_t{n} * 20;
    // The first 4096 bytes hold the header and (4096 - 56) / 20 = 202 entries. Only a longer table
    // needs the second read, and only when the first one was filled to its limit.
    if (front.size() < directoryEnd && front.size() == kFrontBytes &&
        !gf_readFileFront(path, static_cast<std::size_t>(directoryEnd), front, size))
        return false;
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::size_t at = kBglHeaderBytes + std::size_t{k} * 20;
        // The front may still be shorter than the table, for instance when the file shrank between
        // the reads, so each entry is checked before it is copied.
        if (at + 4 > front.size())
            return false;
        std::uint32_t type = 0;
        std::memcpy(&type, front.data() + at, 4);
        if (lf_fromLittleEndian(type) == kBglAirportSection)
            return true;
    }
    return false;
}

namespace {

// Rounds up to whole words that start as zero: bytes 01 02 03 04 05 give 0x04030201 and
// 0x00000005. Both branches must give the same words on either byte order.
BglWords lf_wordsOf(std::string_view bytes)
{
    BglWords words((bytes.size() + 3) / 4, 0);
    if constexpr (std::endian::native == std::endian::little) {
        if (!bytes.empty())
            std::memcpy(words.data(), bytes.data(), bytes.size());
    } else {
        for (std::size_t b = 0; b < bytes.size(); ++b)
            words[b / 4] |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[b])) << (8 * (b % 4));
    }
    return words;
}

} // namespace

BglWords lf_readBglWords(std::istream& stream)
{
    std::string bytes;
    std::array<char, 65536> chunk{};
    // The last, short chunk makes read fail although it delivered bytes; gcount keeps them from
    // being lost. The read after that delivers none and ends the loop.
    while (stream.read(chunk.data(), chunk.size()) || stream.gcount() > 0)
        bytes.append(chunk.data(), static_cast<std::size_t>(stream.gcount()));
    return lf_wordsOf(bytes);
}

// The low 5 bits are ignored. For 41817632 the shift leaves 1306801, whose remainders by 38 are
// 19, 37, 30 and 23, that is H, Z, S and L, read backwards as "LSZH".
IcaoIdent lf_decodeIcaoIdent(std::uint32_t value)
{
    constexpr std::uint32_t kBase = 38;
    constexpr std::size_t kMaxLength = 10;
    IcaoIdent ident;
    std::uint32_t number = value >> 5;
    if (number == 0) {
        ident.text = " ";
        return ident;
    }
    bool valid = true;
    std::string reversed;
    while (number > 0) {
        const std::uint32_t digit = number % kBase;
        number /= kBase;
        if (digit == 0) {
            // An invalid digit does not end the loop, so the text still shows the whole ident.
            reversed += ' ';
            valid = false;
        } else if (digit == 1) {
            reversed += '?';
            valid = false;
        } else if (digit < 12) {
            reversed += static_cast<char>('0' + (digit - 2));
        } else {
            reversed += static_cast<char>('A' + (digit - 12));
        }
    }
    ident.text.assign(reversed.rbegin(), reversed.rend());
    ident.valid = valid && ident.text.size() <= kMaxLength;
    return ident;
}

bool lf_filterRtAirport(const std::string& ident)
{
    // The length is tested first, so shorter and longer idents are turned away without a lookup or
    // a log line.
    if (ident.size() != 4)
        return false;
    if (!gf_isRtAirport(ident)) {
        gf_scanLog(fmt::format("{} is not an airport supported by RealTraffic ", ident));
        return false;
    }
    return true;
}

// Takes a whole UTF-8 sequence where one starts and a single byte where none does, so one bad byte
// costs only itself and the text behind it is read normally. Text in the older code page and UTF-8
// may be mixed in one name.
std::string gf_sceneryText(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        if (const Utf8Sequence sequence = gf_utf8SequenceAt(bytes, 0); sequence.length > 0) {
            if (!lf_isControl(sequence.codePoint))
                text.append(bytes.substr(0, sequence.length));
            bytes.remove_prefix(sequence.length);
            continue;
        }
        // Not UTF-8: the code page of the tools that wrote older scenery. Its five unassigned bytes come
        // out as C1 controls and are dropped with them.
        const std::string converted = gf_ansiToUtf8(std::string(1, bytes.front()));
        const Utf8Sequence sequence = gf_utf8SequenceAt(converted, 0);
        // The converted byte must be exactly one complete character; anything else is left out,
        // which keeps the result valid UTF-8.
        if (sequence.length == converted.size() && !lf_isControl(sequence.codePoint))
            text += converted;
        bytes.remove_prefix(1);
    }
    return text;
}

// Holds the words in a local for as long as the decoding refers to them. Exceptions from the
// handlers pass through here too, so they are logged with the file's path and then reach the
// caller.
void gf_decodeBglFile(const fs::path& path, const BglAirportHandlers& handlers)
{
    try {
        std::string bytes;
        if (!gf_readFileBytes(path, bytes))
            return;
        const BglWords words = lf_wordsOf(bytes);
        lf_decodeWords(words, path, handlers);
    } catch (const std::exception& e) {
        gf_logError(
            "Exception in lf_processBGLfile (std::ex): {} {} {}", path_to_utf8(path), kDash, e.what());
        throw;
    } catch (...) {
        gf_logError("Exception in lf_processBGLfile: {}", path_to_utf8(path));
        throw;
    }
}

} // namespace qrv
