/*
 * Checks the mesh factories against hand-worked vertex and index counts, then looks at chosen
 * vertices and triangles of each shape. A parameterised suite builds one mesh per row and applies
 * the common rules to it: valid indices, matching UV sets, white vertices and triangles facing
 * along their normals. The separate tests fix the vertex order, which matters because the expected
 * triangles name vertices by number. Round shapes repeat the first vertex of a ring at its end, so
 * a ring of n segments has n + 1 vertices.
 */
#include "Rendering/Meshes/Mesh.h"
#include "Support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Solvarin;
using Math::Vector3;

namespace {

// Wide enough for expected values written to three decimals, such as 0.894 for 0.8944.
constexpr float kPrimitiveTolerance = 1e-3f;

// Triangle 2, for example, is read from indices 6, 7 and 8. The accesses are unchecked, so 3 * t +
// 2 must lie inside the index list.
std::vector<uint32_t> triangle(const Mesh& mesh, size_t t)
{
    return {mesh.indices[3 * t], mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]};
}

// Every non-degenerate triangle faces the way the normal of its first vertex
// points (every factory starts cap fans at the cap centre, whose normal is
// the cap's own).
void expectWindingMatchesNormals(const Mesh& mesh)
{
    for (size_t k = 0; k + 2 < mesh.indices.size(); k += 3) {
        const Vertex& a = mesh.vertices[mesh.indices[k]];
        const Vertex& b = mesh.vertices[mesh.indices[k + 1]];
        const Vertex& c = mesh.vertices[mesh.indices[k + 2]];
        // The cross product points to the side from which a, b, c run anticlockwise in a
        // right-handed view, and its length is twice the triangle's area.
        const Vector3 face = (b.position - a.position).cross(c.position - a.position);
        // A collapsed triangle has no usable direction. The limit applies to the squared length,
        // so it skips cross products shorter than 1e-6.
        if (face.lengthSquared() < 1e-12f)
            continue;
        EXPECT_GT(face.dot(a.normal), 0.0f) << mesh.name << " triangle " << k / 3;
    }
}

struct PrimitiveCase {
    const char* name;
    // A function rather than a mesh, so the shape is built when its test runs, not while the suite
    // is being registered.
    std::function<std::shared_ptr<Mesh>()> make;
    size_t vertices;
    size_t indices;
};

class Primitive : public testing::TestWithParam<PrimitiveCase> { };

TEST_P(Primitive, CountsCommonPropertiesAndWinding)
{
    const PrimitiveCase& c = GetParam();
    auto mesh = c.make();
    // A null mesh ends the test here, before the dereferences below.
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->name, c.name);
    EXPECT_EQ(mesh->vertices.size(), c.vertices);
    EXPECT_EQ(mesh->indices.size(), c.indices);
    EXPECT_TRUE(mesh->submeshes.empty());
    EXPECT_TRUE(mesh->skinWeights.empty());
    EXPECT_FALSE(mesh->uploaded);
    EXPECT_FALSE(mesh->hasExplicitLightmapUVs);
    EXPECT_TRUE(mesh->validate());
    for (const Vertex& v : mesh->vertices) {
        // No factory in the table supplies separate lightmap coordinates, so the second set must
        // repeat the first.
        EXPECT_EQ(v.uv1, v.uv0);
        EXPECT_EQ(v.color, Math::Vector4(1, 1, 1, 1));
    }
    expectWindingMatchesNormals(*mesh);
}

