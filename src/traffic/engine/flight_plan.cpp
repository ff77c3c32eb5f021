// Flight plans, remembered and failed liveries, unmatched aircraft.
//
// A flight plan as written (LF line ends, an empty last line):
//   <?xml version="1.0" encoding="UTF-8"?>
//   <SimBase.Document Type="AceXML" version="4,3">
//   <FlightPlan.FlightPlan>
//   <FPType>IFR</FPType>
//   <DepartureID>LHR</DepartureID>
//   <DestinationID>ZRH</DestinationID>
//   </FlightPlan.FlightPlan>
//   </SimBase.Document>
#include "traffic/engine/flight_plan.h"

#include "foundation/error.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/stop.h"
#include "foundation/window_state.h"

#include <fmt/format.h>

#include <fstream>
#include <system_error>

namespace qrv {

// Builds, writes and deletes one flight plan file per simulator object, and keeps the shared
// record of failed liveries and unmatched aircraft. gf_createFlightPlanFolder has to run first,
// because path building and removal both use the folder it stores. A failed title put into
// notCreatedLiveries takes effect later: the next gf_rememberedLivery call for a hexid holding
// that title drops the entry. The containers are used without locks.
std::filesystem::path g_flightPlanFolder;
// The views own no text, so an entry must go before the text it points into does.
std::unordered_map<std::uint32_t, std::string_view> liveryByHexid = [] {
    std::unordered_map<std::uint32_t, std::string_view> m;
    m.max_load_factor(1.0f);
    return m;
}();
std::unordered_set<std::string> notCreatedLiveries;
std::unordered_set<std::string> notCreatedAircraft;
std::unordered_set<std::string> unmatchedAircraft;

namespace {

constexpr const char* kTooManyFailed = "There are too many liveries that could not be created!";

bool lf_isIfr(AcCategory category)
{
    return category == AcCategory::Buzjets || category == AcCategory::Large || category == AcCategory::Heavy;
}

// The airport code as XML text: the five special characters escaped; nothing for a control character,
// which XML cannot carry at all (the feed's codes are plain letters and digits).
std::optional<std::string> lf_xmlText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, a byte from 0x80 up would be negative and fail the test below; as
        // unsigned it passes through unchanged.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F)
            return std::nullopt;
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += ch;
        }
    }
    return out;
}

} // namespace

void gf_createFlightPlanFolder()
{
    // Set before the folder exists and kept even if creation fails; writes into it then return
    // false.
    g_flightPlanFolder = g_dataFolder / kFlightPlanFolderName;
    std::error_code ec;
    // Creates the last level only, so g_dataFolder must already exist. With the error_code
    // overload a failure is logged instead of thrown.
    std::filesystem::create_directory(g_flightPlanFolder, ec);
    if (ec)
        gf_log("gf_createFlightPlanFolder: {}", ec.message());
}

std::filesystem::path gf_flightPlanPath(std::uint32_t oid)
{
    return g_flightPlanFolder / fmt::format("{}.pln", oid);
}

std::optional<std::string> gf_flightPlanText(const AcInfo& ac)
{
    const auto orig = lf_xmlText(ac.orig);
    const auto dest = lf_xmlText(ac.dest);
    // An empty code is not refused: it yields an empty element.
    if (!orig || !dest)
        return std::nullopt;
    return fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<SimBase.Document Type=\"AceXML\" version=\"4,3\">\n"
                       "<FlightPlan.FlightPlan>\n"
                       "<FPType>{}</FPType>\n"
                       "<DepartureID>{}</DepartureID>\n"
                       "<DestinationID>{}</DestinationID>\n"
                       "</FlightPlan.FlightPlan>\n"
                       "</SimBase.Document>\n\n",
                       lf_isIfr(ac.category) ? "IFR" : "VFR", *orig, *dest);
}

bool gf_writeFlightPlan(const std::filesystem::path& path, const AcInfo& ac)
{
    // The text is built before the file is opened, so a refused code leaves an existing file
    // untouched.
    const auto text = gf_flightPlanText(ac);
    if (!text) {
        gf_log("gf_writeFlightPlan: {} has an origin or destination that is not plain text",
               csText(ac));
        return false;
    }
    // Binary mode keeps the LF line ends on Windows too.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        return false;
    out << *text;
    // Buffered output may fail only when it reaches the disk, so the result is read after flush
    // and close. A false here can leave a partial file behind.
    out.flush();
    out.close();
    return !out.fail();
}

void gf_removeFlightPlanFolder()
{
    // Empty means the folder was never set up in this run.
    if (g_flightPlanFolder.empty())
        return;
    // Only ever the program's own folder: whatever else the path may have become, nothing is removed.
    if (g_flightPlanFolder != g_dataFolder / kFlightPlanFolderName) {
        gf_log("gf_removeFlightPlanFolder: {} is not the flight plan folder, left alone",
               g_flightPlanFolder.string());
        return;
    }
    std::error_code ec;
    std::filesystem::remove_all(g_flightPlanFolder, ec);
    if (ec)
        gf_log("gf_removeFlightPlanFolder: {}", ec.message());
}

std::optional<std::string_view> gf_rememberedLivery(std::uint32_t hexid)
{
    const auto it = liveryByHexid.find(hexid);
    if (it == liveryByHexid.end())
        return std::nullopt;
    // Failures are recorded by title, not hexid, so one failure invalidates each aircraft
    // remembering that title, at its next lookup.
    if (notCreatedLiveries.contains(std::string(it->second))) {
        liveryByHexid.erase(it);
        return std::nullopt;
    }
    return it->second;
}

void gf_liveryCreateFailed(const AcInfo& ac)
{
    if (!gf_stopping())
        gf_setStatus(fmt::format("{} '{}' could not be created by your Sim!", ac.cs, ac.title), true);
    // A set ignores repeats, so the limit counts different titles: 19 failed titles pass, the 20th
    // throws. Both sets are filled before the throw.
    notCreatedLiveries.emplace(ac.title);
    notCreatedAircraft.insert(ac.type + " " + ac.airl);
    if (notCreatedLiveries.size() >= kMaxNotCreatedLiveries) {
        gf_log("\n{}Error 81, {}\n", "===> ", kTooManyFailed);
        throw UserErrorException(81, fmt::format("{}, see Log.txt", kTooManyFailed));
    }
}

void gf_logUnmatched()
{
    if (unmatchedAircraft.empty())
        return;
    gf_log("\nNo match found for:");
    // The order of the lines is the set's hash order, not the order of insertion.
    for (const auto& entry : unmatchedAircraft)
        gf_log(entry);
    gf_log("");
}

void gf_clearUnmatched()
{
    unmatchedAircraft.clear();
}

} // namespace qrv
