// The effects fixture's probe scene rendered through the frame: a white cube without any light inside a red
// probe grid comes out red, a second cube beyond the grid's fade stays dark. Compared with
// tests/fixtures/render/golden/effects_probes.png; SOLVARIN_UPDATE_GOLDEN=1 rewrites it, a mismatch leaves the
// actual picture in build/test-output/golden. The same scene also carries a reflection capture onto a mirror
// cube and lights ambient dust from the grid.
#include "Assets/Images/PngWriter.h"
#include "Core/Log.h"
#include "Rendering/DebugRenderer.h"
#include "Rendering/Environment/EnvironmentLighting.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Presentation/PresentationLayer.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Rendering/Renderer.h"
#include "Rendering/Materials/Material.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"
#include "Serialization/SceneSerializer.h"
#include "Support/RenderingTestHelpers.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kGoldenHeight;
using Solvarin::Testing::kGoldenWidth;

const std::filesystem::path kProject = std::filesystem::path(SOLVARIN_FIXTURES_DIR) / "render" / "EffectsProject";

struct ProbePicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;

    std::array<double, 3> at(float fx, float fy) const
    {
        const size_t p = (size_t(fy * height) * width + size_t(fx * width)) * 4;
        return {double(rgba[p]), double(rgba[p + 1]), double(rgba[p + 2])};
    }
};

/// Where a world point lands, as fractions of the picture (row 0 at the top).
std::array<float, 2> screenOf(Camera& camera, const Math::Vector3& world)
{
    const Math::Vector4 clip
        = camera.getProjectionMatrix() * (camera.getViewMatrix() * Math::Vector4 {world.x, world.y, world.z, 1.0f});
    return {clip.x / clip.w * 0.5f + 0.5f, 0.5f - clip.y / clip.w * 0.5f};
}

void expectMatchesProbeGolden(const std::string& name, const ProbePicture& actual)
{
    const std::filesystem::path golden = std::filesystem::path(SOLVARIN_FIXTURES_DIR) / "render" / "golden" / (name + ".png");
    if (const char* update = std::getenv("SOLVARIN_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        ASSERT_TRUE(WriteRGBA8PNG(golden.string(), actual.rgba.data(), int(actual.width), int(actual.height)));
        return;
    }
    int w = 0, h = 0, n = 0;
    uint8_t* data = stbi_load(golden.c_str(), &w, &h, &n, 4);
    ASSERT_TRUE(data) << "no golden image at " << golden;
    const std::vector<uint8_t> expected(data, data + size_t(w) * h * 4);
    stbi_image_free(data);
    ASSERT_EQ(uint32_t(w), actual.width);
    ASSERT_EQ(uint32_t(h), actual.height);
    size_t off = 0;
    for (size_t p = 0; p < expected.size(); p += 4) {
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(expected[p + c]) - int(actual.rgba[p + c])) > 3) {
                ++off;
                break;
            }
    }
    if (off * 200 > expected.size() / 4) {
        const std::filesystem::path out = std::filesystem::path(SOLVARIN_BINARY_DIR) / "test-output" / "golden";
        std::filesystem::create_directories(out);
        WriteRGBA8PNG((out / (name + ".actual.png")).string(), actual.rgba.data(), int(actual.width), int(actual.height));
        ADD_FAILURE() << name << ": " << off << " pixels differ by more than 3 (actual written to " << out << ")";
    }
}

/// The probe scene after `edit`, rendered twice (the second frame is read back) at 160 x 90, with where the two
/// cubes land on the picture.
struct ProbeRender {
    ProbePicture picture;
    std::array<float, 2> inside {}, outside {};
    bool probesLoaded = false;
    bool reflectionsLoaded = false;
};

