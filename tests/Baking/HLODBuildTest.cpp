/*
 * Merges source entities into one proxy entity and checks its mesh, materials and switching
 * distances. Sources are named by UUID text; the build looks them up, drops those it can't use and
 * groups the remaining triangles into one submesh per material. Groups that are large enough are
 * then simplified. The tests build flat grids and cubes whose triangle counts are known
 * beforehand, so that a grid can be placed just below or above a size step. The target size and
 * ratio functions are also tested directly, without a scene.
 */
#include "Baking/HLODBuilder.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Meshes/MeshSimplifier.h"
#include "Scene/Components/Meshes/HLODProxy.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"
#include "Support/CapturedLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

using namespace Solvarin;

namespace {

// A flat grid of quadsX x quadsY quads (two triangles each) in the XZ plane, one unit per quad.
std::shared_ptr<Mesh> gridMesh(uint32_t quadsX, uint32_t quadsY)
{
    // The grid has (quadsX + 1) * (quadsY + 1) shared vertices, stored row by row. A 32 x 1 grid
    // has 66 vertices and 64 triangles, which makes 192 indices.
    std::vector<Vertex> vertices;
    for (uint32_t y = 0; y <= quadsY; ++y)
        for (uint32_t x = 0; x <= quadsX; ++x) {
            Vertex v {};
            v.position = {float(x), 0.0f, float(y)};
            v.normal = {0.0f, 1.0f, 0.0f};
            vertices.push_back(v);
        }
    std::vector<uint32_t> indices;
    for (uint32_t y = 0; y < quadsY; ++y)
        for (uint32_t x = 0; x < quadsX; ++x) {
            // In a 5 x 5 grid the first quad gives a = 0, b = 1, c = 6, d = 7. The order a, c, b
            // winds the triangle so that its face normal is +Y, the same as the vertex normals;
            // swapping two corners would make them disagree.
            const uint32_t a = y * (quadsX + 1) + x, b = a + 1, c = a + quadsX + 1, d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    auto mesh = std::make_shared<Mesh>();
    mesh->setVertices(std::move(vertices));
    mesh->setIndices(std::move(indices));
    return mesh;
}

// Holds the scene the sources live in and the helpers that fill it. Each test gets a fresh
// fixture, so entities don't carry over between tests, but several builds within one test do share
// the scene.
class HLODBuildTest : public ::testing::Test {
protected:
    Entity* source(const std::string& name, std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> material)
    {
        Entity* e = scene.createEntityWithState(name, true);
        auto* r = e->addComponent<MeshRenderer>();
        r->setMesh(std::move(mesh));
        // With a null material the renderer keeps whatever it starts with, which lets a test merge
        // a source that was never given one.
        if (material)
            r->setMaterial(std::move(material));
        return e;
    }
    Entity* cube(const std::string& name, std::shared_ptr<Material> material = nullptr)
    {
        return source(name, Mesh::CreateCube(1.0f), material ? material : Material::CreateDefault());
    }
    // Goes through UUID texts as the command does, so looking up the entities is part of what is
    // tested. A negative distance asks for an automatic one, and the result is null when no entity
    // is usable.
    Entity* build(const std::vector<Entity*>& entities, float start = -1.0f, float end = -1.0f)
    {
        std::vector<std::string> ids;
        for (Entity* e : entities)
            ids.push_back(e->getUUIDString());
        return SceneCommands::buildHLOD(&scene, ids, start, end);
    }
    // Dereferences without any check, so a test must assert that the proxy exists before it calls
    // this.
    static const Mesh& meshOf(Entity* proxy) { return *proxy->getComponent<MeshRenderer>()->getMesh(); }
    Scene scene {"HLOD"};
};

TEST_F(HLODBuildTest, UnusableSourcesContributeNothing)
{
    Entity* inactive = cube("Inactive");
    inactive->setActive(false);
    Entity* parent = scene.createEntityWithState("Parent", false);
    Entity* child = cube("Child");
    // The child itself stays active; it is the state of its parent that rules it out.
    child->getTransform()->setParent(parent->getTransform(), false);
    Entity* skinned = cube("Skinned");
    skinned->addComponent<SkinnedMeshRenderer>();
    Entity* instanced = cube("Instanced");
    instanced->addComponent<InstancedMeshRenderer>();
    Entity* disabled = cube("Disabled");
    disabled->getComponent<MeshRenderer>()->setEnabled(false);
    Entity* empty = source("Empty", std::make_shared<Mesh>(), nullptr);
    Entity* bare = scene.createEntityWithState("Bare", true);
    auto pointsOnly = std::make_shared<Mesh>();
    // This mesh has a cube's vertices but no indices, so having vertices is not enough to make a
    // source usable.
    pointsOnly->setVertices(Mesh::CreateCube(1.0f)->vertices);
    Entity* unindexed = source("Unindexed", pointsOnly, Material::CreateDefault());

    // Counted after all the sources exist, so the comparison further down shows that failed builds
    // leave no half-made proxy in the scene.
    const size_t count = scene.getEntities().size();
    for (Entity* e : {inactive, child, skinned, instanced, disabled, empty, bare, unindexed}) {
        SCOPED_TRACE(e->getName());
        EXPECT_EQ(build({e}), nullptr);
    }
    // Capturing starts after the loop, so the silence is required of the three calls below: an
    // unknown id, an empty list and a null scene.
    CapturedLog::beginInfo();
    EXPECT_EQ(SceneCommands::buildHLOD(&scene, {"00000000000000ab"}, -1, -1), nullptr);
    EXPECT_EQ(SceneCommands::buildHLOD(&scene, {}, -1, -1), nullptr);
    EXPECT_EQ(SceneCommands::buildHLOD(nullptr, {inactive->getUUIDString()}, -1, -1), nullptr);
    EXPECT_EQ(CapturedLog::endInfo(), "");
    EXPECT_EQ(scene.getEntities().size(), count);

    // One usable source among them is enough; the proxy lists every text it was given.
    Entity* good = cube("Good");
    const std::vector<std::string> ids {
        "zz-not-hex", skinned->getUUIDString(), unindexed->getUUIDString(), good->getUUIDString()};
    // The captured text is dropped, since this test makes no claim about what the unusable ids
    // log.
    CapturedLog::beginErrors();
    Entity* proxy = SceneCommands::buildHLOD(&scene, ids, -1, -1);
    CapturedLog::endErrors();
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->getName(), "HLOD_Proxy");
    EXPECT_EQ(proxy->getParent(), nullptr);
    EXPECT_EQ(proxy->getComponent<HLODProxy>()->sources, ids);
    EXPECT_TRUE(proxy->getComponent<HLODProxy>()->enabled);
    // The count equals that of a single cube, which shows that the unindexed mesh added no loose
    // vertices.
    EXPECT_EQ(meshOf(proxy).vertices.size(), Mesh::CreateCube(1.0f)->vertices.size());
    EXPECT_EQ(proxy->getComponent<MeshRenderer>()->getMaterials().size(), 1u) << "none for the unindexed mesh";
}

// Materials are told apart by object, not by content: the two twins are made in the same way as
// the shared one, yet each keeps its own submesh.
TEST_F(HLODBuildTest, BucketsFollowMaterialIdentity)
{
    auto shared = Material::CreateDefault();
    auto twinA = Material::CreateDefault();
    auto twinB = Material::CreateDefault();
    Entity* a = cube("A", shared);
    Entity* b = cube("B", shared);
    Entity* c = cube("C", twinA);
    Entity* d = cube("D", twinB);
    // Two submeshes, the second naming a slot the renderer lacks.
    auto split = gridMesh(2, 1);
    // A 2 x 1 grid has 12 indices: the first six use slot 0, the last six slot 3. The renderer has
    // a single material, so the second half falls back to a material named "Default" in a bucket
    // of its own.
    split->setSubmeshes({{0, 6, 0}, {6, 6, 3}});
    Entity* e = source("E", split, shared);
    // The first letter of the name gives the place: A sits at x = 0, B at 3 and E at 12. A renamed
    // source would move.
    for (Entity* s : {a, b, c, d, e})
        s->getTransform()->setLocalPosition({float(s->getName()[0] - 'A') * 3.0f, 0.0f, 0.0f});

    Entity* proxy = build({a, b, c, d, e});
    ASSERT_TRUE(proxy);
    const Mesh& mesh = meshOf(proxy);
    const auto& materials = proxy->getComponent<MeshRenderer>()->getMaterials();
    ASSERT_EQ(mesh.submeshes.size(), 4u);
    ASSERT_EQ(materials.size(), 4u);
    // Buckets come in the order in which their material is first met, so B and the first half of E
    // join A's bucket instead of opening new ones.
    EXPECT_EQ(materials[0], shared);
    EXPECT_EQ(materials[1], twinA);
    EXPECT_EQ(materials[2], twinB);
    EXPECT_EQ(materials[3]->name, "Default");
    const size_t cubeIndices = Mesh::CreateCube(1.0f)->indices.size();
    EXPECT_EQ(mesh.submeshes[0].indexCount, 2 * cubeIndices + 6);
    EXPECT_EQ(mesh.submeshes[3].indexCount, 6u);
    // Submeshes must lie end to end: each one starts where the last one stopped, and the final sum
    // must equal the whole index count, so there are no gaps or overlaps.
    uint32_t start = 0;
    for (size_t i = 0; i < mesh.submeshes.size(); ++i) {
        EXPECT_EQ(mesh.submeshes[i].indexStart, start);
        EXPECT_EQ(mesh.submeshes[i].materialIndex, i);
        start += mesh.submeshes[i].indexCount;
    }
    EXPECT_EQ(start, mesh.indices.size());
    EXPECT_TRUE(proxy->getComponent<MeshRenderer>()->getCastShadows());
}

TEST(HLODSimplification, TargetsAndRatios)
{
    // A target of 0 means that the bucket is left as it is. Otherwise the figures fit the index
    // count times the ratio, taken to a whole number and then cut down to whole triangles, with 96
    // as the least. For 6144 indices and 8 entities, 6144 * 0.3 * 0.9 = 1658.88 becomes 1659; for
    // 1533, 766.5 ends at 765.
    struct Case {
        size_t indices, entities, target;
    };
    const Case cases[] = {
        {189, 3, 0},     // 63 triangles: left alone
        {191, 3, 0},
        {192, 1, 96},    // first size simplified
        {194, 1, 0},     // not whole triangles
        {450, 3, 225},   // 150 triangles from 3 sources
        {1533, 1, 765},  // 0.5
        {1536, 1, 645},  // 0.42 from 1536
        {6144, 8, 1659}, // 0.3 * 0.9
        {24576, 7, 4914},
        {30000, 16, 4590}, // 0.2 * 0.9 * 0.85
        {192, 16, 96},     // 72 would be below the floor of 96
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.indices << " indices, " << c.entities << " entities");
        EXPECT_EQ(HLOD::simplificationTarget(c.indices, c.entities), c.target);
    }
    // The entity count lowers the ratio in steps: 15 entities give 0.2 * 0.9 = 0.18, and the
    // sixteenth brings in another factor of 0.85, giving 0.153. The last line stays just below two
    // steps, with 1535 indices and 7 entities, and gets the plain 0.5.
    EXPECT_NEAR(HLOD::simplificationRatio(30000, 16), 0.153f, 1e-6f);
    EXPECT_NEAR(HLOD::simplificationRatio(30000, 15), 0.18f, 1e-6f);
    EXPECT_FLOAT_EQ(HLOD::simplificationRatio(1535, 7), 0.5f);
}

