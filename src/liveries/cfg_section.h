// One [fltsim.N] section of an aircraft.cfg or sim.cfg file turned into at most one livery record,
// and the pieces the IVAO variant shares with it.
//
//   [fltsim.3]
//   title=Boeing 737-800 KLM
//   atc_parking_codes=KLMC
//   atc_parking_types=GATE_HEAVY,CARGO
//   atc_id=PH-BXA;note
//   model=
//   sim=b738
//   texture=klm
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "liveries/livery_data.h"

namespace qrv {

// section: its lines, header first (trailing empty and "//" lines are dropped from it).
// The result holds no record or one. Bad sections end with a line in a scan report; a file-system
// error other than "not found" while testing the livery's folders is logged and passed on.
std::list<LiveryData> lf_procesFltSimSection(std::uint32_t ordinal, std::vector<std::string>& section,
                                             const std::string& fileType, std::filesystem::path file,
                                             std::filesystem::path folder);

// The record under a title not yet taken in this scan (the title is taken); otherwise a record whose
// texts are all empty. pax non-zero: a passenger livery.
LiveryData lf_newLiveryData(std::uint32_t ordinal, const std::string& airl, const std::string& type, int pax,
                            const std::string& title, const std::string& atcId);

// A comma list of registrations, each part non-empty, not a single blank, at most 12 bytes, no '*'.
// One part gives that registration, several give "" (still valid).
bool lf_validAtcId(const std::string& text, std::string& registration);

void lf_addInvalidAirlineCode(const std::string& code, const std::filesystem::path& file,
                              const std::string& headerLine);

// Drops empty lines and lines of two or more bytes starting with "//" from the end of a section.
void lf_dropTrailingComments(std::vector<std::string>& section);

// While one lives on a thread, the tests below remember each path's answer: the sections of one file
// mostly share their model folder and flight-model file, so each is asked of the file system once.
class SectionPathCache {
public:
    SectionPathCache();
    ~SectionPathCache();
    SectionPathCache(const SectionPathCache&) = delete;
    SectionPathCache& operator=(const SectionPathCache&) = delete;

private:
    std::unordered_map<std::string, std::filesystem::file_type> types_;
    std::unordered_map<std::string, std::filesystem::file_type>* outer_;
};

// Whether `path` is of the wanted kind; "not found" errors only make the test fail, any other error
// raises filesystem_error "status".
bool lf_isDirectory(const std::filesystem::path& path);
bool lf_isRegularFile(const std::filesystem::path& path);

// folder + name without letting an absolute name escape the folder.
std::filesystem::path lf_inFolder(const std::filesystem::path& folder, const std::string& name);

} // namespace qrv
