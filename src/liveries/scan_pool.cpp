#include "liveries/scan_pool.h"

#include <condition_variable>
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
    std::size_t threads = 0;
    bool stopping = false;
};

void lf_worker(std::shared_ptr<PoolState> state)
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
            if (state->tasks.empty()) return; // stopping
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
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
    void post(std::function<void()> task)
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->tasks.push_back(std::move(task));
        }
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

} // namespace qrv
