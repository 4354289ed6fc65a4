/*
 * Checks the CPU side of Mesh: the live-mesh registry, bounds, the lightmap UV fill, buffer
 * invalidation, normals, tangents, wireframe edges and validation. No GPU is involved, since
 * buffer slots are filled with placeholder pointers that are only tested for presence. Tests feed
 * small hand-made vertex and index lists through the setters, call one computation and compare the
 * public fields. Order matters within a test, because a setter clears state that an earlier step
 * filled in.
 */
#include "Rendering/Meshes/Mesh.h"
#include "Support/MathExpect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace Solvarin;
using Math::Vector2;
using Math::Vector3;

namespace {

// Used for computed directions only; bounds, UVs and untouched normals are compared exactly.
constexpr float kMeshTolerance = 1e-5f;

// Compares addresses and does not dereference target, so it may be called with the address of a
// mesh that has already been destroyed.
bool isLive(const Mesh* target)
{
    bool found = false;
    Mesh::forEachLiveMesh([&](const Mesh& m) { found = found || &m == target; });
    return found;
}

std::shared_ptr<GPU::Buffer> fakeBuffer()
{
    // The aliasing constructor gives a non-null Buffer pointer whose control block owns just an
    // int. It can be stored, tested and released, but calling anything through it would treat the
    // int as a Buffer.
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<GPU::Buffer>(owner, reinterpret_cast<GPU::Buffer*>(owner.get()));
}

Vertex vertexAt(float x, float y, float z, Vector2 uv = {}, Vector2 uv1 = {})
{
    Vertex v;
    v.position = Vector3(x, y, z);
    v.uv0 = uv;
    v.uv1 = uv1;
    return v;
}

} // namespace

TEST(Mesh, NewMeshIsRegisteredWithInvertedBoundsUntilDestroyed)
{
    const Mesh* address = nullptr;
    {
        auto mesh = std::make_shared<Mesh>();
        address = mesh.get();
        EXPECT_EQ(mesh->name, "Mesh");
        EXPECT_TRUE(mesh->wireframeDirty);
        // With min at FLT_MAX and max at -FLT_MAX, the first point merged in replaces both
        // corners.
        EXPECT_EQ(mesh->bounds.min, Vector3(FLT_MAX, FLT_MAX, FLT_MAX));
        EXPECT_EQ(mesh->bounds.max, Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX));
        EXPECT_TRUE(isLive(address));
    }
    EXPECT_FALSE(isLive(address));
}

TEST(Mesh, SetVerticesBoundsAndLightmapUvFill)
{
    Mesh mesh;
    // An empty list collapses the box to the origin instead of leaving it inverted.
    mesh.setVertices({});
    EXPECT_EQ(mesh.bounds.min, Vector3());
    EXPECT_EQ(mesh.bounds.max, Vector3());

    const Vector2 uvA(0.25f, 0.5f), uvB(0.75f, 1.0f);
    mesh.setVertices({vertexAt(-1, 2, 3, uvA), vertexAt(4, -5, 6, uvB, Vector2(0.0001f, 0))});
    EXPECT_EQ(mesh.bounds.min, Vector3(-1, -5, 3));
    EXPECT_EQ(mesh.bounds.max, Vector3(4, 2, 6));
    EXPECT_EQ(mesh.vertices[0].uv1, uvA) << "(0.0001, 0) counts as zero";
    EXPECT_EQ(mesh.vertices[1].uv1, uvB);

    // The choice is made for the whole mesh. One uv1 of 0.0002 is enough to count as real lightmap
    // data, so vertex 0 keeps its own (0, 0) and does not receive uvA.
    mesh.setVertices({vertexAt(0, 0, 0, uvA), vertexAt(1, 0, 0, uvB, Vector2(0.0002f, 0))});
    EXPECT_EQ(mesh.vertices[0].uv1, Vector2());
    EXPECT_EQ(mesh.vertices[1].uv1, Vector2(0.0002f, 0));

    // With the flag set, even an all-zero uv1 set is taken as intended and is not filled from uv0.
    mesh.hasExplicitLightmapUVs = true;
    mesh.setVertices({vertexAt(0, 0, 0, uvA)});
    EXPECT_EQ(mesh.vertices[0].uv1, Vector2());
}

