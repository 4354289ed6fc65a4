/*
 * Exercises the Renderer from first start to last shutdown, mostly on the machine's real device.
 * The GPU cases get a started renderer from a fixture that also shuts it down afterwards, so a
 * body may stop or restart it; the lifecycle cases build a bare Renderer to cover a failed start
 * and no start. Teardown checks first assert that an object exists and ask the same getter again
 * later, because a null proves nothing about an object that was never made. Other cases cover
 * target sizing, surface layers, mesh upload, debug lines and solid textures.
 */
#include "Rendering/Renderer.h"

#include "Core/Log.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleRegistry.h"
#include "Modules/Services/Rendering/ModuleRenderData.h"
#include "Rendering/ClusteredLightingPass.h"
#include "Rendering/DebugRenderer.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/Extensions/SortedTransparency.h"
#include "Rendering/Frame/MainPass/WaterStage.h"
#include "Rendering/Frame/RendererShutdown.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Lightmaps/StaticLightingTextures.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Passes/InstanceCulling.h"
#include "Rendering/Textures/TextureStreaming.h"
#include "Rendering/Upscaling/TemporalUpscalerCache.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Presentation/PresentationLayer.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Meshes/UndrawableMeshes.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/RendererQuality.h"
#include "Rendering/Resources/MetalExtensions.h"
#include "Rendering/Shadows/ShadowRenderPass.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Rendering/Volumes/VolumeRenderPass.h"
#include "Support/CapturedLog.h"
#include "Support/GPUTestContext.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <numeric>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Solvarin;
using Pool = Renderer::RenderTargetPool;

