// A projected decal placed through the module table shows on the rendered floor.
#include "Core/Math/Vector4.h"
#include "Modules/ModuleHost.h"
#include "Modules/ModuleProjectedDecals.h"
#include "Modules/ModuleRenderRegistry.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/DebugRenderer.h"
#include "Rendering/Environment/EnvironmentLighting.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/PresentationLayer.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererFixture.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Components/Camera.h"
#include "Scene/Components/MeshRenderer.h"
#include "Scene/Components/PrimitiveMesh.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

using namespace Solvarin;

namespace {

// Side length of the square picture. render() rejects any other size, and brightnessAt() uses it
// both to scale coordinates and to step over rows.
constexpr uint32_t kSize = 64;
// The frame callback captures nothing and reaches the renderer through this pointer. It must be
// set before the callback is installed and cleared only after the callback has been replaced.
Renderer* s_renderer = nullptr;

class ProjectedDecalsRenderTest : public RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        // A fatal assertion in the base SetUp leaves only that function. Without this check the
        // setup would go on with a renderer that may not have started.
        if (HasFatalFailure())
            return;
        renderer.environment().lighting().setSkyboxVisible(false);
        Entity* eye = scene.createEntity("Camera");
        camera = eye->addComponent<Camera>();
        camera->setAspectRatio(1.0f);
        // Equal height and distance make the camera look down at 45 degrees, with the world origin
        // in the middle of the picture.
        eye->getTransform()->setLocalPosition({0.0f, 3.0f, 3.0f});
        eye->getTransform()->lookAt({0.0f, 0.0f, 0.0f});
        Entity* floor = scene.createEntity("Floor");
        floor->addComponent<PrimitiveMesh>();
        auto* mesh = floor->addComponent<MeshRenderer>();
        // Eight metres wide, so the floor still lies under the origin after the test has shifted
        // it by 1.4 m.
        mesh->setMesh(Mesh::CreatePlane(8.0f, 8.0f, 1, 1));
        mesh->setMaterial(Material::CreatePlastic({0.7f, 0.7f, 0.7f}, 0.9f));
        layer = std::make_shared<RenderSurfaceLayer>();
        s_renderer = &renderer;
        previousFrame = ModuleViews::setRendererFrame([](uint64_t* frame) {
            *frame = s_renderer->getFrameCount();
            return true;
        });
    }

    void TearDown() override
    {
        // Done while the scene still exists. The earlier frame callback is put back before the
        // static pointer is cleared, so the installed callback never reads a null renderer.
        ModuleHost::forgetScene(&scene);
        ModuleViews::setRendererFrame(previousFrame);
        s_renderer = nullptr;
        RendererFixture::TearDown();
    }

    /// The game view rendered twice at 64 x 64; the last presented picture as (R, G, B) bytes per pixel.
    std::vector<std::array<uint8_t, 3>> render()
    {
        // The target pool, layer size and viewport are set on each call, so a test can render
        // repeatedly without relying on what the last call left behind.
        renderer.renderTargets().setCurrent(Renderer::RenderTargetPool::Game);
        renderer.setMetalLayer(layer.get(), false);
        layer->setDrawableSize(kSize, kSize);
        renderer.setViewportSize(float(kSize), float(kSize), true);
        for (int i = 0; i < 2; ++i) {
            // The debug grid would cross the floor.
            renderer.getDebugRenderer()->clear();
            renderer.getDebugRenderer()->setGridEnabled(false);
            renderer.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
        }
        // Reading the picture back is only meaningful once the GPU has finished, so every frame
        // slot that still has work in flight is waited for.
        for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
            if (GPU::CommandBuffer* inFlight = renderer.frameDriver().getInFlightCommandBuffer(slot))
                inFlight->waitUntilCompleted();
        }
        std::vector<std::array<uint8_t, 3>> pixels;
        const auto image = layer->presentationLayer()->copyLastPresentedImage();
        // A missing or wrongly sized picture is reported as a test failure and an empty list is
        // returned, which brightnessAt() accepts.
        if (!image || image->width != kSize || image->height != kSize) {
            ADD_FAILURE() << "no 64 x 64 picture was presented";
            return pixels;
        }
        // The presented bytes are BGRA.
        for (size_t i = 0; i + 3 < image->bytes.size(); i += 4)
            pixels.push_back({image->bytes[i + 2], image->bytes[i + 1], image->bytes[i]});
        return pixels;
    }

    /// Mean brightness (R + G + B) of a 5 x 5 box around where a world point lands.
    double brightnessAt(const std::vector<std::array<uint8_t, 3>>& pixels, const Math::Vector3& world) const
    {
        // Follows a point from world to clip space, divides by w and maps -1..1 to pixels, with y
        // flipped because rows run downwards. The origin has clip x and y of 0 and lands on pixel
        // (32, 32), so its box covers 30 to 34 both ways. The point must lie in front of the
        // camera, otherwise the division gives no meaningful position.
        const Math::Vector4 clip = camera->getProjectionMatrix()
            * (camera->getViewMatrix() * Math::Vector4 {world.x, world.y, world.z, 1.0f});
        const int cx = int((clip.x / clip.w * 0.5f + 0.5f) * kSize),
                  cy = int((0.5f - clip.y / clip.w * 0.5f) * kSize);
        double sum = 0.0;
        int count = 0;
        for (int y = cy - 2; y <= cy + 2; ++y)
            for (int x = cx - 2; x <= cx + 2; ++x) {
                // Pixels beyond the edge are left out of the count as well, so a box cut off by
                // the border still gives a true mean.
                if (x < 0 || y < 0 || x >= int(kSize) || y >= int(kSize) || pixels.empty())
                    continue;
                const auto& p = pixels[size_t(y) * kSize + x];
                // The bytes are added as integers, so one pixel contributes up to 765 without
                // overflow.
                sum += p[0] + p[1] + p[2];
                ++count;
            }
        // Zero when no pixel was counted, which avoids dividing by zero.
        return count ? sum / count : 0.0;
    }

    ModuleHost::ExecutionScope scope;
    Scene scene {"Projected decals"};
    Camera* camera = nullptr;
    std::shared_ptr<RenderSurfaceLayer> layer;
    // The callback that was installed before this fixture, kept so that TearDown can restore it.
    ModuleViews::RendererFrame previousFrame = nullptr;
    const SVProjectedDecalsService& projected
        = SlotFrame::service<SVProjectedDecalsService>("Solvarin.ProjectedDecals", 1);
    const SVLightsService& lights = SlotFrame::service<SVLightsService>("Solvarin.Lights", 1);
};

