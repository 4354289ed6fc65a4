#pragma once

// Internal: the GL side of the layer. Only .cpp files of the GPU layer include it.
#include "Rendering/GPU/Backend/DeviceBackend.h"
#include "Rendering/GPU/GL/GLFormats.h"
#include "Rendering/GPU/GL/GLProgram.h"
#include "Rendering/GPU/GL/GLResources.h"
#include "Rendering/GPU/GL/GLUploadRing.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace Solvarin::GPU {

class CommandBuffer;

struct GLAttachment {
    GLenum point = GL_COLOR_ATTACHMENT0;
    GLuint texture = 0;
    GLint level = 0;
    GLint layer = -1;
};

// The GL thread polls a flushed fence this long (yielding the core) before it sleeps in the wait.
inline constexpr std::chrono::microseconds FencePollWindow {1000};

/// The GL device: EGL contexts, the three threads, GL object creation, the program cache, and command-buffer
/// execution and retirement. Its units: GLDevice.cpp (start-up, shutdown, capabilities), GLThreads.cpp,
/// GLSubmission.cpp, GLResources.cpp, GLPrograms.cpp.
class GLDevice final : public DeviceBackend, public std::enable_shared_from_this<GLDevice> {
public:
    /// A running device, or null with the reason in `error`.
    static std::shared_ptr<GLDevice> create(std::string* error);
    ~GLDevice() override;
    void shutdown() override;
    bool running() const override { return m_running.load(std::memory_order_acquire); }
    bool lost() const override { return m_lost.load(); }

    /// Runs a task on the GL thread after everything posted before it; dropped after shutdown.
    void post(std::function<void()> task) override;
    /// Runs a task on the GL thread and waits; false after shutdown.
    bool callSync(const std::function<void()>& task);
    /// Runs a task on the compile thread (shared context) and waits; false after shutdown.
    bool compileSync(const std::function<void()>& task);
    bool onGLThread() const { return std::this_thread::get_id() == m_glThreadId; }

    /// Hands a committed command buffer to the GL thread.
    void submit(Ref<CommandBuffer> commandBuffer) override;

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

    void releaseBuffer(std::shared_ptr<GLBufferState> state) override;
    void zeroBuffer(const Buffer& buffer) override;
    void releaseTexture(std::shared_ptr<GLTextureState> state) override;
    void releaseSampler(std::shared_ptr<GLSamplerState> state) override;
    void releaseCounters(std::shared_ptr<GLQueryPool> state) override;
    void releaseVertexArray(std::shared_ptr<GLVertexArrayState> state) override;
    void writeTexture(const std::shared_ptr<GLTextureState>& state, const Region& region, uint32_t level,
        int32_t z, int32_t depth, std::vector<uint8_t> packed) override;
    bool readTexture(const std::shared_ptr<GLTextureState>& state, const Region& region, uint32_t level,
        int32_t z, int32_t depth, std::vector<uint8_t>& packed) override;
    void resolveCounters(
        const std::shared_ptr<GLQueryPool>& state, Range range, std::vector<uint64_t>& values) override;

    // Capabilities, read once at start.
    const std::string& name() const override { return m_name; }
    bool supportsSampleCount(uint32_t count) const override;
    bool supportsPixelFormat(PixelFormat format) const override;
    bool supportsBCTextureCompression() const override;
    bool hasUnifiedMemory() const override;
    bool hasExtension(const std::string& name) const;
    uint32_t maxTextureSize() const override { return m_maxTextureSize; }
    uint32_t maxUniformBlockSize() const { return m_maxUniformBlockSize; }
    uint32_t maxSharedMemory() const override { return m_maxSharedMemory; }
    uint32_t maxTextureBufferWidth() const override { return m_maxTextureBufferWidth; }
    uint32_t textureBufferAlignment() const override { return m_textureBufferAlignment; }
    uint32_t maxWorkGroupInvocations() const override { return m_maxWorkGroupInvocations; }
    /// Waits for the GL thread.
    void sampleTimestamps(uint64_t& cpuTimestamp, uint64_t& gpuTimestamp) override;
    /// Highest uniform block binding point any program uses, plus one.
    uint32_t uniformBindingsInUse() const { return m_uniformBindingsInUse.load(); }

