/*
 * Three thread loops share one pattern: sleep on a condition variable, move the front entry out of
 * a mutex-guarded queue, then run it with the mutex released. Other threads feed the GL queue
 * through post, which returns at once, or callSync, which waits for the result; compileSync does
 * the same for the compile queue. Each loop leaves only once its queue is empty, so a stop request
 * still lets the entries already queued run first.
 */
#include "Rendering/GPU/GL/GLDevice.h"

#include "Rendering/GPU/CommandBuffer.h"

#include <future>

namespace Solvarin::GPU {

// The GL thread runs tasks and command buffers in order and retires finished ones; the compile thread builds
// programs on a shared context; the completion thread runs completion handlers in commit order.

void GLDevice::glThreadMain()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_taskMutex);
            if (m_tasks.empty()) {
                // The loop ends only here, with no task queued and nothing in flight. A stop
                // request that wakes the wait below with an empty queue goes round again to reach
                // this break.
                if (m_inFlight.empty()) {
                    if (m_stopping)
                        break;
                    m_taskCondition.wait(lock, [&] { return !m_tasks.empty() || m_stopping; });
                    if (m_tasks.empty())
                        continue;
                } else {
                    // Retiring happens without the mutex so that other threads can queue tasks
                    // meanwhile; the continue below then looks at the queue again before any
                    // further polling.
                    lock.unlock();
                    if (std::chrono::steady_clock::now() - m_lastFlush < FencePollWindow) {
                        retire(false);
                        if (!m_inFlight.empty())
                            std::this_thread::yield();
                    } else {
                        retire(true);
                    }
                    continue;
                }
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
        // Retiring after each task keeps finished buffers from piling up while the queue stays
        // busy.
        if (!m_inFlight.empty())
            retire(false);
    }
    // These deletions need the context that is still current on this thread, so they come before
    // it is released below.
    for (auto& [key, fbo] : m_framebuffers)
        glDeleteFramebuffers(1, &fbo);
    m_framebuffers.clear();
    m_uploadRing.destroy();
    if (!m_freeQueries.empty())
        glDeleteQueries(static_cast<GLsizei>(m_freeQueries.size()), m_freeQueries.data());
    glDeleteFramebuffers(1, &m_readFramebuffer);
    glDeleteFramebuffers(1, &m_drawFramebuffer);
    glFinish();
    {
        // Setting the flag and clearing the queue under one lock leaves no gap: a concurrent post
        // either lands before the clear and is dropped, or sees the flag and returns.
        std::lock_guard lock(m_taskMutex);
        m_glStopped = true;
        m_tasks.clear();
    }
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglReleaseThread();
}

void GLDevice::compileThreadMain()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_compileMutex);
            m_compileCondition.wait(lock, [&] { return !m_compileTasks.empty() || m_compileStopping; });
            if (m_compileTasks.empty())
                break;
            task = std::move(m_compileTasks.front());
            m_compileTasks.pop_front();
        }
        task();
    }
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglReleaseThread();
}

void GLDevice::completionThreadMain()
{
    for (;;) {
        Ref<CommandBuffer> commandBuffer;
        {
            std::unique_lock lock(m_completionMutex);
            // Woken when a buffer with handlers starts executing, so that the wake-up overlaps its GPU work
            // and the completion is then picked up by polling.
            m_completionCondition.wait(lock, [&] {
                return !m_completions.empty() || m_completionStopping
                    || m_handlerBuffersInFlight.load(std::memory_order_acquire) > 0;
            });
            if (m_completions.empty() && !m_completionStopping) {
                // The mutex is released while polling so that completions can be queued. If none
                // arrives within the window, the second wait ignores the in-flight count, which
                // would otherwise end it at once.
                lock.unlock();
                pollBriefly(FencePollWindow,
                    [&] { return m_queuedCompletions.load(std::memory_order_acquire) != 0; });
                lock.lock();
                m_completionCondition.wait(
                    lock, [&] { return !m_completions.empty() || m_completionStopping; });
            }
            if (m_completions.empty())
                break;
            commandBuffer = std::move(m_completions.front());
            m_completions.pop_front();
            // Mirrors the queue length so that the polling above can read it without the mutex.
            m_queuedCompletions.store(m_completions.size(), std::memory_order_release);
            // Set in the same locked section as the pop, so a thread holding the mutex never sees
            // an empty queue and an idle flag while a buffer is still being completed.
            m_completionBusy = true;
        }
        if (!commandBuffer->m_completedHandlers.empty())
            m_handlerBuffersInFlight.fetch_sub(1, std::memory_order_acq_rel);
        commandBuffer->markCompleted();
        commandBuffer.reset();
        std::lock_guard lock(m_completionMutex);
        m_completionBusy = false;
    }
}

void GLDevice::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_taskMutex);
        if (m_glStopped)
            return;
        m_tasks.push_back(std::move(task));
    }
    m_taskCondition.notify_one();
}

bool GLDevice::callSync(const std::function<void()>& task)
{
    // Waiting here on the GL thread would block the only thread able to run the task, so it runs
    // inline, ahead of anything queued.
    if (onGLThread()) {
        task();
        return true;
    }
    std::promise<bool> done;
    auto future = done.get_future();
    {
        std::lock_guard lock(m_taskMutex);
        if (m_glStopped || !m_glThread.joinable())
            return false;
        m_tasks.push_back([&] {
            task();
            done.set_value(true);
        });
    }
    m_taskCondition.notify_one();
    // A task dropped at shutdown breaks the promise: report that it did not run.
    try {
        return future.get();
    } catch (const std::future_error&) {
        return false;
    }
}

// Must not be called from a compile task: there is no inline path as in callSync, so the thread
// would wait for itself. New work is refused as soon as m_compileStopping is set.
bool GLDevice::compileSync(const std::function<void()>& task)
{
    std::promise<bool> done;
    auto future = done.get_future();
    {
        std::lock_guard lock(m_compileMutex);
        if (m_compileStopping || !m_compileThread.joinable())
            return false;
        m_compileTasks.push_back([&] {
            task();
            done.set_value(true);
        });
    }
    m_compileCondition.notify_one();
    try {
        return future.get();
    } catch (const std::future_error&) {
        return false;
    }
}

} // namespace Solvarin::GPU
