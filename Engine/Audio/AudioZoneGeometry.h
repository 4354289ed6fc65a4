#pragma once

#include "Core/Math/Vector3.h"

namespace Solvarin {

class Transform;

/// Distance and weight rules shared by the box-shaped audio zones.
struct AudioZoneGeometry {
    /// `worldPoint` in the transform's local space (inverse world matrix, with the
    /// w divide when |w| > 1e-8).
    static Math::Vector3 toLocal(const Transform& transform, const Math::Vector3& worldPoint);
    /// Metres from `localPoint` to the box (`center`, full extents `size`), each
    /// axis scaled by |scale| of that axis; 0 inside.
    static float boxDistance(const Math::Vector3& localPoint, const Math::Vector3& center,
        const Math::Vector3& size, const Math::Vector3& scale);
    /// 1 at distance 0, falling by smoothstep to 0 at `blendDistance`; 0 beyond
    /// it or when `blendDistance` is not positive.
    static float weightAt(float distance, float blendDistance);
};

} // namespace Solvarin
