#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"

namespace Solvarin {

/// Immediate-mode debug shapes in world space, for systems that draw overlays
/// (colliders, audio zones, gizmos) without knowing the renderer. The renderer's
/// `DebugRenderer` implements it; callers are handed one and never own it.
/// Colours are RGBA. Scene execution thread only.
class DebugDraw {
public:
    virtual void drawLine(const Math::Vector3& from, const Math::Vector3& to, const Math::Vector4& color) = 0;
    /// Wire box of `size` around `center`, both in the space of `world`.
    virtual void drawBox(const Math::Matrix4x4& world, const Math::Vector3& center, const Math::Vector3& size,
        const Math::Vector4& color)
        = 0;
    /// Three wire circles (XY, XZ, YZ planes) of `segments` lines each; fewer than 1 draws nothing.
    virtual void drawSphere(
        const Math::Vector3& center, float radius, const Math::Vector4& color, int segments)
        = 0;
    virtual void drawTriangle(
        const Math::Vector3& a, const Math::Vector3& b, const Math::Vector3& c, const Math::Vector4& color)
        = 0;

protected:
    DebugDraw() = default;
    /// Not deleted through the interface: the implementer's owner deletes it.
    ~DebugDraw() = default;
    DebugDraw(const DebugDraw&) = default;
    DebugDraw& operator=(const DebugDraw&) = default;
};

} // namespace Solvarin
