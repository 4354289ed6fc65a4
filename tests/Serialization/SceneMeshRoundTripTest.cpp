// Scenes with primitive, inline and model meshes, their materials and baked
// lighting, saved and loaded through the serializer's entry points.
#include "Support/AssetProjectFixture.h"
#include "Core/Files/FileBytes.h"
#include "Core/Log.h"

#include "Scene/Entity.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/ModelMeshReference.h"
#include "Scene/Components/Meshes/PrimitiveMesh.h"
#include "Scene/Scene.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializer.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace Solvarin;
using json = nlohmann::json;

namespace {

// The colour, roughness and metallic values used here are binary fractions that a float holds
// exactly, so the tests can compare them with EXPECT_EQ after a trip through text or MessagePack.
// expectCommon repeats the metallic 0.75 as a literal, so the two must change together.
std::shared_ptr<Material> paint(const std::string& name, float roughness)
{
    auto material = Material::CreateDefault();
    material->name = name;
    material->albedo = {0.5f, 0.25f, 0.125f, 1.0f};
    material->roughness = roughness;
    material->metallic = 0.75f;
    return material;
}

// The factory cube with lightmap UVs and one seam vertex split off, as a
// lightmapper leaves it: 25 vertices referring back to the cube's 24.
std::shared_ptr<Mesh> splitLightmappedCube()
{
    const auto cube = Mesh::CreateCube(1.0f);
    std::vector<Vertex> vertices = cube->vertices;
    // The copy of vertex 0 lands at index 24, the first index past the cube's own 24 vertices; the
    // xref loop and the index edit below both rely on that number.
    vertices.push_back(cube->vertices[0]);
    std::vector<uint32_t> xrefs;
    for (uint32_t i = 0; i < vertices.size(); ++i) {
        // Steps of 1/32 are exact in a float and give each vertex its own UV: vertex 0 gets (0, 1)
        // and its copy, vertex 24, gets (0.75, 0.25). Swapped or merged vertices therefore show up
        // in a comparison.
        vertices[i].uv1 = {0.03125f * float(i), 1.0f - 0.03125f * float(i)};
        xrefs.push_back(i < 24 ? i : 0);
    }
    std::vector<uint32_t> indices = cube->indices;
    // Only the first corner of the first triangle moves to the split vertex. Without this edit no
    // index would be certain to use vertex 24, and the mesh would not show a seam.
    indices[0] = 24;
    auto mesh = std::make_shared<Mesh>();
    mesh->hasExplicitLightmapUVs = true;
    mesh->setName(cube->name);
    mesh->setVertices(std::move(vertices));
    mesh->setIndices(std::move(indices));
    // One submesh spans all 36 indices, the 12 triangles of a cube. The lighting section that
    // SetUp gives the platform has the same count, so it covers this submesh whole.
    mesh->setSubmeshes({{0, 36, 0}});
    mesh->sourceVertexIndices = std::move(xrefs);
    return mesh;
}

// Two quads (12 indices) with their own lightmap UVs.
std::shared_ptr<Mesh> rockMesh()
{
    std::vector<Vertex> vertices;
    for (int i = 0; i < 6; ++i) {
        Vertex v {};
        // The six points form a grid three wide and two high, with a height that grows by index: i
        // = 4 gives (1, 1, 1).
        v.position = {float(i % 3), float(i / 3), 0.25f * float(i)};
        v.normal = {0.0f, 0.0f, 1.0f};
        v.uv0 = {float(i % 3) * 0.5f, float(i / 3)};
        // Unlike the cube's UVs, multiples of 0.1 have no exact binary form. The JSON test still
        // compares them with EXPECT_EQ, so the saved form must bring back the same float and not a
        // rounded one.
        v.uv1 = {0.1f * float(i), 0.9f - 0.1f * float(i)};
        v.color = {1.0f, 1.0f, 1.0f, 1.0f};
        vertices.push_back(v);
    }
    auto mesh = std::make_shared<Mesh>();
    mesh->hasExplicitLightmapUVs = true;
    mesh->setName("Rock");
    mesh->setVertices(std::move(vertices));
    // The first six indices are the left quad and the last six the right one. SetUp builds the
    // reduced copy from the left quad alone.
    mesh->setIndices({0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4});
    return mesh;
}

// Makes lighting with one section that starts at the first index and covers indexCount indices.
// Callers choose whether it spans the mesh: 36 for the platform and 12 for the rock are whole
// meshes, while 3 on the statue is one of its two triangles. The map paths are only names put into
// the data; nothing is written to disk here.
StaticLightingData baked(const std::string& project, uint32_t indexCount)
{
    StaticLightingData d;
    d.staticGeometry = true;
    d.lightmapScale = 2.0f;
    d.generatedLightmapUVs = true;
    d.generatedLightmapUVVersion = 2;
    d.lightmapIndex = 0;
    d.lightmapScaleOffset = {0.5f, 0.5f, 0.25f, 0.0f};
    d.lightmap = project + "/Library/BakedLighting/Level_0.exr";
    d.shadowmask = project + "/Library/BakedLighting/Level_mask_0.png";
    StaticLightingSection section;
    section.indexCount = indexCount;
    section.lightmapIndex = 0;
    // Differs from the whole-mesh scale and offset above, so a loader that mixed up the two would
    // fail the equality checks.
    section.lightmapScaleOffset = {0.25f, 0.25f, 0.5f, 0.5f};
    section.lightmap = d.lightmap;
    d.sections = {section};
    return d;
}

json readJson(const std::string& path, bool binary)
{
    std::vector<uint8_t> bytes;
    ReadDiskFileBytes(path, bytes);
    // Cooked scenes are read as MessagePack and .sscene files as JSON text. Malformed bytes make
    // either parser throw, which ends the test as a failure.
    return binary ? json::from_msgpack(bytes) : json::parse(bytes);
}

// Returns a reference into the document, so the document must be a named object that outlives the
// result; passing a temporary would leave the reference dangling.
const json& componentsOfEntity(const json& document, const std::string& name)
{
    for (const json& entity : document["entities"])
        if (entity["name"] == name)
            return entity["components"];
    // Gives the failure path something valid to refer to. ADD_FAILURE does not stop the test, but
    // looking up a key in this null value throws, so the caller does not run on with made-up data.
    static const json none;
    ADD_FAILURE() << "no entity " << name;
    return none;
}

// Takes the first entity with the name, so the fixture's names must stay distinct. The result is
// null when no entity matches, and otherwise a pointer that is good only while the scene keeps the
// component.
MeshRenderer* rendererOf(Scene& scene, const std::string& name)
{
    for (const auto& entity : scene.getEntities())
        if (entity->getName() == name)
            return entity->getComponent<MeshRenderer>();
    return nullptr;
}

class SceneMeshRoundTrip : public AssetProjectTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, since the steps below write into the project folder.
        // A fatal assertion in SetUp makes GoogleTest skip the test body, so the tests may count
        // on all three meshes being there.
        AssetProjectTest::SetUp();
        // A unit square with texture coordinates, cut into two triangles that share corners 1 and
        // 3: six indices in all.
        writeFile(asset("Models/statue.obj"),
            "o Statue\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
            "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n");

