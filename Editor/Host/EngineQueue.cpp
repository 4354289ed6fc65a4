/*
 * Runs submitted blocks one at a time on a thread the queue owns. Submitters append to a deque
 * under m_mutex and signal m_wake; the worker takes the front block, drops the lock, runs it and
 * comes back for the next. A sync caller waits on m_done until its own block has finished. Code
 * already on the worker bypasses the deque.
 */
#include "Host/EngineQueue.h"

#include "Core/Log.h"

#include <pthread.h>

namespace Solvarin {

namespace {

// Null except on a queue's own thread, which stores its queue here. On another queue's thread it
// differs from this, so isCurrent is false there.
thread_local const EngineQueue* s_current = nullptr;

} // namespace

EngineQueue::EngineQueue(const std::string& label)
{
    m_thread = std::thread([this, name = label.substr(0, 15)] {
        pthread_setname_np(pthread_self(), name.c_str());
        s_current = this;
        run();
    });
}

EngineQueue::~EngineQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

bool EngineQueue::isCurrent() const
{
    return s_current == this;
}

void EngineQueue::runGuarded(const std::function<void()>& block)
{
    // A block that throws must not take the queue's thread down with it, nor leave a waiter hanging.
    try {
        block();
    } catch (const std::exception& e) {
        Log::error("EngineQueue", std::string("A block threw: ") + e.what());
    } catch (...) {
        Log::error("EngineQueue", "A block threw");
    }
}

void EngineQueue::async(std::function<void()> block)
{
    if (!block)
        return;
    if (isCurrent()) {
        runGuarded(block);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_blocks.push_back(std::move(block));
    }
    m_wake.notify_one();
}

void EngineQueue::sync(const std::function<void()>& block)
{
    if (!block)
        return;
    if (isCurrent()) {
        runGuarded(block);
        return;
    }
    bool done = false;
    std::unique_lock lock(m_mutex);
    // Capturing the caller's locals by reference works because sync does not return before done is
    // set, which happens even when the block throws.
    m_blocks.emplace_back([this, &block, &done] {
        runGuarded(block);
        {
            std::lock_guard doneLock(m_mutex);
            done = true;
        }
        m_done.notify_all();
    });
    m_wake.notify_one();
    // Waiting releases m_mutex, which the worker needs to take the block. Waiters share m_done, so
    // each checks its own flag.
    m_done.wait(lock, [&] { return done; });
}

void EngineQueue::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_blocks.empty(); });
        if (m_blocks.empty())
            return; // stopping, and everything queued has run
        std::function<void()> block = std::move(m_blocks.front());
        m_blocks.pop_front();
        lock.unlock();
        runGuarded(block);
        block = nullptr; // captured objects die on the queue, before the next block
        lock.lock();
    }
}

} // namespace Solvarin
