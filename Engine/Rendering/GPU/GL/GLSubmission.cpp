/*
 * Carries a command buffer from commit to completion. Submission numbers the buffer and queues a
 * task. On the GL thread that task replays the recorded commands between two timestamp queries,
 * then puts a fence and the buffer's resources on an in-flight queue. Retiring walks that queue
 * from the oldest entry, reads the times, recycles queries and upload space, and completes the
 * buffer directly or through the completion thread. Failed buffers that reach the GL thread take
 * the same queue, so they complete in turn.
 */
#include "Rendering/GPU/GL/GLDevice.h"

#include "Core/Log.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Presentation/Drawable.h"
#include "Rendering/GPU/GL/GLExecutor.h"

namespace Solvarin::GPU {

void GLDevice::submit(Ref<CommandBuffer> commandBuffer)
{
    bool queued = false;
    {
        std::lock_guard lock(m_taskMutex);
        // The index is taken under the queue lock so that it matches the order the GL thread runs buffers in.
        commandBuffer->m_commitIndex = ++m_commitCounter;
        // A refused buffer still uses up a commit index. It completes below on the submitting
        // thread, after the queue lock is released, with its error set first so that it is there
        // once the buffer is marked completed.
        if (!m_glStopped && !m_stopping) {
            m_tasks.push_back([this, commandBuffer] { execute(commandBuffer); });
            queued = true;
        }
    }
    if (queued) {
        m_taskCondition.notify_one();
        return;
    }
    commandBuffer->m_error = CommandBufferError::DeviceRemoved;
    commandBuffer->m_errorDescription = "The device is shut down";
    commandBuffer->markCompleted();
}

GLuint GLDevice::takeQuery()
{
    // Refills only when empty: the first call generates 32 names, hands out one and keeps 31. An
    // executed buffer takes two, so one batch covers 16 buffers before any retire.
    if (m_freeQueries.empty()) {
        m_freeQueries.resize(32);
        glGenQueries(32, m_freeQueries.data());
    }
    GLuint query = m_freeQueries.back();
    m_freeQueries.pop_back();
    return query;
}

void GLDevice::execute(const Ref<CommandBuffer>& cb)
{
    cb->markScheduled();

    CommandBufferError fault = CommandBufferError::None;
    std::string description;
    if (m_lost.load()) {
        fault = CommandBufferError::DeviceRemoved;
        description = "The GPU context was lost";
    } else {
        FaultInjector injector = faultInjector();
        if (injector.commandBufferFault) {
            fault = injector.commandBufferFault(*cb);
            if (fault != CommandBufferError::None)
                description = injectedFaultDescription(injector, *cb);
        }
    }

    // Only the step from zero wakes the completion thread. Taking and dropping the mutex first
    // means a waiter that has just tested its condition under that lock is already asleep when the
    // notify comes.
    if (!cb->m_completedHandlers.empty()
        && m_handlerBuffersInFlight.fetch_add(1, std::memory_order_acq_rel) == 0) {
        {
            std::lock_guard lock(m_completionMutex);
        }
        m_completionCondition.notify_one();
    }
    InFlight flight;
    flight.commandBuffer = cb;
    if (fault == CommandBufferError::None) {
        flight.startQuery = takeQuery();
        glQueryCounter(flight.startQuery, GL_TIMESTAMP);
        if (!cb->m_inlineBytes.empty())
            flight.upload = m_uploadRing.allocate(cb->m_inlineBytes);
        {
            GLExecutor executor(*this, *cb, flight.upload);
            cb->m_commands.run(executor);
            executor.finish();
        }
        flight.endQuery = takeQuery();
        glQueryCounter(flight.endQuery, GL_TIMESTAMP);
        for (auto& [drawable, minimumDuration] : cb->m_presented)
            drawable->presentNow(minimumDuration);
        // An ordinary GL error is a bug in a caller or in the layer, not a GPU fault: log it and go on.
        for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError())
            Log::error(
                LogComponent, "GL error 0x" + hexText(error) + " in command buffer '" + cb->m_label + "'");
        if (glGetGraphicsResetStatus() != GL_NO_ERROR) {
            m_lost.store(true);
            fault = CommandBufferError::DeviceRemoved;
            description = "The GPU context was lost";
            Log::error(LogComponent, "GL context lost");
        }
    }
    if (fault != CommandBufferError::None) {
        cb->markFailed(fault, std::move(description));
        // GL never generates query name 0, so 0 means the commands were skipped. A context lost
        // during execution arrives here with a query and keeps its drawables, which were already
        // presented.
        if (flight.startQuery == 0) {
            // Nothing ran: drawables go back to their layers unshown.
            cb->m_presented.clear();
        }
    }
    flight.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    m_lastFlush = std::chrono::steady_clock::now();
    m_inFlight.push_back(std::move(flight));
}

// With `wait`, blocks up to 1 ms (1,000,000 ns) on the oldest fence only; later ones are just
// polled. Stops at the first unsignalled fence, which keeps completion in submission order.
void GLDevice::retire(bool wait)
{
    while (!m_inFlight.empty()) {
        InFlight& flight = m_inFlight.front();
        const GLenum result = glClientWaitSync(flight.fence, 0, wait ? GLuint64(1'000'000) : GLuint64(0));
        if (result == GL_TIMEOUT_EXPIRED)
            return;
        wait = false;
        glDeleteSync(flight.fence);
        const Ref<CommandBuffer>& cb = flight.commandBuffer;
        if (flight.startQuery) {
            GLuint64 start = 0, end = 0;
            glGetQueryObjectui64v(flight.startQuery, GL_QUERY_RESULT, &start);
            glGetQueryObjectui64v(flight.endQuery, GL_QUERY_RESULT, &end);
            cb->m_gpuStartTime = gpuSeconds(start);
            cb->m_gpuEndTime = gpuSeconds(end);
            m_freeQueries.push_back(flight.startQuery);
            m_freeQueries.push_back(flight.endQuery);
        }
        if (flight.upload.size)
            m_uploadRing.release(flight.upload);
        // `cb` refers into the front entry, so the reference is moved out before the pop destroys
        // it.
        Ref<CommandBuffer> done = std::move(flight.commandBuffer);
        m_inFlight.pop_front();
        complete(done);
    }
}

void GLDevice::complete(const Ref<CommandBuffer>& cb)
{
    {
        std::lock_guard lock(m_completionMutex);
        // With handlers, or while earlier handlers still run, the completion thread keeps the order.
        if (!cb->m_completedHandlers.empty() || !m_completions.empty() || m_completionBusy) {
            m_completions.push_back(cb);
            m_queuedCompletions.store(m_completions.size(), std::memory_order_release);
            m_completionCondition.notify_one();
            return;
        }
    }
    cb->markCompleted();
}

} // namespace Solvarin::GPU
