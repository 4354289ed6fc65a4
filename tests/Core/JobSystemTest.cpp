/*
 * Checks a pool that queues jobs for worker threads and returns a fence for each one. With no
 * workers running, submit runs the job on the calling thread and the fence is complete on return;
 * otherwise the caller waits on the fence. Stopping finishes the queued jobs before the workers
 * go, and the pool can then be started again.
 */
#include "Core/JobSystem.h"
#include "Support/HangGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using Solvarin::JobSystem;

TEST(JobSystem, WorkerCountFollowsHardwareThreads)
{
    struct Case { unsigned requested, hardware, expected; };
    // A request of 0 takes the hardware threads less one, but at least one worker: 8 gives 7,
    // while 2, 1 and 0 give 1. Any other request stands even above the hardware, as 3 of 1 does.
    const Case cases[] = {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 8, 7}, {1, 8, 1}, {3, 1, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requested << " of " << c.hardware);
        EXPECT_EQ(JobSystem::resolveWorkerCount(c.requested, c.hardware), c.expected);
    }
}

TEST(JobSystem, SubmitBeforeStartAndAfterStopRunsInline)
{
    JobSystem pool;
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    auto fence = pool.submit([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_TRUE(fence->isComplete());
    EXPECT_EQ(ranOn, caller);

    pool.start(2);
    pool.stop();
    fence = pool.submit([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_TRUE(fence->isComplete());
    EXPECT_EQ(ranOn, caller);
}

TEST(JobSystem, SecondStartAddsNoWorkersAndRestartWorks)
{
    JobSystem pool;
    pool.start(2);
    pool.start(5);
    EXPECT_EQ(pool.workerCount(), 2u);
    pool.stop();
    EXPECT_EQ(pool.workerCount(), 0u);
    pool.start(1);
    EXPECT_EQ(pool.workerCount(), 1u);
}

TEST(JobSystem, StopRunsEveryQueuedJobFirst)
{
    JobSystem pool;
    pool.start(1);
    std::atomic<int> ran{0};
    std::vector<std::shared_ptr<JobSystem::Fence>> fences;
    for (int i = 0; i < 200; ++i)
        fences.push_back(pool.submit([&] { ran.fetch_add(1); }));
    pool.stop();
    EXPECT_EQ(ran.load(), 200);
    for (auto& f : fences)
        EXPECT_TRUE(f->isComplete());
}

TEST(JobSystem, OneWorkerRunsInSubmissionOrder)
{
    JobSystem pool;
    pool.start(1);
    std::vector<int> order;
    for (int i = 0; i < 50; ++i)
        pool.submit([&order, i] { order.push_back(i); });
    // The single worker reaches this empty job last, so the wait covers all fifty pushes. The
    // vector needs no lock, since one thread writes it and it is read after the stop.
    pool.submit([] {})->wait();
    pool.stop();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(JobSystem, ThrowingJobCompletesItsFenceAndKeepsThePoolAlive)
{
    JobSystem pool;
    pool.start(1);
    auto bad = pool.submit([] { throw std::runtime_error("boom"); });
    // If a throw left the fence open, this wait would hang. The next job then shows that the
    // worker outlived the exception.
    bad->wait();
    std::atomic<bool> ran{false};
    pool.submit([&] { ran = true; })->wait();
    EXPECT_TRUE(ran.load());
    pool.stop();

    // With the pool stopped this runs inline, so the exception must not leave submit, even though
    // it is an int and no std::exception.
    auto inlineBad = pool.submit([] { throw 42; });
    EXPECT_TRUE(inlineBad->isComplete());
}

TEST(JobSystem, DestroyingUnstartedPoolDoesNotBlock)
{
    // Destroyed on a helper thread so that a hang fails here instead of stalling the run.
    auto destroyed = std::make_shared<std::promise<void>>();
    std::future<void> done = destroyed->get_future();
    // The thread owns the pool and a share of the promise, so both outlive the test's frame if it
    // has to be detached.
    std::thread destroyer([destroyed, pool = std::make_unique<JobSystem>()]() mutable {
        pool.reset();
        destroyed->set_value();
    });
    if (done.wait_for(HangGuard) != std::future_status::ready) {
        destroyer.detach(); // still blocked inside the destructor: it cannot be joined
        FAIL() << "destroying a pool that was never started did not return";
    }
    destroyer.join();
}