namespace {

// Reads one RGBA texel back from the GPU texture. A missing texture or handle gives four zeros
// instead of a crash, so a failed comparison is reported as a normal test failure.
std::array<uint8_t, 4> texel(const std::shared_ptr<Texture2D>& texture, uint32_t x = 0, uint32_t y = 0)
{
    if (texture && texture->handle)
        return GPU::Test::readTexel(texture->handle, x, y);
    return {};
}

// Scans the buffer's mapped bytes on the CPU and stops at the first one that is not zero. The
// buffer must not be null and its contents must be readable from the CPU; a buffer of length 0
// counts as zero.
bool bufferIsZero(GPU::Buffer* buffer)
{
    const auto* bytes = static_cast<const uint8_t*>(buffer->contents());
    for (size_t i = 0; i < buffer->length(); ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

/// The buffer argument at `index` of a cluster pass's kernel, from the shader's reflection; null when absent.
const GPU::Argument* bufferArgument(const ClusteredLightingPass& pass, uint32_t index)
{
    // The type is tested along with the index, since an index alone does not say that the argument
    // is a buffer. The result points into the pipeline's own reflection data rather than to a
    // copy, so it must not be kept longer than the pipeline.
    for (const GPU::Argument& argument : pass.pipeline()->reflection().arguments)
        if (argument.type == GPU::ArgumentType::Buffer && argument.index == index)
            return &argument;
    return nullptr;
}

/// A module's sorted transparent extension, "fx.magenta", serving `scene` with one item ahead of the camera:
/// it clears the target it is given to magenta through the GPU table, so its draw shows in the picture only
/// when the frame's sorted stage ran and its target reached the composite. Gone with the scope.
class MagentaSortedExtension {
public:
    // The order matters: the library file and the definition come first, the catalog is published
    // next, the scene is bound to the host again so that it sees that catalog, and the draw list
    // is written last for an entity of the bound scene. The scene is kept by reference and the
    // library path lies in the folder, so both must outlive this object.
    MagentaSortedExtension(Scene& scene, const TempFolder& folder)
        : m_scene(scene)
    {
        // The count is static and would otherwise carry over from an earlier instance of this
        // class in the same process.
        s_alive = 0;
        writeFile(folder / "fx.metallib", "SOLVARIN-SHADER-LIBRARY 1\nend\n");
        auto definition = std::make_shared<MetalExtensionDefinition>();
        definition->id = "fx.magenta";
        definition->libraryPath = folder / "fx.metallib";
        definition->abiVersion = 3;
        // The mask has one bit for each stage number, so 1u << 4, which is 16, has to agree with
        // the stage 4 set on the next line.
        definition->stages = 1u << 4;
        definition->stage = 4;
        definition->create = &create;
        definition->destroy = &destroy;
        definition->encodeSorted = &encodeSorted;
        {
            // The registry is shared by the whole process and is changed under its mutex. The
            // braces end the lock as soon as the catalog is in place, before the host calls below.
            auto& registry = moduleRegistry();
            std::lock_guard lock(registry.mutex);
            registry.renderCatalog = MetalExtensions::prepare({definition});
        }
        // The scene's scope took the catalog of its making: it meets the host again with this one.
        ModuleHost::forgetScene(&scene);
        ModuleHost::bindScene(&scene);
        // A draw list of one entry 3 m ahead: header (16, count, stride, sort key), position and a zero word.
        std::vector<uint8_t> list(32, 0);
        // The list is 32 bytes: the header fills bytes 0 to 15, the position bytes 16 to 27, and
        // the last four keep the zero they got from the vector. The stride of 16 is therefore the
        // 12 bytes of the position plus that zero word.
        const uint32_t header[4] = {16, 1, 16, 0};
        const float position[3] = {0.0f, 0.0f, -3.0f};
        std::memcpy(list.data(), header, sizeof(header));
        std::memcpy(list.data() + 16, position, sizeof(position));
        const uint64_t owner = handleFor(scene.createEntity("Emitter"));
        written = ModuleRenderData::api()->writeValue(owner, "fx.magenta", 1, 7, list.data(), list.size()) != 0;
    }
    // Takes the scene away from the host before clearing the catalog it was bound with. Without
    // the clearing, later tests in the process would still find the extension in the shared
    // registry.
    ~MagentaSortedExtension()
    {
        ModuleHost::forgetScene(&m_scene);
        auto& registry = moduleRegistry();
        std::lock_guard lock(registry.mutex);
        registry.renderCatalog = nullptr;
    }

    /// Live instances of the extension.
    static int alive() { return s_alive; }
    // Whether the draw list was accepted. A constructor cannot use the fatal assertions of
    // GoogleTest, so the result is kept here for the test to assert.
    bool written = false;

private:
    // The callbacks are plain function pointers without an object behind them, so their state is
    // static. Creation keeps the GPU table for the later encode call and returns the address of
    // the counter, which serves as a non-null instance handle; there is no state per instance.
    static void* create(const SVMetalExtensionCreateInfo* info)
    {
        s_gpu = info->device;
        ++s_alive;
        return &s_alive;
    }
    static void destroy(void*) { --s_alive; }
    // Encodes a render pass with no draw in it: the clear alone colours the target. Success is
    // reported only when the table is there and both calls succeed, and the short-circuit means
    // that an encoder which did not begin is not ended.
    static int encodeSorted(void*, const SVSortedMetalFrame* frame)
    {
        SVGpuRenderPassDesc pass {};
        pass.size = sizeof(pass);
        pass.colorLoadAction = 2;
        pass.colorTexture = frame->context.colorTexture;
        // The descriptor starts zeroed, so leaving out index 1 keeps green at 0, and red, blue and
        // alpha at 1 give opaque magenta.
        pass.clearColor[0] = pass.clearColor[2] = pass.clearColor[3] = 1.0f;
        return s_gpu && s_gpu->beginRender(&frame->context, &pass) && s_gpu->endEncoder(&frame->context) ? 1 : 0;
    }

    static inline const SVGpuTable* s_gpu = nullptr;
    static inline int s_alive = 0;
    Scene& m_scene;
};

/// A renderer started on the machine's device with the shader library beside the runtime.
class RendererGpuTest : public ::testing::Test {
protected:
    // The log texts are copied while the capture is still alive and kept for the test body. When
    // the assertion here fails, GoogleTest skips the body but still calls TearDown, so shutdown
    // also has to cope with a renderer that did not start.
    void SetUp() override
    {
        LogCapture log;
        started = renderer.initialize(nullptr);
        startOut = log.info();
        startErr = log.errors();
        ASSERT_TRUE(started) << startErr;
    }

    // Runs after tests that have already shut the renderer down too, which relies on a repeated
    // shutdown being harmless.
    void TearDown() override
    {
        LogCapture log;
        renderer.shutdown();
    }

    Renderer renderer;
    bool started = false;
    std::string startOut, startErr;
};

// Walks through what a start must leave behind, repeats the start, and then stops the renderer.
// The name is copied into a string first, so it does not depend on the device's lifetime.
TEST_F(RendererGpuTest, InitializeMakesTheSharedGpuStateAndShutdownReleasesIt)
{
    const std::string device = renderer.getDevice()->name();
    // A reverse search from position 0 can match only at the very start, so this is a prefix test:
    // these two lines must open the log, while the later messages may stand anywhere in it.
    EXPECT_EQ(startOut.rfind("Initializing Renderer (GPU layer on OpenGL 4.5)...\nGL Renderer: " + device + "\n", 0), 0u)
        << startOut;
    EXPECT_NE(startOut.find("Shader library loaded\n"), std::string::npos);
    EXPECT_NE(startOut.find("Renderer initialized successfully!\n"), std::string::npos);
    EXPECT_TRUE(renderer.isGpuPassTimingEnabled());
    EXPECT_GT(renderer.getGpuTimestampFrequency(), 0.0);
    EXPECT_EQ(startErr, "");

    // Uniform buffers and the three frame slots.
    EXPECT_EQ(renderer.getModelUniformBuffer()->length(), 128u);
    EXPECT_EQ(renderer.getMaterialUniformBuffer()->length(), 928u);
    EXPECT_EQ(renderer.environment().lighting().getAtmosphereBuffer()->length(), 96u);
    EXPECT_EQ(renderer.getLightUniformBuffer()->length(), 32u);
    EXPECT_EQ(renderer.getEnvironmentUniformBuffer()->length(), 144u);
    // Each slot owns its camera buffer, so the camera of a new frame can be written while the GPU
    // still reads the one of an earlier frame. Before the first frame, the getter without a slot
    // gives the buffer of slot 0, as checked below.
    for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
        ASSERT_NE(renderer.getCameraUniformBuffer(slot), nullptr);
        EXPECT_EQ(renderer.getCameraUniformBuffer(slot)->length(), 480u);
        EXPECT_NE(renderer.getGpuTimingSampleBuffer(slot), nullptr);
    }
    EXPECT_EQ(renderer.getCameraUniformBuffer(), renderer.getCameraUniformBuffer(0));
    EXPECT_NE(renderer.getCameraUniformBuffer(1), renderer.getCameraUniformBuffer(0));
    ASSERT_EQ(renderer.defaults().probeVolumeFallbackBuffer()->length(), 288u);
    EXPECT_TRUE(bufferIsZero(renderer.defaults().probeVolumeFallbackBuffer()));
    GPU::Texture* probe = renderer.defaults().reflectionProbeFallbackTexture();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->textureType(), GPU::TextureType::TypeCubeArray);
    EXPECT_EQ(probe->pixelFormat(), GPU::PixelFormat::RGBA16Float);

    // Samplers and depth states.
    EXPECT_EQ(renderer.defaults().materialSampler()->descriptor().maxAnisotropy, 8u);
    EXPECT_EQ(
        renderer.defaults().materialSampler()->descriptor().sAddressMode, GPU::SamplerAddressMode::Repeat);
    EXPECT_EQ(renderer.defaults().shadowCompareSampler()->descriptor().compareFunction,
        GPU::CompareFunction::LessEqual);
    EXPECT_EQ(
        renderer.defaults().linearClampSampler()->descriptor().mipFilter, GPU::SamplerMipFilter::Nearest);
    EXPECT_EQ(
        renderer.defaults().pointClampSampler()->descriptor().magFilter, GPU::SamplerMinMagFilter::Nearest);
    // The requested anisotropy is held between 1 and 16: 0 becomes 1, 2 stays 2, and 32 becomes
    // 16. Each rebuild replaces the sampler, so the getter is asked again instead of keeping the
    // old pointer.
    for (auto [anisotropy, expected] : {std::pair {0, 1u}, {1, 1u}, {2, 2u}, {32, 16u}}) {
        renderer.defaults().rebuildMaterialSampler(renderer.getDevice(), anisotropy);
        EXPECT_EQ(renderer.defaults().materialSampler()->descriptor().maxAnisotropy, expected) << anisotropy;
    }
    struct DepthCase {
        GPU::DepthStencilState* state;
        GPU::CompareFunction compare;
        bool write;
    };
    // Only the first state writes depth. The other four test against depth that is already there
    // and must leave it as it is, or later passes would compare with the wrong surface.
    for (const DepthCase& c :
        {DepthCase {renderer.defaults().depthStateLessEqualWrite(), GPU::CompareFunction::LessEqual, true},
            {renderer.defaults().depthStateLessEqualRead(), GPU::CompareFunction::LessEqual, false},
            {renderer.defaults().depthStateEqualRead(), GPU::CompareFunction::Equal, false},
            {renderer.defaults().depthStateLessRead(), GPU::CompareFunction::Less, false},
            {renderer.defaults().depthStateAlways(), GPU::CompareFunction::Always, false}}) {
        ASSERT_NE(c.state, nullptr);
        EXPECT_EQ(c.state->descriptor().depthCompareFunction, c.compare);
        EXPECT_EQ(c.state->descriptor().depthWriteEnabled, c.write);
    }

    // Default textures hold their one texel; only white is sRGB.
    EXPECT_EQ(texel(renderer.defaults().whiteTexture()), (std::array<uint8_t, 4> {255, 255, 255, 255}));
    EXPECT_EQ(renderer.defaults().whiteTexture()->handle->pixelFormat(), GPU::PixelFormat::RGBA8Unorm_sRGB);
    // A channel of 0.5 is 127.5 in eight bits and is stored as 128, so x and y decode to nearly 0
    // and z to 1: a normal pointing straight out of the surface. The format has to be linear,
    // because sRGB decoding would bend that direction.
    EXPECT_EQ(texel(renderer.defaults().flatNormalTexture()), (std::array<uint8_t, 4> {128, 128, 255, 255}));
    EXPECT_EQ(renderer.defaults().flatNormalTexture()->handle->pixelFormat(), GPU::PixelFormat::RGBA8Unorm);
    EXPECT_EQ(texel(renderer.defaults().transparentTexture()), (std::array<uint8_t, 4> {0, 0, 0, 0}));
    EXPECT_EQ(texel(renderer.defaults().defaultSkyTexture()), (std::array<uint8_t, 4> {46, 51, 66, 255}));
    EXPECT_EQ(renderer.environment().lighting().getTexture(), renderer.defaults().defaultSkyTexture());
    ASSERT_NE(renderer.defaults().neutralLut(), nullptr);
    EXPECT_EQ(renderer.environment().getColorGradingLutTexture(), renderer.defaults().neutralLut());
    // The table is a strip of 32 tiles, each 32 texels wide, so it is 1024 texels across. Halving
    // 1024 down to 1 takes ten steps, which together with the full size makes 11 levels.
    EXPECT_EQ(renderer.defaults().neutralLut()->handle->mipmapLevelCount(), 11u);
    // Column 5 of tile 31 in row 10: red 5/31, green 10/31, blue 31/31.
    EXPECT_EQ(texel(renderer.defaults().neutralLut(), 31 * 32 + 5, 10),
        (std::array<uint8_t, 4> {41, 82, 255, 255}));
    ASSERT_NE(renderer.defaults().billboardQuadMesh(), nullptr);
    EXPECT_EQ(renderer.defaults().billboardQuadMesh()->name, "BillboardQuad");

    // Owned passes.
    EXPECT_TRUE(renderer.getDebugRenderer()->isInitialized());
    EXPECT_EQ(renderer.getDebugRenderer()->getLineBuffer(0)->length(), 10000u * 28);
    EXPECT_EQ(renderer.getShadowRenderPass()->atlasTexture()->width(), 4096u);
    EXPECT_EQ(renderer.getShadowRenderPass()->atlasTexture()->pixelFormat(), GPU::PixelFormat::Depth16Unorm);
    EXPECT_EQ(renderer.getShadowRenderPass()->insetAtlasTexture()->width(), 2048u);
    // The lighting system keeps its own record of the atlas size, and it has to agree with the
    // width of the texture checked above.
    EXPECT_EQ(renderer.getLightingSystem()->shadowAtlas().size, 4096u);
    EXPECT_TRUE(renderer.getVolumeRenderPass()->isReady());
    ClusteredLightingPass* surface = renderer.getClusteredLightingPass();
    ClusteredLightingPass* baked = renderer.getBakedVolumetricClusterPass();
    ASSERT_NE(surface->pipeline(), nullptr);
    ASSERT_NE(baked->pipeline(), nullptr);
    // The cluster buffers hold what the cluster kernels declare: 3456 headers, 16 or 8 light indices per
    // cluster, one overflow count.
    const GPU::Argument* headers = bufferArgument(*surface, 1);
    const GPU::Argument* surfaceIndices = bufferArgument(*surface, 2);
    const GPU::Argument* bakedIndices = bufferArgument(*baked, 2);
    const GPU::Argument* overflow = bufferArgument(*surface, 3);
    ASSERT_TRUE(headers && surfaceIndices && bakedIndices && overflow);
    // A buffer is its fixed part plus one stride for each element of the array behind it. The
    // surface pass has room for 3456 * 16 = 55296 light indices, and the baked pass for 3456 * 8 =
    // 27648.
    EXPECT_EQ(
        surface->headerBuffer()->length(), headers->bufferDataSize + 3456u * headers->bufferElementStride);
    EXPECT_EQ(surface->lightIndexBuffer()->length(),
        surfaceIndices->bufferDataSize + 3456u * 16 * surfaceIndices->bufferElementStride);
    EXPECT_EQ(baked->lightIndexBuffer()->length(),
        bakedIndices->bufferDataSize + 3456u * 8 * bakedIndices->bufferElementStride);
    // A stride of 0 means that no array follows, so the fixed part alone is the whole length of
    // the overflow buffer.
    EXPECT_EQ(overflow->bufferElementStride, 0u);
    EXPECT_EQ(surface->overflowBuffer()->length(), overflow->bufferDataSize);

    // A second start changes nothing.
    GPU::Device* first = renderer.getDevice();
    TextureLoader* loader = renderer.getTextureLoader();
    CapturedLog::beginInfo();
    EXPECT_TRUE(renderer.initialize(nullptr));
    EXPECT_EQ(CapturedLog::endInfo(), "");
    EXPECT_EQ(renderer.getDevice(), first);
    EXPECT_EQ(renderer.getTextureLoader(), loader);

    // Shutdown lets go of the device everywhere.
    std::weak_ptr<GPU::Device> deviceRef = renderer.getDeviceRef();
    CapturedLog::beginInfo();
    renderer.shutdown();
    EXPECT_EQ(CapturedLog::endInfo(), "DebugRenderer shutdown complete\n");
    EXPECT_FALSE(renderer.isInitialized());
    EXPECT_EQ(renderer.getDevice(), nullptr);
    EXPECT_EQ(renderer.defaults().whiteTexture(), nullptr);
    EXPECT_EQ(renderer.getDebugRenderer(), nullptr);
    EXPECT_TRUE(deviceRef.expired());
    // The second call finds nothing left to release and has to return normally, since TearDown
    // makes one more.
    renderer.shutdown();
}

// What the frames made for this device goes with it: the water stage, the culling buffers, the cached
// lightmaps and the residency state; a second start hands out nothing of the first device.
TEST_F(RendererGpuTest, ShutdownLetsGoOfWhatFramesMadeAndARestartStartsClean)
{
    // The scene is made so that a single frame fills the caches under test: an ocean for the water
    // stage and its depth copy, and three equal rocks for the culling buffers.
    Scene scene("Shutdown");
    Entity* cameraEntity = scene.createEntity("Main Camera");
    Camera* camera = cameraEntity->addComponent<Camera>();
    cameraEntity->getTransform()->setLocalPosition({0.0f, 3.0f, 3.0f});
    // The pitch is -45 degrees in radians. From (0, 3, 3), looking along negative z, that aims at
    // the origin, so the water square and the rocks around it are in view.
    cameraEntity->getTransform()->setLocalEulerAngles({-0.7853982f, 0.0f, 0.0f});
    Entity* sea = scene.createEntity("Sea");
    auto* body = sea->addComponent<WaterBody>();
    body->ocean = true;
    body->shoreline = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    // The surface is built from the shoreline, so the outline has to be set before this call.
    body->ensureSurfaceMesh();
    body->reflectionTexture = renderer.defaults().whiteTexture();
    // Rocks of one mesh and material: an instanced batch, culled on the GPU.
    const auto cube = Mesh::CreateCube(0.4f);
    const auto rock = std::make_shared<Material>("Rock");
    for (int i = 0; i < 3; ++i) {
        Entity* entity = scene.createEntity("Rock");
        entity->getTransform()->setLocalPosition({-1.0f + float(i), 0.2f, 0.5f});
        auto* mesh = entity->addComponent<MeshRenderer>();
        mesh->setMesh(cube);
        mesh->setMaterial(rock);
    }
    auto layer = std::make_shared<RenderSurfaceLayer>();
    layer->setDrawableSize(32, 18);
    renderer.setMetalLayer(layer.get());
    renderer.renderTargets().setCurrent(Pool::Game);
    renderer.setViewportSize(32.0f, 18.0f, true);
    {
        LogCapture quiet;
        renderer.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
    }
    ASSERT_EQ(renderer.frameDriver().getSubmittedFrameCount(), 1u);
    // Collects the four culling buffers of a slot by asking the renderer on each call, so the same
    // lambda serves before and after the shutdown without keeping old pointers.
    const auto buffersOf = [&](uint32_t slot) {
        using Kind = InstanceCulling::BufferKind;
        std::vector<GPU::Buffer*> buffers;
        for (Kind kind : {Kind::Visible, Kind::Counters, Kind::Indirect, Kind::Metadata})
            buffers.push_back(renderer.instanceCulling().getBuffer(slot, kind));
        return buffers;
    };
    // These assertions give the null checks after shutdown their meaning: each object has to be
    // there first.
    ASSERT_NE(renderer.waterStage().getOcean(), nullptr);
    ASSERT_NE(renderer.waterStage().getDepthCopyTexture(), nullptr);
    ASSERT_NE(buffersOf(0)[0], nullptr);
    ASSERT_GT(renderer.textureStreaming().residency().allocatedBytes, 0u);
    const std::string lightmapPath = "Baked/Shutdown_lightmap_0.png";
    // The test writes no file at this path. It needs just a texture object that the static
    // lighting cache holds for the path, so that the cache has something to drop.
    const std::shared_ptr<Texture2D> lightmap = renderer.staticLighting().resolveTexture(lightmapPath, false, -3);
    ASSERT_NE(lightmap, nullptr);
    // The counter is compared after shutdown. It has to grow when the cache is dropped, so that
    // anyone who remembers the old value can tell that the textures obtained under it are out of
    // date.
    const uint64_t generation = renderer.staticLighting().generation();

    {
        LogCapture quiet;
        renderer.shutdown();
    }
    EXPECT_EQ(renderer.waterStage().getOcean(), nullptr);
    EXPECT_EQ(renderer.waterStage().getWake(), nullptr);
    EXPECT_EQ(renderer.waterStage().getDepthCopyTexture(), nullptr);
    for (size_t pool = 0; pool < SortedTransparencyStage::kPools; ++pool)
        EXPECT_EQ(renderer.sortedTransparency().getCopyTexture(pool), nullptr) << pool;
    for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot)
        for (GPU::Buffer* buffer : buffersOf(slot))
            EXPECT_EQ(buffer, nullptr) << "slot " << slot;
    const StaticLightingTextures& textures = renderer.staticLighting().textures();
    EXPECT_TRUE(textures.staticLightingTextureCache.empty());
    EXPECT_TRUE(textures.staticLightingLinearTextures.empty());
    EXPECT_TRUE(textures.staticLightingSrgbTextures.empty());
    EXPECT_GT(renderer.staticLighting().generation(), generation) << "cached static lighting was dropped";
    EXPECT_EQ(renderer.textureStreaming().residency().allocatedBytes, 0u);