        Entity* platform = scene.createEntity("Platform");
        // The platform has both a primitive component and an edited mesh. The JSON test expects
        // the cube to be rebuilt from the primitive and the split vertex and lightmap UVs to come
        // from the lighting data.
        platform->addComponent<PrimitiveMesh>();
        auto* floor = platform->addComponent<MeshRenderer>();
        floor->setMesh(splitLightmappedCube());
        floor->setMaterial(paint("Stone", 0.875f));
        floor->setStaticLighting(baked(project.path().string(), 36));
        std::vector<Math::Vector4> colors;
        // One colour per vertex, so the mesh must be set before this loop reads its size. With 25
        // vertices the last colour is (0.75, 0.5, 0.25, 1), and no two are alike.
        for (size_t i = 0; i < floor->getMesh()->vertices.size(); ++i)
            colors.push_back({0.03125f * float(i), 0.5f, 1.0f - 0.03125f * float(i), 1.0f});
        floor->setUseBakedVertexLighting(true);
        floor->setBakedVertexColors(colors);

        Entity* rock = scene.createEntity("Rock");
        auto* rockRenderer = rock->addComponent<MeshRenderer>();
        rockRenderer->setMesh(rockMesh());
        rockRenderer->setMaterial(paint("Moss", 0.25f));
        // Leaves a second slot without a material, to show that the slot count survives a save
        // even when a slot is empty.
        rockRenderer->setMaterial(1, nullptr);
        rockRenderer->setStaticLighting(baked(project.path().string(), 12));
        rockRenderer->setRenderSimplification(0.5f, 0.001f);
        // A reduced copy as a load of a large mesh would have made it.
        auto reduced = std::make_shared<Mesh>();
        reduced->hasExplicitLightmapUVs = true;
        reduced->setVertices(rockRenderer->getMesh()->vertices);
        reduced->setIndices({0, 1, 4, 0, 4, 3});
        // The single range covers all six indices of the copy, half of the rock's twelve, in line
        // with the ratio of 0.5 set above. The cooked test finds it again as [[0, 6]].
        ASSERT_TRUE(rockRenderer->setPreparedRenderMesh(reduced, {{0, 6}}));