// One grid has 150 indices and would be left whole, as simplification starts at 192. The three
// share a material, so it is their common bucket of 450 that is reduced, to at most 225.
TEST_F(HLODBuildTest, LargeBucketsAreSimplifiedInWorldSpace)
{
    auto material = Material::CreateDefault();
    std::vector<Entity*> sources;
    for (int i = 0; i < 3; ++i) {
        // 5 x 5 quads: 50 triangles each, 150 in the shared bucket.
        sources.push_back(source("Grid" + std::to_string(i), gridMesh(5, 5), material));
        // The grids cover x from 100 to 105, 110 to 115 and 120 to 125 at height 2, which gives
        // the bounds checked below.
        sources.back()->getTransform()->setLocalPosition({100.0f + 10.0f * float(i), 2.0f, 0.0f});
    }
    Entity* proxy = build(sources);
    ASSERT_TRUE(proxy);
    const Mesh& mesh = meshOf(proxy);
    ASSERT_EQ(mesh.submeshes.size(), 1u);
    EXPECT_GT(mesh.indices.size(), 0u);
    EXPECT_LE(mesh.indices.size(), 225u);
    EXPECT_EQ(mesh.indices.size() % 3, 0u);
    for (uint32_t index : mesh.indices)
        ASSERT_LT(index, mesh.vertices.size());
    EXPECT_FLOAT_EQ(mesh.bounds.min.x, 100.0f);
    EXPECT_FLOAT_EQ(mesh.bounds.max.x, 125.0f);
    EXPECT_FLOAT_EQ(mesh.bounds.min.y, 2.0f);
    // The vertices are already in world space, so the proxy has to stay at the origin; any offset
    // would be applied on top of them.
    EXPECT_EQ(proxy->getTransform()->getPosition().x, 0.0f);

    // 63 triangles stay whole, compacted to the vertices they use (the dropped
    // last triangle alone used the grid's last vertex).
    auto grid = gridMesh(32, 1);
    // The full grid's 192 indices would just reach the first simplified size, so cutting one
    // triangle to 189 keeps it below.
    std::vector<uint32_t> indices(grid->indices.begin(), grid->indices.begin() + 189);
    grid->setIndices(std::move(indices));
    Entity* whole = build({source("Small", grid, nullptr)});
    ASSERT_TRUE(whole);
    EXPECT_EQ(meshOf(whole).indices.size(), 189u);
    EXPECT_EQ(meshOf(whole).vertices.size(), 65u);
}