    {
        LogCapture quiet;
        ASSERT_TRUE(renderer.initialize(nullptr)) << quiet.errors();
    }
    const std::shared_ptr<Texture2D> again = renderer.staticLighting().resolveTexture(lightmapPath, false, -3);
    ASSERT_NE(again, nullptr);
    // The test still holds the first lightmap, so its address cannot have been reused for a new
    // object. Two different pointers therefore do mean two textures.
    EXPECT_NE(again, lightmap) << "a lightmap of the stopped device";
}

// Shutdown lets go in its numbered steps: the module extension instances (step 2), the sorted-transparency
// copies (4), the cached scalers, which wait on the retirement list until the deferred releases (5, 14), the
// IBL generator with the passes' objects (6), the sky and the atmosphere with the built-in pipelines (8), the
// depth-stencil states before the targets (10), the samplers (15) before the default textures (16), the
// device last. Each object is looked at after every step, so two steps that swap, or an object released in
// another step, show.
TEST_F(RendererGpuTest, ShutdownLetsGoOfEachObjectAtItsStep)
{
    // The atmosphere resources are requested explicitly so that the atmosphere rows of the table
    // below have something to lose.
    renderer.environment().ensureAtmosphereResources();
    // Upscaled game frames through a module's sorted transparent extension: the sorted stage draws into the
    // game pool's copy of the upscaler's output, and the upscaler's scalers are cached.
    Scene scene("Shutdown");
    Entity* cameraEntity = scene.createEntity("Main Camera");
    Camera* camera = cameraEntity->addComponent<Camera>();
    ModuleHost::ExecutionScope execution;
    // The declaration order counts: locals are destroyed in reverse, so the extension goes first,
    // while its folder and its scene still exist.
    TempFolder folder;
    MagentaSortedExtension sorted(scene, folder);
    ASSERT_TRUE(sorted.written);
    SceneQualitySettings quality;
    // At half scale the 32 x 32 view is rendered at 16 x 16 and the upscaler brings it back to
    // full size. Without upscaling there would be no cached scalers to watch.
    quality.renderScale = 0.5f;
    quality.upscaler = 1;
    renderer.quality().apply(quality);
    auto layer = std::make_shared<RenderSurfaceLayer>();
    layer->setDrawableSize(32, 32);
    renderer.setMetalLayer(layer.get());
    renderer.renderTargets().setCurrent(Pool::Game);
    renderer.setViewportSize(32.0f, 32.0f, true);
    for (int i = 0; i < 2; ++i) {
        LogCapture quiet;
        renderer.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
    }
    // The frames may still be running on the GPU. Waiting for each buffer in flight makes sure
    // that they are finished before the presented picture is read.
    for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot)
        if (GPU::CommandBuffer* inFlight = renderer.frameDriver().getInFlightCommandBuffer(slot))
            inFlight->waitUntilCompleted();
    const FrameStatistics& statistics = renderer.frameDriver().getFrameStatistics();
    ASSERT_TRUE(statistics.upscaled);
    ASSERT_EQ(statistics.sortedItems, 1u);
    const auto image = layer->presentationLayer()->copyLastPresentedImage();
    ASSERT_TRUE(image && image->width == 32);
    // The pixel at column 16 of row 16 starts at byte (16 * 32 + 16) * 4 = 2112. Blue and red must
    // each exceed green by more than 100; a margin is used instead of exact values because the
    // composite may alter the colour on the way.
    const uint8_t* centre = &image->bytes[(16 * 32 + 16) * 4];
    EXPECT_GT(centre[0], centre[1] + 100) << "the extension's magenta reaches the picture (BGRA)";
    EXPECT_GT(centre[2], centre[1] + 100);
    const size_t gamePool = static_cast<size_t>(Pool::Game);
    const GPU::Ref<GPU::Texture> copy = renderer.sortedTransparency().getCopyTexture(gamePool);
    ASSERT_NE(copy, nullptr) << "the sorted items were drawn into the pool's copy";
    EXPECT_EQ(copy->width(), 32u);
    // True while at least one pool still has a copy, so its row in the table counts as gone only
    // after the last pool has let go.
    const auto sortedCopies = [&] {
        for (size_t pool = 0; pool < SortedTransparencyStage::kPools; ++pool)
            if (renderer.sortedTransparency().getCopyTexture(pool))
                return true;
        return false;
    };
    // The references are to owners that stay part of the renderer through its shutdown; what they
    // own is what disappears. That is why the probes may still use them after the last step.
    const TemporalUpscalerCache& scalers = renderer.temporalUpscalers();
    const EnvironmentLighting& environment = renderer.environment().lighting();
    const DefaultGPUObjects& defaults = renderer.defaults();
    // Each row names an object, the step after which it must first be missing, and a probe that
    // asks for it. The probes go through the getters every time, because a remembered pointer
    // would not change when its object is released. The names are keys in the map below and have
    // to be unique. To add an object, make sure that the frames above create it, or the existence
    // check fails.
    const struct {
        const char* what;
        int step;
        std::function<bool()> held;
    } objects[] = {
        {"sorted extension instance", 2, [&] { return MagentaSortedExtension::alive() > 0; }},
        {"volume pass", 3, [&] { return renderer.getVolumeRenderPass() != nullptr; }},
        {"sorted-transparency copies", 4, sortedCopies},
        {"scaler cache", 5, [&] { return !scalers.metalFXScalerCache().empty(); }},
        {"IBL generator", 6, [&] { return environment.getIBLGenerator() != nullptr; }},
        {"BRDF table", 6, [&] { return environment.getIBLBRDFLUT() != nullptr; }},
        {"debug renderer", 7, [&] { return renderer.getDebugRenderer() != nullptr; }},
        {"shadow pass", 7, [&] { return renderer.getShadowRenderPass() != nullptr; }},
        {"clustered pass", 7, [&] { return renderer.getClusteredLightingPass() != nullptr; }},
        {"blit pipeline", 8, [&] { return renderer.pipelines().builtin().blitPipeline != nullptr; }},
        {"sky pipeline", 8, [&] { return environment.pipelines().skyboxPipeline != nullptr; }},
        {"atmosphere kernel", 8, [&] { return environment.pipelines().atmosphereSkyViewPipeline != nullptr; }},
        {"atmosphere table", 8, [&] { return environment.atmosphereLUTs().transmittance != nullptr; }},
        {"depth-stencil state", 10, [&] { return defaults.depthStateLessEqualWrite() != nullptr; }},
        {"sky depth state", 10, [&] { return environment.pipelines().skyboxDepthState != nullptr; }},
        {"scene colour target", 11, [&] { return renderer.renderTargets().live().colorTexture != nullptr; }},
        {"model uniforms", 12, [&] { return renderer.getModelUniformBuffer() != nullptr; }},
        {"atmosphere uniforms", 12, [&] { return environment.getAtmosphereBuffer() != nullptr; }},
        {"probe fallback", 12, [&] { return defaults.probeVolumeFallbackBuffer() != nullptr; }},
        {"slot camera uniforms", 13, [&] { return renderer.getCameraUniformBuffer(2) != nullptr; }},
        {"timing samples", 13, [&] { return renderer.getGpuTimingSampleBuffer(0) != nullptr; }},
        {"current camera uniforms", 14, [&] { return renderer.getCameraUniformBuffer() != nullptr; }},
        {"pass timing", 14, [&] { return renderer.isGpuPassTimingEnabled(); }},
        // Moved from the cache to the retirement list at step 5, released with the deferred releases.
        {"scalers", 14,
            [&] { return !scalers.metalFXScalerCache().empty() || !scalers.metalFXPendingRetirement().empty(); }},
        {"timestamp frequency", 14, [&] { return renderer.getGpuTimestampFrequency() > 0.0; }},
        {"material sampler", 15, [&] { return defaults.materialSampler() != nullptr; }},
        {"white texture", 16, [&] { return defaults.whiteTexture() != nullptr; }},
        {"environment texture", 16, [&] { return environment.getTexture() != nullptr; }},
        {"colour grading", 16, [&] { return renderer.environment().getColorGradingLutTexture() != nullptr; }},
        {"texture loader", 17, [&] { return renderer.getTextureLoader() != nullptr; }},
        {"device", 18, [&] { return renderer.getDevice() != nullptr; }},
    };
    std::map<std::string, int> goneAfter;
    // An object that was missing from the beginning would be recorded as gone after step 1, which
    // would hide the real cause.
    for (const auto& object : objects)
        ASSERT_TRUE(object.held()) << object.what << " exists before shutdown";
    std::vector<int> steps;
    {
        LogCapture quiet;
        // The callback runs after each step with the step's number. The lookup in the map keeps
        // the first step at which a probe came back empty, so later steps cannot overwrite it.
        RendererShutdown::run(renderer, [&](int step) {
            steps.push_back(step);
            for (const auto& object : objects)
                if (!goneAfter.count(object.what) && !object.held())
                    goneAfter[object.what] = step;
        });
    }
    // The list becomes 1 to 18, so comparing whole vectors catches a skipped, repeated or swapped
    // step.
    std::vector<int> numbered(18);
    std::iota(numbered.begin(), numbered.end(), 1);
    EXPECT_EQ(steps, numbered);
    // Indexing the map adds a 0 for an object that was not released in any step. As the steps
    // start at 1, such an object fails here with 0 as its recorded step.
    for (const auto& object : objects)
        EXPECT_EQ(goneAfter[object.what], object.step) << object.what;
    EXPECT_FALSE(renderer.isInitialized());
}

