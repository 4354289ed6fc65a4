// The volume pass on the GL layer: `render` of 8 effects at 320 x 180 beside the same number of bare
// full-screen draws marching a fixed number of steps through the same atlas textures; streaming a 16 MiB
// frame beside a bare staging-buffer-to-3-D-texture upload of the same bytes.
#include "BenchSupport.h"

#include "Assets/Volumes/VolumeAsset.h"
#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Volumes/VolumeRenderPassImpl.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/VolumeEffectFiles.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

// Shared by the pass's targets, the camera's aspect ratio and the bare march, so both sides shade
// the same 57,600 pixels.
constexpr uint32_t kVolumeBenchWidth = 320, kVolumeBenchHeight = 180;

// One triangle that covers the screen without a vertex buffer. Its long edge runs from (3, -1) to
// (-1, 3) and passes through the corner (1, 1), so the whole -1 to 1 square lies inside and no
// pixel is shaded twice along a diagonal.
const char* kBareVertex = R"(#version 450
void main()
{
    const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    gl_Position = vec4(corners[gl_VertexID % 3], 0.0, 1.0);
}
)";

// The same view ray and box clip as the pass, then 64 fixed steps through the dense atlas.
const char* kBareFragment = R"(#version 450
#pragma sv_sampler(atlas, 1)
layout(std140, binding = 0) uniform BareParams {
    mat4 inverseProjectionView;
    mat4 worldToVolume;
    vec4 cameraSize;
    vec4 atlasScale;
} u_bare;
layout(binding = 1) uniform sampler3D atlas;
layout(location = 0) out vec4 outColor;
void main()
{
    vec2 uv = gl_FragCoord.xy * u_bare.atlasScale.zw;
    vec2 ndc = vec2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    vec4 far = u_bare.inverseProjectionView * vec4(ndc, 1.0, 1.0);
    vec3 dir = normalize(far.xyz / far.w);
    vec3 o = (u_bare.worldToVolume * vec4(u_bare.cameraSize.xyz, 1.0)).xyz;
    vec3 d = (u_bare.worldToVolume * vec4(dir, 0.0)).xyz;
    vec3 inv = 1.0 / d;
    vec3 t0 = -o * inv, t1 = (1.0 - o) * inv;
    float tn = max(max(min(t0.x, t1.x), min(t0.y, t1.y)), min(t0.z, t1.z));
    float tf = min(min(max(t0.x, t1.x), max(t0.y, t1.y)), max(t0.z, t1.z));
    tn = max(tn, 0.0);
    if (!(tf > tn)) {
        outColor = vec4(0.0);
        return;
    }
    float dt = (tf - tn) / 64.0;
    float T = 1.0;
    vec3 L = vec3(0.0);
    for (int i = 0; i < 64; ++i) {
        vec3 v = o + d * (tn + (float(i) + 0.5) * dt);
        vec4 s = texture(atlas, v * u_bare.atlasScale.xyz);
        float sigma = s.x * 15.0 + s.y * 1.5;
        float a = exp(-sigma * dt);
        L += T * (vec3(0.42) * s.x * 0.25 + vec3(s.y)) * (1.0 - a);
        T *= a;
    }
    outColor = vec4(L, 1.0 - T);
}
)";

/// A scene of eight plumes in a row before a camera, its targets and the pass, on the system device.
struct VolumeBenchWorld {
    // The process id keeps two runs at the same time from writing to, or deleting, each other's
    // files.
    fs::path dir = fs::temp_directory_path() / ("solvarin-volume-render-bench-" + std::to_string(getpid()));
    GPU::Ref<GPU::Device> device = GPU::Device::createSystemDefaultDevice();
    GPU::Ref<GPU::CommandQueue> queue;
    GPU::Ref<GPU::Library> library;
    std::unique_ptr<VolumeRenderPass> pass;
    Scene scene {"Volume bench"};
    VolumeRenderInputs inputs;
    GPU::Ref<GPU::Texture> colour, depth;
    VolumeTestFiles::ManualPool pool;
    std::shared_ptr<VolumeAsset> asset;

