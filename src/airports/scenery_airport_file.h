// Airport files from add-on scenery: each airport the scenery decoder accepts is linked to the maker's
// archive when the archive holds a file for it (a redirect file naming the archived file), and gets an
// airport file generated from its decoded stands when the archive holds none or one with fewer stands.
// Both go to "airports/my_ORBX" for the simaddon archive (scenery paths containing "ORBX") and to
// "airports/my_thirdparty" for every other publisher:
//
//   my_ORBX/LSZH.txt          archive/simaddon/LSZH.xml
//   my_thirdparty/LEAB.txt    archive/thirdparty/Some%20Publisher/LEAB.xml
//   my_thirdparty/LEAR.xml    the generated airport file
#pragma once

#include "airports/airport_file.h"
#include "airports/bgl_airport.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qrv {

inline const char* const kSimaddonPublisher = "simaddon";

// The archived file of a scenery airport: its path on the download site (below "/downloads/P3D/") and
// the number of parking positions it holds (0 when the archive does not say).
struct ArchivedAirport {
    std::string archivePath;
    std::int32_t parkingCount = 0;
};

// Is there an archive file for this airport of this publisher, and which?
using ArchiveLookup =
    std::function<std::optional<ArchivedAirport>(const std::string& icao, const std::string& publisher)>;

// The answer of the aircraft data base's lists: simaddon airports by their code, thirdparty airports by
// their publisher and code (with the archived file's parking count). A miss gives its scan log line.
std::optional<ArchivedAirport> gf_archivedSceneryAirport(const std::string& icao, const std::string& publisher);

// "simaddon" for a path containing "ORBX" (any letter case), else the first data-base publisher named in
// the path, else "".
std::string gf_publisherFromFileName(const std::filesystem::path& path);

// The thirdparty archive path of the publisher's airport: the publisher as one folder name, every byte
// but the unreserved ones (letters, digits, "-", ".", "_", "~") percent-encoded; none when the publisher
// gives no folder name.
std::optional<std::string> gf_thirdpartyArchivePath(const std::string& publisher, const std::string& icao);

// Sets the airport's scenery path and publisher and, when the archive holds the airport, writes its
// redirect file and the archived parking count; true when linked.
bool lf_linkToArchive(AirportFileData& airport, std::int32_t& archivedCount, const std::filesystem::path& bgl,
                      const ArchiveLookup& lookup);

// The write decision once the airport's stands are decoded: true when its airport file is to be generated
// (not linked, or a thirdparty airport with more stands than its archived file). Logs the parking count
// line for every airport with more stands than archived that is not simaddon.
bool lf_generateDecision(const AirportFileData& airport, bool linked, std::int32_t archivedCount);

// Writes the generated airport file (stands sorted by name) when there is at least one stand. A folder
// that cannot be made raises the file system's error.
void lf_writeGeneratedAirport(AirportFileData& airport, std::int32_t helipadCounter, int simNumber);

// The decoder's handlers of the add-on scan: link, decide, generate.
BglAirportHandlers gf_sceneryHandlers(int simNumber, ArchiveLookup lookup = gf_archivedSceneryAirport);

// The worker task of the add-on scan for one scenery file.
void lf_processBGLfile(const std::filesystem::path& path, int simNumber);

} // namespace qrv
