// The runtime UI's drawing side: a cached image load beside the source work it cannot skip.

#include "BenchSupport.h"

#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/Texture.h"
#include "UI/Document/Document.h"
#include "UI/Document/DocumentContext.h"
#include "UI/Document/DocumentFileInterface.h"
#include "UI/Document/DocumentPainter.h"
#include "UI/Document/RuntimeUIFonts.h"
#include "UI/Runtime/Frame/RuntimeUIRenderInterface.h"

#include <stb_image_write.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

using Solvarin::SolvarinUIRenderInterface;
using Solvarin::UIGeometryHandle;
using Solvarin::UITextureHandle;

/// A 256 x 256 icon in a fresh folder, removed at exit.
struct IconFolder {
    // The constructor writes the image and the destructor deletes the whole folder, so a load
    // through `icon` or `folder` works only while this object lives.
    std::filesystem::path folder;
    std::string icon;
    IconFolder()
    {
        // The process id in the name gives two runs at the same time a folder each, so neither
        // deletes the other's icon.
        folder = std::filesystem::temp_directory_path() / ("solvarin_ui_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "icons");
        icon = (folder / "icons/key.png").string();
        std::vector<uint8_t> pixels(256 * 256 * 4);
        // The cast keeps the low byte, so the values wrap: byte 36 is 252 and byte 37 is 259 - 256
        // = 3. Alpha bytes vary in the same way.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(i * 7);
        stbi_write_png(icon.c_str(), 256, 256, 4, pixels.data(), 256 * 4);
    }
    ~IconFolder()
    {
        // With an error code, `remove_all` reports a failure instead of throwing; an exception
        // leaving a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

IconFolder& icons()
{
    static IconFolder folder;
    return folder;
}

// Made on the first call and null where there is no device, so callers test it before use.
// `UIFrameScene` calls this in its constructor, which makes the device finish construction first
// and be destroyed after the scene.
Solvarin::GPU::Ref<Solvarin::GPU::Device>& device()
{
    static auto made = Solvarin::GPU::Device::createSystemDefaultDevice();
    return made;
}

// Baseline: what a load of a cached image still has to do, normalise the source and check it is allowed.
void BM_TextureSourceNormaliseAndConfine(benchmark::State& state)
{
    // Normalising and confining a path are done here without a device, so this baseline also runs
    // on a machine that has none.
    SolvarinUIRenderInterface ui(nullptr, {{icons().folder.string()}});
    const std::string source = "icons/key.png";
    for (auto _ : state) {
        auto normalized = SolvarinUIRenderInterface::normalizeTextureSource(source);
        auto confined = ui.confine(normalized.path);
        benchmark::DoNotOptimize(normalized);
        benchmark::DoNotOptimize(confined);
    }
}
BENCHMARK(BM_TextureSourceNormaliseAndConfine);

// The second load of an icon that is loaded already (its texture is shared), then its release.
void BM_LoadTextureSecondLoad(benchmark::State& state)
{
    if (!device()) {
        state.SkipWithError("no GPU device");
        // `SkipWithError` only marks the run and does not leave the function; without the return,
        // the load below would go on with a null device.
        return;
    }
    SolvarinUIRenderInterface ui(device(), {{icons().folder.string()}});
    const std::string source = "icons/key.png";
    int32_t width = 0, height = 0;
    // This handle is held until after the loop, so the icon stays loaded and each timed load is a
    // repeated one.
    const auto first = ui.LoadTexture(width, height, source);
    if (first == 0 || width != 256) {
        state.SkipWithError("the icon did not load");
        return;
    }
    for (auto _ : state) {
        const auto again = ui.LoadTexture(width, height, source);
        benchmark::DoNotOptimize(again);
        // Gives back the load made in this iteration, leaving the one held by `first`.
        ui.ReleaseTexture(again);
    }
    ui.ReleaseTexture(first);
}
BENCHMARK(BM_LoadTextureSecondLoad);

// A pause panel: a dimmed backdrop, a bordered panel with a title and four buttons with text.
constexpr const char* PauseMarkup = R"(<rml><head><style>
body { display: block; width: 1280px; height: 720px; font-family: "Solvarin UI"; font-size: 24px; color: #f0f0f0; }
#backdrop { display: block; position: absolute; left: 0; top: 0; width: 1280px; height: 720px;
    background-color: rgba(0, 0, 0, 140); }
#panel { display: block; position: absolute; left: 440px; top: 160px; width: 400px; height: 400px; padding: 24px;
    background-color: rgba(30, 34, 44, 230); border-width: 2px; border-color: #c8a040; }
h1 { display: block; font-size: 36px; margin-bottom: 24px; }
button { display: block; height: 48px; margin-bottom: 16px; padding: 8px; background-color: rgba(70, 80, 100, 255);
    border-width: 1px; border-color: #a0a0a0; }
</style></head><body><div id="backdrop"/><div id="panel"><h1>PAUSED</h1><button>RESUME</button>
<button>SETTINGS</button><button>LOAD GAME</button><button>QUIT TO MENU</button></div></body></rml>)";

/// The interface with each draw written down, so the bare frame can replay the same draws.
class ReplayedInterface : public SolvarinUIRenderInterface {
public:
    using SolvarinUIRenderInterface::SolvarinUIRenderInterface;
    // One recorded draw. The geometry is a borrowed pointer, so a record is good only while the
    // interface still holds that geometry.
    struct DrawCall {
        const Geometry* geometry;
        float x, y;
        UITextureHandle texture;
    };
    void RenderGeometry(UIGeometryHandle geometry, float x, float y, UITextureHandle texture) override
    {
        // The handle is the address of the `Geometry`, hence the cast. Only geometry, offset and
        // texture are noted, so a scissor or transform set between draws would not reach the
        // replay.
        if (recording)
            draws.push_back({reinterpret_cast<const Geometry*>(geometry), x, y, texture});
        SolvarinUIRenderInterface::RenderGeometry(geometry, x, y, texture);
    }
    // Off except for the one frame being captured; left on, `draws` would grow with each frame and
    // the timed UI frames would pay for it.
    bool recording = false;
    std::vector<DrawCall> draws;
};

// The pause panel laid out once, with all that both frame benchmarks need to draw it to the same
// target. `context` is initialised from `files`, so `files` has to stay declared before it.
struct UIFrameScene {
    Solvarin::DocumentFileInterface files;
    Solvarin::DocumentContext context {files, 1280, 720};
    std::unique_ptr<ReplayedInterface> ui;
    std::unique_ptr<Solvarin::DocumentPainter> painter;
    Solvarin::GPU::Ref<Solvarin::GPU::CommandQueue> queue;
    Solvarin::GPU::Ref<Solvarin::GPU::Texture> target;
    // Set last in the constructor. While it is false the pointers above may be null, so the
    // benchmarks check it before drawing.
    bool ready = false;

    UIFrameScene()
    {
        if (!device())
            return;
        // Resources are found from the executable and not the working directory: `/a/bin/bench`
        // loses its file name and then its folder, giving `/a/Resources/RuntimeUI`.
        std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
        Solvarin::registerRuntimeUIFonts(context.fonts(), exe.parent_path().parent_path() / "Resources" / "RuntimeUI");
        auto parsed = Solvarin::Document::parse(PauseMarkup);
        if (!parsed)
            return;
        context.adoptDocument(std::move(*parsed))->show();
        // The only update the document gets. `uiFrame` just renders, so its time holds no context
        // update.
        context.update();
        ui = std::make_unique<ReplayedInterface>(device());
        painter = std::make_unique<Solvarin::DocumentPainter>(*ui);
        queue = device()->newCommandQueue();
        // The size equals the context's and the viewport's, and the pixel format is the one
        // `uiFrame` and `bareFrame` use to name the pipeline; change them together.
        auto desc = Solvarin::GPU::TextureDescriptor::texture2D(Solvarin::GPU::PixelFormat::BGRA8Unorm, 1280, 720, false);
        desc.usage = Solvarin::GPU::TextureUsage::RenderTarget | Solvarin::GPU::TextureUsage::ShaderRead;
        target = device()->newTexture(desc);
        ready = target != nullptr;
    }
    ~UIFrameScene()
    {
        // The painter was built over `*ui`, so it goes first. Resetting both here also releases
        // them while the queue and the target still exist.
        painter.reset();
        ui.reset();
    }

    // Hands the command buffer back through `cb`, which the caller keeps until the work is done;
    // the encoder is a plain pointer into that pass. Both kinds of frame start here, so they share
    // the cost of the clear.
    Solvarin::GPU::RenderCommandEncoder* beginPass(Solvarin::GPU::Ref<Solvarin::GPU::CommandBuffer>& cb)
    {
        cb = queue->commandBuffer();
        Solvarin::GPU::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = Solvarin::GPU::LoadAction::Clear;
        pass.colorAttachments[0].clearColor = {20 / 255.0, 20 / 255.0, 24 / 255.0, 1};
        return cb->renderCommandEncoder(pass);
    }

    void uiFrame()
    {
        Solvarin::GPU::Ref<Solvarin::GPU::CommandBuffer> cb;
        auto* encoder = beginPass(cb);
        ui->beginFrame(cb.get(), encoder, 1280, 720, static_cast<uint32_t>(Solvarin::GPU::PixelFormat::BGRA8Unorm));
        painter->render(context);
        ui->endFrame();
        encoder->endEncoding();
        cb->commit();
        // Waiting puts the GPU's work into the measured time and keeps one frame from overlapping
        // the next.
        cb->waitUntilCompleted();
    }

    // The same draws straight on the GPU layer: same buffers, pipeline, scissor, textures, no transform.
    void bareFrame()
    {
        namespace GPU = Solvarin::GPU;
        GPU::Ref<GPU::CommandBuffer> cb;
        auto* encoder = beginPass(cb);
        // Looked up, not created: the interface must already have a pipeline for this format,
        // which is why the benchmark runs a `uiFrame` first.
        const auto& pipeline = ui->pipelines().at(static_cast<uint32_t>(GPU::PixelFormat::BGRA8Unorm));
        encoder->setScissorRect({0, 0, 1280, 720});
        // Passed to the vertex stage as raw bytes, so order and sizes must match what the shader
        // reads: 8 + 8 + 64 + 4 = 84 bytes, padded by 12 to 96, a multiple of 16. Zero
        // initialisation leaves `useTransform` at 0.
        struct {
            float viewport[2];
            float translation[2];
            float transform[16];
            uint32_t useTransform;
            uint8_t padding[12];
        } uniforms {};
        uniforms.viewport[0] = 1280;
        uniforms.viewport[1] = 720;
        for (const auto& draw : ui->draws) {
            uniforms.translation[0] = draw.x;
            uniforms.translation[1] = draw.y;
            auto texture = ui->texture(draw.texture);
            // A draw without a texture sends 0 and binds the white texture below, so the texture
            // slot is filled either way.
            const uint32_t textured = texture ? 1 : 0;
            encoder->setRenderPipelineState(pipeline);
            encoder->setVertexBuffer(draw.geometry->vertexBuffer, 0, 0);
            encoder->setVertexBytes(&uniforms, sizeof(uniforms), 1);
            encoder->setFragmentBytes(&textured, sizeof(textured), 0);
            encoder->setFragmentTexture(texture ? texture : ui->whiteTexture(), 0);
            encoder->setFragmentSamplerState(ui->sampler(), 0);
            encoder->drawIndexedPrimitives(GPU::PrimitiveType::Triangle,
                static_cast<uint32_t>(draw.geometry->indexCount), GPU::IndexType::UInt32, draw.geometry->indexBuffer, 0, 1);
        }
        encoder->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
    }
};

// Built on the first call, before any timed loop, then shared by both frame benchmarks.
UIFrameScene& uiScene()
{
    static UIFrameScene scene;
    return scene;
}

// One UI frame of the pause panel at 1280 x 720 with its geometry kept from the previous frame, to a
// completed command buffer.
void BM_UIFramePausePanel(benchmark::State& state)
{
    auto& scene = uiScene();
    if (!scene.ready) {
        state.SkipWithError("no GPU device or document");
        return;
    }
    Solvarin::Bench::warmUp([&] { scene.uiFrame(); });
    for (auto _ : state)
        scene.uiFrame();
}
BENCHMARK(BM_UIFramePausePanel);

// Baseline: the same draws through the GPU layer directly in one pass over the same target.
void BM_UIFrameBareDraws(benchmark::State& state)
{
    auto& scene = uiScene();
    if (!scene.ready) {
        state.SkipWithError("no GPU device or document");
        return;
    }
    // The library may call this function several times while it settles the iteration count;
    // without the clear, each call would add another frame's draws to the replay.
    scene.ui->draws.clear();
    scene.ui->recording = true;
    // Captures one frame. No UI frame follows before the replay ends, so the recorded geometry
    // pointers stay current.
    scene.uiFrame();
    scene.ui->recording = false;
    Solvarin::Bench::warmUp([&] { scene.bareFrame(); });
    for (auto _ : state)
        scene.bareFrame();
    // The draws in a single frame, not the sum over the iterations.
    state.counters["draws"] = static_cast<double>(scene.ui->draws.size());
}
BENCHMARK(BM_UIFrameBareDraws);

} // namespace

BENCHMARK_MAIN();
