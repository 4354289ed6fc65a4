/*
 * Takes a command buffer from recording to completion. Encoders append to its command list and
 * inline bytes; `commit` closes recording, publishes the status and submits to the device. The
 * device side then calls `markScheduled`, `markFailed` on an error, and `markCompleted`, which run
 * the handlers and wake waiters through one mutex and condition variable. The lists' memory is
 * borrowed from a `CommandStoragePool` and given back on destruction.
 */
#include "Rendering/GPU/CommandBuffer.h"

#include "Core/Log.h"
#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/Backend/DeviceBackend.h"
#include "Rendering/GPU/Presentation/Drawable.h"
#include "Rendering/GPU/Presentation/PresentationLayer.h"
#include "Rendering/GPU/RenderCommandEncoder.h"

#include <chrono>
#include <thread>

namespace Solvarin::GPU {

namespace {

/// Buffers whose storage a queue keeps: the frames in flight and one being recorded.
constexpr size_t kKeptStorage = 4;
/// Larger lists go back to the allocator rather than stay held by an idle queue.
constexpr size_t kKeptInlineBytes = size_t(4) << 20;
constexpr size_t kKeptCommandBytes = size_t(4) << 20;

} // namespace

CommandStoragePool::Storage CommandStoragePool::take()
{
    std::lock_guard lock(m_mutex);
    if (m_free.empty())
        return {};
    // Takes the most recently returned storage first.
    Storage storage = std::move(m_free.back());
    m_free.pop_back();
    return storage;
}

void CommandStoragePool::give(Storage storage)
{
    // Capacity is tested, not size, because capacity is what a pooled list would go on holding.
    // Oversized storage is freed when the parameter is destroyed.
    if (storage.inlineBytes.capacity() > kKeptInlineBytes || storage.commands.capacityBytes() > kKeptCommandBytes)
        return;
    // Dropping the commands releases what they kept alive, outside the lock.
    storage.commands.clear();
    storage.inlineBytes.clear();
    std::lock_guard lock(m_mutex);
    if (m_free.size() < kKeptStorage)
        m_free.push_back(std::move(storage));
}

CommandBuffer::CommandBuffer(std::shared_ptr<DeviceBackend> device, const CommandBufferDescriptor& desc,
    std::shared_ptr<CommandStoragePool> storage)
    : m_device(std::move(device))
    , m_storagePool(std::move(storage))
    , m_desc(desc)
{
    // The pool is optional; without one the lists start empty and are freed with the buffer.
    if (m_storagePool) {
        CommandStoragePool::Storage kept = m_storagePool->take();
        m_commands = std::move(kept.commands);
        m_inlineBytes = std::move(kept.inlineBytes);
    }
    m_encoders.reserve(8);
    m_encoderInfos.reserve(8);
}

CommandBuffer::~CommandBuffer()
{
    if (m_storagePool)
        m_storagePool->give({std::move(m_commands), std::move(m_inlineBytes)});
}

bool CommandBuffer::hasOpenEncoder() const
{
    // Looking at the last encoder is enough, because `canOpenEncoder` refuses a new one until the
    // previous has ended.
    return !m_encoders.empty() && !m_encoders.back()->isEnded();
}

bool CommandBuffer::canOpenEncoder(const char* kind)
{
    const auto s = status();
    if (s != CommandBufferStatus::NotEnqueued && s != CommandBufferStatus::Enqueued) {
        Log::error(LogComponent,
            std::string("Cannot open a ") + kind + " encoder on committed command buffer '" + m_label + "'");
        return false;
    }
    if (hasOpenEncoder()) {
        Log::error(LogComponent,
            std::string("Cannot open a ") + kind + " encoder while another is open in '" + m_label + "'");
        return false;
    }
    return true;
}

RenderCommandEncoder* CommandBuffer::renderCommandEncoder(const RenderPassDescriptor& pass)
{
    if (!canOpenEncoder("render"))
        return nullptr;
    // The index is shared by `m_encoders` and `m_encoderInfos`, which must grow together. The info
    // entry is pushed first so that it exists by the time the encoder is constructed.
    const auto index = static_cast<uint32_t>(m_encoders.size());
    m_encoderInfos.push_back({});
    auto encoder = std::make_unique<RenderCommandEncoder>(*this, index, pass);
    auto* raw = encoder.get();
    m_encoders.push_back(std::move(encoder));
    // The command buffer keeps ownership; `commit` destroys the encoder, so the pointer must not
    // be used after that.
    return raw;
}

ComputeCommandEncoder* CommandBuffer::computeCommandEncoder(const ComputePassDescriptor& pass)
{
    if (!canOpenEncoder("compute"))
        return nullptr;
    const auto index = static_cast<uint32_t>(m_encoders.size());
    m_encoderInfos.push_back({});
    auto encoder = std::make_unique<ComputeCommandEncoder>(*this, index, pass);
    auto* raw = encoder.get();
    m_encoders.push_back(std::move(encoder));
    return raw;
}

BlitCommandEncoder* CommandBuffer::blitCommandEncoder(const BlitPassDescriptor& pass)
{
    if (!canOpenEncoder("blit"))
        return nullptr;
    const auto index = static_cast<uint32_t>(m_encoders.size());
    m_encoderInfos.push_back({});
    auto encoder = std::make_unique<BlitCommandEncoder>(*this, index, pass);
    auto* raw = encoder.get();
    m_encoders.push_back(std::move(encoder));
    return raw;
}

void CommandBuffer::presentDrawable(const Ref<Drawable>& drawable)
{
    presentDrawable(drawable, 0.0);
}

void CommandBuffer::presentDrawable(const Ref<Drawable>& drawable, double minimumDuration)
{
    if (!drawable)
        return;
    // The drawable is marked at the time of the request, before any commands run, and stays
    // referenced in `m_presented` until completion.
    drawable->markQueued();
    m_presented.emplace_back(drawable, minimumDuration);
}

void CommandBuffer::addScheduledHandler(Handler handler)
{
    // This comparison relies on the enum listing the uncommitted states before `Committed`.
    if (status() >= CommandBufferStatus::Committed) {
        Log::error(LogComponent, "Scheduled handler added after commit to '" + m_label + "' is ignored");
        return;
    }
    m_scheduledHandlers.push_back(std::move(handler));
}

void CommandBuffer::addCompletedHandler(Handler handler)
{
    if (status() >= CommandBufferStatus::Committed) {
        Log::error(LogComponent, "Completed handler added after commit to '" + m_label + "' is ignored");
        return;
    }
    m_completedHandlers.push_back(std::move(handler));
}

void CommandBuffer::enqueue()
{
    auto expected = CommandBufferStatus::NotEnqueued;
    // The exchange succeeds only from `NotEnqueued`, so a repeated or late call cannot move a
    // committed buffer back to `Enqueued`.
    m_status.compare_exchange_strong(expected, CommandBufferStatus::Enqueued);
}

void CommandBuffer::endOpenEncoder()
{
    if (hasOpenEncoder())
        m_encoders.back()->endEncoding();
}

void CommandBuffer::finishRecording()
{
    if (hasOpenEncoder()) {
        Log::error(
            LogComponent, "Command buffer '" + m_label + "' committed with an open encoder; ending it");
        // Must come before the encoders are destroyed: ending one lets its `onEnd` record its last
        // commands.
        m_encoders.back()->endEncoding();
    }
    m_encoders.clear();
}

void CommandBuffer::commit()
{
    const auto s = status();
    if (s != CommandBufferStatus::NotEnqueued && s != CommandBufferStatus::Enqueued) {
        Log::error(LogComponent, "Command buffer '" + m_label + "' committed twice");
        return;
    }
    finishRecording();
    // Stored before `submit`, since the device may move the status on at once and a later store
    // would overwrite `Scheduled` or `Completed`.
    m_status.store(CommandBufferStatus::Committed, std::memory_order_release);
    m_device->submit(shared_from_this());
}

void CommandBuffer::markScheduled()
{
    m_status.store(CommandBufferStatus::Scheduled, std::memory_order_release);
    // Moved to a local so that whatever the handlers captured is released when this function
    // returns.
    auto scheduled = std::move(m_scheduledHandlers);
    for (auto& handler : scheduled)
        handler(*this);
    {
        // Setting the flag under the mutex keeps a waiter from missing the wake-up between testing
        // it and going to sleep.
        std::lock_guard lock(m_waitMutex);
        m_scheduledSignal = true;
    }
    m_waitCondition.notify_all();
}

// Leaves the status alone; `markCompleted` derives `Error` from `m_error`, so this has to run
// before it. With three encoders the states become `Faulted`, `Affected`, `Affected`.
void CommandBuffer::markFailed(CommandBufferError error, std::string description)
{
    m_error = error;
    m_errorDescription = std::move(description);
    bool first = true;
    for (auto& info : m_encoderInfos) {
        info.errorState = first ? CommandEncoderErrorState::Faulted : CommandEncoderErrorState::Affected;
        first = false;
    }
}

void CommandBuffer::markCompleted()
{
    // Set before the handlers run so they see the final status. The release store also makes the
    // error fields visible to a thread that reads this status.
    m_status.store(
        m_error == CommandBufferError::None ? CommandBufferStatus::Completed : CommandBufferStatus::Error,
        std::memory_order_release);
    // The completed signal is raised only after this loop, so a handler that calls
    // `waitUntilCompleted` on its own buffer would never return.
    auto handlers = std::move(m_completedHandlers);
    for (auto& handler : handlers)
        handler(*this);
    // Frees the handlers' captures before waiters wake, so a returning `waitUntilCompleted` finds
    // them already released.
    handlers.clear();
    // Drop what the recorded commands kept alive; their GL deletions go back to the GL thread.
    m_commands.clear();
    m_presented.clear();
    {
        std::lock_guard lock(m_waitMutex);
        // Raised here too, so `waitUntilScheduled` also returns for a buffer that finished without
        // being marked scheduled.
        m_scheduledSignal = true;
        m_completedSignal = true;
    }
    m_waitCondition.notify_all();
}

void CommandBuffer::waitUntilCompleted()
{
    if (status() < CommandBufferStatus::Committed) {
        Log::error(LogComponent, "waitUntilCompleted on uncommitted command buffer '" + m_label + "'");
        return;
    }
    // Poll briefly before sleeping: on a software rasterizer the wake-up from an idle core costs about as
    // much as short GPU work itself.
    pollBriefly(CompletionPollWindow, [&] { return m_completedSignal.load(std::memory_order_acquire); });
    // Needed even after polling, which may give up before the signal is set; if it is set already,
    // the wait returns at once.
    std::unique_lock lock(m_waitMutex);
    m_waitCondition.wait(lock, [&] { return m_completedSignal.load(std::memory_order_acquire); });
}

void CommandBuffer::waitUntilScheduled()
{
    if (status() < CommandBufferStatus::Committed)
        return;
    // `m_scheduledSignal` is a plain bool, so it may be read only under this mutex, which rules
    // out polling as above.
    std::unique_lock lock(m_waitMutex);
    m_waitCondition.wait(lock, [&] { return m_scheduledSignal; });
}

} // namespace Solvarin::GPU
