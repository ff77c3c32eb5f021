// Reader of the aircraft data base "dbase.xml" (decrypted from "dbase.enc"). Shape of the file:
//
//   <root>
//     <aircrafts><aircraft types="A319, A320, B738"/></aircrafts>
//     <heavy><hvy types="B744, B77W"/></heavy>          ... and the other category sections
//     <similar_types><similar types="A319, A320, A321"/></similar_types>
//     <ICAO_airlines><ICAO codes="DAL, KLM"/></ICAO_airlines>
//     <publishers><pub names="Orbx, FTX"/></publishers>
//     <wingspans><wingspan type="B738" meters="35.79"/></wingspans>
//     <fixes><fx wro="B737-800" cor="B738"/></fixes>
//     <simaddonsP3D><simaddonP3D arpts="LSZH, EHAM"/></simaddonsP3D>
//     <thirdpartiesP3D><thirdpartieP3D pub="Aerosoft" arpts="LSZH1"/></thirdpartiesP3D>
//     <dbase><db reg="N899DN" airl="DAL" type="B739" opr="" cargo="false"/></dbase>
//   </root>
#include "dbase/dbase.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "dbase/dbase_queries.h"
#include "foundation/decrypt.h"
#include "foundation/error.h"
#include "foundation/files.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/state_reset.h"
#include "foundation/units.h"

