// The impact surface index: which static surface a short segment hits, against a brute-force answer.
#include "Modules/Services/Views/ImpactSurfaceIndex.h"

#include "Core/Math/Quaternion.h"
#include "Gameplay/Damage/Health.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// Only positions are filled in; the other vertex fields keep their defaults. The indices go in
// unchecked, which lets a test hand over an index past the vertices or a count that is no multiple
// of three.
std::shared_ptr<Mesh> meshOf(const std::vector<Math::Vector3>& positions, std::vector<uint32_t> indices)
{
    auto mesh = std::make_shared<Mesh>();
    std::vector<Vertex> vertices(positions.size());
    for (size_t i = 0; i < positions.size(); ++i)
        vertices[i].position = positions[i];
    mesh->setVertices(std::move(vertices));
    mesh->setIndices(std::move(indices));
    return mesh;
}

/// A unit square in the XZ plane (a floor seen from +y), two triangles.
std::shared_ptr<Mesh> floorTile()
{
    // Both triangles are wound so that e1 x e2 points to +y. They meet on the diagonal x = z, so a
    // query at the centre or at (0.1, 0.1) lands on their shared edge and finds the tile only if
    // edges count as inside.
    return meshOf({{-0.5f, 0.0f, -0.5f}, {0.5f, 0.0f, -0.5f}, {0.5f, 0.0f, 0.5f}, {-0.5f, 0.0f, 0.5f}},
        {0, 2, 1, 0, 3, 2});
}

Entity* addRenderer(Scene& scene, const std::string& name, std::shared_ptr<Mesh> mesh,
    const Math::Vector3& position = {}, int32_t renderMode = Material::kOpaque)
{
    Entity* entity = scene.createEntity(name);
    auto* renderer = entity->addComponent<MeshRenderer>();
    renderer->setMesh(std::move(mesh));
    auto material = Material::CreatePlastic({0.5f, 0.5f, 0.5f}, 0.5f);
    material->renderMode = renderMode;
    renderer->setMaterial(material);
    entity->getTransform()->setLocalPosition(position);
    return entity;
}

// A null entity means that nothing was hit; point and normal then carry no answer.
struct Hit {
    Entity* entity = nullptr;
    Math::Vector3 point;
    Math::Vector3 normal;
};

/// What the index must answer, computed the slow way: every triangle of every eligible renderer in world
/// space, nearest accepted hit, the later one on a tie.
Hit bruteForce(
    const std::vector<Entity*>& renderers, const Math::Vector3& origin, const Math::Vector3& direction)
{
    // The segment starts 0.75 ahead of the origin and runs back against the direction. With the
    // origin at y 0.1 and the direction +y, it goes from y 0.85 down to y -0.65. The direction
    // must have unit length, or the distances below are no longer in world units.
    const Math::Vector3 start = origin + direction * 0.75f, dir = -direction;
    // Serves as both the segment's length and the nearest distance so far, so the one test against
    // t covers both limits.
    float best = 1.5f;
    Hit hit;
    for (Entity* entity : renderers) {
        const Math::Matrix4x4& world = entity->getTransform()->getWorldMatrix();
        const Mesh& mesh = *entity->getComponent<MeshRenderer>()->getMesh();
        // The bound at + 2 leaves out one or two trailing indices that form no whole triangle.
        for (size_t at = 0; at + 2 < mesh.indices.size(); at += 3) {
            const Math::Vector3 v0 = world.transformPoint(mesh.vertices[mesh.indices[at]].position);
            const Math::Vector3 v1 = world.transformPoint(mesh.vertices[mesh.indices[at + 1]].position);
            const Math::Vector3 v2 = world.transformPoint(mesh.vertices[mesh.indices[at + 2]].position);
            const Math::Vector3 e1 = v1 - v0, e2 = v2 - v0, p = dir.cross(e2);
            // A determinant near zero means that the segment runs parallel to the triangle's plane
            // or that the triangle has no area. Dividing by it would give meaningless u, v and t.
            const float det = e1.dot(p);
            if (std::fabs(det) < 1e-12f)
                continue;
            const Math::Vector3 s = start - v0, q = s.cross(e1);
            const float u = s.dot(p) / det, v = dir.dot(q) / det, t = e2.dot(q) / det;
            // u and v are the weights of the second and third corner, so the triangle is where
            // both are at least 0 and their sum is at most 1. Only a strictly larger t is refused,
            // which lets an equal distance replace the earlier hit.
            if (u < 0.0f || u > 1.0f || v < 0.0f || u + v > 1.0f || t < 0.0f || t > best)
                continue;
            // Turning the normal towards the direction makes the answer independent of the
            // winding. The facing test must come before best is lowered: a grazing triangle that
            // shortened the segment would hide an acceptable one behind it.
            Math::Vector3 n = e1.cross(e2).normalized();
            if (n.dot(direction) < 0.0f)
                n = -n;
            if (n.dot(direction) < 0.25f)
                continue;
            best = t;
            hit = {entity, start + dir * t, n};
        }
    }
    return hit;
}

