#pragma once

#include "Physics/Backend/BackendMath.h"
#include "Physics/Backend/Shape.h"

#include <cstdint>

namespace Solvarin::PhysicsBackend {

/// How a body moves.
enum class MotionType : uint8_t {
    Static,
    Dynamic,
    /// Moved by its owner only; pushes dynamic bodies, never pushed back.
    Kinematic,
};

/// Object layer of a body; which layers collide is set per world.
using ObjectLayer = uint16_t;

/// Layer of bodies that never move (they never test against each other).
inline constexpr ObjectLayer NonMovingLayer = 0;
/// Layer of moving bodies.
inline constexpr ObjectLayer MovingLayer = 1;
/// Layers of ragdoll parts whose contacts their owners filter further.
inline constexpr ObjectLayer PoweredRagdollLayer = 2;
inline constexpr ObjectLayer ProjectRagdollLayer = 3;

/// Everything needed to create one body.
struct BodySettings {
    /// The body's shape; null builds a box of `halfExtents` and `convexRadius`.
    ShapeRef shape;
    Vec3 halfExtents {0.5f, 0.5f, 0.5f};
    /// Rounding radius of the box's edges; the outer extents stay `halfExtents`.
    float convexRadius = 0.05f;
    Vec3 position;
    Quat rotation;
    MotionType motionType = MotionType::Dynamic;
    ObjectLayer layer = MovingLayer;
    /// Kilograms; used for dynamic bodies only. Inertia comes from the box shape.
    float mass = 1.0f;
    float friction = 0.2f;
    float restitution = 0.0f;
    float linearDamping = 0.05f;
    float angularDamping = 0.05f;
    float maxLinearVelocity = 500.0f;
    float maxAngularVelocity = 0.25f * 3.14159265f * 60.0f;
    float gravityFactor = 1.0f;
    bool allowSleeping = true;
    /// Swept collision for fast dynamic bodies.
    bool continuousCollision = false;
    /// Reports contacts but never pushes or is pushed.
    bool sensor = false;
    /// Collision group and sub-group, kept for the owner's contact validation.
    uint32_t groupId = 0;
    uint32_t subGroupId = 0;
    /// False when the owner's validator accepts every pair of this body with another such
    /// body: pairs where neither body asks skip the validator.
    bool validateContacts = true;
    /// Caller's value, handed back in contacts and queries.
    uint64_t userData = 0;
};

} // namespace Solvarin::PhysicsBackend
