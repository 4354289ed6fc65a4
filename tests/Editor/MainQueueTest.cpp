/*
 * Checks the process-wide queue that carries tasks from any thread to the one that calls pump.
 * Posted tasks wait until pump runs them, or go to an installed poster instead, which then decides
 * when they run. The queue is static state, so the fixture clears it after each test.
 */
#include "Host/MainQueue.h"
#include "Support/Quietly.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Solvarin;

namespace {

class MainQueueTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The poster goes first, as it may capture locals of the finished test; tasks still queued
        // are then dropped without being run, for the same reason.
        MainQueue::install(nullptr);
        MainQueue::discardPending();
    }
};

TEST_F(MainQueueTest, PumpRunsWhatWasQueuedInOrderOnTheCallingThread)
{
    std::vector<std::string> ran;
    const std::thread::id self = std::this_thread::get_id();
    MainQueue::post([&] {
        ran.push_back("a");
        EXPECT_EQ(std::this_thread::get_id(), self);
        // Posted while pumping: waits for the next pump.
        MainQueue::post([&] { ran.push_back("c"); });
    });
    // A task that throws still counts towards the three that pump reports, and the task after it
    // still runs.
    MainQueue::post([&] { throw std::runtime_error("a faulty task"); });
    MainQueue::post([&] { ran.push_back("b"); });
    EXPECT_TRUE(ran.empty());
    size_t count = 0;
    quietly([&] { count = MainQueue::pump(); });
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(ran, (std::vector<std::string> {"a", "b"}));
    EXPECT_EQ(MainQueue::pump(), 1u);
    EXPECT_EQ(ran, (std::vector<std::string> {"a", "b", "c"}));
}

TEST_F(MainQueueTest, PostsFromOtherThreadsWakeAWaiter)
{
    constexpr int kThreads = 4, kPosts = 50;
    // A plain int is enough: the posting threads only queue the increments, and pump runs them on
    // this thread.
    int ran = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < kPosts; ++i)
                MainQueue::post([&] { ++ran; });
        });
    // The loop counts tasks run, not wake-ups, because one pump may run many posts at once.
    while (ran < kThreads * kPosts) {
        MainQueue::waitForTask();
        MainQueue::pump();
    }
    for (std::thread& poster : posters)
        poster.join();
    EXPECT_EQ(ran, kThreads * kPosts);
    EXPECT_EQ(MainQueue::pendingCount(), 0u);
}

TEST_F(MainQueueTest, AnInstalledPosterTakesTheWaitingTasksFirstThenEveryPost)
{
    std::vector<std::string> ran;
    MainQueue::post([&] { ran.push_back("waiting"); });
    std::vector<std::function<void()>> handed;
    // Installing hands over the task already waiting, so it comes before the later post and pump
    // finds nothing to run.
    MainQueue::install([&](std::function<void()> task) { handed.push_back(std::move(task)); });
    MainQueue::post([&] { ran.push_back("later"); });
    EXPECT_EQ(MainQueue::pump(), 0u);
    ASSERT_EQ(handed.size(), 2u);
    for (auto& task : handed)
        task();
    EXPECT_EQ(ran, (std::vector<std::string> {"waiting", "later"}));

    MainQueue::install(nullptr);
    MainQueue::post([&] { ran.push_back("manual"); });
    // With the poster removed, a post stays in the queue again. Discarding reports one task and
    // does not run it, so ran keeps its two entries.
    EXPECT_EQ(handed.size(), 2u);
    EXPECT_EQ(MainQueue::pendingCount(), 1u);
    EXPECT_EQ(MainQueue::discardPending(), 1u);
    EXPECT_EQ(MainQueue::pump(), 0u);
    EXPECT_EQ(ran.size(), 2u);
}

} // namespace