// Stands in the outputs before a query to show whether they were written. It is not of unit
// length, so no proper normal can equal it.
constexpr Math::Vector3 kUntouched {7.0f, 7.0f, 7.0f};

class ImpactSurfaceIndexTest : public ::testing::Test {
protected:
    // Resets both outputs first, so that values left by an earlier query can't pass for an answer
    // or hide a write made on a miss. The results stay in point and normal for the test to read.
    Entity* query(const Math::Vector3& origin, const Math::Vector3& direction)
    {
        point = normal = kUntouched;
        return index.query(scene, origin, direction, point, normal);
    }

    Scene scene {"Impact surfaces"};
    ImpactSurfaceIndex index;
    Math::Vector3 point, normal;
};

TEST_F(ImpactSurfaceIndexTest, AnswersTheSameHitsAsTestingEveryTriangle)
{
    // The fixed seed repeats the same generator sequence on each run. Adding or removing a draw
    // anywhere below shifts all later ones and so changes the meshes, transforms and rays that
    // follow.
    std::mt19937 random(6618);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // Each component lies between -scale and scale. The braces fix the order of the three draws,
    // which plain function arguments would not.
    const auto vector = [&](float scale) {
        return Math::Vector3 {unit(random), unit(random), unit(random)} * scale;
    };

    // Triangle soups, some shared by several renderers, under rotations and uneven scales.
    std::vector<std::shared_ptr<Mesh>> meshes;
    for (int m = 0; m < 6; ++m) {
        std::vector<Math::Vector3> positions;
        std::vector<uint32_t> indices;
        // Forty triangles with three corners of their own give 120 vertices. A corner lies at most
        // 0.6 from its centre on each axis, so triangles are small enough to overlap and hide one
        // another within a segment's reach.
        for (uint32_t t = 0; t < 40; ++t) {
            const Math::Vector3 centre = vector(1.5f);
            for (int corner = 0; corner < 3; ++corner) {
                indices.push_back(uint32_t(positions.size()));
                positions.push_back(centre + vector(0.6f));
            }
        }
        meshes.push_back(meshOf(positions, indices));
    }
    std::vector<Entity*> renderers;
    for (int r = 0; r < 24; ++r) {
        // With 24 renderers over 6 meshes, each mesh is held by four renderers under different
        // transforms. An index that mixed up shared geometry and a renderer's own matrix would
        // give wrong hits here.
        Entity* entity = addRenderer(scene, "R" + std::to_string(r), meshes[r % meshes.size()], vector(6.0f));
        const Math::Vector3 axis = vector(1.0f);
        entity->getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle(axis, unit(random) * 3.0f));
        // Each axis is scaled by 0.5 to 1.5, never by zero or a negative factor. Uneven factors
        // bend normals, so a normal that is merely rotated into world space would disagree with
        // the brute-force one.
        entity->getTransform()->setLocalScale(
            {0.5f + std::fabs(unit(random)), 0.5f + std::fabs(unit(random)), 0.5f + std::fabs(unit(random))});
        renderers.push_back(entity);
    }
    // Once is enough, since nothing in the scene changes while the rays are compared.
    index.synchronize(scene);

    int hits = 0;
    for (int ray = 0; ray < 4000; ++ray) {
        // Aim at a random vertex's neighbourhood so that most segments reach some surface.
        Entity* aimed = renderers[random() % renderers.size()];
        const Mesh& mesh = *aimed->getComponent<MeshRenderer>()->getMesh();
        // The shift of up to 0.5 per axis keeps the origin near a surface without placing it on
        // one, so both hits and misses occur.
        const Math::Vector3 origin = aimed->getTransform()->getWorldMatrix().transformPoint(
                                         mesh.vertices[random() % mesh.vertices.size()].position)
            + vector(0.5f);
        const Math::Vector3 direction = vector(1.0f).normalized();
        SCOPED_TRACE("ray " + std::to_string(ray));
        const Hit expected = bruteForce(renderers, origin, direction);
        Entity* found = query(origin, direction);
        // Two nulls count as agreement. The assertion ends the test at the first difference, and
        // the trace names the ray.
        ASSERT_EQ(found, expected.entity);
        if (!found) {
            EXPECT_EQ(point, kUntouched);
            continue;
        }
        ++hits;
        // Points and normals are compared with a tolerance because the two sides may round
        // differently. A dot product of 0.999 still allows normals about 2.6 degrees apart.
        EXPECT_NEAR((point - expected.point).length(), 0.0f, 1e-3f);
        EXPECT_NEAR(normal.dot(expected.normal), 1.0f, 1e-3f);
    }
    // Without this floor the test could pass on misses alone, where null merely agrees with null.
    EXPECT_GT(hits, 500) << "the comparison must mostly compare hits";
}

