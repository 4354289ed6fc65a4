// The frame's module extension stages: frame begin, after the main scene and frame end run in that order
// with the textures and sizes of their place; an extension at stage 1 makes the frame draw off-screen.
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleRegistry.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Rendering/Resources/MetalExtensions.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/CapturedLog.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Solvarin;
using Pool = Renderer::RenderTargetPool;

namespace {

// One record per encode callback. Texture handles are reduced to present or absent, so a test can
// check them after the frame without holding any texture.
struct StageCall {
    uint32_t stage, width, height;
    bool color, depth, source;
    uint64_t sceneId, cameraEntity;
};
// The callbacks are plain function pointers with no access to the fixture, so they report here, at
// file scope. The order of the elements is the order of the calls.
std::vector<StageCall> s_calls;

// The user pointer is only a non-null address; encodeStage ignores it, and destroyStageUser frees
// nothing because the vector has static storage.
void* createStageUser(const SVMetalExtensionCreateInfo*) { return &s_calls; }
void destroyStageUser(void*) {}
int encodeStage(void*, const SVMetalFrameContext* c)
{
    // The values are positional and must follow the member order of StageCall: width and height,
    // or two of the flags, could be swapped without a compile error.
    s_calls.push_back({c->stage, c->width, c->height, c->colorTexture != 0, c->depthTexture != 0,
        c->sourceColorTexture != 0, c->sceneId, c->cameraEntity});
    return 1;
}

class ExtensionStagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list outlives each fixture, so calls of an earlier test would otherwise still be in
        // it.
        s_calls.clear();
        LogCapture quiet;
        ASSERT_TRUE(renderer.initialize(nullptr)) << quiet.errors();
        cameraEntity = scene.createEntity("Main Camera");
        camera = cameraEntity->addComponent<Camera>();
        cameraEntity->getTransform()->setLocalPosition({0.0f, 3.0f, 3.0f});
        // The angle is a quarter of pi, a 45 degree tilt that matches the equal offsets of 3 in y
        // and z.
        cameraEntity->getTransform()->setLocalEulerAngles({-0.7853982f, 0.0f, 0.0f});
        scene.createEntity("Floor")->addComponent<MeshRenderer>()->setMesh(Mesh::CreatePlane(4.0f, 4.0f, 1, 1));
        layer = std::make_shared<RenderSurfaceLayer>();
        layer->setDrawableSize(32, 18);
        // The renderer is handed a raw pointer; the fixture's shared pointer is what keeps the
        // layer alive.
        renderer.setMetalLayer(layer.get());
        renderer.renderTargets().setCurrent(Pool::Game);
        // Same size as the layer's drawable, so one pair of numbers, 32 x 18, holds for every
        // stage call.
        renderer.setViewportSize(32.0f, 18.0f, true);
        writeFile(folder / "fx.metallib", "SOLVARIN-SHADER-LIBRARY 1\nend\n");
    }
    void TearDown() override
    {
        LogCapture quiet;
        // Waits for the GPU first, so no command buffer is still in flight when the renderer shuts
        // down.
        drain();
        ModuleHost::forgetScene(&scene);
        renderer.shutdown();
        auto& registry = moduleRegistry();
        // The registry is shared beyond this fixture: a catalog left in it would still be there
        // for the next test.
        std::lock_guard lock(registry.mutex);
        registry.renderCatalog = nullptr;
    }
    // Replaces the whole catalog with one extension. Bit n of `stages` asks for stage n, so 0xE
    // (bits 1, 2 and 3) asks for three stages and 1u << 2 for stage 2 alone. It can be called
    // repeatedly in one test.
    void serve(uint32_t stages)
    {
        auto definition = std::make_shared<MetalExtensionDefinition>();
        definition->id = "fx.stages";
        definition->libraryPath = folder / "fx.metallib";
        definition->abiVersion = 3;
        definition->stages = definition->stage = stages;
        definition->sharedInstance = true;
        definition->create = &createStageUser;
        definition->destroy = &destroyStageUser;
        definition->encode = &encodeStage;
        {
            auto& registry = moduleRegistry();
            // The inner block ends the lock here, so the two host calls below run without the
            // registry's mutex held.
            std::lock_guard lock(registry.mutex);
            registry.renderCatalog = MetalExtensions::prepare({definition});
        }
        // An earlier serve() may have bound the scene to the previous catalog; forgetting it first
        // makes the bind below start anew with this one.
        ModuleHost::forgetScene(&scene);
        ModuleHost::bindScene(&scene);
    }
    void drain()
    {
        for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
            // A slot that has no command buffer in flight gives null and is skipped.
            if (GPU::CommandBuffer* inFlight = renderer.frameDriver().getInFlightCommandBuffer(slot))
                inFlight->waitUntilCompleted();
        }
    }
    // Renders one complete frame. The wait before it clears what earlier frames left in flight;
    // the wait after it means a test reads the calls and statistics of finished work.
    void frame()
    {
        drain();
        renderer.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
        drain();
    }
    uint32_t featureMask() { return renderer.frameDriver().frameStatistics().featureMask; }

    // Members are constructed in this order and destroyed in reverse, so the scope is entered
    // before the renderer and scene exist and left after both are gone.
    ModuleHost::ExecutionScope owner;
    TempFolder folder;
    Renderer renderer;
    Scene scene {"Extension stages"};
    Entity* cameraEntity = nullptr;
    Camera* camera = nullptr;
    // Destroyed before the renderer, which is declared above it; TearDown has already shut the
    // renderer down by then.
    std::shared_ptr<RenderSurfaceLayer> layer;
};

