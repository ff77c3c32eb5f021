// Strict conversions between UTF-8 (every text inside the program) and the wide form of the system
// interfaces, and the ANSI (code page 1252) fallback for old text files.
//
// On this platform a wide text holds one code point per wchar_t; a wide text made from UTF-16 code
// units (a surrogate pair in two elements) is accepted as well.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace qrv {

// Throws std::runtime_error("wide_to_utf8: invalid UTF-16") on an unpaired surrogate or a value
// beyond U+10FFFF.
std::string wide_to_utf8(std::wstring_view text);
// UTF-16 code units to UTF-8, with the same error.
std::string gf_utf16ToUtf8(std::u16string_view units);
// Throws std::runtime_error("utf8_to_wide: invalid UTF-8") on an invalid byte sequence (over-long
// forms, surrogates, values beyond U+10FFFF, cut sequences).
std::wstring utf8_to_wide(std::string_view text);
// The path's text for logs, messages and library calls. Paths here are byte strings, UTF-8 by
// convention: the native bytes come back unchanged and unchecked, so that a name that is not UTF-8
// still names the same file (gf_toValidUtf8 makes such a text safe to show).
std::string path_to_utf8(const std::filesystem::path& path);
// Code page 1252 to UTF-8; never raises (the five unassigned bytes become U+0081.. as the system does).
std::string gf_ansiToUtf8(const std::string& text);

// One UTF-8 sequence read at a byte of a text.
struct Utf8Sequence {
    std::size_t length = 0; // 1..4; 0 when the bytes there are no well-formed sequence
    char32_t codePoint = 0;
    bool cut = false; // well formed as far as the text goes, but the text ends inside it
};
// The sequence at text[at], strict as utf8_to_wide reads it: no over-long forms, nothing beyond
// U+10FFFF, no surrogates unless they are allowed (a charset guess does not tell them apart).
Utf8Sequence gf_utf8SequenceAt(std::string_view text, std::size_t at, bool surrogatesAllowed = false);

// Well-formed UTF-8 as utf8_to_wide accepts it.
bool gf_isValidUtf8(std::string_view text);
// The text with every byte that is not part of a well-formed UTF-8 sequence read as code page 1252:
// valid UTF-8 stays as it is, text of an old code page becomes readable, and the result is always valid.
std::string gf_toValidUtf8(std::string_view text);

} // namespace qrv
