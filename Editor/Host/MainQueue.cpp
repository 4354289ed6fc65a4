/*
 * Passes tasks from any thread to whoever runs them: an installed poster, or a caller of pump.
 * Without a poster, tasks collect in a process-wide deque; installing one forwards the backlog and
 * sends later posts straight to it. One mutex guards both the poster and the deque.
 */
#include "Host/MainQueue.h"

#include "Core/Log.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace Solvarin {

namespace {

struct MainQueueState {
    std::mutex mutex;
    std::condition_variable arrived;
    MainQueue::Poster poster;
    std::deque<std::function<void()>> tasks;
};

MainQueueState& state()
{
    // Never destroyed: engine-queue blocks may still post while the process exits.
    static MainQueueState* shared = new MainQueueState();
    return *shared;
}

} // namespace

void MainQueue::post(std::function<void()> task)
{
    if (!task)
        return;
    MainQueueState& queue = state();
    std::unique_lock lock(queue.mutex);
    if (queue.poster) {
        // The poster is called under the lock so that posts keep their order across an install.
        queue.poster(std::move(task));
        return;
    }
    queue.tasks.push_back(std::move(task));
    lock.unlock();
    queue.arrived.notify_all();
}

void MainQueue::install(Poster poster)
{
    MainQueueState& queue = state();
    std::lock_guard lock(queue.mutex);
    // An empty poster switches back to collecting. The poster runs with the mutex held, here and
    // in post, so it must not call back into MainQueue: the mutex is not recursive.
    queue.poster = std::move(poster);
    if (!queue.poster)
        return;
    while (!queue.tasks.empty()) {
        queue.poster(std::move(queue.tasks.front()));
        queue.tasks.pop_front();
    }
}

size_t MainQueue::pump()
{
    MainQueueState& queue = state();
    std::deque<std::function<void()>> due;
    {
        std::lock_guard lock(queue.mutex);
        // Swapping lets the tasks run without the lock, so they may post. If 3 are due and one
        // posts another, this call returns 3 and the new one waits for the next pump.
        due.swap(queue.tasks);
    }
    for (std::function<void()>& task : due) {
        // One faulty completion must not drop the ones behind it.
        try {
            task();
        } catch (const std::exception& e) {
            Log::error("MainQueue", std::string("A task threw: ") + e.what());
        } catch (...) {
            Log::error("MainQueue", "A task threw");
        }
    }
    return due.size();
}

void MainQueue::waitForTask()
{
    MainQueueState& queue = state();
    std::unique_lock lock(queue.mutex);
    // The task stays queued for pump. Posts handed to a poster do not signal arrived, so they
    // never end this wait.
    queue.arrived.wait(lock, [&] { return !queue.tasks.empty(); });
}

size_t MainQueue::pendingCount()
{
    MainQueueState& queue = state();
    std::lock_guard lock(queue.mutex);
    return queue.tasks.size();
}

size_t MainQueue::discardPending()
{
    MainQueueState& queue = state();
    // Outlives the lock, so objects captured by the dropped tasks are destroyed with the mutex
    // free and may post from their destructors.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(queue.mutex);
        dropped.swap(queue.tasks);
    }
    return dropped.size();
}

} // namespace Solvarin
