/*
 * Carries out the device contract on one worker thread without touching a GPU. submit and post
 * append tasks to a queue shared with that thread, which takes them in order; run then moves a
 * command buffer from scheduled, through presenting or failing, to completed. Shutdown raises a
 * flag under the queue's mutex: later work is refused, while tasks already queued still finish.
 * The creation methods work on the caller's thread and fill the resource records with CPU bytes or
 * plain descriptions instead of GL objects.
 */
#include "Rendering/GPU/Backend/NoopDevice.h"

#include "Core/Log.h"
#include "Core/SteadyClock.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/CounterSampleBuffer.h"
#include "Rendering/GPU/Presentation/Drawable.h"
#include "Rendering/GPU/GL/GLProgram.h"
#include "Rendering/GPU/GL/GLResources.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"

#include <cstring>
#include <regex>

namespace Solvarin::GPU {

namespace {

/// A kernel's `local_size_x/y/z` layout values (1 where absent, as in GLSL).
Size declaredLocalSize(const std::string& source)
{
    // Axes the source does not mention stay 1, and a repeated axis keeps its last value:
    // "local_size_x = 8, local_size_y = 4" gives 8 x 4 x 1. Only literal digits match.
    Size size {1, 1, 1};
    static const std::regex pattern(R"(local_size_([xyz])\s*=\s*(\d+))");
    for (auto it = std::sregex_iterator(source.begin(), source.end(), pattern); it != std::sregex_iterator();
         ++it) {
        const auto value = static_cast<uint32_t>(std::stoul((*it)[2].str()));
        const char axis = (*it)[1].str()[0];
        (axis == 'x' ? size.width : axis == 'y' ? size.height : size.depth) = value;
    }
    return size;
}

} // namespace

std::shared_ptr<NoopDevice> NoopDevice::create()
{
    std::shared_ptr<NoopDevice> device(new NoopDevice());
    // The thread captures the queue and not the device. A device reference held here would keep
    // the destructor, which stops the thread, from ever running.
    device->m_thread = std::thread([queue = device->m_queue] { threadMain(*queue); });
    return device;
}

NoopDevice::~NoopDevice()
{
    shutdown();
}

void NoopDevice::shutdown()
{
    // Concurrent callers block here until the first one has finished; later calls return at once.
    std::call_once(m_shutdownOnce, [this] {
        {
            // The flag changes under the mutex so that the thread cannot miss the notification
            // between testing its wait condition and going to sleep.
            std::lock_guard lock(m_queue->mutex);
            m_queue->stopping = true;
        }
        m_queue->condition.notify_all();
        if (!m_thread.joinable())
            return;
        // A last reference dropped on the device's own thread cannot join itself.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    });
}

bool NoopDevice::running() const
{
    std::lock_guard lock(m_queue->mutex);
    return !m_queue->stopping;
}

void NoopDevice::threadMain(WorkQueue& queue)
{
    for (;;) {
        // Declared inside the loop so that the task's captured references are dropped before the
        // next wait; an idle thread would otherwise keep the last command buffer alive.
        std::function<void()> task;
        {
            std::unique_lock lock(queue.mutex);
            // Once stopping is set the wait no longer blocks, so the loop drains the remaining
            // tasks and then returns.
            queue.condition.wait(lock, [&] { return !queue.tasks.empty() || queue.stopping; });
            // Work handed over before shutdown still completes.
            if (queue.tasks.empty())
                return;
            task = std::move(queue.tasks.front());
            queue.tasks.pop_front();
        }
        // The mutex is free while the task runs, so a task may itself post or submit more work.
        task();
    }
}

void NoopDevice::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_queue->mutex);
        if (m_queue->stopping)
            return;
        m_queue->tasks.push_back(std::move(task));
    }
    m_queue->condition.notify_one();
}

void NoopDevice::submit(Ref<CommandBuffer> commandBuffer)
{
    {
        std::lock_guard lock(m_queue->mutex);
        // The index is taken under the queue lock so that it matches the order the thread runs buffers in.
        commandBuffer->m_commitIndex = ++m_queue->commitCounter;
        if (!m_queue->stopping) {
            // The buffer keeps this device alive until its task is done.
            m_queue->tasks.push_back([this, commandBuffer] { run(commandBuffer); });
            m_queue->condition.notify_one();
            return;
        }
    }
    // A refused buffer is completed with an error instead of being dropped, so that code waiting
    // for it does not hang. This happens on the calling thread, after the queue's lock is
    // released.
    commandBuffer->m_error = CommandBufferError::DeviceRemoved;
    commandBuffer->m_errorDescription = "The device is shut down";
    commandBuffer->markCompleted();
}

