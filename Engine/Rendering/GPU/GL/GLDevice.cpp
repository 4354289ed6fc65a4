#include "Rendering/GPU/GL/GLDevice.h"

#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/CounterSampleBuffer.h"
#include "Rendering/GPU/Drawable.h"
#include "Rendering/GPU/GL/GLExecutor.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/PresentationLayer.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <iostream>

namespace Solvarin::GPU {

namespace {

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

size_t textureBytes(const TextureDescriptor& d, const GLFormatInfo& info)
{
    size_t total = 0;
    uint32_t layers = d.arrayLength;
    if (d.textureType == TextureType::TypeCube || d.textureType == TextureType::TypeCubeArray)
        layers *= 6;
    for (uint32_t level = 0; level < d.mipmapLevelCount; ++level) {
        size_t w = std::max(1u, d.width >> level);
        size_t h = std::max(1u, d.height >> level);
        size_t z = d.textureType == TextureType::Type3D ? std::max(1u, d.depth >> level) : 1;
        size_t bytes
            = info.compressed ? ((w + 3) / 4) * ((h + 3) / 4) * info.blockBytes : w * h * info.bytesPerPixel;
        total += bytes * z * layers * std::max(1u, d.sampleCount);
    }
    return total;
}

bool isSamplerType(GLenum type, TextureType& textureType)
{
    switch (type) {
    case GL_SAMPLER_1D:
    case GL_INT_SAMPLER_1D:
    case GL_UNSIGNED_INT_SAMPLER_1D:
        textureType = TextureType::Type1D;
        return true;
    case GL_SAMPLER_1D_ARRAY:
        textureType = TextureType::Type1DArray;
        return true;
    case GL_SAMPLER_2D:
    case GL_SAMPLER_2D_SHADOW:
    case GL_INT_SAMPLER_2D:
    case GL_UNSIGNED_INT_SAMPLER_2D:
        textureType = TextureType::Type2D;
        return true;
    case GL_SAMPLER_2D_ARRAY:
    case GL_SAMPLER_2D_ARRAY_SHADOW:
    case GL_INT_SAMPLER_2D_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY:
        textureType = TextureType::Type2DArray;
        return true;
    case GL_SAMPLER_2D_MULTISAMPLE:
    case GL_INT_SAMPLER_2D_MULTISAMPLE:
    case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE:
        textureType = TextureType::Type2DMultisample;
        return true;
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_CUBE_SHADOW:
    case GL_INT_SAMPLER_CUBE:
    case GL_UNSIGNED_INT_SAMPLER_CUBE:
        textureType = TextureType::TypeCube;
        return true;
    case GL_SAMPLER_CUBE_MAP_ARRAY:
    case GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW:
        textureType = TextureType::TypeCubeArray;
        return true;
    case GL_SAMPLER_3D:
    case GL_INT_SAMPLER_3D:
    case GL_UNSIGNED_INT_SAMPLER_3D:
        textureType = TextureType::Type3D;
        return true;
    default:
        return false;
    }
}

bool isImageType(GLenum type, TextureType& textureType, bool& layered)
{
    layered = false;
    switch (type) {
    case GL_IMAGE_1D:
    case GL_INT_IMAGE_1D:
    case GL_UNSIGNED_INT_IMAGE_1D:
        textureType = TextureType::Type1D;
        return true;
    case GL_IMAGE_2D:
    case GL_INT_IMAGE_2D:
    case GL_UNSIGNED_INT_IMAGE_2D:
        textureType = TextureType::Type2D;
        return true;
    case GL_IMAGE_2D_ARRAY:
    case GL_INT_IMAGE_2D_ARRAY:
    case GL_UNSIGNED_INT_IMAGE_2D_ARRAY:
        textureType = TextureType::Type2DArray;
        layered = true;
        return true;
    case GL_IMAGE_3D:
    case GL_INT_IMAGE_3D:
    case GL_UNSIGNED_INT_IMAGE_3D:
        textureType = TextureType::Type3D;
        layered = true;
        return true;
    case GL_IMAGE_CUBE:
        textureType = TextureType::TypeCube;
        layered = true;
        return true;
    default:
        return false;
    }
}

std::string resourceName(GLuint program, GLenum iface, GLuint index)
{
    char name[256] = {};
    GLsizei length = 0;
    glGetProgramResourceName(program, iface, index, sizeof(name), &length, name);
    std::string s(name, static_cast<size_t>(length));
    if (s.size() > 3 && s.compare(s.size() - 3, 3, "[0]") == 0)
        s.resize(s.size() - 3);
    return s;
}

std::vector<ShaderStage> referencedStages(bool computeProgram, GLint vertex, GLint fragment)
{
    // Mesa leaves the referenced-by flags of storage blocks at 0 in some programs: a compute program has one
    // stage anyway, and a graphics resource that claims no stage is bound for both.
    if (computeProgram)
        return {ShaderStage::Compute};
    std::vector<ShaderStage> stages;
    if (vertex)
        stages.push_back(ShaderStage::Vertex);
    if (fragment)
        stages.push_back(ShaderStage::Fragment);
    if (stages.empty())
        stages = {ShaderStage::Vertex, ShaderStage::Fragment};
    return stages;
}

std::vector<Argument>& argumentsOf(GLProgram& program, ShaderStage stage)
{
    if (stage == ShaderStage::Vertex)
        return program.vertexArguments;
    if (stage == ShaderStage::Fragment)
        return program.fragmentArguments;
    return program.computeArguments;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Upload ring

void GLUploadRing::create(size_t size)
{
    m_size = size;
    glCreateBuffers(1, &m_buffer);
    const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    glNamedBufferStorage(m_buffer, static_cast<GLsizeiptr>(size), nullptr, flags);
    m_mapped
        = static_cast<uint8_t*>(glMapNamedBufferRange(m_buffer, 0, static_cast<GLsizeiptr>(size), flags));
}

void GLUploadRing::destroy()
{
    if (m_buffer) {
        glUnmapNamedBuffer(m_buffer);
        glDeleteBuffers(1, &m_buffer);
    }
    m_buffer = 0;
    m_mapped = nullptr;
    m_live.clear();
}

GLUploadRegion GLUploadRing::allocate(const std::vector<uint8_t>& bytes)
{
    GLUploadRegion region;
    const size_t n = (bytes.size() + 255) & ~size_t(255);
    if (n == 0)
        return region;
    std::optional<size_t> offset;
    if (m_mapped) {
        if (m_live.empty()) {
            m_head = 0;
            if (n <= m_size)
                offset = 0;
        } else {
            const size_t tail = m_live.front().first;
            if (m_head >= tail) {
                if (m_head + n <= m_size)
                    offset = m_head;
                else if (n <= tail)
                    offset = 0;
            } else if (m_head + n <= tail) {
                offset = m_head;
            }
        }
    }
    if (offset) {
        std::memcpy(m_mapped + *offset, bytes.data(), bytes.size());
        m_head = *offset + n;
        m_live.emplace_back(*offset, n);
        region.buffer = m_buffer;
        region.offset = *offset;
        region.size = n;
        return region;
    }
    // Too much inline data in flight: this buffer gets its own, freed when it completes.
    glCreateBuffers(1, &region.buffer);
    glNamedBufferStorage(region.buffer, static_cast<GLsizeiptr>(n), nullptr, GL_DYNAMIC_STORAGE_BIT);
    glNamedBufferSubData(region.buffer, 0, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
    region.size = n;
    region.dedicated = true;
    return region;
}

void GLUploadRing::release(const GLUploadRegion& region)
{
    if (region.dedicated) {
        glDeleteBuffers(1, &region.buffer);
        return;
    }
    if (region.size == 0 || m_live.empty())
        return;
    // Regions retire in commit order, so the oldest goes first.
    m_live.pop_front();
}

// ---------------------------------------------------------------------------------------------------------------
// Start-up and threads

std::shared_ptr<GLDevice> GLDevice::create(std::string* error)
{
    std::shared_ptr<GLDevice> device(new GLDevice());
    if (!device->start(error)) {
        device->shutdown();
        return nullptr;
    }
    return device;
}

GLDevice::~GLDevice()
{
    shutdown();
}

bool GLDevice::start(std::string* error)
{
    auto fail = [&](const std::string& message) {
        if (error)
            *error = message;
        return false;
    };
    m_display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (m_display == EGL_NO_DISPLAY)
        return fail("no surfaceless EGL display");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(m_display, &major, &minor))
        return fail("eglInitialize failed");
    const char* extensions = eglQueryString(m_display, EGL_EXTENSIONS);
    const std::string eglExtensions = extensions ? extensions : "";
    if (eglExtensions.find("EGL_KHR_surfaceless_context") == std::string::npos
        || eglExtensions.find("EGL_KHR_no_config_context") == std::string::npos)
        return fail("EGL lacks surfaceless or config-less contexts");
    if (!eglBindAPI(EGL_OPENGL_API))
        return fail("EGL cannot bind OpenGL");
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    m_context = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (m_context == EGL_NO_CONTEXT)
        return fail("no OpenGL 4.5 core context");
    m_compileContext = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, m_context, attributes);
    if (m_compileContext == EGL_NO_CONTEXT)
        return fail("no shared compile context");

    std::promise<bool> ready;
    auto readyFuture = ready.get_future();
    m_glThread = std::thread([this, &ready] {
        m_glThreadId = std::this_thread::get_id();
        if (!eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context)) {
            ready.set_value(false);
            return;
        }
        m_name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i)
            m_extensions.emplace_back(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, i)));
        GLint value = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
        m_maxTextureSize = static_cast<uint32_t>(value);
        glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &value);
        m_maxUniformBlockSize = static_cast<uint32_t>(value);
        glGetIntegerv(GL_MAX_COMPUTE_SHARED_MEMORY_SIZE, &value);
        m_maxSharedMemory = static_cast<uint32_t>(value);
        glGetIntegerv(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS, &value);
        m_maxWorkGroupInvocations = static_cast<uint32_t>(value);
        // A sample count counts as supported when every common target format offers it.
        const GLenum formats[] = {GL_RGBA8, GL_RGBA16F, GL_DEPTH_COMPONENT32F};
        for (uint32_t samples : {2u, 4u, 8u, 16u}) {
            bool all = true;
            for (GLenum format : formats) {
                GLint n = 0;
                glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, format, GL_NUM_SAMPLE_COUNTS, 1, &n);
                std::vector<GLint> counts(static_cast<size_t>(std::max(n, 0)));
                if (n > 0)
                    glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, format, GL_SAMPLES, n, counts.data());
                all = all && std::find(counts.begin(), counts.end(), GLint(samples)) != counts.end();
            }
            if (all)
                m_sampleCounts.push_back(samples);
        }
        // Metal's conventions: top-left window origin and a 0..1 depth range.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
        glEnable(GL_PROGRAM_POINT_SIZE);
        glEnable(GL_FRAMEBUFFER_SRGB);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        GLint64 glNow = 0;
        glGetInteger64v(GL_TIMESTAMP, &glNow);
        m_timestampOffset = steadySeconds() - static_cast<double>(glNow) * 1e-9;
        m_polygonOffsetClamp = reinterpret_cast<void (*)(GLfloat, GLfloat, GLfloat)>(
            eglGetProcAddress(hasExtension("GL_ARB_polygon_offset_clamp") ? "glPolygonOffsetClamp"
                                                                          : "glPolygonOffsetClampEXT"));
        m_uploadRing.create(8u << 20);
        glCreateFramebuffers(1, &m_readFramebuffer);
        glCreateFramebuffers(1, &m_drawFramebuffer);
        ready.set_value(true);
        glThreadMain();
    });
    if (!readyFuture.get())
        return fail("cannot make the GL context current");

    std::promise<bool> compileReady;
    auto compileFuture = compileReady.get_future();
    m_compileThread = std::thread([this, &compileReady] {
        compileReady.set_value(eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_compileContext));
        compileThreadMain();
    });
    if (!compileFuture.get())
        return fail("cannot make the compile context current");
    m_completionThread = std::thread([this] {
        m_completionThreadId = std::this_thread::get_id();
        completionThreadMain();
    });
    m_running.store(true, std::memory_order_release);
    return true;
}