TEST(Mesh, SettersDropOnlyTheAffectedBuffers)
{
    Mesh mesh;
    auto fill = [&] {
        mesh.setVertexBuffer(fakeBuffer());
        mesh.setIndexBuffer(fakeBuffer());
        mesh.setSkinWeightBuffer(fakeBuffer());
        // The flags come after the buffer setters, so each case starts from the same state
        // whatever those setters do to them.
        mesh.uploaded = true;
        mesh.wireframeDirty = false;
    };

    fill();
    mesh.setIndices({0, 1, 2});
    EXPECT_TRUE(mesh.vertexBuffer && mesh.skinWeightBuffer);
    EXPECT_FALSE(mesh.indexBuffer);
    EXPECT_FALSE(mesh.uploaded);
    EXPECT_TRUE(mesh.wireframeDirty);

    fill();
    mesh.setSkinWeights({});
    EXPECT_TRUE(mesh.vertexBuffer && mesh.indexBuffer);
    EXPECT_FALSE(mesh.skinWeightBuffer);
    EXPECT_FALSE(mesh.hasSkinWeights);
    EXPECT_FALSE(mesh.uploaded);
    // Edges depend on indices, not on skin weights, so the cached wireframe stays valid.
    EXPECT_FALSE(mesh.wireframeDirty);
    mesh.setSkinWeights({SkinWeight {}});
    EXPECT_TRUE(mesh.hasSkinWeights);

    fill();
    mesh.setVertices({vertexAt(0, 0, 0)});
    EXPECT_FALSE(mesh.vertexBuffer || mesh.indexBuffer || mesh.skinWeightBuffer);
    EXPECT_FALSE(mesh.uploaded);
    EXPECT_TRUE(mesh.wireframeDirty);

    fill();
    // Submeshes do not invalidate anything: buffers and the uploaded flag all survive.
    mesh.setSubmeshes({{0, 3, 0}});
    EXPECT_TRUE(mesh.uploaded);
    EXPECT_TRUE(mesh.vertexBuffer && mesh.indexBuffer && mesh.skinWeightBuffer);
}

TEST(Mesh, NormalsIgnoreTrailingIndicesAndUnusedVertices)
{
    Mesh mesh;
    // Two CCW triangles in the XZ plane seen from +Y, plus an unused vertex.
    mesh.setVertices(
        {vertexAt(0, 0, 0), vertexAt(0, 0, 1), vertexAt(1, 0, 0), vertexAt(1, 0, 1), vertexAt(5, 5, 5)});
    // Seven indices make triangles (0,1,2) and (2,1,3); the leftover 4 is the only reference to
    // vertex 4, which must keep a zero normal.
    mesh.setIndices({0, 1, 2, 2, 1, 3, 4});
    mesh.uploaded = true;
    mesh.calculateNormals();
    for (int i = 0; i < 4; ++i)
        expectNear(mesh.vertices[i].normal, Vector3(0, 1, 0), kMeshTolerance);
    EXPECT_EQ(mesh.vertices[4].normal, Vector3());
    EXPECT_FALSE(mesh.uploaded);
}

