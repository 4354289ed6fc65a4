/*
 * Checks the path from static receivers to packed lightmap atlases: geometry and identity helpers,
 * chart size planning with unwrapping, shelf packing, and the full layout run on a scene. The
 * lower stages are driven with hand-filled candidates, which planning and packing modify in place,
 * while the scene tests go through one helper that also keeps the log lines. The layout stores its
 * results on the renderers, so a second run on the same scene sees the outcome of the first. Many
 * expectations are exact texel counts or log texts and depend on the fixture's atlas size, padding
 * and density.
 */
#include "Baking/LightmapAtlasPacking.h"
#include "Baking/LightmapChartPlanning.h"
#include "Baking/LightmapReceiverGeometry.h"
#include "Baking/StaticLightingLayout.h"
#include "Core/Log.h"
#include "Modules/Components/GameComponent.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/ModelMeshReference.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <gtest/gtest.h>

#include <sstream>

#include <cmath>

using namespace Solvarin;
using Math::Vector2;
using Math::Vector3;
using Math::Vector4;

namespace {

/// A mesh of triangles given by their uv1 corners (positions follow the UVs).
std::shared_ptr<Mesh> uvMesh(const std::vector<Vector2>& corners)
{
    auto mesh = std::make_shared<Mesh>();
    // The corners are meant as lightmap coordinates even where they are all zero, as in the
    // degenerate cases below.
    mesh->hasExplicitLightmapUVs = true;
    std::vector<Vertex> vertices(corners.size());
    std::vector<uint32_t> indices;
    // No vertex is shared: every three corners form one triangle, so callers pass a multiple of
    // three and repeat the corners of a common edge.
    for (size_t i = 0; i < corners.size(); ++i) {
        vertices[i].position = {corners[i].x, corners[i].y, 0.0f};
        vertices[i].uv1 = corners[i];
        indices.push_back(static_cast<uint32_t>(i));
    }
    mesh->setVertices(std::move(vertices));
    mesh->setIndices(std::move(indices));
    return mesh;
}

// Provides a scene with a 256 texel atlas, 2 texels of padding and 8 texels per unit. The largest
// chart is then 256 - 2 * 2 = 252, the maximum resolution that appears in the expected log lines.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings().atlasSize = 256;
        settings().unwrapPadding = 2;
        settings().texelsPerUnit = 8.0f;
    }

    SceneStaticLightingSettings& settings() { return scene.getSettings().staticLighting; }

    // A uuid of 0 means that the scene chooses the id. Tests that depend on the packing order or
    // look for fixed ids pass their own. Each call creates a new mesh object, so two cubes never
    // share one unless a test sets it.
    Entity* cube(const std::string& name, const Vector3& position, uint64_t uuid = 0, float size = 1.0f)
    {
        Entity* e = uuid ? scene.createEntityWithUUID(UUID(uuid), name) : scene.createEntity(name);
        e->getTransform()->setLocalPosition(position);
        auto* renderer = e->addComponent<MeshRenderer>();
        renderer->setMesh(Mesh::CreateCube(size));
        StaticLightingData data;
        data.staticGeometry = true;
        renderer->setStaticLighting(data);
        return e;
    }

    /// A receiver of the crate model's first mesh that needs an unwrap, at 8 texels per unit.
    static StaticLightingLayoutCandidate crateReceiver(
        Entity* e, std::shared_ptr<Mesh> mesh, std::string entityId, float area, int32_t areaResolution)
    {
        // The entity must already have a MeshRenderer, because planning works through the renderer
        // pointer.
        StaticLightingLayoutCandidate c;
        c.entity = e;
        c.renderer = e->getComponent<MeshRenderer>();
        c.mesh = std::move(mesh);
        c.entityId = std::move(entityId);
        // The identity is the same for every receiver built here, which is what lets different
        // mesh objects share one unwrap.
        c.assetIdentity = "model:crate|mesh=0";
        // Equal world and local areas describe an unscaled receiver.
        c.worldSurfaceArea = c.localSurfaceArea = area;
        c.texelDensity = 8.0f;
        c.areaResolution = areaResolution;
        c.triangleResolution = 16;
        c.needsUnwrap = true;
        c.generateLightmapUVs = 1;
        return c;
    }

    // Runs the complete layout and replaces the kept log lines, so look at them before calling it
    // again.
    StaticLightingLayoutResult layout()
    {
        LogCapture quiet;
        const StaticLightingLayoutResult r = SceneCommands::buildStaticLightingLayout(&scene, "");
        lines = quiet.errors();
        return r;
    }

    // Returns a reference into the renderer, whose contents change with the next layout. Copy the
    // value to compare it across two runs.
    static const StaticLightingData& data(Entity* e) { return e->getComponent<MeshRenderer>()->getStaticLighting(); }

    Scene scene {"Layout"};
    std::string lines;
};

