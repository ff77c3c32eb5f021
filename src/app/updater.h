// The update check of the first start-up of a process: "versions.json" from the maker's site, a newer
// program prepared in "new_version" for the user to install, newer data sets downloaded into "input",
// newer livery and add-on data switching their scans on.
#pragma once

#include "foundation/version.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace qrv {

class Downloader;

// Caps on what the check downloads and unpacks.
inline constexpr std::uint64_t kMaxVersionListBytes = 1ull << 20;
inline constexpr std::uint64_t kMaxDataSetBytes = 512ull << 20;
inline constexpr std::uint64_t kMaxReleaseNotesBytes = 64ull << 20;
inline constexpr std::uint64_t kMaxArchiveBytes = 1ull << 30;
// How long each download of the check may take at most (a stop request ends any of them at once).
inline constexpr std::chrono::seconds kVersionListTimeout{30};
inline constexpr std::chrono::seconds kDataSetTimeout{600};
inline constexpr std::chrono::seconds kReleaseNotesTimeout{300};
inline constexpr std::chrono::seconds kArchiveTimeout{1800};
// What the installer archive may unpack to, all its entries together (a zip bomb stops there).
inline constexpr std::uint64_t kMaxInstallerBytes = 1ull << 30;
// "versions.json" is an object of objects; anything nested deeper than this is refused unread.
inline constexpr std::size_t kMaxVersionsJsonDepth = 16;

// The whole check. False only when a new program version was prepared and the stop "NEW VERSION"
// requested; true in every other case, failures included (each is logged). File-system errors pass.
bool gf_checkForUpdates();

// The deepest nesting of objects and arrays in a JSON text (brackets inside strings do not count).
std::size_t gf_jsonNestingDepth(std::string_view text);
// The downloaded "versions.json" read into list and removed; false (logged) when it cannot be opened, is
// nested deeper than kMaxVersionsJsonDepth or is not JSON (it is removed then too).
bool gf_readVersionsJson(const std::filesystem::path& file, nlohmann::json& list);
// The web version of one item of the list ("p3d", "airports", ...); none (logged) when the list lacks it
// or it is not a version (three integers "major", "minor", "patch" that fit a version field).
std::optional<VersionData> gf_webVersion(const nlohmann::json& list, const char* name);

// Unpacks every file entry of the program archive to the installer's fixed name (entry names are never
// used as paths); a failed entry leaves no half-written installer behind. An archive whose entries
// unpack to more than maxBytes together is refused before anything is written.
void gf_unzipInstaller(const std::filesystem::path& archivePath, const std::filesystem::path& installer,
                       std::uint64_t maxBytes = kMaxInstallerBytes);

// Downloads the program archive of that version and leaves "install_new_version.exe" in
// "new_version"; true only when the installer is in place.
bool lf_downloadAndUnzipInstaller(Downloader& downloader, const VersionData& webVersion);

} // namespace qrv
