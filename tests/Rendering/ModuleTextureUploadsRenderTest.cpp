// Module textures as the renderer draws them: an uploaded checker and a stream on a module quad, 64 x 64
// frames read back as pixels.
#include "Core/Log.h"
#include "Core/Math/Vector4.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleTextures.h"
#include "Modules/Services/Rendering/RenderResourceFixture.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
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
#include <memory>
#include <vector>

using namespace Solvarin;
namespace Resources = Solvarin::ModuleRenderResources;

namespace {

// One constant sizes both the checker texture and the square frame that is read back. The quarter
// boundary in checker is a literal 32, half of this, so the two have to change together.
constexpr uint32_t kSize = 64;

using Rgb = std::array<int, 3>;

// The loader source installed in SetUp is a lambda that captures nothing, so it reaches the
// fixture's renderer through this pointer. It is set before the source is installed.
Renderer* s_uploadsRenderer = nullptr;

/// 64 x 64 RGBA8 texels: the quarters where exactly one coordinate is below 32 in `on`, the others black.
std::vector<uint8_t> checker(std::array<uint8_t, 3> on)
{
    std::vector<uint8_t> pixels(kSize * kSize * 4);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            uint8_t* p = &pixels[(y * kSize + x) * 4];
            // Comparing two bools with != is an exclusive or: texel (10, 40) gives true against
            // false and is lit, while (10, 10) and (40, 40) compare equal and stay black.
            const bool lit = (x < 32) != (y < 32);
            for (int c = 0; c < 3; ++c)
                p[c] = lit ? on[c] : 0;
            p[3] = 255;
        }
    return pixels;
}

/// A started renderer over the owner's scene (its texture loader serves the module tables), the camera
/// 1.2 m in front of a module quad that glows with whatever its emissive texture holds.
class ModuleTextureUploadsRenderTest : public testing::Test {
protected:
    void SetUp() override
    {
        LogCapture quiet;
        // A failed start leaves SetUp here with the captured errors in the message. GoogleTest
        // then skips the test body but still calls TearDown.
        ASSERT_TRUE(renderer.initialize(nullptr)) << quiet.errors();
        s_uploadsRenderer = &renderer;
        previous = Resources::setTextureLoaderSource([] { return s_uploadsRenderer->getTextureLoader(); });
        Entity* cameraEntity = owner.scene.createEntity("Main Camera");
        camera = cameraEntity->addComponent<Camera>();
        camera->setAspectRatio(1.0f);
        cameraEntity->getTransform()->setLocalPosition({0.0f, 0.0f, 1.2f});
        // The colour thresholds in the tests are meant for the quad's own glow, so no
        // post-processing may grade the picture in between.
        owner.scene.getSettings().postProcess.enabled = false;
        renderer.environment().lighting().setSkyboxVisible(false);
        layer = std::make_shared<RenderSurfaceLayer>();

        const auto quad = RenderResourceFixture::quad();
        const SVMeshDescription description = quad.description();
        SVMaterialProperties p = RenderResourceFixture::properties();
        // Black albedo leaves no diffuse light to brighten the dark quarters, and white emission
        // at strength 1 passes the texture's colour on unscaled.
        p.albedo[0] = p.albedo[1] = p.albedo[2] = 0.0f;
        p.emission[0] = p.emission[1] = p.emission[2] = 1.0f;
        p.emissionStrength = 1.0f;
        p.twoSided = 1;
        material = api.createMaterial(owner.handle, &p);
        ASSERT_EQ(api.addMeshRenderer(owner.handle, api.createMesh(owner.handle, &description), material), 1);
    }

    void TearDown() override
    {
        // The source is put back before the renderer shuts down, so nobody can ask a stopped
        // renderer for its texture loader.
        Resources::setTextureLoaderSource(previous);
        LogCapture quiet;
        renderer.shutdown();
    }

    /// Two frames, then the last presented picture (BGRA rows).
    std::vector<uint8_t> render()
    {
        return SolvarinTest::renderGameView(renderer, *layer, owner.scene, camera, kSize);
    }

    /// The colour where a point of the quad's plane lands.
    Rgb at(const std::vector<uint8_t>& bgra, float x, float y) const
    {
        // The view matrix applies first, then the projection. With z = 0 the point lies in the
        // quad's plane, 1.2 in front of the camera.
        const Math::Vector4 clip
            = camera->getProjectionMatrix() * (camera->getViewMatrix() * Math::Vector4 {x, y, 0.0f, 1.0f});
        // Dividing by w gives -1 to 1, which is scaled to 0 to 64, so the centre lands in column
        // 32. A point at exactly 1 would give 64, past the row's end, so callers must pass points
        // inside the view.
        const uint32_t px = uint32_t((clip.x / clip.w * 0.5f + 0.5f) * kSize);
        // Rows run downwards while clip y points up, hence the subtraction: a normalised y of 0.5
        // lands in row 16.
        const uint32_t py = uint32_t((0.5f - clip.y / clip.w * 0.5f) * kSize);
        const size_t i = (size_t(py) * kSize + px) * 4;
        // The picture stores blue first, so the bytes are read backwards to give red, green, blue;
        // alpha is dropped.
        return {bgra[i + 2], bgra[i + 1], bgra[i]};
    }

