/*
 * Turns the parkpos elements of an airport file into stands, and stands back into XML. Reading
 * checks each id and number, builds the options and hands the finished stand to gf_appendStand.
 * Writing has two routes: a pugixml document, which serves every mode, and text put together by
 * hand, which gf_airportFileText uses for kApfGenerated; both have to give the same elements in
 * the same order. The shared g_handmade widens what either route writes. Angles and radii change
 * units here, since the file has degrees and metres while a stand being written holds radians and
 * nautical miles.
 */
#include "airports/airport_file.h"

#include "airports/apf_state.h"
#include "dbase/dbase_queries.h"
#include "foundation/error.h"
#include "foundation/geodesy.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/time_texts.h"
#include "foundation/version.h"
#include "foundation/xml_conventions.h"

#include <fmt/format.h>
#include <gsl/gsl>

#include <bitset>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace qrv {

namespace {

// A missing id and one that is blank after trimming share this error number.
constexpr int kParkposWithoutId = 93;
constexpr int kParkposIdTwice = 94;
// Room for this many ids before the set has to rehash; it is no limit.
constexpr std::size_t kParkposIdsReserve = 512;
// Beyond these a stand's number is nonsense, never a real stand.
constexpr double kMaxHeadingDeg = 360.0;
constexpr double kMaxRadiusMetres = 500.0;

const char* lf_boolText(bool value)
{
    return value ? "true" : "false";
}

// A number that is not finite or lies outside [min, max] costs the stand its entry.
bool lf_standNumberOk(const std::string& stand, const char* name, double value, double min, double max)
{
    // Both ends are allowed: a radius of 0 or 500 m passes, 500.1 m costs the stand.
    if (std::isfinite(value) && value >= min && value <= max)
        return true;
    gf_logError("Parking position '{}' skipped: {} {} out of range", stand, name, value);
    return false;
}

// "14:17" for one run, "10,11,14" otherwise; none for no half-hour at all.
std::optional<std::string> lf_hoursText(const std::bitset<48>& hh)
{
    if (auto run = gf_bitset2hours(hh))
        return run;
    // Without this test an empty set would come out of the loop as an empty text, and the reader
    // drops an option whose hh is empty.
    if (hh.none())
        return std::nullopt;
    std::string text;
    for (std::size_t n = 0; n < hh.size(); ++n) {
        if (!hh.test(n))
            continue;
        if (!text.empty())
            text += ',';
        text += fmt::format("{}", n);
    }
    return text;
}

// All values of a stand, converted to the units of the file: a heading of pi/2 becomes "90.0".
// lf_writeGeneratedText has the same names, order and formats, so a change here belongs there too.
void lf_appendFullAttributes(pugi::xml_node parkpos, const FullStand& s)
{
    gf_appendAttribute(parkpos, "latitude", fmt::format("{:.6f}", s.stand.lat));
    gf_appendAttribute(parkpos, "longitude", fmt::format("{:.6f}", s.stand.lon));
    gf_appendAttribute(parkpos, "heading", fmt::format("{:.1f}", s.stand.heading * kRad2Deg));
    gf_appendAttribute(parkpos, "radius", fmt::format("{:.1f}", s.stand.radius * kMetresPerNm));
    // A heli stand gets no cargo attribute and therefore reads back with cargo false, the value of
    // a missing attribute. In the same way heli and manual are written only when they are true.
    if (s.detail.heli)
        gf_appendAttribute(parkpos, "heli", "true");
    else
        gf_appendAttribute(parkpos, "cargo", lf_boolText(s.stand.cargo));
    gf_appendAttribute(parkpos, "ramp", lf_boolText(s.detail.ramp));
    if (s.detail.manual)
        gf_appendAttribute(parkpos, "manual", "true");
}

void lf_appendOptions(pugi::xml_node parkpos, const StandDetail& detail)
{
    for (const StandOption& o : detail.options) {
        // Id 0 keeps an option out of the file; the reader numbers its options from 1.
        if (o.id == 0)
            continue;
        // The hours are made before the element, so an option without any half-hour leaves no
        // empty opt behind.
        const std::optional<std::string> hours = lf_hoursText(o.hh);
        if (!hours) {
            gf_logError("bit set problem: {} {} {}", o.reg, o.cs, fmt::format("{:3} {:4}", o.airl, o.type));
            continue;
        }
        pugi::xml_node opt = parkpos.append_child("opt");
        if (!opt)
            continue;
        gf_appendAttribute(opt, "reg", o.reg);
        // For a registration the data base knows, the reader takes airline and type from there, so
        // the file carries them only for unknown ones.
        if (!gf_dbaseRecord(o.reg)) {
            gf_appendAttribute(opt, "airl", o.airl);
            gf_appendAttribute(opt, "type", o.type);
        }
        // Stored the other way round: real 0 becomes soft "true", and a missing soft reads back as
        // real 1.
        if (o.real == 0)
            gf_appendAttribute(opt, "soft", "true");
        gf_appendAttribute(opt, "day", fmt::format("{}", o.day));
        gf_appendAttribute(opt, "hh", *hours);
        // Two call signs share one attribute: "AB1" and "AB2" give "AB1:AB2", which
        // lf_fillIdentity splits at the colon again.
        if (!o.cs.empty())
            gf_appendAttribute(opt, "cs", o.cs2.empty() ? o.cs : o.cs + ":" + o.cs2);
        if (o.cpl)
            gf_appendAttribute(opt, "cpl", "true");
    }
}

void lf_appendParkpos(pugi::xml_node parkpositions, const FullStand& s, int mode)
{
    pugi::xml_node parkpos = parkpositions.append_child("parkpos");
    if (!parkpos)
        return;
    gf_appendAttribute(parkpos, "id", s.stand.name);
    // A generated file describes the stands only; their options are left out.
    if (mode == kApfGenerated) {
        lf_appendFullAttributes(parkpos, s);
        return;
    }
    // Three forms follow, each with the options after it. A manual stand or a handmade file gets
    // all attributes, a changed stand just the changed values with their marks, and any other
    // stand its id alone. A manual stand never gets change marks.
    const StandDetail& d = s.detail;
    if (d.manual || g_handmade) {
        // A handmade file is read on its own, without the archived stands: each stand needs all of its
        // attributes, a changed one too (its change marks beside them).
        lf_appendFullAttributes(parkpos, s);
        if (!d.manual && d.radiusChanged)
            gf_appendAttribute(parkpos, "radius_change", "true");
        if (!d.manual && d.cargoChanged)
            gf_appendAttribute(parkpos, "cargo_change", "true");
    } else if (d.radiusChanged || d.cargoChanged) {
        if (d.radiusChanged) {
            gf_appendAttribute(parkpos, "radius_change", "true");
            gf_appendAttribute(parkpos, "radius", fmt::format("{:.1f}", s.stand.radius * kMetresPerNm));
        }
        if (d.cargoChanged) {
            gf_appendAttribute(parkpos, "cargo_change", "true");
            gf_appendAttribute(parkpos, "cargo", lf_boolText(s.stand.cargo));
        }
    }
    lf_appendOptions(parkpos, d);
}

// The attributes of one `opt`, found in one pass over them (a learned file holds thousands of options);
// the first of a name counts, as a lookup by name would find it.
struct OptAttributes {
    // An attribute the opt lacks stays a null handle, which reads as an empty text, false or the
    // given default, so users need no test of their own.
    pugi::xml_attribute reg, airl, type, cs, hh, day, soft, cpl;
};

// The handles point into the parsed document and are good only while it lives.
OptAttributes lf_optAttributes(const pugi::xml_node& opt)
{
    OptAttributes a;
    for (pugi::xml_attribute attribute = opt.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        const char* name = attribute.name();
        pugi::xml_attribute* slot = nullptr;
        // The first letter leaves one or two names to compare. An empty name has the terminating
        // zero here and falls to the default.
        switch (name[0]) {
        case 'r': slot = std::strcmp(name, "reg") == 0 ? &a.reg : nullptr; break;
        case 'a': slot = std::strcmp(name, "airl") == 0 ? &a.airl : nullptr; break;
        case 't': slot = std::strcmp(name, "type") == 0 ? &a.type : nullptr; break;
        case 'c': slot = std::strcmp(name, "cs") == 0 ? &a.cs : std::strcmp(name, "cpl") == 0 ? &a.cpl : nullptr; break;
        case 'h': slot = std::strcmp(name, "hh") == 0 ? &a.hh : nullptr; break;
        case 'd': slot = std::strcmp(name, "day") == 0 ? &a.day : nullptr; break;
        case 's': slot = std::strcmp(name, "soft") == 0 ? &a.soft : nullptr; break;
        default: break;
        }
        // A slot already filled is left alone, which is what makes the first of two equal names
        // count.
        if (slot != nullptr && !*slot)
            *slot = attribute;
    }
    return a;
}

// The data base's identity of a registration: airline (the operator when it has one) and type.
struct RegIdentity {
    bool known = false;
    std::string airl;
    std::string type;
};

// An unknown registration gives known false and empty texts; lf_fillIdentity then falls back to
// the attributes of the opt.
RegIdentity lf_regIdentity(std::string_view reg)
{
    RegIdentity id;
    if (const std::optional<DbaseRecord> record = gf_dbaseRecord(std::string(reg))) {
        id.known = true;
        id.airl = record->opr.empty() ? record->airl : record->opr;
        id.type = record->type;
    }
    return id;
}

// The identities of the registrations met while one file is read: a learned file names the same
// aircraft at many stands, and a look-up in the data base tries up to three spellings of each. The
// data base does not change while the program runs.
struct TextHash {
    using is_transparent = void;
    // Together with std::equal_to<> this lets the map be searched with a string_view, so a
    // registration met before costs no new std::string.
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using RegMemo = std::unordered_map<std::string, RegIdentity, TextHash, std::equal_to<>>;

// Into any record with cs, cs2, airl and type (an OptionIdentity, or a StandOption being read).
template <class Who>
void lf_fillIdentity(const OptAttributes& a, Who& who, RegMemo* memo = nullptr)
{
    const std::string_view cs = a.cs.as_string();
    // Only the first colon splits: "A:B:C" gives cs "A" and cs2 "B:C". Without a colon cs2 is not
    // touched and keeps what the record held, which is empty for a new one.
    if (const auto colon = cs.find(':'); colon != std::string_view::npos) {
        who.cs = cs.substr(0, colon);
        who.cs2 = cs.substr(colon + 1);
    } else {
        who.cs = cs;
    }
    const std::string_view reg = a.reg.as_string();
    RegIdentity own;
    // Points at the local result or at the entry in the memo, so a remembered identity is not
    // copied first.
    const RegIdentity* id = &own;
    if (!reg.empty()) {
        if (memo == nullptr) {
            own = lf_regIdentity(reg);
        } else {
            auto it = memo->find(reg);
            // Unknown registrations are remembered too, so their failed look-up is not repeated.
            // The pointer taken below stays good, as an unordered_map does not move its elements
            // when it grows.
            if (it == memo->end()) it = memo->emplace(std::string(reg), lf_regIdentity(reg)).first;
            id = &it->second;
        }
    }
    // The data base wins over the file: airl and type written in the opt count only when the
    // registration is unknown or empty.
    if (id->known) {
        who.type = id->type;
        who.airl = id->airl;
    } else {
        who.airl = a.airl.as_string();
        who.type = a.type.as_string();
    }
}

// The memo may be null; every registration is then looked up afresh.
void lf_readParkpos(const pugi::xml_node& parkpos, std::string name, std::uint32_t origin, RegMemo* memo);

OptionIdentity lf_identity(const OptAttributes& a)
{
    OptionIdentity who;
    lf_fillIdentity(a, who);
    return who;
}

} // namespace

// Reads all stands of one file; a document without parkpositions is no error and adds nothing.
// When an id makes it throw, the stands before it have already gone to gf_appendStand and are not
// taken back here.
void gf_readParkpositions(const pugi::xml_node& document)
{
    const pugi::xml_node parkpositions = gf_rootOrSelf(document).child("parkpositions");
    if (!parkpositions)
        return;
    std::unordered_set<std::string> ids;
    ids.reserve(kParkposIdsReserve);
    RegMemo memo;
    int count = 0;
    for (const pugi::xml_node parkpos : parkpositions.children("parkpos")) {
        // Counted from 1 and before any check, so the message can point at an element that has no
        // id to name it by.
        ++count;
        const pugi::xml_attribute id = parkpos.attribute("id");
        if (!id)
            throw UserErrorException(kParkposWithoutId,
                                     fmt::format("Parking position #{} has no '{}' attribute.", count, "id"));
        // Trimming comes before the comparison of ids, so " A1" and "A1" are the same stand.
        // Letter case still tells two ids apart.
        std::string name = gf_trim(id.as_string());
        if (name.empty())
            throw UserErrorException(kParkposWithoutId,
                                     fmt::format("Parking position #{} has empty '{}' attribute.", count, "id"));
        // The set keeps a copy, which leaves the name free to be moved below. An id counts as used
        // even if its stand is then skipped for a bad number.
        if (!ids.insert(name).second)
            throw UserErrorException(kParkposIdTwice, fmt::format("Parking position '{}' appears more than once.", name));
        // The 1 is the origin that each option of the stand keeps in fromApf.
        lf_readParkpos(parkpos, std::move(name), 1, &memo);
    }
}

// For a single stand: the name is used as given, with no check for blank or repeated ids, and
// registrations are looked up without a memo.
void gf_readParkpos(const pugi::xml_node& parkpos, std::string name, std::uint32_t origin)
{
    lf_readParkpos(parkpos, std::move(name), origin, nullptr);
}

namespace {

void lf_readParkpos(const pugi::xml_node& parkpos, std::string name, std::uint32_t origin, RegMemo* memo)
{
    const double lat = parkpos.attribute("latitude").as_double();
    const double lon = parkpos.attribute("longitude").as_double();
    // Missing attributes read as 0, so this drops an entry without a position and logs nothing, as
    // with one that holds an id and options alone. A single 0 is a real place: latitude 0 with
    // longitude 10 goes on.
    if (lat == 0.0 && lon == 0.0)
        return;
    const double radiusMetres = parkpos.attribute("radius").as_double();
    const double headingDeg = parkpos.attribute("heading").as_double();
    // The tests stop at the first failure, so one line is logged per skipped stand. A heading may
    // have either sign, and a missing radius reads as 0 and passes.
    if (!lf_standNumberOk(name, "latitude", lat, -90.0, 90.0) ||
        !lf_standNumberOk(name, "longitude", lon, -180.0, 180.0) ||
        !lf_standNumberOk(name, "heading", headingDeg, -kMaxHeadingDeg, kMaxHeadingDeg) ||
        !lf_standNumberOk(name, "radius", radiusMetres, 0.0, kMaxRadiusMetres))
        return;
    const bool cargo = parkpos.attribute("cargo").as_bool();
    const bool ramp = parkpos.attribute("ramp").as_bool();
    const bool heli = parkpos.attribute("heli").as_bool();

    // Room for every child: counting them costs no name comparison, growing the list would move
    // every option made so far.
    std::size_t children = 0;
    // Children other than opt are counted too, so the room may be too large but never too small.
    for (pugi::xml_node child = parkpos.first_child(); child; child = child.next_sibling())
        ++children;
    std::vector<StandOption> options;
    options.reserve(children);
    // Two counters: position numbers every opt for the log, kept numbers the accepted ones without
    // gaps. If the second of three has day 9, the log names #2 and the others get ids 1 and 2.
    std::int32_t kept = 0;
    int position = 0;
    for (pugi::xml_node opt = parkpos.first_child(); opt; opt = opt.next_sibling()) {
        if (std::strcmp(opt.name(), "opt") != 0)
            continue;
        ++position;
        const OptAttributes a = lf_optAttributes(opt);
        const unsigned day = a.day.as_uint(0);
        const std::string_view hh = a.hh.as_string();
        // An option without hours is passed over before its day is looked at, so a bad day beside
        // it is not logged.
        if (hh.empty())
            continue;
        if (day < 1 || day > 7) {
            // A missing day reads as 0 and is skipped silently; only a day that is written and
            // wrong gets a line.
            if (a.day)
                gf_logError("Option #{} of parking position '{}' skipped: day '{}' is not 1..7", position,
                            name, a.day.as_string());
            continue;
        }
        // Made in its place in the list: an option is five strings, and there are thousands.
        StandOption& o = options.emplace_back();
        lf_fillIdentity(a, o, memo);
        o.reg = a.reg.as_string();
        o.hh = gf_hours2bitset(hh);
        o.id = ++kept;
        o.day = day;
        o.fromApf = origin;
        o.real = a.soft.as_bool() ? 0 : 1;
        o.cpl = a.cpl.as_bool();
    }
    // The heading changes to radians here, while the radius is passed on in metres as the file has
    // it.
    gf_appendStand(gf_makeStand(std::move(name), std::move(options), lat, lon, headingDeg * kDeg2Rad, radiusMetres,
                                cargo, ramp, heli));
}

} // namespace

// Uses the same attribute pass and data base rule as the full reader, so an identity read here
// matches that of the option built from the same opt.
OptionIdentity gf_readOptionIdentity(const pugi::xml_node& opt)
{
    return lf_identity(lf_optAttributes(opt));
}

// What this writes for kApfGenerated appears again in lf_writeGeneratedText; a parameter added,
// moved or given another condition here needs the same there. False means that the parameters
// element could not be added.
bool gf_writeParametersSection(pugi::xml_node root, const AirportFileData& data, int mode)
{
    pugi::xml_node parameters = root.append_child("parameters");
    if (!parameters)
        return false;
    gf_appendStringParameter(parameters, "airport_name", data.name);
    gf_appendStringParameter(parameters, "publisher", data.publisher);
    if (g_handmade)
        gf_appendBoolParameter(parameters, "handmade", true);
    if (g_handmade || mode == kApfGenerated)
        gf_appendIntParameter(parameters, "altitude", data.altitudeFt);
    // gsl::narrow throws rather than writing a wrong count if the number does not fit an int.
    if (mode == kApfGenerated)
        gf_appendIntParameter(parameters, "num_parkpos", gsl::narrow<int>(data.stands.size()));
    if (g_handmade) {
        gf_appendIntParameter(parameters, "Qf_real", data.qfReal);
        gf_appendIntParameter(parameters, "Qf_soft", data.qfSoft);
    }
    // The scenery file's path is given only when there is no publisher to name.
    if (data.publisher.empty())
        gf_appendStringParameter(parameters, "BGLpath", data.bglPath);
    // The settings below belong to files with options; a generated file ends before them.
    if (mode == kApfGenerated)
        return true;
    // Settings that come with the data go first; the current ones stand in when it has none.
    const AirportParams p = data.params ? *data.params : gf_airportParamsNow();
    gf_appendIntParameter(parameters, "RANGE", p.range);
    gf_appendBoolParameter(parameters, "AUTO_RANGE", p.autoRange);
    gf_appendBoolParameter(parameters, "WEEK", p.week);
    gf_appendBoolParameter(parameters, "PARK_SOFT", p.parkSoft);
    gf_appendIntParameter(parameters, "parking_percentage", p.parkingPercentage);
    gf_appendBoolParameter(parameters, "INITIAL_LOAD_ONLY", p.initialLoadOnly);
    // The largest half-hour offset: 0.5 h gives 0, 24 h gives 47.
    const double maxFit = std::round(2.0 * static_cast<double>(p.maxFitHours)) - 1.0;
    // The rounding above matters, as gsl::narrow throws for a value with a fraction. 1.5 hours
    // give 3 - 1 = 2.
    gf_appendIntParameter(parameters, "MAX_FIT", gsl::narrow<int>(maxFit));
    gf_appendIntParameter(parameters, "MAX_LIVE_SEL", p.maxLiveSel);
    return true;
}

namespace {
// Stops with false at the first element that cannot be made; the document is then incomplete and
// both callers drop it.
bool lf_buildAirportDocument(pugi::xml_document& doc, const AirportFileData& data, int mode, int simNumber)
{
    XmlMeta meta;
    meta.version = g_programVersion.toString();
    meta.sim = simNumber;
    if (!gf_writeMeta(doc, meta))
        return false;
    pugi::xml_node root = doc.child("root");
    // A root that is already there after the meta data is used again, since the document may have
    // only one.
    if (!root)
        root = doc.append_child("root");
    if (!root || !gf_writeParametersSection(root, data, mode))
        return false;
    pugi::xml_node parkpositions = root.append_child("parkpositions");
    if (!parkpositions)
        return false;
    for (const FullStand& s : data.stands)
        lf_appendParkpos(parkpositions, s, mode);
    return true;
}
} // namespace

// Goes through the document in every mode, the generated one too; only gf_airportFileText takes
// the shorter way.
bool gf_writeAirportFile(const AirportFileData& data, const std::filesystem::path& target, int mode, int simNumber)
{
    pugi::xml_document doc;
    if (!lf_buildAirportDocument(doc, data, mode, simNumber))
        return false;
    if (target.has_parent_path()) {
        std::error_code ec;
        // With an error code a directory that cannot be made does not throw; the caller learns the
        // outcome from the save below.
        std::filesystem::create_directories(target.parent_path(), ec);
    }
    return gf_saveXmlFile(doc, target);
}

namespace {

// A generated file's text written element by element as the document of lf_buildAirportDocument saves
// it (two blanks a level, an element without children closed by " />"): a scan makes thousands of
// them, and building the document and saving it cost more than decoding the scenery.
class GeneratedText {
public:
    // Keeps only a reference, so the string must outlive this object.
    explicit GeneratedText(std::string& out) : out_(out) { }

