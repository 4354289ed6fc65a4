/*
 * Writes the mesh components of an entity to JSON, applies that JSON to a new entity and checks
 * what came through. Most tests go through the fixture's write and read pair, and several edit the
 * JSON in between or build it by hand to pin how the reader clamps, falls back or throws. Both
 * helpers work on the scene and caches of the fixture, so repeated reads within one test show
 * whether an imported model is shared.
 */
#include "Support/TempFolder.h"

#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/HLODProxy.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/ModelMeshReference.h"
#include "Scene/Components/Meshes/PrimitiveMesh.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/Records/MeshComponentRecords.h"
#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

using namespace Solvarin;
using json = nlohmann::json;

namespace {

class MeshComponentRecordsTest : public ::testing::Test {
protected:
    // Pairs the options with the fixture's scene, so a test passes only what it wants changed. The
    // result is an object keyed by component name, which a test may edit before handing it to
    // read.
    json write(Entity& entity, MeshWriteOptions options = {})
    {
        json components = json::object();
        WriteMeshComponentRecords(entity, components, {options, &scene});
        return json::parse(components.dump()); // through text, as a saved scene
    }
    // Adds a new entity on each call, so one record can be read several times and the results
    // compared. Tests pass a scene path where the record points at files stored beside the scene.
    // An exception from the reader goes straight on to the test.
    Entity* read(const json& components, const std::string& scenePath = {})
    {
        Entity* entity = scene.createEntity("Read");
        ApplyMeshComponentRecords(*entity, components, {scenePath, &models, &meshes, nullptr});
        return entity;
    }

    // GoogleTest builds a new fixture for each test, so the caches start empty. The model count
    // checks below depend on that.
    Scene scene {"Records"};
    ModelCache models;
    MeshCache meshes;
};

// Builds the same values on each call, because the round trip test sets one copy and compares the
// result with another. A field left at its default here could be lost in the record without that
// comparison noticing.
MeshRenderer::StaticLightingData bakedLighting()
{
    MeshRenderer::StaticLightingData d;
    d.staticGeometry = true;
    d.contributeGI = false;
    d.lightmapScale = 2.5f;
    d.generatedLightmapUVs = true;
    d.generatedLightmapUVVersion = 3;
    d.generatedLightmapTexelsPerUnit = 12.5f;
    d.generatedLightmapInnerResolution = 256;
    d.lightmapIndex = 4;
    d.lightmapUVChannel = 0;
    d.lightmapScaleOffset = {0.5f, 0.25f, 0.1f, 0.7f};
    d.lightmap = "/baked/atlas_0.exr";
    d.shadowmask = "/baked/mask_0.png";
    MeshRenderer::StaticLightingSection section;
    section.indexStart = 3;
    section.indexCount = 33;
    section.lightmapIndex = 1;
    section.lightmapScaleOffset = {0.3f, 0.3f, 0.0f, 0.6f};
    section.directionalLightmap = "/baked/dir_1.png";
    // The default section goes first on purpose of position: if the writer or reader dropped it,
    // the filled section would move from index 1 to 0 and the comparison would fail.
    d.sections = {MeshRenderer::StaticLightingSection {}, section};
    return d;
}

// Floats are compared exactly. A float widened to double, printed and parsed again narrows back to
// the same value, so no tolerance is needed even for numbers such as 0.002f.
TEST_F(MeshComponentRecordsTest, MeshRendererWithStaticLightingRoundTripsExactly)
{
    Entity* e = scene.createEntity("Wall");
    auto* renderer = e->addComponent<MeshRenderer>();
    auto mesh = Mesh::CreateCube(2.0f);
    renderer->setMesh(mesh);
    renderer->setCastShadows(false);
    renderer->setVisibleInCamera(false);
    renderer->setRenderSimplification(0.5f, 0.002f);
    // Filling slot 2 alone gives a list of three. Slot 1 has no material and is written as an
    // empty object, which keeps slot 2 at its index.
    renderer->setMaterial(2, Material::CreateDefault());
    renderer->setStaticLighting(bakedLighting());

    const json components = write(*e);
    const json& record = components["MeshRenderer"];
    ASSERT_TRUE(record.contains("mesh")); // no primitive or model: inline
    EXPECT_EQ(record["materials"].size(), 3u);
    EXPECT_EQ(record["materials"][1], json::object());

    Entity* r = read(components);
    const auto* back = r->getComponent<MeshRenderer>();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->getStaticLighting() == bakedLighting());
    EXPECT_FALSE(back->getCastShadows());
    EXPECT_FALSE(back->isVisibleInCamera());
    EXPECT_EQ(back->getTriangleRatio(), 0.5f);
    EXPECT_EQ(back->getMaxError(), 0.002f);
    EXPECT_EQ(back->getMaterials().size(), 3u);
    ASSERT_TRUE(back->getMesh());
    EXPECT_EQ(back->getMesh()->vertices.size(), mesh->vertices.size());
    EXPECT_EQ(back->getMesh()->bounds, mesh->bounds);
}

