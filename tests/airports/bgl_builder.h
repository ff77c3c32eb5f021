// A small builder of compiled scenery files for the tests: the header, the section table, one
// subsection per section, airport records with their name, helipad and parking subrecords, laid out as
// the simulator's compiler does (little-endian, sizes in bytes including the record's header).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qrv::test {

using Bytes = std::string;

// Overwrites bytes in place, low byte first, and never grows the buffer, so it must already reach
// past the last byte written. Bits above the low 16 are dropped.
inline void putU16(Bytes& b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void putU32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}
inline void putF32(Bytes& b, std::size_t at, float v)
{
    std::uint32_t u = 0;
    // Copies the bit pattern rather than converting the value: 15.0f is stored as 0x41700000, not
    // as the integer 15.
    std::memcpy(&u, &v, 4);
    putU32(b, at, u);
}
inline std::uint32_t getU32(const Bytes& b, std::size_t at)
{
    std::uint32_t v = 0;
    // The step through unsigned char keeps a byte of 0x80 or more from being sign-extended over
    // the higher bytes where char is signed.
    for (int k = 0; k < 4; ++k)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + k])) << (8 * k);
    return v;
}

inline std::uint32_t rawLat(double lat)
{
    // Counts down from the north pole: latitude 90 gives 0, 0 gives 268435456 and -90 gives
    // 536870912.
    return static_cast<std::uint32_t>(std::llround((90.0 - lat) * 536870912.0 / 180.0));
}
inline std::uint32_t rawLon(double lon)
{
    // Counts eastward from -180, which gives 0; longitude 0 gives 402653184.
    return static_cast<std::uint32_t>(std::llround((lon + 180.0) * 3.0 * 268435456.0 / 360.0));
}

// Base 38 ("0".."9" = 2..11, "A".."Z" = 12..37) shifted left by 5.
inline std::uint32_t icaoValue(std::string_view ident)
{
    std::uint32_t v = 0;
    // Takes digits and capital letters only. "A1" runs 12, then 12 * 38 + 3 = 459, and the shift
    // makes it 14688. Five characters still fit in 32 bits; an empty ident gives 0.
    for (char c : ident)
        v = v * 38 + (c >= 'A' ? static_cast<std::uint32_t>(c - 'A' + 12) : static_cast<std::uint32_t>(c - '0' + 2));
    return v << 5;
}

// A record or subrecord: id, size (the whole record, header included) and the body after byte 6.
inline Bytes record(std::uint16_t id, std::size_t size)
{
    // Starts zeroed, so fields a caller leaves alone read as 0. The size must be at least 6 to
    // hold the header.
    Bytes b(size, '\0');
    putU16(b, 0, id);
    putU32(b, 2, static_cast<std::uint32_t>(size));
    return b;
}

inline Bytes nameSub(std::string_view name, std::size_t padTo4 = 4)
{
    std::size_t size = 6 + name.size();
    // Rounds up to a multiple of padTo4, which must not be 0: a five-letter name needs 11 bytes
    // and gets 12. The recorded size includes the padding.
    size = (size + padTo4 - 1) / padTo4 * padTo4;
    Bytes b = record(0x19, size);
    std::memcpy(b.data() + 6, name.data(), name.size());
    return b;
}

inline Bytes helipadSub(double lat, double lon, float width, float heading)
{
    Bytes b = record(0x26, 36);
    putU32(b, 12, rawLon(lon));
    putU32(b, 16, rawLat(lat));
    putF32(b, 28, width);
    putF32(b, 32, heading);
    return b;
}

inline Bytes otherSub(std::uint16_t id, std::size_t size)
{
    return record(id, size);
}

struct ParkingEntry {
    std::uint32_t nameIndex = 1;
    std::uint32_t number = 1;
    std::uint32_t type = 2;
    float radius = 15.0f;
    float heading = 90.0f;
    double lat = 40.0;
    double lon = -3.0;
    std::uint32_t codes = 0; // airline codes at the entry's end
};

