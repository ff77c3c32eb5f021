// The scans' worker threads: as many as the worker limit, created once and then kept for the process,
// so that a scan of thousands of files does not pay for a thread per file. The tasks stay one per file
// and are counted in g_activeWorkers by the launcher (before the hand-over) and by the task's body (at
// its end), so at most g_workerLimit tasks are handed over and not yet finished; a task whose result was
// given up keeps its thread and its slot until it ends. A thread that has run a task looks for the next
// one for a moment (kLookBeforeSleeping) before it sleeps, and a task is handed over without waking
// a thread while one is looking.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <thread>

namespace qrv {

// How long a scan looks at the result it waits for, yielding, before it sleeps on it: a task mostly
// ends within a fraction of a millisecond, and the walk then goes on at once instead of after the
// wake-up of a sleeping thread (which on a busy machine costs more than the task).
inline constexpr std::chrono::milliseconds kLookBeforeSleeping{2};

// The future's status after waiting for it at most `limit` in all, looked at first as said above.
template <typename Future, typename Rep, typename Period>
std::future_status gf_waitForTask(Future& future, std::chrono::duration<Rep, Period> limit)
{
    const auto start = std::chrono::steady_clock::now();
    const auto lookUntil = start + std::min<std::chrono::steady_clock::duration>(kLookBeforeSleeping, limit);
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= lookUntil)
            return future.wait_for(limit - (now - start));
        std::this_thread::yield();
    }
    return std::future_status::ready;
}

// Makes sure at least n threads are there. Throws std::system_error only when not one thread exists;
// fewer than n only makes tasks wait for a thread.
void gf_ensureScanThreads(std::size_t n);
// Runs the task on one of the threads, in the order handed over.
void gf_postScanTask(std::function<void()> task);
std::size_t gf_scanThreadCount();

// Runs work(0) .. work(n - 1), each once, on the calling thread and on the scan threads that are free,
// and returns when all have run (the first exception one of them raised is raised again then). A
// thread busy with a task of its own holds nothing up: the calling thread takes every index that no
// other thread has begun, and a late thread finds none left.
void gf_forEachOnScanThreads(std::size_t n, const std::function<void(std::size_t)>& work);

} // namespace qrv