// A start that fails at the shader library does not undo what came before it: the device stays. A
// caller that gets false back still has to call shutdown to release it.
TEST(RendererLifecycle, FailedStartKeepsWhatItMadeUntilShutdown)
{
    Renderer renderer;
    std::string err;
    {
        LogCapture log;
        EXPECT_FALSE(renderer.initialize("/nonexistent/shaders.metallib"));
        err = log.errors();
    }
    EXPECT_EQ(err.rfind("Failed to load shader library!\n", 0), 0u) << err;
    // The first line is the renderer's own message. The longer text shows that the reason given by
    // the library comes after it.
    EXPECT_GT(err.size(), std::string("Failed to load shader library!\n").size())
        << "the library error follows";
    EXPECT_FALSE(renderer.isInitialized());
    ASSERT_NE(renderer.getDevice(), nullptr);

    // The device exists, so shutdown goes past its ninth step although the start failed.
    std::weak_ptr<GPU::Device> deviceRef = renderer.getDeviceRef();
    std::vector<int> steps;
    RendererShutdown::run(renderer, [&](int step) { steps.push_back(step); });
    EXPECT_EQ(steps.size(), 18u);
    EXPECT_EQ(renderer.getDevice(), nullptr);
    EXPECT_EQ(renderer.getCommandQueue(), nullptr);
    // The expiry shows that the unfinished start left no hidden owner of the device behind.
    EXPECT_TRUE(deviceRef.expired());
    renderer.shutdown();
}