constexpr uint32_t kAfterSceneBit = 1u << 23;
constexpr uint32_t kIntermediateBit = 1u << 26;

TEST_F(ExtensionStagesTest, StagesRunInFrameOrderWithTheirTargets)
{
    // A frame without any catalog is the baseline: no calls and no after-scene bit.
    frame();
    ASSERT_TRUE(s_calls.empty());
    EXPECT_EQ(featureMask() & kAfterSceneBit, 0u);
    // The frame may need an off-screen target for reasons of its own. That is remembered here,
    // because the last check of the test depends on it.
    const bool offscreenAnyway = (featureMask() & kIntermediateBit) != 0;

    serve(0xE);
    frame();
    ASSERT_EQ(s_calls.size(), 3u);
    // The stage numbers are not in running order: 3 is frame begin, 1 is after the main scene and
    // 2 is frame end.
    EXPECT_EQ(s_calls[0].stage, 3u);
    EXPECT_EQ(s_calls[1].stage, 1u);
    EXPECT_EQ(s_calls[2].stage, 2u);
    for (const StageCall& call : s_calls) {
        SCOPED_TRACE(call.stage);
        EXPECT_EQ(call.width, 32u);
        EXPECT_EQ(call.height, 18u);
        EXPECT_EQ(call.sceneId, scene.getUUID().value());
        EXPECT_EQ(call.cameraEntity, cameraEntity->getUUID().value());
        // Frame begin is the one stage called without colour and depth textures; the other two get
        // both.
        EXPECT_EQ(call.color, call.stage != 3);
        EXPECT_EQ(call.depth, call.stage != 3);
    }
    // At frame end the scene colour is the source: the after-scene stage drew off-screen.
    EXPECT_TRUE(s_calls[2].source);
    EXPECT_EQ(featureMask() & (kAfterSceneBit | kIntermediateBit), kAfterSceneBit | kIntermediateBit);

    // Only the stages of the catalog's mask run.
    s_calls.clear();
    serve(1u << 2);
    frame();
    ASSERT_EQ(s_calls.size(), 1u);
    EXPECT_EQ(s_calls[0].stage, 2u);
    // With no after-scene stage to force it, frame end has a source texture only if the baseline
    // frame was drawn off-screen too.
    EXPECT_EQ(s_calls[0].source, offscreenAnyway);
    EXPECT_EQ(featureMask() & kAfterSceneBit, 0u);
}

} // namespace
