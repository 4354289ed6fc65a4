#pragma once

#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"

#include <cstdint>
#include <vector>

namespace Solvarin {

/// One mesh vertex; the position comes first.
struct Vertex {
    Math::Vector3 position;
    Math::Vector3 normal;
    Math::Vector2 uv;
};

/// Triangle-list geometry with its local bounds.
class Mesh {
public:
    std::vector<Vertex> vertices;
    /// Triangle list, three indices per triangle.
    std::vector<uint32_t> indices;
    Math::Vector3 boundsMin;
    Math::Vector3 boundsMax;

    /// Recomputes the local bounds from the vertex positions ((0, 0, 0) when empty).
    void recalculateBounds();
};

} // namespace Solvarin
