// Screen-space reflections with volumetric fog beside bare passes of the same sizes. SSRFog: the reflection
// trace and temporal passes at half of a 1280 x 720 view, the composite at full size, the froxel fog build
// (160 x 90 x 48, 8 x 8 tiles) and the fog apply, with the engine's pipelines and blocks over a synthetic
// floor (every pixel traces). Bare: four one-fetch copies into the same targets and one dispatch of a
// kernel that stores a constant into every froxel of the same volume. Each iteration encodes, commits and
// waits for one command buffer.
#include "Core/Log.h"
#include "Core/Math/Matrix4x4.h"
#include "Rendering/Frame/ReflectionsAndFog.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Scene/SceneSettings.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

const char* LibraryPath = SOLVARIN_BINARY_DIR "/lib/SolvarinShaders.metallib";
constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr uint32_t kFroxelWidth = 160, kFroxelHeight = 90, kSlices = 48;

const char* kBareSource = R"(#version 450
#pragma sv_sampler(sourceTexture, 0)
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;
layout(binding = 0) uniform sampler2D sourceTexture;
void main()
{
    o_color = texture(sourceTexture, v_uv);
}
)";

const char* kBareKernel = R"(#version 450
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(binding = 0, rgba16f) uniform writeonly image3D volume;
void main()
{
    ivec3 size = imageSize(volume);
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (id.x >= size.x || id.y >= size.y)
        return;
    for (int z = 0; z < size.z; ++z)
        imageStore(volume, ivec3(id, z), vec4(0.5));
}
)";

std::string libraryText(const char* name, const char* stage, const char* source)
{
    return std::string("function ") + name + " " + stage + " " + std::to_string(std::string(source).size()) + "\n"
        + source + "\n";
}

/// A right-handed perspective projection with depth 0..1.
Math::Matrix4x4 perspective(float fovY, float aspect, float nearPlane, float farPlane)
{
    const float f = 1.0f / std::tan(fovY * 0.5f);
    Math::Matrix4x4 m = Math::Matrix4x4::Zero;
    m(0, 0) = f / aspect;
    m(1, 1) = f;
    m(2, 2) = farPlane / (nearPlane - farPlane);
    m(2, 3) = nearPlane * farPlane / (nearPlane - farPlane);
    m(3, 2) = -1.0f;
    return m;
}

struct Setup {
    std::unique_ptr<Renderer> renderer;
    GPU::Device* device = nullptr;
    GPU::Ref<GPU::SamplerState> linear;
    GPU::Ref<GPU::Library> bareLibrary;
    GPU::Ref<GPU::Buffer> frameUniforms;
    Math::Matrix4x4 projection = Math::Matrix4x4::Identity;
    GPU::Ref<GPU::Texture> color, depth, normal, velocity, ssr, ssrTemporal, ssrHistory, postColor, fog;
    GPU::Ref<GPU::Texture> volume, volumeHistory, scattering, shadowAtlas;

    static Setup& get()
    {
        static Setup s = [] {
            Setup p;
            LogCapture quiet;
            p.renderer = std::make_unique<Renderer>();
            if (!p.renderer->initialize(LibraryPath))
                return p;
            p.device = p.renderer->getDevice();
            GPU::SamplerDescriptor desc;
            desc.minFilter = desc.magFilter = GPU::SamplerMinMagFilter::Linear;
            p.linear = p.device->newSamplerState(desc);
            p.bareLibrary = GPU::Library::loadFromMemory(std::string("SOLVARIN-SHADER-LIBRARY 1\n")
                    + libraryText("bare_copy", "fragment", kBareSource)
                    + libraryText("bare_fill", "kernel", kBareKernel) + "end\n",
                nullptr);
            p.makeTargets();
            return p;
        }();
        return s;
    }

    GPU::Ref<GPU::Texture> target(GPU::PixelFormat format, uint32_t width, uint32_t height, bool shared = false) const
    {
        GPU::TextureDescriptor desc = GPU::TextureDescriptor::texture2D(format, width, height, false);
        desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
        desc.storageMode = shared ? GPU::StorageMode::Shared : GPU::StorageMode::Private;
        return device->newTexture(desc);
    }

    GPU::Ref<GPU::Texture> froxels() const
    {
        GPU::TextureDescriptor desc;
        desc.textureType = GPU::TextureType::Type3D;
        desc.pixelFormat = GPU::PixelFormat::RGBA16Float;
        desc.width = kFroxelWidth;
        desc.height = kFroxelHeight;
        desc.depth = kSlices;
        desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::ShaderWrite;
        return device->newTexture(desc);
    }