// The ratio counts the entities the build found: eight here (one grid and seven inactive cubes), which takes
// it down by 0.9, while one contributes and eight more texts name no entity at all.
TEST_F(HLODBuildTest, TheRatioCountsTheEntitiesFoundNotTheSourcesThatContribute)
{
    std::vector<std::string> ids;
    ids.push_back(source("Grid", gridMesh(10, 10), Material::CreateDefault())->getUUIDString());
    for (int i = 0; i < 7; ++i) {
        Entity* idle = cube("Inactive" + std::to_string(i));
        idle->setActive(false);
        ids.push_back(idle->getUUIDString());
    }
    for (int i = 0; i < 8; ++i)
        ids.push_back("00000000000000a" + std::to_string(i));
    // These pin the three possible outcomes for 600 indices first: 600 * 0.45 = 270 for eight
    // entities, 300 for one and 228 for sixteen. If the ratios change, the test stops here instead
    // of comparing against stale limits.
    ASSERT_EQ(HLOD::simplificationTarget(600, 8), 270u);
    ASSERT_EQ(HLOD::simplificationTarget(600, 1), 300u);
    ASSERT_EQ(HLOD::simplificationTarget(600, 16), 228u);
    CapturedLog::beginErrors();
    Entity* proxy = SceneCommands::buildHLOD(&scene, ids, -1, -1);
    CapturedLog::endErrors();
    ASSERT_TRUE(proxy);
    // The accepted range lies above the target for sixteen and goes no higher than the one for
    // eight, so counting texts or contributing sources would miss it.
    const size_t kept = meshOf(proxy).indices.size();
    EXPECT_LE(kept, 270u) << "the ratio of one contributing source";
    EXPECT_GT(kept, 228u) << "the ratio of sixteen texts";
}

