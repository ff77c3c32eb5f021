// One fltsim section to one livery record: duplicate keys, airline and its fall-backs, registration,
// the livery's folders, skipped and already taken titles.
#include "liveries/cfg_section.h"

#include <cerrno>
#include <fmt/format.h>
#include <system_error>

#include "dbase/dbase.h"
#include "dbase/dbase_queries.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "liveries/cfg_keys.h"
#include "liveries/scan_reports.h"

namespace qrv {

namespace {

// Collects the keys of one section line by line, then tests the result in a fixed order: folders,
// title, don't-use list, airline with its fall-backs, and last the claim on the title. The claim
// comes last because it cannot be undone: a section that fails earlier must not block another one
// with the same title. Claimed titles are shared by the worker threads under a mutex, while
// remembered path answers belong to one thread and live as long as its SectionPathCache. A section
// that fails gives an empty list.
constexpr std::size_t kMaxRegistrationLength = 12;

// The tested names are built from text in the cfg file, so an overlong or invalid name counts as a
// missing path and does not end the task.
bool lf_meansNotFound(const std::error_code& ec)
{
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
           ec == std::errc::filename_too_long || ec == std::errc::invalid_argument;
}

// Points to the innermost live cache of this thread, or is null when there is none and every test
// asks the file system. Being per thread, it needs no lock.
thread_local std::unordered_map<std::string, std::filesystem::file_type>* t_fileTypes = nullptr;

std::filesystem::file_type lf_fileType(const std::filesystem::path& path)
{
    if (t_fileTypes != nullptr) {
        if (const auto it = t_fileTypes->find(path.native()); it != t_fileTypes->end()) return it->second;
    }
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // Thrown before anything is stored, so a passing failure such as a denied access is never
    // remembered as an answer.
    if (ec && !lf_meansNotFound(ec)) {
        throw std::filesystem::filesystem_error("status", path, ec);
    }
    const std::filesystem::file_type type = ec ? std::filesystem::file_type::not_found : status.type();
    // Missing paths are remembered too, so a file whose sections name the same absent folder asks
    // for it once.
    if (t_fileTypes != nullptr) t_fileTypes->emplace(path.native(), type);
    return type;
}

// The working fields of one section.
struct SectionFields {
    std::string title;
    // Stays empty when there is no atc_parking_codes line and also when its code is unknown.
    std::string airline;
    std::string parkingTypes;
    // Stays empty for an invalid value and for a list of several registrations, so a later atc_id
    // line is read afresh.
    std::string atcId;
    std::string model;
    std::string sim;
    std::string texture;
};

// Next means the line is dealt with, whether or not it held a known key; Reject ends the section.
enum class LineResult { Next, Reject };

// Tries the keys in a fixed order and stops at the first one that takes the line. For the first
// four keys, a filled field switches from reading to looking for a duplicate, which rejects the
// section.
LineResult lf_sectionLine(const std::string& line, SectionFields& f, const std::string& header,
                          const std::filesystem::path& file, const std::filesystem::path& folder)
{
    // 1. title
    if (f.title.empty()) {
        if (lf_readTitle(line, f.title)) {
            return LineResult::Next;
        }
    } else {
        std::string again;
        if (lf_readTitle(line, again)) {
            lf_addIncompleteFltsimSection(fmt::format("{} {} has more than one title key", folder.string(), header));
            return LineResult::Reject;
        }
    }
    // 2. airline from atc_parking_codes
    if (f.airline.empty()) {
        const std::string codes = lf_atcParkingCodesValue(line);
        if (!codes.empty()) {
            // Only the first code of the list counts, and a fourth letter X or C is cut off:
            // "KLMC,BAW" gives "KLMC" and then "KLM". Other four-letter codes are looked up
            // unchanged.
            std::string airline = gf_trim(std::string_view(codes).substr(0, codes.find(',')));
            if (airline.size() == 4 && (airline[3] == 'X' || airline[3] == 'C')) {
                airline.resize(3);
            }
            if (dbaseIcaoAirlines.contains(airline)) {
                f.airline = std::move(airline);
                return LineResult::Next;
            }
            if (airline == "RFO") {
                // The field is filled although the section is rejected, which keeps
                // lf_processSection from also reporting a missing airline.
                f.airline = std::move(airline);
                return LineResult::Reject;
            }
            // An unknown code does not reject the section: the airline stays empty, the fall-backs
            // in lf_processSection get their turn, and a second atc_parking_codes line is read
            // instead of counting as a duplicate.
            lf_addInvalidAirlineCode(airline, file, header);
            return LineResult::Next;
        }
    } else if (lf_hasAtcParkingCodesKey(line)) {
        lf_addIncompleteFltsimSection(
            fmt::format("{} {} has more than one atc_parking_codes key", folder.string(), header));
        return LineResult::Reject;
    }
    // 3. parking types
    if (f.parkingTypes.empty()) {
        if (lf_readAtcParkingTypes(line, f.parkingTypes)) {
            gf_trimCommaList(f.parkingTypes);
            // Upper case is needed because the later search for "CARGO" is case-sensitive.
            f.parkingTypes = gf_asciiUpper(std::move(f.parkingTypes));
            return LineResult::Next;
        }
    } else if (lf_hasAtcParkingTypesKey(line)) {
        lf_addIncompleteFltsimSection(
            fmt::format("{} {} has more than one atc_parking_types key", folder.string(), header));
        return LineResult::Reject;
    }
    // 4. registration
    if (f.atcId.empty()) {
        std::string value;
        if (lf_readAtcId(line, value)) {
            // Drops a note after a semicolon before the check: "PH-BXA;note" becomes "PH-BXA".
            // Without a semicolon the whole value stays.
            value = value.substr(0, value.find(';'));
            std::string registration;
            if (lf_validAtcId(value, registration)) {
                f.atcId = std::move(registration);
            } else {
                // The title in this report is empty when the atc_id line stands above the title
                // line. The section goes on without a registration.
                lf_addIncompleteFltsimSection(fmt::format("invalid atc_id={} in: {}", value, f.title));
            }
            return LineResult::Next;
        }
    } else if (lf_hasAtcIdKey(line)) {
        lf_addIncompleteFltsimSection(fmt::format("{}, {}, has more than one atc_id key", folder.string(), header));
        return LineResult::Reject;
    }
    // 5. model, sim, texture: the first line of each counts, later ones are ignored
    if (f.model.empty() && lf_readModel(line, f.model)) {
        return LineResult::Next;
    }
    if (f.sim.empty() && lf_readSim(line, f.sim)) {
        return LineResult::Next;
    }
    if (f.texture.empty()) {
        lf_readTexture(line, f.texture);
    }
    return LineResult::Next;
}

std::list<LiveryData> lf_processSection(std::uint32_t ordinal, std::vector<std::string>& section,
                                        const std::string& fileType, const std::filesystem::path& file,
                                        const std::filesystem::path& folder)
{
    lf_dropTrailingComments(section);
    if (section.empty()) {
        return {};
    }
    // A copy, used in each report line to tell the sections of one file apart.
    const std::string header = section.front();
    SectionFields f;
    bool rejected = false;
    for (const std::string& line : section) {
        if (lf_sectionLine(line, f, header, file, folder) == LineResult::Reject) {
            rejected = true;
            break;
        }
    }
    // Comes before the test of rejected, so a section turned down before its airline line gets
    // this report as well. A section that later finds its airline through a fall-back gets it too.
    if (f.airline.empty()) {
        lf_addIncompleteFltsimSection(
            fmt::format("{} {} icao_airline is missing, or it has invalid info ", file.string(), header));
    }
    if (rejected) {
        return {};
    }
    // An absent or empty model key gives the folder "model.", and the texture works the same way.
    // The report below names the model folder whichever of the three paths failed.
    const std::filesystem::path modelFolder = lf_inFolder(folder, "model." + f.model);
    if (!lf_isDirectory(modelFolder) || !lf_isDirectory(lf_inFolder(folder, "texture." + f.texture)) ||
        !lf_isRegularFile(lf_inFolder(folder, f.sim + ".air"))) {
        lf_addIncompleteFltsimSection(modelFolder.string() + " or related path does not exist: " + header);
        return {};
    }
    if (f.title.empty()) {
        lf_addIncompleteFltsimSection(fmt::format("{} {} misses title", folder.string(), header));
        return {};
    }
    // Skipped without a report line, since leaving out these titles is intended.
    if (lf_isDontUseTitle(f.title)) {
        return {};
    }
    if (f.airline == kGenericAirline) {
        f.atcId.clear();
    }
    // With a registration, the data base may name the airline. If it does not, or if there is no
    // registration, a heavy type is reported and dropped, while other types become private;
    // without a registration, the title is then searched for one.
    if (f.airline.empty()) {
        const bool heavy = gf_aircraftCategory(fileType) == AcCategory::Heavy;
        if (!f.atcId.empty()) {
            const std::optional<DbaseRecord> record = gf_dbaseRecord(f.atcId);
            // A data base entry without an airline tells nothing about the airline.
            if (record && !record->airl.empty()) {
                f.airline = record->airl;
            } else if (heavy) {
                lf_addIncompleteFltsimSection(
                    fmt::format("'{}' '{}' has no airline and regcode not in dbase", folder.string(), header));
                return {};
            } else {
                f.airline = kPrivateAirline;
            }
        } else {
            if (heavy) {
                lf_addIncompleteFltsimSection(
                    fmt::format("'{}' '{}' has no airline and no regcode info", folder.string(), header));
                return {};
            }
            f.airline = kPrivateAirline;
            f.atcId = gf_regcodeInText(f.title).value_or("");
        }
    }
    const bool cargo = f.parkingTypes.find("CARGO") != std::string::npos;
    LiveryData record = lf_newLiveryData(ordinal, f.airline, fileType, cargo ? 0 : 1, f.title, f.atcId);
    // An empty airl is the sign that the title was already taken, which works because the airline
    // has been settled by this point.
    if (record.airl.empty()) {
        lf_addIncompleteFltsimSection(
            fmt::format("{} {} title '{}' already exists", folder.string(), header, f.title));
        return {};
    }
    std::list<LiveryData> result;
    result.push_back(std::move(record));
    return result;
}

} // namespace

void lf_dropTrailingComments(std::vector<std::string>& section)
{
    while (!section.empty()) {
        const std::string& last = section.back();
        // A line of blanks or a single "/" stops the loop, and comments between keys stay. From
        // "[fltsim.0]", "title=A", "", "//x" the first two lines remain.
        if (!last.empty() && !(last.size() >= 2 && last[0] == '/' && last[1] == '/')) {
            break;
        }
        section.pop_back();
    }
}

// Keeps the pointer of an enclosing cache so that the destructor can put it back. Caches must
// therefore end in reverse order on the thread that made them; an inner one starts empty.
SectionPathCache::SectionPathCache() : outer_(t_fileTypes)
{
    t_fileTypes = &types_;
}

SectionPathCache::~SectionPathCache()
{
    t_fileTypes = outer_;
}

bool lf_isDirectory(const std::filesystem::path& path)
{
    return lf_fileType(path) == std::filesystem::file_type::directory;
}

bool lf_isRegularFile(const std::filesystem::path& path)
{
    return lf_fileType(path) == std::filesystem::file_type::regular;
}

std::filesystem::path lf_inFolder(const std::filesystem::path& folder, const std::string& name)
{
    std::filesystem::path relative(name);
    // The "/" operator of paths drops its left side when the right side is absolute. A sim value
    // of "/b738" would otherwise give "/b738.air"; cutting the root keeps it below the folder.
    if (relative.has_root_path()) {
        relative = relative.relative_path();
    }
    return folder / relative;
}

std::list<LiveryData> lf_procesFltSimSection(std::uint32_t ordinal, std::vector<std::string>& section,
                                             const std::string& fileType, std::filesystem::path file,
                                             std::filesystem::path folder)
{
    try {
        return lf_processSection(ordinal, section, fileType, file, folder);
    } catch (const std::exception& e) {
        gf_log("Exception in lf_procesFltSimSection: {}, file: {}", e.what(), file.string());
        throw;
    }
}

// Insert tests and claims the title in one step under the lock, so of two workers with the same
// title exactly one gets a record.
LiveryData lf_newLiveryData(std::uint32_t ordinal, const std::string& airl, const std::string& type, int pax,
                            const std::string& title, const std::string& atcId)
{
    bool inserted = false;
    {
        std::lock_guard lock(scannedTitlesMutex);
        inserted = scannedTitles.insert(title).second;
    }
    if (!inserted) {
        return {};
    }
    return LiveryData{airl, type, title, atcId, ordinal, pax == 0};
}

// Walks the comma parts and leaves registration alone on failure. "PH-BXA" is returned,
// "PH-BXA,PH-BXB" is valid but gives "", and "PH-BXA," fails on its empty last part. Blanks inside
// a part count towards its length.
bool lf_validAtcId(const std::string& text, std::string& registration)
{
    if (text.empty()) {
        return false;
    }
    std::size_t parts = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view part =
            std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (part.empty() || part == " " || part.size() > kMaxRegistrationLength ||
            part.find('*') != std::string_view::npos) {
            return false;
        }
        ++parts;
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    registration = parts == 1 ? text : std::string();
    return true;
}

void lf_addInvalidAirlineCode(const std::string& code, const std::filesystem::path& file,
                              const std::string& headerLine)
{
    // The code is padded to 12 columns so that the file paths line up in the report.
    invalidAirlineCodes.add(fmt::format("{:12} in {} ", code, file.string()) + headerLine);
}

} // namespace qrv
