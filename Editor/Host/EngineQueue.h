#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace Solvarin {

/// A serial queue on one thread of its own: blocks run one at a time, in submission order. A block
/// submitted from a block already running on the queue runs inline, so nesting never deadlocks.
/// Any thread may submit. Destruction runs what is queued, then joins the thread.
class EngineQueue {
public:
    /// Starts the queue's thread (named after `label`, cut to 15 characters).
    explicit EngineQueue(const std::string& label);
    ~EngineQueue();
    EngineQueue(const EngineQueue&) = delete;
    EngineQueue& operator=(const EngineQueue&) = delete;

    /// True when the caller runs inside a block of this queue.
    bool isCurrent() const;
    /// Queues the block and returns at once; on the queue it runs the block before returning.
    void async(std::function<void()> block);
    /// Runs the block on the queue and waits for it; inline on the queue. Blocks queued before it have
    /// run when it starts.
    void sync(const std::function<void()>& block);

private:
    void run();
    static void runGuarded(const std::function<void()>& block);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<std::function<void()>> m_blocks;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace Solvarin