    /// A floor 1.5 m below a camera looking 10 degrees down fills the lower part of the view; smooth, so
    /// every floor pixel traces.
    void makeTargets()
    {
        const auto rgba16 = GPU::PixelFormat::RGBA16Float;
        color = target(rgba16, kWidth, kHeight);
        normal = target(GPU::PixelFormat::RGBA8Unorm, kWidth, kHeight, true);
        depth = target(GPU::PixelFormat::R32Float, kWidth, kHeight, true);
        velocity = target(GPU::PixelFormat::RG16Float, kWidth, kHeight);
        ssr = target(rgba16, kWidth / 2, kHeight / 2);
        ssrTemporal = target(rgba16, kWidth / 2, kHeight / 2);
        ssrHistory = target(rgba16, kWidth / 2, kHeight / 2);
        postColor = target(rgba16, kWidth, kHeight);
        fog = target(rgba16, kWidth, kHeight);
        volume = froxels();
        shadowAtlas = target(GPU::PixelFormat::Depth32Float, 512, 512);
        volumeHistory = froxels();
        scattering = froxels();

        projection = perspective(1.0f, float(kWidth) / float(kHeight), 0.1f, 200.0f);
        const float pitch = -0.17f;
        std::vector<float> depths(size_t(kWidth) * kHeight, 1.0f);
        std::vector<uint8_t> normals(size_t(kWidth) * kHeight * 4, 0);
        const Math::Vector3 up {0.0f, std::cos(pitch), std::sin(-pitch)};
        const Math::Matrix4x4 inverse = projection.inversed();
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const float u = (x + 0.5f) / kWidth, v = (y + 0.5f) / kHeight;
                const Math::Vector3 far = inverse.transformPoint({u * 2.0f - 1.0f, 1.0f - v * 2.0f, 1.0f});
                const Math::Vector3 ray = far.normalized();
                const float facing = ray.dot(up);
                const size_t i = size_t(y) * kWidth + x;
                if (facing < -1e-3f) {
                    const Math::Vector3 point = ray * (1.5f / -facing);
                    const Math::Vector4 clip = projection * Math::Vector4 {point.x, point.y, point.z, 1.0f};
                    depths[i] = std::min(clip.z / clip.w, 1.0f);
                }
                normals[i * 4 + 0] = uint8_t((up.x * 0.5f + 0.5f) * 255.0f);
                normals[i * 4 + 1] = uint8_t((up.y * 0.5f + 0.5f) * 255.0f);
                normals[i * 4 + 2] = uint8_t((up.z * 0.5f + 0.5f) * 255.0f);
                normals[i * 4 + 3] = 255;
            }
        }
        depth->replaceRegion(GPU::Region::make2D(0, 0, kWidth, kHeight), 0, depths.data(), kWidth * 4);
        normal->replaceRegion(GPU::Region::make2D(0, 0, kWidth, kHeight), 0, normals.data(), kWidth * 4);

        std::vector<float> frame(120, 0.0f);
        const Math::Matrix4x4 matrices[7] = {Math::Matrix4x4::Identity, projection, projection, inverse,
            projection, Math::Matrix4x4::Identity, inverse};
        for (int m = 0; m < 7; ++m)
            std::memcpy(&frame[size_t(m) * 16], matrices[m].m, 64);
        frameUniforms = device->newBuffer(frame.data(), frame.size() * sizeof(float), 0);
    }

    GPU::Ref<GPU::RenderPipelineState> barePipeline() const
    {
        GPU::RenderPipelineDescriptor desc;
        desc.vertexFunction = renderer->getShaderLibrary()->newFunction("blit_vertex");
        desc.fragmentFunction = bareLibrary ? bareLibrary->newFunction("bare_copy") : nullptr;
        desc.colorAttachments[0].pixelFormat = GPU::PixelFormat::RGBA16Float;
        return device->newRenderPipelineState(desc, nullptr);
    }
};

