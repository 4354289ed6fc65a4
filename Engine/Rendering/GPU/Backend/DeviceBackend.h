#pragma once

// Internal: the seam between the layer's objects and the device that runs their work. Only .cpp files of the
// GPU layer include it. `GLDevice` (GL/) runs everything on OpenGL; `NoopDevice` completes work at once
// without a GPU, for tests of pass logic.
#include "Rendering/GPU/Device.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Solvarin::GPU {

struct GLBufferState;
struct GLQueryPool;
struct GLSamplerState;
struct GLTextureState;
struct GLVertexArrayState;

/// Log component of the layer: its lines read "[GPU] ...".
inline constexpr std::string_view LogComponent = "GPU";

/// Lower-case hexadecimal digits of `value` without leading zeros, as a stream's `std::hex` writes them.
inline std::string hexText(uint32_t value)
{
    char digits[9];
    std::snprintf(digits, sizeof(digits), "%x", value);
    return digits;
}

// Short waits poll (yielding the core) before they sleep. Waking a thread whose core went idle costs tens of
// microseconds, as much as a short command buffer on a software rasterizer; the window bounds the spent CPU.
inline constexpr std::chrono::microseconds CompletionPollWindow {1000}; // waitUntilCompleted

/// Polls `ready` for up to `window`, yielding the core between looks; the caller sleeps afterwards if needed.
template<typename Ready> void pollBriefly(std::chrono::microseconds window, Ready ready)
{
    const auto deadline = std::chrono::steady_clock::now() + window;
    while (!ready() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

/// Memory the device may use without slowing down: three quarters of the physical memory for a CPU renderer,
/// like Metal on unified memory, or `SOLVARIN_GPU_MEMORY_MB` when that is less. 0 when unknown.
uint64_t deviceWorkingSetBytes();
/// The largest single allocation: GL sizes are signed pointer-sized, and llvmpipe refuses texture storage
/// above 2 GiB; never more than the working set.
uint64_t deviceLargestAllocationBytes();
/// The driver's texture side limit, or `SOLVARIN_GPU_MAX_TEXTURE_SIZE` when that is less.
uint32_t deviceTextureSizeLimit(uint32_t driverLimit);

/// What a device implementation offers. `Device` and every resource hold one; any thread calls it. Resource
/// records (`GLBufferState`, ...) are shared by both implementations: the no-op device fills them without GL
/// names, and its commands never run.
/// The description an injected command buffer failure reports.
std::string injectedFaultDescription(const FaultInjector& injector, const CommandBuffer& commandBuffer);

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;

    /// Waits for committed work, runs the last completion handlers and stops the device's threads; only the
    /// first call does anything.
    virtual void shutdown() = 0;
    /// False once shut down: creation calls then return null.
    virtual bool running() const = 0;
    /// True once the GPU context was lost.
    virtual bool lost() const = 0;

    // Capabilities.
    virtual const std::string& name() const = 0;
    virtual bool supportsSampleCount(uint32_t count) const = 0;
    virtual bool supportsPixelFormat(PixelFormat format) const = 0;
    virtual bool supportsBCTextureCompression() const = 0;
    virtual bool hasUnifiedMemory() const = 0;
    virtual uint32_t maxTextureSize() const = 0;
    virtual uint32_t maxSharedMemory() const = 0;
    /// Texels a texture-buffer texture may hold, and the alignment of its offset into the buffer.
    virtual uint32_t maxTextureBufferWidth() const = 0;
    virtual uint32_t textureBufferAlignment() const = 0;
    virtual uint32_t maxWorkGroupInvocations() const = 0;
    /// CPU time (steady clock, ns) and GPU time (ns) taken together.
    virtual void sampleTimestamps(uint64_t& cpuTimestamp, uint64_t& gpuTimestamp) = 0;

    // Creation: null on failure (logged where the caller cannot tell why).
    /// `bytes` gives the initial contents; without them the buffer starts zeroed when `zero` is set, else
    /// undefined.
    virtual Ref<Buffer> newBuffer(const void* bytes, size_t length, uint32_t options, bool zero) = 0;
    virtual Ref<Texture> newTexture(const TextureDescriptor& desc) = 0;
    virtual Ref<Texture> newTextureView(
        const Ref<Texture>& parent, PixelFormat format, TextureType type, Range levels, Range slices)
        = 0;
    /// A texture-buffer texture over `buffer`; the arguments were checked by `bufferTextureProblem`.
    virtual Ref<Texture> newBufferTexture(
        const Ref<Buffer>& buffer, const TextureDescriptor& desc, size_t offset, size_t bytesPerRow)
        = 0;
    virtual Ref<SamplerState> newSamplerState(const SamplerDescriptor& desc) = 0;
    /// Null with the reason in `error`.
    virtual Ref<RenderPipelineState> newRenderPipelineState(
        const RenderPipelineDescriptor& desc, std::string* error)
        = 0;
    /// Null with the reason in `error`.
    virtual Ref<ComputePipelineState> newComputePipelineState(
        const Ref<Function>& function, std::string* error)
        = 0;
    virtual Ref<CounterSampleBuffer> newCounterSampleBuffer(uint32_t count, const std::string& label) = 0;

    // Work.
    /// Hands a committed command buffer over; it completes after every buffer committed before it.
    virtual void submit(Ref<CommandBuffer> commandBuffer) = 0;
    /// Runs a task after the work handed over before it, on the device's thread; dropped after shutdown. The
    /// task makes no GL call (not every device has GL).
    virtual void post(std::function<void()> task) = 0;

    // Resource data. The release calls come from the owner's destructor and take the last reference.
    virtual void releaseBuffer(std::shared_ptr<GLBufferState> state) = 0;
    /// Makes a live buffer's bytes zero ahead of the work handed over later, as `newBuffer` does for a new
    /// one; nothing handed over before may still use the buffer.
    virtual void zeroBuffer(const Buffer& buffer) = 0;
    virtual void releaseTexture(std::shared_ptr<GLTextureState> state) = 0;
    virtual void releaseSampler(std::shared_ptr<GLSamplerState> state) = 0;
    virtual void releaseCounters(std::shared_ptr<GLQueryPool> state) = 0;
    virtual void releaseVertexArray(std::shared_ptr<GLVertexArrayState> state) = 0;
    /// Writes tightly packed texels into a region of a level, ordered before later command buffers. `z` and
    /// `depth` give the first slice (or depth plane) and how many.
    virtual void writeTexture(const std::shared_ptr<GLTextureState>& state, const Region& region,
        uint32_t level, int32_t z, int32_t depth, std::vector<uint8_t> packed)
        = 0;
    /// Reads a region of a level into `packed` (sized by the caller, tightly packed); false when it could not
    /// run.
    virtual bool readTexture(const std::shared_ptr<GLTextureState>& state, const Region& region,
        uint32_t level, int32_t z, int32_t depth, std::vector<uint8_t>& packed)
        = 0;
    /// Fills `values` (one per sample of the range) with the samples written so far; others are left as they
    /// are.
    virtual void resolveCounters(
        const std::shared_ptr<GLQueryPool>& state, Range range, std::vector<uint64_t>& values)
        = 0;

    /// Bytes of buffers and textures alive now.
    std::atomic<int64_t>& allocatedBytes() { return m_allocated; }
    FaultInjector faultInjector() const;
    void setFaultInjector(FaultInjector injector);
    bool allocationShouldFail(AllocationKind kind, size_t size) const;
    bool commandBufferShouldFail() const;

protected:
    std::atomic<int64_t> m_allocated {0};

private:
    mutable std::mutex m_faultMutex;
    FaultInjector m_faults;
};

} // namespace Solvarin::GPU
