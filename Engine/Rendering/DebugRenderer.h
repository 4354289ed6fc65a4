#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"

#include <vector>

namespace Solvarin {

/// Immediate-mode lines and triangles the renderer draws over a view. The engine
/// empties both lists before each view. Scene execution thread only.
class DebugRenderer {
public:
    /// One coloured vertex (RGBA colour).
    struct Vertex {
        Math::Vector3 position;
        Math::Vector4 color;
    };

    void drawLine(const Math::Vector3& from, const Math::Vector3& to, const Math::Vector4& color);
    /// Wire box of `size` around `center`, both in the space of `world`.
    void drawBox(const Math::Matrix4x4& world, const Math::Vector3& center, const Math::Vector3& size,
        const Math::Vector4& color);
    /// Three wire circles (XY, XZ, YZ planes) of `segments` lines each; fewer than 3 draws nothing.
    void drawSphere(const Math::Vector3& center, float radius, const Math::Vector4& color, int segments);
    void drawTriangle(
        const Math::Vector3& a, const Math::Vector3& b, const Math::Vector3& c, const Math::Vector4& color);

    /// Empties the line and triangle lists.
    void clear();

    const std::vector<Vertex>& getLineVertices() const { return m_lines; }
    const std::vector<Vertex>& getTriangleVertices() const { return m_triangles; }
    bool isGridEnabled() const { return m_gridEnabled; }
    void setGridEnabled(bool enabled) { m_gridEnabled = enabled; }

private:
    std::vector<Vertex> m_lines;
    std::vector<Vertex> m_triangles;
    bool m_gridEnabled = false;
};

} // namespace Solvarin