    ModuleHost::ExecutionScope scope;
    // Members are destroyed in reverse order, so the renderer goes before this owner and the scene
    // it draws, and the execution scope goes last.
    SlotFrame::Owner owner;
    const SVRenderResourcesService& api
        = SlotFrame::service<SVRenderResourcesService>("Solvarin.RenderResources", 1);
    const SVTexturesService& textures = SlotFrame::service<SVTexturesService>("Solvarin.Textures", 1);
    Renderer renderer;
    Resources::TextureLoaderSource previous = nullptr;
    Camera* camera = nullptr;
    std::shared_ptr<RenderSurfaceLayer> layer;
    uint64_t material = 0;
};

TEST_F(ModuleTextureUploadsRenderTest, AnUploadedCheckerShowsOnTheQuad)
{
    const auto* uploads
        = static_cast<const SVTextureUploadsService*>(ModuleHost::queryService("Solvarin.TextureUploads", 1));
    ASSERT_NE(uploads, nullptr);
    const auto pixels = checker({0, 255, 0});
    // 64 x 64 x 4 makes 16384 bytes. The checker uses only 0 and 255, which mean the same in
    // linear and sRGB, so the colour space flag cannot shift the expected colours.
    const uint64_t texture = uploads->uploadTexture(owner.handle, kSize, kSize, 0, pixels.data(), pixels.size());
    ASSERT_NE(texture, 0u);
    ASSERT_EQ(textures.setMaterialTexture(owner.handle, material, 5, texture), 1);
    // The material holds the texture: the module's id may go.
    ASSERT_EQ(api.releaseResource(owner.handle, texture), 1);

    const auto picture = render();
    // The points a and d sit on one diagonal of the checker, b and c on the other.
    const Rgb a = at(picture, -0.25f, -0.25f), b = at(picture, 0.25f, -0.25f), c = at(picture, -0.25f, 0.25f),
              d = at(picture, 0.25f, 0.25f);
    // Diagonal quarters match whichever way the rows run; neighbours differ, one green, one black.
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(a[channel], d[channel], 6);
        EXPECT_NEAR(b[channel], c[channel], 6);
    }
    // Flipping the rows swaps which diagonal is lit, so the greener of two neighbours is taken as
    // the lit one. An all-black quad then fails the green check and an all-green one fails the
    // black check.
    const Rgb green = a[1] > b[1] ? a : b, black = a[1] > b[1] ? b : a;
    EXPECT_GT(green[1], 150);
    EXPECT_LT(green[0], 60);
    EXPECT_LT(green[2], 60);
    EXPECT_LT(black[0] + black[1] + black[2], 40);
}

TEST_F(ModuleTextureUploadsRenderTest, AStreamUpdateChangesTheNextFrame)
{
    const auto* streams
        = static_cast<const SVTextureStreamsService*>(ModuleHost::queryService("Solvarin.TextureStreams", 1));
    ASSERT_NE(streams, nullptr);
    const std::vector<uint8_t> red = checker({255, 0, 0});
    const uint64_t texture = streams->createStreamTexture(owner.handle, kSize, kSize, 0, red.data(), red.size());
    ASSERT_NE(texture, 0u);
    ASSERT_EQ(textures.setMaterialTexture(owner.handle, material, 5, texture), 1);
    const auto before = render();
    const Rgb lit = at(before, -0.25f, -0.25f)[0] > at(before, 0.25f, -0.25f)[0] ? at(before, -0.25f, -0.25f)
                                                                                 : at(before, 0.25f, -0.25f);
    EXPECT_GT(lit[0], 150);
    EXPECT_LT(lit[2], 60);

    const std::vector<uint8_t> blue = checker({0, 0, 255});
    // The same id stays bound to the material and nothing is attached again, so a changed second
    // frame can only come from the stream's new texels.
    ASSERT_EQ(streams->updateStreamTexture(owner.handle, texture, kSize, kSize, blue.data(), blue.size()), 1);
    const auto after = render();
    // The brighter point is now chosen by blue. If the old red texels were still shown, both
    // candidates would have almost no blue and the check for more than 150 would fail.
    const Rgb now = at(after, -0.25f, -0.25f)[2] > at(after, 0.25f, -0.25f)[2] ? at(after, -0.25f, -0.25f)
                                                                               : at(after, 0.25f, -0.25f);
    EXPECT_GT(now[2], 150);
    EXPECT_LT(now[0], 60);
}

} // namespace
