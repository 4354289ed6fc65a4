/*
 * Checks how renderers with equal mesh, material and lighting state are grouped into instanced
 * batches, how those batches are keyed and hashed, and how their records reach a per-slot GPU
 * buffer. The first fixture places rocks in a scene, runs BuildFrameInstancing, and then asks
 * through the shared gather context which entities still get a regular draw, so a build has to
 * come before that question. The key tests need no scene and compare hashes with a formula worked
 * out in place. The buffer fixture starts a real renderer and injects allocation failures to see
 * which draws survive. Byte offsets throughout rest on a record size of 144 bytes.
 */
#include "Rendering/Visibility/FrameInstancing.h"

#include "Core/Log.h"
#include "Core/Math/Matrix4x4.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/Uploads/FrameUploads.h"
#include "Rendering/Frame/Capture/SpatialCapture.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Visibility/FrameGathering.h"
#include "Rendering/Visibility/PortalVisibility.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/PrimitiveMesh.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// The additive constant of the combiner, which computes a ^ (b + K + (a << 6) + (a >> 2)) in
// wrapping 64-bit arithmetic. The key tests at the end spell that formula out with it.
constexpr uint64_t K = 0x9e3779b97f4a7c15ull;

/// A scene of rocks sharing one cube and one material, seen from the origin.
class FrameInstancingTest : public ::testing::Test {
protected:
    // Without a material argument the rock takes the fixture's rockMaterial, so rocks made this
    // way differ in nothing but their transform. The scene owns the returned entity, and the
    // pointer dies with freshScene() or destroyEntity().
    Entity* rock(const Math::Vector3& position, std::shared_ptr<Material> material = nullptr)
    {
        Entity* entity = scene->createEntity("Rock " + std::to_string(scene->getEntities().size()));
        entity->getTransform()->setLocalPosition(position);
        auto* renderer = entity->addComponent<MeshRenderer>();
        renderer->setMesh(cube);
        renderer->setMaterial(material ? material : rockMaterial);
        return entity;
    }

    // Gives the renderer baked lighting whose shadowmask path is derived from the lightmap path.
    // The lightmap index is 0 for each caller, so two baked rocks can be told apart by path and
    // placement but not by index.
    void bake(Entity* entity, const std::string& lightmap, const Math::Vector4& scaleOffset = {0.5f, 0.5f, 0.25f, 0.0f})
    {
        StaticLightingData data;
        data.staticGeometry = true;
        data.lightmapIndex = 0;
        data.lightmap = lightmap;
        data.shadowmask = lightmap + ".mask";
        data.lightmapScaleOffset = scaleOffset;
        entity->getComponent<MeshRenderer>()->setStaticLighting(data);
    }

    // Runs one build with the inputs the tests vary and leaves its side effects in gather, where
    // regular() and the exclusion checks read them. A second call overwrites that state, so checks
    // about an earlier frame must come before it.
    FrameInstancing build(bool staticLighting = true, const SpatialRenderFrame* labels = nullptr,
        std::vector<InstanceDataGPU>* recycled = nullptr)
    {
        // Starting from an empty context keeps entities that an earlier build took over from still
        // counting as instanced.
        gather = FrameGatherContext {};
        // The result is handed over only once a test marks it active; the portal reserve test
        // relies on this to compare both sizes in one scene.
        gather.portal = portal.active ? &portal : nullptr;
        FrameInstancingInputs inputs;
        inputs.scene = scene.get();
        inputs.billboardQuad = quad;
        inputs.staticLightingActive = staticLighting;
        // Looking down -z makes the depth of a point equal to -z, which the nearestDepth check
        // depends on.
        inputs.viewForward = {0.0f, 0.0f, -1.0f};
        inputs.labelFrame = labels;
        inputs.recycledStorage = recycled;
        return BuildFrameInstancing(inputs, gather);
    }

    // Tells whether the entity is still in the view list that the ordinary passes draw. The answer
    // belongs to the last build stored in gather, not to a FrameInstancing held by the caller.
    bool regular(const Entity* entity) const
    {
        const auto entities = CollectViewEntities(*scene, gather);
        return std::find(entities.begin(), entities.end(), entity) != entities.end();
    }

    /// Starts over with an empty scene.
    void freshScene() { scene = std::make_unique<Scene>("Rocks"); }

    std::unique_ptr<Scene> scene = std::make_unique<Scene>("Rocks");
    // An edge length of 1 puts the faces 0.5 from the entity's position, which the depth and
    // distance expectations use.
    std::shared_ptr<Mesh> cube = Mesh::CreateCube(1.0f);
    std::shared_ptr<Mesh> quad = Mesh::CreatePlane(1.0f, 1.0f, 1, 1);
    std::shared_ptr<Material> rockMaterial = std::make_shared<Material>("Rock");
    PortalVisibilityResult portal;
    // Shared between build(), which fills it, and regular(), which reads it. Tests that call
    // BuildFrameInstancing themselves must pass this member for regular() to see the outcome.
    FrameGatherContext gather;
};

