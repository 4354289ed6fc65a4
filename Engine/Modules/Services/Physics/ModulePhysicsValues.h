#pragma once

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Modules/Host/RecordVectors.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cmath>

// What the module physics services share: the host's record conversions, value bounds and the scene's
// world.
namespace Solvarin::Modules::Physics {

using Host::store;
using Host::toRecord;
using Host::toVector;

/// Bounds of positions and impulses, and of velocities, that the body services accept.
constexpr float kPositionLimit = 1000000.0f;
constexpr float kVelocityLimit = 10000.0f;

/// Every component finite and the squared length finite.
inline bool finiteLength(const Math::Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.lengthSquared());
}

/// As `finiteLength`, and every component's magnitude at most `limit`.
inline bool bounded(const SVVec3& v, float limit)
{
    return finiteLength(toVector(v)) && std::fabs(v.x) <= limit && std::fabs(v.y) <= limit
        && std::fabs(v.z) <= limit;
}

/// A rotation of usable length (squared, in double precision: above 1e-12, at most 1e12), normalised
/// in double precision; false otherwise, `out` untouched then.
inline bool unitRotation(double x, double y, double z, double w, Math::Quaternion& out)
{
    const double squared = x * x + y * y + z * z + w * w;
    if (!std::isfinite(squared) || !(squared > 1e-12) || squared > 1e12)
        return false;
    const double inverse = 1.0 / std::sqrt(squared);
    out = Math::Quaternion(float(x * inverse), float(y * inverse), float(z * inverse), float(w * inverse));
    return true;
}

/// The world of the entity's scene, or null.
inline PhysicsWorld* worldOf(const Entity* entity)
{
    return entity && entity->getScene() ? entity->getScene()->getPhysicsWorld() : nullptr;
}

/// An entity a query may report to a caller of `scene`: alive there, neither it nor an ancestor
/// destroyed or waiting for destruction.
inline bool reportable(const Entity* entity, const Scene* scene)
{
    return entity && entity->getScene() == scene && entity->permitsLifecycle(false);
}

} // namespace Solvarin::Modules::Physics
