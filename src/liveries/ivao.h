// Files of IVAO model-matching sets: one aircraft type per folder IVAO_<type> under IVAO_MTL, each with
// one aircraft.cfg whose titles start with the type followed by the airline's ICAO code.
//
//   ...\IVAO_MTL\IVAO_B744F\aircraft.cfg
//   [fltsim.0]
//   title=B744 KLM
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "liveries/livery_data.h"

namespace qrv {

// The task body for such a file. Decrements g_activeWorkers on every way out; an exception is logged
// and passed on.
std::list<LiveryData> lf_searchLiveriesinIVAOFile(std::uint32_t ordinal, std::filesystem::path path);

// The set's type taken from the folder name (shortened, then checked against the data base);
// "" with an "InvalidAircraftCodes.txt" line when the path is no IVAO_MTL\IVAO_<word>\aircraft.cfg.
std::string lf_ivaoModelFromPath(const std::filesystem::path& path);

// The raw type of the folder name, shortened by the set's naming rules (A320w -> A320, B744F -> B744).
std::string lf_ivaoShortenedType(const std::string& rawType);

std::list<LiveryData> lf_ivaoFltSimSections(std::uint32_t ordinal, const std::vector<std::string>& lines,
                                            const std::string& type, const std::filesystem::path& path,
                                            const std::filesystem::path& folder);

// A record with an empty airline means no livery.
LiveryData lf_procesIvaoFltSimSection(std::uint32_t ordinal, std::vector<std::string>& section,
                                      const std::string& type, const std::filesystem::path& path,
                                      const std::filesystem::path& folder);

// The three word characters after the type at the start of the title (type matched literally,
// ASCII letters in any case, blanks allowed between); "" when the title does not have that shape.
std::string lf_ivaoAirlineInTitle(std::string_view title, std::string_view type);

} // namespace qrv
