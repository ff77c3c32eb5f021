// Helpers shared across subsystems: random choices (one engine per thread, switched off by the hidden
// parameter RANDOM), half-hour slot lists, comma lists, number texts, the filter of traffic types that
// are not injected, and the small user-facing actions of the update check and the error paths.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qrv {

// The calling thread's engine, seeded differently in every run and thread.
std::mt19937& gf_randomEngine();
// 0..n-1; always 0 when RANDOM is off or n < 2 (then nothing is drawn).
std::size_t gf_randomIndex(std::size_t n);
// Random order; unchanged when RANDOM is off.
void gf_shuffle(std::vector<std::string>& list);
// The value moved up or down by exactly the percentage (unchanged when the percentage is not positive).
double gf_randomVariation(double value, double percent);

// "5", "5:9" or "1, 3 ,47"; invalid parts are logged as error lines.
std::bitset<48> gf_hours2bitset(std::string_view text);
// "5" or "5:9" for one unbroken run of slots; none otherwise.
std::optional<std::string> gf_bitset2hours(std::bitset<48> slots);

// ASCII letters only, byte by byte: every other byte (those of UTF-8 sequences too) stays as it is.
constexpr char gf_asciiToUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char gf_asciiToLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string gf_asciiUpper(std::string text);
std::string gf_asciiLower(std::string text);
// Equal but for the letter case of ASCII letters.
bool gf_asciiEqualsNoCase(std::string_view a, std::string_view b);
// The value of a hex digit (either letter case), -1 for any other character.
constexpr int gf_hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Blanks, tabs, LF and CR removed at both ends.
std::string gf_trim(std::string_view text);
// Split at every ",", each piece trimmed, empty pieces kept.
std::vector<std::string> gf_splitToVector(const std::string& text);
// As gf_splitToVector, sorted byte-wise with repeated entries removed.
std::list<std::string> gf_splitToList(const std::string& text);
// "  A , B C ,D" -> "A,B C,D"; a text without white space stays as it is.
void gf_trimCommaList(std::string& text);
// other == name + "*".
bool gf_equalsWithStar(const std::string& name, const std::string& other);

// part * 100 / whole rounded half away from zero; 0 when whole < 1. Throws gsl::narrowing_error when
// the result does not fit an int.
int gf_percentage(std::int64_t part, std::int64_t whole);
// "24" or "0.5".
std::string gf_floatText(float value);
// "" for 1 (and negative counts), else "s".
std::string gf_plural(long long count);
std::string gf_plural(int count);
std::string gf_plural(unsigned long long count);

// Longer than 4 characters, or one of "BALL", "EMER", "GLID", "GRND", "GND", "PARA", "SERV", "SHIP", "VENT".
bool gf_isExcludedType(const std::string& type);

// The text the update check shows about running the installer.
std::string gf_installerAdvice(const std::filesystem::path& installFolder);
// Open the folder of "parameters.xml" / of the manual; a message box tells when that failed.
bool gf_openParametersFolder();
bool gf_openManual();

} // namespace qrv
