/*
 * Converts between UTF-8, wide or UTF-16 text and code page 1252. Everything that produces UTF-8
 * from other encodings goes through lf_appendUtf8, and everything that reads UTF-8 goes through
 * gf_utf8SequenceAt, whose length 0 means that no valid sequence starts there. The callers differ
 * in their answer to that: utf8_to_wide throws, gf_isValidUtf8 returns false, and gf_toValidUtf8
 * reads the byte as code page 1252.
 */
#include "foundation/text_encoding.h"

#include <array>
#include <cstdint>
#include <stdexcept>

namespace qrv {

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool lf_isHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool lf_isLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The lead byte carries the top bits and each following byte six more: U+20AC becomes E2 82 AC.
// The caller must rule out surrogates and values beyond U+10FFFF, as nothing is checked here.
void lf_appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Code units (UTF-16 or UTF-32) to UTF-8; pairs of surrogates are joined, a lone one is an error.
template <typename Unit>
std::string lf_unitsToUtf8(std::basic_string_view<Unit> units)
{
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Going through the unsigned type turns a negative wchar_t into a large value, which the
        // range check below rejects.
        char32_t c = static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(units[i]));
        if (lf_isHighSurrogate(c)) {
            if (i + 1 >= units.size())
                throw std::runtime_error("wide_to_utf8: invalid UTF-16");
            const auto next = static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(units[i + 1]));
            if (!lf_isLowSurrogate(next))
                throw std::runtime_error("wide_to_utf8: invalid UTF-16");
            // Each half supplies ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
            // extra ++i skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        } else if (lf_isLowSurrogate(c) || c > kMaxCodePoint) {
            throw std::runtime_error("wide_to_utf8: invalid UTF-16");
        }
        lf_appendUtf8(out, c);
    }
    return out;
}

// Code page 1252, bytes 80..9F; the unassigned ones map to the C1 control of the same number.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void lf_appendAnsiByte(std::string& out, unsigned char b)
{
    // Outside 80..9F the byte equals its code point, so E9 becomes U+00E9, written C3 A9, while 80
    // is looked up as U+20AC.
    if (b >= 0x80 && b <= 0x9F)
        lf_appendUtf8(out, kCp1252High[b - 0x80]);
    else
        lf_appendUtf8(out, b);
}

} // namespace

std::string wide_to_utf8(std::wstring_view text)
{
    return lf_unitsToUtf8(text);
}

std::string gf_utf16ToUtf8(std::u16string_view units)
{
    return lf_unitsToUtf8(units);
}

Utf8Sequence gf_utf8SequenceAt(std::string_view text, std::size_t at, bool surrogatesAllowed)
{
    Utf8Sequence sequence;
    if (at >= text.size())
        return sequence;
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        sequence.length = 1;
        sequence.codePoint = lead;
        return sequence;
    }
    std::size_t extra = 0;
    // Only the second byte ever has a narrower range; it depends on the lead byte and shuts out
    // over-long forms, surrogates and values that are too large.
    unsigned char lo = 0x80, hi = 0xBF; // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        if (lead == 0xE0)
            lo = 0xA0; // over-long
        if (lead == 0xED && !surrogatesAllowed)
            hi = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        if (lead == 0xF0)
            lo = 0x90; // over-long
        if (lead == 0xF4)
            hi = 0x8F; // beyond U+10FFFF
    } else {
        // Leads 80..C1 and F5..FF end here: stray continuation bytes, leads of over-long forms,
        // and values beyond the limit.
        return sequence;
    }
    // The mask keeps the lead's payload: 1F for one extra byte, 0F for two, 07 for three.
    char32_t c = lead & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
        if (at + k >= text.size()) {
            // Tells a text that ends too early from a wrong one: E2 82 at the end sets cut, E2 41
            // does not. The length is not filled in either case.
            sequence.cut = true;
            return sequence;
        }
        const auto b = static_cast<unsigned char>(text[at + k]);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF))
            return sequence;
        c = (c << 6) | (b & 0x3F);
    }
    sequence.length = extra + 1;
    sequence.codePoint = c;
    return sequence;
}

std::wstring utf8_to_wide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Sequence sequence = gf_utf8SequenceAt(text, i);
        if (sequence.length == 0)
            throw std::runtime_error("utf8_to_wide: invalid UTF-8");
        // Relies on a wchar_t wide enough for a whole code point, since no surrogate pairs are
        // made.
        out.push_back(static_cast<wchar_t>(sequence.codePoint));
        i += sequence.length;
    }
    return out;
}

std::string path_to_utf8(const std::filesystem::path& path)
{
    return path.native();
}

std::string gf_ansiToUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (const char ch : text)
        lf_appendAnsiByte(out, static_cast<unsigned char>(ch));
    return out;
}

bool gf_isValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = gf_utf8SequenceAt(text, i).length;
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string gf_toValidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = gf_utf8SequenceAt(text, i).length;
        // Only the one bad byte is converted and decoding resumes at the next. E9 74 becomes C3 A9
        // 74, while C3 A9 is already valid and is copied as it is.
        if (n == 0) {
            lf_appendAnsiByte(out, static_cast<unsigned char>(text[i]));
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

} // namespace qrv
