#pragma once

#include "Rendering/GPU/CounterSampleBuffer.h"
#include "Rendering/GPU/GPUTypes.h"

#include <functional>
#include <string>
#include <vector>

namespace Solvarin::GPU {

class Buffer;
class CommandBuffer;
class CommandQueue;
class ComputePipelineState;
class DepthStencilState;
class DeviceBackend;
class Function;
class Library;
class RenderPipelineState;
class SamplerState;
class Texture;
struct ComputePipelineReflection;
struct DepthStencilDescriptor;
struct RenderPipelineDescriptor;
struct RenderPipelineReflection;
struct SamplerDescriptor;
struct TextureDescriptor;

/// Resource kinds a test may make fail through `FaultInjector::failAllocation`.
/// What a failed allocation hook is asked about: a buffer, a texture, or a texture-buffer view of a buffer.
enum class AllocationKind { Buffer, Texture, TextureBuffer };

/// Test hooks: make command buffers or allocations fail on purpose. Called on the GL thread (command buffers)
/// or the creating thread (allocations); keep them cheap and thread-safe.
struct FaultInjector {
    /// Returns the error a command buffer should fail with, or `None` to run it.
    std::function<CommandBufferError(const CommandBuffer&)> commandBufferFault {};
    /// Returns true when an allocation of that kind and size should fail (the create call returns null).
    std::function<bool(AllocationKind, size_t)> failAllocation {};
    /// Returns true when a queue should make no command buffer (`commandBuffer` returns null).
    std::function<bool()> failCommandBuffer {};
    /// The description a failed buffer reports (as a system error's text would); "Injected fault" when unset
    /// or empty.
    std::function<std::string(const CommandBuffer&)> commandBufferFaultDescription {};
};

/// The GPU: OpenGL 4.5 core through EGL (surfaceless), driven by one private GL thread, a shader compile
/// thread with a shared context, and a completion thread. Made once by the renderer; any thread may call it.
/// Destroying it waits for committed work and stops its threads.
class Device {
public:
    /// The machine's GPU, or null (with a "[GPU] " line on standard error) when no GL 4.5 core context can be
    /// made headless.
    /// Null when there is none, with the reason in `error` when given.
    static Ref<Device> createSystemDefaultDevice(std::string* error = nullptr);
    /// A device without a GPU, for tests of pass logic: everything is created at once, command buffers
    /// complete in commit order on the device's thread without running their commands, shared buffers have
    /// CPU memory, textures keep no texels (reads give zeros) and pipelines are made without compiling.
    static Ref<Device> createNoopDevice();
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    /// The GL renderer string, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
    const std::string& name() const;

    Ref<CommandQueue> newCommandQueue();
    /// Zero-filled; null when the length is 0 or the allocation fails (logged).
    Ref<Buffer> newBuffer(size_t length, uint32_t options);
    /// A buffer holding a copy of the bytes.
    Ref<Buffer> newBuffer(const void* bytes, size_t length, uint32_t options);
    /// A shared buffer whose bytes start undefined, for a caller that writes all of them through `contents`
    /// before any command reads it: a large buffer is then not written twice.
    Ref<Buffer> newUninitializedBuffer(size_t length, uint32_t options);
    /// Makes the bytes of a buffer of this device zero before any command buffer committed after the call
    /// runs, as a new buffer's are: for reusing a buffer no command buffer holds any more. False for a null
    /// buffer or one of another device.
    bool zeroBuffer(const Ref<Buffer>& buffer);
    /// Null when the descriptor is invalid for this device (logged).
    Ref<Texture> newTexture(const TextureDescriptor& desc);
    Ref<SamplerState> newSamplerState(const SamplerDescriptor& desc);
    Ref<DepthStencilState> newDepthStencilState(const DepthStencilDescriptor& desc);
    /// Reads a shader library file; null with the reason in `error`.
    Ref<Library> newLibraryWithFile(const std::string& path, std::string* error);
    /// The library built with the runtime ("SolvarinShaders.metallib" beside libSolvarinRuntime), or null.
    Ref<Library> newDefaultLibrary();
    /// Compiles and links on the compile thread (waits); null with the compiler log in `error`.
    Ref<RenderPipelineState> newRenderPipelineState(const RenderPipelineDescriptor& desc, std::string* error,
        RenderPipelineReflection* reflection = nullptr);
    Ref<ComputePipelineState> newComputePipelineState(
        const Ref<Function>& function, std::string* error, ComputePipelineReflection* reflection = nullptr);
    Ref<CounterSampleBuffer> newCounterSampleBuffer(
        const CounterSampleBufferDescriptor& desc, std::string* error);

    /// Whether textures may have this many samples (1 always).
    bool supportsTextureSampleCount(uint32_t sampleCount) const;
    /// This is not an Apple GPU: Apple and Mac families are false; the common families are true.
    bool supportsFamily(GPUFamily family) const;
    /// Timestamps can be taken anywhere in the GL stream, so every point but tile dispatch is supported.
    bool supportsCounterSampling(CounterSamplingPoint point) const;
    /// The common timestamp set.
    std::vector<CounterSet> counterSets() const;
    /// CPU time (steady clock, ns) and GPU time (ticks, ns) taken together; waits for the GL thread.
    void sampleTimestamps(uint64_t& cpuTimestamp, uint64_t& gpuTimestamp);
    /// Whether the pixel format can be used here (ASTC HDR is not on llvmpipe).
    bool supportsPixelFormat(PixelFormat format) const;
    bool supports32BitFloatFiltering() const { return true; }
    bool supportsBCTextureCompression() const;
    /// llvmpipe renders in system memory.
    bool hasUnifiedMemory() const;
    /// Bytes of buffers and textures alive now.
    uint64_t currentAllocatedSize() const;
    /// Memory the device may use without slowing down: three quarters of the physical memory for a CPU
    /// renderer, like Metal on unified memory; `SOLVARIN_GPU_MEMORY_MB` lowers it.
    uint64_t recommendedMaxWorkingSetSize() const;
    /// The largest single allocation (larger textures are refused): 2 GiB, or the working set if less.
    uint64_t maxBufferLength() const;
    Size maxThreadsPerThreadgroup() const;
    uint32_t maxThreadgroupMemoryLength() const;
    /// The longest texture side; `SOLVARIN_GPU_MAX_TEXTURE_SIZE` lowers it when the device starts.
    uint32_t maxTextureSize() const;
    /// Alignment of a texture-buffer texture's offset into its buffer (the same for every format here).
    size_t minimumTextureBufferAlignment(PixelFormat format) const;
    /// Texels a texture-buffer texture may hold.
    uint32_t maxTextureBufferWidth() const;

    /// Installs test hooks (empty members turn a hook off).
    void setFaultInjector(FaultInjector injector);
    /// True once the GL context was lost; every later command buffer fails with `DeviceRemoved`.
    bool isLost() const;

    /// The implementation behind this device (layer use only).
    const std::shared_ptr<DeviceBackend>& backend() const { return m_impl; }

private:
    explicit Device(std::shared_ptr<DeviceBackend> impl)
        : m_impl(std::move(impl))
    {
    }
    std::shared_ptr<DeviceBackend> m_impl;
};

} // namespace Solvarin::GPU