/// One full-screen triangle into `target` with the given textures, block and frame buffer slots. The
/// reflection trace and temporal targets clear to transparent black as the renderer's do (their alpha is the
/// reflection's confidence), the colour targets to opaque black.
void fullscreen(GPU::CommandBuffer& cb, const GPU::Ref<GPU::RenderPipelineState>& pipeline,
    const GPU::Ref<GPU::Texture>& target, const std::vector<GPU::Ref<GPU::Texture>>& textures, const void* block,
    size_t blockSize, uint32_t blockSlot, const GPU::Ref<GPU::Buffer>& frame, uint32_t frameSlot,
    const GPU::Ref<GPU::SamplerState>& sampler, double clearAlpha = 1.0)
{
    GPU::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
    pass.colorAttachments[0].clearColor = {0.0, 0.0, 0.0, clearAlpha};
    GPU::RenderCommandEncoder* encoder = cb.renderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipeline);
    encoder->setViewport({0.0, 0.0, double(target->width()), double(target->height()), 0.0, 1.0});
    if (frame)
        encoder->setFragmentBuffer(frame, 0, frameSlot);
    if (block)
        encoder->setFragmentBytes(block, blockSize, blockSlot);
    for (size_t i = 0; i < textures.size(); ++i)
        encoder->setFragmentTexture(textures[i], static_cast<uint32_t>(i));
    encoder->setFragmentSamplerState(sampler, 0);
    encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
    encoder->endEncoding();
}

/// The measured frame's five passes with their blocks, and the bare passes of the same sizes.
struct Passes {
    static constexpr int kCount = 5;
    Setup& s;
    GPU::Ref<GPU::RenderPipelineState> trace, temporalPipeline, resolve, apply;
    GPU::Ref<GPU::ComputePipelineState> fogVolume;
    SSRTraceParamsGPU traceBlock;
    SSRTemporalParamsGPU temporalBlock;
    SSRCompositeParamsGPU compositeBlock;
    FogParamsGPU fog;
    GPU::Ref<GPU::RenderPipelineState> copy;
    GPU::Ref<GPU::ComputePipelineState> fill;

    explicit Passes(Setup& setup) : s(setup)
    {
        if (!s.device)
            return;
        const BuiltinPipelines& p = s.renderer->pipelines().builtin();
        ScenePostProcessSettings post;
        post.ssr = true;
        post.ssrQuality = 2;
        post.ssrMaxRoughness = 1.0f;
        const uint32_t halfW = kWidth / 2, halfH = kHeight / 2;
        traceBlock = BuildSSRTraceParams(post, halfW, halfH, 200.0f);
        temporalBlock = BuildSSRTemporalParams(post, halfW, halfH, true);
        compositeBlock = BuildSSRCompositeParams(post, halfW, halfH);
        SceneFogSettings settings;
        settings.enabled = true;
        settings.density = 0.02f;
        FogParamsInputs in;
        in.fog = true;
        in.settings = &settings;
        in.sunIntensity = 3.0f;
        in.sunDirection = Math::Vector3 {0.3f, -0.8f, 0.2f}.normalized();
        in.cameraNear = 0.1f;
        in.cameraFar = 200.0f;
        in.sliceCount = kSlices;
        in.temporal = {0.9f, 0.0f, true};
        fog = BuildFogParams(in);
        trace = SSRTracePipeline(p, post.ssrQuality, SSRPlainProjection(s.projection));
        temporalPipeline = p.ssrTemporalPipeline;
        resolve = p.ssrResolvePipeline;
        apply = FogApplyPipeline(p, fog);
        // The build the renderer picks for this block: the bound light lists below are empty.
        fogVolume = s.renderer->pipelines().fogVolumePipeline(FogVolumeVariant(fog, false));
        copy = s.barePipeline();
        fill = s.bareLibrary ? s.device->newComputePipelineState(s.bareLibrary->newFunction("bare_fill"), nullptr)
                             : nullptr;
    }

    bool engineReady() const { return trace && temporalPipeline && resolve && apply && fogVolume; }
    bool bareReady() const { return copy && fill; }