namespace {

// Each triangle as its corners' positions, starting at the smallest corner, sorted.
std::vector<std::array<float, 9>> trianglePositions(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices)
{
    // Makes two meshes comparable when their vertices or triangles are stored in a different
    // order. The index count must be a multiple of three.
    std::vector<std::array<float, 9>> triangles;
    for (size_t t = 0; t < indices.size(); t += 3) {
        std::array<std::array<float, 3>, 3> corners;
        for (int k = 0; k < 3; ++k) {
            const Math::Vector3& p = vertices[indices[t + k]].position;
            corners[k] = {p.x, p.y, p.z};
        }
        // The corners are rotated, not sorted, because rotation keeps the winding: a flipped
        // triangle still compares as different.
        std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()), corners.end());
        triangles.push_back({corners[0][0], corners[0][1], corners[0][2], corners[1][0], corners[1][1], corners[1][2],
            corners[2][0], corners[2][1], corners[2][2]});
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

} // namespace

TEST_F(HLODBuildTest, BucketsAreSimplifiedWithTheirAttributeWeights)
{
    auto grid = gridMesh(12, 12);
    std::vector<Vertex> vertices = grid->vertices;
    // The grid is flat, so positions say little about which collapse costs less. Attributes that
    // vary over the surface make the weights decide, and a wrong weight can then change the
    // resulting triangles.
    for (Vertex& v : vertices) {
        const float x = v.position.x, z = v.position.z;
        v.normal = Math::Vector3(0.3f * std::sin(0.9f * x), 1.0f, 0.3f * std::cos(0.8f * z)).normalized();
        v.uv0 = {0.1f * x + 0.03f * std::sin(2.0f * z), 0.1f * z};
        v.uv1 = {0.5f + 0.4f * std::sin(0.5f * x), 0.5f + 0.4f * std::cos(0.6f * z)};
        v.tangent = Math::Vector3(1.0f, 0.2f * std::sin(z), 0.0f).normalized();
        v.bitangent = Math::Vector3(0.0f, 0.2f * std::cos(x), 1.0f).normalized();
        v.color = {0.5f + 0.5f * std::sin(x), 0.5f + 0.5f * std::cos(z), 0.5f, 1.0f};
    }
    grid->setVertices(vertices);
    Entity* proxy = build({source("Shaded", grid, Material::CreateDefault())});
    ASSERT_TRUE(proxy);

    // Each vertex gives 17 floats: normal 3, uv0 2, uv1 2, tangent 3, bitangent 3 and colour 4.
    // The weights below follow the same order, so the two lists must be changed together.
    std::vector<float> attributes;
    for (const Vertex& v : vertices)
        attributes.insert(attributes.end(), {v.normal.x, v.normal.y, v.normal.z, v.uv0.x, v.uv0.y, v.uv1.x, v.uv1.y,
            v.tangent.x, v.tangent.y, v.tangent.z, v.bitangent.x, v.bitangent.y, v.bitangent.z, v.color.x,
            v.color.y, v.color.z, v.color.w});
    const float weights[17] = {0.35f, 0.35f, 0.35f, 0.75f, 0.75f, 0.35f, 0.35f, 0.2f, 0.2f, 0.2f, 0.1f, 0.1f, 0.1f,
        0.05f, 0.05f, 0.05f, 0.05f};
    MeshSimplifyRequest request
        = MeshSimplifyRequest::forVertices(vertices, grid->indices.data(), grid->indices.size(), attributes, weights, 17);
    // The source keeps its default transform, so its local positions can be compared directly with
    // the proxy's world positions.
    request.targetIndexCount = 432; // 0.5 * 864
    request.targetError = 0.02f;
    request.lockBorder = true;
    const MeshSimplifyResult expected = MeshSimplifier::simplifyWithAttributes(request);
    // Without a real reduction the comparison below could pass on two untouched grids.
    ASSERT_LT(expected.indices.size(), grid->indices.size());
    const Mesh& mesh = meshOf(proxy);
    EXPECT_EQ(trianglePositions(mesh.vertices, mesh.indices), trianglePositions(vertices, expected.indices));
}