// Covers what a renderer promises before any start: its default sizes and formats, sizing
// arithmetic that works without a device, and a shutdown that ends early.
TEST(RendererLifecycle, ConstructionDefaultsAndShutdownWithoutStart)
{
    Renderer renderer;
    EXPECT_EQ(renderer.getDevice(), nullptr);
    EXPECT_EQ(renderer.getViewportWidth(), 1920.0f);
    EXPECT_EQ(renderer.getViewportHeight(), 1080.0f);
    EXPECT_EQ(renderer.renderTargets().colorPixelFormat(), 80);
    EXPECT_EQ(renderer.renderTargets().sampleCount(), 1u);
    EXPECT_EQ(renderer.renderTargets().current(), Pool::Scene);
    EXPECT_EQ(renderer.quality().getTextureQualityPreloadTier(), -1);
    EXPECT_EQ(renderer.getBakedVolumetricClusterPass()->lightsPerCluster(), 8u);
    EXPECT_EQ(renderer.getClusteredLightingPass()->lightsPerCluster(), 16u);
    EXPECT_TRUE(renderer.getClusteredLightingPass()->isSurfaceVariant());
    EXPECT_EQ(renderer.getLightingSystem()->shadowAtlas().layers, 1u);

    // Without a device nothing is created, sample counts only clamp and scales only clamp.
    renderer.ensureRenderTargets(64, 64, 4, 80);
    EXPECT_EQ(renderer.renderTargets().live().colorTexture, nullptr);
    // The range is 1 to 8: 0 is raised to 1, 64 is cut to 8, and 3 passes through unchanged
    // because there is no device to ask which counts it supports.
    EXPECT_EQ(renderer.renderTargets().resolveSampleCount(0), 1u);
    EXPECT_EQ(renderer.renderTargets().resolveSampleCount(3), 3u);
    EXPECT_EQ(renderer.renderTargets().resolveSampleCount(64), 8u);
    // Render scales are held between 0.25 and 2, so 2.5 gives 2 and 0.1 gives 0.25.
    EXPECT_EQ(renderer.effectiveRenderScale(2.5f, false), 2.0f);
    EXPECT_EQ(renderer.effectiveRenderScale(0.1f, false), 0.25f);
    renderer.renderTargets().setCurrent(Pool::Game);
    renderer.setViewportSize(1920, 1080, false);
    renderer.setGameOutputResolution(1280, 720);
    // Fitting a 1280 x 720 output into the 1920 x 1080 view gives 1280 / 1920, about 0.667, on
    // both axes.
    EXPECT_NEAR(renderer.effectiveRenderScale(1.0f, false), 1280.0f / 1920.0f, 1e-6);
    // The dynamic factor counts only when the second argument is true: 0.667 * 0.5 is about 0.333.
    renderer.frameDriver().dynamicResolution().scale = 0.5f;
    EXPECT_NEAR(renderer.effectiveRenderScale(1.0f, true), 1280.0f / 1920.0f * 0.5f, 1e-6);

    // The interval is the inverse of the rate, so 60 gives 1/60 of a second. Zero and negative
    // rates give an interval of 0 instead of dividing by zero or producing a negative time.
    for (auto [fps, interval] : {std::pair {60.0f, 1.0 / 60.0}, {0.0f, 0.0}, {-5.0f, 0.0}}) {
        renderer.setGamePresentationFrameRate(fps);
        EXPECT_DOUBLE_EQ(renderer.getGamePresentationFrameInterval(), interval) << fps;
    }

    CapturedLog::beginInfo();
    std::vector<int> steps;
    // The early steps also drop passes that exist from construction on, which is why the shadow
    // pass is null below although nothing was started.
    RendererShutdown::run(renderer, [&](int step) { steps.push_back(step); });
    renderer.shutdown();
    EXPECT_EQ(CapturedLog::endInfo(), "");
    EXPECT_EQ(steps, (std::vector<int> {1, 2, 3, 4, 5, 6, 7, 8, 9})) << "never started: it stops after step 9";
    EXPECT_NE(renderer.getLightingSystem(), nullptr) << "the lighting system outlives shutdown";
    EXPECT_EQ(renderer.getShadowRenderPass(), nullptr);
}

// Compares the flags as raw bytes in the order of their declaration, so two members that swap
// places are noticed even when each keeps its name. Playing differs from a stopped game in the
// third flag alone.
TEST(RenderOptionsTest, EachViewGetsItsFiveFlagsInOrder)
{
    struct Case {
        const char* view;
        RenderOptions options;
        std::array<uint8_t, 5> flags;
    };
    for (const Case& c : {Case {"scene", RenderOptions::forSceneView(), {0, 0, 0, 1, 1}},
             {"preview", RenderOptions::forPreview(), {0, 0, 0, 1, 1}},
             {"stopped game", RenderOptions::forGameView(false), {1, 1, 0, 0, 1}},
             {"playing game", RenderOptions::forGameView(true), {1, 1, 1, 0, 1}}}) {
        SCOPED_TRACE(c.view);
        // The size check makes the copy below valid: five one-byte flags with no padding fill the
        // array exactly. A sixth flag stops the build here, as a reminder to extend the table.
        static_assert(sizeof(RenderOptions) == 5);
        std::array<uint8_t, 5> bytes {};
        std::memcpy(bytes.data(), &c.options, bytes.size());
        EXPECT_EQ(bytes, c.flags);
    }
}

