/*
 * Brings up a surfaceless EGL display with two sharing OpenGL 4.5 contexts, starts the GL, compile
 * and completion threads, and takes them down again. create() runs start() and returns a device
 * only if every step worked; any failure goes through the same shutdown() as a normal end. The GL
 * thread reads the driver's limits once, before start() returns, and the capability queries later
 * answer from those stored values. GL calls after that belong on a thread that has one of the
 * contexts current.
 */
#include "Rendering/GPU/GL/GLDevice.h"

#include "Core/SteadyClock.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <system_error>

namespace Solvarin::GPU {

// ---------------------------------------------------------------------------------------------------------------
// Start-up and shutdown

std::shared_ptr<GLDevice> GLDevice::create(std::string* error)
{
    // The constructor is private, so std::make_shared cannot be used here.
    std::shared_ptr<GLDevice> device(new GLDevice());
    bool started = false;
    try {
        started = device->start(error);
    } catch (const std::system_error& e) {
        // A thread or process limit: the threads made so far stop below.
        if (error)
            *error = std::string("cannot start its threads: ") + e.what();
    }
    if (!started) {
        // Copes with a half-started device: a thread that was never made is not joinable, and a
        // context that was never made is still EGL_NO_CONTEXT. The destructor calls shutdown()
        // again, which then does nothing.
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
    // The first extension allows a context to be current without a surface, the second allows
    // EGL_NO_CONFIG_KHR at context creation. Both are used below.
    if (eglExtensions.find("EGL_KHR_surfaceless_context") == std::string::npos
        || eglExtensions.find("EGL_KHR_no_config_context") == std::string::npos)
        return fail("EGL lacks surfaceless or config-less contexts");
    // Must come before eglCreateContext(), which creates a context for the API bound on the
    // calling thread; the default there is OpenGL ES.
    if (!eglBindAPI(EGL_OPENGL_API))
        return fail("EGL cannot bind OpenGL");
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    m_context = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (m_context == EGL_NO_CONTEXT)
        return fail("no OpenGL 4.5 core context");
    // Shares objects with m_context, so a program compiled on the compile thread can be used on
    // the GL thread.
    m_compileContext = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, m_context, attributes);
    if (m_compileContext == EGL_NO_CONTEXT)
        return fail("no shared compile context");

    std::promise<bool> ready;
    auto readyFuture = ready.get_future();
    // The lambda holds ready by reference, which works because start() waits on the future before
    // leaving. What the thread stores before set_value() is visible to start() once get() returns.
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
        m_maxTextureSize = deviceTextureSizeLimit(static_cast<uint32_t>(value));
        glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &value);
        m_maxTextureBufferWidth = static_cast<uint32_t>(value);
        glGetIntegerv(GL_TEXTURE_BUFFER_OFFSET_ALIGNMENT, &value);
        // Kept at 1 or more, so the alignment is never zero.
        m_textureBufferAlignment = static_cast<uint32_t>(std::max(value, 1));
        glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &value);
        m_maxUniformBlockSize = static_cast<uint32_t>(value);
        glGetIntegerv(GL_MAX_COMPUTE_SHARED_MEMORY_SIZE, &value);
        m_maxSharedMemory = static_cast<uint32_t>(value);
        glGetIntegerv(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS, &value);
        m_maxWorkGroupInvocations = static_cast<uint32_t>(value);
        // A sample count counts as supported when every common target format offers it.
        const GLenum formats[] = {GL_RGBA8, GL_RGBA16F, GL_DEPTH_COMPONENT32F};
        // Collects the counts that all three formats list. If only GL_DEPTH_COMPONENT32F lacks 8,
        // then 8 is left out. A format that reports no counts gives an empty list and rules out
        // every count.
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
        // Rows are packed without padding. With GL's default of 4, a row of 3 one-byte texels
        // would be taken as 4 bytes.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        GLint64 glNow = 0;
        glGetInteger64v(GL_TIMESTAMP, &glNow);
        // Maps GL's clock onto the steady clock. If the steady clock reads 500 s while GL reads
        // 200e9 ns, the offset is 300, and gpuSeconds(201e9) gives 501.
        m_timestampOffset = steadySeconds() - static_cast<double>(glNow) * 1e-9;
        // hasExtension() searches m_extensions, so this has to follow the loop that fills it.
        m_polygonOffsetClamp = reinterpret_cast<void (*)(GLfloat, GLfloat, GLfloat)>(
            eglGetProcAddress(hasExtension("GL_ARB_polygon_offset_clamp") ? "glPolygonOffsetClamp"
                                                                          : "glPolygonOffsetClampEXT"));
        m_uploadRing.create(8u << 20);
        glCreateFramebuffers(1, &m_readFramebuffer);
        glCreateFramebuffers(1, &m_drawFramebuffer);
        // Signalled before the thread enters its main function; otherwise start() would wait until
        // the thread ended.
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
    // This thread makes no context current, and start() does not wait for it to begin.
    m_completionThread = std::thread([this] {
        m_completionThreadId = std::this_thread::get_id();
        completionThreadMain();
    });
    // Pairs with the acquire load in running(): a thread that sees true also sees everything
    // start() stored.
    m_running.store(true, std::memory_order_release);
    return true;
}

