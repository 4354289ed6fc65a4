#pragma once

// Pieces of the small panorama scenes the baker tests build in memory.

#include "Baker/ContractReader.h"
#include "Baker/IntegratorMath.h"

#include <cstdint>

namespace Solvarin::Baker::PanoramaScenes {

/// An axis-aligned cube of half size `half` about `centre`, its corners' normals pointing outward.
inline MeshContract cube(const Vec3& centre, float half, uint32_t material)
{
    MeshContract mesh;
    for (int i = 0; i < 8; ++i) {
        const Vec3 corner {centre[0] + ((i & 1) ? half : -half), centre[1] + ((i & 2) ? half : -half),
            centre[2] + ((i & 4) ? half : -half)};
        mesh.positions.insert(mesh.positions.end(), corner.begin(), corner.end());
        const Vec3 n = normalize(corner - centre);
        mesh.normals.insert(mesh.normals.end(), n.begin(), n.end());
        mesh.surfaceUVs.insert(mesh.surfaceUVs.end(), {0.0f, 0.0f});
    }
    mesh.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6,
        1, 3, 5, 3, 7, 5};
    mesh.vertexCount = 8;
    mesh.triangleCount = 12;
    mesh.materialIds.assign(12, material);
    return mesh;
}

/// A black, fully rough material that glows `colour`.
inline MaterialContract glowing(const float3& colour)
{
    MaterialContract m;
    m.name = "glow";
    m.baseColor = {0.0f, 0.0f, 0.0f, 1.0f};
    m.roughness = 1.0f;
    m.uvTiling = {1.0f, 1.0f};
    m.emission = colour;
    m.emissionStrength = 1.0f;
    return m;
}

} // namespace Solvarin::Baker::PanoramaScenes