TEST_F(RendererGpuTest, TargetsAreSizedPerViewAndRemadeOnlyWhenTheirInputsChange)
{
    struct ChainCase {
        uint32_t width, height;
        uint32_t hzbMips;
        std::vector<std::pair<uint32_t, uint32_t>> bloom;
        uint32_t ssaoWidth, ssaoHeight;
    };
    // The depth pyramid halves the larger side, rounding down, until it reaches 1: 40, 20, 10, 5,
    // 2, 1 makes 6 levels. Bloom starts at half size rounded up and then rounds down: 201 x 101
    // gives 101 x 51, then 50 x 25, and so on to 3 x 1, where a side has reached 1. Ambient
    // occlusion uses the same first half, 101 x 51.
    const ChainCase cases[] = {
        {1, 1, 1, {{1, 1}}, 1, 1},
        {40, 20, 6, {{20, 10}, {10, 5}, {5, 2}, {2, 1}}, 20, 10},
        {201, 101, 8, {{101, 51}, {50, 25}, {25, 12}, {12, 6}, {6, 3}, {3, 1}}, 101, 51},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        renderer.ensureRenderTargets(c.width, c.height, 1, 80);
        const auto& t = renderer.renderTargets().live();
        ASSERT_NE(t.colorTexture, nullptr);
        EXPECT_EQ(t.colorTexture->width(), c.width);
        EXPECT_EQ(t.colorTexture->storageMode(), GPU::StorageMode::Private);
        EXPECT_EQ(t.colorTexture->usage(), 5u);
        EXPECT_EQ(t.depthTexture->pixelFormat(), GPU::PixelFormat::Depth32Float);
        EXPECT_EQ(t.velocityTexture->pixelFormat(), GPU::PixelFormat::RG16Float);
        EXPECT_EQ(t.hzbTexture->mipmapLevelCount(), c.hzbMips);
        EXPECT_EQ(t.hzbTexture->usage(), 3u);
        ASSERT_EQ(t.hzbMipViews.size(), c.hzbMips);
        // Each level has its own view, and the last view must look at the last level: with 6
        // levels its number is 5.
        EXPECT_EQ(t.hzbMipViews.back()->parentRelativeLevel(), c.hzbMips - 1);
        EXPECT_EQ(t.ssaoTexture->width(), c.ssaoWidth);
        EXPECT_EQ(t.ssaoTexture->height(), c.ssaoHeight);
        EXPECT_EQ(t.ssrHistoryTexture->width(), c.ssaoWidth);
        ASSERT_EQ(t.bloomMipTextures.size(), c.bloom.size());
        EXPECT_EQ(t.bloomMipCount, c.bloom.size());
        for (size_t i = 0; i < c.bloom.size(); ++i) {
            EXPECT_EQ(t.bloomMipTextures[i]->width(), c.bloom[i].first) << i;
            EXPECT_EQ(t.bloomMipTextures[i]->height(), c.bloom[i].second) << i;
            EXPECT_EQ(t.bloomMipTextures[i]->pixelFormat(), GPU::PixelFormat::RG11B10Float);
        }
        // With one sample per pixel the scene is drawn straight into the colour target, so no
        // multisampled texture is made.
        EXPECT_EQ(t.msaaColorTexture, nullptr);
    }

    // Same inputs: the same textures. A new sample count or format: new ones.
    auto color = renderer.renderTargets().live().colorTexture;
    renderer.ensureRenderTargets(201, 101, 1, 80);
    EXPECT_EQ(renderer.renderTargets().live().colorTexture, color);
    // The device may not support 4 samples, so the expected count is asked for instead of written
    // down. When it comes back as 1, the multisample checks below are skipped.
    const uint32_t msaa = renderer.renderTargets().resolveSampleCount(4);
    renderer.ensureRenderTargets(201, 101, 4, 80);
    EXPECT_NE(renderer.renderTargets().live().colorTexture, color);
    EXPECT_EQ(renderer.renderTargets().sampleCount(), msaa);
    // Render pipelines are built for one sample count and colour format, so the pipeline set has
    // to follow the targets; a mismatch would make the pipelines unusable with them.
    EXPECT_EQ(renderer.pipelines().targetSampleCount(), msaa);
    if (msaa > 1) {
        EXPECT_EQ(renderer.renderTargets().live().msaaColorTexture->sampleCount(), msaa);
        EXPECT_EQ(renderer.renderTargets().live().msaaDepthTexture->textureType(),
            GPU::TextureType::Type2DMultisample);
    }
    renderer.ensureRenderTargets(201, 101, 4, 115);
    EXPECT_EQ(renderer.renderTargets().live().colorTexture->pixelFormat(), GPU::PixelFormat::RGBA16Float);
    EXPECT_EQ(renderer.pipelines().targetColorFormat(), 115);
    EXPECT_EQ(renderer.renderTargets().resolveSampleCount(0), 1u);

    // Invalidated history forces new targets at the same size.
    color = renderer.renderTargets().live().colorTexture;
    RenderTargetPools::invalidateRecord(renderer.renderTargets().live(), 1);
    renderer.ensureRenderTargets(201, 101, 1, 115);
    EXPECT_NE(renderer.renderTargets().live().colorTexture, color);
}

