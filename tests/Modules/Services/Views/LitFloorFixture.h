#pragma once

// A grey 8 m floor seen from above at 64 x 64, for the tests that light and mark it through module tables.

#include "Core/Math/Vector4.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/DebugRenderer.h"
#include "Rendering/Environment/EnvironmentLighting.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/PresentedPicture.h"
#include "Rendering/RendererFixture.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/PrimitiveMesh.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

/// The camera 3 m up and 3 m back looks at the origin of a floor named "Floor"; no skybox, no light.
class LitFloorFixture : public RendererFixture {
protected:
    static constexpr uint32_t kSize = 64;

    void SetUp() override
    {
        using namespace Solvarin;
        RendererFixture::SetUp();
        if (HasFatalFailure())
            return;
        renderer.environment().lighting().setSkyboxVisible(false);
        Entity* eye = scene.createEntity("Camera");
        camera = eye->addComponent<Camera>();
        camera->setAspectRatio(1.0f);
        eye->getTransform()->setLocalPosition({0.0f, 3.0f, 3.0f});
        eye->getTransform()->lookAt({0.0f, 0.0f, 0.0f});
        Entity* floor = scene.createEntity("Floor");
        floor->addComponent<PrimitiveMesh>()->keepsOwnDraw = true;
        auto* mesh = floor->addComponent<MeshRenderer>();
        mesh->setMesh(Mesh::CreatePlane(8.0f, 8.0f, 1, 1));
        mesh->setMaterial(Material::CreatePlastic({0.7f, 0.7f, 0.7f}, 0.9f));
        layer = std::make_shared<RenderSurfaceLayer>();
    }

    void TearDown() override
    {
        Solvarin::ModuleHost::forgetScene(&scene);
        RendererFixture::TearDown();
    }

    /// A white point light 1.5 m above the origin, 8 m in range, set through the lights table.
    void addLamp()
    {
        Solvarin::Entity* lamp = scene.createEntity("Lamp");
        lamp->getTransform()->setLocalPosition({0.0f, 1.5f, 0.0f});
        SVLightDescription d {};
        d.size = sizeof d;
        d.type = 1;
        d.flags = SV_LIGHT_ENABLED;
        d.falloff = 1;
        d.mobility = 2;
        d.cascadeCount = 1;
        d.shadowResolution = 512;
        d.color = {1.0f, 1.0f, 1.0f};
        d.intensity = 10.0f;
        d.temperatureK = 6500.0f;
        d.range = 8.0f;
        d.spotAngle = 90.0f;
        d.shadowNearPlane = 0.1f;
        d.shadowFarPlane = 20.0f;
        d.cascadeSplits[3] = 1.0f;
        d.shadowmaskChannel = -1;
        ASSERT_EQ(lights.setLightDescription(Solvarin::handleFor(lamp), &d), 1);
    }

    /// The game view rendered twice; the last presented picture as BGRA rows.
    std::vector<uint8_t> render()
    {
        return SolvarinTest::renderGameView(renderer, *layer, scene, camera, kSize, [this] {
            // The debug grid would cross the floor.
            renderer.getDebugRenderer()->clear();
            renderer.getDebugRenderer()->setGridEnabled(false);
        });
    }

    /// Mean brightness (R + G + B) of a 5 x 5 box around where a world point lands.
    double brightnessAt(const std::vector<uint8_t>& bgra, const Solvarin::Math::Vector3& world) const
    {
        const Solvarin::Math::Vector4 clip = camera->getProjectionMatrix()
            * (camera->getViewMatrix() * Solvarin::Math::Vector4 {world.x, world.y, world.z, 1.0f});
        const int cx = int((clip.x / clip.w * 0.5f + 0.5f) * kSize),
                  cy = int((0.5f - clip.y / clip.w * 0.5f) * kSize);
        double sum = 0.0;
        int count = 0;
        for (int y = cy - 2; y <= cy + 2; ++y)
            for (int x = cx - 2; x <= cx + 2; ++x) {
                if (x < 0 || y < 0 || x >= int(kSize) || y >= int(kSize))
                    continue;
                const size_t i = (size_t(y) * kSize + x) * 4;
                sum += bgra[i] + bgra[i + 1] + bgra[i + 2];
                ++count;
            }
        return count ? sum / count : 0.0;
    }

    Solvarin::ModuleHost::ExecutionScope scope;
    Solvarin::Scene scene {"Lit floor"};
    Solvarin::Camera* camera = nullptr;
    std::shared_ptr<Solvarin::RenderSurfaceLayer> layer;
    const SVLightsService& lights = SlotFrame::service<SVLightsService>("Solvarin.Lights", 1);
};
