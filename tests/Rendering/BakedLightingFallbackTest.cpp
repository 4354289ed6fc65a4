// A baked floor in the game view. Its atlas, as the offline baker writes it (stamped, texel row 0 last in the
// file), lights it; a lightmap, probe file or reflection panorama that cannot be read gives one line naming
// the file and its fault, and the frame lights the scene in real time, as without a bake.
#include "Assets/Images/HdrImage.h"
#include "Core/Log.h"
#include "Rendering/DebugRenderer.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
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
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"
#include "Support/ExrFiles.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBakedViewSize = 64;
// The floor as the camera sees it: below the middle of the picture.
constexpr uint32_t kFloorX = 32, kFloorY = 52;

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A version 3 probe file of one probe lit grey on every face.
std::string oneProbeGrid()
{
    std::string bytes = "SPRB";
    const auto word = [&](const void* value) { bytes.append(static_cast<const char*>(value), 4); };
    const uint32_t header[4] = {3, 1, 1, 1};
    for (const uint32_t& v : header)
        word(&v);
    const float bounds[6] = {-5, 0, -5, 5, 5, 5};
    for (const float& v : bounds)
        word(&v);
    std::vector<float> record(60, 0.0f);
    for (int face = 0; face < 6; ++face)
        record[size_t(face) * 4] = record[size_t(face) * 4 + 1] = record[size_t(face) * 4 + 2] = 0.2f;
    record[51] = 1.0f; // valid
    for (const float& v : record)
        word(&v);
    return bytes;
}

/// A 64 x 64 game view of a white floor under a static sun, with the static-lighting data a bake leaves: its
/// lightmap is the lowest quarter of `atlas` (v < 0.25).
struct BakedFloor {
    BakedFloor()
    {
        {
            LogCapture quiet;
            started = renderer.initialize(nullptr);
        }
        if (started)
            renderer.getDebugRenderer()->setGridEnabled(false);
        Entity* cameraEntity = scene.createEntity("Main Camera");
        camera = cameraEntity->addComponent<Camera>();
        camera->setAspectRatio(1.0f);
        cameraEntity->getTransform()->setLocalPosition({0.0f, 1.5f, 4.0f});
        Entity* floorEntity = scene.createEntity("Floor");
        auto material = std::make_shared<Material>("Floor");
        material->albedo = {1.0f, 1.0f, 1.0f, 1.0f};
        floor = floorEntity->addComponent<MeshRenderer>();
        floor->setMesh(Mesh::CreatePlane(10.0f, 10.0f, 1, 1));
        floor->setMaterial(std::move(material));
        StaticLightingData data = floor->getStaticLighting();
        data.staticGeometry = true;
        data.lightmapIndex = 0;
        data.lightmapScaleOffset = {1.0f, 0.25f, 0.0f, 0.0f};
        data.lightmap = atlas.string();
        floor->setStaticLighting(data);
        Entity* sunEntity = scene.createEntity("Sun");
        sunEntity->getTransform()->setRotation(Math::Quaternion::FromAxisAngle(Math::Vector3::UnitX, -0.9f));
        Light* sun = sunEntity->addComponent<Light>();
        sun->type = Light::Type::Directional;
        sun->contributeToStaticBake = true;
        sun->intensity = 3.0f;
        writeAtlas(atlas, 4.0f, 0.02f);
        writeText(probes, oneProbeGrid());
        writeAtlas(panorama, 0.02f, 0.02f);
        writeText(reflections,
            R"({"magic": "SOLVARIN_REFLECTION_PROBES", "version": 1, "captures": [{"position": [0, 1, 0],
            "boundsMin": [-5, 0, -5], "boundsMax": [5, 5, 5], "source": "panorama.exr"}]})");
        bake(false);
    }

    ~BakedFloor()
    {
        LogCapture quiet;
        renderer.shutdown();
    }

    /// An offline baker's EXR of 8 x 8 texels: rows 4 to 7 `upper`, rows 0 to 3 (v < 0.5) `lower`; the file
    /// holds row 7 first.
    static void writeAtlas(const fs::path& path, float upper, float lower)
    {
        std::vector<float> rgba;
        for (int fileRow = 0; fileRow < 8; ++fileRow)
            for (int x = 0; x < 8; ++x) {
                const float value = fileRow < 4 ? upper : lower;
                rgba.insert(rgba.end(), {value, value, value, 1.0f});
            }
        ExrFiles::write(path.string(), {rgba.data(), 8, 8}, Imf::ZIP_COMPRESSION, Imf::FLOAT,
            {{HdrImage::kBakerAttribute, "Cycles 5.3.0"}});
    }

    /// The scene's settings as a bake leaves them, or as before any bake.
    void bake(bool baked)
    {
        SceneStaticLightingSettings& s = scene.getSettings().staticLighting;
        s.enabled = baked;
        s.bakeDirectLighting = true;
        s.lastBakeHash = baked ? "cycles_5_3_hdr_gi_directional_shadowmask_probe_reflections_v21" : "";
        s.probeVolume = baked;
        s.probeDataPath = baked ? probes.string() : "";
        s.localReflectionProbes = baked;
        s.reflectionProbeDataPath = baked ? reflections.string() : "";
    }

    /// The picture after two frames, four bytes a pixel, with the failure lines they printed.
    std::vector<uint8_t> draw(std::string* errors = nullptr)
    {
        LogCapture capture;
        std::vector<uint8_t> picture = SolvarinTest::renderGameView(renderer, layer, scene, camera, kBakedViewSize);
        if (errors)
            *errors = capture.errors();
        return picture;
    }

    /// The floor's green channel.
    static int floorLevel(const std::vector<uint8_t>& picture)
    {
        return picture[(size_t(kFloorY) * kBakedViewSize + kFloorX) * 4 + 1];
    }

    ScopedUnsetEnv switches {"SOLVARIN_DISABLE_PROBE_LIGHTING", "SOLVARIN_DISABLE_LOCAL_REFLECTION_PROBES",
        "SOLVARIN_RAW_LIGHTMAP_OVERRIDE_PATH"};
    TempFolder folder;
    const fs::path atlas = folder / "Floor_atlas_000_light.exr";
    const fs::path probes = folder / "Floor_probes.bin";
    const fs::path reflections = folder / "Floor_reflection_probes.json";
    const fs::path panorama = folder / "panorama.exr";
    Renderer renderer;
    Scene scene {"Baked"};
    Camera* camera = nullptr;
    MeshRenderer* floor = nullptr;
    RenderSurfaceLayer layer;
    bool started = false;
};

