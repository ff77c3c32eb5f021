// The aircraft data base: "input/dbase.enc", decrypted once per process into "input/dbase.xml", read into
// the process-wide tables below and removed again. After gf_readDbase the tables are only read, by any
// thread and without a lock.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "dbase/ac_category.h"
#include "foundation/files.h"

namespace qrv {

// What the data base knows of one registration.
struct DbaseRecord {
    std::string airl;   // airline ICAO code
    std::string type;   // ICAO aircraft type
    std::string opr;    // operating airline's code, often empty
    bool cargo = false;
};

// The airports of one scenery publisher; each entry is an ICAO code followed by a decimal count.
struct ThirdpartyAirports {
    std::string pub;
    std::vector<std::string> arpts;
};

extern std::set<std::string> dbaseAircrafts;
extern std::set<std::string> dbaseHighPerformance;
extern std::set<std::string> dbaseHeavy;
extern std::set<std::string> dbaseLarge;
extern std::set<std::string> dbaseBuzjet;
extern std::set<std::string> dbaseRotorcraft;
extern std::set<std::string> dbaseIcaoAirlines;
extern std::set<std::string> dbaseSimaddons;
// One sorted list per similar-type group, in file order.
extern std::vector<std::vector<std::string>> dbaseSimilarTypes;
// One list per distinct publisher names text; the first name stands for the publisher.
extern std::vector<std::vector<std::string>> dbasePublishers;
// ICAO type -> half wing span in nautical miles.
extern std::map<std::string, double> dbaseWingspans;
extern double g_maxHalfSpan;
// Average half span (nm) of the types with a wing span, indexed by AcCategory; 0 for a category without any.
extern std::array<double, kAcCategoryCount> dbaseAvgHalfSpan;
// Wrongly written type code -> the correct one.
extern std::unordered_map<std::string, std::string> dbaseFixes;
extern std::vector<ThirdpartyAirports> dbaseThirdparties;
// Registration mark -> record.
extern std::unordered_map<std::string, DbaseRecord> dbaseRecords;

inline const std::filesystem::path g_dbasePlainPath = g_inputFolder / "dbase.xml";

// Decrypts "input/dbase.enc" and fills every table. false when the plain file cannot be parsed (logged).
// Throws std::runtime_error when the encrypted file is missing or does not decrypt,
// UserErrorException 61 when a required part of the file is missing or empty, and
// std::filesystem::filesystem_error when the status of the encrypted file cannot be read.
// The plain file is removed on every way out.
bool gf_readDbase();
// "" when the data set at that path decrypts and reads as gf_readDbase needs it, else why not; the
// tables stay untouched.
std::string gf_dbaseDataSetProblem(const std::filesystem::path& encrypted);

// The attribute's text, "" when the node has no such attribute.
std::string gf_attributeString(const pugi::xml_node& node, const char* name);

// Empties every table (tests read several data bases in one process).
void gf_clearDbaseForTest();
// The foundation's state (gf_resetFoundationState), then every table empty (tests).
void gf_resetDbaseState();

} // namespace qrv
