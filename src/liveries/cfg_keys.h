// Line-level vocabulary of aircraft.cfg and sim.cfg files: key values, key mentions, [fltsim.N] headers
// and the numbering check of a whole file.
//
//   [fltsim.0]
//   title = Aerosoft A318 British Airways G-EUNA
//   atc_parking_codes = BAW
//
// The key readers behave like a full, case-insensitive ECMAScript match of the whole line against
// "\s*(key)\s*=\s*(.*\S)\s*" (the value is the second group): \s is blank, tab, LF, VT, FF or CR; letter
// case is folded for ASCII letters only; '.' takes every byte except LF and CR. They are hand-written:
// a backtracking regex engine recurses per character and runs out of stack on long lines.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qrv {

// Numbers above this (or a malformed header, which counts as this) make a file unusable.
inline constexpr int kMaxFltsimNumber = 10000;

// The value of `key` in the line, or "" when the line is no "key = value" line of that key.
std::string lf_matchKeyValue(std::string_view line, std::string_view key);

// Each reader sets its output and returns true when the line holds a non-empty value of its key;
// otherwise it returns false and leaves the output alone.
bool lf_readTitle(std::string_view line, std::string& title);
bool lf_readSim(std::string_view line, std::string& sim);
bool lf_readModel(std::string_view line, std::string& model);
bool lf_readTexture(std::string_view line, std::string& texture);
bool lf_readAtcId(std::string_view line, std::string& atcId);
bool lf_readAtcParkingTypes(std::string_view line, std::string& types);
std::string lf_atcModelValue(std::string_view line);
std::string lf_atcParkingCodesValue(std::string_view line);

// Plain, case-sensitive searches for a second line of a key already read.
bool lf_hasAtcIdKey(std::string_view line);
bool lf_hasAtcParkingTypesKey(std::string_view line);
bool lf_hasAtcParkingCodesKey(std::string_view line);

// The digits of a "[fltsim.N]" header line, "10000" for a malformed header, "" for any other line.
std::string lf_fltsimNumber(std::string_view line);

// Hands each [fltsim.N] section (its header and the lines up to the next section that `endsSection`
// accepts, or to the end of the file) to `process`, in file order.
void lf_forEachFltsimSection(const std::vector<std::string>& lines, bool (*endsSection)(const std::string&),
                             const std::function<void(std::vector<std::string>&)>& process);

// False when none of the file's sections may be scanned (a number too large for 32 bits, or above
// 10000); a file without any header passes and is listed as having no fltsim section.
bool lf_checkFltsimNumbers(const std::vector<std::string>& lines, const std::filesystem::path& path);

// Case-insensitive (ASCII letters only) test that `text` starts with `prefix`.
bool lf_startsWithNoCase(std::string_view text, std::string_view prefix);

// The regex classes \s and \w of the patterns these files were first described with.
constexpr bool lf_isRegexSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool lf_isRegexWord(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace qrv
