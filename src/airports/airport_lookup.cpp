/*
 * Turns an ICAO code into the text that names its airport file, and fetches that file when it lies
 * in the archive. gf_resolveParkFile tries the two user folders and then the airports table; a
 * redirect line counts there once gf_localAirportPath or gf_isArchivePath accepts it.
 * gf_downloadAirportFile checks the archive path again before it builds the address. The table
 * must have been read by gf_readAirports before, or airports known from the table alone are not
 * found.
 */
#include "airports/airport_lookup.h"

#include "airports/airports_table.h"
#include "foundation/downloader.h"
#include "foundation/files.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/text_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

namespace qrv {

namespace fs = std::filesystem;

namespace {

// The length of ".xml": a shorter text would make size() - 4 wrap around in lf_endsWithXml.
constexpr std::size_t kMinRedirectLine = 4;
constexpr std::string_view kLocalPrefix = "airports";
constexpr std::string_view kStockArchive = "archive/stock/";
// The archive lies below this folder of the download site (the base address ends in "/downloads/").
constexpr std::string_view kArchiveSiteFolder = "P3D/";

// The names between '/' and '\' (both separate names in a file written on either system).
std::vector<std::string_view> lf_names(std::string_view text)
{
    // The loop runs one step past the last character so that the last name is added too: "a//b"
    // gives "a", "" and "b", and an empty text gives one empty name, so front() exists for every
    // caller. The views point into the text, which must outlive them.
    std::vector<std::string_view> names;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/' || text[i] == '\\') {
            names.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return names;
}

bool lf_isControl(char c)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control characters.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

// The text as the site reads it: every "%XX" made the byte it stands for.
std::string lf_percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must be there: "%2e" gives 2 * 16 + 14 = 46, a dot, while "%2" at the end or
        // "%zz" stays as written. Decoding runs once, so "%252e" becomes "%2e" and no dot.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = gf_hexDigitValue(text[i + 1]);
            const int lo = gf_hexDigitValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool lf_endsWithXml(std::string_view text)
{
    if (text.size() < kMinRedirectLine)
        return false;
    return gf_asciiEqualsNoCase(text.substr(text.size() - 4), ".xml");
}

bool lf_exists(const fs::path& p)
{
    return fs::exists(p); // throws for an error other than "not there"
}

// The first line of a redirect file, when it names an airport file inside "airports" or the archive.
bool lf_readRedirectFile(const fs::path& path, std::string& line)
{
    line.clear();
    const fs::file_status status = fs::status(path); // throws for an error other than "not there"
    if (status.type() == fs::file_type::none || status.type() == fs::file_type::not_found)
        return false;
    TextFile file{path, {}};
    const TextFile::ReadResult read = file.readLines(1);
    if (!read || read.lines.empty())
        return false;
    // Trailing white space, such as the '\r' of a Windows line end, would hide the ".xml" ending.
    std::string first = read.lines.front();
    while (!first.empty() && std::isspace(static_cast<unsigned char>(first.back())))
        first.pop_back();
    if (first.size() < kMinRedirectLine || !lf_endsWithXml(first))
        return false;
    // The start of the line picks the rule. "airportsX/a.xml" also goes to the local check and is
    // refused there, because its first name is not exactly "airports".
    const bool confined = first.starts_with(kLocalPrefix) ? gf_localAirportPath(first).has_value()
                                                          : gf_isArchivePath(first);
    if (!confined) {
        gf_logError("Redirect file {} ignored: '{}' is no airport file under \"airports\" or in the archive",
                    path.string(), first);
        return false;
    }
    line = std::move(first);
    return true;
}

} // namespace

fs::path gf_icaoXml(const std::string& icao)
{
    return icao + ".xml";
}

fs::path gf_icaoTxt(const std::string& icao)
{
    return icao + ".txt";
}

bool gf_hasAirportFile(const std::string& icao)
{
    // The redirect's line is not read here, so this can be true while gf_resolveParkFile finds its
    // line unusable and returns "".
    for (const fs::path& folder : {g_myThirdpartyFolder, g_myOrbxFolder})
        if (lf_exists(folder / gf_icaoXml(icao)) || lf_exists(folder / gf_icaoTxt(icao)))
            return true;
    const Airport* airport = gf_findAirport(icao);
    return airport != nullptr && airport->standClass >= 1;
}

std::string gf_resolveParkFile(const std::string& icao)
{
    // Within a folder the redirect wins over the airport file; an unusable redirect falls through
    // to the airport file beside it, then to the next folder.
    for (const fs::path& folder : {g_myThirdpartyFolder, g_myOrbxFolder}) {
        std::string line;
        if (lf_readRedirectFile(folder / gf_icaoTxt(icao), line))
            return line;
        const fs::path file = folder / gf_icaoXml(icao);
        // generic_string puts '/' between the names on either system, as in the archive paths.
        if (lf_exists(file))
            return file.generic_string();
    }
    const Airport* airport = gf_findAirport(icao);
    if (airport != nullptr && airport->standClass >= 1)
        return std::string(kStockArchive) + gf_icaoXml(icao).string();
    return {};
}

std::string gf_downloadAirportFile(const std::string& archivePath, const fs::path& target)
{
    if (!gf_isArchivePath(archivePath))
        return fmt::format("failed to download: '{}' (not an archive path)", archivePath);
    const std::string base = gf_downloadBase();
    if (base.empty()) {
        const std::string message =
            fmt::format("failed to download: '{}' (no download address in this build: MARELBY_DOWNLOAD_BASE)",
                        archivePath);
        gf_log(message);
        return message;
    }
    // Nothing adds a '/' between the parts, so the base must end in one: "archive/stock/LSZH.xml"
    // is asked for as "P3D/archive/stock/LSZH.xml" below it. Escapes such as "%20" go out as
    // written.
    const std::string url = base + std::string(kArchiveSiteFolder) + archivePath;
    Downloader downloader;
    downloader.setMaxBytes(kMaxAirportFileBytes);
    // The downloader's own limits are only tightened: a total of 300 s becomes 30 s, one of 20 s
    // stays. For the lowest speed the larger number is the stricter one, hence max.
    DownloadTimeouts timeouts = downloader.timeouts();
    timeouts.total = std::min(timeouts.total, kAirportFileTotalTimeout);
    timeouts.lowSpeedTime = std::min(timeouts.lowSpeedTime, kAirportFileLowSpeedTime);
    timeouts.lowSpeedBytesPerSecond = std::max(timeouts.lowSpeedBytesPerSecond, kAirportFileLowSpeedBytesPerSecond);
    downloader.setTimeouts(timeouts);
    if (downloader.download(url, target, false))
        return {};
    // The downloader kept any earlier copy; a failed fetch must not leave a stale file to be read.
    if (lf_exists(target))
        fs::remove(target);
    const std::string message = fmt::format("failed to download: '{}'", url);
    gf_log(message);
    return message;
}

std::optional<fs::path> gf_localAirportPath(std::string_view text)
{
    const std::vector<std::string_view> names = lf_names(text);
    const auto refuse = [&](const char* why) -> std::optional<fs::path> {
        gf_logError("Airport file path '{}' refused: {}", text, why);
        return std::nullopt;
    };
    // A text that starts with '/' has an empty first name and is refused here as well.
    if (names.front() != kLocalPrefix)
        return refuse("not under \"airports\"");
    fs::path path;
    for (const std::string_view name : names) {
        if (name == "..")
            return refuse("it names \"..\"");
        // On Windows, appending a name with a drive can replace the path built so far instead of
        // extending it.
        if (name.find(':') != std::string_view::npos)
            return refuse("it names a drive");
        // Empty names and "." are dropped, so "airports//./LSZH.xml" becomes airports/LSZH.xml;
        // gf_isArchivePath refuses such names instead.
        if (name.empty() || name == ".")
            continue;
        path /= fs::path(name);
    }
    return path;
}

bool gf_isArchivePath(std::string_view text)
{
    const auto refuse = [&](const char* why) {
        gf_logError("Archive path '{}' refused: {}", text, why);
        return false;
    };
    if (std::any_of(text.begin(), text.end(), lf_isControl))
        return refuse("it holds a control character");
    // Looked for in the text as written, since only there do they end the path part of an address;
    // "%3F" is part of a name.
    if (text.find_first_of("?#") != std::string_view::npos)
        return refuse("it holds '?' or '#'");
    if (text.find("://") != std::string_view::npos)
        return refuse("it holds an address");
    const std::string decoded = lf_percentDecoded(text);
    if (std::any_of(decoded.begin(), decoded.end(), lf_isControl))
        return refuse("it holds a control character");
    // Names are split after decoding, so "%2e%2e" is seen as ".." and "a%2Fb" as two names. An
    // empty text or a trailing '/' gives an empty name and is refused.
    for (const std::string_view name : lf_names(decoded)) {
        if (name.empty() || name == "." || name == "..")
            return refuse("it names \".\", \"..\", a root or an empty folder");
        if (name.find(':') != std::string_view::npos)
            return refuse("it names a drive");
    }
    return true;
}

} // namespace qrv