// At size 20 the distances are four and six times the size, 80 and 120. At size 5 that would give
// 20 and 30, but 30 and 40 are expected, so small proxies have a lower limit. A distance that is
// passed in replaces its own automatic value and leaves the other alone.
TEST_F(HLODBuildTest, AutomaticDistancesFollowTheMergedSize)
{
    struct Case {
        float size, start, end, expectStart, expectEnd;
    };
    const Case cases[] = {
        {5.0f, -1.0f, -1.0f, 30.0f, 40.0f},
        {20.0f, -1.0f, -1.0f, 80.0f, 120.0f},
        {5.0f, 10.0f, -1.0f, 10.0f, 40.0f},
        {5.0f, -1.0f, 55.0f, 30.0f, 55.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.start << " " << c.end);
        Entity* e = cube("Block");
        // The sides are size, half the size and 1, so the expected figures follow the longest
        // side.
        e->getTransform()->setLocalScale({c.size, c.size * 0.5f, 1.0f});
        Entity* proxy = build({e}, c.start, c.end);
        ASSERT_TRUE(proxy);
        EXPECT_FLOAT_EQ(proxy->getComponent<HLODProxy>()->lodStart, c.expectStart);
        EXPECT_FLOAT_EQ(proxy->getComponent<HLODProxy>()->lodEnd, c.expectEnd);
    }
}