        ASSERT_TRUE(SceneCommands::importModel(&scene, asset("Models/statue.obj"), {}, "Statue"));
        for (const auto& entity : scene.getEntities())
            if (entity->getComponent<ModelMeshReference>()) {
                // The mesh entity is found by its component, so the set-up does not depend on the
                // name the importer gives it. The fixed name is what rendererOf and
                // componentsOfEntity look for later.
                entity->setName("StatueMesh");
                entity->getComponent<MeshRenderer>()->setMaterial(paint("Bronze", 0.5f));
            }
        ASSERT_TRUE(rendererOf(scene, "StatueMesh"));
    }

    // What both forms must bring back exactly.
    void expectCommon(Scene& loaded)
    {
        // The first element is spelled as a std::pair so that the list's type can be deduced; the
        // plain braces after it then convert to that type.
        for (const auto& [name, material] :
            {std::pair {"Platform", "Stone"}, {"Rock", "Moss"}, {"StatueMesh", "Bronze"}}) {
            SCOPED_TRACE(name);
            const MeshRenderer* before = rendererOf(scene, name);
            const MeshRenderer* after = rendererOf(loaded, name);
            // A fatal assertion leaves only this helper, not the test that called it, so the
            // caller's own checks still run afterwards.
            ASSERT_TRUE(after && after->getMesh());
            // Compares only the number of indices, because a cooked mesh file may put triangles in
            // another order. Tests that need the exact order compare the index lists themselves.
            EXPECT_EQ(after->getMesh()->indices.size(), before->getMesh()->indices.size());
            EXPECT_EQ(after->getMaterials().size(), before->getMaterials().size());
            const auto back = after->getMaterial(0);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->name, material);
            EXPECT_EQ(back->albedo, before->getMaterial(0)->albedo);
            EXPECT_EQ(back->roughness, before->getMaterial(0)->roughness);
            EXPECT_EQ(back->metallic, 0.75f);
        }
        // An empty slot reads as a material from an empty record.
        EXPECT_EQ(rendererOf(loaded, "Rock")->getMaterials().size(), 2u);
    }

    // GoogleTest builds a new fixture for each test, so a test may change this scene, as the last
    // one does with the statue's lighting, without affecting the others.
    Scene scene {"Level"};
};

