// Meshes of the "Solvarin.RenderResources" table: create from a module's arrays, copy, describe and read
// back.

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Meshes/Mesh.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace Solvarin::ModuleRenderResources {

namespace {

using Modules::Host::run;

// Serves as an upper bound in descriptionValid and not as a mask, so the flags must fill the
// lowest bits without gaps for an unknown one to be refused.
constexpr uint32_t kMeshFlags = SV_MESH_DOUBLE_SIDED | SV_MESH_COMPUTE_NORMALS | SV_MESH_COMPUTE_TANGENTS
    | SV_MESH_EXPLICIT_LIGHTMAP_UVS;
constexpr uint64_t kMaxVertices = 1000000;
// Three million indices are one million triangles, which fits easily in the 32-bit starts and
// counts of a submesh.
constexpr uint64_t kMaxIndices = 3000000;
constexpr uint64_t kMaxSections = 256;
constexpr uint32_t kMaxSectionMaterial = 255;

// Checks only sizes, counts and pointers; the contents of the arrays are checked later by the
// convert functions and createMesh. A null section array is allowed only with a count of 0.
bool descriptionValid(const SVMeshDescription* d)
{
    return d && d->size == sizeof(SVMeshDescription) && d->flags <= kMeshFlags && d->vertices
        && d->vertexCount >= 3 && d->vertexCount <= kMaxVertices && d->indices && d->indexCount >= 3
        && d->indexCount <= kMaxIndices && d->indexCount % 3 == 0 && (d->sections || d->sectionCount == 0)
        && d->sectionCount <= kMaxSections;
}

// NaN or an infinity: every exponent bit set. Branch-free, so the scan over a vertex vectorises.
bool anyNonFinite(const float* values, size_t count)
{
    uint32_t bad = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t bits;
        // Copying the bits avoids reading a float through an integer pointer, which the language
        // does not allow. For 1.0 the masked bits are 0x3f800000 and pass; for infinity they are
        // 0x7f800000 and are caught.
        std::memcpy(&bits, &values[i], sizeof bits);
        bad |= static_cast<uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
    }
    return bad != 0;
}

// False at the first vertex holding a non-finite float.
bool convertVertices(const SVMeshVertex* in, size_t count, std::vector<Vertex>& out)
{
    out.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const SVMeshVertex& v = in[i];
        // The scan below runs from position through the whole vertex: 3 + 3 + 3 + 3 + 2 + 2 + 4 =
        // 20 floats. A field added to the struct, or padding, breaks the build here instead of
        // escaping the check.
        static_assert(sizeof(SVMeshVertex) == 20 * sizeof(float));
        if (anyNonFinite(v.position, 20))
            return false;
        Vertex& o = out[i];
        o.position = {v.position[0], v.position[1], v.position[2]};
        o.normal = {v.normal[0], v.normal[1], v.normal[2]};
        o.uv0 = {v.uv0[0], v.uv0[1]};
        o.uv1 = {v.uv1[0], v.uv1[1]};
        o.tangent = {v.tangent[0], v.tangent[1], v.tangent[2]};
        o.bitangent = {v.bitangent[0], v.bitangent[1], v.bitangent[2]};
        o.color = {v.color[0], v.color[1], v.color[2], v.color[3]};
    }
    return true;
}

// Reverse of convertVertices. The initialiser is positional: both tangent vectors come before the
// UV sets, unlike the order of the assignments above.
SVMeshVertex moduleVertex(const Vertex& v)
{
    return SVMeshVertex {{v.position.x, v.position.y, v.position.z}, {v.normal.x, v.normal.y, v.normal.z},
        {v.tangent.x, v.tangent.y, v.tangent.z}, {v.bitangent.x, v.bitangent.y, v.bitangent.z},
        {v.uv0.x, v.uv0.y}, {v.uv1.x, v.uv1.y}, {v.color.x, v.color.y, v.color.z, v.color.w}};
}

// The sections must tile the index list in order; none gives one section over it all.
bool convertSections(const SVMeshDescription& d, std::vector<Submesh>& out)
{
    if (d.sectionCount == 0) {
        // The whole index list becomes one section using material 0.
        out.push_back({0, static_cast<uint32_t>(d.indexCount), 0});
        return true;
    }
    out.reserve(d.sectionCount);
    // Kept in 64 bits so that adding 32-bit counts cannot wrap before the comparison with
    // indexCount.
    uint64_t end = 0;
    for (uint64_t i = 0; i < d.sectionCount; ++i) {
        const SVMeshSection& s = d.sections[i];
        // Each section must start where the last one ended. With 12 indices, {0, 6} then {6, 6}
        // passes, while {0, 6} then {9, 3} leaves a gap and is refused.
        if (s.start != end || s.count == 0 || s.count % 3 != 0 || s.material > kMaxSectionMaterial)
            return false;
        end += s.count;
        if (end > d.indexCount)
            return false;
        out.push_back({s.start, s.count, s.material});
    }
    // Catches sections that stop short: {0, 6} alone over 12 indices fails here.
    return end == d.indexCount;
}

Mesh* meshIn(Resource* resource)
{
    return resource ? resource->mesh.get() : nullptr;
}

// Counts come from the arrays and the box from the bounds stored in the mesh; nothing is
// recomputed.
void describe(const Mesh& mesh, SVMeshInfo& info)
{
    const AABB& b = mesh.bounds;
    info = SVMeshInfo {mesh.vertices.size(), mesh.indices.size(), mesh.submeshes.size(),
        {b.min.x, b.min.y, b.min.z}, {b.max.x, b.max.y, b.max.z}, mesh.hasSkinWeights ? 1u : 0u,
        mesh.doubleSided ? 1u : 0u};
}

} // namespace

