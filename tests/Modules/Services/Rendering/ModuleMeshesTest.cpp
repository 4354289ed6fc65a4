/*
 * Exercises mesh creation, reading and copying through the render resources service, and looks at
 * the engine Mesh behind an id where the service's answers are not enough. Input starts as vertex,
 * index and section arrays, from which a description with pointers and counts is built, so the
 * arrays must outlive its use and a description must be rebuilt when counts, sections or flags
 * change. The refusal test tracks the live count and the next id to show that failed calls leave
 * no trace.
 */
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/Services/Rendering/ModuleRenderResources.h"
#include "Modules/Services/Rendering/RenderResourceFixture.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Meshes/Mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;
using RenderResourceFixture::MeshArrays;
namespace Resources = Solvarin::ModuleRenderResources;

namespace {

// The scope is declared ahead of the owner so that it is entered first and outlasts it; the
// service is looked up once both exist.
class ModuleMeshesTest : public testing::Test {
protected:
    // Requires the id of a live mesh held by this owner, because the lookup result is dereferenced
    // without a test.
    Mesh& meshOf(uint64_t id) { return *Resources::resource(owner.owner, id)->mesh; }

    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    const SVRenderResourcesService& api
        = SlotFrame::service<SVRenderResourcesService>("Solvarin.RenderResources", 1);
};

// Three triangles over four vertices: nine indices for section tests.
MeshArrays nineIndices()
{
    MeshArrays arrays = RenderResourceFixture::quad();
    arrays.indices = {0, 1, 2, 0, 2, 3, 1, 2, 3};
    return arrays;
}

TEST_F(ModuleMeshesTest, RefusedDescriptionsStoreNothingAndTakeNoId)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        // Receives both the arrays and a description already built from them. Editing an element
        // in place shows through the description's pointer, but replacing the sections also
        // changes their count, so those edits rebuild the description.
        std::function<void(MeshArrays&, SVMeshDescription&)> edit;
    };
    // Apart from the intended error, each case tries to stay valid. For example, 3,000,003 is
    // divisible by three, so it is the size that is refused, while four indices fail to form whole
    // triangles.
    const std::vector<Case> cases = {
        {"size 55", [](MeshArrays&, SVMeshDescription& d) { d.size = 55; }},
        {"flag 16", [](MeshArrays&, SVMeshDescription& d) { d.flags = 16; }},
        {"null vertices", [](MeshArrays&, SVMeshDescription& d) { d.vertices = nullptr; }},
        {"two vertices", [](MeshArrays&, SVMeshDescription& d) { d.vertexCount = 2; }},
        // The limit is tested before any vertex is read.
        {"1,000,001 vertices", [](MeshArrays&, SVMeshDescription& d) { d.vertexCount = 1000001; }},
        {"null indices", [](MeshArrays&, SVMeshDescription& d) { d.indices = nullptr; }},
        {"four indices", [](MeshArrays&, SVMeshDescription& d) { d.indexCount = 4; }},
        {"3,000,003 indices", [](MeshArrays&, SVMeshDescription& d) { d.indexCount = 3000003; }},
        {"257 sections",
            [](MeshArrays& a, SVMeshDescription& d) {
                // The loop has already grown the array to 257 entries, so the count matches real
                // storage.
                d.sectionCount = 257;
                d.sections = a.sections.data();
            }},
        {"sections null with a count", [](MeshArrays&, SVMeshDescription& d) { d.sectionCount = 1; }},
        {"index equal to the vertex count", [](MeshArrays& a, SVMeshDescription&) { a.indices[8] = 4; }},
        {"NaN position", [](MeshArrays& a, SVMeshDescription&) { a.vertices[3].position[1] = kNaN; }},
        {"infinite colour", [](MeshArrays& a, SVMeshDescription&) { a.vertices[0].color[3] = INFINITY; }},
        {"sections with a gap",
            [](MeshArrays& a, SVMeshDescription& d) {
                // Indices 3 to 5 belong to no section, although the last section does end at 9.
                a.sections = {{0, 3, 0}, {6, 3, 1}};
                d = a.description();
            }},
        {"slot above 255",
            [](MeshArrays& a, SVMeshDescription& d) {
                // The two ranges cover all nine indices without a gap, leaving slot 256 as the
                // only error.
                a.sections = {{0, 3, 0}, {3, 6, 256}};
                d = a.description();
            }},
        {"sections short of the index count",
            [](MeshArrays& a, SVMeshDescription& d) {
                // Coverage stops at 3 + 3 = 6 of the nine indices.
                a.sections = {{0, 3, 0}, {3, 3, 0}};
                d = a.description();
            }},
        {"sections past the index count",
            [](MeshArrays& a, SVMeshDescription& d) {
                // The second section would end at 6 + 6 = 12, beyond the nine indices.
                a.sections = {{0, 6, 0}, {6, 6, 0}};
                d = a.description();
            }},
        {"empty section",
            [](MeshArrays& a, SVMeshDescription& d) {
                // The second section covers everything on its own, so the refusal is due to the
                // zero count of the first.
                a.sections = {{0, 0, 0}, {0, 9, 0}};
                d = a.description();
            }},
        {"section count not a multiple of 3",
            [](MeshArrays& a, SVMeshDescription& d) {
                // 4 + 5 adds up to nine and the ranges join, but the boundary cuts through a
                // triangle.
                a.sections = {{0, 4, 0}, {4, 5, 0}};
                d = a.description();
            }},
    };
    const MeshArrays valid = nineIndices();
    const SVMeshDescription validDescription = valid.description();
    // This id is the reference for the final check: if no refused call uses up an id, the next
    // successful creation returns exactly one more.
    const uint64_t before = api.createMesh(owner.handle, &validDescription);
    ASSERT_NE(before, 0u);
    const size_t live = Resources::liveCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshArrays arrays = nineIndices();
        // Provides storage for the case with 257 sections; the other cases ignore or replace these
        // entries.
        arrays.sections.resize(257, {0, 3, 0});
        SVMeshDescription description = arrays.description();
        // Hides the padded sections again, so that each edit starts from a valid description
        // without sections. Otherwise the padding alone would cause a refusal.
        description.sections = nullptr;
        description.sectionCount = 0;
        c.edit(arrays, description);
        EXPECT_EQ(api.createMesh(owner.handle, &description), 0u);
        EXPECT_EQ(Resources::liveCount(), live);
    }
    EXPECT_EQ(api.createMesh(owner.handle, nullptr), 0u);
    EXPECT_EQ(api.createMesh(owner.handle, &validDescription), before + 1);
}