TEST(LightmapReceiverGeometry, LightmapUVsAreUsableOnlyWhenSpreadAndNotOverlapping)
{
    const Vector2 o {0, 0}, x {1, 0}, y {0, 1}, xy {1, 1};
    struct Case {
        const char* name;
        std::vector<Vector2> corners;
        bool usable;
    };
    // Sharing a diagonal is no overlap. In the touching case the triangles' bounding boxes meet at
    // (0.5, 0.5) without covering common area. In the visible overlap the common part is a right
    // triangle with legs 1 - 0.2 - 0.2 = 0.6, an area of 0.18. Drawing the same chart twice
    // overlaps completely.
    const Case cases[] = {
        {"one point", {o, o, o}, false},
        {"shared edge", {o, x, xy, o, xy, y}, true},
        {"touching corner", {o, {0.5f, 0}, {0, 0.5f}, {0.5f, 0.5f}, xy, {0.5f, 1}}, true},
        {"visible overlap", {o, x, y, {0.2f, 0.2f}, {0.9f, 0.2f}, {0.2f, 0.9f}}, false},
        {"chart drawn twice", {o, x, xy, o, xy, y, o, x, xy, o, xy, y}, false},
        {"NaN corner", {o, x, {NAN, 1}}, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(HasUsableLightmapUVs(uvMesh(t.corners).get()), t.usable);
    }
}

TEST(LightmapReceiverGeometry, NormalisingCopiesOnlyUVsOutsideTheUnitSquare)
{
    // 1.0008 lies within the tolerance around the unit square, so the very same mesh object must
    // come back and no copy is made.
    auto inside = uvMesh({{0.0005f, 0.0005f}, {1.0008f, 0.0005f}, {0.0005f, 1.0008f}});
    EXPECT_EQ(CreateNormalizedLightmapMesh(inside), inside);
    // Lightmap UVs that are nearly zero must not be replaced by uv0 on the way.
    auto wide = uvMesh({{2, 0}, {4, 0}, {2, 1}});
    std::vector<Vertex> vertices = wide->vertices;
    // The first corner normalises to (0, 0). A distinct uv0 shows whether that zero is mistaken
    // for missing coordinates, because 7 would then appear in the result.
    vertices[0].uv0 = {7, 7};
    wide->setVertices(vertices);
    auto normalized = CreateNormalizedLightmapMesh(wide);
    ASSERT_NE(normalized, wide);
    EXPECT_EQ(normalized->vertices[0].uv1, Vector2(0, 0));
    // The u range 2 to 4 is mapped by (u - 2) / 2, so 4 becomes 1; v already spans 0 to 1.
    EXPECT_EQ(normalized->vertices[1].uv1, Vector2(1, 0));
    EXPECT_EQ(normalized->vertices[2].uv1, Vector2(0, 1));
    // Normalising works on a copy; the source may be used by other renderers and has to keep its
    // coordinates.
    EXPECT_EQ(wide->vertices[1].uv1, Vector2(4, 0));
    EXPECT_EQ(CreateNormalizedLightmapMesh(nullptr), nullptr);
}

TEST(LightmapReceiverGeometry, AreasInfluenceAndIdentity)
{
    Scene scene("Geometry");
    Entity* e = scene.createEntity("Rock");
    e->getTransform()->setLocalScale({2, 2, 2});
    auto mesh = Mesh::CreateCube(1.0f);
    // A unit cube has six faces of area 1. Scaling by 2 on every axis multiplies the area by 4,
    // giving 24.
    EXPECT_FLOAT_EQ(ComputeLocalSurfaceArea(mesh.get()), 6.0f);
    EXPECT_FLOAT_EQ(ComputeWorldSurfaceArea(mesh.get(), e->getTransform()), 24.0f);

    StaticBakeInfluenceSet set;
    // An empty influence set means there is no limit, so any box counts as reached.
    EXPECT_TRUE(BoundsIntersectStaticBakeInfluence({5, 5, 5}, {6, 6, 6}, set));
    set.spheres.push_back({{0, 0, 0}, 2.0f});
    // The sphere of radius 2 ends at x = 2, exactly on the box's near corner; at 2.01 there is a
    // gap.
    EXPECT_TRUE(BoundsIntersectStaticBakeInfluence({2, 0, 0}, {3, 1, 1}, set)); // touching counts
    EXPECT_FALSE(BoundsIntersectStaticBakeInfluence({2.01f, 0, 0}, {3, 1, 1}, set));

    // Without a model reference there is no identity, shown as an empty text.
    EXPECT_EQ(BuildLightmapUnwrapAssetIdentity(e), "");
    auto* ref = e->addComponent<ModelMeshReference>();
    ref->sourcePath = "Models/rock.glb";
    // Searching backwards from position 0 can only match at the start, so this checks the prefix
    // and leaves the import options open.
    EXPECT_EQ(BuildLightmapUnwrapAssetIdentity(e).rfind("model:Models/rock.glb|mesh=-1|material=-1|", 0), 0u);
    // Once a guid is present it replaces the path in the identity.
    ref->sourceGuid = "a1b2";
    ref->meshIndex = 2;
    ref->materialIndex = 0;
    ref->meshName = "Rock";
    EXPECT_EQ(BuildLightmapUnwrapAssetIdentity(e), "model:a1b2|mesh=2|material=0|name=Rock|skinned=0|merged=0|"
                                                   "scale=1065353216|flipUVs=0|onlyLOD0=0|mergeStatic=0|hierarchy=0");
}

TEST(LightmapReceiverGeometry, SharedIdentitiesTellApartReferencesThatDifferInOneField)
{
    // Each variant changes one field the identity reads; the identity of every entity must be its own
    // however often a text of another was kept. More variants than the shared texts kept, asked twice.
    Scene scene("Identities");
    // The first variant changes nothing and serves as the baseline for the rest.
    const std::vector<std::function<void(ModelMeshReference&)>> variants {
        [](ModelMeshReference&) {},
        [](ModelMeshReference& r) { r.sourcePath = "Models/b.glb"; },
        [](ModelMeshReference& r) { r.sourceGuid = "guid"; },
        [](ModelMeshReference& r) { r.meshIndex = 1; },
        [](ModelMeshReference& r) { r.materialIndex = 2; },
        [](ModelMeshReference& r) { r.meshName = "Other"; },
        [](ModelMeshReference& r) { r.skinned = true; },
        [](ModelMeshReference& r) { r.merged = true; },
        [](ModelMeshReference& r) { r.importOptions.scale = 0.01f; },
        [](ModelMeshReference& r) { r.importOptions.scale = -0.0f; },
        [](ModelMeshReference& r) { r.importOptions.flipUVs = true; },
        [](ModelMeshReference& r) { r.importOptions.onlyLOD0 = true; },
        [](ModelMeshReference& r) { r.importOptions.mergeStaticMeshes = true; },
        [](ModelMeshReference& r) { r.importOptions.preserveNodeHierarchy = true; },
        [](ModelMeshReference& r) { r.sourcePath.clear(); }, // no source: no identity
    };
    std::vector<Entity*> entities;
    for (int round = 0; round < 2; ++round) {
        for (size_t v = 0; v < variants.size(); ++v) {
            Entity* e = scene.createEntity("E");
            auto* ref = e->addComponent<ModelMeshReference>();
            ref->sourcePath = "Models/a.glb";
            ref->meshIndex = round; // the second round repeats none of the first
            ref->meshName = "Mesh";
            // Runs after the base values are set, so the variant's change is the one that remains.
            variants[v](*ref);
            entities.push_back(e);
        }
    }
    entities.push_back(scene.createEntity("No reference"));
    LightmapUnwrapIdentities identities;
    // The second pass asks again for identities that may have been kept or replaced in the
    // meantime; either way the text must equal a freshly built one.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < entities.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << " entity " << i);
            EXPECT_EQ(identities.of(entities[i]), BuildLightmapUnwrapAssetIdentity(entities[i]));
        }
    }
    EXPECT_EQ(identities.of(nullptr), "");
}