TEST_F(ImpactSurfaceIndexTest, ExcludedRenderersAreNeverHit)
{
    // Each entry makes one change to a tile that was hit just before, so the miss that follows can
    // be put down to that change. The scene is passed along for the entries that need to create a
    // parent.
    const std::vector<std::pair<const char*, std::function<void(Scene&, Entity&)>>> exclusions {
        {"transparent first material",
            [](Scene&, Entity& e) {
                e.getComponent<MeshRenderer>()->getMaterial(0)->renderMode = Material::kTransparent;
            }},
        {"no material", [](Scene&, Entity& e) { e.getComponent<MeshRenderer>()->setMaterial(nullptr); }},
        {"health on the entity", [](Scene&, Entity& e) { e.addComponent<Health>(); }},
        {"health on an ancestor",
            [](Scene& local, Entity& e) {
                // Neither the parent nor the tile is given an offset, so the tile stays under the
                // segment after reparenting and only the health above it can turn the hit away.
                Entity* parent = local.createEntity("Alive");
                parent->addComponent<Health>();
                e.getTransform()->setParent(parent->getTransform(), true);
            }},
        {"skinned renderer", [](Scene&, Entity& e) { e.addComponent<SkinnedMeshRenderer>(); }},
        {"runtime-only", [](Scene&, Entity& e) { e.setTransient(true); }},
        {"editor-only", [](Scene&, Entity& e) { e.setEditorOnly(true); }},
        {"inactive", [](Scene&, Entity& e) { e.setActive(false); }},
        {"inactive ancestor",
            [](Scene& local, Entity& e) {
                Entity* parent = local.createEntity("Off");
                e.getTransform()->setParent(parent->getTransform(), true);
                // The tile's own active flag stays set; the index has to take the ancestors into
                // account.
                parent->setActive(false);
            }},
        {"renderer disabled", [](Scene&, Entity& e) { e.getComponent<MeshRenderer>()->setEnabled(false); }},
        {"hidden from cameras",
            [](Scene&, Entity& e) { e.getComponent<MeshRenderer>()->setVisibleInCamera(false); }},
        {"degenerate matrix",
            [](Scene&, Entity& e) { e.getTransform()->setLocalScale({1.0f, 1e-13f, 1.0f}); }},
    };
    // The degenerate case scales only y, by 1e-13, while the tile is flat at y 0. Its world
    // triangles therefore stay the same, and the miss has to come from the matrix itself.
    for (const auto& [name, exclude] : exclusions) {
        SCOPED_TRACE(name);
        // A new scene and index for each case keep one exclusion from carrying over into the next.
        Scene local {"Excluded"};
        Entity* tile = addRenderer(local, "Tile", floorTile());
        ImpactSurfaceIndex fresh;
        fresh.synchronize(local);
        Math::Vector3 p = kUntouched, n = kUntouched;
        ASSERT_EQ(fresh.query(local, {0.1f, 0.2f, 0.1f}, {0.0f, 1.0f, 0.0f}, p, n), tile)
            << "a plain tile is hit";
        exclude(local, *tile);
        // The change reaches the index here, before the second query; the outputs are then reset
        // so that the first hit's values don't count as a write.
        fresh.synchronize(local);
        p = n = kUntouched;
        EXPECT_EQ(fresh.query(local, {0.1f, 0.2f, 0.1f}, {0.0f, 1.0f, 0.0f}, p, n), nullptr);
        EXPECT_EQ(p, kUntouched);
        EXPECT_EQ(n, kUntouched);
    }
}

