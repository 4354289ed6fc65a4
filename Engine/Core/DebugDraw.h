#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"

#include <cstddef>

namespace Solvarin {

/// Immediate-mode debug shapes in world space, for systems that draw overlays
/// (colliders, audio zones, gizmos) without knowing the renderer. The renderer's
/// `DebugRenderer` implements it; callers are handed one and never own it.
/// An implementer supplies lines and triangles; every shape is built from them here, so each shape
/// queues the same vertices on any implementer. Colours are RGBA. Scene execution thread only.
class DebugDraw {
public:
    virtual void drawLine(const Math::Vector3& from, const Math::Vector3& to, const Math::Vector4& color) = 0;
    virtual void drawTriangle(
        const Math::Vector3& a, const Math::Vector3& b, const Math::Vector3& c, const Math::Vector4& color)
        = 0;

    /// Line list: points 0-1, 2-3, ... as segments in one colour; an odd last point is ignored.
    virtual void drawLineList(const Math::Vector3* points, size_t count, const Math::Vector4& color);
    /// The 12 edges of an axis-aligned box: bottom ring, top ring, then the four verticals.
    void drawBox(const Math::Vector3& center, const Math::Vector3& size, const Math::Vector4& color);
    /// Wire box of `size` around `center`, both in the space of `world` (corners divided by w when
    /// |w| > 1e-8).
    void drawBox(const Math::Matrix4x4& world, const Math::Vector3& center, const Math::Vector3& size,
        const Math::Vector4& color);
    /// 12 triangles of an axis-aligned box.
    void drawSolidBox(const Math::Vector3& center, const Math::Vector3& size, const Math::Vector4& color);
    /// Three wire circles (XY, XZ, YZ planes) of `segments` lines each; fewer than 1 draws nothing.
    void drawSphere(const Math::Vector3& center, float radius, const Math::Vector4& color, int segments);
    /// A circle around `normal` of at least 8 lines; nothing for radius <= 0 or |normal|² <= 1e-6.
    void drawCircle(const Math::Vector3& center, const Math::Vector3& normal, float radius,
        const Math::Vector4& color, int segments);
    /// Two end circles, four side lines and four half-circle arcs of at least 6 segments; `height` is the
    /// total height. A sphere when the height leaves no body (half body <= 0.001).
    void drawCapsule(const Math::Vector3& center, const Math::Vector3& axis, float radius, float height,
        const Math::Vector4& color, int segments);
    /// Side and both caps, four triangles per slice, at least 6 slices.
    void drawSolidCylinder(const Math::Vector3& base, const Math::Vector3& top, float radius,
        const Math::Vector4& color, int segments);
    /// Side and base cap, two triangles per slice, at least 6 slices.
    void drawSolidCone(const Math::Vector3& base, const Math::Vector3& tip, float radius,
        const Math::Vector4& color, int segments);
    /// Two triangles per patch, at least 12 x 6 patches.
    void drawTorus(const Math::Vector3& center, const Math::Vector3& axis, float majorRadius,
        float minorRadius, const Math::Vector4& color, int majorSegments, int minorSegments);

protected:
    DebugDraw() = default;
    /// Not deleted through the interface: the implementer's owner deletes it.
    ~DebugDraw() = default;
    DebugDraw(const DebugDraw&) = default;
    DebugDraw& operator=(const DebugDraw&) = default;
};

} // namespace Solvarin