    void engine(GPU::CommandBuffer& cb, int pass)
    {
        switch (pass) {
        case 0:
            fullscreen(cb, trace, s.ssr, {s.color, s.depth, s.normal}, &traceBlock, sizeof(traceBlock), 1,
                s.frameUniforms, 0, s.linear, 0.0);
            break;
        case 1:
            fullscreen(cb, temporalPipeline, s.ssrTemporal, {s.ssr, s.ssrHistory, s.velocity}, &temporalBlock,
                sizeof(temporalBlock), 0, nullptr, 0, s.linear, 0.0);
            break;
        case 2:
            fullscreen(cb, resolve, s.postColor, {s.color, s.ssrTemporal, s.depth, s.normal}, &compositeBlock,
                sizeof(compositeBlock), 0, s.frameUniforms, 1, s.linear);
            break;
        case 3: {
            GPU::ComputeCommandEncoder* compute = cb.computeCommandEncoder();
            compute->setComputePipelineState(fogVolume);
            compute->setTexture(s.volume, 0);
            compute->setTexture(s.volumeHistory, 1);
            compute->setTexture(s.shadowAtlas, 2);
            compute->setTexture(s.scattering, 7);
            compute->setBuffer(s.frameUniforms, 0, 0);
            compute->setBytes(&fog, sizeof(fog), 1);
            const uint32_t zeroes[64] {};
            compute->setBytes(zeroes, sizeof(zeroes), 2);
            compute->setBytes(zeroes, sizeof(zeroes), 3);
            compute->setBytes(zeroes, sizeof(zeroes), 6);
            compute->setSamplerState(s.renderer->defaults().shadowCompareSamplerRef(), 0);
            compute->setSamplerState(s.linear, 1);
            compute->dispatchThreadgroups({(kFroxelWidth + 7) / 8, (kFroxelHeight + 7) / 8, 1}, {8, 8, 1});
            compute->endEncoding();
            break;
        }
        default:
            fullscreen(cb, apply, s.fog, {s.postColor, s.depth, s.volume, s.renderer->defaults().clearAirTable()},
                &fog, sizeof(fog), 1, s.frameUniforms, 0, s.linear);
            break;
        }
    }

    void bare(GPU::CommandBuffer& cb, int pass)
    {
        switch (pass) {
        case 0:
            fullscreen(cb, copy, s.ssr, {s.color}, nullptr, 0, 0, nullptr, 0, s.linear);
            break;
        case 1:
            fullscreen(cb, copy, s.ssrTemporal, {s.ssr}, nullptr, 0, 0, nullptr, 0, s.linear);
            break;
        case 2:
            fullscreen(cb, copy, s.postColor, {s.color}, nullptr, 0, 0, nullptr, 0, s.linear);
            break;
        case 3: {
            GPU::ComputeCommandEncoder* compute = cb.computeCommandEncoder();
            compute->setComputePipelineState(fill);
            compute->setTexture(s.volume, 0);
            compute->dispatchThreadgroups({(kFroxelWidth + 7) / 8, (kFroxelHeight + 7) / 8, 1}, {8, 8, 1});
            compute->endEncoding();
            break;
        }
        default:
            fullscreen(cb, copy, s.fog, {s.postColor}, nullptr, 0, 0, nullptr, 0, s.linear);
            break;
        }
    }

    /// One command buffer with passes [first, last], committed and waited for; the history pairs swap as
    /// the renderer swaps them.
    void submit(bool bareWork, int first, int last)
    {
        auto commandBuffer = s.renderer->getCommandQueue()->commandBuffer();
        for (int pass = first; pass <= last; ++pass) {
            if (bareWork)
                bare(*commandBuffer, pass);
            else
                engine(*commandBuffer, pass);
        }
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        if (!bareWork) {
            std::swap(s.ssrTemporal, s.ssrHistory);
            std::swap(s.volumeHistory, s.scattering);
        }
    }
};

void run(benchmark::State& state, bool bareWork, int first, int last)
{
    Setup& s = Setup::get();
    Passes passes(s);
    if (!s.device || !(bareWork ? passes.bareReady() : passes.engineReady())) {
        state.SkipWithError("no renderer or pipelines");
        return;
    }
    // The first use of a pipeline may compile it: not part of the figure.
    passes.submit(bareWork, first, last);
    for (auto _ : state)
        passes.submit(bareWork, first, last);
}

void BM_SSRFog(benchmark::State& state) { run(state, false, 0, Passes::kCount - 1); }
BENCHMARK(BM_SSRFog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BarePassesAndDispatch(benchmark::State& state) { run(state, true, 0, Passes::kCount - 1); }
BENCHMARK(BM_BarePassesAndDispatch)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each pass alone beside its bare counterpart (0 trace, 1 temporal, 2 composite, 3 fog build, 4 fog apply):
// where the frame's time goes.
void BM_SSRFogPass(benchmark::State& state) { run(state, false, int(state.range(0)), int(state.range(0))); }
BENCHMARK(BM_SSRFogPass)->DenseRange(0, Passes::kCount - 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BarePass(benchmark::State& state) { run(state, true, int(state.range(0)), int(state.range(0))); }
BENCHMARK(BM_BarePass)->DenseRange(0, Passes::kCount - 1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
