/*
 * Works out where a learned file lies and lays its content over the stand table. The park
 * airport's stands must already be loaded when lf_readLearned runs, because an ordinary learned
 * entry is matched to a table stand by name and dropped if there is none. After the header check
 * the airport's parameters are applied, and then the file either replaces the table (handmade) or
 * goes entry by entry through lf_applyLearnedStands. g_handmade records which way was taken, and
 * saving later depends on it.
 */
#include "airports/learned_files.h"

#include "airports/airport_file.h"
#include "airports/airport_lookup.h"
#include "airports/airport_settings.h"
#include "airports/apf_state.h"
#include "foundation/files.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/version.h"
#include "foundation/window_state.h"
#include "foundation/xml_conventions.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <optional>

namespace qrv {

namespace fs = std::filesystem;

namespace {

// Files below this version still give their radius and cargo corrections, but their options are
// skipped.
const VersionData kFirstCurrentVersion{11, 10, 0};
// Written with '\' because gf_learnedPath turns every '/' into '\' before it compares.
constexpr std::string_view kArchiveThirdparty = "archive\\thirdparty\\";
constexpr std::string_view kLocalPrefix = "airports\\";
constexpr double kManualPositionEpsilon = 0.0001;
constexpr double kMaxRadiusMetres = 500.0;

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would match everywhere and the loop
// would not end.
std::string lf_replaceAll(std::string text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The names of a text whose names are separated by '\'.
fs::path lf_pathOf(std::string_view text)
{
    fs::path path;
    std::size_t start = 0;
    // Runs one step past the last character so that the final name, which has no '\' behind it, is
    // added too.
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\\') {
            // Empty names are skipped: a leading or doubled '\' adds nothing, and the result stays
            // relative.
            if (i > start)
                path /= fs::path(text.substr(start, i - start));
            start = i + 1;
        }
    return path;
}

// Matches ".." as a whole name between separators, so "a..b" passes. Expects '\' as the separator.
bool lf_namesDotDot(std::string_view text)
{
    return text == ".." || text.starts_with("..\\") || text.ends_with("\\..") ||
           text.find("\\..\\") != std::string_view::npos;
}

std::string lf_fileName(std::string_view text)
{
    const std::size_t slash = text.find_last_of('\\');
    return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

void lf_applyLearnedStands(const pugi::xml_document& doc, const fs::path& path, bool older)
{
    const pugi::xml_node parkpositions = gf_rootOrSelf(doc).child("parkpositions");
    for (const pugi::xml_node parkpos : parkpositions.children("parkpos")) {
        const std::string id = gf_trim(parkpos.attribute("id").as_string());
        // An entry without the manual mark corrects a stand that must exist; a manual one brings a
        // new stand, whose name must not be in the table yet.
        if (!parkpos.attribute("manual").as_bool()) {
            bool taken = false;
            // Ends at the first stand of that name; a second one with the same name is left alone.
            for (std::size_t i = 0; i < standTable.size() && !taken; ++i)
                taken = lf_applyLearnedStand(parkpos, id, older, i);
            if (!taken)
                gf_log("learned stand {} in {} not found?", id, path.string());
            continue;
        }
        const bool exists = std::any_of(standTable.begin(), standTable.end(),
                                        [&](const Stand& s) { return s.name == id; });
        if (exists) {
            gf_logError("manually created standid {} already exists in {}", id, path.string());
            continue;
        }
        const double lat = parkpos.attribute("latitude").as_double();
        const double lon = parkpos.attribute("longitude").as_double();
        const double radius = parkpos.attribute("radius").as_double();
        // Missing attributes read as 0. Both coordinates must be near zero to count as missing, so
        // a stand on the equator at longitude 10 is accepted.
        if ((std::abs(lat) <= kManualPositionEpsilon && std::abs(lon) <= kManualPositionEpsilon) || radius == 0.0) {
            gf_logError("manually created standid {} misses correct attributes in {}", id, path.string());
            continue;
        }
        // If gf_readParkpos adds nothing, the last entry is some other stand, which must not get
        // the manual mark.
        const std::size_t before = standTable.size();
        gf_readParkpos(parkpos, id, 0);
        if (standTable.size() > before)
            gf_standDetail(standTable.size() - 1).manual = true;
    }
}

} // namespace

std::string gf_trimBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::string gf_publisherFolderName(std::string_view publisher)
{
    std::string name(publisher);
    std::replace(name.begin(), name.end(), '/', ' ');
    std::replace(name.begin(), name.end(), '\\', ' ');
    name = gf_trimBlanks(name);
    // Tested after trimming, so " .. " is caught as well. As a folder name, dots could lead out of
    // the learned folder. An empty name skips this branch and is returned without a log line.
    if (!name.empty() && name.find_first_not_of('.') == std::string::npos) {
        gf_logError("Publisher '{}' names no folder: refused", publisher);
        return {};
    }
    return name;
}

fs::path gf_learnedFilePath(const std::string& icao, const std::string& publisher)
{
    // Compared exactly, including case: "Stock" would get a folder under "thirdparty".
    if (publisher == "stock" || publisher == "simaddon")
        return g_learnedFolder / publisher / gf_icaoXml(icao);
    const std::string folder = gf_publisherFolderName(publisher);
    if (folder.empty())
        return g_learnedFolder / "thirdparty" / gf_icaoXml(icao);
    return g_learnedFolder / "thirdparty" / folder / gf_icaoXml(icao);
}

fs::path gf_learnedPath(const std::string& parkFile, const std::string& publisher)
{
    if (parkFile.empty())
        return {};
    const std::string text = lf_replaceAll(parkFile, "/", "\\");
    gf_log(text);
    const std::string fileName = lf_fileName(text);
    // Also ends the search for a text that closes with '\', since its file name is empty.
    if (gf_asciiLower(fs::path(fileName).extension().string()) != ".xml")
        return {};
    // Must come before the joins below, which take names from this text and append them to the
    // learned folder.
    if (lf_namesDotDot(text)) {
        gf_logError("No learned file for '{}': it names \"..\"", parkFile);
        return {};
    }

    // The marker may stand anywhere in the text. For example,
    // "archive/thirdparty/Some%20Name/ABCD.xml" gives "thirdparty/Some Name/ABCD.xml" under the
    // learned folder; folders between the publisher and the file name are dropped.
    if (const std::size_t at = text.find(kArchiveThirdparty); at != std::string::npos) {
        const std::size_t start = at + kArchiveThirdparty.size();
        const std::size_t end = text.find('\\', start);
        if (end == std::string::npos)
            return {};
        const std::string folder = gf_publisherFolderName(lf_replaceAll(text.substr(start, end - start), "%20", " "));
        if (folder.empty())
            return {};
        return g_learnedFolder / "thirdparty" / folder / fileName;
    }
    if (!text.starts_with(kLocalPrefix))
        return {};
    const std::string rest = text.substr(kLocalPrefix.size());
    // Here the folder comes from the publisher argument, not from the path, and subfolders in the
    // path are ignored.
    if (rest.starts_with("my_thirdparty2024\\") || rest.starts_with("my_thirdparty\\")) {
        const std::string folder = gf_publisherFolderName(publisher);
        if (folder.empty())
            return {};
        return g_learnedFolder / "thirdparty" / folder / fileName;
    }
    // "stock\...", "my_simaddon\..." and any other folder (such as "my_ORBX\...") alike.
    return g_learnedFolder / lf_pathOf(rest);
}

// The call signs are not compared. Options for half-hours 10 to 12 and 12 to 14 share 12, so with
// the other fields equal they count as the same use.
bool lf_sameOption(const StandOption& added, const StandOption& existing)
{
    return added.day == existing.day && added.real == existing.real && added.reg == existing.reg &&
           added.airl == existing.airl && added.type == existing.type && (added.hh & existing.hh).any();
}

// True means the name matched, even if no correction was taken; the caller then stops looking.
bool lf_applyLearnedStand(const pugi::xml_node& parkpos, const std::string& id, bool older, std::size_t index)
{
    Stand& stand = standTable.at(index);
    if (stand.name != id)
        return false;
    StandDetail& detail = gf_standDetail(index);
    if (parkpos.attribute("radius_change").as_bool()) {
        const double metres = parkpos.attribute("radius").as_double();
        // The file gives metres and the table holds nautical miles, so the range is checked before
        // converting. A refused radius leaves the stand's own in place, and the rest of the entry
        // is still read.
        if (std::isfinite(metres) && metres > 0.0 && metres <= kMaxRadiusMetres) {
            stand.radius = metres * kNmPerMetre;
            detail.radiusChanged = true;
        } else {
            gf_logError("learned stand {}: radius {} out of range, not taken", id, metres);
        }
    }
    if (parkpos.attribute("cargo_change").as_bool()) {
        stand.cargo = parkpos.attribute("cargo").as_bool();
        detail.cargoChanged = true;
    }
    if (older)
        return true;
    // Numbering goes on from the last option, so 4 is followed by 5, and an empty list starts at
    // 1. Id 0 is kept out because gf_optionMatches treats such an option as not in use.
    std::int32_t nextId = detail.options.empty() ? 1 : detail.options.back().id + 1;
    for (const pugi::xml_node opt : parkpos.children("opt")) {
        const std::bitset<48> hh = gf_hours2bitset(opt.attribute("hh").as_string());
        // Without a half-hour an option could not overlap another, so lf_sameOption would not
        // recognise its duplicates.
        if (hh.none()) {
            gf_logError("empty bit set");
            continue;
        }
        OptionIdentity who = gf_readOptionIdentity(opt);
        StandOption o;
        o.airl = std::move(who.airl);
        o.type = std::move(who.type);
        o.reg = opt.attribute("reg").as_string();
        o.cs = std::move(who.cs);
        o.cs2 = std::move(who.cs2);
        o.hh = hh;
        o.id = nextId;
        o.day = opt.attribute("day").as_uint();
        // Marks the option as learned: lf_standsToSave drops those with 1 from a file that is not
        // handmade, so with 1 it would be lost at the next save.
        o.fromApf = 0;
        // A soft option gets 0 and is therefore passed over by gf_optionMatches, which asks for 1.
        o.real = opt.attribute("soft").as_bool() ? 0 : 1;
        o.cpl = opt.attribute("cpl").as_bool();
        // The list includes options added earlier in this loop, so repeats within the learned file
        // are dropped too.
        const bool known = std::any_of(detail.options.begin(), detail.options.end(),
                                       [&](const StandOption& e) { return lf_sameOption(o, e); });
        if (known)
            continue;
        detail.options.push_back(std::move(o));
        ++nextId;
    }
    return true;
}

void lf_readLearned(const fs::path& path, const std::string& airportName)
{
    try {
        pugi::xml_document doc;
        const pugi::xml_parse_result loaded = doc.load_file(path.c_str());
        if (!loaded) {
            gf_save1GenerationOf(path);
            gf_logError("{} found, but could not be loaded, saved as *.0.xml: {}", path.string(),
                        loaded.description());
            return;
        }
        gf_log("Read from learned airport file: '{}'", path.string());
        gf_flushLog();

        const std::optional<XmlMeta> meta = gf_readMeta(doc, true);
        if (!meta) {
            gf_logError("{}: no valid header, not applied", path.string());
            return;
        }
        const bool older = VersionData(meta->version) < kFirstCurrentVersion;
        if (older)
            gf_log("\nThis learned file was created with and older MRLB version than 11.10.0,\nAll flights will be "
                   "cleared, except for a handmade file\n");

        const std::string learnedName = gf_getStringParameter(doc, "airport_name").value_or("");
        // A different name only warns; the file is applied all the same.
        if (learnedName != airportName)
            gf_setStatus(fmt::format("Warning: learned file airport name: '{}' differs from archived file airport "
                                     "name: '{}'",
                                     learnedName, airportName),
                         true);

        // Done before the handmade branch returns, so both kinds of file set the airport's
        // parameters.
        gf_applyLearnedParameters(doc);

        // The parameter's presence decides, whatever its value. The table is emptied first because
        // this file holds the full set of stands, and the version check has no effect on this
        // branch.
        if (const std::optional<std::string> handmade = gf_getStringParameter(doc, "handmade")) {
            g_handmade = true;
            gf_clearStands();
            gf_readParkpositions(doc);
            gf_logIndented("{:24}: {}", "handmade", *handmade);
            return;
        }
        // Clears the mark a previous airport may have left; with it still set, lf_standsToSave
        // would write every stand instead of those that differ.
        g_handmade = false;
        lf_applyLearnedStands(doc, path, older);
    } catch (const std::exception& e) {
        gf_log("{}: {}", "lf_readLearned", e.what());
    }
}

} // namespace qrv
