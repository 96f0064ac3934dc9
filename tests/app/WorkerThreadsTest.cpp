// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkerThreads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <thread>
#include <vector>

namespace {

// Waits (bounded) until the pool has that many workers waiting.
bool WaitForWaiting(const CWorkerThreads& pool, int nWanted) {
    for (int i = 0; i < 5000; ++i) {
        if (pool.Waiting() == nWanted)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::thread::id RunAndWait(CWorkerThreads& pool) {
    std::promise<std::thread::id> ran;
    std::future<std::thread::id> id = ran.get_future();
    pool.Start([&ran] { ran.set_value(std::this_thread::get_id()); });
    return id.get();
}

TEST(WorkerThreads, AJobAfterTheLastOneRunsOnTheWorkerThatRanIt) {
    CWorkerThreads pool;
    EXPECT_EQ(0, pool.Waiting());
    const std::thread::id first = RunAndWait(pool);
    EXPECT_NE(std::this_thread::get_id(), first);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(WaitForWaiting(pool, 1));
        EXPECT_EQ(first, RunAndWait(pool)) << "job " << i + 1;
    }
}

// A job that waits for one started after it must not wait for its own
// worker: jobs that run at once have a thread each, and of the workers
// done afterwards only kMaxWaiting stay.
TEST(WorkerThreads, JobsRunningAtOnceHaveAThreadEach) {
    CWorkerThreads pool;
    constexpr int kJobs = CWorkerThreads::kMaxWaiting + 2;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::latch allRunning(kJobs);
        std::vector<std::promise<std::thread::id>> ran(kJobs);
        for (auto& r : ran)
            pool.Start([&allRunning, &r] {
                allRunning.arrive_and_wait();
                r.set_value(std::this_thread::get_id());
            });
        std::vector<std::thread::id> ids;
        for (auto& r : ran)
            ids.push_back(r.get_future().get());
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids.end(), std::adjacent_find(ids.begin(), ids.end()));
        ASSERT_TRUE(WaitForWaiting(pool, CWorkerThreads::kMaxWaiting));
    }
}

// Once the pool is gone its waiting workers have ended, their thread-local
// state included: none of them ends later, while the process exits and the
// libraries they used are torn down.
TEST(WorkerThreads, WaitingWorkersHaveEndedWhenThePoolIsGone) {
    static std::atomic<int> nEnded{0};
    struct SAtThreadEnd {
        ~SAtThreadEnd() { ++nEnded; }
    };
    {
        CWorkerThreads pool;
        pool.Start([] {
            thread_local SAtThreadEnd mark;
            (void)&mark;
        });
        ASSERT_TRUE(WaitForWaiting(pool, 1));
    }
    EXPECT_EQ(nEnded.load(), 1);
}

TEST(WorkerThreads, AJobRunningWhenThePoolGoesFinishes) {
    std::promise<void> release;
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    {
        CWorkerThreads pool;
        // A worker waiting when the pool goes ends; one with a job does not.
        RunAndWait(pool);
        ASSERT_TRUE(WaitForWaiting(pool, 1));
        pool.Start([gate = release.get_future().share(), &finished] {
            gate.wait();
            finished.set_value();
        });
    }
    release.set_value();
    EXPECT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(10)));
}

} // namespace
