// Command-buffer overhead and a full-screen 1920x1080 pass, through the GPU layer and written directly
// against GL on a context of the benchmark's own thread. Both sides do the same GL work per iteration,
// including the two timestamp queries and the fence the layer uses for GPU times and completion.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include "BenchSupport.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace Solvarin::GPU;

namespace {

// Both sides render and sample at this size, so each pass shades 1920 x 1080 = 2,073,600 pixels.
constexpr uint32_t Width = 1920, Height = 1080;
// Adjacent string literals join at compile time, so the path is fixed by the build folder. Both
// sides take blit_vertex and blit_fragment from this one library, which keeps the shader work
// comparable.
const char* LibraryPath = SOLVARIN_BINARY_DIR "/lib/SolvarinShaders.metallib";

// Holds what the layer benchmarks share. A null device means the set-up stopped at its first step
// and every other member is null too, so a benchmark checks it before touching the queue.
struct LayerSetup {
    Ref<Device> device;
    Ref<CommandQueue> queue;
    Ref<RenderPipelineState> blit;
    Ref<Texture> source, target;
    Ref<SamplerState> sampler;

    static LayerSetup& get()
    {
        // Built on the first call and kept until the process ends. A failed set-up is kept as
        // well: later benchmarks skip instead of trying again.
        static LayerSetup s = [] {
            LayerSetup l;
            l.device = Device::createSystemDefaultDevice();
            if (!l.device)
                return l;
            l.queue = l.device->newCommandQueue();
            std::string error;
            auto library = l.device->newLibraryWithFile(LibraryPath, &error);
            RenderPipelineDescriptor desc;
            desc.vertexFunction = library->newFunction("blit_vertex");
            desc.fragmentFunction = library->newFunction("blit_fragment");
            // The pipeline's colour format has to agree with that of the target texture created
            // below, which is the pass's attachment.
            desc.colorAttachments[0].pixelFormat = PixelFormat::BGRA8Unorm;
            l.blit = l.device->newRenderPipelineState(desc, &error);
            l.source = l.device->newTexture(
                TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, Width, Height, false));
            // The cast makes the product a size_t before it grows: 1920 * 1080 * 4 = 8,294,400
            // bytes. A row passed to replaceRegion is 1920 * 4 = 7,680 bytes.
            std::vector<uint8_t> pixels(size_t(Width) * Height * 4, 0x80);
            l.source->replaceRegion(Region::make2D(0, 0, Width, Height), 0, pixels.data(), Width * 4);
            auto targetDesc = TextureDescriptor::texture2D(PixelFormat::BGRA8Unorm, Width, Height, false);
            targetDesc.usage = TextureUsage::RenderTarget | TextureUsage::ShaderRead;
            l.target = l.device->newTexture(targetDesc);
            SamplerDescriptor sd;
            sd.minFilter = sd.magFilter = SamplerMinMagFilter::Linear;
            l.sampler = l.device->newSamplerState(sd);
            return l;
        }();
        return s;
    }
};

/// A GL 4.5 core context current on the calling (benchmark) thread, with the same pass set up by hand.
struct DirectGL {
    // Set as the last step of the set-up, so each early return leaves it false and the benchmarks
    // skip.
    bool ok = false;
    // queries[0] takes the start timestamp, written by each benchmark itself; queries[1] takes the
    // end, written by submitAndWait.
    GLuint program = 0, vao = 0, source = 0, target = 0, fbo = 0, sampler = 0, queries[2] = {};