// Counts follow from the grid. A sphere of 4 by 2 has 5 x 3 = 15 vertices; its pole rows give one
// triangle per slice, so 4 x 2 triangles make 24 indices. A cylinder of 4 has two rings of 5 plus
// two centres, 12 in all. Zero segments become 3 round a cylinder, giving 2 x 4 + 2 = 10 vertices,
// while a capsule is raised to 8. A plane asked for 4294967295 segments is held to 1024, hence
// 1025 x 2 vertices.
INSTANTIATE_TEST_SUITE_P(Mesh, Primitive,
    testing::Values(PrimitiveCase {"Cube", [] { return Mesh::CreateCube(2); }, 24, 36},
        PrimitiveCase {"Sphere", [] { return Mesh::CreateSphere(1, 4, 2); }, 15, 24},
        PrimitiveCase {"Sphere", [] { return Mesh::CreateSphere(0.5f, 32, 16); }, 33 * 17, 6 * 32 * 15},
        PrimitiveCase {"Plane", [] { return Mesh::CreatePlane(2, 3, 2, 1); }, 6, 12},
        PrimitiveCase {"Cylinder", [] { return Mesh::CreateCylinder(1, 2, 4); }, 12, 48},
        PrimitiveCase {"Cone", [] { return Mesh::CreateCone(0.5f, 1, 4); }, 7, 24},
        PrimitiveCase {"Torus", [] { return Mesh::CreateTorus(2, 0.5f, 4, 3); }, 20, 72},
        PrimitiveCase {"Capsule", [] { return Mesh::CreateCapsule(0.5f, 2, 4); }, 99, 10 * 8 * 6},
        PrimitiveCase {"Capsule", [] { return Mesh::CreateCapsule(0.5f, 0.6f, 16); }, 17 * 17, 16 * 16 * 6},
        // Zero and wrapped-negative counts give the smallest valid shape.
        PrimitiveCase {"Sphere", [] { return Mesh::CreateSphere(1, 0, 0); }, 12, 18},
        PrimitiveCase {"Plane", [] { return Mesh::CreatePlane(1, 1, 0, 0); }, 4, 6},
        PrimitiveCase {"Cylinder", [] { return Mesh::CreateCylinder(1, 1, 0); }, 10, 36},
        PrimitiveCase {"Cone", [] { return Mesh::CreateCone(1, 1, 0); }, 6, 18},
        PrimitiveCase {"Torus", [] { return Mesh::CreateTorus(1, 0.25f, 0, 0); }, 16, 54},
        PrimitiveCase {"Capsule", [] { return Mesh::CreateCapsule(0.5f, 2, 0); }, 99, 480},
        PrimitiveCase {"Plane", [] { return Mesh::CreatePlane(1, 1, static_cast<uint32_t>(-1), 1); },
            1025 * 2, 1024 * 6}),
    [](const testing::TestParamInfo<PrimitiveCase>& info) {
        // Shape names repeat in the table and GoogleTest needs unique test names, so the row index
        // is added.
        return std::string(info.param.name) + std::to_string(info.index);
    });

TEST(MeshPrimitives, CubeLayout)
{
    auto cube = Mesh::CreateCube(2);
    EXPECT_EQ(cube->bounds.min, Vector3(-1, -1, -1));
    EXPECT_EQ(cube->bounds.max, Vector3(1, 1, 1));
    // The first two faces: each has four vertices of its own and uses the pattern 0, 1, 2, 0, 2,
    // 3, shifted by 4 for the second.
    const std::vector<uint32_t> head = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), cube->indices.begin()));
    // +X face: tangent (0,0,-1), bitangent up, along which uv v grows.
    const Vertex& v = cube->vertices[16];
    EXPECT_EQ(v.position, Vector3(1, -1, 1));
    EXPECT_EQ(v.tangent, Vector3(0, 0, -1));
    EXPECT_EQ(v.bitangent, Vector3(0, 1, 0));
}

TEST(MeshPrimitives, SphereTrianglesAndSeam)
{
    auto sphere = Mesh::CreateSphere(1, 4, 2);
    // Rows are 5 vertices apart. Triangles 0 to 3 form the top cap and 4 to 7 the bottom one.
    // Triangle 3 ends at vertex 9, the repeat of vertex 5, so the texture doesn't run backwards
    // across the seam.
    EXPECT_EQ(triangle(*sphere, 0), (std::vector<uint32_t> {1, 6, 5}));
    EXPECT_EQ(triangle(*sphere, 3), (std::vector<uint32_t> {4, 9, 8}));
    EXPECT_EQ(triangle(*sphere, 4), (std::vector<uint32_t> {5, 6, 10}));
    EXPECT_EQ(triangle(*sphere, 7), (std::vector<uint32_t> {8, 9, 13}));
    // Vertex 6 is row 1, slice 1: a quarter turn round the equator, hence u = 1/4 and v = 1/2.
    expectNear(sphere->vertices[6].position, Vector3(0, 0, 1), 1e-6f);
    EXPECT_FLOAT_EQ(sphere->vertices[6].uv0.x, 0.25f);
    EXPECT_FLOAT_EQ(sphere->vertices[6].uv0.y, 0.5f);
}

TEST(MeshPrimitives, PlaneLayout)
{
    auto plane = Mesh::CreatePlane(2, 3, 2, 1);
    // Width 2 and depth 3 are centred on the origin, which gives corners at 1 and 1.5 from it.
    EXPECT_EQ(plane->vertices.front().position, Vector3(-1, 0, -1.5f));
    EXPECT_EQ(plane->vertices.back().position, Vector3(1, 0, 1.5f));
    EXPECT_EQ(plane->indices, (std::vector<uint32_t> {0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5}));
}

