/*
 * Checks the queue that engine work runs on, both directly and through AppleEngineHost. Blocks run
 * one after another in the order queued; a synchronous call waits for its block, and a call made
 * from the queue itself runs inline. The tests also cover results handed back to the caller,
 * blocks that throw, destruction with work pending and callers on several threads.
 */
#include "Host/AppleEngineHost.h"
#include "Host/EngineQueue.h"
#include "Support/Quietly.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace Solvarin;

TEST(EngineQueueTest, AllSixPerformFormsRunInlineOnTheQueueSoNestingNeverDeadlocks)
{
    AppleEngineHost host(nullptr);
    EXPECT_FALSE(host.isOnEngineQueue());
    std::vector<std::string> seen;
    host.performSync([&] {
        EXPECT_TRUE(host.isOnEngineQueue());
        bool asyncRan = false;
        host.performAsync([&] {
            EXPECT_TRUE(host.isOnEngineQueue());
            asyncRan = true;
        });
        // Inline: the block has run before the form returns.
        EXPECT_TRUE(asyncRan);
        host.performSync([&] {
            seen.push_back("sync");
            host.performSync([&] { seen.push_back("nested sync"); });
        });
        EXPECT_EQ(host.performSyncObject([] { return nlohmann::json {{"a", 1}}; }), (nlohmann::json {{"a", 1}}));
        EXPECT_TRUE(host.performSyncBool([] { return true; }));
        EXPECT_FLOAT_EQ(host.performSyncFloat([] { return 2.5f; }), 2.5f);
        // The inner call gives -7 and the outer doubles it to -14. Were the inner block queued
        // instead of run inline, the outer one would wait for a block that cannot start before it
        // ends.
        EXPECT_EQ(host.performSyncInt([&] { return host.performSyncInt([] { return -7; }) * 2; }), -14);
    });
    EXPECT_EQ(seen, (std::vector<std::string> {"sync", "nested sync"}));
}

TEST(EngineQueueTest, AsyncBlocksQueuedBeforeASyncOneHaveRunWhenItStarts)
{
    AppleEngineHost host(nullptr);
    std::vector<int> order;
    host.performAsync([&] {
        // The delay keeps the first block busy while the others are queued, so a synchronous block
        // that overtook it would see an incomplete list.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        order.push_back(1);
    });
    host.performAsync([&] { order.push_back(2); });
    std::vector<int> seenBySync;
    // The list is copied on the queue, where it is written, so no lock is needed. Waiting here
    // also keeps the captured locals alive until the asynchronous blocks are done.
    host.performSync([&] { seenBySync = order; });
    EXPECT_EQ(seenBySync, (std::vector<int> {1, 2}));
}

TEST(EngineQueueTest, AnObjectResultOutlivesItsBlock)
{
    AppleEngineHost host(nullptr);
    const nlohmann::json result = host.performSyncObject([] {
        // The string dies with the block, so the result must hold its own copy of the text.
        auto owned = std::make_shared<std::string>(4096, 'x');
        return nlohmann::json {{"text", *owned}, {"list", {1, 2, 3}}};
    });
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(result["text"].get<std::string>().size(), 4096u);
    EXPECT_EQ(result["list"].size(), 3u);
    EXPECT_TRUE(host.performSyncObject([] { return nlohmann::json(); }).is_null());
}

TEST(EngineQueueTest, ABlockThatThrowsNeitherStopsTheQueueNorStrandsItsWaiter)
{
    EngineQueue queue("test.queue");
    // Reaching the next line shows that the waiter was released; the second block then shows that
    // the queue still runs work.
    quietly([&] { queue.sync([] { throw std::runtime_error("boom"); }); });
    std::atomic<bool> ran {false};
    queue.sync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(EngineQueueTest, DestructionRunsWhatIsQueued)
{
    std::atomic<int> count {0};
    {
        EngineQueue queue("test.queue");
        std::promise<void> gate;
        auto opened = gate.get_future().share();
        // Holds the queue so that the five increments pile up behind it. The block keeps its own
        // copy of the shared future, because gate and opened are destroyed before queue is.
        queue.async([opened] { opened.wait(); });
        for (int i = 0; i < 5; ++i)
            queue.async([&] { ++count; });
        gate.set_value();
    }
    EXPECT_EQ(count.load(), 5);
}

TEST(EngineQueueTest, SyncCallsFromManyThreadsAllComeBack)
{
    AppleEngineHost host(nullptr);
    std::atomic<int> total {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Four threads making 200 calls that return 1 give 800. The sum is added on the
            // calling threads, hence the atomic.
            for (int i = 0; i < 200; ++i)
                total += host.performSyncInt([] { return 1; });
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(total.load(), 800);
}