    // Without a device the constructor returns at once and leaves pass null, which is why the
    // benchmarks test both before they use the world. Otherwise it writes the effect's files,
    // builds the scene, has the frames decoded and then fills the inputs from the camera.
    VolumeBenchWorld()
    {
        if (!device)
            return;
        queue = device->newCommandQueue();
        std::string error;
        library = device->newLibraryWithFile(SOLVARIN_BINARY_DIR "/lib/SolvarinShaders.metallib", &error);
        pass = std::make_unique<VolumeRenderPass>(device, library);
        VolumeTestFiles::Effect spec;
        spec.frames = 2;
        spec.resolution[0] = spec.resolution[2] = 32;
        spec.resolution[1] = 48;
        // A cone around the vertical axis: r is the distance from the axis divided by a radius
        // that grows from 0.15 at v = 0 to 0.45 at v = 1, and r >= 1 is empty. The second value
        // exists only in the lowest quarter. On the axis at v = 0.1 in frame 0 the result is 0.7,
        // 0.6 and 0.5.
        spec.field = [](uint32_t f, float u, float v, float w) -> std::array<float, 3> {
            const float du = u - 0.5f, dw = w - 0.5f, r = std::sqrt(du * du + dw * dw) / (0.15f + 0.3f * v);
            if (r >= 1.0f)
                return {0.0f, 0.0f, 0.0f};
            return {(1.0f - r) * 0.7f, v < 0.25f ? (1.0f - v * 4.0f) * (1.0f - r) : 0.0f, 0.5f + 0.1f * float(f)};
        };
        const std::string manifest = VolumeTestFiles::write(dir.string(), "plume.svol", spec);
        Entity* eye = scene.createEntity("Eye");
        auto* camera = eye->addComponent<Camera>();
        camera->setAspectRatio(float(kVolumeBenchWidth) / float(kVolumeBenchHeight));
        // The same position is written to inputs.cameraPosition below. The two have to change
        // together, or the rays would start somewhere other than the view matrix says.
        eye->getTransform()->setLocalPosition({0.0f, 1.5f, 9.0f});
        for (int i = 0; i < 8; ++i) {
            Entity* e = scene.createEntity("Plume " + std::to_string(i));
            // Places the plumes at x = -7, -5 and so on to 7, with z cycling through 0, -1 and -2.
            // Plume 4, for example, stands at (1, 0, -1).
            e->getTransform()->setLocalPosition({-7.0f + 2.0f * float(i), 0.0f, -float(i % 3)});
            auto* effect = e->addComponent<VolumeEffect>();
            effect->asset = manifest;
            effect->raySteps = 64;
            // All eight effects name the same manifest. The asset of the last one is kept, and the
            // frames are requested through it.
            asset = effect->getAsset();
        }
        // The order matters: the pool has to be set before the request so that the work goes to
        // it, and drained before anything renders, so that both frames are there from the first
        // render on.
        asset->usePool(&pool.pool);
        asset->requestFrames({0, 1});
        pool.drain();
        inputs.hasVolumes = true;
        inputs.view = camera->getViewMatrix();
        inputs.projection = inputs.secondaryProjection = camera->getProjectionMatrix();
        inputs.viewProjection = camera->getViewProjectionMatrix();
        inputs.cameraPosition = {0.0f, 1.5f, 9.0f};
        auto desc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA16Float, kVolumeBenchWidth, kVolumeBenchHeight, false);
        desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
        colour = device->newTexture(desc);
        // The descriptor is used again with only the format changed, so the depth texture gets the
        // same size and usage flags.
        desc.pixelFormat = GPU::PixelFormat::Depth32Float;
        depth = device->newTexture(desc);
    }

    ~VolumeBenchWorld()
    {
        // The error_code overload reports a failure instead of throwing, which would end the
        // program from a destructor. The result is ignored, since this is only cleanup.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Waits for the commands to complete, so a timed call covers the GPU's work and not just the
    // recording. The bare march and both uploads end the same way.
    void render()
    {
        auto commands = queue->commandBuffer();
        pass->render(commands.get(), &scene, colour, depth, inputs);
        commands->commit();
        commands->waitUntilCompleted();
    }
};