void GLDevice::shutdown()
{
    // Runs once; a second caller on another thread waits until the first is done. The GL,
    // completion and compile threads stop in that order, each joined before the next is told to
    // stop, unless shutdown() is running on that thread itself.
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
            // The flag changes under the mutex so that a thread between its check and its wait
            // cannot miss the wake-up.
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
            // Main context first: Mesa never frees the shader variants of programs compiled on the compile
            // context and run on the main one when the compile context goes first.
            if (m_context != EGL_NO_CONTEXT)
                eglDestroyContext(m_display, m_context);
            if (m_compileContext != EGL_NO_CONTEXT)
                eglDestroyContext(m_display, m_compileContext);
        }
        m_compileContext = m_context = EGL_NO_CONTEXT;
    });
}

void GLDevice::polygonOffset(float slope, float bias, float clamp) const
{
    // A clamp of 0 means no limit, so the plain call gives the same result.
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
// Capabilities

bool GLDevice::supportsSampleCount(uint32_t count) const
{
    // One sample needs no driver support and is not stored in m_sampleCounts, hence the separate
    // test.
    return count == 1
        || std::find(m_sampleCounts.begin(), m_sampleCounts.end(), count) != m_sampleCounts.end();
}

bool GLDevice::hasExtension(const std::string& name) const
{
    return std::find(m_extensions.begin(), m_extensions.end(), name) != m_extensions.end();
}

bool GLDevice::supportsPixelFormat(PixelFormat format) const
{
    // A format without a table entry is unsupported. A compressed one also needs the ASTC LDR
    // extension.
    const GLFormatInfo* info = glFormatInfo(format);
    if (!info)
        return false;
    return !info->compressed || hasExtension("GL_KHR_texture_compression_astc_ldr");
}

bool GLDevice::supportsBCTextureCompression() const
{
    return hasExtension("GL_EXT_texture_compression_s3tc") && hasExtension("GL_ARB_texture_compression_rgtc")
        && hasExtension("GL_ARB_texture_compression_bptc");
}

bool GLDevice::hasUnifiedMemory() const
{
    // These are Mesa's software rasterizers, which draw on the CPU and so work in system memory.
    return name().find("llvmpipe") != std::string::npos || name().find("softpipe") != std::string::npos;
}

void GLDevice::sampleTimestamps(uint64_t& cpuTimestamp, uint64_t& gpuTimestamp)
{
    GLint64 gpu = 0;
    uint64_t cpu = 0;
    // Both clocks are read back to back on the GL thread, so time spent waiting in its queue does
    // not come between them. Both are in nanoseconds but count from different starting points. If
    // the task does not run, both results are 0.
    callSync([&] {
        cpu = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
        glGetInteger64v(GL_TIMESTAMP, &gpu);
    });
    cpuTimestamp = cpu;
    gpuTimestamp = static_cast<uint64_t>(gpu);
}

} // namespace Solvarin::GPU