TEST(LightmapReceiverGeometry, WorldAreaIgnoresWhereTheReceiverStands)
{
    // Bad triangles (an index out of range, a NaN corner) add nothing; a far translation changes no bit
    // of the sum, and turning with a uniform scale of 1.5 gives 2.25 times the local area.
    auto mesh = Mesh::CreateSphere(0.5f, 9, 7);
    std::vector<uint32_t> indices = mesh->indices;
    // Far beyond the vertex count, so the triangle that uses this entry has to be skipped without
    // reading a vertex.
    indices[4] = 100000;
    std::vector<Vertex> vertices = mesh->vertices;
    // Every triangle touching vertex 7 or 12 has a corner that is not finite and must drop out.
    // One such triangle in the sum would make the whole area NaN or infinite.
    vertices[7].position.y = NAN;
    vertices[12].position.z = INFINITY;
    mesh->setVertices(std::move(vertices));
    mesh->setIndices(std::move(indices));
    const float local = ComputeLocalSurfaceArea(mesh.get());
    ASSERT_TRUE(std::isfinite(local));

    Scene scene("Geometry");
    // Only moved: the world sum is the local one to the bit, which the layout relies on for such instances.
    Entity* moved = scene.createEntity("Moved");
    for (const Vector3& offset : {Vector3(0.0f, 0.0f, 0.0f), Vector3(7123.3f, -2.5f, 40.1f), Vector3(-0.0f, -1e5f, 3.0f)}) {
        moved->getTransform()->setLocalPosition(offset);
        // Compares for equality on purpose: a tolerance would hide rounding that creeps in from
        // the position.
        EXPECT_EQ(ComputeWorldSurfaceArea(mesh.get(), moved->getTransform()), local);
    }
    Entity* e = scene.createEntity("Rock");
    e->getTransform()->setLocalEulerAngles({0.3f, 1.1f, -0.4f});
    e->getTransform()->setLocalScale({1.5f, 1.5f, 1.5f});
    const float near = ComputeWorldSurfaceArea(mesh.get(), e->getTransform());
    // A uniform scale of 1.5 multiplies areas by 1.5 * 1.5 = 2.25. The turn brings rounding, hence
    // the tolerance relative to the local area.
    EXPECT_NEAR(near, 2.25f * local, 1e-5f * local);
    for (const Vector3& offset : {Vector3(7123.3f, -2.5f, 40.1f), Vector3(-0.001f, 1e5f, 3.0f)}) {
        e->getTransform()->setLocalPosition(offset);
        EXPECT_EQ(ComputeWorldSurfaceArea(mesh.get(), e->getTransform()), near);
    }

    // A projective matrix still takes every corner through the division.
    Math::Matrix4x4 projective = Math::Matrix4x4::Identity;
    // With w equal to 2 every corner is divided by 2, so lengths halve and the area falls to a
    // quarter.
    projective.m[15] = 2.0f;
    EXPECT_FALSE(IsAffineSurfaceTransform(projective));
    EXPECT_NEAR(ComputeWorldSurfaceArea(mesh.get(), projective), 0.25f * local, 1e-5f * local);
}