void GLDevice::shutdown()
{
    std::call_once(m_shutdownOnce, [this] {
        const auto self = std::this_thread::get_id();
        auto stopThread = [self](std::thread& thread) {
            if (!thread.joinable())
                return;
            // A last reference dropped on one of our own threads cannot join itself.
            if (thread.get_id() == self)
                thread.detach();
            else
                thread.join();
        };
        {
            std::lock_guard lock(m_taskMutex);
            m_stopping = true;
        }
        m_taskCondition.notify_all();
        stopThread(m_glThread);
        {
            std::lock_guard lock(m_completionMutex);
            m_completionStopping = true;
        }
        m_completionCondition.notify_all();
        stopThread(m_completionThread);
        {
            std::lock_guard lock(m_compileMutex);
            m_compileStopping = true;
        }
        m_compileCondition.notify_all();
        stopThread(m_compileThread);
        m_running.store(false, std::memory_order_release);
        if (m_display != EGL_NO_DISPLAY) {
            if (m_compileContext != EGL_NO_CONTEXT)
                eglDestroyContext(m_display, m_compileContext);
            if (m_context != EGL_NO_CONTEXT)
                eglDestroyContext(m_display, m_context);
        }
        m_compileContext = m_context = EGL_NO_CONTEXT;
    });
}

