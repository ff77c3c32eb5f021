// Key values, key mentions and fltsim headers of aircraft.cfg lines; the numbering check of a file.
#include "liveries/cfg_keys.h"

#include <charconv>
#include <cstdint>
#include <fmt/format.h>
#include <iterator>
#include <system_error>

#include "foundation/helpers.h"
#include "foundation/log.h"
#include "liveries/scan_reports.h"

namespace qrv {

namespace {

// Works on single lines: a key reader gives the value of one key, and the header reader gives the
// number of a fltsim line. The value readers all go through lf_matchKeyValue, so blanks, letter
// case and empty values are treated alike for every key. The numbering check and the section
// splitter both ask lf_fltsimNumber what a header is, so they cannot disagree. The splitter
// accepts any header number, so the check has to run before it.
constexpr bool lf_isLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

std::size_t lf_skipSpaces(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && lf_isRegexSpace(text[pos])) {
        ++pos;
    }
    return pos;
}

// The value goes to a local first, so a field the caller already holds survives a line of another
// key.
bool lf_readerValue(std::string_view line, std::string_view key, std::string& out)
{
    std::string value = lf_matchKeyValue(line, key);
    if (value.empty()) {
        return false;
    }
    out = std::move(value);
    return true;
}

} // namespace

bool lf_startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && gf_asciiEqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// "\s*(key)\s*=\s*(.*\S)\s*" as a whole-line match. The second group can only end at the last
// non-blank byte (nothing but \s may follow it) and, because a greedy \s* comes first, starts at the
// first non-blank byte after "="; no other split can succeed, since starting earlier only adds bytes.
// The group fails when it would have to span an LF or CR, which '.' does not take.
std::string lf_matchKeyValue(std::string_view line, std::string_view key)
{
    // The skip stops at the line's size at the latest, so the substr below stays in range even for
    // an empty or blank line.
    std::size_t pos = lf_skipSpaces(line, 0);
    if (!lf_startsWithNoCase(line.substr(pos), key)) {
        return {};
    }
    // Only blanks may stand between key and "=", which keeps longer keys apart: for key "title",
    // the line "title2=x" has '2' here and gives "".
    pos = lf_skipSpaces(line, pos + key.size());
    if (pos >= line.size() || line[pos] != '=') {
        return {};
    }
    // For "title = A318 " first is 8 and end moves from 13 to 12, which leaves the four bytes
    // "A318".
    const std::size_t first = lf_skipSpaces(line, pos + 1);
    std::size_t end = line.size();
    while (end > first && lf_isRegexSpace(line[end - 1])) {
        --end;
    }
    // A line such as "model=" ends here, and callers cannot tell it from a line of another key.
    if (end == first) {
        return {};
    }
    const std::string_view value = line.substr(first, end - first);
    for (char c : value) {
        if (lf_isLineBreak(c)) {
            return {};
        }
    }
    return std::string(value);
}

bool lf_readTitle(std::string_view line, std::string& title)
{
    return lf_readerValue(line, "title", title);
}

bool lf_readSim(std::string_view line, std::string& sim)
{
    return lf_readerValue(line, "sim", sim);
}

bool lf_readModel(std::string_view line, std::string& model)
{
    return lf_readerValue(line, "model", model);
}

bool lf_readTexture(std::string_view line, std::string& texture)
{
    return lf_readerValue(line, "texture", texture);
}

bool lf_readAtcId(std::string_view line, std::string& atcId)
{
    return lf_readerValue(line, "atc_id", atcId);
}

bool lf_readAtcParkingTypes(std::string_view line, std::string& types)
{
    return lf_readerValue(line, "atc_parking_types", types);
}

std::string lf_atcModelValue(std::string_view line)
{
    return lf_matchKeyValue(line, "atc_model");
}

std::string lf_atcParkingCodesValue(std::string_view line)
{
    return lf_matchKeyValue(line, "atc_parking_codes");
}

bool lf_hasAtcIdKey(std::string_view line)
{
    // The equals sign belongs to the searched text, so a blank before it prevents a hit; the two
    // searches below look for the bare name anywhere in the line.
    return line.find("atc_id=") != std::string_view::npos;
}

bool lf_hasAtcParkingTypesKey(std::string_view line)
{
    return line.find("atc_parking_types") != std::string_view::npos;
}

