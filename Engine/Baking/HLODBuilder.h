#pragma once

#include "Rendering/Meshes/MeshSimplifier.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Solvarin {
struct Vertex;
}

namespace Solvarin::HLOD {

/// Share of a bucket's indices kept by simplification: 0.5, 0.42, 0.3 or 0.2
/// by size, lowered for 8 and again for 16 source entities, within [0.12, 0.85].
float simplificationRatio(size_t indexCount, size_t foundEntities);

/// Index count asked of the simplifier for a bucket (at least 96), or 0 when
/// the bucket stays as it is: fewer than 192 indices, not whole triangles, or
/// a target that would not reduce it.
size_t simplificationTarget(size_t indexCount, size_t foundEntities);

/// The simplifier's request for a bucket: its positions, 17 attribute floats
/// per vertex (normal, both UVs, tangent, bitangent, colour) with their
/// weights, `target` indices, target error 0.02, border locked. `attributes`
/// receives the floats and must outlive the request, as must the vertices
/// and indices.
MeshSimplifyRequest simplificationRequest(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices,
    size_t target, std::vector<float>& attributes);

/// Proxy distances for a merged mesh whose largest extent is `size`; a
/// negative argument takes the automatic value.
void chooseDistances(float size, float requestedStart, float requestedEnd, float& lodStart, float& lodEnd);

} // namespace Solvarin::HLOD