TEST_F(ModuleMeshesTest, SectionsAndFlagsShapeTheNewMesh)
{
    // With no sections given, the mesh should get a single submesh that spans all nine indices and
    // uses material slot 0.
    MeshArrays arrays = nineIndices();
    SVMeshDescription description = arrays.description();
    const uint64_t plain = api.createMesh(owner.handle, &description);
    ASSERT_NE(plain, 0u);
    const Mesh& mesh = meshOf(plain);
    EXPECT_EQ(mesh.name, "Project mesh");
    ASSERT_EQ(mesh.submeshes.size(), 1u);
    EXPECT_EQ(mesh.submeshes[0].indexStart, 0u);
    EXPECT_EQ(mesh.submeshes[0].indexCount, 9u);
    EXPECT_EQ(mesh.submeshes[0].materialIndex, 0u);
    EXPECT_FALSE(mesh.doubleSided);
    // Without explicit lightmap UVs the mesh fills uv1 from uv0.
    EXPECT_EQ(mesh.vertices[2].uv1.x, 1.0f);

    // Slot 255 is the highest accepted value, as 256 is refused in the test above.
    arrays.sections = {{0, 3, 0}, {3, 6, 255}};
    arrays.flags = SV_MESH_DOUBLE_SIDED | SV_MESH_COMPUTE_NORMALS | SV_MESH_EXPLICIT_LIGHTMAP_UVS;
    // Removes the z part of the supplied normals, so the value near 1 checked at the end must come
    // from computing them.
    for (SVMeshVertex& v : arrays.vertices)
        v.normal[2] = 0.0f;
    description = arrays.description();
    const uint64_t shaped = api.createMesh(owner.handle, &description);
    ASSERT_NE(shaped, 0u);
    const Mesh& second = meshOf(shaped);
    ASSERT_EQ(second.submeshes.size(), 2u);
    EXPECT_EQ(second.submeshes[1].indexStart, 3u);
    EXPECT_EQ(second.submeshes[1].materialIndex, 255u);
    EXPECT_TRUE(second.doubleSided);
    EXPECT_TRUE(second.hasExplicitLightmapUVs);
    // The plain mesh had 1.0 here, copied from uv0. With explicit lightmap UVs the supplied 0 is
    // kept.
    EXPECT_EQ(second.vertices[2].uv1.x, 0.0f);
    EXPECT_NEAR(second.vertices[0].normal.z, 1.0f, 1e-5f);
}