// Built on first use and shared by the benchmarks, so the files and the scene are made once per
// process.
VolumeBenchWorld& volumeBenchWorld()
{
    static VolumeBenchWorld world;
    return world;
}

void BM_VolumeRender(benchmark::State& state)
{
    VolumeBenchWorld& w = volumeBenchWorld();
    if (!w.device || !w.pass) {
        state.SkipWithError("no GL device");
        return;
    }
    // Runs before the timed loop, so that one-time work such as streaming the plume's frame stays
    // out of the result.
    Bench::warmUp([&] { w.render(); });
    for (auto _ : state)
        w.render();
    // Taken from the last render. Compare it with the 8 plumes: the bare march issues one draw for
    // each, so the two times only match up when none was left out.
    state.counters["drawn"] = w.pass->stats().drawnVolumes;
}
BENCHMARK(BM_VolumeRender)->Unit(benchmark::kMillisecond)->Apply(Bench::boundRenderTime);

void BM_BareFixedStepMarch(benchmark::State& state)
{
    VolumeBenchWorld& w = volumeBenchWorld();
    if (!w.device || !w.pass) {
        state.SkipWithError("no GL device");
        return;
    }
    w.render(); // streams the frame whose atlas the bare draws read
    std::shared_ptr<VolumeRenderPass::Impl::GPUFrame> frame;
    // Keeps whichever entry the loop visits last. The shared pointer holds on to the frame even if
    // the cache lets go of it later.
    for (const auto& [key, cached] : w.pass->impl().frameCache)
        frame = cached;
    std::string error;
    auto library = GPU::Library::fromSources({{"bare_vertex", GPU::FunctionType::Vertex, kBareVertex},
                                                 {"bare_fragment", GPU::FunctionType::Fragment, kBareFragment}},
        &error);
    GPU::RenderPipelineDescriptor desc;
    desc.vertexFunction = library->newFunction("bare_vertex");
    desc.fragmentFunction = library->newFunction("bare_fragment");
    desc.colorAttachments[0].pixelFormat = GPU::PixelFormat::RGBA16Float;
    // The shader writes light already weighted by coverage, with 1.0 - T as alpha, so what lies
    // behind is scaled by one minus that alpha as the draws pile up.
    desc.colorAttachments[0].blendingEnabled = true;
    desc.colorAttachments[0].destinationRGBBlendFactor = GPU::BlendFactor::OneMinusSourceAlpha;
    desc.colorAttachments[0].destinationAlphaBlendFactor = GPU::BlendFactor::OneMinusSourceAlpha;
    auto pipeline = w.device->newRenderPipelineState(desc, &error);
    GPU::SamplerDescriptor linear;
    linear.minFilter = linear.magFilter = GPU::SamplerMinMagFilter::Linear;
    auto sampler = w.device->newSamplerState(linear);
    auto target = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA16Float, kVolumeBenchWidth, kVolumeBenchHeight, false);
    target.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
    auto radiance = w.device->newTexture(target);
    // The checks come together here, and the message carries the text the library or pipeline left
    // in error.
    if (!frame || !pipeline || !radiance) {
        state.SkipWithError(("bare march unavailable: " + error).c_str());
        return;
    }
    // Clearing the translation leaves a view that only rotates. Unprojecting a far point then
    // gives a direction from the eye, which the shader normalises; the camera's position reaches
    // it separately.
    Math::Matrix4x4 rotation = w.inputs.view;
    rotation(0, 3) = rotation(1, 3) = rotation(2, 3) = 0.0f;
    const Math::Matrix4x4 inverse = (w.inputs.projection * rotation).inversed();
    // Filled once before the timing, because neither the camera nor the plumes move.
    std::vector<std::array<float, 40>> params;
    for (const auto& entity : w.scene.getEntities()) {
        if (!entity->getComponent<VolumeEffect>())
            continue;
        // Maps the local box, x and z from -1 to 1 and y from 0 to 2, onto 0 to 1. The translation
        // applies first: (0, 1, 0) becomes (1, 1, 1) and then (0.5, 0.5, 0.5), the centre.
        const Math::Matrix4x4 toBox = Math::Matrix4x4::Scale({0.5f, 0.5f, 0.5f})
            * Math::Matrix4x4::Translation({1.0f, 0.0f, 1.0f});
        const Math::Matrix4x4 worldToVolume = toBox * entity->getTransform()->getWorldMatrix().inversedAffine();
        // Has to match the std140 block BareParams: two matrices of 16 floats, then two vec4, 40
        // floats or 160 bytes. The zero fill covers p[35], the unused w of cameraSize.
        std::array<float, 40> p {};
        std::memcpy(p.data(), inverse.m, 64);
        std::memcpy(p.data() + 16, worldToVolume.m, 64);
        p[32] = w.inputs.cameraPosition.x;
        p[33] = w.inputs.cameraPosition.y;
        p[34] = w.inputs.cameraPosition.z;
        p[36] = 1.0f;
        p[37] = 1.0f;
        p[38] = 1.0f / float(kVolumeBenchWidth);
        p[39] = 1.0f / float(kVolumeBenchHeight);
        params.push_back(p);
    }
    // Records all the plumes in a single render pass: the target is cleared once and every draw
    // then blends over the ones before it.
    const auto draw = [&] {
        auto commands = w.queue->commandBuffer();
        GPU::RenderPassDescriptor rp;
        rp.colorAttachments[0].texture = radiance;
        rp.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
        rp.colorAttachments[0].clearColor = {0, 0, 0, 0};
        // These are atlasScale.zw, which the shader multiplies with gl_FragCoord.xy to get 0 to 1
        // across the target. The centre of the first pixel gives 0.5 / 320 on x.
        auto* encoder = commands->renderCommandEncoder(rp);
        encoder->setRenderPipelineState(pipeline);
        encoder->setFragmentTexture(frame->atlas, 1);
        encoder->setFragmentSamplerState(sampler, 1);
        for (const auto& p : params) {
            // Sets this plume's parameters at binding 0 before its draw. Pipeline, texture and
            // sampler stay bound from one draw to the next.
            encoder->setFragmentBytes(p.data(), sizeof(float) * p.size(), 0);
            encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
        }
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
    };
    Bench::warmUp(draw);
    for (auto _ : state)
        draw();
}
BENCHMARK(BM_BareFixedStepMarch)->Unit(benchmark::kMillisecond)->Apply(Bench::boundRenderTime);