// Runs one renderer through a long series of states, each building on the one before: the pools,
// the sizing rules, the optional effect targets and then the fog volumes. Moving a block changes
// what the following blocks start from.
TEST_F(RendererGpuTest, PoolsKeepTheirOwnTargetsAndViewSizingFollowsScaleAndModes)
{
    renderer.renderTargets().setColorPixelFormat(80);
    // With false the size is only stored and no texture is made; the resize call below makes the
    // targets.
    renderer.setViewportSize(80, 60, false);
    EXPECT_EQ(renderer.getViewportWidth(), 80.0f);
    EXPECT_EQ(renderer.renderTargets().live().colorTexture, nullptr);
    renderer.resize(80, 60);
    ASSERT_NE(renderer.renderTargets().live().colorTexture, nullptr);
    EXPECT_EQ(renderer.renderTargets().live().colorTexture->width(), 80u);
    auto sceneColor = renderer.renderTargets().live().colorTexture;

    // A pool never used has no targets; the next sizing makes them; switching back finds Scene's intact.
    renderer.renderTargets().setCurrent(Pool::Game);
    EXPECT_EQ(renderer.renderTargets().live().colorTexture, nullptr);
    EXPECT_EQ(renderer.renderTargets().renderWidth(), 0u);
    renderer.setGameOutputResolution(40, 30); // fit 0.5 of the 80 x 60 view
    ASSERT_NE(renderer.renderTargets().live().colorTexture, nullptr);
    EXPECT_EQ(renderer.renderTargets().live().colorTexture->width(), 40u);
    EXPECT_EQ(renderer.renderTargets().live().colorTexture->height(), 30u);
    renderer.renderTargets().setCurrent(Pool::Scene);
    EXPECT_EQ(renderer.renderTargets().live().colorTexture, sceneColor);
    EXPECT_EQ(renderer.renderTargets().renderWidth(), 80u);
    // The targets of the game pool stay in its record while the scene pool is live, so switching
    // views does not allocate again.
    EXPECT_EQ(renderer.renderTargets().record(Pool::Game).colorTexture->width(), 40u);
    // A pool number outside the known ones falls back to the record of the scene pool. The
    // addresses are compared, so an equal copy would not pass.
    EXPECT_EQ(&renderer.renderTargets().record(static_cast<Pool>(7)),
        &renderer.renderTargets().record(Pool::Scene));

    // Discarding the current pool empties the live set; another pool's record keeps its targets.
    renderer.renderTargets().discard(Pool::Scene);
    EXPECT_EQ(renderer.renderTargets().live().colorTexture, nullptr);
    EXPECT_EQ(renderer.renderTargets().live().renderWidth, 0u);
    EXPECT_NE(renderer.renderTargets().record(Pool::Game).colorTexture, nullptr);
    renderer.renderTargets().discard(Pool::Game);
    EXPECT_EQ(renderer.renderTargets().record(Pool::Game).colorTexture, nullptr);

    // Authoring caps the scale at 0.75 and the sample count at 1.
    SceneQualitySettings quality;
    quality.msaaSamples = 4;
    renderer.quality().apply(quality);
    renderer.setAuthoringMode(true);
    // The requested scale is still 1 here, so the cap gives 80 * 0.75 = 60 and 60 * 0.75 = 45. The
    // 4 samples asked for above are reduced to 1 in the same way.
    renderer.setViewportSize(80, 60, true);
    EXPECT_EQ(renderer.renderTargets().live().colorTexture->width(), 60u);
    EXPECT_EQ(renderer.renderTargets().live().colorTexture->height(), 45u);
    EXPECT_EQ(renderer.renderTargets().sampleCount(), 1u);
    renderer.setAuthoringMode(false);
    quality.renderScale = 0.5f;
    quality.msaaSamples = 1;
    renderer.quality().apply(quality);
    renderer.setViewportSize(81, 61, true); // 40.5 and 30.5 round away from zero
    EXPECT_EQ(renderer.renderTargets().live().colorTexture->width(), 41u);
    EXPECT_EQ(renderer.renderTargets().live().colorTexture->height(), 31u);

    // Post-effect targets are made on demand and retired when turned off.
    renderer.renderTargets().ensurePostEffectTargets(true, false);
    auto dof = renderer.renderTargets().live().dofTexture;
    ASSERT_NE(dof, nullptr);
    EXPECT_EQ(dof->label(), "Depth of field output");
    EXPECT_EQ(dof->width(), 41u);
    EXPECT_EQ(renderer.renderTargets().live().motionBlurTexture, nullptr);
    renderer.renderTargets().ensurePostEffectTargets(true, false);
    EXPECT_EQ(renderer.renderTargets().live().dofTexture, dof);
    // Swapping the flags turns depth of field off and motion blur on in one call. The old texture
    // moves to a retirement list instead of being released at once, because a frame still running
    // on the GPU could be using it.
    renderer.renderTargets().ensurePostEffectTargets(false, true);
    EXPECT_EQ(renderer.renderTargets().live().dofTexture, nullptr);
    ASSERT_EQ(renderer.renderTargets().retiredTextures().size(), 1u);
    EXPECT_EQ(renderer.renderTargets().retiredTextures().front(), dof);
    EXPECT_EQ(renderer.renderTargets().live().motionBlurTexture->label(), "Motion blur output");

    // Froxel volumes: quality is clamped to 0..3 and the grid is a fraction of the view.
    struct FogCase {
        int quality;
        uint32_t w, h, d;
    };
    // Quality 7 is taken as 3 and -1 as 0. For a 1920 x 1080 view, level 3 gives a tenth of each
    // side, level 0 a twelfth, and level 2 three sixteenths, where 202.5 becomes 203. The grid
    // does not simply grow with the level: level 2 is finer than level 3.
    for (const FogCase& c : {FogCase {7, 192, 108, 40}, {-1, 160, 90, 32}, {2, 360, 203, 64}}) {
        SCOPED_TRACE(c.quality);
        renderer.renderTargets().ensureFogVolume(1920, 1080, c.quality);
        const auto& t = renderer.renderTargets().live();
        ASSERT_NE(t.fogVolumeTexture, nullptr);
        EXPECT_EQ(t.fogVolumeTexture->textureType(), GPU::TextureType::Type3D);
        EXPECT_EQ(t.fogScatteringTexture->width(), c.w);
        EXPECT_EQ(t.fogScatteringTexture->height(), c.h);
        EXPECT_EQ(t.fogScatteringTexture->depth(), c.d);
        EXPECT_EQ(t.froxelDepth, c.d);
    }
    auto volume = renderer.renderTargets().live().fogVolumeTexture;
    // These are the inputs of the last case in the loop, so the volume must be kept and not made
    // again.
    renderer.renderTargets().ensureFogVolume(1920, 1080, 2);
    EXPECT_EQ(renderer.renderTargets().live().fogVolumeTexture, volume);
}

// Attaching a layer hands it the renderer's device and takes the view size from it. The same layer
// is attached three times: without a size, with a size but without making targets, and with both.
TEST_F(RendererGpuTest, SurfaceLayersTakeTheDeviceAndSizeTheView)
{
    auto surface = std::make_shared<RenderSurfaceLayer>();
    renderer.setMetalLayer(surface.get());
    EXPECT_EQ(renderer.getMetalLayer(), surface.get());
    EXPECT_EQ(surface->device(), renderer.getDevice());
    EXPECT_EQ(surface->presentationLayer()->device().get(), renderer.getDevice());
    EXPECT_EQ(surface->pixelFormat(), 80u);
    EXPECT_EQ(renderer.getViewportWidth(), 1920.0f) << "a layer without a size gives the default view";
    EXPECT_EQ(renderer.renderTargets().live().colorTexture, nullptr);

    surface->setDrawableSize(48, 32);
    // With false the layer is attached without creating targets; the next call leaves the argument
    // out and gets them.
    renderer.setMetalLayer(surface.get(), false);
    EXPECT_EQ(renderer.renderTargets().live().colorTexture, nullptr);
    renderer.setMetalLayer(surface.get());
    ASSERT_NE(renderer.renderTargets().live().colorTexture, nullptr);
    EXPECT_EQ(renderer.renderTargets().live().colorTexture->width(), 48u);
    EXPECT_NE(surface->presentationLayer()->nextDrawable(), nullptr);

    RenderSurfaceLayer other;
    // Clearing takes effect only for the layer that is attached, so the late cleanup of an old
    // surface cannot detach the one that has replaced it.
    renderer.clearMetalLayerIfMatches(&other);
    EXPECT_EQ(renderer.getMetalLayer(), surface.get());
    renderer.clearMetalLayerIfMatches(surface.get());
    EXPECT_EQ(renderer.getMetalLayer(), nullptr);
}