TEST(Mesh, TangentsFromUvAndFallbackForDegenerateUv)
{
    Mesh mesh;
    // In the first triangle U grows along +X and V along +Y, giving those axes as tangent and
    // bitangent. In the second all UVs are equal, so the UV determinant is zero and the fallback
    // applies.
    mesh.setVertices({vertexAt(0, 0, 0, {0, 0}), vertexAt(1, 0, 0, {1, 0}), vertexAt(0, 1, 0, {0, 1}),
        vertexAt(0, 0, 0, {0.5f, 0.5f}), vertexAt(1, 0, 0, {0.5f, 0.5f}), vertexAt(0, 0, 1, {0.5f, 0.5f})});
    for (int i = 0; i < 3; ++i)
        mesh.vertices[i].normal = Vector3(0, 0, 1);
    mesh.vertices[3].normal = Vector3(0, 0, 1);
    // This normal is parallel to the Y reference axis, whose cross product would be zero, so X is
    // used: (1,0,0) x (0,1,0) = (0,0,1).
    mesh.vertices[4].normal = Vector3(0, 1, 0);
    mesh.vertices[5].normal = Vector3(1, 0, 0);
    mesh.setIndices({0, 1, 2, 3, 4, 5});
    mesh.calculateTangents();

    expectNear(mesh.vertices[0].tangent, Vector3(1, 0, 0), kMeshTolerance);
    expectNear(mesh.vertices[0].bitangent, Vector3(0, 1, 0), kMeshTolerance);
    // Coinciding UVs add nothing; the reference axis supplies the tangent.
    expectNear(mesh.vertices[3].tangent, Vector3(0, 1, 0).cross(Vector3(0, 0, 1)), kMeshTolerance);
    expectNear(mesh.vertices[3].bitangent, Vector3(0, 0, 1).cross(Vector3(1, 0, 0)), kMeshTolerance);
    expectNear(
        mesh.vertices[4].tangent, Vector3(1, 0, 0).cross(Vector3(0, 1, 0)), kMeshTolerance); // |n.y| >= 0.999
    expectNear(mesh.vertices[5].tangent, Vector3(0, 1, 0).cross(Vector3(1, 0, 0)), kMeshTolerance);
}

TEST(Mesh, WireframeEdgesAreUniqueAndCached)
{
    Mesh mesh;
    mesh.setVertices(std::vector<Vertex>(8));
    // The first two triangles share edge 1-2, leaving 0-1, 0-2, 1-2, 1-3 and 2-3. Triangle (4,4,7)
    // repeats an index and adds nothing, not even 4-7, hence five edges.
    mesh.setIndices({0, 1, 2, 2, 1, 3, 4, 4, 7});
    const auto& edges = mesh.getWireframeEdges();
    EXPECT_EQ(edges.size(), 5u);
    for (const auto& [a, b] : edges)
        EXPECT_LT(a, b);
    EXPECT_FALSE(mesh.wireframeDirty);
    const auto* data = edges.data();
    EXPECT_EQ(mesh.getWireframeEdges().data(), data);

    // An empty result is cached too: the dirty flag clears although there are no edges.
    mesh.setIndices({});
    EXPECT_TRUE(mesh.getWireframeEdges().empty());
    EXPECT_FALSE(mesh.wireframeDirty);
}

TEST(Mesh, OutOfRangeIndicesAreSkippedAndReportedByValidate)
{
    Mesh mesh;
    mesh.name = "Rock";
    mesh.setVertices({vertexAt(0, 0, 0), vertexAt(0, 0, 1), vertexAt(1, 0, 0)});
    // The 99 sits at position 5, and the error text must give both position and value.
    mesh.setIndices({0, 1, 2, 0, 1, 99});
    std::string error;
    EXPECT_FALSE(mesh.validate(&error));
    EXPECT_NE(error.find("index 5 is 99"), std::string::npos) << error;

    // Normals, tangents and edges use only the valid triangle; nothing reads
    // past the vertex list.
    mesh.calculateNormals();
    mesh.calculateTangents();
    expectNear(mesh.vertices[0].normal, Vector3(0, 1, 0), kMeshTolerance);
    EXPECT_EQ(mesh.getWireframeEdges().size(), 3u);

    mesh.setIndices({0, 1, 2});
    EXPECT_TRUE(mesh.validate(&error));
    // In 32 bits 2 + 0xFFFFFFFF wraps to 1, which would look in range for three indices; validate
    // must still reject it.
    mesh.setSubmeshes({{0, 3, 0}, {2, 0xFFFFFFFFu, 1}});
    EXPECT_FALSE(mesh.validate(&error));
    EXPECT_NE(error.find("submesh 1"), std::string::npos) << error;
    // An empty range starting exactly at the end of the index list is valid, and the error pointer
    // is optional.
    mesh.setSubmeshes({{3, 0, 0}});
    EXPECT_TRUE(mesh.validate());
    mesh.setSkinWeights({SkinWeight {}});
    EXPECT_FALSE(mesh.validate(&error));
    EXPECT_NE(error.find("1 skin weights for 3 vertices"), std::string::npos) << error;
}