TEST_F(ImpactSurfaceIndexTest, EmptySceneAnswersNullWithoutTouchingTheOutputs)
{
    // Synchronizing with nothing to index must leave a state that can still be queried.
    index.synchronize(scene);
    EXPECT_EQ(query({0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}), nullptr);
    EXPECT_EQ(point, kUntouched);
    EXPECT_EQ(normal, kUntouched);
}

TEST_F(ImpactSurfaceIndexTest, SegmentReachesThreeQuartersOfAUnitEitherSide)
{
    Entity* tile = addRenderer(scene, "Tile", floorTile());
    index.synchronize(scene);
    // Origins above the floor (the direction points up, away from it) and below it.
    const std::vector<std::pair<float, bool>> heights {
        {0.74f, true}, {0.76f, false}, {-0.74f, true}, {-0.76f, false}};
    // From 0.74 the segment runs from 1.49 to -0.01 and crosses the floor; from 0.76 it ends at
    // 0.01, just above it. From -0.74 it starts at 0.01 and crosses at once; from -0.76 it starts
    // at -0.01 and runs away downwards.
    for (const auto& [height, hit] : heights) {
        SCOPED_TRACE(height);
        EXPECT_EQ(query({0.1f, height, 0.1f}, {0.0f, 1.0f, 0.0f}), hit ? tile : nullptr);
        if (hit) {
            EXPECT_NEAR(point.y, 0.0f, 1e-5f);
            EXPECT_NEAR(point.x, 0.1f, 1e-5f);
        }
    }
}

TEST_F(ImpactSurfaceIndexTest, NormalFacesTheDirectionAndGrazingSurfacesAreSkipped)
{
    addRenderer(scene, "Tile", floorTile());
    index.synchronize(scene);
    // Seen from below, the floor's normal is turned towards the query direction.
    ASSERT_NE(query({0.0f, -0.2f, 0.0f}, {0.0f, -1.0f, 0.0f}), nullptr);
    // The stored winding faces +y, so -1 here shows the flip, while the query from above needs
    // none.
    EXPECT_NEAR(normal.y, -1.0f, 1e-6f);
    ASSERT_NE(query({0.0f, 0.2f, 0.0f}, {0.0f, 1.0f, 0.0f}), nullptr);
    EXPECT_NEAR(normal.y, 1.0f, 1e-6f);

    // The facing limit is a cosine of 0.25 (about 75.5 degrees).
    for (const auto& [degrees, hit] : std::vector<std::pair<float, bool>> {{74.0f, true}, {77.0f, false}}) {
        SCOPED_TRACE(degrees);
        // cos 74 is about 0.276 and passes; cos 77 is about 0.225 and fails. Both segments cross
        // the floor within the tile, at x about -0.17 and -0.22, so only the facing limit tells
        // them apart.
        const float a = degrees * 3.14159265f / 180.0f;
        EXPECT_EQ(query({0.0f, 0.05f, 0.0f}, {std::sin(a), std::cos(a), 0.0f}) != nullptr, hit);
    }
}

TEST_F(ImpactSurfaceIndexTest, NearestSurfaceWinsAlongTheSegment)
{
    addRenderer(scene, "Low", floorTile(), {0.0f, 0.0f, 0.0f});
    // The origin at y 0.1 is closer to the low tile, yet the high one must win: from the start at
    // y 0.85 it is 0.55 away and the low tile 0.85. Measuring from the origin would pick the wrong
    // tile.
    Entity* high = addRenderer(scene, "High", floorTile(), {0.0f, 0.3f, 0.0f});
    index.synchronize(scene);
    // The segment starts 0.75 along the direction and runs back: the upper tile is met first.
    EXPECT_EQ(query({0.0f, 0.1f, 0.0f}, {0.0f, 1.0f, 0.0f}), high);
    EXPECT_NEAR(point.y, 0.3f, 1e-5f);
}

