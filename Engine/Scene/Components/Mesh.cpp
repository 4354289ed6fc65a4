/*
 * Fits an axis-aligned box around the vertex positions in one pass, seeded with the first vertex
 * so the origin cannot stretch it.
 */
#include "Scene/Components/Mesh.h"

namespace Solvarin {

void Mesh::recalculateBounds()
{
    if (vertices.empty()) {
        boundsMin = boundsMax = Math::Vector3::Zero;
        return;
    }
    boundsMin = boundsMax = vertices.front().position;
    for (const Vertex& v : vertices) {
        boundsMin = Math::Vector3::Min(boundsMin, v.position);
        boundsMax = Math::Vector3::Max(boundsMax, v.position);
    }
}

} // namespace Solvarin
