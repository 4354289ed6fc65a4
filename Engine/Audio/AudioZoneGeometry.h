#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"

namespace Solvarin {

/// Distance and weight rules shared by the box-shaped audio zones.
struct AudioZoneGeometry {
    /// `worldPoint` in the local space of a zone whose world matrix is `world`
    /// (inverse matrix, with the w divide when |w| > 1e-8).
    static Math::Vector3 toLocal(const Math::Matrix4x4& world, const Math::Vector3& worldPoint);
    /// Metres from `localPoint` to the box (`center`, full extents `size`), each
    /// axis scaled by |scale| of that axis; 0 inside.
    static float boxDistance(const Math::Vector3& localPoint, const Math::Vector3& center,
        const Math::Vector3& size, const Math::Vector3& scale);
    /// 1 at distance 0, falling by smoothstep to 0 at `blendDistance`; 0 beyond
    /// it or when `blendDistance` is not positive.
    static float weightAt(float distance, float blendDistance);
};

} // namespace Solvarin
