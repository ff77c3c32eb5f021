// The add-on airports scan log: every decision of the scan and of its worker tasks, one line each, kept
// in memory while the scan runs and written to "output/info/AirportsScanLog.txt" at its end.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace qrv {

inline const std::filesystem::path g_scanLogPath = std::filesystem::path("output") / "info" / "AirportsScanLog.txt";
inline constexpr std::size_t kScanLogReserve = 2048;

// Guarded by g_scanLogMutex, also for reading and clearing; no other lock is taken while it is held.
extern std::mutex g_scanLogMutex;
extern std::vector<std::string> g_scanLogLines;

// Appends one line (any thread).
void gf_scanLog(std::string text);
// A copy of the lines so far (tests, and the write-out under the lock).
std::vector<std::string> gf_scanLogSnapshot();
// Empties the lines and gives their memory back (state reset).
void gf_clearScanLog();

} // namespace qrv
