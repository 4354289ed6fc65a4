/*
 * Forwards most calls to a shared DeviceBackend, which is either the GL device or the no-op one,
 * so callers use the same interface with or without a GPU. A few answers are fixed here instead,
 * such as the supported families and the counter set. Creation failures are reported as null, with
 * a reason where the call takes an error string. Queues hold their own reference to the backend,
 * so it can outlive the Device, but by then it has been shut down.
 */
#include "Rendering/GPU/Device.h"

#include "Core/Log.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/GL/GLDevice.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/Backend/NoopDevice.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"

#include <dlfcn.h>

#include <filesystem>

namespace Solvarin::GPU {

Ref<Device> Device::createSystemDefaultDevice(std::string* reason)
{
    std::string error;
    auto impl = GLDevice::create(&error);
    if (!impl) {
        Log::error(LogComponent, "No GPU device: " + error);
        // The reason is optional; the log line above is written either way.
        if (reason)
            *reason = "no GPU device: " + error;
        return nullptr;
    }
    return Ref<Device>(new Device(std::move(impl)));
}

Ref<Device> Device::createNoopDevice()
{
    return Ref<Device>(new Device(NoopDevice::create()));
}

Device::~Device()
{
    // Called explicitly because dropping m_impl may not destroy the backend: command queues share
    // ownership of it.
    m_impl->shutdown();
}

const std::string& Device::name() const
{
    return m_impl->name();
}

Ref<CommandQueue> Device::newCommandQueue()
{
    // After shutdown no queue is made, so callers must handle null.
    if (!m_impl->running())
        return nullptr;
    return std::make_shared<CommandQueue>(m_impl);
}

Ref<Buffer> Device::newBuffer(size_t length, uint32_t options)
{
    // The last argument asks for zeroed contents; newUninitializedBuffer passes false to skip that
    // work.
    return m_impl->newBuffer(nullptr, length, options, true);
}

Ref<Buffer> Device::newBuffer(const void* bytes, size_t length, uint32_t options)
{
    // With null bytes there is nothing to copy, so the buffer is zero-filled as in the overload
    // above.
    return m_impl->newBuffer(bytes, length, options, !bytes);
}

Ref<Buffer> Device::newUninitializedBuffer(size_t length, uint32_t options)
{
    return m_impl->newBuffer(nullptr, length, options, false);
}

bool Device::zeroBuffer(const Ref<Buffer>& buffer)
{
    // Backend identity decides ownership, so a buffer made by another Device is refused before it
    // reaches this backend.
    if (!buffer || buffer->deviceBackend() != m_impl.get())
        return false;
    m_impl->zeroBuffer(*buffer);
    return true;
}

Ref<Texture> Device::newTexture(const TextureDescriptor& desc)
{
    return m_impl->newTexture(desc);
}

Ref<SamplerState> Device::newSamplerState(const SamplerDescriptor& desc)
{
    return m_impl->newSamplerState(desc);
}

Ref<DepthStencilState> Device::newDepthStencilState(const DepthStencilDescriptor& desc)
{
    return std::make_shared<DepthStencilState>(desc);
}

Ref<Library> Device::newLibraryWithFile(const std::string& path, std::string* error)
{
    return Library::loadFromFile(path, error);
}

Ref<Library> Device::newDefaultLibrary()
{
    // The build puts the library beside the runtime library.
    Dl_info info {};
    // dladdr finds the binary this function was loaded from, so the search does not depend on the
    // working directory. It returns 0 on failure.
    if (!dladdr(reinterpret_cast<void*>(&Device::createSystemDefaultDevice), &info) || !info.dli_fname)
        return nullptr;
    std::error_code ec;
    // Swaps the file name and keeps the directory: a binary at /opt/app/lib/runtime.so gives
    // /opt/app/lib/SolvarinShaders.metallib.
    const auto path = std::filesystem::path(info.dli_fname).parent_path() / "SolvarinShaders.metallib";
    // The error_code overload makes a failed file system query count as a missing library instead
    // of throwing.
    if (!std::filesystem::exists(path, ec))
        return nullptr;
    return Library::loadFromFile(path.string(), nullptr);
}

Ref<RenderPipelineState> Device::newRenderPipelineState(
    const RenderPipelineDescriptor& desc, std::string* error, RenderPipelineReflection* reflection)
{
    auto pipeline = m_impl->newRenderPipelineState(desc, error);
    // The caller's reflection is written only on success; after a failure it keeps its earlier
    // contents.
    if (pipeline && reflection)
        *reflection = pipeline->reflection();
    return pipeline;
}

Ref<ComputePipelineState> Device::newComputePipelineState(
    const Ref<Function>& function, std::string* error, ComputePipelineReflection* reflection)
{
    auto pipeline = m_impl->newComputePipelineState(function, error);
    if (pipeline && reflection)
        *reflection = pipeline->reflection();
    return pipeline;
}

Ref<CounterSampleBuffer> Device::newCounterSampleBuffer(
    const CounterSampleBufferDescriptor& desc, std::string* error)
{
    if (desc.counterSet != CommonCounterSetTimestamp) {
        if (error)
            *error = "Counter set '" + desc.counterSet + "' is not offered by this device";
        return nullptr;
    }
    // Accepts 1 to 32768 samples; checked here so the backend is not asked for an unusable pool.
    if (desc.sampleCount == 0 || desc.sampleCount > 32768) {
        if (error)
            *error = "Invalid counter sample count " + std::to_string(desc.sampleCount);
        return nullptr;
    }
    auto buffer = m_impl->newCounterSampleBuffer(desc.sampleCount, desc.label);
    // The descriptor has passed both checks by now, so a null from the backend is reported as a
    // shutdown.
    if (!buffer && error)
        *error = "The device is shut down";
    return buffer;
}

bool Device::supportsTextureSampleCount(uint32_t sampleCount) const
{
    return m_impl->supportsSampleCount(sampleCount);
}

bool Device::supportsFamily(GPUFamily family) const
{
    switch (family) {
    case GPUFamily::Common1:
    case GPUFamily::Common2:
    case GPUFamily::Common3:
        return true;
    // Every family outside the three common ones lands here, including values added to the enum
    // later.
    default:
        return false;
    }
}

bool Device::supportsCounterSampling(CounterSamplingPoint point) const
{
    return point != CounterSamplingPoint::AtTileDispatchBoundary;
}

std::vector<CounterSet> Device::counterSets() const
{
    return {{CommonCounterSetTimestamp, {"GPUTimestamp"}}};
}

void Device::sampleTimestamps(uint64_t& cpuTimestamp, uint64_t& gpuTimestamp)
{
    m_impl->sampleTimestamps(cpuTimestamp, gpuTimestamp);
}

bool Device::supportsPixelFormat(PixelFormat format) const
{
    return m_impl->supportsPixelFormat(format);
}

bool Device::supportsBCTextureCompression() const
{
    return m_impl->supportsBCTextureCompression();
}

bool Device::hasUnifiedMemory() const
{
    return m_impl->hasUnifiedMemory();
}

uint64_t Device::currentAllocatedSize() const
{
    const int64_t bytes = m_impl->allocatedBytes().load();
    // The counter is signed, and a negative reading is clamped to 0 because the cast would turn -1
    // into 18446744073709551615.
    return bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
}

uint64_t Device::recommendedMaxWorkingSetSize() const
{
    // Comes from a free function, not the backend, so the no-op device takes its answer from the
    // same place as the GL one.
    return deviceWorkingSetBytes();
}

uint64_t Device::maxBufferLength() const
{
    return deviceLargestAllocationBytes();
}

Size Device::maxThreadsPerThreadgroup() const
{
    const uint32_t n = m_impl->maxWorkGroupInvocations();
    // Each value bounds one axis on its own. Since n is the backend's limit on invocations in a
    // whole group, the product of the three sides must also stay within n: if n is 1024, 32 x 32 x
    // 1 fits but 64 x 32 x 1 does not.
    return {n, n, 64};
}

uint32_t Device::maxThreadgroupMemoryLength() const
{
    return m_impl->maxSharedMemory();
}

uint32_t Device::maxTextureSize() const
{
    return m_impl->maxTextureSize();
}

size_t Device::minimumTextureBufferAlignment(PixelFormat) const
{
    return m_impl->textureBufferAlignment();
}

uint32_t Device::maxTextureBufferWidth() const
{
    return m_impl->maxTextureBufferWidth();
}

void Device::setFaultInjector(FaultInjector injector)
{
    // Replaces the whole set of hooks, so a member left empty in the new injector does not keep
    // its earlier hook.
    m_impl->setFaultInjector(std::move(injector));
}

bool Device::isLost() const
{
    return m_impl->lost();
}

} // namespace Solvarin::GPU