void renderProbeScene(const std::function<void(Scene&)>& edit, ProbeRender& result)
{
    Renderer renderer;
    {
        LogCapture quiet;
        ASSERT_TRUE(renderer.initialize(nullptr)) << quiet.errors();
    }
    Scene scene("Probes");
    {
        const std::filesystem::path path = kProject / "Scenes" / "Probes.sscene";
        std::ifstream file(path);
        std::ostringstream text;
        text << file.rdbuf();
        LogCapture quiet;
        ASSERT_TRUE(SceneSerializer::DeserializeScene(&scene, text.str(), path.string())) << quiet.errors();
    }
    // Without an open project the document's probe path stays project-relative.
    std::string& probes = scene.getSettings().staticLighting.probeDataPath;
    ASSERT_FALSE(probes.empty());
    if (std::filesystem::path(probes).is_relative())
        probes = (kProject / probes).string();
    if (edit)
        edit(scene);
    renderer.environment().lighting().apply(scene.getSettings().environment, false, 0);

    Entity* cameraEntity = scene.findEntityByName("Main Camera");
    ASSERT_TRUE(cameraEntity);
    Camera* camera = cameraEntity->getComponent<Camera>();
    auto layer = std::make_shared<RenderSurfaceLayer>();
    renderer.renderTargets().setCurrent(Renderer::RenderTargetPool::Game);
    renderer.setMetalLayer(layer.get(), false);
    layer->setDrawableSize(kGoldenWidth, kGoldenHeight);
    renderer.setViewportSize(float(kGoldenWidth), float(kGoldenHeight), true);
    renderer.getDebugRenderer()->setGridEnabled(false);
    for (int i = 0; i < 2; ++i)
        renderer.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
    for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot)
        if (GPU::CommandBuffer* inFlight = renderer.frameDriver().getInFlightCommandBuffer(slot))
            inFlight->waitUntilCompleted();
    const auto image = layer->presentationLayer()->copyLastPresentedImage();
    ASSERT_TRUE(image);
    result.picture = ProbePicture {image->width, image->height, image->bytes};
    for (size_t i = 0; i + 3 < result.picture.rgba.size(); i += 4)
        std::swap(result.picture.rgba[i], result.picture.rgba[i + 2]);
    result.probesLoaded = bool(renderer.staticLighting().probeVolume().probeVolumeBuffer);
    result.reflectionsLoaded = bool(renderer.staticLighting().probeVolume().reflectionProbeTexture);
    result.inside = screenOf(*camera, scene.findEntityByName("Inside Cube")->getTransform()->getPosition());
    result.outside = screenOf(*camera, scene.findEntityByName("Outside Cube")->getTransform()->getPosition());

    LogCapture quiet;
    renderer.shutdown();
}

/// A cooked environment file whose three one-level cubes are all one colour (half floats).
void writeUniformCookedCube(const std::filesystem::path& path, uint32_t edge, uint16_t r, uint16_t g, uint16_t b)
{
    std::vector<uint8_t> bytes {'S', 'E', 'N', 'V'};
    const auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    };
    const auto put16 = [&](uint16_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    };
    put32(3);
    for (int cube = 0; cube < 3; ++cube)
        put32(edge), put32(1);
    for (int cube = 0; cube < 3; ++cube)
        for (uint32_t i = 0; i < 6 * edge * edge; ++i)
            put16(r), put16(g), put16(b), put16(0x3C00);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

/// Pixels of the picture that are clearly red (red well above green and blue).
size_t redPixels(const ProbePicture& picture)
{
    size_t count = 0;
    for (size_t p = 0; p + 3 < picture.rgba.size(); p += 4)
        if (int(picture.rgba[p]) > int(picture.rgba[p + 1]) + 24 && int(picture.rgba[p]) > int(picture.rgba[p + 2]) + 24)
            ++count;
    return count;
}

} // namespace

TEST(ProbeSceneGoldenTest, UnlitCubeTakesTheRedOfTheProbeGrid)
{
    ProbeRender render;
    renderProbeScene(nullptr, render);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(render.probesLoaded);
    const std::array<double, 3> red = render.picture.at(render.inside[0], render.inside[1]);
    const std::array<double, 3> dark = render.picture.at(render.outside[0], render.outside[1]);
    EXPECT_GT(red[0], 100.0);
    EXPECT_LT(red[1], 0.25 * red[0]);
    EXPECT_LT(red[2], 0.25 * red[0]);
    EXPECT_LT(dark[0], 0.25 * red[0]) << "beyond the fade the cube gets no probe light";
    expectMatchesProbeGolden("effects_probes", render.picture);
}

/// Writes a green reflection capture around the inside cube into `folder`; the returned edit makes that cube
/// a smooth metal mirror with material occlusion `ao` and turns the captures on or off.
std::function<void(Scene&)> greenMirror(const TempFolder& folder, bool captures, float ao = 1.0f)
{
    writeUniformCookedCube(folder / "green.senv", 4, 0x0000, 0x3C00, 0x0000);
    std::ofstream(folder / "captures.json") << R"({"magic": "SOLVARIN_REFLECTION_PROBES", "version": 1,
        "captures": [{"position": [0, 0.5, 0], "boundsMin": [-3, -1, -3], "boundsMax": [3, 3, 3],
        "source": "green.senv"}]})";
    const std::string manifest = folder / "captures.json";
    return [=](Scene& scene) {
        auto& lighting = scene.getSettings().staticLighting;
        lighting.localReflectionProbes = captures;
        lighting.reflectionProbeDataPath = manifest;
        auto* renderer = scene.findEntityByName("Inside Cube")->getComponent<MeshRenderer>();
        auto material = std::make_shared<Material>(*renderer->getMaterial(0));
        material->metallic = 1.0f;
        material->roughness = 0.0f;
        material->ao = ao;
        renderer->setMaterial(0, material);
    };
}

