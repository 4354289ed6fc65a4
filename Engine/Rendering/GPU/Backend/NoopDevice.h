#pragma once

// Internal: the device behind `Device::createNoopDevice`. Only .cpp files of the GPU layer include it.
#include "Rendering/GPU/Backend/DeviceBackend.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Solvarin::GPU {

/// A device without a GPU, for tests of pass logic. Creation succeeds at once; recorded commands never run.
/// One thread takes committed command buffers and posted tasks in order: each buffer is scheduled, presents
/// its drawables and completes (or fails through the fault injector), so completion handlers run in commit
/// order and never on the committing thread, as on the GL device. Shared buffers own zeroed CPU memory;
/// textures keep no texels and read back as zeros; pipelines are made from library functions without
/// compiling (empty reflection; a kernel's threadgroup size comes from its `local_size` layout).
class NoopDevice final : public DeviceBackend, public std::enable_shared_from_this<NoopDevice> {
public:
    /// A running device; never null.
    static std::shared_ptr<NoopDevice> create();
    ~NoopDevice() override;
    void shutdown() override;
    bool running() const override;
    bool lost() const override { return false; }

    const std::string& name() const override { return m_name; }
    bool supportsSampleCount(uint32_t count) const override;
    bool supportsPixelFormat(PixelFormat format) const override;
    bool supportsBCTextureCompression() const override { return false; }
    bool hasUnifiedMemory() const override { return true; }
    uint32_t maxTextureSize() const override { return 16384; }
    uint32_t maxSharedMemory() const override { return 32768; }
    uint32_t maxTextureBufferWidth() const override { return 1u << 27; }
    uint32_t textureBufferAlignment() const override { return 16; }
    uint32_t maxWorkGroupInvocations() const override { return 1024; }
    /// Both are the steady clock: the no-op GPU keeps CPU time.
    void sampleTimestamps(uint64_t& cpuTimestamp, uint64_t& gpuTimestamp) override;

    Ref<Buffer> newBuffer(const void* bytes, size_t length, uint32_t options, bool zero) override;
    Ref<Texture> newTexture(const TextureDescriptor& desc) override;
    Ref<Texture> newBufferTexture(
        const Ref<Buffer>& buffer, const TextureDescriptor& desc, size_t offset, size_t bytesPerRow) override;
    Ref<Texture> newTextureView(const Ref<Texture>& parent, PixelFormat format, TextureType type,
        Range levels, Range slices) override;
    Ref<SamplerState> newSamplerState(const SamplerDescriptor& desc) override;
    Ref<RenderPipelineState> newRenderPipelineState(
        const RenderPipelineDescriptor& desc, std::string* error) override;
    Ref<ComputePipelineState> newComputePipelineState(
        const Ref<Function>& function, std::string* error) override;
    Ref<CounterSampleBuffer> newCounterSampleBuffer(uint32_t count, const std::string& label) override;

    void submit(Ref<CommandBuffer> commandBuffer) override;
    void post(std::function<void()> task) override;

    void releaseBuffer(std::shared_ptr<GLBufferState> state) override;
    void zeroBuffer(const Buffer& buffer) override;
    void releaseTexture(std::shared_ptr<GLTextureState>) override { }
    void releaseSampler(std::shared_ptr<GLSamplerState>) override { }
    void releaseCounters(std::shared_ptr<GLQueryPool>) override { }
    void releaseVertexArray(std::shared_ptr<GLVertexArrayState>) override { }
    void writeTexture(const std::shared_ptr<GLTextureState>&, const Region&, uint32_t, int32_t, int32_t,
        std::vector<uint8_t>) override
    {
    }
    /// Leaves `packed` as the caller made it (zeros); false after shutdown, like the GL device.
    bool readTexture(const std::shared_ptr<GLTextureState>& state, const Region& region, uint32_t level,
        int32_t z, int32_t depth, std::vector<uint8_t>& packed) override;
    /// No sample is ever written: the values stay as they are.
    void resolveCounters(const std::shared_ptr<GLQueryPool>&, Range, std::vector<uint64_t>&) override { }

private:
    /// The thread's queue. The thread holds it too, so that it outlives a device whose last reference went
    /// away on that thread.
    struct WorkQueue {
        std::mutex mutex;
        std::condition_variable condition;
        std::deque<std::function<void()>> tasks;
        uint64_t commitCounter = 0;
        bool stopping = false;
    };
    NoopDevice() = default;
    static void threadMain(WorkQueue& queue);
    void run(const Ref<CommandBuffer>& commandBuffer);

    std::string m_name = "No-op device";
    std::shared_ptr<WorkQueue> m_queue = std::make_shared<WorkQueue>();
    std::thread m_thread;
    std::once_flag m_shutdownOnce;
};

} // namespace Solvarin::GPU