TEST_F(FrameInstancingTest, IdenticalRocksMakeOneBatchAndNoRegularDraws)
{
    Entity* a = rock({0, 0, -5});
    Entity* b = rock({2, 0, -5});
    // A separate Material object with copied content: grouping by pointer would put this rock in a
    // second batch.
    Entity* c = rock({-2, 0, -5}, std::make_shared<Material>(*rockMaterial));
    const FrameInstancing frame = build();
    ASSERT_EQ(frame.batches.size(), 1u) << "an equal material object shares the batch";
    const InstanceBatchGPU& batch = frame.batches[0];
    EXPECT_EQ(batch.instanceCount, 3u);
    EXPECT_EQ(batch.firstInstance, 0u);
    EXPECT_EQ(batch.drawMesh, cube.get());
    EXPECT_FALSE(batch.isBillboard);
    EXPECT_EQ(frame.viewInstanceCount, 3u);
    // Instanced rocks have to leave both the view list and the regular shadow pass, otherwise they
    // would be drawn twice.
    for (const Entity* entity : {a, b, c}) {
        EXPECT_FALSE(regular(entity));
        EXPECT_TRUE(gather.shadowExcludedUuids.count(entity->getUUIDString()));
    }
    // Scene order, world matrix, its normal matrix and the neutral lightmap placement.
    ASSERT_EQ(frame.records.size(), 3u);
    // Record 1 is b at (2, 0, -5). Elements 12 to 14 of the column-major matrix hold the
    // translation, so x is at 12 and z at 14.
    EXPECT_FLOAT_EQ(frame.records[1].model[12], 2.0f);
    EXPECT_FLOAT_EQ(frame.records[1].model[14], -5.0f);
    EXPECT_FLOAT_EQ(frame.records[1].normalMatrix[0], 1.0f);
    // The normal matrix must not carry the translation of 2 that the model matrix holds in the
    // same element.
    EXPECT_FLOAT_EQ(frame.records[1].normalMatrix[12], 0.0f);
    // Scale 1 and offset 0 leave lightmap coordinates unchanged for a rock without baked lighting.
    const float neutral[4] = {1, 1, 0, 0};
    EXPECT_EQ(std::memcmp(frame.records[2].lightmapScaleOffset, neutral, sizeof(neutral)), 0);
    // The nearest box face lies 4.5 m ahead.
    EXPECT_FLOAT_EQ(batch.nearestDepth, 4.5f);

    // Destroying b and c invalidates their pointers, so what follows looks at a alone.
    scene->destroyEntity(b);
    scene->destroyEntity(c);
    const FrameInstancing alone = build();
    ASSERT_EQ(alone.batches.size(), 1u) << "one rock alone is still instanced";
    EXPECT_EQ(alone.batches[0].instanceCount, 1u);
    EXPECT_FALSE(regular(a));
}