TEST(MeshPrimitives, CylinderCapsReuseRimVertices)
{
    auto cylinder = Mesh::CreateCylinder(1, 2, 4);
    // Vertices 10 and 11 are the cap centres; even rim vertices belong to one cap and odd ones to
    // the other. The last segment returns to 0 and 1 instead of using the seam copies 8 and 9.
    const std::vector<std::vector<uint32_t>> caps
        = {{10, 2, 0}, {11, 1, 3}, {10, 4, 2}, {11, 3, 5}, {10, 6, 4}, {11, 5, 7}, {10, 0, 6}, {11, 7, 1}};
    // The 4 side segments use triangles 0 to 7, so the caps start at 8.
    for (size_t i = 0; i < caps.size(); ++i)
        EXPECT_EQ(triangle(*cylinder, 8 + i), caps[i]) << i;
    // Tangents were recomputed from the UVs.
    for (const Vertex& v : cylinder->vertices)
        EXPECT_NEAR(v.tangent.length(), 1.0f, 1e-4f);
}

TEST(MeshPrimitives, ConeRingAndTriangles)
{
    auto cone = Mesh::CreateCone(0.5f, 1, 4);
    expectNear(cone->vertices[1].position, Vector3(0.5f, 0, 0), 1e-6f);
    // The side normal is (height, radius) scaled to unit length: (1, 0.5) / 1.118 = (0.894,
    // 0.447).
    expectNear(cone->vertices[1].normal, Vector3(0.894f, 0.447f, 0), kPrimitiveTolerance);
    // Vertex 0 is the base centre, 1 to 5 the ring with its repeated end, and 6 the apex. The base
    // fan comes first, then the sides.
    EXPECT_EQ(cone->indices,
        (std::vector<uint32_t> {0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 5, 4, 6, 1, 2, 6, 2, 3, 6, 3, 4, 6, 4, 5}));
    EXPECT_EQ(cone->vertices[3].tangent, Vector3(1, 0, 0));
    EXPECT_EQ(cone->vertices[3].bitangent, Vector3(0, 0, -1));
}

TEST(MeshPrimitives, TorusVertexAndFirstTriangles)
{
    auto torus = Mesh::CreateTorus(2, 0.5f, 4, 3);
    // With 3 steps round the tube, vertex 1 lies at 120 degrees: x = 2 - 0.25 = 1.75 and y = 0.5 x
    // 0.866 = 0.433.
    expectNear(torus->vertices[1].position, Vector3(1.75f, 0.433f, 0), kPrimitiveTolerance);
    expectNear(torus->vertices[1].normal, Vector3(-0.5f, 0.866f, 0), kPrimitiveTolerance);
    // One turn of the tube is 3 + 1 vertices, so vertex 4 is the neighbour of vertex 0 on the next
    // section.
    EXPECT_EQ(triangle(*torus, 0), (std::vector<uint32_t> {0, 1, 4}));
    EXPECT_EQ(triangle(*torus, 1), (std::vector<uint32_t> {1, 5, 4}));
}

TEST(MeshPrimitives, CapsuleRings)
{
    auto capsule = Mesh::CreateCapsule(0.5f, 2, 4);
    // The upper cap is centred at y = 0.5 with radius 0.5, so its second ring lies at 0.5 + 0.5 x
    // cos 22.5° = 0.962. One ring at 0 sits between the two caps.
    const float ringY[] = {1, 0.962f, 0.854f, 0.691f, 0.5f, 0, -0.5f, -0.691f, -0.854f, -0.962f, -1};
    // The 4 segments asked for are raised to 8, so a ring has 9 vertices and r * 9 is its first.
    for (int r = 0; r < 11; ++r)
        EXPECT_NEAR(capsule->vertices[r * 9].position.y, ringY[r], 1e-3f) << "ring " << r;
    EXPECT_NEAR(capsule->vertices[5 * 9].uv0.y, 0.5f, 1e-6f);
    EXPECT_NEAR(capsule->bounds.max.y, 1.0f, 1e-6f);

    // A height of 0.6 is less than the diameter of 1. The radius wins and the shape becomes a
    // sphere, reaching y = 0.5 rather than 0.3.
    auto shortCapsule = Mesh::CreateCapsule(0.5f, 0.6f, 16);
    EXPECT_NEAR(shortCapsule->bounds.max.x, 0.5f, 1e-5f);
    EXPECT_NEAR(shortCapsule->bounds.max.y, 0.5f, 1e-5f);
}

} // namespace