TEST_F(ModuleMeshesTest, ReadMeshAnswersSizesShortBuffersAndTheArraysInTheModuleLayout)
{
    MeshArrays arrays = nineIndices();
    arrays.sections = {{0, 3, 0}, {3, 6, 1}};
    // Distinct values in separate attributes make a mixed-up field visible when the vertices are
    // compared after reading.
    arrays.vertices[1].tangent[0] = 0.25f;
    arrays.vertices[1].bitangent[1] = 0.5f;
    arrays.vertices[1].uv1[0] = 0.75f;
    arrays.vertices[1].color[0] = 0.125f;
    // Needed for the round trip: without this flag uv1 would be overwritten from uv0 and the 0.75
    // lost.
    arrays.flags = SV_MESH_EXPLICIT_LIGHTMAP_UVS;
    const SVMeshDescription description = arrays.description();
    const uint64_t id = api.createMesh(owner.handle, &description);
    ASSERT_NE(id, 0u);

    SVMeshInfo info {};
    // Null buffers with zero capacities form a size query, which succeeds and fills only the info.
    ASSERT_EQ(api.readMesh(owner.handle, id, &info, nullptr, 0, nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(info.vertexCount, 4u);
    EXPECT_EQ(info.indexCount, 9u);
    EXPECT_EQ(info.sectionCount, 2u);
    EXPECT_EQ(info.boundsMin[0], -0.5f);
    EXPECT_EQ(info.boundsMax[1], 0.5f);
    SVMeshInfo described {};
    ASSERT_EQ(api.getMeshInfo(owner.handle, id, &described), 1);
    EXPECT_EQ(std::memcmp(&described, &info, sizeof info), 0);

    std::vector<SVMeshVertex> vertices(4);
    std::vector<uint32_t> indices(9);
    std::vector<SVMeshSection> sections(2);
    // Room for three of four vertices gives 0, meaning a short buffer, and the info still holds
    // the full count so the caller can allocate enough.
    EXPECT_EQ(
        api.readMesh(owner.handle, id, &info, vertices.data(), 3, indices.data(), 9, sections.data(), 2), 0);
    EXPECT_EQ(info.vertexCount, 4u);
    // A null buffer with a non-zero capacity is an invalid call, answered with -1 rather than the
    // 0 of a short buffer. A null info and an id of another kind get the same answer.
    EXPECT_EQ(api.readMesh(owner.handle, id, &info, nullptr, 4, indices.data(), 9, sections.data(), 2), -1);
    EXPECT_EQ(
        api.readMesh(owner.handle, id, nullptr, vertices.data(), 4, indices.data(), 9, sections.data(), 2),
        -1);
    const SVMaterialProperties properties = RenderResourceFixture::properties();
    const uint64_t material = api.createMaterial(owner.handle, &properties);
    EXPECT_EQ(api.readMesh(owner.handle, material, &info, nullptr, 0, nullptr, 0, nullptr, 0), -1);

    ASSERT_EQ(
        api.readMesh(owner.handle, id, &info, vertices.data(), 4, indices.data(), 9, sections.data(), 2), 1);
    // A whole-array byte comparison is possible because the flags did not ask for computed
    // normals, so the vertices should come back exactly as supplied.
    EXPECT_EQ(std::memcmp(vertices.data(), arrays.vertices.data(), 4 * sizeof(SVMeshVertex)), 0);
    EXPECT_EQ(indices, arrays.indices);
    EXPECT_EQ(sections[1].start, 3u);
    EXPECT_EQ(sections[1].count, 6u);
    EXPECT_EQ(sections[1].material, 1u);
}

TEST_F(ModuleMeshesTest, CopyIsDeepAndKeepsFlagsAndSkinWeights)
{
    MeshArrays arrays = RenderResourceFixture::quad();
    arrays.flags = SV_MESH_DOUBLE_SIDED | SV_MESH_EXPLICIT_LIGHTMAP_UVS;
    const SVMeshDescription description = arrays.description();
    const uint64_t id = api.createMesh(owner.handle, &description);
    Mesh& source = meshOf(id);
    // Added directly to the engine mesh after creation, one weight for each of the four vertices,
    // so that the copy has skin data to carry over.
    source.setSkinWeights(std::vector<SkinWeight>(4));
    // A reversed order cannot be confused with an empty list or a freshly numbered one.
    source.sourceVertexIndices = {3, 2, 1, 0};

    const uint64_t copy = api.copyMesh(owner.handle, id);
    ASSERT_NE(copy, 0u);
    Mesh& copied = meshOf(copy);
    EXPECT_NE(&copied, &source);
    EXPECT_EQ(copied.name, "Project mesh");
    EXPECT_TRUE(copied.doubleSided);
    EXPECT_TRUE(copied.hasExplicitLightmapUVs);
    EXPECT_TRUE(copied.hasSkinWeights);
    EXPECT_EQ(copied.sourceVertexIndices, source.sourceVertexIndices);
    EXPECT_EQ(copied.submeshes.size(), 1u);
    // Moving a source vertex to 7 must leave the copy at -0.5, which shows that the vertex storage
    // is not shared.
    source.vertices[0].position.x = 7.0f;
    EXPECT_EQ(copied.vertices[0].position.x, -0.5f);
    SVMeshInfo info {};
    ASSERT_EQ(api.getMeshInfo(owner.handle, copy, &info), 1);
    // The service must report the copied skin data and double-sided flag too, not just the engine
    // object.
    EXPECT_EQ(info.skinned, 1u);
    EXPECT_EQ(info.doubleSided, 1u);
    const SVMaterialProperties properties = RenderResourceFixture::properties();
    // A material id is refused with 0, since copying a mesh requires an id of a mesh.
    EXPECT_EQ(api.copyMesh(owner.handle, api.createMaterial(owner.handle, &properties)), 0u);
}

} // namespace
