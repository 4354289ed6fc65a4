/*
 * Checks the path from a scene to the contract on disk. GatherStaticRenderers picks the renderers,
 * and BuildDirectSceneContract groups their triangles by lightmap, writes binary payloads and a
 * JSON document, and fills the target meshes and material ids. WriteCyclesSceneContract is tested
 * for the hash and counts it adds. Most tests build a small scene from BakeFixture, run it through
 * the local build helper and compare the parsed document with the files beside it.
 */
#include "Baking/CyclesSceneContract.h"

#include "Baking/BakePayloadFiles.h"
#include "BakeSceneFixture.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/SceneSettings.h"
#include "Support/NonFinite.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using namespace Solvarin;
using Math::Vector3;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using Solvarin::Testing::kNaN;

MeshRenderer* rendererOf(Entity* entity)
{
    return entity->getComponent<MeshRenderer>();
}

// Starts from the renderer's present data, so fields not passed in, such as staticGeometry and
// sections, keep their values.
void setLighting(Entity* entity, int32_t lightmapIndex, bool contributeGI = true, bool receiveGI = true)
{
    StaticLightingData data = rendererOf(entity)->getStaticLighting();
    data.lightmapIndex = lightmapIndex;
    data.contributeGI = contributeGI;
    data.receiveGI = receiveGI;
    rendererOf(entity)->setStaticLighting(data);
}

// When ok is false, document stays null, but path and error can still be filled and are checked by
// the failure tests.
struct Written {
    bool ok = false;
    std::string error;
    CyclesTargetMeshes targets;
    CyclesTargetMaterialIds ids;
    fs::path path;
    CyclesSceneContractCounts counts;
    json document;
};

Written build(Scene& scene, const fs::path& root)
{
    Written w;
    w.ok = BuildDirectSceneContract(
        &scene, GatherStaticRenderers(&scene), root, w.targets, w.ids, w.path, w.error, &w.counts);
    if (w.ok)
        w.document = json::parse(ReadTextFile(w.path));
    return w;
}

// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble.
// Bytes beyond the last whole float are dropped by the division.
std::vector<float> floatsOf(const fs::path& path)
{
    const std::string bytes = ReadTextFile(path);
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

} // namespace

TEST(CyclesSceneContract, GathersOnlyStaticRenderersThatTakePart)
{
    Scene scene("Gather");
    Entity* kept = BakeFixture::addFloor(scene, 0);
    // Contributes no GI but has a lightmap to receive into, so it is kept. The unlit floor below
    // differs in having index -1: it neither gives nor receives, and is left out.
    Entity* receiverOnly = BakeFixture::addFloor(scene, 1);
    setLighting(receiverOnly, 1, false, true);
    Entity* unlit = BakeFixture::addFloor(scene, -1);
    setLighting(unlit, -1, false, true);
    Entity* dynamic = BakeFixture::addFloor(scene, 0);
    StaticLightingData moving = rendererOf(dynamic)->getStaticLighting();
    moving.staticGeometry = false;
    rendererOf(dynamic)->setStaticLighting(moving);
    Entity* parent = scene.createEntity("Parent");
    Entity* child = BakeFixture::addFloor(scene, 0);
    child->getTransform()->setParent(parent->getTransform());
    // Switches off the parent alone. The child is still active itself, so it is dropped because of
    // its parent's state.
    parent->setActive(false);
    Entity* editorOnly = BakeFixture::addFloor(scene, 0);
    editorOnly->setEditorOnly(true);
    Entity* decal = BakeFixture::addFloor(scene, 0);
    decal->addComponent<Decal>();
    Entity* pointless = BakeFixture::addFloor(scene, 0);
    // Two indices cannot form a triangle.
    rendererOf(pointless)->getMesh()->setIndices({0, 1});
    kept->getTransform()->setLocalPosition({0, 2, 0});

    const std::vector<ExportRenderer> gathered = GatherStaticRenderers(&scene);
    ASSERT_EQ(gathered.size(), 2u);
    EXPECT_EQ(gathered[0].entity, kept);
    EXPECT_EQ(gathered[1].entity, receiverOnly);
    // Element 13 is the y translation, so the matrix is stored column by column; the 2 comes from
    // the local position set above.
    EXPECT_EQ(gathered[0].world.m[13], 2.0f);
    EXPECT_EQ(gathered[0].mesh, rendererOf(kept)->getMesh());
    EXPECT_TRUE(GatherStaticRenderers(nullptr).empty());
}