namespace qrv {

namespace fs = std::filesystem;

// The tables gf_readDbase fills from the file, shared by the whole program. A table added here
// must also be emptied in gf_clearDbaseForTest, or its content survives a reset.
std::set<std::string> dbaseAircrafts;
std::set<std::string> dbaseHighPerformance;
std::set<std::string> dbaseHeavy;
std::set<std::string> dbaseLarge;
std::set<std::string> dbaseBuzjet;
std::set<std::string> dbaseRotorcraft;
std::set<std::string> dbaseIcaoAirlines;
std::set<std::string> dbaseSimaddons;
std::vector<std::vector<std::string>> dbaseSimilarTypes;
std::vector<std::vector<std::string>> dbasePublishers;
// Half the wing span per aircraft type, in nautical miles, not the full span in metres that the
// file gives.
std::map<std::string, double> dbaseWingspans;
// The largest half span read, in nautical miles; 0 until a valid wing span is found.
double g_maxHalfSpan = 0.0;
// The mean half span per category in nautical miles, indexed by the number of the AcCategory.
std::array<double, kAcCategoryCount> dbaseAvgHalfSpan{};
// Wrong type name to the right one, which is a member of dbaseAircrafts.
std::unordered_map<std::string, std::string> dbaseFixes;
std::vector<ThirdpartyAirports> dbaseThirdparties;
// Keyed by registration, the "reg" attribute.
std::unordered_map<std::string, DbaseRecord> dbaseRecords;

namespace {

// Goes with each UserErrorException thrown in this file: no root, a required section missing, or
// one that holds no usable item.
constexpr int kDbaseFormatError = 61;
// These three are only starting capacities; a file with more entries is still read in full.
constexpr std::size_t kSimilarListsReserve = 64;
constexpr std::size_t kPublisherListsReserve = 640;
constexpr std::size_t kThirdpartiesReserve = 200;

// For sections the program cannot do without. The node returned is a handle into doc, so doc must
// outlive it.
pugi::xml_node lf_requiredSection(const pugi::xml_document& doc, const char* section)
{
    const pugi::xml_node root = doc.child("root");
    if (!root)
        throw UserErrorException(kDbaseFormatError, "XML root missing: root");
    const pugi::xml_node node = root.child(section);
    if (!node)
        throw UserErrorException(kDbaseFormatError, std::string("Missing section: ") + section);
    return node;
}

// A missing root or section gives a null node instead of an error, since pugixml lets child() be
// called on a null node. Callers test the result and leave their table as it is.
pugi::xml_node lf_optionalSection(const pugi::xml_document& doc, const char* section)
{
    return doc.child("root").child(section);
}

// Adds the items of all matching elements to set without clearing it first. Empty attributes and
// empty items are skipped; a section that is there but yields no item at all is an error, as a
// missing one is.
void lf_readListSection(const pugi::xml_document& doc, const char* section, std::set<std::string>& set,
                        const char* element, const char* attribute)
{
    const pugi::xml_node node = lf_requiredSection(doc, section);
    bool inserted = false;
    for (const pugi::xml_node child : node.children(element)) {
        const std::string value = gf_attributeString(child, attribute);
        if (value.empty())
            continue;
        for (auto& item : gf_splitToVector(value)) {
            if (item.empty())
                continue;
            set.insert(std::move(item));
            // Set for an item already in the set too: the question is whether the section has
            // content, not whether it is new.
            inserted = true;
        }
    }
    if (!inserted)
        throw UserErrorException(kDbaseFormatError,
                                 fmt::format("In XML file section [{}], element [{}], attribute [{}] is empty.",
                                             section, element, attribute));
}

void lf_readTypesSection(const pugi::xml_document& doc, const char* section, std::set<std::string>& set,
                         const char* element)
{
    // Read into a fresh set so that a throw leaves the old one whole, and success leaves no type
    // of an earlier read behind.
    std::set<std::string> fresh;
    lf_readListSection(doc, section, fresh, element, "types");
    set = std::move(fresh);
}

void lf_readCodesSection(const pugi::xml_document& doc, const char* section, std::set<std::string>& set,
                         const char* element)
{
    // Same exchange as in lf_readTypesSection, for the "codes" attribute.
    std::set<std::string> fresh;
    lf_readListSection(doc, section, fresh, element, "codes");
    set = std::move(fresh);
}

void lf_readSimilarTypes(const pugi::xml_document& doc)
{
    const pugi::xml_node node = lf_optionalSection(doc, "similar_types");
    if (!node)
        return;
    dbaseSimilarTypes.reserve(kSimilarListsReserve);
    for (const pugi::xml_node similar : node.children("similar")) {
        auto list = gf_splitToVector(gf_attributeString(similar, "types"));
        // Sorted within each list only; the lists themselves keep the order of the file.
        std::sort(list.begin(), list.end());
        dbaseSimilarTypes.push_back(std::move(list));
    }
    dbaseSimilarTypes.shrink_to_fit();
}

void lf_readPublishers(const pugi::xml_document& doc)
{
    const pugi::xml_node node = lf_optionalSection(doc, "publishers");
    if (!node)
        return;
    dbasePublishers.reserve(kPublisherListsReserve);
    std::vector<std::string> texts;
    for (const pugi::xml_node pub : node.children("pub"))
        texts.push_back(gf_attributeString(pub, "names"));
    // std::unique drops only neighbours that are equal, so the texts must be sorted first. Whole
    // texts are compared: "Orbx, FTX" given twice becomes one list, while "FTX, Orbx" remains a
    // second one. Within a list the names keep their order.
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    for (const auto& text : texts) {
        auto list = gf_splitToVector(text);
        list.shrink_to_fit();
        dbasePublishers.push_back(std::move(list));
    }
    dbasePublishers.shrink_to_fit();
    gf_log("{} publishers read", dbasePublishers.size());
}

// Needs dbaseAircrafts filled before, since a type not found there is logged and skipped.
void lf_readWingspans(const pugi::xml_document& doc)
{
    const pugi::xml_node node = lf_optionalSection(doc, "wingspans");
    if (!node)
        return;
    bool anyValid = false;
    for (const pugi::xml_node span : node.children("wingspan")) {
        const std::string type = gf_attributeString(span, "type");
        if (type.empty() || !dbaseAircrafts.contains(type)) {
            gf_logError("wingspan model {} is not valid, skipped", type);
            continue;
        }
        anyValid = true;
        // 35.79 metres give 17.895 metres for one side, about 0.0097 nautical miles. A missing
        // "meters" reads as 0.
        const double halfSpanNm = span.attribute("meters").as_double() * 0.5 * kNmPerMetre;
        // The first span of a type is kept; a later one does not replace it.
        dbaseWingspans.try_emplace(type, halfSpanNm);
        g_maxHalfSpan = std::max(g_maxHalfSpan, halfSpanNm);
    }
    // Without a valid entry the averages stay as they were.
    if (!anyValid)
        return;
    std::array<double, kAcCategoryCount> sum{};
    std::array<int, kAcCategoryCount> count{};
    // Runs over the map, not over the elements of the file, so a type listed twice counts once in
    // its category's average.
    for (const auto& [type, halfSpanNm] : dbaseWingspans) {
        const auto i = static_cast<std::size_t>(gf_aircraftCategory(type));
        sum[i] += halfSpanNm;
        ++count[i];
    }
    // A category without any wing span keeps 0; callers then know no better value.
    for (std::size_t i = 0; i < kAcCategoryCount; ++i)
        dbaseAvgHalfSpan[i] = count[i] > 0 ? sum[i] / count[i] : 0.0;
}

void lf_readFixes(const pugi::xml_document& doc)
{
    const pugi::xml_node node = lf_optionalSection(doc, "fixes");
    if (!node)
        return;
    for (const pugi::xml_node fx : node.children("fx")) {
        std::string wro = gf_attributeString(fx, "wro");
        std::string cor = gf_attributeString(fx, "cor");
        // The right-hand side must be a known type, so dbaseAircrafts has to be read before the
        // fixes.
        if (!cor.empty() && dbaseAircrafts.contains(cor)) {
            // The first fix for a wrong name wins. wro is passed as a copy, so it can still be
            // logged when the insertion fails.
            if (!dbaseFixes.try_emplace(wro, std::move(cor)).second)
                gf_logError("wrong part of fix: '{}', already exists, skipped", wro);
        } else {
            gf_logError("wrong fix {} -> {}, the latter is not valid", wro, cor);
        }
    }
}

// Appends one row per element in file order, with no check of the publisher or the airports.
void lf_readThirdparties(const pugi::xml_document& doc, const char* section, const char* element)
{
    const pugi::xml_node node = lf_optionalSection(doc, section);
    if (!node)
        return;
    for (const pugi::xml_node entry : node.children(element))
        dbaseThirdparties.push_back(
            ThirdpartyAirports{gf_attributeString(entry, "pub"), gf_splitToVector(gf_attributeString(entry, "arpts"))});
}

void lf_readRecords(const pugi::xml_document& doc)
{
    // Cleared even when the section is missing, so no record of an earlier read remains; otherwise
    // a second read would also report each registration as a duplicate.
    dbaseRecords.clear();
    const pugi::xml_node node = lf_optionalSection(doc, "dbase");
    if (!node)
        return;
    for (const pugi::xml_node db : node.children("db")) {
        // A missing "cargo" reads as false; pugixml takes a text starting with 1, t, T, y or Y as
        // true.
        DbaseRecord record{gf_attributeString(db, "airl"), gf_attributeString(db, "type"),
                           gf_attributeString(db, "opr"), db.attribute("cargo").as_bool()};
        std::string reg = gf_attributeString(db, "reg");
        // The first record of a registration is kept, later ones are only logged; reg is copied in
        // so that the message can still name it.
        if (!dbaseRecords.try_emplace(reg, std::move(record)).second)
            gf_logError("regcode {} already exists", reg);
    }
}

} // namespace

// A missing attribute, or a null node, gives an empty string: as_string returns "" then and never
// a null pointer.
std::string gf_attributeString(const pugi::xml_node& node, const char* name)
{
    return node.attribute(name).as_string();
}

// Fails in two ways: false, logged, when the decrypted text is not XML; an exception when the file
// is missing, cannot be decrypted or lacks required content. An exception from a section leaves
// the tables read before it already filled.
bool gf_readDbase()
{
    const fs::path& encrypted = g_dbaseEncPath;
    const fs::path& plain = g_dbasePlainPath;

    std::error_code ec;
    const fs::file_status status = fs::status(encrypted, ec);
    // status may set ec for a missing file as well; that case passes here and gets the plainer
    // message below.
    if (ec && status.type() != fs::file_type::not_found)
        throw fs::filesystem_error("exists", encrypted, ec);
    if (!fs::exists(status))
        throw std::runtime_error(fmt::format("{} not available", encrypted.string()));

    // Stands before the decryption so that it covers the plain file on each way out from here:
    // failed decryption, failed parsing, a throw from a section, or success.
    const PlainFileGuard guard(plain);
    if (!gf_streamDecrypt(encrypted, plain))
        throw std::runtime_error(fmt::format("{} stream decrypt failed", encrypted.string()));

    pugi::xml_document doc;
    const pugi::xml_parse_result loaded = doc.load_file(plain.c_str());
    if (!loaded) {
        gf_logError("'{}' not read because of {}", plain.string(), loaded.description());
        return false;
    }

    // The aircraft types come first because the wing spans and fixes below are checked against
    // them.
    lf_readTypesSection(doc, "aircrafts", dbaseAircrafts, "aircraft");
    lf_readTypesSection(doc, "high_performance", dbaseHighPerformance, "hpf");
    lf_readTypesSection(doc, "heavy", dbaseHeavy, "hvy");
    lf_readTypesSection(doc, "large", dbaseLarge, "lar");
    lf_readTypesSection(doc, "buzjet", dbaseBuzjet, "bzj");
    lf_readTypesSection(doc, "rotorcraft", dbaseRotorcraft, "rot");
    // A local list that ends with this function; reading it makes a file without cargo types fail
    // like one lacking any other required section.
    std::set<std::string> cargoTypes;
    lf_readTypesSection(doc, "cargo_types", cargoTypes, "cargo_type");

    lf_readSimilarTypes(doc);

    lf_readCodesSection(doc, "ICAO_airlines", dbaseIcaoAirlines, "ICAO");
    // Local for the same reason as cargoTypes.
    std::set<std::string> cargoOperators;
    lf_readCodesSection(doc, "cargo_operators", cargoOperators, "ICAO");

    lf_readPublishers(doc);
    lf_readWingspans(doc);
    lf_readFixes(doc);
    lf_readListSection(doc, "simaddonsP3D", dbaseSimaddons, "simaddonP3D", "arpts");

    if (dbaseThirdparties.capacity() < kThirdpartiesReserve)
        dbaseThirdparties.reserve(kThirdpartiesReserve);
    lf_readThirdparties(doc, "thirdpartiesP3D", "thirdpartieP3D");

    lf_readRecords(doc);

    gf_log("{} dbase records read", dbaseRecords.size());
    gf_flushLog();
    return true;
}

// Tests an encrypted data set without touching the tables; an empty result means no problem was
// found. It looks only for the presence of the sections, not for items in them. The list below
// must follow the required sections of gf_readDbase: one left out would go unnoticed until that
// function throws.
std::string gf_dbaseDataSetProblem(const fs::path& encrypted)
{
    // The sections gf_readDbase cannot do without.
    constexpr const char* kRequiredSections[] = {"aircrafts", "high_performance", "heavy",         "large",
                                                 "buzjet",    "rotorcraft",       "cargo_types",   "ICAO_airlines",
                                                 "cargo_operators", "simaddonsP3D"};
    pugi::xml_document doc;
    if (std::string problem = gf_decryptAndParse(encrypted, doc); !problem.empty())
        return problem;
    try {
        // Stops at the first section missing, in the order of the list, so the text names just
        // that one.
        for (const char* section : kRequiredSections)
            lf_requiredSection(doc, section);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Resets the foundation's state as well as the tables, where gf_clearDbaseForTest empties the
// tables alone.
void gf_resetDbaseState()
{
    gf_resetFoundationState();
    gf_clearDbaseForTest();
}

// Brings each table and both span figures back to their values at program start, so that the next
// read meets no leftovers such as an old maximum or a fix already present.
void gf_clearDbaseForTest()
{
    for (auto* set : {&dbaseAircrafts, &dbaseHighPerformance, &dbaseHeavy, &dbaseLarge, &dbaseBuzjet,
                      &dbaseRotorcraft, &dbaseIcaoAirlines, &dbaseSimaddons})
        set->clear();
    dbaseSimilarTypes.clear();
    dbasePublishers.clear();
    dbaseWingspans.clear();
    g_maxHalfSpan = 0.0;
    dbaseAvgHalfSpan.fill(0.0);
    dbaseFixes.clear();
    dbaseThirdparties.clear();
    dbaseRecords.clear();
}

} // namespace qrv