TEST(LightmapReceiverGeometry, StaticHierarchyAcceptsListedAndExemptComponentsOnly)
{
    Scene scene("Hierarchy");
    auto exempt = std::make_shared<GameComponentType>();
    exempt->name = "Spinner";
    // Policy 1 exempts a module component from breaking the static hierarchy; policy 2, used for
    // the other type, does not.
    exempt->policy = 1;
    auto plain = std::make_shared<GameComponentType>();
    plain->name = "Door";
    plain->policy = 2;
    struct Case {
        const char* name;
        std::function<void(Entity*)> add;
        // The two answers differ: node says the entity may belong to a static hierarchy, automatic
        // says it may also be picked without help. An audio source allows the first but not the
        // second.
        bool node, automatic;
    };
    const Case cases[] = {
        {"renderer only", [](Entity*) {}, true, true},
        {"audio source", [](Entity* e) { e->addComponent<AudioSource>(); }, true, false},
        {"camera", [](Entity* e) { e->addComponent<Camera>(); }, false, false},
        {"skinned", [](Entity* e) { e->addComponent<SkinnedMeshRenderer>(); }, false, false},
        {"exempt module component",
            [&](Entity* e) { e->attachComponent(std::make_unique<GameComponent>(exempt)); }, true, true},
        {"other module component", [&](Entity* e) { e->attachComponent(std::make_unique<GameComponent>(plain)); },
            false, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Entity* e = scene.createEntity(t.name);
        e->addComponent<MeshRenderer>();
        t.add(e);
        EXPECT_EQ(IsStaticLightingHierarchyNode(e), t.node);
        EXPECT_EQ(IsAutomaticStaticLightingCandidate(e), t.automatic);
        // The combined query must agree with the two separate ones, so a rule changed in one place
        // has to be changed in the other.
        const StaticLightingNodeAnswers both = ClassifyStaticLightingNode(e);
        EXPECT_EQ(both.hierarchyNode, t.node);
        EXPECT_EQ(both.automaticCandidate, t.automatic);
    }
    EXPECT_FALSE(IsStaticLightingHierarchyNode(nullptr));
    EXPECT_FALSE(ClassifyStaticLightingNode(nullptr).hierarchyNode);
    EXPECT_FALSE(ClassifyStaticLightingNode(nullptr).automaticCandidate);
}

TEST_F(LayoutTest, ShelvesOpenAsTheWorkedExampleSays)
{
    std::vector<StaticLightingLayoutCandidate> candidates;
    // Given out of order on purpose: the packer has to place the larger charts first and, at equal
    // size, the smaller id first, whatever order the candidates arrive in.
    const std::pair<uint64_t, int32_t> receivers[] = {{3, 60}, {1, 100}, {2, 100}};
    std::vector<Entity*> entities;
    for (const auto& [uuid, chart] : receivers) {
        Entity* e = cube("R" + std::to_string(uuid), {0, 0, 0}, uuid);
        entities.push_back(e);
        StaticLightingLayoutCandidate c;
        c.entity = e;
        c.renderer = e->getComponent<MeshRenderer>();
        c.lightmapMesh = c.renderer->getMesh();
        c.entityId = e->getUUIDString();
        // The chart size is set directly, so packing is tested without planning or unwrapping.
        c.chartResolution = chart;
        c.group = "__global__";
        candidates.push_back(c);
    }
    StaticLightingLayoutResult result;
    LogCapture quiet;
    PackStaticLightingAtlases(candidates, settings(), result);
    EXPECT_EQ(result.atlasCount, 1);
    EXPECT_EQ(result.rendererCount, 3);
    // Scale is chart size over atlas size, and the offset points past the padding. The first slot
    // is 2 + 100 + 2 = 104 wide, so the second chart starts at 104 + 2 = 106. Both take 208
    // texels, and another 64 would pass 256, so the 60 texel chart opens a shelf at y = 104 and
    // starts at 106.
    EXPECT_EQ(data(entities[1]).lightmapScaleOffset, Vector4(100 / 256.0f, 100 / 256.0f, 2 / 256.0f, 2 / 256.0f));
    EXPECT_EQ(data(entities[2]).lightmapScaleOffset, Vector4(100 / 256.0f, 100 / 256.0f, 106 / 256.0f, 2 / 256.0f));
    EXPECT_EQ(data(entities[0]).lightmapScaleOffset, Vector4(60 / 256.0f, 60 / 256.0f, 2 / 256.0f, 106 / 256.0f));
    EXPECT_NE(quiet.errors().find("[StaticLighting] Deterministic layout candidates=3 scale=1 atlas=256 padding=2 "
                                  "capPerCell=8\n"),
        std::string::npos);
}

// A shelf is as tall as its tallest slot: the next shelf opens below that one, so no two charts share a
// texel whatever the mix of sizes on a shelf.
TEST_F(LayoutTest, ChartsOfMixedSizesNeverOverlap)
{
    struct Case {
        const char* name;
        std::vector<int32_t> charts;
        int32_t atlasCount;
    };
    const Case cases[] = {
        // 124 + 64 + 64 px fill the first shelf; the fourth opens the next one under the 124 px slot.
        {"one tall chart then small ones", {120, 60, 60, 60}, 1},
        {"many sizes", {90, 17, 40, 40, 8, 120, 33, 60, 5, 71, 71, 12, 28, 100}, 2},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        std::vector<StaticLightingLayoutCandidate> candidates;
        std::vector<Entity*> entities;
        for (size_t i = 0; i < t.charts.size(); ++i) {
            // All cases share one scene, so the ids must differ between cases as well. Steps of 64
            // leave room for the longest chart list.
            Entity* e = cube("C" + std::to_string(i), {0, 0, 0}, 0x500 + i + 64 * (&t - cases));
            entities.push_back(e);
            StaticLightingLayoutCandidate c;
            c.entity = e;
            c.renderer = e->getComponent<MeshRenderer>();
            c.lightmapMesh = c.renderer->getMesh();
            c.entityId = e->getUUIDString();
            c.chartResolution = t.charts[i];
            c.group = "__global__";
            candidates.push_back(c);
        }
        StaticLightingLayoutResult result;
        {
            // The capture ends with this inner scope, before the checks below run.
            LogCapture quiet;
            PackStaticLightingAtlases(candidates, settings(), result);
        }
        EXPECT_EQ(result.atlasCount, t.atlasCount);
        ASSERT_EQ(result.rendererCount, int32_t(t.charts.size()));
        // Each slot (chart and padding) in atlas texels: [x0, x1) x [y0, y1).
        struct Box {
            int32_t atlas;
            float x0, y0, x1, y1;
        };
        std::vector<Box> boxes;
        for (Entity* e : entities) {
            // Multiplying by 256 turns the stored scale and offset back into texels; taking off 2
            // on the near sides and adding 2 on the far sides restores the padded slot.
            const Vector4 so = data(e).lightmapScaleOffset;
            boxes.push_back({data(e).lightmapIndex, so.z * 256 - 2, so.w * 256 - 2, (so.z + so.x) * 256 + 2,
                (so.w + so.y) * 256 + 2});
            // The padding has to lie inside the atlas too, not just the chart. The 0.01 absorbs
            // float rounding from the division by 256.
            EXPECT_TRUE(boxes.back().x0 > -0.01f && boxes.back().y0 > -0.01f && boxes.back().x1 < 256.01f
                && boxes.back().y1 < 256.01f);
        }
        for (size_t a = 0; a < boxes.size(); ++a)
            for (size_t b = a + 1; b < boxes.size(); ++b) {
                const Box &p = boxes[a], &q = boxes[b];
                // Two slots are apart when they are in different atlases or separated along at
                // least one axis; touching edges are allowed.
                const bool apart = p.atlas != q.atlas || p.x1 <= q.x0 + 0.01f || q.x1 <= p.x0 + 0.01f
                    || p.y1 <= q.y0 + 0.01f || q.y1 <= p.y0 + 0.01f;
                EXPECT_TRUE(apart) << "charts " << a << " (" << t.charts[a] << ") and " << b << " ("
                                   << t.charts[b] << ")";
            }
        // Only the first case has a position worked by hand: 124 + 64 + 64 = 252 fills the shelf
        // and the fourth slot no longer fits. It starts at 124 + 2 = 126. Using the height of the
        // last slot would give 66 and run into the tall chart.
        if (&t == cases) {
            EXPECT_EQ(data(entities[3]).lightmapScaleOffset,
                Vector4(60 / 256.0f, 60 / 256.0f, 2 / 256.0f, 126 / 256.0f));
        }
    }
}

TEST_F(LayoutTest, GroupCapsRejectWhatDoesNotFit)
{
    // The cap counts atlases per group, not for the whole layout.
    settings().maxAtlasCount = 2;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int32_t>> charts; // group, chart resolution (0: three page sections)
        std::vector<int32_t> indices;
        const char* line;
    };
    // A 200 texel chart needs a slot of 204, so each takes an atlas of its own. Group A uses 0 and
    // 1 and its third chart is rejected, while group B has its own allowance and continues with 2.
    // In the second case three pages exceed the cap of two, so that receiver is rejected as a
    // whole and the smaller chart still gets atlas 0.
    const Case cases[] = {
        {"third atlas of a group", {{"A", 200}, {"A", 200}, {"A", 200}, {"B", 200}}, {0, 1, -1, 2},
            "atlas capacity rejected entity="},
        {"pages beyond the cap", {{"A", 0}, {"A", 100}}, {-1, 0}, "multi-page atlas capacity rejected entity="},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        std::vector<StaticLightingLayoutCandidate> candidates;
        std::vector<Entity*> entities;
        for (size_t i = 0; i < t.charts.size(); ++i) {
            // The case number shifts the ids by 16 so that entities from both cases can live in
            // one scene.
            Entity* e = cube(t.name, {0, 0, 0}, 0x100 + i + 16 * (&t - cases));
            entities.push_back(e);
            StaticLightingLayoutCandidate c;
            c.entity = e;
            c.renderer = e->getComponent<MeshRenderer>();
            c.lightmapMesh = c.renderer->getMesh();
            c.entityId = e->getUUIDString();
            c.group = t.charts[i].first;
            c.chartResolution = t.charts[i].second ? t.charts[i].second : 256;
            // Splits the cube's 36 indices into three pages of 12, each as large as the atlas.
            if (!t.charts[i].second)
                c.sections = {{0, 0, 12}, {1, 12, 12}, {2, 24, 12}};
            candidates.push_back(c);
        }
        StaticLightingLayoutResult result;
        LogCapture log;
        PackStaticLightingAtlases(candidates, settings(), result);
        for (size_t i = 0; i < entities.size(); ++i)
            EXPECT_EQ(data(entities[i]).lightmapIndex, t.indices[i]) << i;
        // A rejected receiver is counted once under its reason and once in the total of skipped
        // ones, even when it has several pages.
        EXPECT_EQ(result.atlasCapacityRendererCount, 1);
        EXPECT_EQ(result.skippedRendererCount, 1);
        EXPECT_NE(log.errors().find(t.line), std::string::npos);
    }
}

