/*
 * Keeps the list of park airports in memory in step with the user's text file. A read rebuilds the
 * list from that file and then appends airports found in the third-party folder. Sorting by
 * distance or naming a destination decides which entry comes first, and a save merges that front
 * entry alone into the file. A changed front entry must therefore be saved before the next read,
 * which starts from an empty list. The check of the reserved stand runs such a read and carries a
 * changed stand over to the stand details.
 */
#include "airports/park_airports.h"

#include "airports/airports_table.h"
#include "airports/stand_services.h"
#include "airports/stands.h"
#include "foundation/durable_save.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/text_encoding.h"
#include "foundation/text_file.h"
#include "foundation/window_state.h"
#include "traffic/engine/stand_table.h"
#include "traffic/simconnect/sim_dispatch.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <optional>
#include <set>
#include <unordered_set>
#include <vector>

namespace qrv {

ParkAirportServices g_parkAirportServices;

namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "my_park_airports.txt";
// Applied to latitude and longitude separately; 1e-8 degrees of latitude is about a millimetre, so
// only an aircraft at rest stays within it.
constexpr double kSamePositionDeg = 1e-8;

// Empty until the first sort and after gf_forgetParkAirportsSortPosition, which forces the next
// call past the shortcut for an unmoved aircraft.
std::optional<LatLon> g_lastSortPosition;

std::vector<std::string> lf_splitAtCommas(const std::string& line)
{
    // Empty parts are kept, so there is one part more than there are commas: "EGLL,531" gives two,
    // "EGLL," gives "EGLL" and an empty text, and an empty line gives one empty part.
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto comma = line.find(',', start);
        parts.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

std::string lf_firstPart(const std::string& line)
{
    // Without a comma find returns npos, and substr then takes the whole line.
    return line.substr(0, line.find(','));
}

bool lf_inList(const std::string& icao)
{
    return std::any_of(parkAirports.begin(), parkAirports.end(),
                       [&icao](const ParkAirport& entry) { return entry.icao == icao; });
}

// The first stand of the table with that name, none when there is none.
StandDetail* lf_standDetailNamed(const std::string& name)
{
    // The two tables are parallel, index for index; the second bound keeps the result inside
    // standDetails should that table be the shorter one.
    for (std::size_t i = 0; i < standTable.size() && i < standDetails.size(); ++i)
        if (standTable[i].name == name)
            return &standDetails[i];
    return nullptr;
}

} // namespace

bool lf_readMyParkAirports()
{
    // Emptied before the file is opened: a missing file leaves just the third-party airports, and
    // an exception leaves whatever was added up to then, with false returned.
    parkAirports.clear();
    try {
        std::ifstream in(g_myParkAirportsPath, std::ios::binary);
        if (!in) {
            gf_log("{} not found", g_myParkAirportsPath.string());
        } else {
            std::vector<std::string> lines;
            gf_readAllLines(in, lines);
            // A code enters this set only after its airport was found, so the first usable line of
            // an airport wins and later ones are logged as double.
            std::unordered_set<std::string> taken;
            for (std::string& line : lines) {
                if (line.empty())
                    continue;
                // Stand names are UTF-8 everywhere else (airport files, the log, the panel): bytes of an
                // old code page in the user's file are read as code page 1252.
                if (!gf_isValidUtf8(line))
                    line = gf_toValidUtf8(line);
                const std::vector<std::string> parts = lf_splitAtCommas(line);
                // One comma at most is allowed: "EGLL,531" passes with two parts, "EGLL,531,x" has
                // three and is dropped.
                if (parts.size() >= 3) {
                    gf_logError("{}:{} wrong syntax, skipped", kFileName, line);
                    continue;
                }
                const std::string& code = parts[0];
                if (taken.contains(code)) {
                    gf_logError("{}:{} double, skipped", kFileName, code);
                    continue;
                }
                const Airport* airport = gf_findAirport(code);
                // An unknown code is missing from the list only. Its line stays in the file,
                // because a save carries over the lines of other airports.
                if (airport == nullptr) {
                    gf_setStatus(fmt::format("airport {} is unknown", code), true);
                    continue;
                }
                // The file holds no position, so it comes from the airports table; the distance
                // stays 0.0 until lf_sortParkAirports computes it.
                parkAirports.push_back(
                    ParkAirport{code, parts.size() == 2 ? parts[1] : std::string{}, {airport->lat, airport->lon}, 0.0});
                taken.insert(code);
            }
            if (!parkAirports.empty()) {
                const std::size_t n = parkAirports.size();
                gf_log("{} park airport{} read from '{}'", n, n == 1 ? "" : "s", kFileName);
                if (n > kManyParkAirports)
                    gf_setStatus(fmt::format("Warning: There are a lot of airports ({}), that will cost MRLB much "
                                             "cpu time and may cause stutters",
                                             n),
                                 true);
            }
        }
        // Runs after the user's lines, so an airport present in both keeps the user's entry and
        // its stand. It also runs when the file was not found.
        lf_addThirdpartyParkAirports();
        return true;
    } catch (const std::exception& e) {
        gf_logError("{}: {}", "lf_readMyParkAirports", e.what());
        return false;
    }
}

void lf_addThirdpartyParkAirports()
{
    // With the error_code overloads a missing or unreadable folder adds nothing instead of
    // throwing.
    std::error_code ec;
    if (!fs::is_directory(g_myThirdpartyFolder, ec))
        return;
    fs::directory_iterator it(g_myThirdpartyFolder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Separate from ec, so an entry whose type cannot be read is skipped without ending the
        // walk.
        std::error_code typeEc;
        if (!it->is_regular_file(typeEc))
            continue;
        // The file name without its last extension is taken as the airport code. Two files that
        // differ only in extension give one entry, as the second is already in the list.
        const std::string stem = it->path().stem().string();
        if (lf_inList(stem))
            continue;
        if (const Airport* airport = gf_findAirport(stem))
            parkAirports.push_back(ParkAirport{stem, {}, {airport->lat, airport->lon}, 0.0});
    }
}

void gf_saveMyParkAirport()
{
    if (parkAirports.empty())
        return;
    const ParkAirport& front = parkAirports.front();
    std::string newLine = front.icao;
    if (!front.reservedStand.empty()) {
        // Such a name would break the line it is written in: the airport is kept without it.
        if (front.reservedStand.find_first_of(",\r\n") != std::string::npos)
            gf_logError("{}: stand '{}' of {} has a comma or a line break, written without it",
                        kFileName, front.reservedStand, front.icao);
        else
            newLine += "," + front.reservedStand;
    }

    std::vector<std::string> lines;
    std::error_code ec;
    // Three outcomes follow: an absent file is started anew, a file that exists or cannot be
    // examined and does not open stops the save, and an opened file has its lines merged.
    const bool exists = fs::exists(g_myParkAirportsPath, ec);
    std::ifstream in(g_myParkAirportsPath, std::ios::binary);
    if ((exists || ec) && !in) {
        // Written from nothing, the user's other lines would be gone.
        gf_reportFailedSave(g_myParkAirportsPath, "it could not be read");
        return;
    }
    if (!in) {
        lines.push_back(newLine);
        gf_log("{} created with {}", kFileName, newLine);
    } else {
        gf_readAllLines(in, lines);
        // Closed before the file is replaced below, since Windows can refuse to replace a file
        // that is still open.
        in.close();
        // Only the code before the comma is compared, so the line "EGLL" is found and replaced by
        // "EGLL,531" instead of gaining a second entry.
        const auto it = std::find_if(lines.begin(), lines.end(), [&front](const std::string& line) {
            return !line.empty() && lf_firstPart(line) == front.icao;
        });
        if (it != lines.end()) {
            *it = newLine;
            gf_log("{}:{} updated stand", kFileName, newLine);
        } else {
            lines.push_back(newLine);
            gf_log("{}:{} new entry", kFileName, newLine);
        }
    }
    // std::unique drops only adjacent equals, so the sort has to come first. The file therefore
    // ends up in byte order, whatever order the user had.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    std::string content;
    for (const std::string& line : lines) {
        content += gf_isValidUtf8(line) ? line : gf_toValidUtf8(line);
        content += '\n';
    }
    // The user's list: a save killed or failed on the way leaves the old file whole.
    std::string error;
    if (!gf_replaceFileDurably(g_myParkAirportsPath, content, error))
        gf_reportFailedSave(g_myParkAirportsPath, error);
}

void lf_sortParkAirports(LatLon user)
{
    if (parkAirports.empty())
        return;
    if (g_lastSortPosition && std::abs(g_lastSortPosition->lat - user.lat) <= kSamePositionDeg &&
        std::abs(g_lastSortPosition->lon - user.lon) <= kSamePositionDeg) {
        // The order is kept, and just the front entry gets a fresh distance, which also fills in
        // one inserted there with 0.0.
        parkAirports.front().distanceNm = gf_distanceNm(parkAirports.front().position, user);
        return;
    }
    g_lastSortPosition = user;
    // A nearer airport must not push the destination from the front, so neither order nor
    // distances change while one is set.
    if (!DESTINATION.value().empty())
        return;
    for (ParkAirport& entry : parkAirports)
        entry.distanceNm = gf_distanceNm(entry.position, user);
    // Stable, so airports at the same distance do not swap places from one sort to the next.
    std::stable_sort(parkAirports.begin(), parkAirports.end(),
                     [](const ParkAirport& a, const ParkAirport& b) { return a.distanceNm < b.distanceNm; });
}

void gf_forgetParkAirportsSortPosition()
{
    g_lastSortPosition.reset();
}

void gf_setDestinationParkAirport(const std::string& icao, LatLon position)
{
    const auto it = std::find_if(parkAirports.begin(), parkAirports.end(),
                                 [&icao](const ParkAirport& entry) { return entry.icao == icao; });
    if (it != parkAirports.end()) {
        // Moves the entry to the front and shifts those before it back by one, keeping their
        // order: A B C with C chosen becomes C A B.
        std::rotate(parkAirports.begin(), it, it + 1);
        return;
    }
    // Has to precede the save, which writes whatever entry is at the front.
    parkAirports.insert(parkAirports.begin(), ParkAirport{icao, {}, position, 0.0});
    gf_saveMyParkAirport();
}

bool gf_checkReservedStand(bool apply, std::string& message)
{
    if (!lf_readMyParkAirports())
        return false;
    // The stand name means something only at its own airport, so the front entry must be the
    // current park airport before the name is looked up in the loaded stands.
    if (apply && g_userDataValid.load() && !g_parkAirportServices.parkingControlsLocked() && !parkAirports.empty() &&
        parkAirports.front().icao == parkAirport.icao) {
        std::string userStand;
        {
            std::lock_guard lock(g_mainWindow.statusMutex);
            userStand = g_mainWindow.userStand;
        }
        const std::string wanted = parkAirports.front().reservedStand;
        // An empty stand in the file is no change, so deleting it there does not lift a
        // reservation already made.
        if (userStand.empty() && !wanted.empty() && wanted != reservedStand) {
            message = fmt::format("reserved stand changed from '{}' to '{}'", reservedStand, wanted);
            // The old mark is found by name, so it has to be taken off before reservedStand is
            // overwritten; otherwise two stands would stay reserved.
            if (StandDetail* old = lf_standDetailNamed(reservedStand))
                old->reserved = false;
            reservedStand = wanted;
            g_parkAirportServices.clearReservedStand(reservedStand);
            if (StandDetail* now = lf_standDetailNamed(reservedStand))
                now->reserved = true;
            gf_repaintPanel();
        }
    }
    // Empty here means that nothing was taken over; a text the caller passed in is left alone.
    if (message.empty())
        message = "park airports and stands are okay";
    return true;
}

} // namespace qrv
