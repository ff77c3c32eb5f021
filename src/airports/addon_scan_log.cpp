/*
 * Appending, copying and emptying the lines each hold the one mutex throughout, so worker tasks
 * can log while the scan reads.
 */
#include "airports/addon_scan_log.h"

#include <utility>

namespace qrv {

std::mutex g_scanLogMutex;
std::vector<std::string> g_scanLogLines;

void gf_scanLog(std::string text)
{
    std::lock_guard lock(g_scanLogMutex);
    g_scanLogLines.push_back(std::move(text));
}

std::vector<std::string> gf_scanLogSnapshot()
{
    std::lock_guard lock(g_scanLogMutex);
    return g_scanLogLines;
}

void gf_clearScanLog()
{
    std::lock_guard lock(g_scanLogMutex);
    // clear() would keep the capacity; the swap frees it.
    std::vector<std::string>().swap(g_scanLogLines);
}

} // namespace qrv