TEST_F(MeshComponentRecordsTest, StaticLightingReadClampsAndSkipSwitch)
{
    // Each value here is outside its range, of the wrong kind or incomplete. The ratio 0.01 rises
    // to 0.05, the scale 40 drops to 16 and -3 texels become 0, while the missing max error reads
    // as 0.0005.
    const json components = {{"MeshRenderer",
        {{"renderSimplification", {{"triangleRatio", 0.01}}}, {"useBakedVertexLighting", true},
            {"bakedVertexColors", json::array()},
            {"staticLighting",
                {{"lightmapScale", 40}, {"generatedLightmapTexelsPerUnit", -3}, {"lightmapIndex", 2},
                    {"staticGeometry", true}, {"sections", {5, {{"indexCount", 6}}}}}}}}};
    const auto* r = read(components)->getComponent<MeshRenderer>();
    EXPECT_EQ(r->getTriangleRatio(), 0.05f);
    EXPECT_EQ(r->getMaxError(), 0.0005f);
    // The flag was true in the record, but the list of vertex colors is empty, so there is nothing
    // to light with and the flag ends up false.
    EXPECT_FALSE(r->getUseBakedVertexLighting());
    const auto& s = r->getStaticLighting();
    EXPECT_EQ(s.lightmapScale, 16.0f);
    EXPECT_EQ(s.generatedLightmapTexelsPerUnit, 0.0f);
    ASSERT_EQ(s.sections.size(), 2u);
    // The entry 5 is not an object, yet it still takes up a place as a default section, so the
    // entry after it stays at index 1.
    EXPECT_TRUE(s.sections[0] == MeshRenderer::StaticLightingSection {});
    EXPECT_EQ(s.sections[1].indexCount, 6u);

    // The skip switch and a payload that cannot be read both drop the baked
    // assignment and keep the authoring flags.
    SetSwitch("SOLVARIN_SKIP_STATIC_LIGHTING", "1");
    const auto* skipped = read(components)->getComponent<MeshRenderer>();
    // Cleared before the next read, so that there the unreadable payload alone has to cause the
    // drop.
    SetSwitch("SOLVARIN_SKIP_STATIC_LIGHTING", nullptr);
    json missingPayload = components;
    missingPayload["MeshRenderer"]["staticLighting"]["lightmapUVPayload"] = "Library/none.sluv";
    missingPayload["MeshRenderer"]["mesh"] = SerializeMeshData(*Mesh::CreateCube(1.0f));
    const auto* unread = read(missingPayload)->getComponent<MeshRenderer>();
    // The recorded index 2 becomes -1 and both sections go, while the static flag and the clamped
    // scale of 16 stay.
    for (const MeshRenderer* cleared : {skipped, unread}) {
        EXPECT_TRUE(cleared->getStaticLighting().staticGeometry);
        EXPECT_EQ(cleared->getStaticLighting().lightmapScale, 16.0f);
        EXPECT_EQ(cleared->getStaticLighting().lightmapIndex, -1);
        EXPECT_TRUE(cleared->getStaticLighting().sections.empty());
    }

    EXPECT_THROW(read({{"MeshRenderer", {{"castShadows", "yes"}}}}), json::type_error);
}