// A smooth metal cube inside a green reflection capture mirrors the capture; without the capture (or with the
// capture switched off) its specular comes from the red ambient of the grid.
TEST(ProbeSceneGoldenTest, MirrorCubeReflectsItsCapture)
{
    TempFolder folder;
    for (const bool captures : {true, false}) {
        SCOPED_TRACE(captures ? "with the capture" : "without the capture");
        ProbeRender render;
        renderProbeScene(greenMirror(folder, captures), render);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(render.reflectionsLoaded, captures);
        const std::array<double, 3> c = render.picture.at(render.inside[0], render.inside[1]);
        if (captures) {
            EXPECT_GT(c[1], 100.0);
            EXPECT_GT(c[1], 2.0 * c[0]);
        } else {
            EXPECT_LT(c[1], 0.5 * c[0] + 1.0);
        }
    }
}

// The mirror's occlusion dims what it reflects of the capture as the probe volume's occlusion switch and
// specular-occlusion strength say: the plain occlusion at strength 1, more at 2, nothing at 0 or switched
// off.
TEST(ProbeSceneGoldenTest, OcclusionDimsTheCaptureAsTheProbeVolumeSays)
{
    TempFolder folder;
    const auto greenOf = [&](float ao, bool occlusion, float strength) {
        const auto mirror = greenMirror(folder, true, ao);
        ProbeRender render;
        renderProbeScene(
            [&](Scene& scene) {
                mirror(scene);
                scene.getSettings().staticLighting.reflectionProbeOcclusion = occlusion;
                scene.getSettings().staticLighting.specularOcclusionStrength = strength;
            },
            render);
        EXPECT_TRUE(render.reflectionsLoaded);
        return render.picture.rgba.empty() ? 0.0 : render.picture.at(render.inside[0], render.inside[1])[1];
    };
    const double open = greenOf(1.0f, true, 1.0f);
    if (HasFatalFailure())
        return;
    EXPECT_GT(open, 100.0);
    const double plain = greenOf(0.25f, true, 1.0f);
    const double squared = greenOf(0.25f, true, 2.0f);
    EXPECT_LT(plain, 0.75 * open) << "occlusion dims the capture";
    EXPECT_LT(squared, 0.75 * plain) << "a stronger specular occlusion dims it more";
    EXPECT_NEAR(greenOf(0.25f, true, 0.0f), open, 3.0) << "strength 0";
    EXPECT_NEAR(greenOf(0.25f, false, 2.0f), open, 3.0) << "occlusion switched off";
}

// Dust floating through the red grid takes its red; with the grid switched off it keeps its own colour.
TEST(ProbeSceneGoldenTest, AmbientDustIsLitByTheProbeGrid)
{
    const auto dust = [](bool grid) {
        return [=](Scene& scene) {
            auto& settings = scene.getSettings().ambientDust;
            settings.enabled = true;
            settings.particleCount = 4096;
            settings.minSize = settings.maxSize = 0.25f;
            settings.opacity = 1.0f;
            settings.intensity = 4.0f;
            settings.ambientVisibility = 1.0f;
            settings.color = {1.0f, 1.0f, 1.0f};
            settings.volumeSize = {6.0f, 6.0f, 6.0f};
            settings.driftSpeed = settings.turbulence = 0.0f;
            scene.getSettings().staticLighting.probeVolume = grid;
        };
    };
    ProbeRender lit, plain;
    renderProbeScene(dust(true), lit);
    if (HasFatalFailure())
        return;
    renderProbeScene(dust(false), plain);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(lit.probesLoaded);
    EXPECT_FALSE(plain.probesLoaded);
    ProbeRender gridOnly, neither;
    renderProbeScene(nullptr, gridOnly);
    if (HasFatalFailure())
        return;
    renderProbeScene([](Scene& scene) { scene.getSettings().staticLighting.probeVolume = false; }, neither);
    if (HasFatalFailure())
        return;
    EXPECT_GT(redPixels(lit.picture), redPixels(gridOnly.picture) + 200) << "red dust around the camera";
    EXPECT_LE(redPixels(plain.picture), redPixels(neither.picture)) << "white dust adds no red";
}
