#include "liveries/scan_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace qrv {

namespace {

// Shared with the threads, which are never joined: a thread still running a given-up task when the
// process ends keeps what it uses alive.
struct PoolState {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    // The tasks no thread has claimed yet (raised under the mutex, claimed with or without it); a
    // thread that claimed one takes a task from the front.
    std::atomic<std::size_t> unclaimed{0};
    // Threads looking for a task before they sleep.
    std::atomic<std::size_t> looking{0};
    std::size_t threads = 0;
    bool stopping = false;
};

bool lf_claim(PoolState& state)
{
    std::size_t n = state.unclaimed.load();
    while (n > 0)
        if (state.unclaimed.compare_exchange_weak(n, n - 1))
            return true;
    return false;
}

// A thread that has run a task looks for the next one, yielding, before it sleeps: a scan hands its
// tasks over one at a time, and waking a sleeping thread for each cost the scan more than the hand-over
// itself. True when it claimed one.
bool lf_lookForTask(PoolState& state)
{
    state.looking.fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + kLookBeforeSleeping;
    bool claimed = false;
    while (!(claimed = lf_claim(state)) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    state.looking.fetch_sub(1);
    return claimed;
}

void lf_worker(std::shared_ptr<PoolState> state)
{
    bool ranOne = false;
    for (;;) {
        const bool claimed = ranOne && lf_lookForTask(*state);
        std::function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            bool got = claimed;
            if (!got) {
                state->wake.wait(lock, [&] { return (got = lf_claim(*state)) || state->stopping; });
                if (!got) return; // stopping
            }
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        ranOne = true;
        try {
            task();
        } catch (...) {
            // A task hands its failures on through its own future; nothing may end the thread.
        }
    }
}

class ScanPool {
public:
    ScanPool() : state_(std::make_shared<PoolState>()) {}
    ~ScanPool()
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->wake.notify_all();
    }
    ScanPool(const ScanPool&) = delete;
    ScanPool& operator=(const ScanPool&) = delete;

    void ensure(std::size_t n)
    {
        std::lock_guard lock(state_->mutex);
        while (state_->threads < n) {
            try {
                std::thread(lf_worker, state_).detach();
            } catch (const std::system_error&) {
                if (state_->threads == 0) throw;
                return;
            }
            ++state_->threads;
        }
    }
    // Wakes a sleeping thread only when fewer threads are looking for tasks than there are to claim.
    void post(std::function<void()> task)
    {
        bool wake = false;
        {
            std::lock_guard lock(state_->mutex);
            state_->tasks.push_back(std::move(task));
            wake = state_->unclaimed.fetch_add(1) + 1 > state_->looking.load();
        }
        if (wake)
            state_->wake.notify_one();
    }
    std::size_t threads() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->threads;
    }

private:
    std::shared_ptr<PoolState> state_;
};

ScanPool& lf_pool()
{
    static ScanPool pool;
    return pool;
}

} // namespace

void gf_ensureScanThreads(std::size_t n)
{
    lf_pool().ensure(n);
}

void gf_postScanTask(std::function<void()> task)
{
    lf_pool().post(std::move(task));
}

std::size_t gf_scanThreadCount()
{
    return lf_pool().threads();
}

namespace {

// One gf_forEachOnScanThreads, shared with the threads that help: a helper may begin after the call
// has returned, and then only finds that nothing is left.
struct SharedWork {
    std::size_t n = 0;
    const std::function<void(std::size_t)>* work = nullptr; // read only for an index below n
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable allDone;
    std::size_t done = 0;
    std::exception_ptr failure;
};

void lf_takeIndices(SharedWork& shared)
{
    for (std::size_t i = shared.next.fetch_add(1); i < shared.n; i = shared.next.fetch_add(1)) {
        std::exception_ptr failure;
        try {
            (*shared.work)(i);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(shared.mutex);
        if (failure && !shared.failure)
            shared.failure = failure;
        if (++shared.done == shared.n)
            shared.allDone.notify_all();
    }
}

} // namespace

void gf_forEachOnScanThreads(std::size_t n, const std::function<void(std::size_t)>& work)
{
    if (n == 0)
        return;
    auto shared = std::make_shared<SharedWork>();
    shared->n = n;
    shared->work = &work;
    const std::size_t helpers = std::min(lf_pool().threads(), n - 1);
    try {
        for (std::size_t k = 0; k < helpers; ++k)
            lf_pool().post([shared] { lf_takeIndices(*shared); });
    } catch (...) {
        // Fewer helpers: this thread takes more.
    }
    lf_takeIndices(*shared);
    std::unique_lock lock(shared->mutex);
    shared->allDone.wait(lock, [&] { return shared->done == shared->n; });
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}

} // namespace qrv
