/*
 * Turns the airports decoded from a scenery file into files of the user folders.
 * gf_sceneryHandlers gives the decoder two callbacks. The link step finds the publisher from the
 * scenery's path, looks the airport up in the archive and writes a redirect ".txt" with the
 * archive path. The decide step takes the link's result and the archived stand count, and writes a
 * generated ".xml" when there is no link or the scenery has more stands. Both write through
 * gf_writeScanFile under a mutex chosen by airport code.
 */
#include "airports/scenery_airport_file.h"

#include "airports/addon_scan_log.h"
#include "airports/airport_file.h"
#include "airports/airports_table.h"
#include "airports/scan_written_files.h"
#include "airports/tblo.h"
#include "dbase/dbase.h"
#include "dbase/dbase_queries.h"
#include "foundation/files.h"
#include "foundation/helpers.h"
#include "foundation/text_encoding.h"
#include "foundation/text_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <utility>

namespace qrv {

namespace fs = std::filesystem;

namespace {

const fs::path kMyOrbxFolder = fs::path("airports") / "my_ORBX";

// Two tasks may decode the same airport from two scenery files: the files of one airport are written by
// one task at a time (a lock per airport code, shared by a few codes), those of others in parallel.
std::array<std::mutex, 64> g_sceneryWriteMutexes;

// The code's hash modulo 64 picks the mutex. Two codes may share one, so a task must never hold
// the mutexes of two airports at once.
std::mutex& lf_writeMutex(const std::string& icao)
{
    return g_sceneryWriteMutexes[std::hash<std::string>{}(icao) % g_sceneryWriteMutexes.size()];
}

fs::path lf_icaoXml(const std::string& icao)
{
    return icao + ".xml";
}
fs::path lf_icaoTxt(const std::string& icao)
{
    return icao + ".txt";
}

bool lf_isSimaddon(const std::string& publisher)
{
    return publisher == kSimaddonPublisher;
}

const fs::path& lf_userFolder(const std::string& publisher)
{
    return lf_isSimaddon(publisher) ? kMyOrbxFolder : g_myThirdpartyFolder;
}

// A publisher as one folder name (the rule of the learned files' folders): separators become blanks,
// blanks are trimmed; nothing, or nothing but dots, gives "".
std::string lf_publisherFolderName(const std::string& publisher)
{
    // " A/B " becomes "A B", and "..", which would mean the parent folder, becomes "".
    std::string name = publisher;
    std::replace(name.begin(), name.end(), '/', ' ');
    std::replace(name.begin(), name.end(), '\\', ' ');
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    name = name.substr(first, name.find_last_not_of(' ') - first + 1);
    if (name.find_first_not_of('.') == std::string::npos)
        return {};
    return name;
}

std::string lf_percentEncoded(const std::string& text)
{
    std::string encoded;
    for (const char c : text) {
        // Made unsigned first, as a plain char above 127 may be negative and would be formatted
        // with a minus sign. A blank becomes "%20", and a two-byte UTF-8 letter gives two such
        // groups.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved)
            encoded += c;
        else
            encoded += fmt::format("%{:02X}", byte);
    }
    return encoded;
}

std::optional<ArchivedAirport> lf_linkSimaddon(const std::string& icao)
{
    // The count of 0 is never weighed against the scenery's stands, because lf_generateDecision
    // leaves this publisher out of that comparison.
    if (dbaseSimaddons.contains(icao))
        return ArchivedAirport{fmt::format("archive/{}/{}", kSimaddonPublisher, lf_icaoXml(icao).string()), 0};
    gf_scanLog(fmt::format("{} does not exist as simaddon", icao));
    return std::nullopt;
}

std::optional<ArchivedAirport> lf_linkThirdparty(const std::string& publisher, const std::string& icao)
{
    const std::optional<std::string> path = gf_thirdpartyArchivePath(publisher, icao);
    if (!path) {
        gf_scanLog(fmt::format("thirdparty publisher '{}' gives no folder name, {} is not linked", publisher, icao));
        return std::nullopt;
    }
    int count = 0;
    for (const ThirdpartyAirports& entry : dbaseThirdparties) {
        // The search goes on after a miss, so a publisher listed in several entries is looked up
        // in all of them.
        if (entry.pub != publisher)
            continue;
        const thirdpartyEntryMatches matches{publisher, icao, count};
        if (std::find_if(entry.arpts.begin(), entry.arpts.end(), matches) != entry.arpts.end())
            return ArchivedAirport{*path, count};
    }
    gf_scanLog(fmt::format("thirdparty {} {} does not exist", publisher, icao));
    return std::nullopt;
}

} // namespace

std::optional<ArchivedAirport> gf_archivedSceneryAirport(const std::string& icao, const std::string& publisher)
{
    if (publisher.empty())
        return std::nullopt;
    return lf_isSimaddon(publisher) ? lf_linkSimaddon(icao) : lf_linkThirdparty(publisher, icao);
}

std::string gf_publisherFromFileName(const fs::path& path)
{
    // This test comes first, so "ORBX" in the path, in upper or lower case, outweighs any other
    // publisher the path may name.
    if (gf_containsNoCase(path, "ORBX")) {
        gf_scanLog(fmt::format("from filename => publisher {}", kSimaddonPublisher));
        return kSimaddonPublisher;
    }
    return gf_publisherInPath(path).value_or("");
}

std::optional<std::string> gf_thirdpartyArchivePath(const std::string& publisher, const std::string& icao)
{
    const std::string folder = lf_publisherFolderName(publisher);
    if (folder.empty())
        return std::nullopt;
    // Only the folder is encoded: publisher "Blue Sky" and airport "LEAB" give
    // "archive/thirdparty/Blue%20Sky/LEAB.xml".
    return fmt::format("archive/thirdparty/{}/{}", lf_percentEncoded(folder), lf_icaoXml(icao).string());
}

// Returns true when the archive has the airport. bglPath and publisher are set even when it
// returns false, because lf_writeGeneratedAirport later picks the folder by the publisher.
bool lf_linkToArchive(AirportFileData& airport, std::int32_t& archivedCount, const fs::path& bgl,
                      const ArchiveLookup& lookup)
{
    archivedCount = 0;
    airport.bglPath = path_to_utf8(bgl);
    airport.publisher = gf_publisherFromFileName(bgl);
    if (airport.publisher.empty())
        return false;
    const std::optional<ArchivedAirport> archived = lookup(airport.icao, airport.publisher);
    if (!archived)
        return false;
    archivedCount = archived->parkingCount;
    {
        // Held for the write alone and released before the log lines.
        std::lock_guard lock(lf_writeMutex(airport.icao));
        const std::string line = gf_isValidUtf8(archived->archivePath) ? archived->archivePath
                                                                       : gf_toValidUtf8(archived->archivePath);
        // The answer is not used: a file of the user's stays in place, and the airport still
        // counts as linked.
        gf_writeScanFile(lf_userFolder(airport.publisher) / lf_icaoTxt(airport.icao), line + "\n");
    }
    if (lf_isSimaddon(airport.publisher))
        gf_scanLog(fmt::format("{} airport {} linked to {}", kSimaddonPublisher, airport.icao, archived->archivePath));
    else
        gf_scanLog(fmt::format("thirdparty airport {} linked to {}", airport.icao, archived->archivePath));
    return true;
}

bool lf_generateDecision(const AirportFileData& airport, bool linked, std::int32_t archivedCount)
{
    const auto stands = static_cast<long long>(airport.stands.size());
    // The scenery must have strictly more stands: 14 against 10 archived generates a file, 10
    // against 10 does not.
    const bool moreThanArchived = stands > archivedCount && !lf_isSimaddon(airport.publisher);
    if (moreThanArchived)
        gf_scanLog(
            fmt::format("{}{} has {} parkpos while archived one has {}", "===> ", airport.icao, stands, archivedCount));
    return !linked || moreThanArchived;
}

// Writes nothing for an airport without stands. Otherwise it sorts the airport's own stand list by
// name, builds the text and stores it in the publisher's user folder.
void lf_writeGeneratedAirport(AirportFileData& airport, std::int32_t helipadCounter, int simNumber)
{
    const auto n = static_cast<long long>(airport.stands.size());
    if (n == 0)
        return;
    const fs::path& folder = lf_userFolder(airport.publisher);
    std::string helipads;
    if (helipadCounter >= 2) {
        // The counter runs one ahead of the number of helipads: 3 means 2 helipads, and 1 means
        // none.
        const int h = helipadCounter - 1;
        helipads = fmt::format(", of which {} helipad{}", h, gf_plural(h));
    }
    const fs::path name = lf_icaoXml(airport.icao);
    gf_scanLog(fmt::format("Generated {}: {} position{}{}", name.string(), n, gf_plural(n), helipads));
    std::sort(airport.stands.begin(), airport.stands.end(),
              [](const FullStand& a, const FullStand& b) { return a.stand.name < b.stand.name; });
    const fs::path target = folder / name;
    bool written = false;
    std::string text;
    if (gf_airportFileText(airport, kApfGenerated, simNumber, text)) {
        // A file the scan copies for learning is kept as it is on disk, so that the copy need not read it.
        const bool copied = !lf_isSimaddon(airport.publisher) && gf_isRtAirport(airport.icao);
        std::string onDisk;
        // Covers creating the folder, the write and the handing over of the copy, so the kept
        // bytes match the file even if another task decodes the same airport.
        std::lock_guard lock(lf_writeMutex(airport.icao));
        if (!fs::is_directory(folder))
            fs::create_directories(folder);
        // The bytes are asked for only when a copy is kept. They can differ from text in the date,
        // when an unchanged file was left in place.
        written = gf_writeScanFile(target, text, copied ? &onDisk : nullptr);
        if (written && copied)
            gf_keepGeneratedCopy(target, std::move(onDisk));
    }
    // Reached when the text could not be built, the write failed or a file of the user's holds the
    // name.
    if (!written)
        gf_scanLog(fmt::format("{}Generating {} did not succeed", "===> ", path_to_utf8(target)));
}

// The lookup is moved into the link callback and simNumber is copied into the other, so the
// handlers do not depend on this call's arguments staying alive.
BglAirportHandlers gf_sceneryHandlers(int simNumber, ArchiveLookup lookup)
{
    BglAirportHandlers handlers;
    handlers.link = [lookup = std::move(lookup)](AirportFileData& airport, std::int32_t& archivedCount,
                                                 const fs::path& bgl) {
        return lf_linkToArchive(airport, archivedCount, bgl, lookup);
    };
    handlers.decide = [simNumber](AirportFileData& airport, bool linked, std::int32_t archivedCount,
                                  std::int32_t helipadCounter) {
        // The log line about extra stands is written while deciding, so it comes before the one
        // about the generated file.
        if (lf_generateDecision(airport, linked, archivedCount))
            lf_writeGeneratedAirport(airport, helipadCounter, simNumber);
    };
    return handlers;
}

void lf_processBGLfile(const fs::path& path, int simNumber)
{
    // Leaves the lookup to the declared default; a caller with a lookup of its own uses
    // gf_sceneryHandlers directly.
    gf_decodeBglFile(path, gf_sceneryHandlers(simNumber));
}

} // namespace qrv