    // GL thread helpers used by the executor.
    /// A cached framebuffer for these attachments (layer -1 attaches every layer); 0, logged once, when they
    /// do not make a complete framebuffer.
    GLuint framebufferFor(const std::vector<GLAttachment>& attachments);
    void forgetTexture(GLuint name);
    GLuint scratchReadFramebuffer() const { return m_readFramebuffer; }
    GLuint scratchDrawFramebuffer() const { return m_drawFramebuffer; }
    /// Depth bias with a clamp where the driver offers it (GL 4.6 or the EXT), plain bias otherwise.
    void polygonOffset(float slope, float bias, float clamp) const;
    /// GL timestamp (ns) converted to steady-clock seconds.
    double gpuSeconds(uint64_t glTimestamp) const;

private:
    GLDevice() = default;
    bool start(std::string* error);
    void glThreadMain();
    void compileThreadMain();
    void completionThreadMain();
    void execute(const Ref<CommandBuffer>& commandBuffer);
    void retire(bool wait);
    void complete(const Ref<CommandBuffer>& commandBuffer);
    std::shared_ptr<GLProgram> buildProgram(
        const std::vector<const Function*>& functions, std::string* error);
    GLuint takeQuery();

    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
    EGLContext m_compileContext = EGL_NO_CONTEXT;

    std::string m_name;
    std::vector<std::string> m_extensions;
    std::vector<uint32_t> m_sampleCounts;
    uint32_t m_maxTextureSize = 16384;
    uint32_t m_maxUniformBlockSize = 65536;
    uint32_t m_maxSharedMemory = 32768;
    uint32_t m_maxTextureBufferWidth = 65536;
    uint32_t m_textureBufferAlignment = 256;
    uint32_t m_maxWorkGroupInvocations = 1024;
    double m_timestampOffset = 0; // steady seconds minus GL seconds
    void (*m_polygonOffsetClamp)(GLfloat, GLfloat, GLfloat) = nullptr;

    std::atomic<bool> m_running {false};
    std::atomic<bool> m_lost {false};
    std::atomic<uint32_t> m_uniformBindingsInUse {0};
    uint64_t m_commitCounter = 0; // guarded by m_taskMutex

    // GL thread.
    std::thread m_glThread;
    std::thread::id m_glThreadId;
    std::mutex m_taskMutex;
    std::condition_variable m_taskCondition;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    struct InFlight {
        Ref<CommandBuffer> commandBuffer;
        GLsync fence = nullptr;
        GLuint startQuery = 0, endQuery = 0;
        GLUploadRegion upload;
    };
    std::deque<InFlight> m_inFlight;
    std::chrono::steady_clock::time_point m_lastFlush;
    std::vector<GLuint> m_freeQueries;
    GLUploadRing m_uploadRing;
    GLuint m_readFramebuffer = 0, m_drawFramebuffer = 0;
    std::map<std::vector<GLuint>, GLuint> m_framebuffers; // attachment key -> FBO

    // Compile thread.
    std::thread m_compileThread;
    std::mutex m_compileMutex;
    std::condition_variable m_compileCondition;
    std::deque<std::function<void()>> m_compileTasks;
    bool m_compileStopping = false;
    std::mutex m_programMutex;
    std::map<std::string, std::weak_ptr<GLProgram>> m_programs;

    // Completion thread.
    std::thread m_completionThread;
    std::thread::id m_completionThreadId;
    std::mutex m_completionMutex;
    std::condition_variable m_completionCondition;
    std::deque<Ref<CommandBuffer>> m_completions;
    std::atomic<size_t> m_queuedCompletions {0}; // m_completions.size(), readable without the lock
    std::atomic<uint32_t> m_handlerBuffersInFlight {0}; // executed buffers with completion handlers
    bool m_completionStopping = false;
    bool m_completionBusy = false;
    bool m_glStopped = false;

    std::once_flag m_shutdownOnce;
};

} // namespace Solvarin::GPU
