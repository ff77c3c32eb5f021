// Saving a program file so that it is always either the old or the new complete version, and clearing
// away what an interrupted save left behind.
//
// A save writes "<file>.<pid>.<n>.tmp" beside the file (pid: the saving process, n: a counter of the
// process), flushes it to the disk, renames it over the file and flushes the folder. A process killed in
// the middle leaves its temporary file; the next start removes it (gf_removeLeftoverSaves).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qrv {

// A temporary name of this process beside the file, never the same twice in a process.
std::filesystem::path gf_saveTemporaryPath(const std::filesystem::path& path);

// Replaces the file's content durably (above). false, with the reason in `error`, when a step fails: the
// temporary file is removed again and the old file stays as it was.
bool gf_replaceFileDurably(const std::filesystem::path& path, std::string_view content, std::string& error);

// Removes the temporary files of saves in the folder (not below it) whose process no longer runs; the
// files of a running process (this one included) stay. Each removal is logged. Returns how many.
int gf_removeLeftoverSaves(const std::filesystem::path& folder);

} // namespace qrv
