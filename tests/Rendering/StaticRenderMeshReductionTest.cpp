/*
 * Reduces a generated 60000-index plane and checks which meshes and index ranges are simplified,
 * copied or refused. The helpers build the plane, with plain or varying attributes, and the tests
 * pass it to the reducer with ranges, a ratio and an error limit. A returned mesh means that
 * indices were saved; a null mesh means that the input was refused or nothing got shorter. Ranges
 * are pairs of first index and count, and the result lists them again as positions in the
 * shortened index list.
 */
#include "Rendering/Lightmaps/StaticRenderMeshReduction.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Meshes/MeshSimplifier.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Solvarin;

namespace {

// A flat 100 x 100 grid: 60000 indices, so it is just large enough to reduce.
std::shared_ptr<Mesh> bigPlane(size_t dropTriangles = 0)
{
    auto mesh = Mesh::CreatePlane(10.0f, 10.0f, 100, 100);
    mesh->setName("Ground");
    auto indices = mesh->indices;
    // Whole triangles are cut from the end, so dropping one leaves 59997 indices, just below the
    // size that is reduced. The submesh below takes its count from the shortened list and so still
    // covers all of it.
    indices.resize(indices.size() - 3 * dropTriangles);
    mesh->setIndices(indices);
    mesh->setSubmeshes({Submesh {0, static_cast<uint32_t>(indices.size()), 0}});
    return mesh;
}

// The plane with normals and both UV sets that do not vary linearly, so
// every attribute weighs in the simplifier's error.
std::shared_ptr<Mesh> shadedPlane()
{
    auto mesh = bigPlane();
    std::vector<Vertex> vertices = mesh->vertices;
    for (size_t i = 0; i < vertices.size(); ++i) {
        Vertex& v = vertices[i];
        const float x = v.position.x, z = v.position.z;
        v.normal = Math::Vector3(0.3f * std::sin(2.1f * x), 1.0f, 0.3f * std::cos(1.7f * z)).normalized();
        v.uv0 = Math::Vector2(v.uv0.x + 0.02f * std::sin(3.0f * z), v.uv0.y + 0.02f * std::cos(2.5f * x));
        v.uv1 = Math::Vector2(0.5f + 0.4f * std::sin(0.9f * x + 0.4f * z), 0.5f + 0.4f * std::cos(0.7f * z));
    }
    mesh->hasExplicitLightmapUVs = true;
    mesh->setVertices(vertices);
    return mesh;
}

} // namespace

TEST(StaticRenderMeshReduction, EachRangeIsSimplifiedWithTheAttributeWeights)
{
    // The one range passed in ends at 30000, while the submesh goes on to 60000. The rest is
    // simplified as a range of its own, though the result lists just the requested one.
    auto mesh = shadedPlane();
    // 0.01 is raised to 0.05 and 0.5 lowered to 0.01 before any range is simplified.
    const MeshReductionResult result = ReduceStaticMesh(mesh, {{0, 30000}}, 0.01f, 0.5f);
    ASSERT_TRUE(result.mesh);
    std::vector<float> attributes;
    // Seven floats a vertex, in the order the weights below rely on: normal, first UV set, second
    // UV set.
    for (const Vertex& v : mesh->vertices)
        attributes.insert(attributes.end(), {v.normal.x, v.normal.y, v.normal.z, v.uv0.x, v.uv0.y, v.uv1.x, v.uv1.y});
    const float weights[7] = {0.35f, 0.35f, 0.35f, 0.5f, 0.5f, 0.8f, 0.8f};
    std::vector<uint32_t> expected;
    // Simplifying the two halves separately and joining them in source order gives the reference.
    // The comparison after the loop is exact, index by index.
    for (uint32_t start : {0u, 30000u}) {
        MeshSimplifyRequest request = MeshSimplifyRequest::forVertices(
            mesh->vertices, mesh->indices.data() + start, 30000, attributes, weights, 7);
        request.targetIndexCount = 1500; // 3 * floor(floor(0.05 * 30000) / 3)
        request.targetError = 0.01f;
        request.lockBorder = true;
        const MeshSimplifyResult range = MeshSimplifier::simplifyWithAttributes(request);
        // These guards make sure that the reference run stays within the error limit and gets
        // shorter, so the comparison is about ranges that really were simplified.
        ASSERT_LE(range.error, 0.01f);
        ASSERT_LT(range.indices.size(), 30000u);
        expected.insert(expected.end(), range.indices.begin(), range.indices.end());
    }
    EXPECT_EQ(result.mesh->indices, expected);
    EXPECT_TRUE(result.mesh->hasExplicitLightmapUVs);
    ASSERT_EQ(result.ranges.size(), 1u);
    EXPECT_EQ(result.ranges[0].first, 0u);
    EXPECT_LT(result.ranges[0].second, 30000u);
}

