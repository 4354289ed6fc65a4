#pragma once

#include "Core/Math/AABB.h"
#include "Core/Math/Ray.h"
#include "Core/Math/Vector3.h"

namespace Solvarin {

class Entity;
class PhysicsCollider;

/// Geometry of renderable hierarchies for the engine's viewport tools (ramp
/// fit, preview framing). Every walk covers the entity and its descendants in
/// child order; null entities and entities without a transform add nothing.
namespace EditorGeometry {

/// Nearest triangle hit of the stored (unskinned) mesh vertices against the
/// world ray, measured by the world ray's parameter. Replaces `best`, `point`
/// and sets `hit` only for a nearer hit; hits at t <= 1e-7 do not count.
void RaycastRenderableHierarchy(Entity* entity, const Ray& ray, float& best, Math::Vector3& point, bool& hit);

/// Extends [minimum, maximum] by the projections onto `axis` of the eight world
/// corners of every renderable mesh's local bounds; the first projection
/// initialises both while `found` is false, then sets it.
void AccumulateRenderableProjection(
    Entity* entity, const Math::Vector3& axis, float& minimum, float& maximum, bool& found);

/// Grows `box` by each mesh renderer's transformed local bounds and each
/// skinned mesh renderer's padded world bounds; the first contribution
/// initialises it while `found` is false.
void AccumulateRenderableHierarchyBounds(Entity* entity, AABB& box, bool& found);

/// Sets the collider's local centre so that it lies at `worldPoint`; axes
/// whose world scale is at most 1e-6 keep their centre.
void SetColliderCenterWorld(Entity* entity, PhysicsCollider& collider, const Math::Vector3& worldPoint);

} // namespace EditorGeometry
} // namespace Solvarin
