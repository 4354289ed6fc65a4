#include "Rendering/Visibility/PortalVisibility.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

bool IsAABBInFrustum(
    std::span<const Math::Vector4> planes, const Math::Vector3& center, const Math::Vector3& size)
{
    Math::Vector3 half {std::max(std::fabs(size.x) * 0.5f, 0.001f),
        std::max(std::fabs(size.y) * 0.5f, 0.001f), std::max(std::fabs(size.z) * 0.5f, 0.001f)};
    const float pad = std::max(0.005f * std::max({half.x, half.y, half.z}), 0.02f);
    half += Math::Vector3 {pad, pad, pad};
    for (const Math::Vector4& plane : planes) {
        const float distance = plane.x * center.x + plane.y * center.y + plane.z * center.z + plane.w;
        const float reach
            = std::fabs(plane.x) * half.x + std::fabs(plane.y) * half.y + std::fabs(plane.z) * half.z;
        if (distance < -reach)
            return false;
    }
    return true;
}

} // namespace Solvarin