TEST_F(ImpactSurfaceIndexTest, TopLevelLeavesHoldAtMostFourRenderers)
{
    for (int i = 0; i < 4; ++i)
        addRenderer(scene, "R" + std::to_string(i), floorTile(), {float(i) * 2.0f, 0.0f, 0.0f});
    index.synchronize(scene);
    // Four renderers still fit in one leaf, so the root is that leaf and there are no children.
    ASSERT_EQ(index.bvh().nodes.size(), 1u);
    EXPECT_EQ(index.bvh().nodes[0].count, 4u);

    addRenderer(scene, "R4", floorTile(), {8.0f, 0.0f, 0.0f});
    index.synchronize(scene);
    const auto& nodes = index.bvh().nodes;
    // Five exceed the limit: a root and two leaves. A count of 0 marks the inner node, and the
    // median 5 / 2 = 2 puts two entries on the left and three on the right.
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].count, 0u);
    EXPECT_EQ(nodes[nodes[0].left].count, 2u);
    EXPECT_EQ(nodes[nodes[0].right].count, 3u);
    // Split at the median along x: the two leftmost renderers on the left.
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_LT(index.entries()[index.bvh().order[i]].world.getTranslation().x, 3.0f);
}

TEST_F(ImpactSurfaceIndexTest, MovingRenderersRefitsAndChangingTheListRebuilds)
{
    std::vector<Entity*> tiles;
    for (int i = 0; i < 6; ++i)
        tiles.push_back(
            addRenderer(scene, "R" + std::to_string(i), floorTile(), {float(i) * 2.0f, 0.0f, 0.0f}));
    index.synchronize(scene);
    // A copy, since the next synchronization may change the order in place.
    const std::vector<uint32_t> built = index.bvh().order;

    // Moving the leftmost tile to the far right would change a rebuilt split; a refit keeps the order.
    tiles[0]->getTransform()->setLocalPosition({20.0f, 0.0f, 0.0f});
    index.synchronize(scene);
    EXPECT_EQ(index.bvh().order, built);
    // The moved tile is centred at x 20 and half a unit wide to each side, so the root box must
    // now reach 20.5.
    EXPECT_GE(index.bvh().nodes[0].bounds.max.x, 20.5f - 1e-4f);
    EXPECT_EQ(query({20.0f, 0.2f, 0.0f}, {0.0f, 1.0f, 0.0f}), tiles[0])
        << "the refitted box leads to the tile";
    // The nearest remaining tile spans x 1.5 to 2.5, so a hit at 0 could only come from the tile's
    // old place.
    EXPECT_EQ(query({0.0f, 0.2f, 0.0f}, {0.0f, 1.0f, 0.0f}), nullptr);

    // A removed renderer changes the list: the order starts afresh over the remaining entries.
    scene.destroyEntity(tiles[3]);
    index.synchronize(scene);
    ASSERT_EQ(index.entries().size(), 5u);
    const std::vector<uint32_t> rebuilt = index.bvh().order;
    EXPECT_NE(rebuilt, built);
    // Same list, same mesh objects: nothing moves.
    index.synchronize(scene);
    EXPECT_EQ(index.bvh().order, rebuilt);
}

TEST_F(ImpactSurfaceIndexTest, GeometryIsSharedPerMeshAndSkipsTrianglesPastTheVertices)
{
    // The middle triangle names vertex 4 of four.
    auto mesh = meshOf({{-0.5f, 0.0f, -0.5f}, {0.5f, 0.0f, -0.5f}, {0.5f, 0.0f, 0.5f}, {-0.5f, 0.0f, 0.5f}},
        {0, 2, 1, 0, 4, 2, 0, 3, 2, 1});
    Entity* a = addRenderer(scene, "A", mesh, {0.0f, 0.0f, 0.0f});
    Entity* b = addRenderer(scene, "B", mesh, {3.0f, 0.0f, 0.0f});
    index.synchronize(scene);
    // At x 0.2, z -0.1 the query lies on the x > z side of the diagonal, which the first triangle
    // covers. Skipping the bad triangle must not disturb its neighbours.
    EXPECT_EQ(query({0.2f, 0.1f, -0.1f}, {0.0f, 1.0f, 0.0f}), a);
    EXPECT_EQ(query({3.2f, 0.1f, -0.1f}, {0.0f, 1.0f, 0.0f}), b);
    // Two renderers of one mesh share a single geometry entry.
    ASSERT_EQ(index.geometry().size(), 1u);
    const auto& geometry = index.geometry().begin()->second;
    // Positions 0 and 6 accepted; 3 skipped; the trailing single index is no triangle.
    EXPECT_EQ(geometry.triangles, (std::vector<uint64_t> {0, 6}));

    // An edit that changes the counts rebuilds the geometry on the next query.
    mesh->setIndices({0, 2, 1});
    // At x -0.2, z 0.2 the query lies on the side of the removed triangle. No synchronization
    // comes between the edit and this query, so the query itself has to notice the new counts.
    EXPECT_EQ(query({-0.2f, 0.1f, 0.2f}, {0.0f, 1.0f, 0.0f}), nullptr) << "only the first triangle is left";
    EXPECT_EQ(index.geometry().begin()->second.triangles.size(), 1u);

    // Geometry of a mesh no renderer holds any more goes at the next synchronization.
    a->getComponent<MeshRenderer>()->setMesh(floorTile());
    b->getComponent<MeshRenderer>()->setMesh(a->getComponent<MeshRenderer>()->getMesh());
    // Lets go of the test's own reference, after both renderers have moved to another mesh.
    mesh.reset();
    index.synchronize(scene);
    // The new mesh has no entry either: geometry is built when a query needs it, not while
    // synchronizing.
    EXPECT_TRUE(index.geometry().empty());
}

