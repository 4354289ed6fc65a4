#include "Core/Log.h"
#include "Rendering/Meshes/Mesh.h"
#include "Serialization/Cooked/CookedMeshFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Index ranges that are not whole triangles: a submesh of that kind is left as
// it is (no reordering) and the file is still written; the reader gives the
// ranges back unchanged.

using namespace Solvarin;

namespace {

std::vector<Vertex> fan(int count)
{
    std::vector<Vertex> vertices(count);
    for (int i = 0; i < count; ++i)
        vertices[i].position = {float(i), float(i * i), 0.0f};
    return vertices;
}

} // namespace

TEST(CookedMeshPartialTriangles, SubmeshOfFourIndicesIsKeptAsWritten)
{
    for (bool fullPrecision : {true, false}) {
        SCOPED_TRACE(fullPrecision ? "v4" : "v5");
        Mesh mesh;
        mesh.setVertices(fan(5));
        // Six indices in all, split 4 + 2: neither range is whole triangles.
        const std::vector<uint32_t> indices {0, 1, 2, 3, 4, 2};
        mesh.setIndices(indices);
        mesh.setSubmeshes({{0, 4, 0}, {4, 2, 1}});
        mesh.setName("Partial");

        const std::vector<uint8_t> bytes = SerializeCookedMeshBinary(mesh, fullPrecision);
        ASSERT_FALSE(bytes.empty());
        std::string error;
        const auto read = DeserializeCookedMeshBinary(bytes, &error);
        ASSERT_TRUE(read) << error;
        ASSERT_EQ(read->submeshes.size(), 2u);
        EXPECT_EQ(read->submeshes[0].indexStart, 0u);
        EXPECT_EQ(read->submeshes[0].indexCount, 4u);
        EXPECT_EQ(read->submeshes[1].indexStart, 4u);
        EXPECT_EQ(read->submeshes[1].indexCount, 2u);
        EXPECT_EQ(read->submeshes[1].materialIndex, 1u);
        // Vertices are renumbered in first-use order, but each index still
        // names the same corner in the same place.
        ASSERT_EQ(read->indices.size(), indices.size());
        for (size_t k = 0; k < indices.size(); ++k) {
            SCOPED_TRACE(k);
            const Math::Vector3 want = mesh.vertices[indices[k]].position;
            const Math::Vector3 got = read->vertices[read->indices[k]].position;
            EXPECT_NEAR(got.x, want.x, 1e-3f);
            EXPECT_NEAR(got.y, want.y, 1e-3f);
        }
    }
}

// An index list that is not whole triangles is refused before cooking, with a
// message naming the mesh, whatever its submeshes say; so is its inline record.
TEST(CookedMeshPartialTriangles, IndexListNotWholeTrianglesIsRefused)
{
    const std::vector<std::vector<Submesh>> submeshCases = {{}, {{0, 3, 0}, {3, 2, 1}}};
    for (const auto& submeshes : submeshCases) {
        for (bool fullPrecision : {true, false}) {
            SCOPED_TRACE(std::to_string(submeshes.size()) + (fullPrecision ? " v4" : " v5"));
            Mesh mesh;
            mesh.setVertices(fan(5));
            mesh.setIndices({0, 1, 2, 3, 4});
            if (!submeshes.empty())
                mesh.setSubmeshes(submeshes);
            mesh.setName("Five");
            std::string problem;
            EXPECT_FALSE(mesh.validate(&problem));
            EXPECT_EQ(problem, "mesh 'Five': 5 indices are not a whole number of triangles");
            LogCapture capture;
            EXPECT_TRUE(SerializeCookedMeshBinary(mesh, fullPrecision).empty());
            EXPECT_NE(capture.errors().find("mesh 'Five': 5 indices are not a whole number of triangles"),
                std::string::npos);
        }
    }
}