void GLDevice::glThreadMain()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_taskMutex);
            if (m_tasks.empty()) {
                if (m_inFlight.empty()) {
                    if (m_stopping)
                        break;
                    m_taskCondition.wait(lock, [&] { return !m_tasks.empty() || m_stopping; });
                    if (m_tasks.empty())
                        continue;
                } else {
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
        if (!m_inFlight.empty())
            retire(false);
    }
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
            m_queuedCompletions.store(m_completions.size(), std::memory_order_release);
            m_completionBusy = true;
        }
        if (!commandBuffer->m_completedHandlers.empty())
            m_handlerBuffersInFlight.fetch_sub(1, std::memory_order_acq_rel);
        finalize(commandBuffer);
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

// ---------------------------------------------------------------------------------------------------------------
// Command buffers

void GLDevice::submit(Ref<CommandBuffer> commandBuffer)
{
    bool queued = false;
    {
        std::lock_guard lock(m_taskMutex);
        // The index is taken under the queue lock so that it matches the order the GL thread runs buffers in.
        commandBuffer->m_commitIndex = ++m_commitCounter;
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
    finalize(commandBuffer);
}

GLuint GLDevice::takeQuery()
{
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
    cb->m_status.store(CommandBufferStatus::Scheduled, std::memory_order_release);
    auto scheduled = std::move(cb->m_scheduledHandlers);
    for (auto& handler : scheduled)
        handler(*cb);
    {
        std::lock_guard lock(cb->m_waitMutex);
        cb->m_scheduledSignal = true;
    }
    cb->m_waitCondition.notify_all();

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
                description = "Injected fault";
        }
    }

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
            for (auto& command : cb->m_commands)
                command(executor);
            executor.finish();
        }
        flight.endQuery = takeQuery();
        glQueryCounter(flight.endQuery, GL_TIMESTAMP);
        for (auto& [drawable, minimumDuration] : cb->m_presented)
            drawable->presentNow(minimumDuration);
        // An ordinary GL error is a bug in a caller or in the layer, not a GPU fault: log it and go on.
        for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError())
            std::cerr << LogPrefix << "GL error 0x" << std::hex << error << std::dec << " in command buffer '"
                      << cb->m_label << "'" << std::endl;
        if (glGetGraphicsResetStatus() != GL_NO_ERROR) {
            m_lost.store(true);
            fault = CommandBufferError::DeviceRemoved;
            description = "The GPU context was lost";
            std::cerr << LogPrefix << "GL context lost" << std::endl;
        }
    }
    if (fault != CommandBufferError::None) {
        cb->m_error = fault;
        cb->m_errorDescription = description;
        bool first = true;
        for (auto& info : cb->m_encoderInfos) {
            info.errorState = first ? CommandEncoderErrorState::Faulted : CommandEncoderErrorState::Affected;
            first = false;
        }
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
    finalize(cb);
}