// A mesh that the primitive type can rebuild is left out of the renderer record; one that differs
// from the factory's has to be stored, or the edit would be lost.
TEST_F(MeshComponentRecordsTest, PrimitivesRebuiltFromTheirFactories)
{
    Entity* cube = scene.createEntity("Cube");
    cube->addComponent<PrimitiveMesh>()->type = PrimitiveMesh::Type::Torus;
    cube->addComponent<MeshRenderer>()->setMesh(CreatePrimitiveMesh(5));
    json components = write(*cube);
    EXPECT_EQ(components["PrimitiveMesh"]["type"], "Torus");
    EXPECT_FALSE(components["MeshRenderer"].contains("mesh"));
    EXPECT_EQ(read(components)->getComponent<MeshRenderer>()->getMesh()->vertices.size(),
        Mesh::CreateTorus(0.75f, 0.25f, 32, 16)->vertices.size());

    // Unknown type text gives a cube; no renderer record still gives a renderer.
    const auto* lower = read({{"PrimitiveMesh", {{"type", "sphere"}}}})->getComponent<MeshRenderer>();
    ASSERT_TRUE(lower && lower->getMesh());
    // The lowercase name does not match, so the result is a cube: 6 faces with 4 vertices each
    // make 24.
    EXPECT_EQ(lower->getMesh()->vertices.size(), 24u);
    EXPECT_EQ(lower->getMaterial(0)->name, "Default");

    // A sculpted plane stores its mesh; a flat factory plane does not.
    Entity* plane = scene.createEntity("Plane");
    plane->addComponent<PrimitiveMesh>()->type = PrimitiveMesh::Type::Plane;
    auto flat = CreatePrimitiveMesh(2);
    plane->addComponent<MeshRenderer>()->setMesh(flat);
    EXPECT_FALSE(write(*plane)["MeshRenderer"].contains("mesh"));
    // Works on a copy of the vertices, and moving a single one by 1 is enough to make the mesh
    // count as sculpted.
    auto raised = flat->vertices;
    raised[0].position.y = 1.0f;
    auto sculpted = std::make_shared<Mesh>();
    sculpted->setVertices(raised);
    sculpted->setIndices(flat->indices);
    plane->getComponent<MeshRenderer>()->setMesh(sculpted);
    components = write(*plane);
    ASSERT_TRUE(components["MeshRenderer"].contains("mesh"));
    // The record still names the Plane type here, so this also shows that a stored mesh wins over
    // the factory.
    EXPECT_EQ(read(components)->getComponent<MeshRenderer>()->getMesh()->vertices[0].position.y, 1.0f);
}

TEST_F(MeshComponentRecordsTest, ModelCacheImportsEachModelOncePerRead)
{
    TempFolder temp;
    // Object A has one triangle and object B has two. With meshIndex 1 the reader must pick B,
    // which the 6 indices expected below confirm; A would give 3.
    writeFile(temp / "m.obj",
        "o A\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no B\nv 0 0 1\nv 1 0 1\nv 0 1 1\nv 1 1 1\nf 1 2 3\nf 2 4 "
        "3\n");
    Entity* source = scene.createEntity("Source");
    auto* ref = source->addComponent<ModelMeshReference>();
    ref->sourcePath = temp / "m.obj";
    ref->sourceGuid = "0123456789abcdef";
    ref->meshIndex = 1;
    ref->importOptions.preserveNodeHierarchy = true;
    source->addComponent<MeshRenderer>();
    json components = write(*source);
    EXPECT_FALSE(components["MeshRenderer"].contains("mesh"));
    EXPECT_EQ(components["ModelMeshReference"]["importOptions"]["preserveNodeHierarchy"], true);

    // Stored relative to the scene file: found beside it.
    components["ModelMeshReference"]["sourcePath"] = "m.obj";
    components["ModelMeshReference"]["sourceGuid"] = "";
    const std::string scenePath = temp / "Level.sscene";
    Entity* first = read(components, scenePath);
    Entity* second = read(components, scenePath);
    // Two reads leave one cached model, and both renderers hold the very same mesh pointer. The
    // relative path has also been resolved against the folder of the scene file.
    EXPECT_EQ(models.size(), 1u);
    EXPECT_EQ(first->getComponent<ModelMeshReference>()->sourcePath, temp / "m.obj");
    const auto& mesh = first->getComponent<MeshRenderer>()->getMesh();
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->indices.size(), 6u);
    EXPECT_EQ(second->getComponent<MeshRenderer>()->getMesh(), mesh);

    // "importOptions": 5 resets the settings; a renderer record with a mesh skips the import.
    components["ModelMeshReference"]["importOptions"] = 5;
    components["MeshRenderer"]["mesh"] = SerializeMeshData(*Mesh::CreateCube(1.0f));
    Entity* own = read(components, scenePath);
    EXPECT_FALSE(own->getComponent<ModelMeshReference>()->importOptions.preserveNodeHierarchy);
    EXPECT_EQ(models.size(), 1u);
    // The 24 vertices are those of the inline cube, so the mesh came from the record and not from
    // the model.
    EXPECT_EQ(own->getComponent<MeshRenderer>()->getMesh()->vertices.size(), 24u);
}