/// One 16 MiB frame (2,048 slots of 8,000 bytes plus its index) of a 128 x 128 x 128 grid.
struct VolumeStreamWorld {
    // Taking the reference first makes sure the shared world, with its device, library and
    // directory, is complete before this one is built. It also means that the shared world is
    // destroyed after this one.
    VolumeBenchWorld& world = volumeBenchWorld();
    // A pass of its own: the streaming loop moves the frame serial far enough to trim the plumes' frames.
    std::unique_ptr<VolumeRenderPass> pass;
    std::shared_ptr<VolumeAsset> asset;
    VolumeTestFiles::ManualPool pool;

    VolumeStreamWorld()
    {
        if (!world.device)
            return;
        pass = std::make_unique<VolumeRenderPass>(world.device, world.library);
        VolumeTestFiles::Effect spec;
        spec.frames = 1;
        spec.resolution[0] = spec.resolution[1] = spec.resolution[2] = 128;
        // Seven slabs of 256 bricks, plus the slab their border reaches: 2,048 slots.
        spec.field = [](uint32_t, float, float, float w) -> std::array<float, 3> {
            // With 16 slabs of bricks along w, those below 7 are filled: w = 0.43 gives 6.88 and
            // density 0.3, while w = 0.44 gives 7.04 and nothing.
            return {w * 16.0f < 7.0f ? 0.3f : 0.0f, 0.0f, 0.0f};
        };
        std::string error;
        // Loaded straight from the manifest, with no entity or effect. The files go into a folder
        // inside the shared world's directory, so that world's destructor removes them too.
        asset = VolumeAsset::load(VolumeTestFiles::write((world.dir / "big").string(), "big.svol", spec), error);
        if (!asset)
            return;
        asset->usePool(&pool.pool);
        asset->requestFrames({0});
        pool.drain();
    }
};

