#pragma once

// A started renderer over a module owner's scene, for the tests that read module draws back as pixels.

#include "Core/Log.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/RenderResourceFixture.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Environment/EnvironmentLighting.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/PresentedPicture.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

/// The owner's scene seen at 64 x 64 by a camera 2 m in front of the origin looking along -z, without
/// post-processing or skybox.
class ModulePixelsFixture : public testing::Test {
protected:
    static constexpr uint32_t kSize = 64;
    using Rgb = std::array<int, 3>;

    void SetUp() override
    {
        using namespace Solvarin;
        LogCapture quiet;
        ASSERT_TRUE(renderer.initialize(nullptr)) << quiet.errors();
        Entity* cameraEntity = owner.scene.createEntity("Main Camera");
        camera = cameraEntity->addComponent<Camera>();
        cameraEntity->getTransform()->setLocalPosition({0.0f, 0.0f, 2.0f});
        owner.scene.getSettings().postProcess.enabled = false;
        renderer.environment().lighting().setSkyboxVisible(false);
        layer = std::make_shared<RenderSurfaceLayer>();
    }

    void TearDown() override
    {
        Solvarin::LogCapture quiet;
        renderer.shutdown();
    }

    /// Two frames, then the last presented picture as BGRA rows.
    std::vector<uint8_t> render()
    {
        return SolvarinTest::renderGameView(renderer, *layer, owner.scene, camera, kSize);
    }

    static Rgb at(const std::vector<uint8_t>& bgra, uint32_t x, uint32_t y)
    {
        const size_t i = (size_t(y) * kSize + x) * 4;
        return {bgra[i + 2], bgra[i + 1], bgra[i]};
    }

    /// Surface values that glow in one colour, seen from both sides.
    static SVMaterialProperties glowing(float r, float g, float b)
    {
        SVMaterialProperties p = RenderResourceFixture::properties();
        p.albedo[0] = p.albedo[1] = p.albedo[2] = 0.0f;
        p.emission[0] = r;
        p.emission[1] = g;
        p.emission[2] = b;
        p.emissionStrength = 4.0f;
        p.twoSided = 1;
        return p;
    }

    Solvarin::ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    const SVRenderResourcesService& resources
        = SlotFrame::service<SVRenderResourcesService>("Solvarin.RenderResources", 1);
    Solvarin::Renderer renderer;
    Solvarin::Camera* camera = nullptr;
    std::shared_ptr<Solvarin::RenderSurfaceLayer> layer;
};