TEST_F(LayoutTest, OwnUVsDenseEnoughAreKeptAndSparseOnesFailWithoutAutoUnwrap)
{
    Entity* e = cube("Own", {0, 0, 0});
    auto half = uvMesh({{0, 0}, {1, 0}, {0, 1}}); // covers 0.5 of the square
    StaticLightingLayoutCandidate c;
    c.entity = e;
    c.renderer = e->getComponent<MeshRenderer>();
    c.mesh = half;
    c.entityId = "own";
    c.worldSurfaceArea = 2.0f;
    // The area of 2 at density 10 asks for 2 * 10 * 10 = 200 texels. The mesh covers half of its
    // square, so the chart needs 400, which is 20 on a side and already a multiple of 4.
    c.texelDensity = 10.0f; // 200 texels: ceil4(sqrt(400)) = 20
    c.areaResolution = 16;
    c.triangleResolution = 16;
    std::vector<StaticLightingLayoutCandidate> candidates {c};
    StaticLightingLayoutResult result;
    LogCapture log;
    PlanLightmapChartResolutions(candidates, settings(), result);
    EXPECT_EQ(candidates[0].chartResolution, 20);
    // The mesh pointer itself is kept, which shows that good coordinates are used without a copy
    // or a new unwrap.
    EXPECT_EQ(candidates[0].lightmapMesh, half);

    settings().autoUnwrap = false;
    // Starts again from the untouched candidate, because planning wrote its result into the
    // vector.
    candidates = {c};
    // All corners fall on one point, so the coordinates cover no texels at any resolution, and
    // with automatic unwrapping off nothing can replace them.
    candidates[0].mesh = uvMesh({{0, 0}, {0, 0}, {0, 0}});
    PlanLightmapChartResolutions(candidates, settings(), result);
    EXPECT_EQ(candidates[0].chartResolution, 0);
    // The result is shared by both planning calls, so a count of 1 also shows that the first call
    // recorded no failure.
    EXPECT_EQ(result.uvFailedRendererCount, 1);
    EXPECT_NE(log.errors().find("authored UV density cannot satisfy quality contract entity=own mesh='Mesh' "
                                "targetTPU=10 requiredTexels=200 allocatedTexels=0 maximumResolution=252"),
        std::string::npos)
        << log.errors();
}

TEST_F(LayoutTest, PlanningLinesPrintNumbersAsADefaultStreamDoes)
{
    settings().autoUnwrap = false;
    Entity* e = cube("Own", {0, 0, 0});
    // The values cover rounding to six significant digits, exponent notation, infinity, NaN and
    // negative zero. These are the places where another way of formatting would differ from a
    // stream.
    const struct {
        float area, density;
    } cases[] {{2.0f, 10.0f}, {0.1234567f, 3.3333333f}, {1.5e7f, 1000.0f}, {1e-9f, 0.5f}, {INFINITY, 2.0f},
        {2.0f, NAN}, {2.0f, -0.0f}};
    for (const auto& t : cases) {
        std::ostringstream expected;
        // The product is formed in float and in this order; widening to double or regrouping could
        // change the printed digits.
        expected << "targetTPU=" << t.density << " requiredTexels=" << t.area * t.density * t.density
                 << " allocatedTexels=" << 0.0 << " maximumResolution=" << 252 << "\n";
        SCOPED_TRACE(expected.str());
        StaticLightingLayoutCandidate c;
        c.entity = e;
        c.renderer = e->getComponent<MeshRenderer>();
        // Coordinates without area make every case fail, so the line under test is printed
        // whatever the area and density are.
        c.mesh = uvMesh({{0, 0}, {0, 0}, {0, 0}});
        c.entityId = "own";
        c.worldSurfaceArea = t.area;
        c.texelDensity = t.density;
        std::vector<StaticLightingLayoutCandidate> candidates {c};
        StaticLightingLayoutResult result;
        LogCapture log;
        PlanLightmapChartResolutions(candidates, settings(), result);
        EXPECT_NE(log.errors().find(expected.str()), std::string::npos) << log.errors();
    }
}

TEST_F(LayoutTest, InstancesOfOneModelMeshShareOneUnwrap)
{
    std::vector<StaticLightingLayoutCandidate> candidates;
    for (int i = 0; i < 3; ++i) {
        Entity* e = cube("Instance", {float(i) * 3, 0, 0});
        // Separate mesh objects, one identity.
        candidates.push_back(crateReceiver(e, Mesh::CreateCube(1.0f), e->getUUIDString(), 6.0f, 32));
    }
    StaticLightingLayoutResult result;
    LogCapture quiet;
    PlanLightmapChartResolutions(candidates, settings(), result);
    // Checked first because the comparisons below would also pass if all three pointers were null.
    ASSERT_NE(candidates[0].lightmapMesh, nullptr);
    EXPECT_EQ(candidates[1].lightmapMesh, candidates[0].lightmapMesh);
    EXPECT_EQ(candidates[2].lightmapMesh, candidates[0].lightmapMesh);
    EXPECT_EQ(result.uvFailedRendererCount, 0);
}

TEST_F(LayoutTest, ReceiversSharingASearchGetItsLinesAndOutcomeUnderTheirOwnIds)
{
    // Three receivers share mesh, identity, area and density; a fourth asks for four times the texels.
    const struct Case {
        // In the second case the three corners lie on one line, so the mesh has no area to build a
        // chart from and the search fails for all four receivers.
        const char* name;
        std::shared_ptr<Mesh> mesh;
        int32_t expectedFailures;
    } cases[] {
        {"unwrapped", Mesh::CreateCube(1.0f), 0},
        {"no chart at all", uvMesh({{0, 0}, {0.5f, 0}, {1, 0}}), 4},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        std::vector<StaticLightingLayoutCandidate> candidates;
        for (int i = 0; i < 4; ++i) {
            // The first three ask for 6 * 8 * 8 = 384 texels and the fourth for 24 * 64 = 1536, so
            // the fourth cannot take over their search result.
            Entity* e = cube("Shared", {float(i) * 3, 0, 0});
            candidates.push_back(
                crateReceiver(e, t.mesh, "receiver" + std::to_string(i), i == 3 ? 24.0f : 6.0f, 16));
        }
        StaticLightingLayoutResult result;
        LogCapture log;
        PlanLightmapChartResolutions(candidates, settings(), result);
        EXPECT_EQ(result.uvFailedRendererCount, t.expectedFailures);

        // Each receiver's lines, with its id taken out.
        std::vector<std::string> own(candidates.size());
        std::istringstream all(log.errors());
        for (std::string line; std::getline(all, line);) {
            for (size_t i = 0; i < candidates.size(); ++i) {
                const std::string id = "entity=" + candidates[i].entityId;
                // The space after the id ensures that a whole id is matched and not just the
                // beginning of a longer one.
                if (const size_t at = line.find(id + " "); at != std::string::npos)
                    own[i] += line.replace(at, id.size(), "entity=*") + "\n";
            }
        }
        EXPECT_NE(own[0].find(t.expectedFailures ? "unwrap cannot satisfy quality contract" : "xatlas quality entity=*"),
            std::string::npos)
            << own[0];
        // Receivers 1 and 2 must look as if each had been searched for itself: the same lines,
        // mesh and resolutions as receiver 0.
        for (size_t i = 1; i < 3; ++i) {
            EXPECT_EQ(own[i], own[0]) << i;
            EXPECT_EQ(candidates[i].lightmapMesh, candidates[0].lightmapMesh) << i;
            EXPECT_EQ(candidates[i].chartResolution, candidates[0].chartResolution) << i;
            EXPECT_EQ(candidates[i].triangleResolution, candidates[0].triangleResolution) << i;
        }
        EXPECT_NE(own[3], own[0]);
        EXPECT_FALSE(own[3].empty());
        // Sizes can only be compared when unwrapping succeeded; in the failing case just the log
        // text differs.
        if (!t.expectedFailures) {
            EXPECT_GT(candidates[3].chartResolution, candidates[0].chartResolution);
        }
    }
}

