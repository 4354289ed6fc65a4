// The effects project's water scene rendered by the engine as a game view, compared with its golden PNG in
// tests/fixtures/render/golden. SOLVARIN_UPDATE_GOLDEN=1 rewrites it; a mismatch leaves the actual picture
// and a difference image in build/test-output/golden.
#include "Modules/Host/ModuleHost.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Presentation/PresentationLayer.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Runtime/Engine.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneSerializer.h"
#include "Support/GoldenPicture.h"
#include "Support/Quietly.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace Solvarin;

namespace {

constexpr uint32_t kWidth = 160, kHeight = 90;

struct Picture : Testing::RgbaPicture {
    const uint8_t* at(uint32_t x, uint32_t y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

std::filesystem::path effectsProject()
{
    return std::filesystem::path(SOLVARIN_FIXTURES_DIR) / "render" / "EffectsProject";
}

/// Renders `scene` of the effects project through the engine's game view; empty when anything fails.
std::optional<Picture> renderProjectScene(const std::string& scene, int frames)
{
    ModuleHost::ExecutionScope scope;
    auto& projects = ProjectManager::getInstance();
    if (!projects.openProject((effectsProject() / "Project.sproj").string()))
        return std::nullopt;
    Engine& engine = Engine::getInstance();
    if (!engine.initialize(nullptr, true)) {
        projects.closeProject();
        return std::nullopt;
    }
    std::optional<Picture> picture;
    {
        SceneManager& scenes = SceneManager::getInstance();
        Scene* loaded = scenes.createScene("Golden");
        if (SceneSerializer::LoadScene(loaded, (effectsProject() / scene).string())) {
            scenes.setActiveScene(loaded);
            loaded->applySettings();
            auto layer = std::make_shared<RenderSurfaceLayer>();
            scenes.setViewMode(SceneManager::ViewMode::Game);
            engine.setGameMetalLayer(layer);
            engine.resizeGame(static_cast<float>(kWidth), static_cast<float>(kHeight));
            for (int i = 0; i < frames; ++i) {
                engine.update(1.0f / 60.0f);
                engine.render();
            }
            Renderer* renderer = engine.getRenderer();
            for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
                if (GPU::CommandBuffer* inFlight = renderer->frameDriver().getInFlightCommandBuffer(slot))
                    inFlight->waitUntilCompleted();
            }
            if (auto image = layer->presentationLayer()->copyLastPresentedImage()) {
                Picture p {{image->width, image->height, std::move(image->bytes)}};
                if (image->pixelFormat == GPU::PixelFormat::BGRA8Unorm
                    || image->pixelFormat == GPU::PixelFormat::BGRA8Unorm_sRGB) {
                    for (size_t i = 0; i + 3 < p.rgba.size(); i += 4)
                        std::swap(p.rgba[i], p.rgba[i + 2]);
                }
                picture = std::move(p);
            }
            engine.clearGameMetalLayer(layer.get());
        }
    }
    engine.shutdown();
    projects.closeProject();
    return picture;
}


} // namespace

TEST(WaterGoldenTest, FloorUnderWaterIsTintedByAbsorption)
{
    std::optional<Picture> picture;
    quietly([&] { picture = renderProjectScene("Scenes/Water.sscene", 3); });
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, kWidth);
    ASSERT_EQ(picture->height, kHeight);

    // The pool covers the left of the floor, the dry sand the right. Water absorbs red most and blue
    // least, so the same floor turns blue-green under it.
    const uint8_t* wet = picture->at(40, 60);
    const uint8_t* dry = picture->at(140, 60);
    EXPECT_LT(wet[0] + 40, dry[0]) << "red is absorbed";
    EXPECT_GT(wet[2], wet[0] + 40) << "blue passes";
    EXPECT_LT(std::abs(int(dry[0]) - int(dry[2])), 60) << "the dry sand stays sand-coloured";

    Testing::expectMatchesGoldenPicture("water_scene", *picture);
}
