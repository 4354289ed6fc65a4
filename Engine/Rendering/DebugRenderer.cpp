#include "Rendering/DebugRenderer.h"

#include <cmath>

namespace Solvarin {

void DebugRenderer::drawLine(const Math::Vector3& from, const Math::Vector3& to, const Math::Vector4& color)
{
    m_lines.push_back({from, color});
    m_lines.push_back({to, color});
}

void DebugRenderer::drawBox(const Math::Matrix4x4& world, const Math::Vector3& center,
    const Math::Vector3& size, const Math::Vector4& color)
{
    const Math::Vector3 h {size.x * 0.5f, size.y * 0.5f, size.z * 0.5f};
    Math::Vector3 corners[8];
    for (int i = 0; i < 8; ++i) {
        const Math::Vector3 local {center.x + ((i & 1) ? h.x : -h.x), center.y + ((i & 2) ? h.y : -h.y),
            center.z + ((i & 4) ? h.z : -h.z)};
        corners[i] = world.transformPoint(local);
    }
    // Edges join corners that differ in exactly one axis bit.
    for (int i = 0; i < 8; ++i) {
        for (int bit = 1; bit < 8; bit <<= 1) {
            if (!(i & bit))
                drawLine(corners[i], corners[i | bit], color);
        }
    }
}

void DebugRenderer::drawSphere(
    const Math::Vector3& center, float radius, const Math::Vector4& color, int segments)
{
    if (segments < 3)
        return;
    const float step = 6.28318530718f / static_cast<float>(segments);
    for (int plane = 0; plane < 3; ++plane) {
        auto point = [&](int i) {
            const float a = step * static_cast<float>(i);
            const float c = std::cos(a) * radius, s = std::sin(a) * radius;
            switch (plane) {
            case 0:
                return Math::Vector3 {center.x + c, center.y + s, center.z};
            case 1:
                return Math::Vector3 {center.x + c, center.y, center.z + s};
            default:
                return Math::Vector3 {center.x, center.y + c, center.z + s};
            }
        };
        for (int i = 0; i < segments; ++i)
            drawLine(point(i), point(i + 1), color);
    }
}

void DebugRenderer::drawTriangle(
    const Math::Vector3& a, const Math::Vector3& b, const Math::Vector3& c, const Math::Vector4& color)
{
    m_triangles.push_back({a, color});
    m_triangles.push_back({b, color});
    m_triangles.push_back({c, color});
}

void DebugRenderer::clear()
{
    m_lines.clear();
    m_triangles.clear();
}

} // namespace Solvarin