TEST(CyclesSceneContract, DocumentCarriesItsKeysInByteOrderWithTwoSpaces)
{
    TempFolder folder;
    Scene scene("Contract");
    BakeFixture::addFloor(scene, 0);
    scene.getSettings().staticLighting.bakeEmissiveLighting = true;
    // The exported ambient is the colour times both intensities: 0.5 * 0.5 = 0.25, so (0.5, 1, 2)
    // becomes (0.125, 0.25, 0.5).
    scene.getSettings().environment.ambientColor = {0.5f, 1.0f, 2.0f};
    scene.getSettings().environment.ambientIntensity = 0.5f;
    scene.getSettings().environment.indirectDiffuseIntensity = 0.5f;
    const Written w = build(scene, folder.path() / ".cycles");
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(w.path, folder.path() / ".cycles/scene_contract.json");

    const std::string text = ReadTextFile(w.path);
    // nlohmann::json keeps object keys sorted, so dumping the parsed document gives sorted keys
    // whatever the file's order was. The equality with the raw text is what proves the order, the
    // indent of two and the lack of a trailing newline in the file itself.
    EXPECT_EQ(text, w.document.dump(2));
    EXPECT_EQ(text.substr(0, 17), "{\n  \"ambient\": [\n");
    std::vector<std::string> keys;
    for (const auto& [key, value] : w.document.items())
        keys.push_back(key);
    EXPECT_EQ(keys,
        (std::vector<std::string> {"ambient", "bakeEmissiveLighting", "colorSpace", "coordinateSystem",
            "lightEnergyModel", "lights", "magic", "materials", "occluders", "rangeFalloff", "version"}));
    EXPECT_EQ(w.document["magic"], "SOLVARIN_CYCLES_SCENE");
    EXPECT_EQ(w.document["version"], 3);
    EXPECT_EQ(w.document["coordinateSystem"], "right_handed_y_up_world_space");
    EXPECT_EQ(w.document["colorSpace"], "linear_rec709");
    EXPECT_EQ(w.document["lightEnergyModel"], "cycles_normalized_flux_v2");
    EXPECT_EQ(w.document["rangeFalloff"], "inverse_square_smooth_cutoff_v1");
    EXPECT_EQ(w.document["bakeEmissiveLighting"], true);
    EXPECT_EQ(w.document["ambient"], json({0.125, 0.25, 0.5}));
    // Default record first, then the floor's material.
    ASSERT_EQ(w.document["materials"].size(), 2u);
    EXPECT_EQ(w.document["materials"][0]["name"], "Solvarin Default");
    EXPECT_EQ(w.document["materials"][1]["name"], "Floor");
    EXPECT_EQ(w.counts.materials, 2u);
    EXPECT_EQ(w.counts.occluders, 1u);

    // A NaN ambient product counts as 0.
    scene.getSettings().environment.ambientIntensity = kNaN;
    const Written dark = build(scene, folder.path() / ".cycles");
    ASSERT_TRUE(dark.ok);
    EXPECT_EQ(dark.document["ambient"], json({0.0, 0.0, 0.0}));
}

