/*
 * Answers lookups on aircraft types, registrations, airline codes and scenery publishers from the
 * tables that gf_readDbase fills. Type questions test set membership, and the category found there
 * also picks the fallback for a missing wing span. Registration questions share one path: the mark
 * is expanded into its possible spellings, and the first spelling found in dbaseRecords supplies
 * the record. The text searches scan a whole table instead, so they cost more as it grows. A miss
 * comes back as nullopt, an empty string or false, not as an exception.
 */
#include "dbase/dbase_queries.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "foundation/helpers.h"
#include "foundation/log.h"

namespace qrv {

namespace {

constexpr std::size_t kMinVariantRegLength = 5;
constexpr std::size_t kMaxRegInTextLength = 5;
constexpr std::size_t kThirdpartyCountOffset = 4;


} // namespace

AcCategory gf_aircraftCategory(const std::string& type)
{
    if (dbaseLarge.contains(type))
        return AcCategory::Large;
    if (dbaseHeavy.contains(type))
        return AcCategory::Heavy;
    if (dbaseBuzjet.contains(type))
        return AcCategory::Buzjets;
    if (dbaseRotorcraft.contains(type))
        return AcCategory::Rotorcraft;
    if (dbaseHighPerformance.contains(type))
        return AcCategory::HighPerf;
    // Light is no proof that the type exists, since an unlisted code ends here too; gf_isKnownType
    // tells that.
    return AcCategory::Light;
}

bool gf_isKnownType(const std::string& type)
{
    return !type.empty() && dbaseAircrafts.contains(type);
}

bool gf_isIcaoAirline(const std::string& code)
{
    return !code.empty() && dbaseIcaoAirlines.contains(code);
}

double gf_halfWingspan(const std::string& type)
{
    if (const auto it = dbaseWingspans.find(type); it != dbaseWingspans.end())
        return it->second;
    // The result can be 0 when the category has no type with a wing span, so callers must not
    // divide by it unchecked.
    return dbaseAvgHalfSpan[static_cast<std::size_t>(gf_aircraftCategory(type))];
}

std::vector<std::string> gf_regcodeVariants(const std::string& reg)
{
    std::vector<std::string> variants;
    variants.reserve(3);
    if (reg.size() >= kMinVariantRegLength && reg.front() != 'N' && reg.find(kRegSeparator) == std::string::npos) {
        // The length of the country prefix is unknown, so both splits are tried: "DABCD" gives
        // DA-BCD, then D-ABCD.
        variants.push_back(fmt::format("{}{}{}", reg.substr(0, 2), kRegSeparator, reg.substr(2)));
        variants.push_back(fmt::format("{}{}{}", reg.substr(0, 1), kRegSeparator, reg.substr(1)));
    }
    variants.push_back(reg);
    return variants;
}

std::optional<DbaseRecord> gf_dbaseRecord(const std::string& reg)
{
    if (reg.empty())
        return std::nullopt;
    for (const auto& key : gf_regcodeVariants(reg))
        if (const auto it = dbaseRecords.find(key); it != dbaseRecords.end())
            return it->second;
    return std::nullopt;
}

std::string gf_dbaseAirl(const std::string& reg)
{
    if (reg.empty())
        return {};
    const auto record = gf_dbaseRecord(reg);
    return record ? record->airl : std::string();
}

std::string gf_dbaseOpr(const std::string& reg)
{
    if (reg.empty())
        return {};
    const auto record = gf_dbaseRecord(reg);
    return record ? record->opr : std::string();
}

std::optional<std::string> gf_regcodeInText(const std::string& text)
{
    // The table is unordered, so when several marks occur in the text, which of them comes back is
    // not fixed.
    for (const auto& [reg, record] : dbaseRecords) {
        if (reg.size() > kMaxRegInTextLength)
            continue;
        if (reg.empty() || text.find(reg) != std::string::npos)
            return reg;
    }
    return std::nullopt;
}

bool gf_containsNoCase(const std::filesystem::path& path, std::string_view text)
{
    if (text.empty())
        return true;
    // The native text of a path is UTF-8 here.
    const std::string haystack = path.string();
    const auto it = std::search(haystack.begin(), haystack.end(), text.begin(), text.end(),
                                [](char a, char b) { return gf_asciiToLower(a) == gf_asciiToLower(b); });
    return it != haystack.end();
}

std::optional<std::string> gf_publisherInPath(const std::filesystem::path& path)
{
    const std::string text = path.string();
    // The first list with a match wins; as the match came from that list, names.front() exists.
    for (const auto& names : dbasePublishers)
        for (const auto& name : names)
            if (name.empty() || text.find(name) != std::string::npos || gf_containsNoCase(path, name))
                return names.front();
    return std::nullopt;
}

bool thirdpartyEntryMatches::operator()(const std::string& entry) const
{
    if (!entry.starts_with(icao))
        return false;
    int value = 0;
    // Preset to a failure, so an entry of four characters or fewer takes the error branch below
    // without from_chars being called.
    std::from_chars_result converted{nullptr, std::errc::invalid_argument};
    if (entry.size() > kThirdpartyCountOffset)
        converted = std::from_chars(entry.data() + kThirdpartyCountOffset, entry.data() + entry.size(), value);
    // "EHAM12" sets count to 12. A bare "EHAM" is logged and leaves count as the caller set it,
    // yet still matches.
    if (converted.ec == std::errc())
        count = value;
    else
        gf_logError("{} {} {} {}", publisher, icao, entry, "invalid number");
    return true;
}

} // namespace qrv