// Renderers that each own a copy of the same mesh (primitives, copies of one model) share a batch drawn with
// the first copy; a copy that differs anywhere keeps a batch of its own.
TEST_F(FrameInstancingTest, CopiesOfOneMeshShareABatchAndAnyDifferenceSplitsIt)
{
    struct Case {
        const char* name;
        std::function<void(Mesh&)> change;
        bool shared;
    };
    // The change is applied to the second rock's mesh alone. Rocks one and three therefore stay
    // equal in each case, and a difference must give batches of 2 and 1 rather than 3.
    const Case cases[] = {
        {"an equal copy", [](Mesh&) {}, true},
        {"one vertex's UV", [](Mesh& m) { m.vertices[5].uv0.x += 0.25f; }, false},
        {"the first vertex's position", [](Mesh& m) { m.vertices[0].position.y += 0.01f; }, false},
        {"two indices swapped", [](Mesh& m) { std::swap(m.indices[0], m.indices[1]); }, false},
        {"double-sided", [](Mesh& m) { m.doubleSided = true; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshScene();
        Entity* first = rock({0, 0, -5});
        // Replaces the shared cube set by rock() with a mesh object of its own; otherwise the
        // batch could be formed on pointer equality and the content comparison would go untested.
        first->getComponent<MeshRenderer>()->setMesh(Mesh::CreateCube(1.0f));
        Entity* second = rock({2, 0, -5});
        auto copy = Mesh::CreateCube(1.0f);
        c.change(*copy);
        second->getComponent<MeshRenderer>()->setMesh(copy);
        Entity* third = rock({-2, 0, -5});
        third->getComponent<MeshRenderer>()->setMesh(Mesh::CreateCube(1.0f));
        // Asks the renderer for the mesh it draws with, because the batch is compared by pointer
        // and an equal copy would not do.
        const Mesh* firstMesh = first->getComponent<MeshRenderer>()->getRenderMesh().get();
        const FrameInstancing frame = build();
        ASSERT_EQ(frame.batches.size(), c.shared ? 1u : 2u);
        EXPECT_EQ(frame.batches[0].drawMesh, firstMesh) << "the first copy in scene order draws the batch";
        EXPECT_EQ(frame.batches[0].instanceCount, c.shared ? 3u : 2u);
        if (!c.shared) {
            // The changed copy comes second in scene order, so it leads the second batch, while
            // the third rock joins the first.
            EXPECT_EQ(frame.batches[1].drawMesh, copy.get());
        }
        for (const Entity* entity : {first, second, third})
            EXPECT_FALSE(regular(entity));
    }
}

// Each object reads its own record of a baked probe grid, which a batch cannot carry.
TEST_F(FrameInstancingTest, RocksLitByAProbeGridKeepTheirOwnDraws)
{
    Entity* a = rock({0, 0, -5});
    Entity* b = rock({2, 0, -5});
    // The inputs are filled by hand because build() has no parameter for object probes. Using the
    // member gather keeps regular() valid afterwards.
    gather = FrameGatherContext {};
    FrameInstancingInputs inputs;
    inputs.scene = scene.get();
    inputs.viewForward = {0.0f, 0.0f, -1.0f};
    inputs.objectProbesActive = true;
    const FrameInstancing frame = BuildFrameInstancing(inputs, gather);
    EXPECT_TRUE(frame.batches.empty());
    EXPECT_TRUE(regular(a));
    EXPECT_TRUE(regular(b));
}

TEST_F(FrameInstancingTest, LightmappedRocksBatchOnlyInPairs)
{
    // Two rocks share an atlas with different placements and one uses another atlas, giving one
    // group of two and one group of a single rock.
    Entity* a = rock({0, 0, -5});
    Entity* b = rock({2, 0, -5});
    Entity* lone = rock({-2, 0, -5});
    bake(a, "Lightmaps/atlas0.ktx2", {0.5f, 0.5f, 0.0f, 0.0f});
    bake(b, "Lightmaps/atlas0.ktx2", {0.5f, 0.5f, 0.5f, 0.0f});
    bake(lone, "Lightmaps/atlas1.ktx2");

    const FrameInstancing frame = build();
    ASSERT_EQ(frame.batches.size(), 1u);
    const InstanceBatchGPU& batch = frame.batches[0];
    EXPECT_EQ(batch.instanceCount, 2u);
    EXPECT_EQ(batch.usesLightmap, 1u);
    EXPECT_EQ(batch.lightmapPath, "Lightmaps/atlas0.ktx2");
    EXPECT_EQ(batch.shadowmaskPath, "Lightmaps/atlas0.ktx2.mask");
    // The second rock's own x offset survives in its record. Placement travels per instance, so it
    // does not split the batch as a different atlas path does.
    EXPECT_FLOAT_EQ(frame.records[1].lightmapScaleOffset[2], 0.5f);
    EXPECT_FALSE(regular(a));
    EXPECT_FALSE(regular(b));
    EXPECT_TRUE(regular(lone)) << "a single lightmapped rock stays a regular draw";
    // A rock that returns to the regular view draw must also stay in the regular shadow pass, or
    // it would lose its shadow.
    EXPECT_FALSE(gather.shadowExcludedUuids.count(lone->getUUIDString()));

    // With static lighting off the three share one unlit key: baked data alone does not split them.
    const FrameInstancing unlit = build(false);
    ASSERT_EQ(unlit.batches.size(), 1u);
    EXPECT_EQ(unlit.batches[0].instanceCount, 3u);
    EXPECT_EQ(unlit.batches[0].usesLightmap, 0u);
    // The path has to be cleared along with the flag, since paths are part of the batch key and
    // would still separate the rocks.
    EXPECT_TRUE(unlit.batches[0].lightmapPath.empty());
}

TEST_F(FrameInstancingTest, OnlyPlainOpaqueAndCutoutRenderersQualify)
{
    struct Case {
        const char* name;
        std::function<void(Entity&, Material&)> change;
        bool instanced;
    };
    // Each entry alters one property of an otherwise qualifying rock, so a wrong count points at
    // that property. The alpha entries show that opaque needs full alpha, 0.998 being too low
    // already, while cutout accepts 0.5.
    const Case cases[] = {
        {"opaque", [](Entity&, Material&) {}, true},
        {"cutout, even with alpha 0.5", [](Entity&, Material& m) { m.renderMode = Material::kCutout; m.albedo.w = 0.5f; }, true},
        {"transparent", [](Entity&, Material& m) { m.renderMode = Material::kTransparent; m.opacityTexture = std::make_shared<Texture2D>(); }, false},
        {"opaque with alpha 0.998", [](Entity&, Material& m) { m.albedo.w = 0.998f; }, false},
        {"transmissive", [](Entity&, Material& m) { m.transmission = 1.0f; }, false},
        {"baked vertex lighting", [](Entity& e, Material&) { e.getComponent<MeshRenderer>()->setUseBakedVertexLighting(true); }, false},
        {"hidden from the camera", [](Entity& e, Material&) { e.getComponent<MeshRenderer>()->setVisibleInCamera(false); }, false},
        {"two submeshes", [](Entity& e, Material&) {
             auto mesh = Mesh::CreateCube(1.0f);
             // Two ranges of 18 indices cover the cube's 36 but use material slots 0 and 1, which
             // one batch with one material cannot express.
             mesh->setSubmeshes({{0, 18, 0}, {18, 18, 1}});
             e.getComponent<MeshRenderer>()->setMesh(mesh);
         }, false},
        {"one submesh short of the index list", [](Entity& e, Material&) {
             auto mesh = Mesh::CreateCube(1.0f);
             // A single range of 33 indices leaves out the last triangle of the 36-index cube, so
             // drawing the whole mesh would show too much.
             mesh->setSubmeshes({{0, 33, 0}});
             e.getComponent<MeshRenderer>()->setMesh(mesh);
         }, false},
        {"a primitive", [](Entity& e, Material&) { e.addComponent<PrimitiveMesh>(); }, true},
        {"a primitive keeping its own draw", [](Entity& e, Material&) {
             // Differs from the entry before it in this flag alone, so it is the flag and not the
             // component that keeps the rock out.
             e.addComponent<PrimitiveMesh>()->keepsOwnDraw = true;
         }, false},
        {"outside the frustum", [](Entity& e, Material&) { e.getTransform()->setLocalPosition({0, 0, 50}); }, false},
        {"moved this frame", [](Entity& e, Material&) {
             // Stores the old world matrix before moving, so previous and current transforms
             // differ by 0.5 in x when the frame is built.
             e.getTransform()->capturePreviousWorldMatrix();
             e.getTransform()->setLocalPosition({0.5f, 0, -5});
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshScene();
        // A new material per case keeps a change such as transparency from leaking into the next
        // entry.
        auto material = std::make_shared<Material>("Rock");
        Entity* entity = rock({0, 0, -5}, material);
        // Records the starting position as the previous one, so a rock counts as moved only when
        // its case moves it.
        entity->getTransform()->capturePreviousWorldMatrix();
        c.change(*entity, *material);
        // Only the near plane: boxes behind the camera (+z) are outside.
        gather = FrameGatherContext {};
        FrameInstancingInputs inputs;
        inputs.scene = scene.get();
        // A point is inside when the dot product with the normal plus the last component is not
        // negative. At z = -5 that gives 5 and the rock stays; at z = 50 it gives -50 and the box
        // is rejected.
        gather.frustumPlanes[0] = {0.0f, 0.0f, -1.0f, 0.0f};
        const FrameInstancing frame = BuildFrameInstancing(inputs, gather);
        EXPECT_EQ(frame.batches.size(), c.instanced ? 1u : 0u);
        // The set of taken-over entities must agree with the batches: a rock listed without a
        // batch would vanish, and one with a batch but not listed would be drawn twice.
        EXPECT_EQ(gather.autoInstancedEntities.count(entity), c.instanced ? 1u : 0u);
    }
}

TEST_F(FrameInstancingTest, BillboardBandEdges)
{
    // Changes the fixture's shared material, which outlives freshScene(), so the band from 10 to
    // 20 holds for all five distances.
    rockMaterial->billboardEnabled = true;
    rockMaterial->billboardStart = 10.0f;
    rockMaterial->billboardEnd = 20.0f;
    struct Case {
        float distance;
        bool mesh, billboard;
    };
    // Both ends are tested exactly. At 10 the billboard has not begun, at 20 the mesh has already
    // gone, and at 15 the rock appears once in each form for the transition.
    for (const Case& c : {Case {9.0f, true, false}, Case {10.0f, true, false}, Case {15.0f, true, true},
             Case {20.0f, false, true}, Case {25.0f, false, true}}) {
        SCOPED_TRACE(c.distance);
        freshScene();
        // The cube's bounds centre is its origin, so the distance is the entity's.
        rock({0, 0, -c.distance});
        const FrameInstancing frame = build();
        // Instances are summed per form rather than per batch, because inside the band one rock
        // contributes to two batches.
        uint32_t meshInstances = 0, billboardInstances = 0;
        for (const InstanceBatchGPU& batch : frame.batches) {
            (batch.isBillboard ? billboardInstances : meshInstances) += batch.instanceCount;
            EXPECT_EQ(batch.drawMesh, batch.isBillboard ? quad.get() : cube.get());
            // A billboard batch draws the quad but still names the cube it replaces.
            EXPECT_EQ(batch.sourceMesh, cube.get());
        }
        EXPECT_EQ(meshInstances, c.mesh ? 1u : 0u);
        EXPECT_EQ(billboardInstances, c.billboard ? 1u : 0u);
    }

    // A band narrower than 1 cm switches billboarding off.
    rockMaterial->billboardEnd = 10.005f;
    rock({0, 0, -30});
    const FrameInstancing frame = build();
    ASSERT_EQ(frame.batches.size(), 1u);
    EXPECT_FALSE(frame.batches[0].isBillboard);
}

TEST_F(FrameInstancingTest, ShadowBatchesShareTheViewRangeWhenAllInstancesAreNear)
{
    rockMaterial->billboardEnabled = true;
    rockMaterial->billboardStart = 10.0f;
    rockMaterial->billboardEnd = 20.0f;
    // Both rocks are closer than the band start of 10, at distances 5 and about 6.1, so the view
    // needs the mesh alone and the shadow batch holds the same two instances.
    rock({0, 0, -5});
    rock({1, 0, -6});
    FrameInstancing near = build();
    ASSERT_EQ(near.shadowDraws.size(), 1u);
    ASSERT_EQ(near.batches.size(), 1u);
    // Offset 0 means the shadow draw reads the very records of the view batch.
    EXPECT_EQ(near.shadowDraws[0].instanceOffset, 0u);
    EXPECT_EQ(near.shadowDraws[0].instanceCount, 2u);
    EXPECT_EQ(near.records.size(), 2u) << "a shared range copies nothing twice";
    EXPECT_EQ(near.neededBytes, 2 * 144u);

    // One far, billboard-only instance: the mesh batch holds two, the shadow batch three in its own range.
    rock({0, 0, -30});
    FrameInstancing far = build();
    ASSERT_EQ(far.shadowDraws.size(), 1u);
    const InstancedShadowDraw& shadow = far.shadowDraws[0];
    EXPECT_EQ(shadow.instanceCount, 3u);
    EXPECT_EQ(shadow.mesh, cube.get());
    EXPECT_FALSE(shadow.billboard);
    uint64_t viewRecords = 0;
    for (const InstanceBatchGPU& batch : far.batches)
        viewRecords += batch.instanceCount;
    EXPECT_EQ(viewRecords, 3u);
    // The shadow range follows the view's records: 3 x 144 = 432 bytes in, with three more records
    // behind it for a total of 6.
    EXPECT_EQ(shadow.instanceOffset, viewRecords * 144);
    EXPECT_EQ(far.records.size(), 6u);
    // Record 5 is the third of the shadow range, the far rock in scene order.
    EXPECT_FLOAT_EQ(far.records[5].model[14], -30.0f);
    // Storage left by an earlier frame, larger or smaller and full of stale records, yields the same records.
    for (const size_t stale : {size_t(1), size_t(3), size_t(16)}) {
        SCOPED_TRACE(stale);
        std::vector<InstanceDataGPU> recycled(stale);
        for (InstanceDataGPU& record : recycled)
            std::fill(std::begin(record.model), std::end(record.model), 7.0f);
        const FrameInstancing again = build(true, nullptr, &recycled);
        ASSERT_EQ(again.records.size(), far.records.size());
        EXPECT_EQ(std::memcmp(again.records.data(), far.records.data(), far.records.size() * sizeof(InstanceDataGPU)), 0);
        EXPECT_TRUE(recycled.empty()) << "taken over by the first batch";
    }

    // A renderer that casts no shadow feeds no shadow batch.
    freshScene();
    rock({0, 0, -5})->getComponent<MeshRenderer>()->setCastShadows(false);
    EXPECT_TRUE(build().shadowDraws.empty());
}

// Labels are looked up by entity UUID, and a renderer without its own entry takes that of the
// closest ancestor that has one. The label is part of the batch key, so equal rocks under
// different labels must not merge.
TEST_F(FrameInstancingTest, CaptureLabelsSplitBatchesByNearestLabelledAncestor)
{
    Entity* group = scene->createEntity("Group");
    Entity* a = rock({0, 0, -5});
    Entity* b = rock({1, 0, -5});
    Entity* c = rock({2, 0, -5});
    // The group sits at the origin, so parenting changes the label lookup and not the rocks'
    // positions.
    a->getTransform()->setParent(group->getTransform());
    b->getTransform()->setParent(group->getTransform());
    SpatialRenderFrame labels;
    labels.labels[group->getUUID().value()] = 7;
    labels.labels[c->getUUID().value()] = SpatialRenderFrame::labelPair(9, 3);
    const FrameInstancing labelled = build(true, &labels);
    ASSERT_EQ(labelled.batches.size(), 2u);
    EXPECT_EQ(labelled.batches[0].spatialLabel, 7u);
    EXPECT_EQ(labelled.batches[0].instanceCount, 2u) << "children take their group's label";
    EXPECT_EQ(labelled.batches[1].spatialLabel, SpatialRenderFrame::labelPair(9, 3));
    // Outside a labelled capture the three share one batch.
    ASSERT_EQ(build().batches.size(), 1u);
    EXPECT_EQ(build().batches[0].spatialLabel, 0u);
}

TEST_F(FrameInstancingTest, InstancedRenderersFeedBatchesWithoutSkipTestOrCulling)
{
    Entity* entity = scene->createEntity("Grass");
    // Places the entity behind a viewer looking down -z. Its instances must still be batched,
    // since this component feeds batches directly without a test of its position.
    entity->getTransform()->setLocalPosition({0, 0, 100});
    auto* renderer = entity->addComponent<InstancedMeshRenderer>();
    renderer->setMesh(cube);
    renderer->setMaterial(rockMaterial);
    renderer->addInstance(Math::Matrix4x4::Translation({1, 0, 0}));
    renderer->addInstance(Math::Matrix4x4::Translation({2, 0, 0}));
    const FrameInstancing dynamic = build();
    ASSERT_EQ(dynamic.batches.size(), 1u);
    EXPECT_EQ(dynamic.batches[0].instanceCount, 2u);
    EXPECT_FLOAT_EQ(dynamic.records[1].model[12], 2.0f);
    EXPECT_FLOAT_EQ(dynamic.records[1].model[14], 100.0f) << "local instances follow the entity";
    // The set records renderers taken away from the regular passes, and an instanced renderer was
    // not taken from them.
    EXPECT_TRUE(gather.autoInstancedEntities.empty());
    // In world space the instance matrices are used as given, so the entity's z of 100 no longer
    // applies.
    renderer->worldSpace = true;
    EXPECT_FLOAT_EQ(build().records[1].model[14], 0.0f);

    // Static batches replace the dynamic list; their instances are the portal reserve's static count.
    InstancedMeshRenderer::StaticBatch batch;
    batch.mesh = cube;
    batch.material = std::make_shared<Material>("Pebble");
    batch.instances.assign(4, Math::Matrix4x4::Identity);
    batch.castShadows = false;
    renderer->setStaticBatches({batch});
    rock({0, 0, -5});
    FrameInstancing staticFrame = build();
    // The view has four static instances plus the rock. The two dynamic instances added before are
    // gone, otherwise the count would be 7.
    EXPECT_EQ(staticFrame.staticInstanceCount, 4u);
    EXPECT_EQ(staticFrame.viewInstanceCount, 5u);
    EXPECT_EQ(staticFrame.shadowDraws.size(), 1u) << "only the rock casts";
    // Five records suffice because the rock's shadow draw reuses its view record and the static
    // batch casts nothing.
    EXPECT_EQ(staticFrame.neededBytes, 5 * 144u);

    // An active portal result reserves 3 x (static instances + entities) records, and 2 x for culling.
    portal.active = true;
    staticFrame = build();
    // The scene holds two entities, the grass and the rock. That reserves 12 + 6 = 18 records, or
    // 2592 bytes, of which 8 + 4 = 12 records, or 1728 bytes, are the culling part.
    EXPECT_EQ(staticFrame.neededBytes, 144u * (3 * 4 + 3 * 2));
    EXPECT_EQ(staticFrame.viewInstanceBytes, 144u * (2 * 4 + 2 * 2));
}

// Guards the reuse of a normal matrix between neighbouring instances: it may be carried over only
// while nothing but the translation differs, and a stale one would show up as wrong lighting.
TEST_F(FrameInstancingTest, EveryRecordCarriesTheNormalMatrixOfItsOwnWorldMatrix)
{
    Entity* entity = scene->createEntity("Field");
    entity->getTransform()->setLocalPosition({0, 0, -20});
    // Non-uniform scale makes the normal matrix differ from the linear part of the world matrix,
    // so copying one into the other would fail here.
    entity->getTransform()->setLocalScale({1.0f, 2.0f, 0.5f});
    auto* renderer = entity->addComponent<InstancedMeshRenderer>();
    renderer->setMesh(cube);
    renderer->setMaterial(rockMaterial);
    const Math::Matrix4x4 turned = Math::Matrix4x4::Translation({1, 0, 0})
        * Math::Matrix4x4::Rotation(Math::Quaternion::FromAxisAngle({0, 1, 0}, 0.7f)) * Math::Matrix4x4::Scale({3.0f, 1.0f, 1.0f});
    Math::Matrix4x4 projective = Math::Matrix4x4::Translation({4, 0, 0});
    // Elements 3, 11 and 15 belong to the last row of the column-major matrix. A comparison
    // limited to the upper 3x3 part would miss changes there.
    projective.m[3] = 0.25f;
    // These two differ from a plain translation only in the last row.
    Math::Matrix4x4 lastRowZ = Math::Matrix4x4::Translation({7, 0, 0});
    lastRowZ.m[11] = 0.25f;
    Math::Matrix4x4 weighted = Math::Matrix4x4::Translation({8, 0, 0});
    weighted.m[15] = 2.0f;
    // Runs that share the linear part with their neighbour, and neighbours that differ only outside the
    // translation: a different rotation, a projective row, a singular scale.
    const std::vector<Math::Matrix4x4> matrices {Math::Matrix4x4::Translation({0, 0, 0}),
        Math::Matrix4x4::Translation({0, 1, 0}), turned, Math::Matrix4x4::Translation({2, 0, 0}) * turned,
        Math::Matrix4x4::Translation({3, 0, 0}), projective, Math::Matrix4x4::Translation({5, 0, 0}),
        Math::Matrix4x4::Scale({0.0f, 1.0f, 1.0f}), Math::Matrix4x4::Translation({6, 0, 0}), lastRowZ,
        Math::Matrix4x4::Translation({9, 0, 0}), weighted};
    for (const Math::Matrix4x4& matrix : matrices)
        renderer->addInstance(matrix);
    const FrameInstancing frame = build();
    ASSERT_EQ(frame.records.size(), matrices.size());
    const Math::Matrix4x4 base = entity->getTransform()->getWorldMatrix();
    for (size_t i = 0; i < matrices.size(); ++i) {
        SCOPED_TRACE(i);
        // The entity's matrix stands on the left, so an instance is first placed locally and then
        // scaled and moved with the entity.
        const Math::Matrix4x4 world = base * matrices[i];
        // The comparison is bitwise, so a batch builder must arrive at exactly the same floats as
        // this product. A rearranged computation that rounds differently fails even if it is
        // mathematically equal.
        EXPECT_EQ(std::memcmp(frame.records[i].model, world.m, sizeof(world.m)), 0);
        EXPECT_EQ(std::memcmp(frame.records[i].normalMatrix, world.normalMatrix().m, sizeof(world.m)), 0);
    }
}

TEST(InstancingKeys, CombinerAndKeyHashFollowTheirFormula)
{
    EXPECT_EQ(CombineInstancingHash(0, 0), K);
    // With a = 1 and b = 2 the left shift gives 64 and the right shift 0.
    EXPECT_EQ(CombineInstancingHash(1, 2), 1 ^ (2 + K + (1 << 6) + 0));
    // With all bits set, the left shift clears the low six bits and the right shift fills the top
    // two with zeros. The sum then wraps modulo 2^64.
    EXPECT_EQ(CombineInstancingHash(0xffffffffffffffffull, 0),
        0xffffffffffffffffull ^ (K + 0xffffffffffffffc0ull + 0x3fffffffffffffffull));

    InstancedBatchKey key;
    // Made-up addresses give the hash known inputs. They can serve because only the pointer value
    // is hashed, and nothing may dereference them.
    key.drawMesh = reinterpret_cast<const Mesh*>(uintptr_t {0x1000});
    key.sourceMesh = reinterpret_cast<const Mesh*>(uintptr_t {0x2000});
    key.materialKey = 77;
    key.receiveShadows = 1;
    key.castShadows = 1;
    key.lightmapPath = "a";
    // The standard leaves string hash values to the library, so the expected result is computed
    // with the same hasher instead of being written as a literal.
    const std::hash<std::string> text;
    const uint64_t s1 = CombineInstancingHash(0x1000, 0x2000);
    // The two shadow flags together set bits 2 and 3, giving 12.
    const uint64_t flags = (1 << 2) | (1 << 3);
    // Equal to combining s1 with the material key 77 and then XORing the flags in. The flags do
    // not take a combining step of their own.
    const uint64_t s2 = s1 ^ flags ^ (77 + K + (s1 << 6) + (s1 >> 2));
    // Three strings are folded in after the material, in order: the lightmap path first, then two
    // that are empty here. Empty strings still take a combining step, so leaving them out would
    // change the result.
    const uint64_t s5 = CombineInstancingHash(
        CombineInstancingHash(CombineInstancingHash(s2, text("a")), text("")), text(""));
    EXPECT_EQ(InstancedBatchKeyHash {}(key), s5);
    // Only the low 32 bits of a label take part, and only when they are not zero.
    key.spatialLabel = 0x500000000ull;
    EXPECT_EQ(InstancedBatchKeyHash {}(key), s5);
    key.spatialLabel = 0x500000009ull;
    EXPECT_EQ(InstancedBatchKeyHash {}(key), CombineInstancingHash(s5, 9));
}

TEST(InstancingKeys, MaterialContentKeyFollowsContentNotIdentity)
{
    // Zero stands for having no material, which is why a real material is required to give
    // something else below.
    EXPECT_EQ(ComputeMaterialContentKey(nullptr), 0u);
    Material base("Rock");
    base.albedoTexture = std::make_shared<Texture2D>();
    const uint64_t key = ComputeMaterialContentKey(&base);
    EXPECT_NE(key, 0u);
    // A copy at another address that refers to the same texture object must give the same key,
    // because batches of equal materials depend on it.
    EXPECT_EQ(ComputeMaterialContentKey(&*std::make_shared<Material>(base)), key);
    struct Case {
        const char* name;
        std::function<void(Material&)> change;
    };
    // Textures count by object and not by content: two default-constructed ones already give
    // different keys. The name counts too, so materials equal in everything else are kept apart by
    // it.
    const Case cases[] = {
        {"name", [](Material& m) { m.name = "Rock2"; }},
        {"roughness", [](Material& m) { m.roughness = 0.51f; }},
        {"another texture object", [](Material& m) { m.albedoTexture = std::make_shared<Texture2D>(); }},
        {"last terrain ORM slot", [](Material& m) { m.terrainLayer2ORMTexture = std::make_shared<Texture2D>(); }},
        {"height invert", [](Material& m) { m.heightInvert = true; }},
        {"terrain layer tiling", [](Material& m) { m.terrainLayer1Tiling.x = 2.0f; }},
        {"billboard end", [](Material& m) { m.billboardEnd = 40.0f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the unchanged base in each round, so a single field accounts for the
        // difference.
        Material changed = base;
        c.change(changed);
        EXPECT_NE(ComputeMaterialContentKey(&changed), key);
    }
}

TEST(InstancingKeys, InstancedDrawsCopyTheirBatchAtItsByteOffset)
{
    InstanceBatchGPU empty;
    InstanceBatchGPU batch;
    batch.firstInstance = 7;
    batch.instanceCount = 3;
    batch.usesLightmap = 1;
    batch.lightmapPath = "lm";
    batch.nearestDepth = 2.5f;
    batch.isBillboard = true;
    const auto draws = MakeInstancedDraws({empty, batch});
    ASSERT_EQ(draws.size(), 1u) << "a batch without instances gives no draw";
    // Batches count in records and draws in bytes, so first instance 7 becomes 7 x 144 = 1008.
    EXPECT_EQ(draws[0].instanceOffset, 7 * 144u);
    EXPECT_EQ(draws[0].instanceCount, 3u);
    EXPECT_EQ(draws[0].usesLightmap, 1u);
    EXPECT_EQ(draws[0].lightmapPath, "lm");
    EXPECT_FLOAT_EQ(draws[0].nearestDepth, 2.5f);
    EXPECT_TRUE(draws[0].isBillboard);
}

/// The frame slot's instance buffer on a started renderer.
class InstanceBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCapture log;
        // Starts without a window or surface. Errors captured in the log become the failure
        // message if initialization fails.
        ASSERT_TRUE(renderer.initialize(nullptr)) << log.errors();
    }
    void TearDown() override
    {
        // Removes a test's injected failures first, so that shutdown runs against a normally
        // behaving device.
        renderer.getDevice()->setFaultInjector({});
        LogCapture quiet;
        renderer.shutdown();
    }

    // Builds a frame without a scene. Record i carries i + 1 in its first element, so a copied
    // record can be recognised in the buffer and zero means it was not written. The needed size is
    // passed separately because it may exceed what the records fill.
    static FrameInstancing frameOf(size_t records, uint64_t neededBytes)
    {
        FrameInstancing frame;
        frame.records.resize(records);
        for (size_t i = 0; i < records; ++i)
            frame.records[i].model[0] = static_cast<float>(i + 1);
        frame.neededBytes = neededBytes;
        frame.shadowDraws.resize(1);
        frame.batches.resize(1);
        return frame;
    }

    Renderer renderer;
};

TEST_F(InstanceBufferTest, GrowsGeometricallyPerSlotAndCopiesEveryRecord)
{
    FrameInstancing first = frameOf(10, 10 * 144);
    ASSERT_TRUE(renderer.frameUploads().placeFrameInstances(first, 1));
    EXPECT_EQ(renderer.frameUploads().getInstanceBufferCapacity(1), 1440u);
    EXPECT_EQ(renderer.frameUploads().getInstanceBufferCapacity(0), 0u) << "slots keep their own buffers";
    ASSERT_EQ(first.instanceBuffer.get(), renderer.frameUploads().getInstanceBuffer(1));
    // The shadow draws hold their own reference to the buffer, so placing a frame has to fill them
    // in as well.
    EXPECT_EQ(first.shadowDraws[0].instanceBuffer, first.instanceBuffer);
    const auto* stored = static_cast<const InstanceDataGPU*>(first.instanceBuffer->contents());
    // Reading the tenth record shows that the copy reached the end of the range.
    EXPECT_FLOAT_EQ(stored[9].model[0], 10.0f);

    struct Case {
        const char* name;
        uint64_t needed, capacityAfter;
        bool replaced;
    };
    // The cases run in order on one slot, each starting from the capacity left before it. From
    // 1440 a need of 1584 gives 2 x 1440 = 2880; from 2880 a need of 10000 exceeds the doubled
    // 5760, so it is taken as is.
    const Case cases[] = {
        {"fits exactly", 1440, 1440, false},
        {"smaller", 144, 1440, false},
        {"one record more doubles", 1584, 2880, true},
        {"more than twice takes the need", 10000, 10000, true},
    };
    // Held so that a new buffer cannot land at the released one's address.
    GPU::Ref<GPU::Buffer> held = first.instanceBuffer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameInstancing frame = frameOf(c.needed / 144, c.needed);
        // Frame number 4 comes round to slot 1 again, which is why the capacity is read from slot
        // 1.
        ASSERT_TRUE(renderer.frameUploads().placeFrameInstances(frame, 4));
        EXPECT_EQ(renderer.frameUploads().getInstanceBufferCapacity(1), c.capacityAfter);
        EXPECT_EQ(frame.instanceBuffer != held, c.replaced);
        held = frame.instanceBuffer;
    }
}

TEST_F(InstanceBufferTest, AFailedAllocationWithoutABufferToKeepDropsEveryInstancedDraw)
{
    GPU::FaultInjector faults;
    // Fails buffer allocations of whatever size and lets other kinds of allocation through.
    faults.failAllocation = [](GPU::AllocationKind kind, size_t) { return kind == GPU::AllocationKind::Buffer; };
    renderer.getDevice()->setFaultInjector(faults);

    FrameInstancing frame = frameOf(3, 3 * 144);
    LogCapture log;
    // The slot has no earlier buffer to fall back on, so the result is false and the frame is
    // emptied of instanced draws.
    EXPECT_FALSE(renderer.frameUploads().placeFrameInstances(frame, 2));
    EXPECT_EQ(renderer.frameUploads().getInstanceBuffer(2), nullptr);
    EXPECT_EQ(renderer.frameUploads().getInstanceBufferCapacity(2), 0u);
    EXPECT_EQ(frame.instanceBuffer, nullptr);
    EXPECT_TRUE(frame.shadowDraws.empty()) << "no shadow draw may point into a buffer that is not there";
    EXPECT_TRUE(frame.batches.empty());

    // A frame that needs nothing is fine without a buffer.
    FrameInstancing none;
    EXPECT_TRUE(renderer.frameUploads().placeFrameInstances(none, 2));
}

TEST_F(InstanceBufferTest, AFailedGrowthKeepsTheBufferAndDrawsTheInstancesThatFit)
{
    // This placement must come before the injector is set: it gives the slot the 288-byte buffer
    // that the later failures fall back on.
    FrameInstancing small = frameOf(2, 2 * 144);
    ASSERT_TRUE(renderer.frameUploads().placeFrameInstances(small, 2));
    GPU::FaultInjector faults;
    faults.failAllocation = [](GPU::AllocationKind kind, size_t) { return kind == GPU::AllocationKind::Buffer; };
    renderer.getDevice()->setFaultInjector(faults);

    // Two records fit: a batch ending at the boundary stays whole, one crossing it is cut, one past it goes.
    const auto tooLarge = [] {
        FrameInstancing frame = frameOf(4, 4 * 144);
        frame.batches.resize(3);
        // Against a limit of two records, the ranges 0 to 1, 1 to 3 and 2 to 3 are kept whole, cut
        // to one instance and dropped.
        frame.batches[0].firstInstance = 0, frame.batches[0].instanceCount = 2;
        frame.batches[1].firstInstance = 1, frame.batches[1].instanceCount = 3;
        frame.batches[2].firstInstance = 2, frame.batches[2].instanceCount = 2;
        frame.shadowDraws.resize(2);
        // Shadow draws are cut by byte offset. Offset 144 is record 1 and leaves room for one
        // instance of three; offset 288 is already the end of the buffer.
        frame.shadowDraws[0].instanceOffset = 144, frame.shadowDraws[0].instanceCount = 3;
        frame.shadowDraws[1].instanceOffset = 2 * 144, frame.shadowDraws[1].instanceCount = 1;
        return frame;
    };
    LogCapture log;
    FrameInstancing frame = tooLarge();
    // Still a success, because a buffer exists and part of the frame can be drawn.
    ASSERT_TRUE(renderer.frameUploads().placeFrameInstances(frame, 2));
    EXPECT_EQ(renderer.frameUploads().getInstanceBufferCapacity(2), 2 * 144u) << "the slot keeps its buffer";
    EXPECT_EQ(frame.instanceBuffer.get(), renderer.frameUploads().getInstanceBuffer(2));
    ASSERT_EQ(frame.batches.size(), 2u);
    EXPECT_EQ(frame.batches[0].instanceCount, 2u);
    EXPECT_EQ(frame.batches[1].instanceCount, 1u);
    ASSERT_EQ(frame.shadowDraws.size(), 1u);
    EXPECT_EQ(frame.shadowDraws[0].instanceCount, 1u);
    EXPECT_EQ(frame.shadowDraws[0].instanceBuffer, frame.instanceBuffer);
    const auto* stored = static_cast<const InstanceDataGPU*>(frame.instanceBuffer->contents());
    EXPECT_FLOAT_EQ(stored[1].model[0], 2.0f);
    // 576 is 4 x 144, the size asked for, while the counts give what fits and what was wanted.
    const std::string line = "[Renderer] Instance buffer cannot grow to 576 bytes: drawing 2 of 4 instance records\n";
    EXPECT_EQ(log.errors(), line);

    // One line while frames stay too large; a frame that fits clears it, so the next cut says so again.
    FrameInstancing again = tooLarge();
    ASSERT_TRUE(renderer.frameUploads().placeFrameInstances(again, 2));
    EXPECT_EQ(log.errors(), line);
    // Needs exactly the 288 bytes at hand, so no allocation is attempted and the injected failure
    // does not matter.
    FrameInstancing fits = frameOf(2, 2 * 144);
    ASSERT_TRUE(renderer.frameUploads().placeFrameInstances(fits, 2));
    FrameInstancing later = tooLarge();
    ASSERT_TRUE(renderer.frameUploads().placeFrameInstances(later, 2));
    EXPECT_EQ(log.errors(), line + line);
}

// Follows the fallback through a whole rendered frame: when the instance buffer cannot be made,
// the rocks must reappear as ordinary draws in that same frame instead of being missing from it.
TEST_F(InstanceBufferTest, AFrameWithoutInstanceBufferHandsItsRocksBackToTheRegularPasses)
{
    Scene scene("Rocks");
    Entity* cameraEntity = scene.createEntity("Main Camera");
    Camera* camera = cameraEntity->addComponent<Camera>();
    // From z = 6 looking down -z, the camera has all three rocks at x = -1, 0 and 1 in front of
    // it.
    cameraEntity->getTransform()->setLocalPosition({0.0f, 0.0f, 6.0f});
    const auto cube = Mesh::CreateCube(1.0f);
    const auto material = std::make_shared<Material>("Rock");
    for (int i = 0; i < 3; ++i) {
        Entity* entity = scene.createEntity("Rock " + std::to_string(i));
        entity->getTransform()->setLocalPosition({static_cast<float>(i) - 1.0f, 0.0f, 0.0f});
        auto* meshRenderer = entity->addComponent<MeshRenderer>();
        meshRenderer->setMesh(cube);
        meshRenderer->setMaterial(material);
    }
    auto layer = std::make_shared<RenderSurfaceLayer>();
    layer->setDrawableSize(64, 36);
    renderer.setMetalLayer(layer.get(), false);
    renderer.setViewportSize(64.0f, 36.0f, true);
    const auto frame = [&] {
        // The slot is worked out before rendering, because submitting the frame advances the
        // count. Reading it afterwards would name the following slot.
        const uint32_t slot = renderer.frameDriver().getSubmittedFrameCount() % Renderer::kFrameSlots;
        renderer.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
        // Waits for the GPU on each slot that has work in flight, so the caller's checks run after
        // the frame has finished.
        for (uint32_t s = 0; s < Renderer::kFrameSlots; ++s) {
            if (GPU::CommandBuffer* inFlight = renderer.frameDriver().getInFlightCommandBuffer(s))
                inFlight->waitUntilCompleted();
        }
        return slot;
    };

    uint32_t slot = frame();
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().instanceInput, 3u);
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().drawnInstances, 3u);
    // Three instances in one draw call; the fallback below turns this into three calls and no
    // instances.
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().drawCalls, 1u);
    EXPECT_EQ(renderer.frameUploads().getInstanceBufferCapacity(slot), 3 * 144u);

    // Only the instance buffer of the next slot fails: three records are 432 bytes.
    GPU::FaultInjector faults;
    // Matching the exact size lets the frame's other buffers be created as usual. The next slot
    // has no instance buffer yet, so it must ask for these 432 bytes and fail.
    faults.failAllocation = [](GPU::AllocationKind kind, size_t size) {
        return kind == GPU::AllocationKind::Buffer && size == 3 * 144;
    };
    renderer.getDevice()->setFaultInjector(faults);
    LogCapture log;
    slot = frame();
    EXPECT_EQ(renderer.frameUploads().getInstanceBuffer(slot), nullptr);
    EXPECT_EQ(renderer.frameUploads().getInstanceBufferCapacity(slot), 0u);
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().instanceInput, 0u);
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().drawnInstances, 0u) << "no batch reads a buffer that is not there";
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().drawCalls, 3u) << "the rocks are drawn one by one instead";
    // A missing instance buffer is handled within the frame and must not stop later frames from
    // being submitted.
    EXPECT_FALSE(renderer.frameDriver().isSubmissionStopped());
}

} // namespace