TEST_F(SceneMeshRoundTrip, JsonSceneRebuildsPrimitivesAndModelsAndKeepsMeshesBesideIt)
{
    const std::string path = project / "Scenes/Level.sscene";
    ASSERT_TRUE(SceneSerializer::SaveScene(&scene, path));

    const json document = readJson(path, false);
    const json& platform = componentsOfEntity(document, "Platform")["MeshRenderer"];
    EXPECT_FALSE(platform.contains("mesh") || platform.contains("meshRef"));
    EXPECT_TRUE(platform["staticLighting"]["lightmapUVPayload"].is_string());
    EXPECT_FALSE(componentsOfEntity(document, "StatueMesh")["MeshRenderer"].contains("meshRef"));
    const json& rock = componentsOfEntity(document, "Rock")["MeshRenderer"];
    ASSERT_TRUE(rock["meshRef"].is_object());
    // In a JSON scene the reference is an object whose path starts at the project folder. The
    // cooked form is a plain string taken from the scene's own folder.
    EXPECT_TRUE(fs::exists(project / rock["meshRef"]["path"].get<std::string>()));
    EXPECT_FALSE(rock.contains("renderMesh") || rock.contains("renderMeshRef"));

    Scene loaded("Loaded");
    ASSERT_TRUE(SceneSerializer::LoadScene(&loaded, path));
    expectCommon(loaded);

    for (const char* name : {"Platform", "Rock"}) {
        SCOPED_TRACE(name);
        const MeshRenderer* before = rendererOf(scene, name);
        const MeshRenderer* after = rendererOf(loaded, name);
        EXPECT_TRUE(after->getStaticLighting() == before->getStaticLighting());
        // Lightmap UVs come back from the payload: in place for the rock, as
        // the split mesh rebuilt on the factory cube for the platform.
        const Mesh& a = *before->getMesh();
        const Mesh& b = *after->getMesh();
        // Fatal because the loop below indexes both lists. For the platform it also proves the
        // split: a bare factory cube would have 24 vertices, not 25.
        ASSERT_EQ(b.vertices.size(), a.vertices.size());
        for (size_t i = 0; i < a.vertices.size(); ++i) {
            EXPECT_EQ(b.vertices[i].position, a.vertices[i].position);
            EXPECT_EQ(b.vertices[i].uv1, a.vertices[i].uv1);
            EXPECT_EQ(b.vertices[i].color, a.vertices[i].color);
        }
        EXPECT_EQ(b.indices, a.indices);
        EXPECT_EQ(b.sourceVertexIndices, a.sourceVertexIndices);
    }
    // The small rock is not worth reducing at load; its stored copy is not in a JSON scene.
    EXPECT_FALSE(rendererOf(loaded, "Rock")->getPreparedRenderMesh());
    EXPECT_EQ(rendererOf(loaded, "StatueMesh")->getMesh()->vertices.size(),
        rendererOf(scene, "StatueMesh")->getMesh()->vertices.size());
}

