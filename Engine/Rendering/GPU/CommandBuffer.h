#pragma once

#include "Rendering/GPU/CommandEncoder.h"
#include "Rendering/GPU/RenderPassDescriptor.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Solvarin::GPU {

class BlitCommandEncoder;
class CommandQueue;
class ComputeCommandEncoder;
class Drawable;
class DeviceBackend;
class RenderCommandEncoder;

/// Options of a new command buffer (Metal's descriptor).
struct CommandBufferDescriptor {
    /// Keep per-encoder execution status for `encoderInfos` (Metal's EncoderExecutionStatus error option).
    bool encoderExecutionStatus = false;
    /// Accepted for Metal's signature; the buffer always keeps what it binds alive until it completes.
    bool retainedReferences = true;
};

/// Recording storage that finished command buffers hand back to their queue, so the next buffer records
/// into lists that already have room instead of growing them command by command. Any thread.
class CommandStoragePool {
public:
    struct Storage {
        CommandList commands;
        std::vector<uint8_t> inlineBytes;
    };
    /// Empty lists, with the capacity of a returned buffer when one is kept.
    Storage take();
    /// Keeps the lists' capacity (their contents are dropped) for a later `take`.
    void give(Storage storage);

private:
    std::mutex m_mutex;
    std::vector<Storage> m_free;
};

/// What a failed command buffer reports about one of its encoders.
struct CommandBufferEncoderInfo {
    std::string label;
    std::vector<std::string> debugSignposts;
    CommandEncoderErrorState errorState = CommandEncoderErrorState::Unknown;
};

/// One unit of GPU work. Any thread records (one at a time); `commit` hands it to the GL thread, which runs
/// buffers in commit order. Completion handlers run once each on the layer's completion thread in commit
/// order, also for failed buffers; no layer lock is held while they run. The buffer keeps every resource it
/// binds alive until it completes.
class CommandBuffer : public std::enable_shared_from_this<CommandBuffer> {
public:
    using Handler = std::function<void(CommandBuffer&)>;

    ~CommandBuffer();
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;

    /// A render pass encoder; null when another encoder is still open or the buffer was committed (logged).
    RenderCommandEncoder* renderCommandEncoder(const RenderPassDescriptor& pass);
    ComputeCommandEncoder* computeCommandEncoder(const ComputePassDescriptor& pass = {});
    BlitCommandEncoder* blitCommandEncoder(const BlitPassDescriptor& pass = {});

    /// Shows the drawable once the commands before this point have run.
    void presentDrawable(const Ref<Drawable>& drawable);
    /// The same, but not sooner than `minimumDuration` seconds after the layer's previous presentation.
    void presentDrawable(const Ref<Drawable>& drawable, double minimumDuration);

    void addScheduledHandler(Handler handler);
    /// Runs after the GPU finished the buffer (or it failed); added before `commit`.
    void addCompletedHandler(Handler handler);

    /// Reserves the buffer's place in the queue's order without committing it.
    void enqueue();
    /// Ends the encoder still open, if any, so that a buffer given up midway can be committed quietly.
    void endOpenEncoder();
    /// Hands the buffer to the GL thread; later calls are ignored (logged).
    void commit();
    /// Returns after the completion handlers ran (at once for a buffer never committed, logged).
    void waitUntilCompleted();
    void waitUntilScheduled();

    CommandBufferStatus status() const { return m_status.load(std::memory_order_acquire); }
    /// Error code of a failed buffer (`None` otherwise).
    CommandBufferError error() const { return m_error; }
    /// Text of the error (empty without one).
    const std::string& errorDescription() const { return m_errorDescription; }
    /// Per-encoder status of a failed buffer made with `encoderExecutionStatus`.
    const std::vector<CommandBufferEncoderInfo>& encoderInfos() const { return m_encoderInfos; }

    /// GPU time, in seconds of the steady clock, when the buffer started and ended (0 before completion).
    double gpuStartTime() const { return m_gpuStartTime; }
    double gpuEndTime() const { return m_gpuEndTime; }

    void setLabel(std::string label) { m_label = std::move(label); }
    const std::string& label() const { return m_label; }
    /// Position in the device's commit order (0 before commit).
    uint64_t commitIndex() const { return m_commitIndex; }

    // Layer internals.
    CommandList& commands() { return m_commands; }
    std::vector<uint8_t>& inlineBytes() { return m_inlineBytes; }
    std::vector<CommandBufferEncoderInfo>& mutableEncoderInfos() { return m_encoderInfos; }
    bool hasOpenEncoder() const;

private:
    friend class CommandQueue;
    friend class GLDevice;
    friend class NoopDevice;
    CommandBuffer(std::shared_ptr<DeviceBackend> device, const CommandBufferDescriptor& desc,
        std::shared_ptr<CommandStoragePool> storage = nullptr);
    bool canOpenEncoder(const char* kind);
    void finishRecording();

    // Device side, in this order: scheduled, possibly failed, completed.
    /// Marks the buffer scheduled, runs its scheduled handlers and wakes `waitUntilScheduled`.
    void markScheduled();
    /// Records a failure: the first encoder counts as faulted, the others as affected.
    void markFailed(CommandBufferError error, std::string description);
    /// Sets the final status, runs the completion handlers, drops what the commands kept alive and wakes
    /// every waiter.
    void markCompleted();

    std::shared_ptr<DeviceBackend> m_device;
    std::shared_ptr<CommandStoragePool> m_storagePool;
    CommandBufferDescriptor m_desc;
    std::string m_label;
    CommandList m_commands;
    std::vector<uint8_t> m_inlineBytes;
    std::vector<std::unique_ptr<CommandEncoder>> m_encoders;
    std::vector<CommandBufferEncoderInfo> m_encoderInfos;
    std::vector<Handler> m_scheduledHandlers;
    std::vector<Handler> m_completedHandlers;
    std::vector<std::pair<Ref<Drawable>, double>> m_presented;

    std::atomic<CommandBufferStatus> m_status {CommandBufferStatus::NotEnqueued};
    CommandBufferError m_error = CommandBufferError::None;
    std::string m_errorDescription;
    double m_gpuStartTime = 0, m_gpuEndTime = 0;
    uint64_t m_commitIndex = 0;

    std::mutex m_waitMutex;
    std::condition_variable m_waitCondition;
    bool m_scheduledSignal = false;
    std::atomic<bool> m_completedSignal {false}; // also polled without the lock
};

} // namespace Solvarin::GPU
