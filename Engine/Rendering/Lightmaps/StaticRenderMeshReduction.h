#pragma once

#include "Rendering/Lightmaps/MeshReductionResult.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Solvarin {

class Mesh;

/// Builds the simplified render copy of a large static mesh (at least 60000
/// indices, triangle ratio below 0.999, no skin weights). Every submesh and
/// every given range is simplified on its own, so each can be mapped onto the
/// reduced index list; the vertex array is kept unchanged, so lightmap UVs and
/// baked per-vertex data stay valid. The result mesh is named after the source
/// with "_RenderReduced" appended.
///
/// `ranges` are (start, count) index ranges (the renderer's static-lighting
/// sections) returned remapped in the same order. The result is empty when
/// the mesh is missing, skinned, small or malformed, when a range is not whole
/// triangles inside the index list, or when simplification saved nothing.
/// Runs on the caller's thread; the mesh must not change meanwhile.
MeshReductionResult ReduceStaticMesh(const std::shared_ptr<Mesh>& mesh,
    const std::vector<std::pair<uint32_t, uint32_t>>& ranges, float triangleRatio, float maxError);

} // namespace Solvarin