void NoopDevice::run(const Ref<CommandBuffer>& cb)
{
    cb->markScheduled();
    CommandBufferError fault = CommandBufferError::None;
    // One copy serves the whole run, so the fault and its description come from the same set of
    // hooks even when another thread replaces them meanwhile.
    FaultInjector injector = faultInjector();
    if (injector.commandBufferFault)
        fault = injector.commandBufferFault(*cb);
    if (fault == CommandBufferError::None) {
        // Start and end share one clock reading, so a buffer's GPU time is 0 seconds.
        cb->m_gpuStartTime = cb->m_gpuEndTime = steadySeconds();
        for (auto& [drawable, minimumDuration] : cb->m_presented)
            drawable->presentNow(minimumDuration);
    } else {
        cb->markFailed(fault, injectedFaultDescription(injector, *cb));
        // Nothing ran: drawables go back to their layers unshown.
        cb->m_presented.clear();
    }
    // Both outcomes reach this call: an injected failure still completes the buffer.
    cb->markCompleted();
}

bool NoopDevice::supportsSampleCount(uint32_t count) const
{
    return count == 1 || count == 2 || count == 4 || count == 8;
}

bool NoopDevice::supportsPixelFormat(PixelFormat format) const
{
    // The GL format table alone decides; no driver is asked.
    return glFormatInfo(format) != nullptr;
}

void NoopDevice::sampleTimestamps(uint64_t& cpuTimestamp, uint64_t& gpuTimestamp)
{
    cpuTimestamp = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
    gpuTimestamp = cpuTimestamp;
}

Ref<Buffer> NoopDevice::newBuffer(const void* bytes, size_t length, uint32_t options, bool zero)
{
    if (length == 0) {
        Log::error(LogComponent, "Cannot create a buffer of length 0");
        return nullptr;
    }
    // The hook is asked before the running check, so a hook that counts requests also sees those
    // made after shutdown, but not those of length 0.
    if (allocationShouldFail(AllocationKind::Buffer, length) || !running())
        return nullptr;
    Ref<Buffer> buffer(new Buffer(shared_from_this(), length, options));
    // Only shared storage is reachable from the CPU, as on the GL device.
    if (storageModeOf(options) != StorageMode::Private) {
        // The trailing parentheses zero the array. Zeroing is skipped when initial bytes follow,
        // since the copy overwrites the full length; with neither, the contents are undefined.
        buffer->m_gl->mapped = zero && !bytes ? new uint8_t[length]() : new uint8_t[length];
        if (bytes)
            std::memcpy(buffer->m_gl->mapped, bytes, length);
    }
    // Private buffers are counted too, although they have no CPU bytes here.
    m_allocated.fetch_add(static_cast<int64_t>(length));
    return buffer;
}

void NoopDevice::zeroBuffer(const Buffer& buffer)
{
    // Private storage holds no bytes here.
    if (uint8_t* mapped = buffer.glState()->mapped)
        std::memset(mapped, 0, buffer.length());
}

void NoopDevice::releaseBuffer(std::shared_ptr<GLBufferState> state)
{
    // Deleting null is harmless, which covers private storage. The pointer is cleared because the
    // record is shared and must not keep naming freed bytes.
    delete[] state->mapped;
    state->mapped = nullptr;
}

Ref<Texture> NoopDevice::newTexture(const TextureDescriptor& d)
{
    // The result is the size in bytes to account for, or nothing when the texture is refused.
    const std::optional<size_t> admitted = admitTexture(*this, d);
    if (!admitted)
        return nullptr;
    const size_t bytes = *admitted;
    const GLFormatInfo* info = glFormatInfo(d.pixelFormat);
    Ref<Texture> texture(new Texture(shared_from_this(), d));
    texture->m_allocatedSize = bytes;
    describeTexture(*texture->m_gl, d, *info, textureSliceCount(d));
    m_allocated.fetch_add(static_cast<int64_t>(bytes));
    return texture;
}