void GLDevice::finalize(const Ref<CommandBuffer>& cb)
{
    cb->m_status.store(
        cb->m_error == CommandBufferError::None ? CommandBufferStatus::Completed : CommandBufferStatus::Error,
        std::memory_order_release);
    auto handlers = std::move(cb->m_completedHandlers);
    for (auto& handler : handlers)
        handler(*cb);
    handlers.clear();
    // Drop what the recorded commands kept alive; GL deletions go back to the GL thread.
    cb->m_commands.clear();
    cb->m_commands.shrink_to_fit();
    cb->m_presented.clear();
    {
        std::lock_guard lock(cb->m_waitMutex);
        cb->m_scheduledSignal = true;
        cb->m_completedSignal = true;
    }
    cb->m_waitCondition.notify_all();
}

void GLDevice::polygonOffset(float slope, float bias, float clamp) const
{
    if (m_polygonOffsetClamp && clamp != 0.0f)
        m_polygonOffsetClamp(slope, bias, clamp);
    else
        glPolygonOffset(slope, bias);
}

double GLDevice::gpuSeconds(uint64_t glTimestamp) const
{
    return static_cast<double>(glTimestamp) * 1e-9 + m_timestampOffset;
}

// ---------------------------------------------------------------------------------------------------------------
// Capabilities and hooks

bool GLDevice::supportsSampleCount(uint32_t count) const
{
    return count == 1
        || std::find(m_sampleCounts.begin(), m_sampleCounts.end(), count) != m_sampleCounts.end();
}

bool GLDevice::hasExtension(const std::string& name) const
{
    return std::find(m_extensions.begin(), m_extensions.end(), name) != m_extensions.end();
}

FaultInjector GLDevice::faultInjector() const
{
    std::lock_guard lock(m_faultMutex);
    return m_faults;
}

void GLDevice::setFaultInjector(FaultInjector injector)
{
    std::lock_guard lock(m_faultMutex);
    m_faults = std::move(injector);
}

bool GLDevice::allocationShouldFail(AllocationKind kind, size_t size) const
{
    std::function<bool(AllocationKind, size_t)> hook;
    {
        std::lock_guard lock(m_faultMutex);
        hook = m_faults.failAllocation;
    }
    return hook && hook(kind, size);
}

// ---------------------------------------------------------------------------------------------------------------
// Framebuffers