// Follows the uploaded flag, which decides whether an upload does any work. It must be set only
// when the buffers exist, or a later attempt would be skipped and the mesh would stay undrawn.
TEST_F(RendererGpuTest, MeshesUploadOnceAndRetryAfterAFailedBuffer)
{
    auto cube = Mesh::CreateCube(1.0f);
    renderer.uploadMesh(cube.get());
    ASSERT_TRUE(cube->uploaded);
    ASSERT_NE(cube->vertexBuffer, nullptr);
    EXPECT_EQ(cube->vertexBuffer->length(), cube->vertices.size() * sizeof(Vertex));
    EXPECT_EQ(cube->vertexBuffer->storageMode(), GPU::StorageMode::Shared);
    // Shared storage lets the CPU read the buffer back, so the copied bytes are compared with the
    // source arrays directly. Indices take 4 bytes each.
    EXPECT_EQ(
        std::memcmp(cube->vertexBuffer->contents(), cube->vertices.data(), cube->vertexBuffer->length()), 0);
    EXPECT_EQ(std::memcmp(cube->indexBuffer->contents(), cube->indices.data(), cube->indices.size() * 4), 0);
    EXPECT_EQ(cube->skinWeightBuffer, nullptr);
    auto first = cube->vertexBuffer;
    renderer.uploadMesh(cube.get());
    EXPECT_EQ(cube->vertexBuffer, first);
    renderer.destroyMesh(cube.get());
    EXPECT_FALSE(cube->uploaded);
    EXPECT_EQ(cube->vertexBuffer, nullptr);
    EXPECT_EQ(cube->indexBuffer, nullptr);
    // Destroying a mesh without buffers does nothing, and the upload after it starts afresh.
    renderer.destroyMesh(cube.get());
    renderer.uploadMesh(cube.get());
    EXPECT_TRUE(cube->uploaded);
    EXPECT_NE(cube->vertexBuffer, first);

    // Empty arrays: no upload, and one message naming the mesh however often
    // it is asked; none for a mesh whose reader said so already.
    Mesh empty;
    empty.setName("Points");
    // This mesh has vertices but no indices, which is enough to refuse the upload.
    empty.setVertices(cube->vertices);
    Mesh told;
    // Asking for the first report also marks the mesh as reported, so the uploads below stay
    // silent about it. In the loop, six refused uploads produce one line.
    EXPECT_TRUE(UndrawableMeshes::firstReport(&told));
    CapturedLog::beginErrors();
    for (int pass = 0; pass < 3; ++pass) {
        renderer.uploadMesh(&empty);
        renderer.uploadMesh(&told);
    }
    EXPECT_EQ(CapturedLog::endErrors(), "Cannot upload mesh: empty vertices or indices: Points\n");
    EXPECT_FALSE(empty.uploaded);
    EXPECT_FALSE(told.uploaded);

    // Skin weights that do not match: no skin buffer, but uploaded.
    auto skinned = Mesh::CreateCube(1.0f);
    skinned->setName("Hand");
    // One weight is missing, so the skin buffer would be shorter than the vertex buffer it is read
    // alongside. The weights are left out and the mesh can still be drawn without them.
    skinned->skinWeights.resize(skinned->vertices.size() - 1);
    skinned->hasSkinWeights = true;
    CapturedLog::beginErrors();
    renderer.uploadMesh(skinned.get());
    EXPECT_EQ(CapturedLog::endErrors(), "Skin weights size mismatch for mesh: Hand\n");
    EXPECT_TRUE(skinned->uploaded);
    EXPECT_NE(skinned->indexBuffer, nullptr);
    EXPECT_EQ(skinned->skinWeightBuffer, nullptr);
    // The mesh counts as uploaded even without its weights, so another upload would return at
    // once. It has to be destroyed before the corrected weights can reach the GPU.
    renderer.destroyMesh(skinned.get());
    skinned->skinWeights.resize(skinned->vertices.size());
    renderer.uploadMesh(skinned.get());
    ASSERT_NE(skinned->skinWeightBuffer, nullptr);
    EXPECT_EQ(skinned->skinWeightBuffer->length(), skinned->vertices.size() * sizeof(SkinWeight));

    // A buffer that cannot be made leaves the mesh for the next try.
    auto sphere = Mesh::CreateSphere(1.0f, 8, 4);
    sphere->setName("Ball");
    GPU::FaultInjector faults;
    // The hook returns true for an allocation that is to fail. Limiting it to buffers leaves the
    // other kinds of resource working.
    faults.failAllocation
        = [](GPU::AllocationKind kind, size_t) { return kind == GPU::AllocationKind::Buffer; };
    renderer.getDevice()->setFaultInjector(faults);
    CapturedLog::beginErrors();
    renderer.uploadMesh(sphere.get());
    const std::string err = CapturedLog::endErrors();
    // The text is searched for instead of compared whole, since the failed allocation may add
    // messages of its own.
    EXPECT_NE(err.find("Failed to create GPU buffers for mesh: Ball\n"), std::string::npos) << err;
    // After a failure the flag is false and neither buffer is left behind, so the mesh is back
    // where it began. The retry below therefore works without destroying it first.
    EXPECT_FALSE(sphere->uploaded);
    EXPECT_EQ(sphere->vertexBuffer, nullptr);
    EXPECT_EQ(sphere->indexBuffer, nullptr);
    renderer.getDevice()->setFaultInjector({});
    renderer.uploadMesh(sphere.get());
    EXPECT_TRUE(sphere->uploaded);
    EXPECT_NE(sphere->indexBuffer, nullptr);
}

TEST_F(RendererGpuTest, DebugRendererBuffersGrowAndTheGridFollowsTheCamera)
{
    DebugRenderer& debug = *renderer.getDebugRenderer();
    CapturedLog::beginInfo();
    EXPECT_TRUE(debug.initialize(renderer.getDeviceRef()));
    EXPECT_EQ(CapturedLog::endInfo(), "DebugRenderer already initialized!\n");
    EXPECT_EQ(debug.getUniformBuffer(0)->length(), 128u);
    EXPECT_EQ(debug.getGridVertexCount(), 6u);

    // Each line adds two vertices, so 6000 lines need 12000, more than the 10000 the buffer starts
    // with. It grows to 24000, twice what is needed, which leaves room before the next resize.
    for (int i = 0; i < 6000; ++i)
        debug.drawLine({0, 0, 0}, {1, 0, 0}, {1, 1, 1, 1});
    CapturedLog::beginInfo();
    debug.uploadLineData(0);
    EXPECT_EQ(CapturedLog::endInfo(), "Debug line buffer resized to 24000 vertices\n");
    EXPECT_EQ(debug.getLineCapacity(0), 24000u);
    EXPECT_EQ(debug.getLineBuffer(0)->length(), 24000u * 28);
    const auto* uploaded = static_cast<const DebugVertex*>(debug.getLineBuffer(0)->contents());
    // The second vertex is the end point of the first line, which shows that the data was copied
    // into the new buffer.
    EXPECT_EQ(uploaded[1].position.x, 1.0f);

    debug.updateGridGeometry({2.5f, 7.0f, -3.2f}, 0);
    // The origin is rounded down, not toward zero: 2.5 gives 2 and -3.2 gives -4. Moving in whole
    // steps keeps the grid lines in place while the camera glides. The camera's height of 7 has no
    // effect.
    EXPECT_EQ(debug.getGridOriginX(), 2.0f);
    EXPECT_EQ(debug.getGridOriginZ(), -4.0f);
    const auto* grid = static_cast<const DebugVertex*>(debug.getGridBuffer(0)->contents());
    // The grid reaches 200 units to each side of its origin, so its corners here are at x = -198
    // and z = 196.
    EXPECT_EQ(grid[0].position.x, 2.0f - 200.0f);
    EXPECT_EQ(grid[5].position.z, -4.0f + 200.0f);
    EXPECT_FLOAT_EQ(grid[0].position.y, 0.01f);
}

// Uses a loader on a device of its own, without a renderer, so the colour conversion is tested
// apart from the start sequence.
TEST(TextureLoaderSolid, SolidTexturesAreRealOneTexelTexturesOnADevice)
{
    auto device = GPU::Device::createSystemDefaultDevice();
    ASSERT_NE(device, nullptr);
    TextureLoader loader(device.get(), nullptr, false);
    struct Case {
        float r, g, b, a;
        bool srgb;
        std::array<uint8_t, 4> bytes;
    };
    // Channels are held between 0 and 1 and then rounded to bytes: -1 gives 0, 2 gives 255, and
    // 0.25 is 63.75, stored as 64. NaN becomes 0; it needs its own case because comparisons with
    // NaN are false and a plain clamp can let it through.
    for (const Case& c : {Case {1, 1, 1, 1, true, {255, 255, 255, 255}},
             {0.5f, 0.5f, 1, 1, false, {128, 128, 255, 255}}, {NAN, -1, 2, 0.25f, false, {0, 0, 255, 64}}}) {
        auto texture = loader.createSolidTexture(c.r, c.g, c.b, c.a, c.srgb);
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(texture->handle, nullptr);
        EXPECT_EQ(texture->handle->width(), 1u);
        EXPECT_EQ(texture->handle->pixelFormat(),
            c.srgb ? GPU::PixelFormat::RGBA8Unorm_sRGB : GPU::PixelFormat::RGBA8Unorm);
        EXPECT_EQ(texture->path, "builtin://solid");
        EXPECT_EQ(texel(texture), c.bytes);
    }
    EXPECT_EQ(texel(loader.createFlatNormalTexture()), (std::array<uint8_t, 4> {128, 128, 255, 255}));

    // Without a device there is nothing to make a texture from, so the result is null and callers
    // have to check for it.
    TextureLoader deviceless(nullptr, nullptr, false);
    EXPECT_EQ(deviceless.createSolidTexture(1, 1, 1, 1, true), nullptr);
}

} // namespace