// Compares three pictures of the same lamp and floor: without the decal, with it, and after the
// floor has carried it away.
TEST_F(ProjectedDecalsRenderTest, ADarkProjectedDecalDarkensTheFloorUnderItOnly)
{
    // The decal is 1 m wide and centred on the first point, so it ends at 0.5 and the second
    // point, at 1.4, is clear of it.
    const Math::Vector3 under {0.0f, 0.0f, 0.0f}, beside {1.4f, 0.0f, 0.0f};
    Entity* lamp = scene.createEntity("Lamp");
    lamp->getTransform()->setLocalPosition({0.0f, 1.5f, 0.0f});
    // Starts zeroed, so fields not named below are 0. The size field tells the service which
    // layout the caller was built with.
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
    ASSERT_EQ(lights.setLightDescription(handleFor(lamp), &d), 1);
    // Taken before the decal exists, as the reference for both later comparisons. Lamp and camera
    // do not change afterwards.
    const auto lit = render();

    Entity* game = scene.createEntity("Game");
    ModuleRenderResources::Resource white;
    white.texture = std::make_shared<Texture2D>();
    // The texture is stored under the same entity that places the decal below, so the id is looked
    // up under its own owner.
    const uint64_t texture = ModuleRenderResources::store(game, white);
    SVProjectedDecalRequest r {};
    r.size = sizeof r;
    r.name = "Scorch";
    r.texture = texture;
    r.position = {0.0f, 0.3f, 0.0f};
    r.direction = {0.0f, 1.0f, 0.0f};
    r.width = r.height = 1.0f;
    r.depth = 0.5f;
    // The tint of 0.02 in each channel is what makes the decal nearly black.
    r.appearance = {sizeof(SVDecalAppearance), {0.02f, 0.02f, 0.02f, 1.0f}, 1.0f, 0.05f, {1, 1}, {0, 0}};
    // Filled in by the placement call and passed back later to name the decal that should be
    // updated.
    SVProjectedDecalPlacement placement {};
    ASSERT_EQ(projected.placeProjectedDecal(handleFor(game), &r, &placement), 1);
    {
        // The decal entity joins the scene when the iteration ends, as at a frame start.
        Scene::IterationScope iteration(scene);
    }

    const auto marked = render();
    // The floor must lose more than half of its brightness, which separates the decal from small
    // differences between frames.
    EXPECT_LT(brightnessAt(marked, under), brightnessAt(lit, under) * 0.5) << "the decal darkens the floor under it";
    // Six of a possible 765 leaves room for rounding and noise but not for a visible stain.
    EXPECT_NEAR(brightnessAt(marked, beside), brightnessAt(lit, beside), 6.0) << "beside it the floor is as lit";

    // Moved with its surface, the decal leaves the centre.
    scene.findEntityByName("Floor")->getTransform()->setLocalPosition({-1.4f, 0.0f, 0.0f});
    // The floor now spans -5.4 to 2.6 in x and still covers the origin, so any brightening there
    // comes from the decal leaving. With the floor it moves to x = -1.4 and covers about -1.9 to
    // -0.9. The update call is what makes it follow.
    ASSERT_EQ(projected.updateProjectedDecal(handleFor(game), &placement), 1);
    const auto moved = render();
    // Compared with the darkened picture and not with the first one, as the requirement is that
    // the decal has left, not that the light is identical.
    EXPECT_GT(brightnessAt(moved, under), brightnessAt(marked, under) + 30.0);
}

} // namespace