GLuint GLDevice::framebufferFor(const std::vector<GLAttachment>& attachments)
{
    std::vector<GLuint> key;
    key.reserve(attachments.size() * 4);
    for (const GLAttachment& a : attachments) {
        key.push_back(a.point);
        key.push_back(a.texture);
        key.push_back(static_cast<GLuint>(a.level));
        key.push_back(static_cast<GLuint>(a.layer + 1));
    }
    auto it = m_framebuffers.find(key);
    if (it != m_framebuffers.end())
        return it->second;
    if (m_framebuffers.size() >= 512) {
        for (auto& [k, fbo] : m_framebuffers)
            glDeleteFramebuffers(1, &fbo);
        m_framebuffers.clear();
    }
    GLuint fbo = 0;
    glCreateFramebuffers(1, &fbo);
    std::vector<GLenum> drawBuffers;
    for (const GLAttachment& a : attachments) {
        if (a.layer < 0)
            glNamedFramebufferTexture(fbo, a.point, a.texture, a.level);
        else
            glNamedFramebufferTextureLayer(fbo, a.point, a.texture, a.level, a.layer);
        if (a.point >= GL_COLOR_ATTACHMENT0 && a.point < GL_COLOR_ATTACHMENT0 + 8) {
            const size_t index = a.point - GL_COLOR_ATTACHMENT0;
            if (drawBuffers.size() <= index)
                drawBuffers.resize(index + 1, GL_NONE);
            drawBuffers[index] = a.point;
        }
    }
    if (drawBuffers.empty())
        glNamedFramebufferDrawBuffer(fbo, GL_NONE);
    else
        glNamedFramebufferDrawBuffers(fbo, static_cast<GLsizei>(drawBuffers.size()), drawBuffers.data());
    glNamedFramebufferReadBuffer(fbo, drawBuffers.empty() ? GL_NONE : GLenum(GL_COLOR_ATTACHMENT0));
    const GLenum status = glCheckNamedFramebufferStatus(fbo, GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        std::cerr << LogPrefix << "Render pass attachments are incomplete (0x" << std::hex << status
                  << std::dec << ")" << std::endl;
    m_framebuffers.emplace(std::move(key), fbo);
    return fbo;
}

void GLDevice::forgetTexture(GLuint name)
{
    for (auto it = m_framebuffers.begin(); it != m_framebuffers.end();) {
        bool uses = false;
        for (size_t i = 1; i < it->first.size(); i += 4)
            uses = uses || it->first[i] == name;
        if (uses) {
            glDeleteFramebuffers(1, &it->second);
            it = m_framebuffers.erase(it);
        } else {
            ++it;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Resources

Ref<Buffer> GLDevice::newBuffer(const void* bytes, size_t length, uint32_t options)
{
    if (length == 0) {
        std::cerr << LogPrefix << "Cannot create a buffer of length 0" << std::endl;
        return nullptr;
    }
    if (allocationShouldFail(AllocationKind::Buffer, length) || !running())
        return nullptr;
    Ref<Buffer> buffer(new Buffer(shared_from_this(), length, options));
    auto state = buffer->m_gl;
    const bool shared = storageModeOf(options) != StorageMode::Private;
    std::vector<uint8_t> initial;
    if (bytes && !shared)
        initial.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
    auto create = [state, shared, length, initial = std::move(initial)] {
        glCreateBuffers(1, &state->name);
        if (shared) {
            const GLbitfield flags
                = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
            glNamedBufferStorage(state->name, static_cast<GLsizeiptr>(length), nullptr, flags);
            state->mapped = static_cast<uint8_t*>(
                glMapNamedBufferRange(state->name, 0, static_cast<GLsizeiptr>(length), flags));
            if (state->mapped)
                std::memset(state->mapped, 0, length);
        } else {
            glNamedBufferStorage(state->name, static_cast<GLsizeiptr>(length),
                initial.empty() ? nullptr : initial.data(), GL_DYNAMIC_STORAGE_BIT);
        }
    };
    if (shared) {
        // The CPU address must exist when this returns.
        if (!callSync(create))
            return nullptr;
        if (!state->mapped) {
            std::cerr << LogPrefix << "Cannot map a shared buffer of " << length << " bytes" << std::endl;
            return nullptr;
        }
        if (bytes)
            std::memcpy(state->mapped, bytes, length);
    } else {
        post(std::move(create));
    }
    m_allocated.fetch_add(static_cast<int64_t>(length));
    return buffer;
}

Ref<Texture> GLDevice::newTexture(const TextureDescriptor& d)
{
    auto reject = [&](const std::string& why) -> Ref<Texture> {
        std::cerr << LogPrefix << "Cannot create texture: " << why << std::endl;
        return nullptr;
    };
    const GLFormatInfo* info = glFormatInfo(d.pixelFormat);
    if (!info)
        return reject(
            "pixel format " + std::to_string(static_cast<uint32_t>(d.pixelFormat)) + " is not supported");
    if (info->compressed && !hasExtension("GL_KHR_texture_compression_astc_ldr"))
        return reject("ASTC is not supported by this device");
    if (d.width == 0 || d.height == 0 || d.depth == 0 || d.arrayLength == 0 || d.mipmapLevelCount == 0)
        return reject("zero size");
    if (d.width > m_maxTextureSize || d.height > m_maxTextureSize || d.depth > 2048 || d.arrayLength > 2048)
        return reject("size above the device limit");
    const uint32_t largest
        = std::max({d.width, d.height, d.textureType == TextureType::Type3D ? d.depth : 1u});
    const uint32_t maxLevels = static_cast<uint32_t>(std::floor(std::log2(largest))) + 1;
    if (d.mipmapLevelCount > maxLevels)
        return reject("too many mip levels");
    const bool multisample = d.textureType == TextureType::Type2DMultisample
        || d.textureType == TextureType::Type2DMultisampleArray;
    if (multisample ? !supportsSampleCount(d.sampleCount) || d.mipmapLevelCount != 1 : d.sampleCount != 1)
        return reject(
            "sample count " + std::to_string(d.sampleCount) + " is not supported for this texture type");
    if ((d.textureType == TextureType::TypeCube || d.textureType == TextureType::TypeCubeArray)
        && d.width != d.height)
        return reject("cube faces must be square");
    if (info->compressed && multisample)
        return reject("compressed textures cannot be multisampled");
    const size_t bytes = textureBytes(d, *info);
    if (allocationShouldFail(AllocationKind::Texture, bytes) || !running())
        return nullptr;

    Ref<Texture> texture(new Texture(shared_from_this(), d));
    texture->m_allocatedSize = bytes;
    auto state = texture->m_gl;
    state->target = glTextureTarget(d.textureType);
    state->internalFormat = info->internalFormat;
    state->format = info;
    state->type = d.textureType;
    state->levels = d.mipmapLevelCount;
    state->width = d.width;
    state->height = d.height;
    state->depth = d.textureType == TextureType::Type3D ? d.depth : 1;
    state->samples = d.sampleCount;
    state->layers = d.arrayLength;
    if (d.textureType == TextureType::TypeCube || d.textureType == TextureType::TypeCubeArray)
        state->layers *= 6;
    const GLsizei levels = static_cast<GLsizei>(d.mipmapLevelCount);
    post([state, levels] {
        glCreateTextures(state->target, 1, &state->name);
        const GLsizei w = static_cast<GLsizei>(state->width), h = static_cast<GLsizei>(state->height);
        switch (state->type) {
        case TextureType::Type1D:
            glTextureStorage1D(state->name, levels, state->internalFormat, w);
            break;
        case TextureType::Type1DArray:
            glTextureStorage2D(state->name, levels, state->internalFormat, w, GLsizei(state->layers));
            break;
        case TextureType::Type2D:
        case TextureType::TypeCube:
            glTextureStorage2D(state->name, levels, state->internalFormat, w, h);
            break;
        case TextureType::Type2DArray:
        case TextureType::TypeCubeArray:
            glTextureStorage3D(state->name, levels, state->internalFormat, w, h, GLsizei(state->layers));
            break;
        case TextureType::Type3D:
            glTextureStorage3D(state->name, levels, state->internalFormat, w, h, GLsizei(state->depth));
            break;
        case TextureType::Type2DMultisample:
            glTextureStorage2DMultisample(
                state->name, GLsizei(state->samples), state->internalFormat, w, h, GL_TRUE);
            break;
        case TextureType::Type2DMultisampleArray:
            glTextureStorage3DMultisample(state->name, GLsizei(state->samples), state->internalFormat, w, h,
                GLsizei(state->layers), GL_TRUE);
            break;
        }
        if (state->samples == 1) {
            // Unpaired sampling (no sampler bound) reads texels exactly.
            glTextureParameteri(state->name, GL_TEXTURE_MIN_FILTER,
                state->levels > 1 ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
            glTextureParameteri(state->name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
    });
    m_allocated.fetch_add(static_cast<int64_t>(bytes));
    return texture;
}

Ref<Texture> GLDevice::newTextureView(
    const Ref<Texture>& parent, PixelFormat format, TextureType type, Range levels, Range slices)
{
    const GLFormatInfo* info = glFormatInfo(format);
    const auto& pd = parent->descriptor();
    const uint32_t parentLayers = parent->m_gl->layers;
    if (!info || levels.length == 0 || slices.length == 0
        || levels.location + levels.length > pd.mipmapLevelCount
        || slices.location + slices.length > parentLayers || !running()) {
        std::cerr << LogPrefix << "Cannot create texture view: levels or slices outside the texture"
                  << std::endl;
        return nullptr;
    }
    TextureDescriptor d = pd;
    d.pixelFormat = format;
    d.textureType = type;
    d.width = std::max(1u, pd.width >> levels.location);
    d.height = std::max(1u, pd.height >> levels.location);
    d.depth = type == TextureType::Type3D ? std::max(1u, pd.depth >> levels.location) : 1;
    d.mipmapLevelCount = static_cast<uint32_t>(levels.length);
    d.arrayLength = (type == TextureType::TypeCube || type == TextureType::TypeCubeArray)
        ? static_cast<uint32_t>(std::max<size_t>(1, slices.length / 6))
        : static_cast<uint32_t>(slices.length);
    Ref<Texture> view(new Texture(shared_from_this(), d));
    view->m_parent = parent;
    view->m_baseLevel = static_cast<uint32_t>(levels.location) + parent->m_baseLevel;
    view->m_baseSlice = static_cast<uint32_t>(slices.location) + parent->m_baseSlice;
    auto state = view->m_gl;
    state->target = glTextureTarget(type);
    state->internalFormat = info->internalFormat;
    state->format = info;
    state->type = type;
    state->levels = d.mipmapLevelCount;
    state->width = d.width;
    state->height = d.height;
    state->depth = d.depth;
    state->samples = d.sampleCount;
    state->layers = static_cast<uint32_t>(slices.length);
    auto parentState = parent->m_gl;
    post([state, parentState, levels, slices] {
        glGenTextures(1, &state->name);
        glTextureView(state->name, state->target, parentState->name, state->internalFormat,
            static_cast<GLuint>(levels.location), static_cast<GLuint>(levels.length),
            static_cast<GLuint>(slices.location), static_cast<GLuint>(slices.length));
        if (state->samples == 1) {
            glTextureParameteri(state->name, GL_TEXTURE_MIN_FILTER,
                state->levels > 1 ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
            glTextureParameteri(state->name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
    });
    return view;
}

Ref<SamplerState> GLDevice::newSamplerState(const SamplerDescriptor& d)
{
    if (!running())
        return nullptr;
    Ref<SamplerState> sampler(new SamplerState(shared_from_this(), d));
    auto state = sampler->m_gl;
    post([state, d] {
        glCreateSamplers(1, &state->name);
        const GLuint s = state->name;
        const bool linearMin = d.minFilter == SamplerMinMagFilter::Linear;
        GLenum minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
        if (d.mipFilter == SamplerMipFilter::Nearest)
            minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (d.mipFilter == SamplerMipFilter::Linear)
            minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
        glSamplerParameteri(
            s, GL_TEXTURE_MAG_FILTER, d.magFilter == SamplerMinMagFilter::Linear ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GLint(glAddressMode(d.sAddressMode)));
        glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GLint(glAddressMode(d.tAddressMode)));
        glSamplerParameteri(s, GL_TEXTURE_WRAP_R, GLint(glAddressMode(d.rAddressMode)));
        glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, d.lodMinClamp);
        glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, std::min(d.lodMaxClamp, 1000.0f));
        // Mip-less sampling in Metal reads level 0 only.
        if (d.mipFilter == SamplerMipFilter::NotMipmapped)
            glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, 0.0f);
        glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY, float(std::clamp(d.maxAnisotropy, 1u, 16u)));
        float border[4] = {0, 0, 0, 0};
        if (d.borderColor == SamplerBorderColor::OpaqueBlack)
            border[3] = 1;
        else if (d.borderColor == SamplerBorderColor::OpaqueWhite)
            border[0] = border[1] = border[2] = border[3] = 1;
        glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, border);
        if (d.compareFunction != CompareFunction::Never) {
            glSamplerParameteri(s, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            glSamplerParameteri(s, GL_TEXTURE_COMPARE_FUNC, GLint(glCompareFunction(d.compareFunction)));
        }
    });
    return sampler;
}

Ref<CounterSampleBuffer> GLDevice::newCounterSampleBuffer(uint32_t count, const std::string& label)
{
    if (!running())
        return nullptr;
    Ref<CounterSampleBuffer> buffer(new CounterSampleBuffer(shared_from_this(), count, label));
    auto state = buffer->m_gl;
    state->queries.resize(count);
    state->written.assign(count, 0);
    post([state] { glGenQueries(GLsizei(state->queries.size()), state->queries.data()); });
    return buffer;
}

void GLDevice::destroyVertexArray(std::shared_ptr<GLVertexArrayState> state)
{
    post([state] {
        if (state->vao)
            glDeleteVertexArrays(1, &state->vao);
    });
}

GLProgram::~GLProgram()
{
    if (device && program) {
        const GLuint name = program;
        device->post([name] { glDeleteProgram(name); });
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Programs and pipelines

std::shared_ptr<GLProgram> GLDevice::buildProgram(
    const std::vector<const Function*>& functions, std::string* error)
{
    std::string key;
    for (const Function* f : functions)
        key += f->cacheKey() + "\x1f";
    {
        std::lock_guard lock(m_programMutex);
        auto it = m_programs.find(key);
        if (it != m_programs.end())
            if (auto program = it->second.lock())
                return program;
    }
    std::shared_ptr<GLProgram> result;
    std::string message;
    const bool ran = compileSync([&] {
        GLuint program = glCreateProgram();
        std::vector<GLuint> shaders;
        bool ok = true;
        for (const Function* f : functions) {
            const GLenum stage = f->functionType() == FunctionType::Vertex ? GL_VERTEX_SHADER
                : f->functionType() == FunctionType::Fragment              ? GL_FRAGMENT_SHADER
                                                                           : GL_COMPUTE_SHADER;
            GLuint shader = glCreateShader(stage);
            const std::string source = f->specialisedSource();
            const char* text = source.c_str();
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            GLint compiled = 0;
            glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
            if (!compiled) {
                char log[4096] = {};
                glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
                message = "Function '" + f->name() + "' failed to compile: " + log;
                ok = false;
            }
            glAttachShader(program, shader);
            shaders.push_back(shader);
        }
        if (ok) {
            glLinkProgram(program);
            GLint linked = 0;
            glGetProgramiv(program, GL_LINK_STATUS, &linked);
            if (!linked) {
                char log[4096] = {};
                glGetProgramInfoLog(program, sizeof(log), nullptr, log);
                message = std::string("Linking failed: ") + log;
                ok = false;
            }
        }
        for (GLuint shader : shaders) {
            glDetachShader(program, shader);
            glDeleteShader(shader);
        }
        if (!ok) {
            glDeleteProgram(program);
            return;
        }
        auto p = std::make_shared<GLProgram>();
        p->program = program;
        const bool computeProgram
            = functions.size() == 1 && functions[0]->functionType() == FunctionType::Kernel;

        // Buffer blocks: the GLSL binding is the Metal slot; each block gets its own GL binding point.
        const GLenum blockInterfaces[] = {GL_UNIFORM_BLOCK, GL_SHADER_STORAGE_BLOCK};
        for (GLenum iface : blockInterfaces) {
            GLint count = 0;
            glGetProgramInterfaceiv(program, iface, GL_ACTIVE_RESOURCES, &count);
            for (GLint i = 0; i < count; ++i) {
                const GLenum props[]
                    = {GL_BUFFER_BINDING, GL_BUFFER_DATA_SIZE, GL_REFERENCED_BY_VERTEX_SHADER,
                        GL_REFERENCED_BY_FRAGMENT_SHADER, GL_REFERENCED_BY_COMPUTE_SHADER};
                GLint values[5] = {};
                glGetProgramResourceiv(program, iface, GLuint(i), 5, props, 5, nullptr, values);
                const GLuint binding = GLuint(i);
                if (iface == GL_UNIFORM_BLOCK) {
                    glUniformBlockBinding(program, GLuint(i), binding);
                    uint32_t inUse = m_uniformBindingsInUse.load();
                    while (inUse < binding + 1
                        && !m_uniformBindingsInUse.compare_exchange_weak(inUse, binding + 1)) { }
                } else {
                    glShaderStorageBlockBinding(program, GLuint(i), binding);
                }
                const std::string name = resourceName(program, iface, GLuint(i));
                for (ShaderStage stage : referencedStages(computeProgram, values[2], values[3])) {
                    GLBinding b;
                    b.kind = iface == GL_UNIFORM_BLOCK ? GLBinding::Kind::UniformBlock
                                                       : GLBinding::Kind::StorageBlock;
                    b.stage = stage;
                    b.slot = GLuint(values[0]);
                    b.glBinding = binding;
                    b.blockSize = GLuint(values[1]);
                    p->bindings.push_back(b);
                    Argument arg;
                    arg.name = name;
                    arg.type = ArgumentType::Buffer;
                    arg.access
                        = iface == GL_UNIFORM_BLOCK ? ArgumentAccess::ReadOnly : ArgumentAccess::ReadWrite;
                    arg.index = b.slot;
                    arg.bufferDataSize = b.blockSize;
                    argumentsOf(*p, stage).push_back(arg);
                }
                if (iface == GL_SHADER_STORAGE_BLOCK)
                    p->writesMemory = true;
            }
        }

        // Samplers and images: the GLSL binding is the Metal texture slot.
        std::map<std::string, uint32_t> pairs;
        for (const Function* f : functions)
            for (auto& [name, slot] : f->samplerPairs())
                pairs[name] = slot;
        GLint uniforms = 0;
        glGetProgramInterfaceiv(program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &uniforms);
        GLuint nextUnit = 0, nextImage = 0;
        for (GLint i = 0; i < uniforms; ++i) {
            const GLenum props[]
                = {GL_TYPE, GL_LOCATION, GL_ARRAY_SIZE, GL_BLOCK_INDEX, GL_REFERENCED_BY_VERTEX_SHADER,
                    GL_REFERENCED_BY_FRAGMENT_SHADER, GL_REFERENCED_BY_COMPUTE_SHADER};
            GLint v[7] = {};
            glGetProgramResourceiv(program, GL_UNIFORM, GLuint(i), 7, props, 7, nullptr, v);
            if (v[3] != -1 || v[1] < 0)
                continue;
            const std::string name = resourceName(program, GL_UNIFORM, GLuint(i));
            if (name == "sv_ThreadsPerGrid") {
                p->threadsPerGridLocation = v[1];
                continue;
            }
            TextureType textureType = TextureType::Type2D;
            bool layered = false;
            const bool sampler = isSamplerType(GLenum(v[0]), textureType);
            const bool image = !sampler && isImageType(GLenum(v[0]), textureType, layered);
            if (!sampler && !image)
                continue;
            GLint slot = 0;
            glGetUniformiv(program, v[1], &slot);
            const GLint arraySize = std::max(v[2], 1);
            std::vector<GLint> units(static_cast<size_t>(arraySize));
            for (GLint e = 0; e < arraySize; ++e) {
                units[size_t(e)] = GLint(sampler ? nextUnit++ : nextImage++);
                for (ShaderStage stage : referencedStages(computeProgram, v[4], v[5])) {
                    GLBinding b;
                    b.kind = sampler ? GLBinding::Kind::Sampler : GLBinding::Kind::Image;
                    b.stage = stage;
                    b.slot = GLuint(slot + e);
                    auto pair = pairs.find(name);
                    b.samplerSlot = pair != pairs.end() ? pair->second : b.slot;
                    b.glBinding = GLuint(units[size_t(e)]);
                    b.layered = layered;
                    p->bindings.push_back(b);
                }
            }
            glProgramUniform1iv(program, v[1], arraySize, units.data());
            if (image)
                p->writesMemory = true;
            for (ShaderStage stage : referencedStages(computeProgram, v[4], v[5])) {
                auto& args = argumentsOf(*p, stage);
                Argument arg;
                arg.name = name;
                arg.type = ArgumentType::Texture;
                arg.access = image ? ArgumentAccess::ReadWrite : ArgumentAccess::ReadOnly;
                arg.index = GLuint(slot);
                arg.textureType = textureType;
                arg.arrayLength = GLuint(arraySize);
                args.push_back(arg);
                if (sampler) {
                    auto pair = pairs.find(name);
                    const uint32_t samplerSlot = pair != pairs.end() ? pair->second : GLuint(slot);
                    const bool known = std::any_of(args.begin(), args.end(), [&](const Argument& a) {
                        return a.type == ArgumentType::Sampler && a.index == samplerSlot;
                    });
                    if (!known) {
                        Argument s;
                        s.name = name + "Sampler";
                        s.type = ArgumentType::Sampler;
                        s.index = samplerSlot;
                        args.push_back(s);
                    }
                }
            }
        }
        if (nextUnit > 32) {
            message = "Program samples " + std::to_string(nextUnit) + " textures; at most 32 are allowed";
            glDeleteProgram(program);
            p->program = 0;
            return;
        }
        if (functions.size() == 1 && functions[0]->functionType() == FunctionType::Kernel) {
            GLint size[3] = {1, 1, 1};
            glGetProgramiv(program, GL_COMPUTE_WORK_GROUP_SIZE, size);
            p->localSize = {GLuint(size[0]), GLuint(size[1]), GLuint(size[2])};
        }
        // The GL thread uses the program next; make sure it is fully built first.
        glFinish();
        p->device = shared_from_this();
        result = std::move(p);
    });
    if (!ran)
        message = "The device is shut down";
    if (!result) {
        if (error)
            *error = message;
        return nullptr;
    }
    std::lock_guard lock(m_programMutex);
    m_programs[key] = result;
    return result;
}

Ref<RenderPipelineState> GLDevice::newRenderPipelineState(
    const RenderPipelineDescriptor& desc, std::string* error)
{
    auto fail = [&](const std::string& message) -> Ref<RenderPipelineState> {
        if (error)
            *error = message;
        return nullptr;
    };
    if (!desc.vertexFunction || desc.vertexFunction->functionType() != FunctionType::Vertex)
        return fail("A render pipeline needs a vertex function");
    if (desc.fragmentFunction && desc.fragmentFunction->functionType() != FunctionType::Fragment)
        return fail("Function '" + desc.fragmentFunction->name() + "' is not a fragment function");
    if (!supportsSampleCount(desc.rasterSampleCount))
        return fail("Sample count " + std::to_string(desc.rasterSampleCount) + " is not supported");
    for (const auto& attachment : desc.colorAttachments)
        if (attachment.pixelFormat != PixelFormat::Invalid && !glFormatInfo(attachment.pixelFormat))
            return fail("Colour attachment pixel format "
                + std::to_string(static_cast<uint32_t>(attachment.pixelFormat)) + " is not supported");
    if (desc.vertexDescriptor) {
        uint32_t streams = 0;
        for (const auto& layout : desc.vertexDescriptor->layouts)
            streams += layout.stride > 0 ? 1 : 0;
        if (streams > 16)
            return fail("More than 16 vertex buffers");
    }
    std::vector<const Function*> functions {desc.vertexFunction.get()};
    if (desc.fragmentFunction)
        functions.push_back(desc.fragmentFunction.get());
    auto program = buildProgram(functions, error);
    if (!program)
        return nullptr;
    return Ref<RenderPipelineState>(new RenderPipelineState(shared_from_this(), desc, std::move(program)));
}

Ref<ComputePipelineState> GLDevice::newComputePipelineState(const Ref<Function>& function, std::string* error)
{
    if (!function || function->functionType() != FunctionType::Kernel) {
        if (error)
            *error = "A compute pipeline needs a kernel function";
        return nullptr;
    }
    auto program = buildProgram({function.get()}, error);
    if (!program)
        return nullptr;
    return Ref<ComputePipelineState>(new ComputePipelineState(std::move(program), function->name()));
}

} // namespace Solvarin::GPU
