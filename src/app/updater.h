// The update check of the first start-up of a process: "versions.json" from the maker's site, a newer
// program prepared in "new_version" for the user to install, newer data sets downloaded into "input",
// newer livery and add-on data switching their scans on.
#pragma once

#include "foundation/version.h"

#include <cstdint>

namespace qrv {

class Downloader;

// Caps on what the check downloads and unpacks.
inline constexpr std::uint64_t kMaxVersionListBytes = 1ull << 20;
inline constexpr std::uint64_t kMaxDataSetBytes = 512ull << 20;
inline constexpr std::uint64_t kMaxReleaseNotesBytes = 64ull << 20;
inline constexpr std::uint64_t kMaxArchiveBytes = 1ull << 30;
inline constexpr std::uint64_t kMaxInstallerBytes = 2ull << 30;

// The whole check. False only when a new program version was prepared and the stop "NEW VERSION"
// requested; true in every other case, failures included (each is logged). File-system errors pass.
bool gf_checkForUpdates();

// Downloads the program archive of that version and leaves "install_new_version.exe" in
// "new_version"; true only when the installer is in place.
bool lf_downloadAndUnzipInstaller(Downloader& downloader, const VersionData& webVersion);

} // namespace qrv
