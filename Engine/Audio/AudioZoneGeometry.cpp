/*
 * Steps for turning a world point into a box zone's blend weight: toLocal, then boxDistance, then
 * weightAt.
 */
#include "Audio/AudioZoneGeometry.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

Math::Vector3 AudioZoneGeometry::toLocal(const Math::Matrix4x4& world, const Math::Vector3& worldPoint)
{
    return world.inversed().transformPoint(worldPoint);
}

float AudioZoneGeometry::boxDistance(const Math::Vector3& localPoint, const Math::Vector3& center,
    const Math::Vector3& size, const Math::Vector3& scale)
{
    const auto axis = [](float point, float middle, float extent, float axisScale) {
        // Scaling follows the subtraction: point 5, middle 0, extent 4 and scale -2 give (5 - 2) *
        // 2 = 6.
        return std::max(std::fabs(point - middle) - extent * 0.5f, 0.0f) * std::fabs(axisScale);
    };
    const Math::Vector3 outside {axis(localPoint.x, center.x, size.x, scale.x),
        axis(localPoint.y, center.y, size.y, scale.y), axis(localPoint.z, center.z, size.z, scale.z)};
    return outside.length();
}

float AudioZoneGeometry::weightAt(float distance, float blendDistance)
{
    // Tested first so a point inside keeps full weight even with a zero blendDistance.
    if (distance == 0.0f)
        return 1.0f;
    // The negated comparisons also send NaN to 0.
    if (!(blendDistance > 0.0f) || !(distance < blendDistance))
        return 0.0f;
    const float a = distance / blendDistance;
    // Distance 1 of blend 4 gives 1 - 0.0625 * 2.5 = 0.84375.
    return 1.0f - a * a * (3.0f - 2.0f * a);
}

} // namespace Solvarin
