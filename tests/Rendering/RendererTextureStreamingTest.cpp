/*
 * Drives the renderer's texture streaming through single residency passes and checks the outcome
 * in loader event counts, diagnostics, a JSON report and prewarm leases. The fixture links a cube,
 * its material and one texture into a scene, then points a hand-built frame at that scene. Each
 * test calls updateResidency itself, so nothing needs to be drawn. Quality preloads and prewarms
 * have to be set up before the pass they are meant to affect.
 */
#include "Rendering/Frame/FrameContext.h"

#include "Core/Log.h"
#include "Core/Time.h"
#include "Rendering/Frame/GpuMemoryReport.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Memory/GpuMemoryDiagnostics.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererQuality.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Rendering/Textures/TextureStreaming.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace Solvarin;

namespace {

// An initialized renderer and a scene of one cube whose albedo streams from a file that never loads.
class RendererTextureStreaming : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCapture log;
        // A fatal failure here skips the test body, but GoogleTest still runs TearDown.
        ASSERT_TRUE(renderer.initialize(nullptr)) << log.errors();
        texture = std::make_shared<Texture2D>();
        texture->setPath(folder / "missing.ktx2");
        // The layout is given by hand because there is no file to read it from. Halving 2048
        // eleven times reaches 1, which makes 12 levels.
        texture->setSourceMipLayout(2048, 2048, 12, 0);
        Entity* entity = scene.createEntity("Cube");
        auto* meshRenderer = entity->addComponent<MeshRenderer>();
        meshRenderer->setMesh(Mesh::CreateCube(1.0f));
        auto material = std::make_shared<Material>("Streamed");
        material->albedoTexture = texture;
        meshRenderer->setMaterial(material);
        frame.scene = &scene;
        frame.time = 5.0f;
        frame.outputWidth = 640;
        frame.outputHeight = 360;
        // Builds an axis-aligned box around the origin, two planes per axis: i / 2 picks x, y or z
        // and odd i flips the sign. For i = 3 the plane is (0, -1, 0, 100), so y may reach 100,
        // and the unit cube lies well inside.
        for (size_t i = 0; i < 6; ++i) {
            Math::Vector4 plane {0, 0, 0, 100.0f};
            (&plane.x)[i / 2] = i % 2 ? -1.0f : 1.0f;
            frame.frustumPlanes[i] = plane;
        }
    }

    // Shuts the renderer down while the scene and texture members are still alive, as they are
    // destroyed only after TearDown.
    void TearDown() override
    {
        LogCapture log;
        renderer.shutdown();
    }

    TempFolder folder;
    Renderer renderer;
    Scene scene {"Streaming"};
    FrameContext frame;
    std::shared_ptr<Texture2D> texture;
};

TEST_F(RendererTextureStreaming, NoRequestsDuringAQualityPreload)
{
    LogCapture log;
    renderer.quality().beginTextureQualityPreload(1);
    GpuMemoryDiagnostics diagnostics;
    renderer.textureStreaming().updateResidency(frame, nullptr, &diagnostics);
    EXPECT_EQ(renderer.getTextureLoader()->residencyEventCount("queued"), 0u);
    EXPECT_EQ(diagnostics.residencyContext["material_residency_suspended_for_quality_preload"], true);
    // An empty map shows that the suspended pass recorded no decision for the texture at all, not
    // merely that it queued nothing.
    EXPECT_TRUE(diagnostics.texturePolicies.empty());

    renderer.quality().endTextureQualityPreload();
    renderer.textureStreaming().updateResidency(frame, nullptr, &diagnostics);
    EXPECT_EQ(renderer.getTextureLoader()->residencyEventCount("queued"), 1u);
    EXPECT_EQ(diagnostics.residencyContext["material_residency_suspended_for_quality_preload"], false);
    // Policies are keyed by the texture object's address, so the lookup needs the same instance
    // that the material holds.
    const auto policy = diagnostics.texturePolicies.find(uint64_t(uintptr_t(texture.get())));
    ASSERT_NE(policy, diagnostics.texturePolicies.end());
    EXPECT_EQ(policy->second["users"][0]["reason"], "unmanaged_visible");
    EXPECT_EQ(policy->second["residency_request_attempted"], true);
    EXPECT_EQ(diagnostics.entities.size(), 1u);
    const std::string pool = diagnostics.residencyContext["render_pool"];
    EXPECT_TRUE(pool == "scene" || pool == "game" || pool == "preview") << pool;
}

TEST_F(RendererTextureStreaming, TheReportCarriesTheLoaderSection)
{
    LogCapture log;
    // This pass must come before the dump, since it produces the queued event that the last check
    // counts.
    renderer.textureStreaming().updateResidency(frame, nullptr, nullptr);
    const std::string path = folder / "report.json";
    ASSERT_TRUE(renderer.gpuMemoryReport().dumpSnapshot(&scene, path, nullptr)) << log.errors();
    nlohmann::json report;
    std::ifstream(path) >> report;
    ASSERT_TRUE(report.contains("texture_loader"));
    const nlohmann::json& section = report["texture_loader"];
    EXPECT_EQ(section["async_enabled"], true);
    EXPECT_EQ(section["event_history_capacity"], 128);
    EXPECT_GE(section["event_counts"].value("queued", 0u), 1u);
}

TEST_F(RendererTextureStreaming, APassOverAnotherSceneEndsThePrewarmLeases)
{
    LogCapture log;
    // Replaces the fixture's fixed 5.0 with the engine's running clock, so that the 15-second
    // leases are not set against an unrelated frame time.
    frame.time = Time::s_UnscaledTime;
    Entity* here = scene.createEntity("Here");
    renderer.quality().prewarmEntityTextures(here, 15.0f);
    renderer.textureStreaming().updateResidency(frame, nullptr, nullptr);
    EXPECT_EQ(renderer.quality().getPrewarmScene(), &scene);
    EXPECT_EQ(renderer.quality().getPrewarmLeases().count(here->getUUIDString()), 1u);

    Scene other {"Other"};
    renderer.quality().prewarmEntityTextures(other.createEntity("Elsewhere"), 15.0f);
    // Confirms that the prewarm scene really switched; otherwise the null check below would prove
    // little.
    ASSERT_EQ(renderer.quality().getPrewarmScene(), &other);
    // The frame still points at the fixture's scene while the leases now belong to the other one,
    // and this mismatch clears them long before 15 seconds pass.
    renderer.textureStreaming().updateResidency(frame, nullptr, nullptr);
    EXPECT_EQ(renderer.quality().getPrewarmScene(), nullptr);
    EXPECT_TRUE(renderer.quality().getPrewarmLeases().empty());
}

} // namespace