// Merged vertices are in world space: positions through the world matrix, normals, tangents and bitangents
// through its normal matrix, so a squashed, turned source keeps normals square to its surfaces.
TEST_F(HLODBuildTest, NormalsAndTangentsFollowTheNormalMatrix)
{
    using Math::Vector3;
    // One quad on a 45 degree slope: its normal and tangent are tilted in the plane a stretch acts on.
    const float r = std::sqrt(0.5f);
    std::vector<Vertex> vertices(4);
    const Vector3 corners[] = {{0, 0, 0}, {1, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    for (size_t i = 0; i < 4; ++i) {
        vertices[i].position = corners[i];
        vertices[i].normal = {-r, r, 0.0f};
        vertices[i].tangent = {r, r, 0.0f};
        vertices[i].bitangent = {0.0f, 0.0f, 1.0f};
    }
    auto quad = std::make_shared<Mesh>();
    quad->setVertices(vertices);
    quad->setIndices({0, 2, 1, 1, 2, 3});
    Entity* slope = source("Slope", quad, Material::CreateDefault());
    slope->getTransform()->setLocalPosition({5.0f, 1.0f, -2.0f});
    slope->getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 0.5f));
    // The stretch is uneven on purpose. Before the turn, the slope edge (1, 1, 0) becomes (3, 1,
    // 0). A normal scaled the same way, (-3, 1, 0), is no longer square to it, while the inverse
    // scale gives (-1/3, 1, 0), whose dot product with the edge is -1 + 1 = 0.
    slope->getTransform()->setLocalScale({3.0f, 1.0f, 0.5f});
    const Math::Matrix4x4 world = slope->getTransform()->getWorldMatrix();
    const Math::Matrix4x4 normals = world.normalMatrix();

    Entity* proxy = build({slope});
    ASSERT_TRUE(proxy);
    const Mesh& mesh = meshOf(proxy);
    ASSERT_EQ(mesh.indices.size(), 6u);
    const auto near = [](const Vector3& a, const Vector3& b) { return (a - b).length() < 1e-4f; };
    // The normal matrix takes the tangent (1, 1, 0) to the direction (1/3, 1, 0) before the turn,
    // while the world matrix would give (3, 1, 0), so this expectation tells the two apart.
    const Vector3 tangent = normals.transformDirection(vertices[0].tangent).normalized();
    const Vector3 bitangent = normals.transformDirection(vertices[0].bitangent).normalized();
    for (size_t t = 0; t < 6; t += 3) {
        // Corners are reached through the index buffer, as the merge is free to store vertices in
        // another order than the source.
        const Vertex& a = mesh.vertices[mesh.indices[t]];
        const Vector3 e1 = mesh.vertices[mesh.indices[t + 1]].position - a.position;
        const Vector3 e2 = mesh.vertices[mesh.indices[t + 2]].position - a.position;
        for (size_t k = 0; k < 3; ++k) {
            const Vertex& v = mesh.vertices[mesh.indices[t + k]];
            SCOPED_TRACE(testing::Message() << "triangle " << t / 3 << " corner " << k);
            EXPECT_NEAR(v.normal.length(), 1.0f, 1e-5f);
            EXPECT_NEAR(v.normal.dot(e1.normalized()), 0.0f, 1e-4f) << "square to the surface";
            EXPECT_NEAR(v.normal.dot(e2.normalized()), 0.0f, 1e-4f) << "square to the surface";
            // A normal pointing the opposite way would also be square to both edges, so its side
            // has to be checked separately.
            EXPECT_GT(v.normal.y, 0.0f) << "facing up the slope as before";
            EXPECT_TRUE(near(v.tangent, tangent));
            EXPECT_TRUE(near(v.bitangent, bitangent));
        }
    }
}

} // namespace