bool lf_hasAtcParkingCodesKey(std::string_view line)
{
    return line.find("atc_parking_codes") != std::string_view::npos;
}

// "\s*(\[fltsim\.)(\d+)\]\s*" as a whole-line, case-insensitive match; then the malformed headers.
void lf_forEachFltsimSection(const std::vector<std::string>& lines, bool (*endsSection)(const std::string&),
                             const std::function<void(std::vector<std::string>&)>& process)
{
    constexpr std::size_t kReservedSectionLines = 48;
    std::vector<std::string> section;
    section.reserve(kReservedSectionLines);
    // The strings of processed sections, kept with their room for the lines of the next ones.
    std::vector<std::string> spare;
    // Copies a line into the open section, reusing a spare string's buffer when there is one, so
    // later sections need few new allocations.
    const auto add = [&](const std::string& line) {
        if (spare.empty()) {
            section.push_back(line);
            return;
        }
        section.push_back(std::move(spare.back()));
        spare.pop_back();
        section.back().assign(line);
    };
    bool open = false;
    auto processOpen = [&] {
        if (open) {
            // The callback gets the section itself and may shorten it; only the strings it leaves
            // behind become spares.
            process(section);
            std::move(section.begin(), section.end(), std::back_inserter(spare));
            section.clear();
            open = false;
        }
    };
    for (const std::string& line : lines) {
        // The header test must come before endsSection, which may accept headers too: a "[" test
        // would close the old section here without opening the new one. Lines before the first
        // header, or after a closing line, belong to no section and are dropped.
        if (!lf_fltsimNumber(line).empty()) {
            processOpen();
            add(line);
            open = true;
        } else if (endsSection(line)) {
            processOpen();
        } else if (open) {
            add(line);
        }
    }
    // The last section has no line after it that would hand it over.
    processOpen();
}

std::string lf_fltsimNumber(std::string_view line)
{
    // Only slashes in the first two bytes make a comment here; a line with blanks before them goes
    // on to the header tests.
    if (line.size() >= 2 && line[0] == '/' && line[1] == '/') {
        return {};
    }
    constexpr std::string_view kOpen = "[fltsim.";
    std::size_t pos = lf_skipSpaces(line, 0);
    if (lf_startsWithNoCase(line.substr(pos), kOpen)) {
        const std::size_t digits = pos + kOpen.size();
        std::size_t end = digits;
        while (end < line.size() && line[end] >= '0' && line[end] <= '9') {
            ++end;
        }
        // Needs at least one digit, the bracket right after the digits and nothing but blanks to
        // the end, so "[fltsim.]" and "[fltsim.1] x" fall through to the search below.
        if (end > digits && end < line.size() && line[end] == ']' &&
            lf_skipSpaces(line, end + 1) == line.size()) {
            return std::string(line.substr(digits, end - digits));
        }
    }
    if (line.find("[fltsim.") != std::string_view::npos || line.find("[FLTSIM.") != std::string_view::npos) {
        // The text is not empty, so a malformed header still opens a section in the splitter.
        return std::to_string(kMaxFltsimNumber);
    }
    return {};
}

bool lf_checkFltsimNumbers(const std::vector<std::string>& lines, const std::filesystem::path& path)
{
    bool anyHeader = false;
    bool tooLarge = false;
    for (const std::string& line : lines) {
        const std::string number = lf_fltsimNumber(line);
        if (number.empty()) {
            continue;
        }
        anyHeader = true;
        std::int32_t value = 0;
        // The text holds digits only, so what can fail is the range: 2147483648 no longer fits and
        // ends the check at once.
        const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (ec != std::errc() || ptr != number.data() + number.size()) {
            gf_logError("fltsim num {} incorrect", line);
            return false;
        }
        if (value > kMaxFltsimNumber) {
            // Only noted, so the loop goes on and the report gets one line per file; a later
            // number beyond 32 bits still ends the check first, with a log line instead.
            tooLarge = true;
        }
    }
    if (!anyHeader) {
        emptyCfgFiles.add(path.string());
        return true;
    }
    if (tooLarge) {
        lf_addInvalidAircraftCfgFile(fmt::format("{} contains a [fltsim.x] section with a number < 0 or > {}",
                                                 path.string(), kMaxFltsimNumber));
        return false;
    }
    return true;
}

} // namespace qrv