TEST_F(LayoutTest, NullAndEmptyScenes)
{
    // A null scene is accepted and gives the same default result as a scene without receivers.
    EXPECT_EQ(SceneCommands::buildStaticLightingLayout(nullptr, ""), StaticLightingLayoutResult {});
    // A layout makes an earlier bake outdated, so the stored hash has to be cleared even when the
    // scene has nothing to lay out.
    settings().lastBakeHash = "abc";
    EXPECT_EQ(layout(), StaticLightingLayoutResult {});
    EXPECT_TRUE(settings().enabled);
    EXPECT_EQ(settings().lastBakeHash, "");
}

TEST_F(LayoutTest, CubesAreUnwrappedPackedAndTheirSourceMeshesKept)
{
    Entity* a = cube("A", {0, 0, 0});
    Entity* b = cube("B", {3, 0, 0});
    // Holds on to the source mesh, because the layout gives the renderer a new, unwrapped one.
    const std::shared_ptr<Mesh> source = a->getComponent<MeshRenderer>()->getMesh();
    const std::vector<Vertex> sourceVertices = source->vertices;
    const StaticLightingLayoutResult r = layout();
    EXPECT_EQ(r.staticGeometryRendererCount, 2);
    EXPECT_EQ(r.rendererCount, 2);
    EXPECT_EQ(r.generatedUVRendererCount, 2);
    EXPECT_EQ(r.atlasCount, 1);
    EXPECT_EQ(r.skippedRendererCount, 0);
    for (Entity* e : {a, b}) {
        const StaticLightingData& d = data(e);
        EXPECT_EQ(d.lightmapIndex, 0);
        EXPECT_TRUE(d.generatedLightmapUVs);
        EXPECT_EQ(d.generatedLightmapUVVersion, 2u);
        EXPECT_FLOAT_EQ(d.generatedLightmapTexelsPerUnit, 8.0f);
        EXPECT_NE(e->getComponent<MeshRenderer>()->getMesh(), source);
    }
    EXPECT_EQ(source->vertices.size(), sourceVertices.size());
    EXPECT_NE(lines.find("[StaticLighting] Streamed atlas layout total=1 cells=1 peakPerCell=1 capPerCell=8"),
        std::string::npos);

    // A second layout trusts the stored unwraps and changes nothing.
    const StaticLightingData first = data(a);
    const StaticLightingLayoutResult again = layout();
    EXPECT_EQ(again.rendererCount, 2);
    // Both stored unwraps are taken over, and the absence of any xatlas line below shows that no
    // unwrap was run.
    EXPECT_EQ(again.reusedUVRendererCount, 2);
    EXPECT_EQ(data(a).lightmapScaleOffset, first.lightmapScaleOffset);
    EXPECT_EQ(lines.find("xatlas"), std::string::npos);

    // A stored unwrap of an older version is made again, even at the same density.
    a->getComponent<MeshRenderer>()->editStaticLighting().generatedLightmapUVVersion = 1;
    const StaticLightingLayoutResult older = layout();
    // Only the receiver with the lowered version is unwrapped again; the other keeps its stored
    // result.
    EXPECT_EQ(older.generatedUVRendererCount, 1);
    EXPECT_EQ(older.reusedUVRendererCount, 1);

    // Stored sections are kept only where they follow one another without a gap or an overlap and cover the
    // mesh's indices in whole triangles.
    struct Sections {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> ranges; // start, count
        bool kept;
    };
    // The mesh has 36 indices. The second case also adds up to 36, yet it covers 12 to 18 twice
    // and leaves out 30 to 36, so checking only the sum would accept it. The third shows that an
    // empty section is refused even when the next one covers everything.
    const Sections cases[] = {
        {"two halves", {{0, 18}, {18, 18}}, true},
        {"overlapping, adding up to the whole", {{0, 18}, {12, 18}}, false},
        {"an empty one first", {{0, 0}, {0, 36}}, false},
    };
    for (const Sections& c : cases) {
        SCOPED_TRACE(c.name);
        // Edits the renderer's stored data in place. After a refused case the layout has unwrapped
        // the receiver again, so the next case starts from a valid unwrap once more.
        auto& sections = b->getComponent<MeshRenderer>()->editStaticLighting().sections;
        sections.clear();
        for (const auto& [start, count] : c.ranges) {
            StaticLightingSection section;
            section.indexStart = start;
            section.indexCount = count;
            sections.push_back(section);
        }
        const StaticLightingLayoutResult r = layout();
        // The first cube is reused in every case, so the counts differ only by what happens to the
        // second one.
        EXPECT_EQ(r.generatedUVRendererCount, c.kept ? 0 : 1);
        EXPECT_EQ(r.reusedUVRendererCount, c.kept ? 2 : 1);
    }
}

