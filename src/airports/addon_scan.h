// The add-on airports scan: the user's add-on scenery folders ("afolder0".."afolder9") searched for
// ".bgl" files, each file with an airport section decoded by a worker task of its own, everything the
// scan decides kept in its scan log (airports/addon_scan_log.h).
//
// Worker tasks count in g_activeWorkers (shared with the livery scan, at most g_workerLimit at once):
// a task is counted before it is handed to the scans' worker threads (liveries/scan_pool.h) and
// uncounts itself when it ends. The scan waits for a free
// worker without spinning, gives up on a result after 10 seconds, and before it ends waits (at most 10
// seconds more) until every task it started has ended.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qrv {

inline constexpr std::chrono::seconds kScanFutureWait{10};
inline constexpr std::chrono::seconds kScanWorkersEndWait{10};

// The work of one scenery file with an airport section (the decoder in the program, others in tests).
using SceneryTask = std::function<void(const std::filesystem::path& bgl)>;

// The scan, called by the start-up of a run while "SCAN_AIRPORTS" is on and no stop is requested, after
// the stock scenery folder ("Scenery" under the simulator's install path; empty when unknown) and the
// simulator number of the files' header are known. Empties "tblo", searches the afolders (replacing
// the last scan's files in "my_ORBX" and "my_thirdparty" and removing those it did not write again), writes "AirportsScanLog.txt", prepares the airports still to
// be learned and clears "SCAN_AIRPORTS" (not after a stop: the next start scans again). Throws
// UserErrorException 49 when no afolder is set and 42 for one in the stock scenery ("SCAN_AIRPORTS" then
// stays on); file system errors of preparing "tblo" pass to the caller.
void gf_scanAddonAirports(const std::filesystem::path& stockSceneryPath, int metaSimNumber);

// The add-on folder list: one path per non-empty "afolderN", in order, each logged. Throws
// UserErrorException 42 for a value that is the stock scenery folder or lies below it (same letter
// case). Only a stock scenery path that is a real folder counts: without one nothing is in it.
void lf_collectAfolders(std::vector<std::filesystem::path>& folders, const std::filesystem::path& stockSceneryPath);

// The path is the stock scenery folder or lies below it, compared in any letter case; false unless the
// stock scenery path is a real folder.
bool lf_isInStockScenery(const std::filesystem::path& path, const std::filesystem::path& stockSceneryPath);

// The scan of the folders with the log written at its end and the airports still to be learned; true
// when "my_thirdparty" holds a file afterwards.
bool lf_scanAndWriteLog(const std::vector<std::filesystem::path>& folders,
                        const std::filesystem::path& stockSceneryPath, const SceneryTask& task);

// Checks each folder (missing ones and files get a status line, stock ones are passed over silently)
// and searches it; then waits, bounded, until every task started has ended. A stop request ends the
// search between files. File-system errors while a folder's status is asked pass to the caller.
void lf_scanAirportFolders(const std::vector<std::filesystem::path>& folders,
                           const std::filesystem::path& stockSceneryPath, const SceneryTask& task);

// The recursive search of one folder with its tasks; every error is caught and written to the scan log,
// and a folder of the tree that cannot be read is logged and passed over.
void lf_scanAirportFolder(const std::filesystem::path& folder, const std::filesystem::path& stockSceneryPath,
                          const SceneryTask& task);

// A file that looks like one a scan writes into "my_ORBX" and "my_thirdparty": a redirect file naming an
// archive path, or a generated airport file. (Which files a scan did write is kept in its record,
// airports/scan_written_files.h.)
bool gf_isScanWrittenFile(const std::filesystem::path& path);

// Tasks of the scan still running (tests).
int gf_runningSceneryTasks();

} // namespace qrv