TEST(CyclesSceneContract, OccludersAndTargetsFollowLightmapsAndSections)
{
    TempFolder folder;
    Scene scene("Groups");
    Entity* atlasTwo = BakeFixture::addFloor(scene, 2);
    Entity* unmapped = BakeFixture::addFloor(scene, -1);
    rendererOf(unmapped)->setMaterial(nullptr);
    Entity* sectioned = BakeFixture::addFloor(scene, 0);
    StaticLightingData data = rendererOf(sectioned)->getStaticLighting();
    // The sections stand in for the renderer's own lightmap entry. The floor has six indices, but
    // atlas 0 gets just the three from index 3 on, which is one triangle. The negative section
    // adds nothing to the unmapped group either, whose payloads below hold one floor's six
    // indices.
    StaticLightingSection first, empty, negative;
    first.indexStart = 3;
    first.indexCount = 3;
    first.lightmapIndex = 0;
    first.lightmapScaleOffset = {0.5f, 0.5f, 0.25f, 0.0f};
    empty.lightmapIndex = 1;
    empty.indexCount = 0;
    negative.lightmapIndex = -1;
    negative.indexCount = 3;
    data.sections = {first, empty, negative};
    rendererOf(sectioned)->setStaticLighting(data);
    (void)atlasTwo;

    const Written w = build(scene, folder.path());
    ASSERT_TRUE(w.ok) << w.error;
    const json& occluders = w.document["occluders"];
    // Groups come out in ascending order, -1, 0, 2, although the floor for atlas 2 was added
    // first.
    ASSERT_EQ(occluders.size(), 3u);
    EXPECT_EQ(occluders[0]["group"], -1);
    EXPECT_EQ(occluders[0]["positions"], "occluder_unmapped_positions.f32");
    EXPECT_EQ(occluders[1]["group"], 0);
    EXPECT_EQ(occluders[1]["triangleCount"], 1);
    EXPECT_EQ(occluders[2]["group"], 2);
    EXPECT_EQ(occluders[2]["indices"], "occluder_atlas_2_indices.u32");
    EXPECT_FALSE(fs::exists(folder.path() / "occluder_atlas_1_indices.u32"));

    // Targets: atlas 0 from the one section, atlas 2 from the plain renderer;
    // the unmapped one and the empty and negative sections give none.
    ASSERT_EQ(w.targets.size(), 2u);
    ASSERT_TRUE(w.targets.count(0) && w.targets.count(2));
    EXPECT_EQ(w.targets.at(0).indices.size(), 3u);
    EXPECT_EQ(w.targets.at(0).atlasUVs.size(), 3u);
    EXPECT_EQ(w.targets.at(2).indices.size(), 6u);
    // One id for each of the floor's two triangles. Id 0 is the default record, so the first
    // material met gets 1.
    EXPECT_EQ(w.ids.at(2), (std::vector<uint32_t> {1, 1}));

    // Each payload is as long as its record says and hashes as it records.
    const json& group = occluders[0];
    EXPECT_EQ(group["vertexCount"], 4);
    // Positions and normals are stored per vertex, 4 of 12 bytes each. Surface UVs are stored per
    // triangle corner, 6 of 8 bytes, and material ids per triangle, 2 of 4 bytes.
    const std::pair<const char*, size_t> files[] = {{"positions", 4 * 12}, {"normals", 4 * 12},
        {"surfaceUVs", 6 * 8}, {"indices", 6 * 4}, {"materialIds", 2 * 4}};
    for (const auto& [key, bytes] : files) {
        SCOPED_TRACE(key);
        const fs::path file = folder.path() / group[key].get<std::string>();
        EXPECT_EQ(fs::file_size(file), bytes);
        EXPECT_EQ(group["payloadHashes"][key], FilePayloadHash(file));
    }
    // No material gives id 0, the default record.
    const std::string ids = ReadTextFile(folder.path() / "occluder_unmapped_materials.u32");
    EXPECT_EQ(ids, std::string(8, '\0'));
    const std::vector<float> uvs = floatsOf(folder.path() / "occluder_unmapped_surface_uvs.f32");
    EXPECT_EQ(uvs.size(), 12u);
}