    // Leaves the tag unfinished: attributes come next and endEmpty closes it, an order the caller
    // has to keep.
    void open(std::string_view indent, std::string_view element)
    {
        out_ += indent;
        out_ += '<';
        out_ += element;
    }
    // The value is escaped, the name is not, so names must be plain XML names.
    void attribute(std::string_view name, std::string_view value)
    {
        attributeName(name);
        gf_appendXmlAttributeValue(out_, value);
        out_ += '"';
    }
    // Numbers need no escaping.
    template <typename... Args>
    void number(std::string_view name, fmt::format_string<Args...> format, Args&&... args)
    {
        attributeName(name);
        // Formats straight into the text, without a temporary string for each number.
        fmt::format_to(std::back_inserter(out_), format, std::forward<Args>(args)...);
        out_ += '"';
    }
    void endEmpty() { out_ += " />\n"; }
    void line(std::string_view text)
    {
        out_ += text;
        out_ += '\n';
    }

    void info(std::string_view name, std::string_view value) { nameValue("info", name, value); }
    void parameter(std::string_view name, std::string_view value) { nameValue("parameter", name, value); }
    // A bool would be taken by this overload and come out as 1, so "handmade" has to be passed as
    // the text "true".
    void parameter(std::string_view name, int value)
    {
        open("    ", "parameter");
        attribute("name", name);
        number("value", "{}", value);
        endEmpty();
    }

private:
    void nameValue(std::string_view element, std::string_view name, std::string_view value)
    {
        open("    ", element);
        attribute("name", name);
        attribute("value", value);
        endEmpty();
    }
    void attributeName(std::string_view name)
    {
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
    }
    std::string& out_;
};

// Estimates for the reservation only: 100 stands reserve 1024 + 16000 = 17024 characters, and a
// longer text simply grows.
constexpr std::size_t kTextPerStand = 160;
constexpr std::size_t kTextAroundStands = 1024;

// Replaces whatever the text held. The indents are written out by hand, two blanks a level, so an
// element moved to another depth needs a new one.
void lf_writeGeneratedText(const AirportFileData& data, int simNumber, std::string& text)
{
    text.clear();
    text.reserve(kTextAroundStands + kTextPerStand * data.stands.size());
    GeneratedText out(text);
    out.line(R"(<?xml version="1.0" encoding="UTF-8"?>)");
    out.line("<root>");
    out.line("  <meta>");
    out.info("author", kProgramName);
    out.info("version", g_programVersion.toString());
    out.info("date", gf_dateText());
    out.info("copyright", kXmlNotice);
    out.open("    ", "info");
    out.attribute("name", "sim");
    out.number("value", "{}", simNumber);
    out.endEmpty();
    out.line("  </meta>");

    out.line("  <parameters>");
    out.parameter("airport_name", data.name);
    out.parameter("publisher", data.publisher);
    if (g_handmade)
        out.parameter("handmade", "true");
    // The altitude and the number of stands need no condition here, because this text is always of
    // the generated mode.
    out.parameter("altitude", data.altitudeFt);
    out.parameter("num_parkpos", gsl::narrow<int>(data.stands.size()));
    if (g_handmade) {
        out.parameter("Qf_real", data.qfReal);
        out.parameter("Qf_soft", data.qfSoft);
    }
    if (data.publisher.empty())
        out.parameter("BGLpath", data.bglPath);
    out.line("  </parameters>");

    // pugixml saves an element without children in the closed form, so an airport without stands
    // needs its own line to look the same.
    if (data.stands.empty()) {
        out.line("  <parkpositions />");
    } else {
        out.line("  <parkpositions>");
        for (const FullStand& s : data.stands) {
            out.open("    ", "parkpos");
            out.attribute("id", s.stand.name);
            // Names, order and decimals repeat those of lf_appendFullAttributes, the heli or cargo
            // choice included.
            out.number("latitude", "{:.6f}", s.stand.lat);
            out.number("longitude", "{:.6f}", s.stand.lon);
            out.number("heading", "{:.1f}", s.stand.heading * kRad2Deg);
            out.number("radius", "{:.1f}", s.stand.radius * kMetresPerNm);
            if (s.detail.heli)
                out.attribute("heli", "true");
            else
                out.attribute("cargo", lf_boolText(s.stand.cargo));
            out.attribute("ramp", lf_boolText(s.detail.ramp));
            if (s.detail.manual)
                out.attribute("manual", "true");
            out.endEmpty();
        }
        out.line("  </parkpositions>");
    }
    out.line("</root>");
}

} // namespace

// The generated mode has no failing result and always replaces the text. In the other modes false
// leaves the text as it was, since it is assigned only once the document is complete.
bool gf_airportFileText(const AirportFileData& data, int mode, int simNumber, std::string& text)
{
    if (mode == kApfGenerated) {
        lf_writeGeneratedText(data, simNumber, text);
        return true;
    }
    pugi::xml_document doc;
    if (!lf_buildAirportDocument(doc, data, mode, simNumber))
        return false;
    text = gf_xmlFileText(doc);
    return true;
}

} // namespace qrv
