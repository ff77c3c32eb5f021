#include "liveries/scan_pool.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qrv {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kThreads = 4;

// Tasks handed over one at a time and in bursts, also after the threads had time to fall asleep: each
// runs once.
TEST(ScanPool, EveryTaskRunsOnceWhetherTheThreadsLookOrSleep)
{
    gf_ensureScanThreads(kThreads);
    for (const auto pause : {0ms, 5ms}) {
        constexpr int kTasks = 400;
        auto runs = std::make_shared<std::vector<std::atomic<int>>>(kTasks);
        std::vector<std::future<void>> done;
        for (int k = 0; k < kTasks; ++k) {
            auto task = std::make_shared<std::packaged_task<void()>>([runs, k] { ++(*runs)[k]; });
            done.push_back(task->get_future());
            gf_postScanTask([task] { (*task)(); });
            if (k % 50 == 49)
                std::this_thread::sleep_for(pause);
        }
        for (auto& d : done)
            ASSERT_EQ(d.wait_for(10s), std::future_status::ready);
        for (int k = 0; k < kTasks; ++k)
            EXPECT_EQ((*runs)[k].load(), 1) << k;
    }
}

TEST(ScanPool, ForEachRunsEveryIndexOnceAndRaisesWhatAWorkRaised)
{
    gf_ensureScanThreads(kThreads);
    for (const std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(1000)}) {
        std::vector<std::atomic<int>> runs(n);
        gf_forEachOnScanThreads(n, [&](std::size_t i) { ++runs[i]; });
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(runs[i].load(), 1) << n << " " << i;
    }

    std::atomic<int> ran{0};
    EXPECT_THROW(gf_forEachOnScanThreads(100,
                                         [&](std::size_t i) {
                                             ++ran;
                                             if (i == 37)
                                                 throw std::runtime_error("index 37");
                                         }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 100);
}

// Every scan thread busy with a task of its own: the calling thread does all the work and returns, and
// the helpers that start later find nothing left.
TEST(ScanPool, ForEachDoesNotWaitForBusyThreads)
{
    gf_ensureScanThreads(kThreads);
    const std::size_t threads = gf_scanThreadCount();
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto busy = std::make_shared<std::atomic<std::size_t>>(0);
    for (std::size_t k = 0; k < threads; ++k)
        gf_postScanTask([released, busy] {
            ++*busy;
            released.wait();
        });
    while (busy->load() < threads)
        std::this_thread::yield();

    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> onCaller(50, 0);
    gf_forEachOnScanThreads(onCaller.size(), [&](std::size_t i) { onCaller[i] = std::this_thread::get_id() == caller; });
    for (const int c : onCaller)
        EXPECT_EQ(c, 1);

    release->set_value();
    // The pool is whole again: a task handed over now runs.
    auto after = std::make_shared<std::packaged_task<void()>>([] {});
    std::future<void> ran = after->get_future();
    gf_postScanTask([after] { (*after)(); });
    EXPECT_EQ(ran.wait_for(10s), std::future_status::ready);
}

} // namespace
} // namespace qrv
