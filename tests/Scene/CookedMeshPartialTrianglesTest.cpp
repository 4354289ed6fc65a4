#include "Rendering/Mesh.h"
#include "Serialization/CookedMeshFile.h"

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

// The whole index list is not whole triangles. Either outcome is sound: refused
// with a message (no bytes), or written and read back with every index.
// DISABLED: cooking aborts the process today (meshoptimizer asserts that an
// index list handed to it is a multiple of 3); enable once the cook guards it.
TEST(CookedMeshPartialTriangles, DISABLED_IndexListNotWholeTrianglesDoesNotAbort)
{
    struct Case {
        const char* name;
        std::vector<Submesh> submeshes;
    };
    const Case cases[] = {
        {"no_submeshes", {}},
        {"three_plus_two", {{0, 3, 0}, {3, 2, 1}}},
    };
    for (const Case& c : cases) {
        for (bool fullPrecision : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (fullPrecision ? " v4" : " v5"));
            Mesh mesh;
            mesh.setVertices(fan(5));
            mesh.setIndices({0, 1, 2, 3, 4});
            if (!c.submeshes.empty())
                mesh.setSubmeshes(c.submeshes);
            mesh.setName("Five");
            const std::vector<uint8_t> bytes = SerializeCookedMeshBinary(mesh, fullPrecision);
            if (bytes.empty())
                continue;
            std::string error;
            const auto read = DeserializeCookedMeshBinary(bytes, &error);
            ASSERT_TRUE(read) << error;
            EXPECT_EQ(read->indices.size(), 5u);
            EXPECT_EQ(read->submeshes.size(), c.submeshes.size());
        }
    }
}