TEST(BakedLightingFallback, TheBakersAtlasLightsTheFloorWithItsLowerRows)
{
    BakedFloor f;
    ASSERT_TRUE(f.started);
    const std::vector<uint8_t> realTime = f.draw();
    f.bake(true);
    std::string errors;
    const std::vector<uint8_t> baked = f.draw(&errors);
    EXPECT_EQ(errors, "");
    // The sun lights the unbaked floor; baked, the atlas's dim lowest rows do (its upper rows are bright).
    EXPECT_GT(BakedFloor::floorLevel(realTime), 100);
    EXPECT_LT(BakedFloor::floorLevel(baked), 60) << "the floor took the atlas's upper rows, or the sun";
    EXPECT_TRUE(f.renderer.staticLighting().probeVolume().reflectionProbeTexture);
}

TEST(BakedLightingFallback, AnUnreadableBakedFileLightsTheSceneInRealTimeAfterOneLine)
{
    struct Case {
        const char* name;
        const char* file; // "atlas", "probes" or "panorama"
        std::string content; // empty: the file is removed
        std::string reason; // empty: any reason the decoder gives
    };
    const std::vector<Case> cases {
        {"missing atlas", "atlas", "", "no such file"},
        {"atlas of text", "atlas", "not an image", "not an OpenEXR file"},
        {"truncated atlas", "atlas", "*", ""},
        {"truncated probe file", "probes", "SPRB\x03", "invalid header"},
        {"missing panorama", "panorama", "", "no such file"},
        {"truncated panorama", "panorama", "*", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BakedFloor f;
        ASSERT_TRUE(f.started);
        const std::vector<uint8_t> realTime = f.draw();
        const fs::path file = std::string(c.file) == "atlas" ? f.atlas : std::string(c.file) == "probes" ? f.probes : f.panorama;
        if (c.content.empty())
            fs::remove(file);
        else if (c.content == "*")
            writeText(file, fileText(file).substr(0, fs::file_size(file) / 2));
        else
            writeText(file, c.content);
        f.bake(true);
        std::string errors;
        const std::vector<uint8_t> fallback = f.draw(&errors);
        const std::string prefix = "[StaticLighting] Cannot read baked lighting " + file.string() + ": ";
        const std::string suffix = "; the scene is lit in real time\n";
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        ASSERT_GT(errors.size(), prefix.size() + suffix.size()) << errors;
        EXPECT_EQ(errors.substr(0, prefix.size()), prefix) << errors;
        EXPECT_EQ(errors.substr(errors.size() - suffix.size()), suffix) << errors;
        if (!c.reason.empty()) {
            EXPECT_EQ(errors, prefix + c.reason + suffix);
        }
        // Lit as the scene without its bake, pixel for pixel.
        ASSERT_EQ(fallback.size(), realTime.size());
        int largest = 0;
        for (size_t i = 0; i < fallback.size(); ++i)
            largest = std::max(largest, std::abs(int(fallback[i]) - int(realTime[i])));
        EXPECT_LE(largest, 2);
        EXPECT_FALSE(f.renderer.staticLighting().probeVolume().probeVolumeBuffer);
        // Later frames say nothing more, and do not try the file again.
        std::string later;
        f.draw(&later);
        EXPECT_EQ(later, "");
    }
}

} // namespace
