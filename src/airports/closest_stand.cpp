/*
 * Finds the nearest stand by reading the airport's file into a document of its own, so the shared
 * stand table plays no part. The resolved name decides the source: one beginning with "airports"
 * is looked up on disk, while others are fetched into the work file first. One pass over the
 * `parkpos` nodes then keeps the least distance, and a failure on the way gives kNoStandNm.
 */
#include "airports/closest_stand.h"

#include "airports/airport_lookup.h"
#include "foundation/log.h"
#include "foundation/xml_conventions.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <exception>
#include <filesystem>
#include <optional>

namespace qrv {

namespace fs = std::filesystem;

namespace {
// An archived file is fetched into this working file, removed again before the answer.
const fs::path kClosestStandWorkFile{"airport.xml"};
constexpr std::string_view kLocalPrefix = "airports";
} // namespace

double gf_readDestApfForClosestStand(const std::string& icao, LatLon position, std::string& standName)
{
    try {
        const std::string resolved = gf_resolveParkFile(icao);
        if (resolved.empty())
            return kNoStandNm;
        fs::path file;
        if (std::string_view(resolved).substr(0, kLocalPrefix.size()) != kLocalPrefix) {
            // A non-empty result means the fetch failed.
            if (!gf_downloadAirportFile(resolved, kClosestStandWorkFile).empty())
                return kNoStandNm;
            file = kClosestStandWorkFile;
        } else {
            const std::optional<fs::path> local = gf_localAirportPath(resolved);
            if (!local)
                return kNoStandNm;
            file = *local;
        }
        pugi::xml_document doc;
        if (!doc.load_file(file.c_str()))
            return kNoStandNm;

        // Starting at 100 makes the constant a limit too: a stand 100 nm away or farther leaves
        // standName as it was.
        double bestNm = kNoStandNm;
        const pugi::xml_node parkpositions = gf_rootOrSelf(doc).child("parkpositions");
        for (const pugi::xml_node parkpos : parkpositions.children("parkpos")) {
            const LatLon stand{parkpos.attribute("latitude").as_double(), parkpos.attribute("longitude").as_double()};
            const double d = gf_distanceNm(position, stand);
            // Strictly less, so the first of two equally distant stands keeps its place.
            if (d < bestNm) {
                bestNm = d;
                standName = parkpos.attribute("id").as_string();
            }
        }
        if (fs::exists(kClosestStandWorkFile))
            fs::remove(kClosestStandWorkFile);
        return bestNm;
    } catch (const std::exception& e) {
        gf_logError("{}: {}", "gf_readDestApfForClosestStand", e.what());
        return kNoStandNm;
    }
}

} // namespace qrv