TEST_F(LayoutTest, StaticReceiversThatTakeNoLightmapAreSkippedAndOwnUVsStayUnmarked)
{
    struct Case {
        const char* name;
        bool receiveGI;
        float lightmapScale;
        int32_t skipped;
    };
    const Case cases[] = {
        {"receives", true, 1.0f, 0},
        {"receives no GI", false, 1.0f, 1},
        {"lightmap scale 0", true, 0.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Uses a fresh scene per case so that nothing stored by an earlier layout affects the
        // counts; the fixture's settings are copied over below.
        Scene own {"Own"};
        Entity* e = own.createEntity("Own");
        auto* renderer = e->addComponent<MeshRenderer>();
        // Its own lightmap UVs over the whole square.
        renderer->setMesh(uvMesh({{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}}));
        StaticLightingData d;
        d.staticGeometry = true;
        d.receiveGI = c.receiveGI;
        d.lightmapScale = c.lightmapScale;
        renderer->setStaticLighting(d);
        own.getSettings().staticLighting = settings();
        LogCapture quiet;
        const StaticLightingLayoutResult r = SceneCommands::buildStaticLightingLayout(&own, "");
        EXPECT_EQ(r.skippedRendererCount, c.skipped);
        EXPECT_EQ(r.rendererCount, 1 - c.skipped);
        // Using a mesh's own coordinates counts as reuse, but the data must not claim that they
        // were generated.
        EXPECT_EQ(r.reusedUVRendererCount, 1 - c.skipped);
        EXPECT_FALSE(renderer->getStaticLighting().generatedLightmapUVs);
    }
}

TEST_F(LayoutTest, EqualScenesGiveEqualLayoutsAndLines)
{
    auto build = [](Scene& s) {
        s.getSettings().staticLighting.atlasSize = 256;
        s.getSettings().staticLighting.texelsPerUnit = 6.0f;
        for (uint64_t i = 1; i <= 6; ++i) {
            // Fixed ids are needed because they appear in the log lines; ids chosen by the scene
            // could differ between the two runs.
            Entity* e = s.createEntityWithUUID(UUID(i * 7919), "Box");
            e->getTransform()->setLocalPosition({float(i) * 2, 0, 0});
            e->getTransform()->setLocalScale({1.0f + i * 0.5f, 1, 1});
            // Alternating cubes and spheres with growing stretch give receivers of different
            // sizes, so the packing order has something to sort.
            e->addComponent<MeshRenderer>()->setMesh(i % 2 ? Mesh::CreateCube(1.0f) : Mesh::CreateSphere(0.5f, 12, 6));
        }
    };
    std::string logs[2];
    std::vector<StaticLightingData> datas[2];
    for (int run = 0; run < 2; ++run) {
        // Built anew for each run, so equality cannot come from unwraps stored by the first.
        Scene s("Same");
        build(s);
        LogCapture log;
        SceneCommands::buildStaticLightingLayout(&s, "");
        logs[run] = log.errors();
        for (const auto& e : s.getEntities())
            datas[run].push_back(e->getComponent<MeshRenderer>()->getStaticLighting());
    }
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_EQ(datas[0], datas[1]);
}

TEST_F(LayoutTest, StaticLightsLimitWhichReceiversAreInReach)
{
    Entity* lamp = scene.createEntity("Lamp");
    Light* light = lamp->addComponent<Light>();
    light->type = Light::Type::Point;
    light->range = 10.0f;
    // The source radius extends the reach to 10 + 0.3 = 10.3. That lies between the two boxes,
    // whose near faces are half a unit closer than their centres.
    light->sourceRadius = 0.3f;
    light->contributeToStaticBake = true;
    light->mobility = 0;
    cube("Near", {10.7f, 0, 0}); // box 10.2 away
    cube("Far", {10.9f, 0, 0}); // box 10.4 away
    struct Case {
        const char* name;
        std::function<void()> change;
        int32_t outOfReach;
    };
    // The cases build on one another because they change the same light: the third has to make it
    // static again before switching it off. Only an active static point light limits the receivers
    // here; in the other cases no limit applies and both cubes are in reach.
    const Case cases[] = {
        {"point light of reach 10.3", [] {}, 1},
        {"stationary light", [&] { light->mobility = 1; }, 0},
        {"switched off", [&] { light->mobility = 0, light->runtimeSuppressed = true; }, 0},
        {"directional light", [&] { light->runtimeSuppressed = false, light->type = Light::Type::Directional; }, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        t.change();
        EXPECT_EQ(layout().outOfInfluenceRendererCount, t.outOfReach);
    }
}

TEST_F(LayoutTest, ReceiversOutsideTheStaticHierarchyOrTheGeometryAreLeftOut)
{
    Entity* moving = cube("Moving", {0, 0, 0});
    // A rigidbody takes the entity out of the static hierarchy, so the layout has to clear the
    // flags that the helper set.
    moving->addComponent<Rigidbody>();
    Entity* broken = cube("Broken", {3, 0, 0});
    // Uses a mesh of its own, so the damaged positions reach no other receiver.
    auto nan = Mesh::CreateCube(1.0f);
    std::vector<Vertex> vertices = nan->vertices;
    for (Vertex& v : vertices)
        v.position.x = NAN;
    nan->setVertices(vertices);
    broken->getComponent<MeshRenderer>()->setMesh(nan);
    Entity* good = cube("Good", {6, 0, 0});
    const StaticLightingLayoutResult r = layout();
    EXPECT_FALSE(data(moving).staticGeometry);
    EXPECT_FALSE(data(moving).receiveGI);
    // A mesh without finite geometry is reported and skipped, and it must not stop the healthy
    // receiver from being laid out.
    EXPECT_EQ(r.invalidGeometryRendererCount, 1);
    EXPECT_EQ(r.skippedRendererCount, 1) << "the moving one is no static geometry, so not skipped";
    EXPECT_NE(lines.find("[StaticLighting] invalid receiver geometry fallback entity=" + broken->getUUIDString()
                  + " name='Broken' mesh='"),
        std::string::npos);
    EXPECT_EQ(data(good).lightmapIndex, 0);
    EXPECT_EQ(r.rendererCount, 1);
}

TEST_F(LayoutTest, OnePointLightInACellPreviewsOnlyThatCell)
{
    Entity* cellA = scene.createEntityWithUUID(UUID(0xA), "CellA");
    // Spans -5 to 5 around the origin, where the lamp stands; the second cell spans 15 to 25 on x.
    cellA->addComponent<VisibilityCell>()->size = {10, 10, 10};
    Entity* cellB = scene.createEntityWithUUID(UUID(0xB), "CellB");
    cellB->getTransform()->setLocalPosition({20, 0, 0});
    cellB->addComponent<VisibilityCell>()->size = {10, 10, 10};
    Entity* lamp = scene.createEntity("Lamp");
    Light* light = lamp->addComponent<Light>();
    light->type = Light::Type::Point;
    // Large enough to reach all three cubes, so whatever is left out below is left out by its cell
    // and not by distance.
    light->range = 100.0f;
    light->contributeToStaticBake = true;
    light->mobility = 0;
    Entity* inA = cube("InA", {1, 0, 0});
    cube("InB", {20, 0, 0});
    cube("Outside", {40, 0, 0});

    // With a cap of one atlas and the only light inside a cell, the layout is limited to that
    // cell. The cube in the other cell and the one outside both are filtered.
    settings().maxAtlasCount = 1;
    StaticLightingLayoutResult r = layout();
    EXPECT_EQ(r.previewCellFilteredRendererCount, 2);
    EXPECT_EQ(r.rendererCount, 1);
    EXPECT_EQ(data(inA).lightmapIndex, 0);

    // A cap of two lifts the filter, and receivers outside any cell take part again.
    settings().maxAtlasCount = 2;
    r = layout();
    EXPECT_EQ(r.previewCellFilteredRendererCount, 0);
    EXPECT_EQ(r.rendererCount, 3);
}

TEST_F(LayoutTest, TheHoldingCellOfHighestPriorityComesBeforeTheSmallerId)
{
    Entity* wide = scene.createEntityWithUUID(UUID(0xA), "Wide");
    // Spans -20 to 20 on x and so contains the inner cell, which reaches from -5 to 5.
    wide->addComponent<VisibilityCell>()->size = {40, 10, 10};
    Entity* inner = scene.createEntityWithUUID(UUID(0xB), "Inner");
    VisibilityCell* innerCell = inner->addComponent<VisibilityCell>();
    innerCell->size = {10, 10, 10};
    // Must outweigh the id order: the wide cell has the smaller id and would win if the priorities
    // were equal.
    innerCell->priority = 1;
    Light* light = scene.createEntity("Lamp")->addComponent<Light>();
    light->type = Light::Type::Point;
    light->range = 100.0f;
    light->contributeToStaticBake = true;
    light->mobility = 0;
    Entity* inBoth = cube("InBoth", {1, 0, 0});
    // At x = 15 it is inside the wide cell only, so it falls out once the lamp is taken to belong
    // to the inner one.
    Entity* wideOnly = cube("WideOnly", {15, 0, 0});
    settings().maxAtlasCount = 1;
    const StaticLightingLayoutResult r = layout();
    EXPECT_EQ(r.previewCellFilteredRendererCount, 1) << "the lamp and InBoth are held by the inner cell";
    EXPECT_EQ(data(inBoth).lightmapIndex, 0);
    EXPECT_EQ(data(wideOnly).lightmapIndex, -1);
}

TEST_F(LayoutTest, ReceiversAreSizedByTheAreaTheirOwnStretchGives)
{
    settings().atlasSize = 1024;
    settings().texelsPerUnit = 32.0f;
    // One mesh for all: 2 + 4 s square metres for a unit cube stretched s times along one axis.
    const std::shared_ptr<Mesh> shared = Mesh::CreateCube(1.0f);
    // Thirds of a turn about (1, 1, 1) take local y onto world z or x exactly: no rounding in the other entries.
    const Math::Quaternion turns[] = {Math::Quaternion::Identity, Math::Quaternion(0.5f, 0.5f, 0.5f, 0.5f),
        Math::Quaternion(-0.5f, -0.5f, -0.5f, 0.5f)};
    // The resolutions follow from the area. Stretched twice the cube has 2 + 4 * 2 = 10, and
    // sqrt(10) * 32 / 0.80622577 is about 125.5, rounded up to 128. Stretched three times it has
    // 14, about 148.5, rounded up to 152.
    struct Case {
        const char* name;
        Vector3 scale;
        int turn;
        int resolution; // ceil4(sqrt(area) * 32 / 0.80622577)
    };
    // Turned alike, two receivers differ in one entry of their matrices: the length of their local y axis.
    const Case cases[] = {
        {"along x", {2, 1, 1}, 0, 128},
        {"along y", {1, 2, 1}, 0, 128},
        {"along z", {1, 1, 2}, 0, 128},
        {"y onto z, twice", {1, 2, 1}, 1, 128},
        {"y onto z, three times", {1, 3, 1}, 1, 152},
        {"y onto x, twice", {1, 2, 1}, 2, 128},
        {"y onto x, three times", {1, 3, 1}, 2, 152},
    };
    std::vector<Entity*> entities;
    for (const Case& c : cases) {
        Entity* e = cube(c.name, {0, 0, 0});
        e->getTransform()->setLocalScale(c.scale);
        e->getTransform()->setLocalRotation(turns[c.turn]);
        // Replaces the mesh made by the helper with the common one.
        e->getComponent<MeshRenderer>()->setMesh(shared);
        entities.push_back(e);
    }
    ASSERT_EQ(layout().rendererCount, 7);
    for (size_t i = 0; i < entities.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The line ends in a space after the resolution, so a longer number that starts with the
        // same digits does not match.
        const std::string expansion = "[StaticLighting] xatlas density expansion entity=" + entities[i]->getUUIDString()
            + " mesh='Cube' targetTPU=32 resolution=" + std::to_string(cases[i].resolution) + " ";
        EXPECT_NE(lines.find(expansion), std::string::npos) << lines;
    }
}

TEST_F(LayoutTest, AtlasSizesPastTheLargestAtlasAreRefused)
{
    Entity* e = cube("Box", {0, 0, 0});
    // One past the limit: nothing is laid out, the receiver keeps index -1 and the reason is
    // logged. The limit itself is accepted below.
    settings().atlasSize = 16385;
    EXPECT_EQ(layout().rendererCount, 0);
    EXPECT_EQ(data(e).lightmapIndex, -1);
    EXPECT_NE(lines.find("[StaticLighting] atlasSize=16385 exceeds the largest atlas of 16384"), std::string::npos);
    settings().atlasSize = 16384;
    EXPECT_EQ(layout().rendererCount, 1);
}

TEST_F(LayoutTest, SearchGrowsThenBisectsToTheSmallestResolutionThatServes)
{
    settings().atlasSize = 1024;
    settings().texelsPerUnit = 32.0f;
    Entity* box = cube("Box", {0, 0, 0});
    // Taken before the layout, which replaces the renderer's mesh; the checks at the end unwrap
    // this source again.
    const std::shared_ptr<Mesh> source = box->getComponent<MeshRenderer>()->getMesh();
    ASSERT_EQ(layout().rendererCount, 1);

    // One cube of 6 m²: 6144 texels asked, first trial ceil4(sqrt(6) * 32 / sqrt(0.65)) = 100.
    const std::string id = box->getUUIDString();
    const std::string expansion = "[StaticLighting] xatlas density expansion entity=" + id + " mesh='Cube' targetTPU=32 "
                                  "resolution=100 chartTexels=";
    ASSERT_NE(lines.find(expansion), std::string::npos) << lines;
    const size_t minimum = lines.find("[StaticLighting] xatlas minimum resolution entity=" + id
        + " mesh='Cube' requested=100 resolved=");
    ASSERT_NE(minimum, std::string::npos) << lines;
    // Skips the nine characters of "resolved=" and reads digits up to the first other character.
    const int resolved = std::stoi(lines.substr(lines.find("resolved=", minimum) + 9));
    // A result above 100 shows that the first trial was not enough and the search had to grow; the
    // result stays on the grid of 4 texels.
    EXPECT_GT(resolved, 100);
    EXPECT_EQ(resolved % 4, 0);
    EXPECT_EQ(data(box).generatedLightmapInnerResolution, static_cast<uint32_t>(resolved));
    // The second pass finds the receiver planned: one quality line only.
    const std::string quality = "[StaticLighting] xatlas quality entity=" + id;
    EXPECT_EQ(lines.find(quality, lines.find(quality) + 1), std::string::npos);

    LightmapUVAtlasOptions options;
    // Matches the fixture's padding, so the unwraps below are comparable with those made by the
    // layout.
    options.padding = 2;
    options.blockAlign = true;
    options.resolution = static_cast<uint32_t>(resolved);
    // Repeats the unwrap outside the layout: the resolved size must meet the 6 * 32 * 32 = 6144
    // texels asked for.
    EXPECT_TRUE(MeetsLightmapQualityContract(GenerateLightmapUVAtlas(source, options), 6144.0));
    options.resolution = static_cast<uint32_t>(resolved - 4);
    // One step smaller has to fail, or the search stopped too early. If that step is the first
    // trial of 100, the search has already rejected it by growing past it.
    if (resolved - 4 > 100) {
        EXPECT_FALSE(MeetsLightmapQualityContract(GenerateLightmapUVAtlas(source, options), 6144.0));
    }
}

} // namespace