TEST(CyclesSceneContract, LightRecordsAreClampedAndFiltered)
{
    TempFolder folder;
    Scene scene("Lights");
    BakeFixture::addFloor(scene, 0);
    Light* spot = BakeFixture::addLight(scene, Light::Type::Spot, 1, {1, 2, 3});
    spot->getEntity()->setName("Spot");
    // The inner angle is wider than the outer one, which would make the soft edge negative;
    // spotSmooth is expected at its lower limit of 0.001 instead. The NaN range falls back to 10.
    spot->spotAngle = 40.0f;
    spot->innerSpotAngle = 60.0f;
    spot->range = kNaN;
    spot->intensityUnit = 3;
    Light* open = BakeFixture::addLight(scene, Light::Type::Spot, 1);
    // With no inner cone the whole spot is soft edge, so spotSmooth reaches 1. The negative
    // intensity is raised to 0.
    open->innerSpotAngle = 0.0f;
    open->intensity = -4.0f;
    Light* sun = BakeFixture::addLight(scene, Light::Type::Directional, 0);
    // The NaN radius is replaced by 0.00918. The suppressed sun keeps its place in the list but is
    // written with intensity 0.
    sun->sourceRadius = kNaN;
    sun->runtimeSuppressed = true;
    BakeFixture::addLight(scene, Light::Type::Point, 2);
    BakeFixture::addLight(scene, static_cast<Light::Type>(5), 1);
    BakeFixture::addLight(scene, Light::Type::Point, 1)->contributeToStaticBake = false;
    Entity* parent = scene.createEntity("Off");
    BakeFixture::addLight(scene, Light::Type::Point, 1)->getEntity()->getTransform()->setParent(
        parent->getTransform());
    parent->setActive(false);

    const Written w = build(scene, folder.path());
    ASSERT_TRUE(w.ok) << w.error;
    const json& lights = w.document["lights"];
    // Seven lights were added. The point light added with 2, the one with type value 5, the one
    // that opts out of the static bake and the one under an inactive parent are dropped.
    ASSERT_EQ(lights.size(), 3u);
    EXPECT_EQ(w.counts.lights, 3u);
    for (const json& light : lights)
        EXPECT_EQ(light.size(), 14u);

    const json& s = lights[0];
    EXPECT_EQ(s["name"], "Spot");
    EXPECT_EQ(s["type"], "spot");
    EXPECT_EQ(s["position"], json({1.0, 2.0, 3.0}));
    EXPECT_NEAR(s["direction"][1].get<double>(), -1.0, 1e-6);
    // The full 40 degree cone in radians, about 0.698, and not the half angle.
    EXPECT_NEAR(s["spotAngle"].get<double>(), 40.0 * 0.017453292, 1e-6);
    EXPECT_NEAR(s["spotSmooth"].get<double>(), 0.001, 1e-7);
    EXPECT_EQ(s["range"], 10.0);
    EXPECT_EQ(s["intensityUnit"], "candelas");
    // The frame shows a white surface facing intensity 2 at brightness 2; Cycles needs 2 pi for that.
    EXPECT_NEAR(s["intensity"].get<double>(), 2.0 * 3.14159265, 1e-5);
    EXPECT_EQ(s["normalize"], true);
    EXPECT_EQ(lights[1]["spotSmooth"], 1.0);
    EXPECT_EQ(lights[1]["intensity"], 0.0);
    EXPECT_EQ(lights[2]["type"], "sun");
    EXPECT_EQ(lights[2]["intensity"], 0.0);
    EXPECT_NEAR(lights[2]["sourceRadius"].get<double>(), 0.00918, 1e-7);
    EXPECT_EQ(lights[2]["intensityUnit"], "unitless");
}

TEST(CyclesSceneContract, TheDayNightSunIsBakedWhereTheFrameAimsIt)
{
    TempFolder folder;
    Scene scene("Day");
    BakeFixture::addFloor(scene, 0);
    BakeFixture::addLight(scene, Light::Type::Directional, 0); // stored pointing straight down
    // A reference into the scene's own settings, so the change made in each pass is seen by the
    // next build.
    SceneEnvironmentSettings& environment = scene.getSettings().environment;
    environment.sunAzimuthDegrees = 90.0f;
    environment.timeOfDayHours = 9.0f; // the sun 45 degrees up towards +x
    for (const bool cycle : {false, true}) {
        SCOPED_TRACE(cycle);
        environment.dayNightCycle = cycle;
        const Written w = build(scene, folder.path());
        ASSERT_TRUE(w.ok) << w.error;
        const json& direction = w.document["lights"][0]["direction"];
        // The direction is the way the light travels, so it points away from the sun: 45 degrees
        // up towards +x gives (-0.7071, -0.7071, 0). With the cycle off, the stored (0, -1, 0) is
        // kept.
        const double expected[3] = {cycle ? -0.70710678 : 0.0, cycle ? -0.70710678 : -1.0, 0.0};
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(direction[i].get<double>(), expected[i], 1e-5) << i;
    }
    // This static pointer outlives the scene, so it is cleared to keep later tests from reaching a
    // light that no longer exists.
    Light::s_MainLight = nullptr;
}

