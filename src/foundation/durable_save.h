// Saving a program file so that it is always either the old or the new complete version, and clearing
// away what an interrupted save left behind.
//
// A save writes "<file>.<pid>.<n>.tmp" beside the file (pid: the saving process, n: a counter of the
// process), flushes it to the disk, renames it over the file and flushes the folder. A process killed in
// the middle leaves its temporary file; the next start removes it (gf_removeLeftoverSaves). Files that
// are rebuilt from other files anyway (the add-on scan's) skip the flushes: the rename alone still
// gives the old or the new complete file to every reader.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qrv {

// A temporary name of this process beside the file, never the same twice in a process.
std::filesystem::path gf_saveTemporaryPath(const std::filesystem::path& path);

// The new content of a file, written piece by piece into the temporary file; commit() puts it in place.
// Not committed (a failed write, an exception on the way), the temporary file is removed again and the
// old file stays as it was.
class DurableFile {
public:
    enum class Flush { toDisk, none };
    explicit DurableFile(std::filesystem::path path, Flush flush = Flush::toDisk);
    ~DurableFile();
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    // false once any write failed; later writes are then ignored.
    bool write(std::string_view bytes);
    // Flush, close, rename over the file, flush the folder. false with the reason when a step failed.
    bool commit(std::string& error);

private:
    std::filesystem::path path_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    Flush flush_ = Flush::toDisk;
    std::string error_; // the first failure
};

// The whole content at once, as DurableFile does it.
bool gf_replaceFileDurably(const std::filesystem::path& path, std::string_view content, std::string& error);
// The same without the flushes to the disk (see above).
bool gf_replaceFileAtomically(const std::filesystem::path& path, std::string_view content, std::string& error);

// A finished file put in place of another: flushed, renamed over it, the folder flushed. false with the
// reason when a step failed; the target is then unchanged.
bool gf_moveFileDurably(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);

// Every failed save says so in the log and in the status line: "Saving <file> failed: <reason>".
void gf_reportFailedSave(const std::filesystem::path& path, const std::string& error);

// Removes the temporary files of saves in the folder (not below it) whose process no longer runs; the
// files of a running process (this one included) stay. Each removal is logged. Returns how many.
int gf_removeLeftoverSaves(const std::filesystem::path& folder);

} // namespace qrv
