// IVAO model-matching sets: the type from the folder name, the airline from the title, no cargo.
#include "liveries/ivao.h"

#include <array>
#include <fmt/format.h>
#include <string_view>

#include "dbase/dbase_queries.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/text_file.h"
#include "liveries/cfg_file_scan.h"
#include "liveries/cfg_keys.h"
#include "liveries/cfg_section.h"
#include "liveries/scan_reports.h"

namespace qrv {

namespace {

// Builds livery records from aircraft.cfg files whose folder names carry the aircraft type. The
// type is settled from the path before the file is opened, so a path without a usable type costs
// no read. The lines are then checked for their numbering and split, and each section is read key
// by key, tested against the disk and given an airline from its title or, failing that, from its
// registration. Titles are claimed through lf_newLiveryData, in the same set the regular scan
// uses. A record with an empty airl stands for a dropped section throughout.
constexpr std::string_view kTypeFolderPrefix = "IVAO_";

// Raw type -> how many characters to drop; the first entry that applies wins, letter case exact.
struct Shortening {
    std::string_view rawType;
    // Must not exceed the length of rawType, as it is subtracted from it.
    std::size_t drop;
};
// The whole raw type has to match: "B744F" becomes "B744", "T154B2" becomes "T154" and each GLID_
// entry becomes "GLID".
constexpr std::array kShortenings{
    Shortening{"B744F", 1},    Shortening{"T154M", 1},    Shortening{"T154B2", 2},   Shortening{"GLID_SH", 3},
    Shortening{"GLID_A13", 4}, Shortening{"GLID_A25", 4}, Shortening{"GLID_KA6", 4}, Shortening{"GLID_KA8", 4},
    Shortening{"GLID_L13", 4},
};

bool lf_isSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool lf_hasLineBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The raw type of ".+<sep>IVAO_MTL<sep>IVAO_(\w+)<sep>aircraft.cfg" (any letter case, either separator);
// "" on no match.
std::string lf_ivaoRawType(std::string_view text)
{
    constexpr std::string_view kFile = "aircraft.cfg";
    constexpr std::string_view kSet = "IVAO_MTL";
    // The extra byte guarantees room for a separator, so the subtraction for end cannot wrap below
    // zero.
    if (text.size() < kFile.size() + 1 || !gf_asciiEqualsNoCase(text.substr(text.size() - kFile.size()), kFile)) {
        return {};
    }
    std::size_t end = text.size() - kFile.size() - 1; // the separator before the file name
    if (!lf_isSeparator(text[end])) {
        return {};
    }
    // The path is taken apart from its right end. For "x/IVAO_MTL/IVAO_B738/aircraft.cfg", end is
    // 20 and start stops at 11, which cuts out "IVAO_B738".
    std::size_t start = end;
    while (start > 0 && !lf_isSeparator(text[start - 1])) {
        --start;
    }
    const std::string_view typeFolder = text.substr(start, end - start);
    // A start of 0 means no folder stands above this one. The size test asks for at least one
    // character after the prefix, so a plain "IVAO_" folder fails.
    if (start == 0 || typeFolder.size() <= kTypeFolderPrefix.size() ||
        !lf_startsWithNoCase(typeFolder, kTypeFolderPrefix)) {
        return {};
    }
    const std::string_view rawType = typeFolder.substr(kTypeFolderPrefix.size());
    for (char c : rawType) {
        if (!lf_isRegexWord(c)) {
            return {};
        }
    }
    end = start - 1; // the separator before the type folder
    // Room is needed for the set folder's 8 bytes, a separator and at least one byte before it. In
    // the example end is now 10, just enough. The size test must come first, because the index
    // arithmetic after it relies on it.
    if (end < kSet.size() + 2 || !gf_asciiEqualsNoCase(text.substr(end - kSet.size(), kSet.size()), kSet) ||
        !lf_isSeparator(text[end - kSet.size() - 1])) {
        return {};
    }
    // The ".+" at the front of the pattern does not span line breaks, though a file name may hold
    // them.
    if (lf_hasLineBreak(text.substr(0, end - kSet.size() - 1))) {
        return {};
    }
    return std::string(rawType);
}

// A bracket anywhere in the line counts, not just at its start. Numbered headers never get this
// far, as the splitter tests for them first.
bool lf_opensAnySection(const std::string& line)
{
    return line.find('[') != std::string::npos;
}

// Has no airline field: that comes from the title or the registration once all lines are read.
struct IvaoFields {
    std::string title;
    std::string parkingTypes;
    std::string atcId;
    std::string model;
    std::string sim;
    std::string texture;
};

// false: the section is rejected (its report line is written).
bool lf_ivaoSectionLine(const std::string& line, IvaoFields& f, const std::string& header,
                        const std::filesystem::path& folder)
{
    if (f.title.empty()) {
        if (lf_readTitle(line, f.title)) {
            return true;
        }
    } else {
        std::string again;
        if (lf_readTitle(line, again)) {
            lf_addIncompleteFltsimSection(folder.string() + " " + header + " has more than one title key");
            return false;
        }
    }
    if (f.parkingTypes.empty()) {
        // Read so that a second such line can reject the section; the value itself does not affect
        // the record.
        if (lf_readAtcParkingTypes(line, f.parkingTypes)) {
            gf_trimCommaList(f.parkingTypes);
            f.parkingTypes = gf_asciiUpper(std::move(f.parkingTypes));
            return true;
        }
    } else if (lf_hasAtcParkingTypesKey(line)) {
        lf_addIncompleteFltsimSection(folder.string() + " " + header + " has more than one atc_parking_types key");
        return false;
    }
    if (f.atcId.empty()) {
        std::string value;
        if (lf_readAtcId(line, value)) {
            std::string registration;
            // The value is checked whole: unlike in the regular scan, nothing after a semicolon is
            // cut off first. An invalid value is reported, but the section goes on without a
            // registration.
            if (lf_validAtcId(value, registration)) {
                f.atcId = std::move(registration);
            } else {
                lf_addIncompleteFltsimSection(fmt::format("invalid atc_id={} in {}", value, f.title));
            }
            return true;
        }
    } else if (lf_hasAtcIdKey(line)) {
        lf_addIncompleteFltsimSection(fmt::format("{}, {}, has more than one atc_id key", folder.string(), header));
        return false;
    }
    if (f.model.empty() && lf_readModel(line, f.model)) {
        return true;
    }
    if (f.sim.empty() && lf_readSim(line, f.sim)) {
        return true;
    }
    if (f.texture.empty()) {
        lf_readTexture(line, f.texture);
    }
    return true;
}

LiveryData lf_ivaoRecord(std::uint32_t ordinal, const std::string& airline, const std::string& type,
                         const IvaoFields& f, const std::string& header, const std::filesystem::path& folder)
{
    // The fixed 1 marks each record as a passenger livery. A taken title gives an empty record,
    // which is passed on for the caller to drop.
    LiveryData record = lf_newLiveryData(ordinal, airline, type, 1, f.title, f.atcId);
    if (record.airl.empty()) {
        lf_addIncompleteFltsimSection(folder.string() + " " + header + " title already exists: " + f.title);
    }
    return record;
}

std::list<LiveryData> lf_scanIvaoFile(std::uint32_t ordinal, const std::filesystem::path& path)
{
    const std::string type = lf_ivaoModelFromPath(path);
    if (type.empty()) {
        return {};
    }
    const std::filesystem::path folder = path.parent_path();
    // Must outlive the lines reference below, which points into its buffer.
    const ThreadLines threadLines;
    std::vector<std::string>& lines = threadLines.lines();
    if (!lf_readCfgForTask(CfgTask::ivao, path, lines)) {
        return {};
    }
    if (!lf_checkFltsimNumbers(lines, path)) {
        return {};
    }
    // Lives until the sections are done, so folders shared by several of them are looked up once.
    const SectionPathCache pathCache;
    return lf_ivaoFltSimSections(ordinal, lines, type, path, folder);
}

} // namespace

std::string lf_ivaoShortenedType(const std::string& rawType)
{
    // A lower-case w at the end goes first, and the table is then not consulted: "B738w" gives
    // "B738", while "B744Fw" gives "B744F". An upper-case W stays.
    if (!rawType.empty() && rawType.back() == 'w') {
        return rawType.substr(0, rawType.size() - 1);
    }
    for (const Shortening& s : kShortenings) {
        if (rawType == s.rawType) {
            return rawType.substr(0, rawType.size() - s.drop);
        }
    }
    return rawType;
}

std::string lf_ivaoModelFromPath(const std::filesystem::path& path)
{
    const std::string rawType = lf_ivaoRawType(path.native());
    if (rawType.empty()) {
        // No code could be cut from the path, so blanks stand in its place in the report.
        lf_addInvalidModelCode("  ", path);
        return {};
    }
    // The shortening has to come first, because the check may report or correct the code it is
    // given.
    return lf_checkedAircraftType(lf_ivaoShortenedType(rawType), path);
}

// Takes the three word characters after the type, with or without blanks between: for type "B738",
// both "B738 KLM Royal" and "B738KLM" give "KLM". The type may differ in letter case, but the code
// is returned as written. What follows the third character is not tested, apart from line breaks.
std::string lf_ivaoAirlineInTitle(std::string_view title, std::string_view type)
{
    if (!lf_startsWithNoCase(title, type)) {
        return {};
    }
    std::size_t pos = type.size();
    while (pos < title.size() && lf_isRegexSpace(title[pos])) {
        ++pos;
    }
    // pos never passes the end of the title, so the subtraction cannot wrap; a title that ends
    // after the type stops here.
    if (title.size() - pos < 3) {
        return {};
    }
    for (std::size_t k = pos; k < pos + 3; ++k) {
        if (!lf_isRegexWord(title[k])) {
            return {};
        }
    }
    if (lf_hasLineBreak(title.substr(pos + 3))) {
        return {};
    }
    return std::string(title.substr(pos, 3));
}

std::list<LiveryData> lf_ivaoFltSimSections(std::uint32_t ordinal, const std::vector<std::string>& lines,
                                            const std::string& type, const std::filesystem::path& path,
                                            const std::filesystem::path& folder)
{
    std::list<LiveryData> result;
    lf_forEachFltsimSection(lines, lf_opensAnySection, [&](std::vector<std::string>& section) {
        LiveryData record = lf_procesIvaoFltSimSection(ordinal, section, type, path, folder);
        // Dropped sections have already written their report lines where they have one, so they
        // are left out here without another.
        if (!record.airl.empty()) {
            result.push_back(std::move(record));
        }
    });
    return result;
}

LiveryData lf_procesIvaoFltSimSection(std::uint32_t ordinal, std::vector<std::string>& section,
                                      const std::string& type, const std::filesystem::path& path,
                                      const std::filesystem::path& folder)
{
    lf_dropTrailingComments(section);
    if (section.empty()) {
        return {};
    }
    const std::string header = section.front();
    IvaoFields f;
    for (const std::string& line : section) {
        if (!lf_ivaoSectionLine(line, f, header, folder)) {
            // Returns before any folder test, so a rejected section costs no file access and takes
            // no title.
            return {};
        }
    }
    const std::filesystem::path modelFolder = lf_inFolder(folder, "model." + f.model);
    const std::filesystem::path airFile = lf_inFolder(folder, f.sim + ".air");
    const std::filesystem::path textureFolder = lf_inFolder(folder, "texture." + f.texture);
    // Tests in order and stops at the first path that fails, so the report names exactly that one.
    // The pointer refers to one of the three locals above.
    const std::filesystem::path* missing = !lf_isDirectory(modelFolder) ? &modelFolder
                                           : !lf_isRegularFile(airFile)  ? &airFile
                                           : !lf_isDirectory(textureFolder) ? &textureFolder
                                                                            : nullptr;
    if (missing != nullptr) {
        lf_addIncompleteFltsimSection(missing->string() + " " + header + " does not exist");
        return {};
    }
    if (f.title.empty()) {
        lf_addIncompleteFltsimSection(folder.string() + " " + header + " misses title");
        return {};
    }
    if (lf_isDontUseTitle(f.title)) {
        return {};
    }
    const std::string airline = lf_ivaoAirlineInTitle(f.title, type);
    // A code in the title decides alone: if it is no known airline, the section is dropped, even
    // when its registration could have named one.
    if (!airline.empty()) {
        if (!gf_isIcaoAirline(airline)) {
            lf_addInvalidAirlineCode(airline, path, header);
            return {};
        }
        if (airline == kGenericAirline) {
            // Liveries of the generic airline are kept without a registration.
            f.atcId.clear();
        }
        return lf_ivaoRecord(ordinal, airline, type, f, header, folder);
    }
    // Without a code in the title, only the registration can give the airline. Unlike the regular
    // scan, there is no fall-back to a private airline here, so a section with neither is dropped.
    if (f.atcId.empty()) {
        lf_addIncompleteFltsimSection(folder.string() + " " + header + " misses airlinecode in title: " + f.title +
                                      ", and no regcode");
        return {};
    }
    const std::optional<DbaseRecord> record = gf_dbaseRecord(f.atcId);
    // A data base entry without an airline tells nothing about the airline.
    if (!record || record->airl.empty()) {
        lf_addIncompleteFltsimSection(folder.string() + " " + header + " misses airlinecode in title: " + f.title +
                                      ", and regcode unknown " + f.atcId);
        return {};
    }
    return lf_ivaoRecord(ordinal, record->airl, type, f, header, folder);
}

std::list<LiveryData> lf_searchLiveriesinIVAOFile(std::uint32_t ordinal, std::filesystem::path path)
{
    // Declared before the try block so that it ends last: the worker is counted until its
    // exception has been logged.
    WorkerCountGuard countGuard;
    try {
        return lf_scanIvaoFile(ordinal, path);
    } catch (const std::exception& e) {
        gf_log("! Exception in lf_searchLiveriesinIVAOFile {}: {}", lf_pathUtf8(path), e.what());
        // Passed on after logging, so whoever waits for the task still learns that it failed.
        throw;
    } catch (...) {
        gf_log("! Unknown exception in lf_searchLiveriesinIVAOFile {}", lf_pathUtf8(path));
        throw;
    }
}

} // namespace qrv