// The lighting side files (UV payloads, the manifest) that cannot be written are warnings: the scene is saved
// whole with its UVs inline. A scene that cannot be written itself fails with its own line first.
TEST_F(SceneMeshRoundTrip, SideFilesThatCannotBeWrittenAreWarningsAndTheSceneStillSaves)
{
    // A regular file in the folder's place makes creating that folder fail, which blocks both the
    // UV payload and the manifest while the scene's own folder stays writable.
    writeFile(project / "Library/BakedLighting", "a file where the folder would be");
    const std::string path = project / "Scenes/Level.sscene";
    {
        const LogCapture log;
        ASSERT_TRUE(SceneSerializer::SaveScene(&scene, path));
        // The messages checked below are read from info(), so a failed side file must not add
        // anything to the error log.
        EXPECT_EQ(log.errors(), "");
        const std::string payload = project / "Library/BakedLighting/Level.lightmap-meshes";
        EXPECT_NE(log.info().find("[SceneSerializer] Could not write lightmap UV payload " + payload),
            std::string::npos)
            << log.info();
        EXPECT_NE(log.info().find("; storing the UVs inline\n"), std::string::npos) << log.info();
        EXPECT_NE(log.info().find("[SceneSerializer] Saved " + path + " without its lighting manifest ("),
            std::string::npos)
            << log.info();
    }
    const json document = readJson(path, false);
    const json& lighting = componentsOfEntity(document, "Platform")["MeshRenderer"]["staticLighting"];
    EXPECT_FALSE(lighting.contains("lightmapUVPayload"));
    EXPECT_TRUE(lighting.contains("lightmapUVs"));
    Scene loaded("Loaded");
    {
        const LogCapture quiet;
        ASSERT_TRUE(SceneSerializer::LoadScene(&loaded, path));
    }
    const Mesh& before = *rendererOf(scene, "Platform")->getMesh();
    const Mesh& after = *rendererOf(loaded, "Platform")->getMesh();
    ASSERT_EQ(after.vertices.size(), before.vertices.size());
    for (size_t i = 0; i < before.vertices.size(); ++i)
        EXPECT_EQ(after.vertices[i].uv1, before.vertices[i].uv1);

    // Its own folder, or a file its encoding must write beside it (source meshes): the scene's line first.
    const std::string blocked = project / "Library/BakedLighting/Level.sscene";
    const std::string beside = project / "Scenes/Other.sscene";
    writeFile(project / "Scenes/Other.source-meshes", "a file where the folder would be");
    const std::pair<std::string, std::string> failures[] = {
        {blocked, "[SceneSerializer] Cannot create folder for " + blocked + ": Not a directory\n"},
        {beside,
            "[SceneSerializer] Failed to write " + beside + ": Cannot create folder for "
                + project.path().string() + "/Scenes/Other.source-meshes/"},
    };
    for (const auto& [target, first] : failures) {
        SCOPED_TRACE(target);
        const LogCapture log;
        EXPECT_FALSE(SceneSerializer::SaveScene(&scene, target));
        // rfind with position 0 matches only at the very start, so this checks that the scene's
        // line comes first and lets other errors follow it.
        EXPECT_EQ(log.errors().rfind(first, 0), 0u) << log.errors();
        EXPECT_FALSE(fs::exists(target));
    }
}

