// A module's camera filter, set and cleared through its service slots, as the game view draws it.
#include "Core/Log.h"
#include "Gameplay/Damage/Health.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/Services/Views/ModuleViews.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/PresentedPicture.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// Edge length in pixels of the square view. The drawable, the viewport and the read-back all use
// it, so a full picture is 64 x 64 x 4 = 16384 bytes.
constexpr uint32_t kFilterViewSize = 64;

/// A red floor and a green cube under a white light, seen by one camera into a 64 x 64 game view.
struct ColouredFrame {
    // Fatal GoogleTest assertions cannot be used in a constructor, so the result of initialize is
    // kept in started, and the test asserts it before drawing anything.
    ColouredFrame()
    {
        LogCapture quiet;
        started = renderer.initialize(nullptr);
        cameraEntity = scene.createEntity("Main Camera");
        camera = cameraEntity->addComponent<Camera>();
        camera->setAspectRatio(1.0f);
        cameraEntity->getTransform()->setLocalPosition({0.0f, 1.5f, 4.0f});
        addMesh("Floor", Mesh::CreatePlane(10.0f, 10.0f, 1, 1), {0.9f, 0.1f, 0.1f, 1.0f}, {0.0f, 0.0f, 0.0f});
        addMesh("Cube", Mesh::CreateCube(1.0f), {0.1f, 0.9f, 0.2f, 1.0f}, {0.0f, 0.5f, 0.0f});
        Entity* sun = scene.createEntity("Sun");
        sun->getTransform()->setRotation(Math::Quaternion::FromAxisAngle(Math::Vector3::UnitX, -0.9f));
        sun->addComponent<Light>()->type = Light::Type::Directional;
        layer = std::make_shared<RenderSurfaceLayer>();
        layer->setDrawableSize(kFilterViewSize, kFilterViewSize);
        // The renderer is given a raw pointer here, while the shared_ptr member keeps the layer
        // alive for as long as the frame exists.
        renderer.setMetalLayer(layer.get());
        renderer.renderTargets().setCurrent(Renderer::RenderTargetPool::Game);
        renderer.setViewportSize(float(kFilterViewSize), float(kFilterViewSize), true);
    }

    ~ColouredFrame()
    {
        LogCapture quiet;
        // Shutdown runs in the destructor body, before any member is destroyed, so the layer and
        // the scene still exist at that point. The members then go in reverse order: layer, scene,
        // renderer and finally scope.
        renderer.shutdown();
    }

    void addMesh(const std::string& name, std::shared_ptr<Mesh> mesh, const Math::Vector4& albedo,
        const Math::Vector3& position)
    {
        Entity* entity = scene.createEntity(name);
        auto material = std::make_shared<Material>(name);
        material->albedo = albedo;
        auto* meshRenderer = entity->addComponent<MeshRenderer>();
        meshRenderer->setMesh(std::move(mesh));
        meshRenderer->setMaterial(std::move(material));
        entity->getTransform()->setLocalPosition(position);
    }

    /// The presented image after two frames, four bytes a pixel.
    std::vector<uint8_t> draw()
    {
        // A filter set or cleared before this call has two whole frames to reach the picture, and
        // only the state after the second one is read back.
        for (int i = 0; i < 2; ++i)
            renderer.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
        return SolvarinTest::presentedPicture(renderer, *layer, kFilterViewSize);
    }

    // Declared first, so it is entered before the renderer and the scene are built and left after
    // both are gone.
    ModuleHost::ExecutionScope scope;
    Renderer renderer;
    Scene scene {"Filtered"};
    Entity* cameraEntity = nullptr;
    Camera* camera = nullptr;
    std::shared_ptr<RenderSurfaceLayer> layer;
    bool started = false;
};

/// The largest difference between two colour channels of any pixel.
int largestChannelSpread(const std::vector<uint8_t>& pixels)
{
    int spread = 0;
    // The fourth byte of a pixel is left out, and the order of the other three does not matter. A
    // pixel of 200, 30, 40 gives 170, a grey one gives 0. An empty picture also gives 0, so a
    // caller that expects grey has to check the size first.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const auto [low, high] = std::minmax({pixels[i], pixels[i + 1], pixels[i + 2]});
        spread = std::max(spread, int(high) - int(low));
    }
    return spread;
}

TEST(CameraFilterRender, AGrayscaleFilterSetThroughTheSlotDrawsGrey)
{
    ColouredFrame f;
    ASSERT_TRUE(f.started);
    const auto& filters = SlotFrame::service<SVCameraFiltersService>("Solvarin.CameraFilters", 1);
    Entity* gameplay = f.scene.createEntity("Gameplay");
    // The source names a component by its entity's handle and its own instance id; the Health
    // component is added to supply that id.
    const SVComponentHandle source {handleFor(gameplay), gameplay->addComponent<Health>()->getInstanceId()};
    const uint64_t camera = handleFor(f.cameraEntity);

    // Without this baseline, a scene that drew grey from the start would pass the filter check
    // below.
    EXPECT_GT(largestChannelSpread(f.draw()), 40) << "the scene is coloured";

    // Full blend of the luminance: every channel the same.
    SVCameraFilter grey = ModuleViews::defaultFilter();
    grey.enabled = 1;
    grey.blendAmount = 1.0f;
    // The set call receives this by address and the clear call receives its value, so the set has
    // to come first.
    uint64_t revision = 0;
    ASSERT_EQ(filters.setCameraFilter(camera, source, {0, 0}, &grey, &revision), 1);
    const std::vector<uint8_t> filtered = f.draw();
    ASSERT_EQ(filtered.size(), size_t(kFilterViewSize) * kFilterViewSize * 4);
    // Two steps out of 255 leave room for rounding between the channels.
    EXPECT_LE(largestChannelSpread(filtered), 2);
    int darkest = 255, brightest = 0;
    // One channel stands for brightness here, because the check above has shown that the three
    // differ by at most 2.
    for (size_t i = 0; i < filtered.size(); i += 4) {
        darkest = std::min(darkest, int(filtered[i]));
        brightest = std::max(brightest, int(filtered[i]));
    }
    EXPECT_GT(brightest - darkest, 20) << "grey, not blank";

    ASSERT_EQ(filters.clearCameraFilter(camera, revision), 1);
    EXPECT_GT(largestChannelSpread(f.draw()), 40) << "colour is back once the filter is cleared";
}

} // namespace
