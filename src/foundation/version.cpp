// Version numbers: "11.10.8", or a JSON object {"major": 11, "minor": 10, "patch": 8}.
#include "foundation/version.h"

#include "foundation/log.h"

#include <array>
#include <charconv>
#include <fmt/format.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace qrv {

const VersionData g_programVersion{"11.10.8"};

namespace {

bool lf_isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Full match of (\d+)\.(\d+)\.(\d+), without a regular expression (no recursion on long input).
std::optional<std::array<std::string_view, 3>> lf_dottedGroups(std::string_view text)
{
    // The groups are views into the text and hold only while its string lives. Their length is not
    // limited here; lf_groupValue checks the range.
    std::array<std::string_view, 3> groups;
    std::size_t pos = 0;
    for (std::size_t g = 0; g < 3; ++g) {
        const std::size_t begin = pos;
        while (pos < text.size() && lf_isDigit(text[pos]))
            ++pos;
        if (pos == begin)
            return std::nullopt;
        groups[g] = text.substr(begin, pos - begin);
        if (g < 2) {
            if (pos >= text.size() || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }
    }
    // Trailing characters reject the match: "11.10.8 " goes on to the JSON branch and fails there
    // for lack of a '{'.
    if (pos != text.size())
        return std::nullopt;
    return groups;
}

std::int32_t lf_groupValue(std::string_view digits)
{
    std::int32_t v = 0;
    // from_chars reports overflow instead of wrapping: 2147483647 passes, 2147483648 throws.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size())
        throw std::runtime_error("parse error in version string");
    return v;
}

std::int32_t lf_member(const nlohmann::json& obj, const char* name)
{
    const auto it = obj.find(name);
    // A missing member, a string or a floating-point 11.0 counts as 0 and is no error; an integer
    // outside the 32-bit range throws.
    if (it == obj.end() || !it->is_number_integer())
        return 0;
    // The parser stores non-negative integers as unsigned. Read as int64, 18446744073709551615
    // would wrap to -1 and pass the range check below.
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            throw std::runtime_error("parse error in version string");
        return static_cast<std::int32_t>(u);
    }
    const auto v = it->get<std::int64_t>();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw std::runtime_error("parse error in version string");
    return static_cast<std::int32_t>(v);
}

bool lf_isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

VersionData::VersionData(const std::string& text)
{
    if (text.empty())
        return;
    try {
        if (const auto groups = lf_dottedGroups(text)) {
            major = lf_groupValue((*groups)[0]);
            minor = lf_groupValue((*groups)[1]);
            patch = lf_groupValue((*groups)[2]);
            return;
        }
        std::size_t b = 0;
        std::size_t e = text.size();
        while (b < e && lf_isBlank(text[b]))
            ++b;
        while (e > b && lf_isBlank(text[e - 1]))
            --e;
        // The b == e test comes first because an all-blank text leaves no character to look at.
        // Arrays and bare numbers are turned away here, before the parser runs.
        if (b == e || text[b] != '{')
            throw std::runtime_error("invalid version format");
        const auto j = nlohmann::json::parse(text.begin() + static_cast<std::ptrdiff_t>(b),
                                             text.begin() + static_cast<std::ptrdiff_t>(e));
        if (!j.is_object())
            throw std::runtime_error("invalid version format");
        major = lf_member(j, "major");
        minor = lf_member(j, "minor");
        patch = lf_member(j, "patch");
    } catch (const std::exception& ex) {
        gf_log("{} exception: {}", "VersionData", ex.what());
        // A throw can come after some members were set: "11.10.2147483648" fails at patch with 11
        // and 10 already stored. Resetting all three makes a failed parse read as 0.0.0, and the
        // caught exception does not leave the constructor.
        major = minor = patch = 0;
    }
}

std::string VersionData::toString() const
{
    return fmt::format("{}.{}.{}", major, minor, patch);
}

} // namespace qrv
