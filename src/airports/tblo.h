// Airports still to be learned: after each add-on airports scan the airport files generated from
// thirdparty scenery for the traffic application's airports are copied into "tblo", packed into
// "tblo/tblo.zip" (one entry per file, named by the file's name) and the user is asked to mail the zip to
// the maker, who learns their stands offline. When nothing is to be learned the scan removes "tblo".
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qrv {

// Where the user mails the zip.
inline constexpr const char* kSupportMailAddress = "support@marelby-p3d.example";

// The files that were in "tblo" before zipping after the last scan; 0: nothing to mail. Set to 0 at the
// start of every scan; read by the window's panel.
extern std::atomic<std::int64_t> g_tbloCount;
// The zip could not be made: the copies stay in "tblo" for the user and the folder is kept.
extern std::atomic<bool> g_tbloFilesKept;

// The start of a scan: "tblo" made, or emptied but for the last scan's zip, which stays until this scan
// knows whether it has the same files to be learned (then the zip stays as it is).
void gf_emptyTbloForScan();
// The last scan's zip goes after all (a scan that ends before the airports still to be learned), and
// the copies of generated files the scan's tasks kept for that step with it.
void gf_dropLastTbloZip();

// A generated file of "my_thirdparty" as a scan's task left it (the bytes it holds), kept for the copy
// below so that it is not read again; a later one of the same path replaces it. The copy takes them, and
// every scan starts without any.
void gf_keepGeneratedCopy(const std::filesystem::path& path, std::string bytes);

// Copies the generated airport files named by the stems from "my_thirdparty" into "tblo" (only those the
// scan wrote, only airports of the airports table), removes their redirect files, zips "tblo" and asks
// the user to mail the zip. A copy is held in memory while "tblo" is there and has no file of its name
// (the zip is all that stays of it); it is written into "tblo" only when the zip cannot be made.
void lf_copyToTblo(const std::vector<std::string>& stems);

// Zips the regular files of "tblo" into the target, replacing an older zip; true when at least one file
// was added and the zip exists with a size other than 0.
bool lf_zipTbloFolder(const std::filesystem::path& target);

// All bytes of the file; none when it cannot be read.
std::optional<std::vector<char>> lf_readFileBytes(const std::filesystem::path& path);

} // namespace qrv