    static DirectGL& get()
    {
        // Runs on whichever thread calls get() first, and the context becomes current on that
        // thread alone. The GL calls in the benchmarks depend on being made from the same thread.
        static DirectGL g = [] {
            DirectGL d;
            // The surfaceless platform needs no window system, so the benchmark also runs on a
            // machine without a display.
            EGLDisplay display
                = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)
                || !eglBindAPI(EGL_OPENGL_API))
                return d;
            const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
            // No config is needed because the context never draws to an EGL surface; all rendering
            // goes to the framebuffer object below.
            EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
            if (context == EGL_NO_CONTEXT
                || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
                return d;
            // Moves the clip-space origin to the upper left and the depth range to 0..1, in place
            // of GL's lower left and -1..1.
            glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
            // Converts writes for sRGB attachments alone; the GL_RGBA8 target here is stored
            // unconverted.
            glEnable(GL_FRAMEBUFFER_SRGB);
            std::string error;
            auto library = Library::loadFromFile(LibraryPath, &error);
            if (!library)
                return d;
            d.program = glCreateProgram();
            for (auto [name, stage] :
                {std::pair {"blit_vertex", GL_VERTEX_SHADER}, {"blit_fragment", GL_FRAGMENT_SHADER}}) {
                // The named string keeps the text alive while glShaderSource copies it; a pointer
                // into a temporary would dangle.
                const std::string source = library->newFunction(name)->source();
                const char* text = source.c_str();
                GLuint shader = glCreateShader(stage);
                glShaderSource(shader, 1, &text, nullptr);
                glCompileShader(shader);
                glAttachShader(d.program, shader);
            }
            glLinkProgram(d.program);
            // Stays empty, as no vertex attributes are set up, but a core profile rejects a draw
            // with no vertex array bound.
            glCreateVertexArrays(1, &d.vao);
            glCreateTextures(GL_TEXTURE_2D, 1, &d.source);
            glTextureStorage2D(d.source, 1, GL_RGBA8, Width, Height);
            std::vector<uint8_t> pixels(size_t(Width) * Height * 4, 0x80);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTextureSubImage2D(d.source, 0, 0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            glCreateTextures(GL_TEXTURE_2D, 1, &d.target);
            glTextureStorage2D(d.target, 1, GL_RGBA8, Width, Height);
            glCreateFramebuffers(1, &d.fbo);
            glNamedFramebufferTexture(d.fbo, GL_COLOR_ATTACHMENT0, d.target, 0);
            // A sampler bound to a unit overrides the texture's own filter state, so the filtering
            // is set here and not on the source.
            glCreateSamplers(1, &d.sampler);
            glSamplerParameteri(d.sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glSamplerParameteri(d.sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glGenQueries(2, d.queries);
            d.ok = true;
            return d;
        }();
        return g;
    }

    /// What the layer does around every command buffer: two timestamps, a fence, wait, read the times.
    void submitAndWait()
    {
        // The caller must have written queries[0] before its work. This closes the interval, and
        // the fence goes in after it, so a signalled fence means both timestamps are done.
        glQueryCounter(queries[1], GL_TIMESTAMP);
        GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        // The timeout puts no practical limit on the wait, so a slow software rasterizer still
        // finishes its pass.
        glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
        glDeleteSync(fence);
        GLuint64 start = 0, end = 0;
        // Asking for GL_QUERY_RESULT blocks until the value exists; after the fence it is already
        // there, so the read adds no second wait.
        glGetQueryObjectui64v(queries[0], GL_QUERY_RESULT, &start);
        glGetQueryObjectui64v(queries[1], GL_QUERY_RESULT, &end);
        benchmark::DoNotOptimize(end - start);
    }
};

void BM_Layer_EmptyCommitToCompletion(benchmark::State& state)
{
    auto& l = LayerSetup::get();
    if (!l.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    for (auto _ : state) {
        auto cb = l.queue->commandBuffer();
        cb->commit();
        cb->waitUntilCompleted();
    }
}
// Wall-clock time is needed because the thread spends much of an iteration blocked on completion,
// which its CPU time would leave out.
BENCHMARK(BM_Layer_EmptyCommitToCompletion)->UseRealTime();

void BM_Layer_EmptyCommitWithHandler(benchmark::State& state)
{
    auto& l = LayerSetup::get();
    if (!l.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    for (auto _ : state) {
        auto cb = l.queue->commandBuffer();
        int calls = 0;
        // Apart from this handler and its counter the loop matches
        // BM_Layer_EmptyCommitToCompletion, so the gap between the two results is the handler's
        // cost.
        cb->addCompletedHandler([&](CommandBuffer&) { ++calls; });
        cb->commit();
        cb->waitUntilCompleted();
        benchmark::DoNotOptimize(calls);
    }
}
BENCHMARK(BM_Layer_EmptyCommitWithHandler)->UseRealTime();

void BM_GL_EmptyFlushToCompletion(benchmark::State& state)
{
    auto& g = DirectGL::get();
    if (!g.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state) {
        glQueryCounter(g.queries[0], GL_TIMESTAMP);
        g.submitAndWait();
    }
}
BENCHMARK(BM_GL_EmptyFlushToCompletion)->UseRealTime();

void BM_Layer_FullscreenPass1080p(benchmark::State& state)
{
    auto& l = LayerSetup::get();
    // The pipeline can fail to build on a working device, so it is checked separately.
    if (!l.device || !l.blit) {
        state.SkipWithError("no GPU device or blit pipeline");
        return;
    }
    const auto pass1080p = [&] {
        auto cb = l.queue->commandBuffer();
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = l.target;
        pass.colorAttachments[0].loadAction = LoadAction::Clear;
        auto* encoder = cb->renderCommandEncoder(pass);
        encoder->setRenderPipelineState(l.blit);
        encoder->setFragmentTexture(l.source, 0);
        encoder->setFragmentSamplerState(l.sampler, 0);
        // Three vertices with no vertex buffer bound: the vertex function has to derive the
        // positions of one covering triangle by itself.
        encoder->drawPrimitives(PrimitiveType::Triangle, 0, 3);
        encoder->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
    };
    Solvarin::Bench::warmUp(pass1080p);
    for (auto _ : state)
        pass1080p();
    // Counts pixels as items, so the report shows pixels per second. iterations() is 64-bit and
    // comes first, which keeps the product from wrapping: 2,072 iterations already exceed 32 bits.
    state.SetItemsProcessed(state.iterations() * Width * Height);
}
BENCHMARK(BM_Layer_FullscreenPass1080p)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_GL_FullscreenPass1080p(benchmark::State& state)
{
    auto& g = DirectGL::get();
    if (!g.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    const auto pass1080p = [&] {
        // Taken before the clear, so the interval covers both the clear and the draw.
        glQueryCounter(g.queries[0], GL_TIMESTAMP);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.fbo);
        const GLfloat black[4] = {0, 0, 0, 1};
        glClearNamedFramebufferfv(g.fbo, GL_COLOR, 0, black);
        // A context made current without a surface starts with an empty viewport, so without this
        // call the triangle would cover no pixels.
        glViewport(0, 0, Width, Height);
        glUseProgram(g.program);
        glBindVertexArray(g.vao);
        // Texture and sampler must share a unit to be used together; unit 0 mirrors index 0 on the
        // layer's side.
        glBindTextureUnit(0, g.source);
        glBindSampler(0, g.sampler);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        g.submitAndWait();
    };
    Solvarin::Bench::warmUp(pass1080p);
    for (auto _ : state)
        pass1080p();
    state.SetItemsProcessed(state.iterations() * Width * Height);
}
BENCHMARK(BM_GL_FullscreenPass1080p)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
