#pragma once

// Module-side inputs of the render-resource tables: a triangle-list description and valid surface values.

#include "Modules/SDK/SolvarinModule.h"

#include <cstdint>
#include <vector>

namespace RenderResourceFixture {

/// A module's mesh arrays and the description that points at them; `description()` re-reads the
/// current arrays, so a test edits the arrays or the returned record.
struct MeshArrays {
    std::vector<SVMeshVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<SVMeshSection> sections;
    uint32_t flags = 0;

    SVMeshDescription description() const
    {
        return SVMeshDescription {sizeof(SVMeshDescription), flags, vertices.data(), vertices.size(),
            indices.data(), indices.size(), sections.empty() ? nullptr : sections.data(), sections.size()};
    }
};

/// A unit quad in the XY plane facing +z (four vertices, two triangles), uv0 over 0..1, white.
inline MeshArrays quad()
{
    MeshArrays arrays;
    const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    for (const auto& c : corners) {
        SVMeshVertex v {};
        v.position[0] = c[0];
        v.position[1] = c[1];
        v.normal[2] = 1.0f;
        v.uv0[0] = c[0] + 0.5f;
        v.uv0[1] = c[1] + 0.5f;
        for (float& channel : v.color)
            channel = 1.0f;
        arrays.vertices.push_back(v);
    }
    arrays.indices = {0, 1, 2, 0, 2, 3};
    return arrays;
}

/// Surface values every rule accepts: grey, opaque, culled back faces.
inline SVMaterialProperties properties()
{
    SVMaterialProperties p {};
    p.size = sizeof(SVMaterialProperties);
    for (int i = 0; i < 3; ++i)
        p.albedo[i] = 0.5f;
    p.albedo[3] = 1.0f;
    p.roughness = 0.5f;
    p.ao = 1.0f;
    p.ior = 1.5f;
    p.uvTiling[0] = p.uvTiling[1] = 1.0f;
    p.normalScale = 1.0f;
    p.heightScale = 0.02f;
    p.alphaCutoff = 0.5f;
    p.cullMode = 2;
    return p;
}

} // namespace RenderResourceFixture