TEST_F(SceneMeshRoundTrip, CookedSceneCarriesEveryMeshInCookedFiles)
{
    const std::string path = project / "Scenes/Level.scscene";
    ASSERT_TRUE(SceneSerializer::SaveCookedRuntimeScene(&scene, path, true));

    const json document = readJson(path, true);
    for (const char* name : {"Platform", "Rock", "StatueMesh"}) {
        SCOPED_TRACE(name);
        // The statue has no baked lighting in this test, so a missing record is read as an empty
        // object. It is held by value because value() returns a new object, not a reference into
        // the document.
        const json lighting
            = componentsOfEntity(document, name)["MeshRenderer"].value("staticLighting", json::object());
        EXPECT_FALSE(lighting.contains("lightmapUVPayload"));
        EXPECT_FALSE(lighting.contains("lightmapUVs"));
    }
    const json& statue = componentsOfEntity(document, "StatueMesh")["MeshRenderer"];
    ASSERT_TRUE(statue["meshRef"].is_string());
    EXPECT_TRUE(fs::exists(project / ("Scenes/" + statue["meshRef"].get<std::string>())));
    // Baked colours and the reduced copy go by vertex number: those meshes stay inline.
    EXPECT_TRUE(componentsOfEntity(document, "Platform")["MeshRenderer"].contains("mesh"));
    const json& rock = componentsOfEntity(document, "Rock")["MeshRenderer"];
    EXPECT_TRUE(rock.contains("mesh") && rock.contains("renderMesh"));
    EXPECT_EQ(rock["renderSections"], json::parse("[[0, 6]]"));
    const json& lighting = rock["staticLighting"];
    EXPECT_EQ(
        lighting["lightmap"]["cookedPath"].get<std::string>().rfind("Library/ImportCache/lightmap_", 0), 0u);
    EXPECT_TRUE(lighting["sections"][0]["lightmap"].contains("cookedPath"));
    EXPECT_TRUE(lighting["shadowmask"].contains("cookedPath"));

    // Nothing is imported again: the model file may be gone in a built game.
    fs::remove(asset("Models/statue.obj"));
    Scene loaded("Loaded");
    ASSERT_TRUE(SceneSerializer::LoadScene(&loaded, path));
    expectCommon(loaded);

    const MeshRenderer* platform = rendererOf(loaded, "Platform");
    EXPECT_TRUE(platform->getMesh()->hasExplicitLightmapUVs);
    const auto& saved = rendererOf(scene, "Platform")->getMesh()->vertices;
    ASSERT_EQ(platform->getMesh()->vertices.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i) {
        EXPECT_EQ(platform->getMesh()->vertices[i].color, saved[i].color);
        EXPECT_EQ(platform->getMesh()->vertices[i].uv1, saved[i].uv1);
    }
    // The maps now name their cooked files; everything else is as saved.
    StaticLightingData expected = rendererOf(scene, "Platform")->getStaticLighting();
    const StaticLightingData& read = platform->getStaticLighting();
    EXPECT_NE(read.lightmap, expected.lightmap);
    EXPECT_NE(read.lightmap.find("/Library/ImportCache/lightmap_"), std::string::npos);
    expected.lightmap = read.lightmap;
    expected.shadowmask = read.shadowmask;
    expected.sections[0].lightmap = read.sections.at(0).lightmap;
    EXPECT_TRUE(read == expected);

    const MeshRenderer* rock2 = rendererOf(loaded, "Rock");
    ASSERT_TRUE(rock2->getPreparedRenderMesh());
    EXPECT_EQ(rock2->getRenderMesh()->indices.size(), 6u);
    // The saved section covered the full rock's 12 indices. The lighting used for rendering must
    // instead count the reduced copy's 6, or it would reach past the end of that mesh's indices.
    EXPECT_EQ(rock2->getRenderStaticLighting().sections.at(0).indexCount, 6u);
    EXPECT_EQ(rock2->getTriangleRatio(), 0.5f);
}

TEST_F(SceneMeshRoundTrip, CookedSceneKeepsMeshesInlineWhenLightingSectionsSplitASubmesh)
{
    // The statue's section covers only its first triangle of its one submesh;
    // a cooked mesh file may reorder that submesh's triangles.
    MeshRenderer* statue = rendererOf(scene, "StatueMesh");
    StaticLightingData lighting = baked(project.path().string(), 3);
    statue->setStaticLighting(lighting);
    // Copied before saving so the order can be compared in full at the end. The same statue goes
    // to a cooked file in the test above; the section of 3 out of 6 indices is what keeps it
    // inline here.
    const std::vector<uint32_t> indices = statue->getMesh()->indices;

    const std::string path = project / "Scenes/Level.scscene";
    ASSERT_TRUE(SceneSerializer::SaveCookedRuntimeScene(&scene, path, true));
    const json document = readJson(path, true);
    const json& record = componentsOfEntity(document, "StatueMesh")["MeshRenderer"];
    EXPECT_TRUE(record.contains("mesh"));
    EXPECT_FALSE(record.contains("meshRef"));

    Scene loaded("Loaded");
    ASSERT_TRUE(SceneSerializer::LoadScene(&loaded, path));
    EXPECT_EQ(rendererOf(loaded, "StatueMesh")->getMesh()->indices, indices);
}

} // namespace