inline Bytes parkingSub(const std::vector<ParkingEntry>& entries, bool extended)
{
    Bytes body;
    for (const ParkingEntry& e : entries) {
        // Nine fixed words, one more when extended, and one per airline code: an extended entry
        // with two codes takes 12 words, 48 bytes.
        const std::size_t words = 9 + (extended ? 1 : 0) + e.codes;
        Bytes entry(words * 4, '\0');
        // The defaults pack to 0x1201. The code count has only the top byte, so it must stay below
        // 256 to agree with the entry's length.
        putU32(entry, 0, (e.nameIndex & 0x3F) | ((e.type & 0xF) << 8) | ((e.number & 0xFFF) << 12) | (e.codes << 24));
        putF32(entry, 4, e.radius);
        putF32(entry, 8, e.heading);
        putU32(entry, 28, rawLon(e.lon));
        putU32(entry, 32, rawLat(e.lat));
        for (std::size_t k = 9; k < words; ++k)
            putU32(entry, k * 4, 0x00565241); // "ARV\0"
        body += entry;
    }
    // The entries start at byte 8, after the 6-byte header and the 16-bit entry count.
    Bytes b = record(extended ? 0xAD : 0x3D, 8 + body.size());
    putU16(b, 6, static_cast<std::uint32_t>(entries.size()));
    b.replace(8, body.size(), body);
    return b;
}

inline Bytes airportRecord(std::string_view ident, bool extended, std::int32_t altitudeMm,
                           const std::vector<Bytes>& subs, std::uint32_t identValue = 0)
{
    const std::size_t head = extended ? 60 : 56;
    std::size_t size = head;
    for (const Bytes& s : subs)
        size += s.size();
    Bytes b = record(extended ? 0xAB : 0x3C, size);
    putU32(b, 20, static_cast<std::uint32_t>(altitudeMm));
    // A non-zero identValue is stored as it is, in place of the encoded ident.
    putU32(b, 40, identValue != 0 ? identValue : icaoValue(ident));
    if (extended)
        putU32(b, 56, 4);
    std::size_t at = head;
    for (const Bytes& s : subs) {
        // Replaces as many bytes as it inserts, so the length summed above stays true and the last
        // subrecord ends at the record's end.
        b.replace(at, s.size(), s);
        at += s.size();
    }
    return b;
}

struct Section {
    std::uint32_t type = 3;
    std::uint32_t flags = 1;
    Bytes records; // the subsection's records, one after the other
};

// Header, section table, then per section its subsection entry and its records.
inline Bytes bglFile(const std::vector<Section>& sections)
{
    Bytes b(56 + 20 * sections.size(), '\0');
    putU32(b, 0, 0x19920201);
    putU32(b, 4, 56);
    putU32(b, 16, 0x08051803);
    putU32(b, 20, static_cast<std::uint32_t>(sections.size()));
    for (std::size_t k = 0; k < sections.size(); ++k) {
        const std::size_t entry = 56 + 20 * k;
        // Taken before anything is appended, since the current end of the file is where this
        // section's subsection entry will start. With two sections the first lies at 56 + 40 = 96
        // and its records at 112.
        const std::size_t subsection = b.size();
        putU32(b, entry, sections[k].type);
        putU32(b, entry + 4, sections[k].flags);
        putU32(b, entry + 8, 1);
        putU32(b, entry + 12, static_cast<std::uint32_t>(subsection));
        putU32(b, entry + 16, 16);
        Bytes sub(16, '\0');
        putU32(sub, 4, 1);
        putU32(sub, 8, static_cast<std::uint32_t>(subsection + 16));
        putU32(sub, 12, static_cast<std::uint32_t>(sections[k].records.size()));
        b += sub;
        b += sections[k].records;
    }
    return b;
}

// One airport section holding the records.
inline Bytes bglFile(const Bytes& records)
{
    // The explicit vector selects the overload above. The records then start at byte 92: 56 + 20 +
    // 16.
    return bglFile(std::vector<Section>{Section{3, 1, records}});
}

} // namespace qrv::test