Ref<Texture> NoopDevice::newBufferTexture(
    const Ref<Buffer>& buffer, const TextureDescriptor& d, size_t offset, size_t)
{
    // The texels belong to the buffer, so no bytes are added to the allocation count, and the
    // reference in m_buffer keeps that storage alive as long as the texture. The format must
    // already have been checked, as its table entry is dereferenced directly.
    Ref<Texture> texture(new Texture(shared_from_this(), d));
    texture->m_buffer = buffer;
    texture->m_bufferOffset = offset;
    describeTexture(*texture->m_gl, d, *glFormatInfo(d.pixelFormat), 1);
    return texture;
}

Ref<Texture> NoopDevice::newTextureView(
    const Ref<Texture>& parent, PixelFormat format, TextureType type, Range levels, Range slices)
{
    const GLFormatInfo* info = glFormatInfo(format);
    const auto& pd = parent->descriptor();
    // Ranges are relative to the parent, which may itself be a view. With 5 levels in the parent,
    // location 3 and length 2 pass because 3 + 2 = 5, while location 4 and length 2 fail.
    if (!info || levels.length == 0 || slices.length == 0
        || levels.location + levels.length > pd.mipmapLevelCount
        || slices.location + slices.length > parent->m_gl->layers || !running()) {
        Log::error(LogComponent, "Cannot create texture view: levels or slices outside the texture");
        return nullptr;
    }
    const TextureDescriptor d = textureViewDescriptor(pd, format, type, levels, slices);
    Ref<Texture> view(new Texture(shared_from_this(), d));
    view->m_parent = parent;
    // Offsets add up along a chain of views, so they count from the root texture: level 1 of a
    // view that starts at level 2 is level 3 of the root.
    view->m_baseLevel = static_cast<uint32_t>(levels.location) + parent->m_baseLevel;
    view->m_baseSlice = static_cast<uint32_t>(slices.location) + parent->m_baseSlice;
    describeTexture(*view->m_gl, d, *info, static_cast<uint32_t>(slices.length));
    return view;
}

bool NoopDevice::readTexture(
    const std::shared_ptr<GLTextureState>&, const Region&, uint32_t, int32_t, int32_t, std::vector<uint8_t>&)
{
    return running();
}

Ref<SamplerState> NoopDevice::newSamplerState(const SamplerDescriptor& desc)
{
    if (!running())
        return nullptr;
    return Ref<SamplerState>(new SamplerState(shared_from_this(), desc));
}

Ref<RenderPipelineState> NoopDevice::newRenderPipelineState(
    const RenderPipelineDescriptor& desc, std::string* error)
{
    auto fail = [&](const std::string& message) -> Ref<RenderPipelineState> {
        if (error)
            *error = message;
        return nullptr;
    };
    // The descriptor is checked before the running state, so a bad one reports its own problem
    // even after shutdown.
    if (const std::string problem = renderPipelineProblem(*this, desc); !problem.empty())
        return fail(problem);
    if (!running())
        return fail("The device is shut down");
    // An empty program: no GL name, no bindings, nothing to delete.
    return Ref<RenderPipelineState>(
        new RenderPipelineState(shared_from_this(), desc, std::make_shared<GLProgram>()));
}

Ref<ComputePipelineState> NoopDevice::newComputePipelineState(
    const Ref<Function>& function, std::string* error)
{
    if (!function || function->functionType() != FunctionType::Kernel) {
        if (error)
            *error = "A compute pipeline needs a kernel function";
        return nullptr;
    }
    if (!running()) {
        if (error)
            *error = "The device is shut down";
        return nullptr;
    }
    auto program = std::make_shared<GLProgram>();
    // The scan uses the specialised source, so a size filled in by specialisation is the one
    // found.
    program->localSize = declaredLocalSize(function->specialisedSource());
    return Ref<ComputePipelineState>(new ComputePipelineState(std::move(program), function->name()));
}

Ref<CounterSampleBuffer> NoopDevice::newCounterSampleBuffer(uint32_t count, const std::string& label)
{
    if (!running())
        return nullptr;
    Ref<CounterSampleBuffer> buffer(new CounterSampleBuffer(shared_from_this(), count, label));
    // Each sample starts with query name 0 and marked as not written. Recorded commands never run
    // on this device, so none of them changes that.
    buffer->m_gl->queries.assign(count, 0);
    buffer->m_gl->written.assign(count, 0);
    return buffer;
}

} // namespace Solvarin::GPU