TEST(CyclesSceneContract, FailuresNameTheirGroupOrTexture)
{
    TempFolder folder;
    Scene scene("Broken");
    Entity* floor = BakeFixture::addFloor(scene, 3);
    auto mesh = rendererOf(floor)->getMesh();
    std::vector<Vertex> vertices = mesh->vertices;
    // One bad coordinate in one vertex is enough to fail the whole build; the error names the
    // group, here atlas 3.
    vertices[1].position.x = kNaN;
    mesh->setVertices(vertices);
    Written w = build(scene, folder.path());
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.error, "Non-finite position in direct Cycles mesh occluder_atlas_3");
    // The path is filled in even on failure, so a caller must go by ok and not by the path being
    // set.
    EXPECT_EQ(w.path, folder.path() / "scene_contract.json");
    EXPECT_FALSE(fs::exists(w.path));

    Scene textured("Textured");
    Entity* crate = BakeFixture::addFloor(textured, 0);
    writeFile(folder / "bad.png", "garbage");
    auto material = std::make_shared<Material>("Crate");
    material->albedoTexture = std::make_shared<Texture2D>();
    material->albedoTexture->path = folder / "bad.png";
    rendererOf(crate)->setMaterial(material);
    w = build(textured, folder.path() / "textured");
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.error,
        "Cycles cannot decode material texture; refusing a silent black fallback: " + (folder / "bad.png"));

    // A name the JSON text cannot hold fails the write instead of escaping as an exception.
    Scene named("Named");
    BakeFixture::addFloor(named, 0);
    // The byte 0xff can never occur in valid UTF-8, and nlohmann::json throws on such a string
    // when it dumps the text. The build has to turn that into its ordinary false result with an
    // error.
    BakeFixture::addLight(named, Light::Type::Point, 1)->getEntity()->setName("Lamp \xff");
    w = build(named, folder.path() / "named");
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.error, "Unable to write direct Cycles scene contract");
    EXPECT_FALSE(fs::exists(folder.path() / "named/scene_contract.json"));
}

TEST(CyclesSceneContract, WrittenContractIsHashedAndCounted)
{
    TempFolder folder;
    Scene scene("Summary");
    BakeFixture::addFloor(scene, 0);
    BakeFixture::addFloor(scene, 1);
    BakeFixture::addLight(scene, Light::Type::Point, 1);
    CyclesSceneContract contract;
    std::string error;
    ASSERT_TRUE(WriteCyclesSceneContract(&scene, GatherStaticRenderers(&scene), folder.path(), contract, error));
    EXPECT_EQ(contract.hash, FilePayloadHash(folder.path() / "scene_contract.json"));
    // The default record plus one for each floor: the two floors' materials are counted
    // separately.
    EXPECT_EQ(contract.counts.materials, 3u);
    EXPECT_EQ(contract.counts.occluders, 2u);
    EXPECT_EQ(contract.counts.lights, 1u);
    EXPECT_EQ(contract.atlasTriangleCounts, (std::map<int32_t, uint32_t> {{0, 2}, {1, 2}}));

    // The same scene writes the same bytes.
    const std::string before = ReadTextFile(contract.path);
    CyclesSceneContract again;
    ASSERT_TRUE(WriteCyclesSceneContract(&scene, GatherStaticRenderers(&scene), folder.path(), again, error));
    EXPECT_EQ(ReadTextFile(again.path), before);
    EXPECT_EQ(again.hash, contract.hash);
}
