// The scans' worker threads: as many as the worker limit, created once and then kept for the process,
// so that a scan of thousands of files does not pay for a thread per file. The tasks stay one per file
// and are counted in g_activeWorkers by the launcher (before the hand-over) and by the task's body (at
// its end), so at most g_workerLimit tasks are handed over and not yet finished; a task whose result was
// given up keeps its thread and its slot until it ends.
#pragma once

#include <cstddef>
#include <functional>

namespace qrv {

// Makes sure at least n threads are there. Throws std::system_error only when not one thread exists;
// fewer than n only makes tasks wait for a thread.
void gf_ensureScanThreads(std::size_t n);
// Runs the task on one of the threads, in the order handed over.
void gf_postScanTask(std::function<void()> task);
std::size_t gf_scanThreadCount();

} // namespace qrv
