// The worker task of the livery scan for one aircraft.cfg or sim.cfg file: read it, check its fltsim
// numbering, settle the one aircraft type of all its liveries, cut it into sections and turn each
// section into a livery record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "liveries/livery_data.h"

namespace qrv {

// The task body. Decrements g_activeWorkers on every way out; an exception is logged and passed on.
std::list<LiveryData> lf_searchLiveriesinFile(std::uint32_t ordinal, std::filesystem::path path);

// The type of the file's first non-empty atc_model line, through lf_checkedAircraftType; "" when none.
std::string lf_fileAircraftType(const std::filesystem::path& path, const std::vector<std::string>& lines);

// A known type stays; a type the data base corrects becomes the correct one (with a "Fixes.txt" line);
// anything else is reported as an invalid model code and gives "".
std::string lf_checkedAircraftType(const std::string& model, const std::filesystem::path& path);

void lf_addInvalidModelCode(const std::string& code, const std::filesystem::path& path);

std::list<LiveryData> lf_fltSimSections(std::uint32_t ordinal, const std::vector<std::string>& lines,
                                        const std::string& fileType, const std::filesystem::path& path,
                                        const std::filesystem::path& folder);

// Room for this many lines before a file is read.
inline constexpr std::size_t kReservedLines = 4096;

// The lines of the file a task reads: this thread's buffer, kept with its room (and its line strings,
// holding the last file's lines until the next read replaces them) from task to task, or a buffer of
// its own when the thread's is in use already.
class ThreadLines {
public:
    ThreadLines();
    ~ThreadLines();
    ThreadLines(const ThreadLines&) = delete;
    ThreadLines& operator=(const ThreadLines&) = delete;
    std::vector<std::string>& lines() const;

private:
    bool own_;
    mutable std::vector<std::string> lines_;
};

// Reads the file once, in whichever encoding it is written, into UTF-8 lines.
enum class CfgRead { read, missing, notOpened, failed };
CfgRead lf_readCfgLines(const std::filesystem::path& path, std::vector<std::string>& lines);
// The read that starts both scan tasks: true with the lines; otherwise false after the task's log
// line. A regular task ends quietly for a file that is gone and writes "No text encoding detected" as
// a plain line; the IVAO task has no existence test and writes that line as a warning for both.
enum class CfgTask { regular, ivao };
bool lf_readCfgForTask(CfgTask task, const std::filesystem::path& path, std::vector<std::string>& lines);

// The path as UTF-8 for log lines; never throws.
std::string lf_pathUtf8(const std::filesystem::path& path);

// Decrements g_activeWorkers when it goes out of scope, however the task ends.
class WorkerCountGuard {
public:
    WorkerCountGuard() = default;
    ~WorkerCountGuard();
    WorkerCountGuard(const WorkerCountGuard&) = delete;
    WorkerCountGuard& operator=(const WorkerCountGuard&) = delete;
};

} // namespace qrv