// Checks everything the module passed before a mesh is built, then returns the new resource's id,
// or 0 on failure.
uint64_t createMesh(uint64_t owner, const SVMeshDescription* description)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = ModuleHost::resolveWritable(owner);
        if (!entity || !descriptionValid(description))
            return 0;
        const SVMeshDescription& d = *description;
        std::vector<Vertex> vertices;
        if (!convertVertices(d.vertices, d.vertexCount, vertices))
            return 0;
        // The largest index decides; a branch-free maximum vectorises.
        uint32_t largest = 0;
        for (uint64_t i = 0; i < d.indexCount; ++i)
            largest = std::max(largest, d.indices[i]);
        // Indices count from 0, so a mesh of 4 vertices may use 3 at most.
        if (largest >= d.vertexCount)
            return 0;
        std::vector<Submesh> sections;
        if (!convertSections(d, sections))
            return 0;
        auto mesh = std::make_shared<Mesh>();
        mesh->setName("Project mesh");
        // Before the vertices: setVertices fills uv1 from uv0 unless the lightmap UVs are explicit.
        mesh->hasExplicitLightmapUVs = (d.flags & SV_MESH_EXPLICIT_LIGHTMAP_UVS) != 0;
        mesh->setVertices(std::move(vertices));
        // The mesh gets its own copy of the indices, as it does of the vertices, so the module may
        // free its arrays after the call.
        mesh->setIndices(std::vector<uint32_t>(d.indices, d.indices + d.indexCount));
        mesh->setSubmeshes(std::move(sections));
        mesh->doubleSided = (d.flags & SV_MESH_DOUBLE_SIDED) != 0;
        if (d.flags & SV_MESH_COMPUTE_NORMALS)
            mesh->calculateNormals();
        // Runs after the normals, so tangents are computed on vertices that already hold any
        // recalculated normals.
        if (d.flags & SV_MESH_COMPUTE_TANGENTS)
            mesh->calculateTangents();
        return storeMesh(entity, std::move(mesh));
    });
}

uint64_t copyMesh(uint64_t owner, uint64_t id)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = ModuleHost::resolveWritable(owner);
        const Mesh* source = meshIn(resource(entity, id));
        if (!source)
            return 0;
        auto mesh = std::make_shared<Mesh>();
        mesh->setName(source->name);
        // Set before setVertices, as in createMesh, or explicit lightmap UVs would be overwritten
        // from uv0.
        mesh->hasExplicitLightmapUVs = source->hasExplicitLightmapUVs;
        mesh->setVertices(source->vertices);
        mesh->setIndices(source->indices);
        mesh->setSubmeshes(source->submeshes);
        // Skin weights and source vertex indices come along too, although a module's own mesh
        // description has no place for them.
        mesh->setSkinWeights(source->skinWeights);
        mesh->sourceVertexIndices = source->sourceVertexIndices;
        mesh->doubleSided = source->doubleSided;
        return storeMesh(entity, std::move(mesh));
    });
}

int32_t getMeshInfo(uint64_t owner, uint64_t id, SVMeshInfo* info)
{
    return run<int32_t>(
        0,
        [&] {
            const Mesh* mesh = info ? meshIn(resource(ModuleHost::resolveWritable(owner), id)) : nullptr;
            if (!mesh)
                return 0;
            describe(*mesh, *info);
            return 1;
        },
        info);
}

// Returns -1 on failure, 0 when an array is too small and 1 on success.
int32_t readMesh(uint64_t owner, uint64_t id, SVMeshInfo* info, SVMeshVertex* vertices,
    uint64_t vertexCapacity, uint32_t* indices, uint64_t indexCapacity, SVMeshSection* sections,
    uint64_t sectionCapacity)
{
    return run<int32_t>(
        -1,
        [&] {
            const Mesh* mesh = info ? meshIn(resource(ModuleHost::resolveWritable(owner), id)) : nullptr;
            if (!mesh || (!vertices && vertexCapacity) || (!indices && indexCapacity)
                || (!sections && sectionCapacity))
                return -1;
            // Filled in before the capacities are compared, so a result of 0 still tells the
            // caller how large the arrays must be.
            describe(*mesh, *info);
            // With no arrays given, the call only asks for the sizes and succeeds.
            if (!vertices && !indices && !sections)
                return 1;
            // All three arrays must be large enough before any is written. A null array comes with
            // capacity 0, which suffices only for an empty list, so asking for the vertices alone
            // returns 0 on a mesh that has indices.
            if (vertexCapacity < mesh->vertices.size() || indexCapacity < mesh->indices.size()
                || sectionCapacity < mesh->submeshes.size())
                return 0;
            for (size_t i = 0; i < mesh->vertices.size(); ++i)
                vertices[i] = moduleVertex(mesh->vertices[i]);
            std::copy(mesh->indices.begin(), mesh->indices.end(), indices);
            for (size_t i = 0; i < mesh->submeshes.size(); ++i) {
                const Submesh& s = mesh->submeshes[i];
                sections[i] = SVMeshSection {s.indexStart, s.indexCount, s.materialIndex};
            }
            return 1;
        },
        info);
}

} // namespace Solvarin::ModuleRenderResources