// An ordinary save leaves a primitive's mesh out, but cooked output stores a string reference to
// it. The reader needs the writer's scene path to follow that reference.
TEST_F(MeshComponentRecordsTest, CookedSceneCarriesCookedMeshRefs)
{
    TempFolder temp;
    CookedMeshWriter writer(temp / "Level.scscene");
    MeshWriteOptions options;
    options.runtimeCooked = options.messagePackOutput = true;
    options.cookedMeshWriter = &writer;
    Entity* cube = scene.createEntity("Cube");
    cube->addComponent<PrimitiveMesh>();
    cube->addComponent<MeshRenderer>()->setMesh(CreatePrimitiveMesh(0));
    auto* proxy = cube->addComponent<HLODProxy>();
    proxy->sources = {"00000000000000aa"};
    proxy->lodStart = 0.25f;
    const json components = write(*cube, options);
    ASSERT_TRUE(components["MeshRenderer"]["meshRef"].is_string());
    ASSERT_TRUE(components["HLODProxy"]["meshRef"].is_string());

    Entity* back = read(components, writer.scenePath);
    const auto& mesh = back->getComponent<MeshRenderer>()->getMesh();
    ASSERT_TRUE(mesh);
    // A cube has 12 triangles of 3 indices each, so 36 shows that the whole mesh came back through
    // the reference.
    EXPECT_EQ(mesh->indices.size(), 36u);
    EXPECT_EQ(back->getComponent<HLODProxy>()->sources, proxy->sources);
    EXPECT_EQ(back->getComponent<HLODProxy>()->lodStart, 0.25f);
}

TEST_F(MeshComponentRecordsTest, InstanceBatches)
{
    Entity* e = scene.createEntity("Trees");
    auto* instanced = e->addComponent<InstancedMeshRenderer>();
    // Has no mesh, so the writer skips it. It is added first, which puts the real batch at index 0
    // of the record although it was second in the component.
    InstancedMeshRenderer::StaticBatch empty;
    InstancedMeshRenderer::StaticBatch batch;
    batch.mesh = Mesh::CreateCube(1.0f);
    batch.material = Material::CreateDefault();
    batch.instances = {Math::Matrix4x4::Translation({1, 2, 3}), Math::Matrix4x4::Identity};
    batch.castShadows = false;
    std::vector<InstancedMeshRenderer::StaticBatch> batches;
    batches.push_back(empty);
    batches.push_back(batch);
    instanced->setStaticBatches(std::move(batches));
    json components = write(*e);
    ASSERT_EQ(components["InstancedMeshRenderer"]["batches"].size(), 1u);
    components["InstancedMeshRenderer"].erase("portalManaged");
    const auto* back = read(components)->getComponent<InstancedMeshRenderer>();
    ASSERT_EQ(back->getStaticBatches().size(), 1u);
    EXPECT_TRUE(back->portalManaged);
    EXPECT_FALSE(back->getStaticBatches()[0].castShadows);
    EXPECT_EQ(back->getStaticBatches()[0].instances[0].getTranslation().z, 3.0f);
    // The unit cube reaches 0.5 above its centre and the first instance is moved up by 2, which
    // gives 2.5. The identity instance only reaches 0.5, so the bounds must cover all instances.
    EXPECT_EQ(back->getBatchBounds()[0].max.y, 2.5f);

    // The last entry has the right count, but 1e39 is beyond the largest float, about 3.4e38. It
    // is finite as a double and stops being so once it is narrowed.
    const struct {
        json instance;
        const char* message;
    } bad[] = {{json::array({1, 2, 3}), "Instance transform must contain 16 values"},
        {json::object(), "Instance transform must contain 16 values"},
        {json(std::vector<double>(16, 1e39)), "Non-finite instance transform"}};
    for (const auto& c : bad) {
        json broken = components;
        broken["InstancedMeshRenderer"]["batches"][0]["instances"] = json::array({c.instance});
        try {
            read(broken);
            ADD_FAILURE() << "accepted " << c.instance.dump();
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // The reader is stricter than the writer: a batch without a mesh is skipped on writing but is
    // an error on reading.
    json noMesh = components;
    noMesh["InstancedMeshRenderer"]["batches"][0].erase("mesh");
    EXPECT_THROW(read(noMesh), std::runtime_error);
}

} // namespace