TEST(ImpactRayBoundsTest, SlabTestBoundaries)
{
    const Math::Vector3 lo {0.0f, 0.0f, 0.0f}, hi {1.0f, 1.0f, 1.0f};
    struct Case {
        const char* name;
        Math::Vector3 start, dir;
        float maxT;
        bool hit;
    };
    // Distances are multiples of dir. From x -1 the box is entered at 1, so 0.99 falls short and
    // exactly 1 still counts. The diagonal enters the x slab at 1 but has left the y slab at 1/3,
    // so the two ranges never overlap. On the face, dividing by the zero y component would give 0
    // / 0, and the start must still count as inside.
    const std::vector<Case> cases {
        {"through", {-1.0f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.0f}, 5.0f, true},
        {"stops short", {-1.0f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.0f}, 0.99f, false},
        {"just reaches", {-1.0f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.0f}, 1.0f, true},
        {"behind the start", {2.0f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.0f}, 5.0f, false},
        {"starts inside", {0.5f, 0.5f, 0.5f}, {0.0f, 1.0f, 0.0f}, 0.1f, true},
        {"parallel outside", {-1.0f, 1.5f, 0.5f}, {1.0f, 0.0f, 0.0f}, 5.0f, false},
        {"parallel on the face", {-1.0f, 1.0f, 0.5f}, {1.0f, 0.0f, 0.0f}, 5.0f, true},
        {"diagonal miss", {-1.0f, 0.0f, 0.5f}, {1.0f, 3.0f, 0.0f}, 5.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImpactRayBounds(c.start, c.dir, lo, hi, c.maxT), c.hit);
    }
}

TEST(ImpactBVHTest, QueryVisitsLeftFirstAndALoweredDistancePrunes)
{
    ImpactBVH bvh;
    std::vector<ImpactBVH::Bounds> boxes;
    for (int i = 0; i < 8; ++i)
        boxes.push_back({{float(i), 0.0f, 0.0f}, {float(i) + 0.5f, 1.0f, 1.0f}});
    // The order is filled in by hand because the node is built over the items as they are listed
    // here.
    bvh.order = {0, 1, 2, 3, 4, 5, 6, 7};
    bvh.buildOrderedNode(boxes, 0, 8);
    std::vector<uint32_t> visited;
    float maxT = 100.0f;
    bvh.queryNode(0, {-1.0f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.0f}, maxT,
        [&](uint32_t item, float&) { visited.push_back(item); });
    // Box i is entered at distance i + 1, all within 100, so nothing is pruned and the visits show
    // the plain left-to-right order.
    EXPECT_EQ(visited, (std::vector<uint32_t> {0, 1, 2, 3, 4, 5, 6, 7}));

    // A visitor that shortens the segment to item 1 keeps the right leaf from being visited.
    visited.clear();
    maxT = 100.0f;
    bvh.queryNode(0, {-1.0f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.0f}, maxT, [&](uint32_t item, float& t) {
        visited.push_back(item);
        if (item == 1)
            t = 2.2f;
    });
    // Items 2 and 3 are entered at 3 and 4, beyond 2.2, but share a leaf with item 1 and are still
    // visited: pruning works on nodes. The right leaf begins at distance 5 and is dropped.
    EXPECT_EQ(visited, (std::vector<uint32_t> {0, 1, 2, 3}));
}

} // namespace