TEST(StaticRenderMeshReduction, ReducesLargeMeshKeepingVerticesAndNamingIt)
{
    auto mesh = bigPlane();
    ASSERT_EQ(mesh->indices.size(), 60000u);
    mesh->doubleSided = true;
    // Without ranges the submeshes decide what is simplified, here a single one covering the whole
    // mesh.
    const MeshReductionResult result = ReduceStaticMesh(mesh, {}, 0.25f, 0.01f);
    ASSERT_TRUE(result.mesh);
    EXPECT_EQ(result.mesh->name, "Ground_RenderReduced");
    // Just the index list shrinks; vertices that no triangle uses any more stay in the vertex
    // list.
    EXPECT_EQ(result.mesh->vertices.size(), mesh->vertices.size());
    EXPECT_LT(result.mesh->indices.size(), mesh->indices.size());
    EXPECT_EQ(result.mesh->indices.size() % 3, 0u);
    EXPECT_TRUE(result.mesh->doubleSided);
    ASSERT_EQ(result.mesh->submeshes.size(), 1u);
    EXPECT_EQ(result.mesh->submeshes[0].indexStart, 0u);
    EXPECT_EQ(result.mesh->submeshes[0].indexCount, result.mesh->indices.size());
    std::string error;
    EXPECT_TRUE(result.mesh->validate(&error)) << error;
}

TEST(StaticRenderMeshReduction, RefusesWhatItMustNotReduce)
{
    struct Case {
        const char* name;
        std::shared_ptr<Mesh> mesh;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        float ratio;
    };
    // The plane has one weight entry per vertex and the flag set, and could be reduced otherwise.
    auto skinned = bigPlane();
    skinned->setSkinWeights(std::vector<SkinWeight>(skinned->vertices.size()));
    skinned->hasSkinWeights = true;
    auto badIndex = bigPlane();
    auto indices = badIndex->indices;
    indices[7] = 1000000;
    badIndex->setIndices(indices);
    // Apart from the null mesh, each entry starts from the plane and breaks one condition. 59997
    // indices are one triangle short of the limit, and a ratio of exactly 0.999 is already
    // refused. {1, 3} has the count of a whole triangle but starts inside one, and {59997, 6} ends
    // at 60003, three indices past the end.
    const Case cases[] = {
        {"missing mesh", nullptr, {}, 0.5f},
        {"59997 indices", bigPlane(1), {}, 0.5f},
        {"ratio at threshold", bigPlane(), {}, 0.999f},
        {"ratio not a number", bigPlane(), {}, std::nanf("")},
        {"skinned", skinned, {}, 0.5f},
        {"range start not whole triangles", bigPlane(), {{1, 3}}, 0.5f},
        {"range past the end", bigPlane(), {{59997, 6}}, 0.5f},
        {"index past the vertices", badIndex, {}, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshReductionResult result = ReduceStaticMesh(c.mesh, c.ranges, c.ratio, 0.01f);
        EXPECT_FALSE(result.mesh);
        EXPECT_TRUE(result.ranges.empty());
    }
}

TEST(StaticRenderMeshReduction, SmallRangesAreCopiedAndRangesRemapped)
{
    auto mesh = bigPlane();
    const std::vector<uint32_t> source = mesh->indices;
    // Sections: a reduced head, a 189-index range copied as is, a reduced tail.
    const std::vector<std::pair<uint32_t, uint32_t>> ranges {{0, 30000}, {30000, 189}, {30189, 29811}};
    // The three ranges meet without gaps: 30000 + 189 = 30189, and 30189 + 29811 = 60000.
    const MeshReductionResult result = ReduceStaticMesh(mesh, ranges, 0.01f, 0.01f);
    ASSERT_TRUE(result.mesh);
    ASSERT_EQ(result.ranges.size(), 3u);
    EXPECT_EQ(result.ranges[0].first, 0u);
    EXPECT_LT(result.ranges[0].second, 30000u);
    // Each range starts where the one before it ends in the new list, so shortening the head moves
    // the other two forward. If the head kept 1500 indices, the copied range would be {1500, 189}
    // and the tail would start at 1689.
    EXPECT_EQ(result.ranges[1].first, result.ranges[0].second);
    EXPECT_EQ(result.ranges[1].second, 189u);
    EXPECT_EQ(result.ranges[2].first, result.ranges[1].first + 189u);
    EXPECT_EQ(result.ranges[2].first + result.ranges[2].second, result.mesh->indices.size());
    for (uint32_t i = 0; i < 189; ++i)
        ASSERT_EQ(result.mesh->indices[result.ranges[1].first + i], source[30000 + i]);
    // A ratio of 0.01 is raised to 0.05: the head keeps at least about 5 %.
    EXPECT_GE(result.ranges[0].second, 3u);
    // The submesh covering everything still covers everything.
    ASSERT_EQ(result.mesh->submeshes.size(), 1u);
    EXPECT_EQ(result.mesh->submeshes[0].indexCount, result.mesh->indices.size());
}

TEST(StaticRenderMeshReduction, NothingSavedMeansNoResult)
{
    // Only small submeshes: every range is copied, so nothing gets shorter.
    auto mesh = bigPlane();
    std::vector<Submesh> submeshes;
    // 400 submeshes of 50 triangles each, which together cover the plane.
    for (uint32_t start = 0; start < 60000; start += 150)
        submeshes.push_back(Submesh {start, 150, 0});
    mesh->setSubmeshes(submeshes);
    const MeshReductionResult result = ReduceStaticMesh(mesh, {}, 0.05f, 0.01f);
    // A mesh of unchanged length is not handed back, even though its input was valid.
    EXPECT_FALSE(result.mesh);
}
