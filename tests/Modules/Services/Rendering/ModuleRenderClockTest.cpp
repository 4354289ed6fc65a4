// The frame serial and the texture prewarm as modules see them through the engine's renderer.

#include "Core/Time.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererFixture.h"
#include "Rendering/RendererQuality.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Solvarin;

namespace {

// The installed source reads this pointer at each call, so a test can set it to null midway to
// play an engine without a renderer.
Renderer* s_clockRenderer = nullptr;

// The module slots reach the fixture's renderer as the engine's for the length of a test.
class RenderClockTest : public RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        // A fatal assertion only leaves the function it stands in, so a failure in the base set-up
        // has to be checked here before the renderer is used.
        if (HasFatalFailure())
            return;
        s_clockRenderer = &renderer;
        RendererQuality::installEngineRendererSource([] { return s_clockRenderer; });
        Entity* eye = owner.scene.createEntity("Camera");
        camera = eye->addComponent<Camera>();
        eye->getTransform()->setLocalPosition({0.0f, 0.0f, 3.0f});
        Entity* box = owner.scene.createEntity("Box");
        auto* mesh = box->addComponent<MeshRenderer>();
        mesh->setMesh(Mesh::CreateCube(1.0f));
        mesh->setMaterial(Material::CreateDefault());
        layer = std::make_shared<RenderSurfaceLayer>();
        renderer.renderTargets().setCurrent(Renderer::RenderTargetPool::Game);
        renderer.setMetalLayer(layer.get(), false);
        layer->setDrawableSize(64, 64);
        renderer.setViewportSize(64.0f, 64.0f, true);
    }
    void TearDown() override
    {
        // Waits for the frames still in flight before the base class tears the renderer down. A
        // slot with no command buffer has nothing to wait for.
        for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
            if (GPU::CommandBuffer* inFlight = renderer.frameDriver().getInFlightCommandBuffer(slot))
                inFlight->waitUntilCompleted();
        }
        // The engine's own source goes back in before the fixture's renderer is torn down, so
        // later lookups cannot reach a renderer that is gone.
        RendererQuality::installEngineRendererSource([] { return Engine::getInstance().getRenderer(); });
        s_clockRenderer = nullptr;
        RendererFixture::TearDown();
    }

    uint64_t serial()
    {
        // Starts at a value the tests do not expect, so a slot that answers 1 without writing is
        // noticed.
        uint64_t value = 99;
        EXPECT_EQ(clock.renderFrameSerial(owner.handle, &value), 1);
        return value;
    }

    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    Camera* camera = nullptr;
    std::shared_ptr<RenderSurfaceLayer> layer;
    const SVRenderClockService& clock = SlotFrame::service<SVRenderClockService>("Solvarin.RenderClock", 1);
};

TEST_F(RenderClockTest, TheSerialIsTheCounterEachRenderFoundBeforeAdvancingIt)
{
    EXPECT_EQ(serial(), 0u);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        // Has to be read before rendering, because the render advances the counter. If it stands
        // at 1 here, the serial reads 1 after the frame while the counter has moved to 2.
        const uint64_t before = renderer.frameDriver().getFrameIndex();
        renderer.renderScene(&owner.scene, camera, RenderOptions::forGameView(false), nullptr);
        EXPECT_EQ(serial(), before);
    }
    // The counter advanced at the end of the frames, after the serial was taken.
    EXPECT_EQ(serial() + 1, renderer.frameDriver().getFrameIndex());
    EXPECT_EQ(clock.renderFrameSerial(owner.handle, nullptr), 0);
    // The 7 proves that a refusal writes: owner handle 0 is turned down and the destination is
    // still set to 0.
    uint64_t refused = 7;
    EXPECT_EQ(clock.renderFrameSerial(0, &refused), 0);
    EXPECT_EQ(refused, 0u);
    // Without an engine renderer the slot refuses, writing 0.
    s_clockRenderer = nullptr;
    refused = 7;
    EXPECT_EQ(clock.renderFrameSerial(owner.handle, &refused), 0);
    EXPECT_EQ(refused, 0u);
}

TEST_F(RenderClockTest, PrewarmLeasesAreClampedToFifteenSeconds)
{
    const auto& preparation
        = SlotFrame::service<SVRenderPreparationService>("Solvarin.RenderPreparation", 1);
    Entity* parent = owner.scene.createEntity("Parent");
    Entity* child = owner.scene.createEntity("Child");
    child->getTransform()->setParent(parent->getTransform(), false);
    // Asks for 30 seconds on the parent only. The child must get a lease of its own, and both are
    // cut to 15: at an unscaled time of 2 they end at 17, not at 32.
    ASSERT_EQ(preparation.prewarmTextures(owner.handle, handleFor(parent), 30.0f), 1);
    const auto& leases = renderer.quality().getPrewarmLeases();
    for (const Entity* warm : {parent, child}) {
        // Leases are keyed by the entity's UUID string, not by the handle passed to the slot.
        const auto lease = leases.find(warm->getUUIDString());
        ASSERT_NE(lease, leases.end());
        EXPECT_FLOAT_EQ(lease->second, Time::s_UnscaledTime + 15.0f);
    }
}

} // namespace