VolumeStreamWorld& volumeStreamWorld()
{
    static VolumeStreamWorld world;
    return world;
}

void BM_VolumeStreamFrame(benchmark::State& state)
{
    VolumeStreamWorld& s = volumeStreamWorld();
    if (!s.asset || !s.asset->frame(0) || !s.pass) {
        state.SkipWithError("no GL device or frame");
        return;
    }
    VolumeRenderPass::Impl& impl = s.pass->impl();
    // Empties the cache and its counters before each upload, so no iteration finds the frame
    // already resident. The map and residentBytes are reset together, since the byte total
    // describes what the map holds.
    const auto stream = [&] {
        impl.frameCache.clear();
        impl.residentBytes = 0;
        impl.stats = {};
        ++impl.frameSerial;
        auto commands = s.world.queue->commandBuffer();
        // This records into the command buffer it is given, so the time is only complete after the
        // commit and the wait that follow.
        benchmark::DoNotOptimize(impl.upload(*commands, s.asset, 0, s.pass->budget()));
        commands->commit();
        commands->waitUntilCompleted();
    };
    Bench::warmUp(stream);
    for (auto _ : state)
        stream();
    // The whole payload, brick index included, in units of 1,048,576 bytes.
    state.counters["payloadMiB"] = double(s.asset->frame(0)->payload.size()) / 1048576.0;
}
BENCHMARK(BM_VolumeStreamFrame)->Unit(benchmark::kMillisecond)->Apply(Bench::boundRenderTime);

void BM_BareBufferTo3DTexture(benchmark::State& state)
{
    VolumeStreamWorld& s = volumeStreamWorld();
    if (!s.asset || !s.asset->frame(0)) {
        state.SkipWithError("no GL device or frame");
        return;
    }
    const auto decoded = s.asset->frame(0);
    const auto& h = decoded->header;
    // Size in bytes of the brick index at the front of the payload, four for each brick. A grid of
    // 16 x 16 x 16 bricks has 16,384 bytes of it, and the voxels follow.
    const uint64_t pages = uint64_t(h.brickCountX) * h.brickCountY * h.brickCountZ * 4;
    // A slot is 10 texels wide on each axis. At 8 bytes a texel that is 10 * 10 * 10 * 8 = 8,000
    // bytes.
    const uint32_t aw = h.atlasBricksX * 10, ah = h.atlasBricksY * 10, ad = h.atlasBricksZ * 10;
    const size_t bytes = decoded->payload.size() - pages;
    GPU::Device& device = *s.world.device;
    // Makes the buffer and the texture anew in every call, so their allocation counts towards the
    // floor along with the copy.
    const auto upload = [&] {
        // The memory need not be cleared, because the memcpy fills all of it.
        auto staging = device.newUninitializedBuffer(bytes, GPU::ResourceOptions::StorageModeShared);
        std::memcpy(staging->contents(), decoded->payload.data() + pages, bytes);
        GPU::TextureDescriptor desc;
        desc.textureType = GPU::TextureType::Type3D;
        desc.pixelFormat = GPU::PixelFormat::RGBA16Float;
        desc.width = aw;
        desc.height = ah;
        desc.depth = ad;
        auto texture = device.newTexture(desc);
        auto commands = s.world.queue->commandBuffer();
        auto* blit = commands->blitCommandEncoder();
        // The strides follow from 8 bytes per RGBA16Float texel: a row is aw * 8 bytes and a slice
        // is ah rows, so a width of 1,280 texels gives 10,240 bytes a row. The copy reads aw * ah
        // * ad * 8 bytes, and the staging buffer has to hold that many.
        blit->copyFromBuffer(staging, 0, size_t(aw) * 8, size_t(aw) * 8 * ah, GPU::Size {aw, ah, ad}, texture, 0, 0, {});
        blit->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
    };
    Bench::warmUp(upload);
    for (auto _ : state)
        upload();
}
BENCHMARK(BM_BareBufferTo3DTexture)->Unit(benchmark::kMillisecond)->Apply(Bench::boundRenderTime);

} // namespace

BENCHMARK_MAIN();
