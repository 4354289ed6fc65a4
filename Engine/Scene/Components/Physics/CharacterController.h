#pragma once

#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Scene/Component.h"

#include <cstdint>

namespace Solvarin {

class PhysicsWorld;
struct PhysicsRaycastHit;

/// Capsule-shaped kinematic character body. The configuration is written
/// directly by scene files, the editor and module services; the component
/// itself validates nothing.
class CharacterController : public Component {
    SOLVARIN_COMPONENT_TYPE(CharacterController)

public:
    CharacterController() = default;

    float radius = 0.5f;
    /// Total capsule height in metres; the first-person crouch step writes it directly.
    float height = 2.0f;
    /// Gap kept between the capsule and whatever it hits.
    float skinWidth = 0.02f;
    float moveSpeed = 5.0f;
    float acceleration = 30.0f;
    float airAcceleration = 10.0f;
    float jumpSpeed = 5.5f;
    float gravity = 20.0f;
    float maxFallSpeed = 40.0f;
    float groundSnapSpeed = 2.0f;
    float stepOffset = 0.4f;
    /// Degrees.
    float slopeLimit = 50.0f;
    float slopeSlideSpeed = 8.0f;
    float groundCheckDistance = 0.08f;
    bool useInput = true;
    /// Instance id of the component holding this controller as its motor; 0 none.
    uint64_t motorHolder = 0;
    /// Use-input and enabled values from before the hold.
    bool keptUseInput = true;
    bool keptEnabled = true;
    /// Use-input from before a creature took the controller (0 or 1); -1 none. Scene files keep it.
    int8_t heldUseInput = -1;
    bool useGravity = true;
    bool enableStep = true;
    bool enableSlopeLimit = true;
    bool snapToGround = true;
    /// Layers the capsule collides with; bit 31 is always removed before use.
    uint32_t collisionMask = 0xFFFFFFFFu;

    // Runtime state, rewritten by every update that reaches the physics world.
    /// Standing on walkable ground after the last update.
    bool grounded = false;
    /// Normal of that ground; Up when not grounded.
    Math::Vector3 groundNormal {0.0f, 1.0f, 0.0f};
    /// After each update the real displacement divided by the time step.
    Math::Vector3 velocity;
    /// Last movement input: x to the right, y forwards.
    Math::Vector2 moveInput;
    /// World-space move direction set by a game module (x and z are used).
    Math::Vector3 moveOverride;
    /// Use `moveOverride` instead of `moveInput`; never cleared here.
    bool moveOverrideActive = false;
    /// A jump was asked for since the last ground probe; dropped when no walkable
    /// ground is found.
    bool jumpRequested = false;

    float getRadius() const { return radius; }
    void setRadius(float value) { radius = value; }

    /// Makes the entity's rigid body kinematic.
    void OnCreate() override;
    /// One movement step: probe, accelerate, jump, sweep, step, slide, push, snap.
    void OnUpdate(float dt) override;
    /// Turns the entity's rigid body (if any) kinematic without gravity; each real
    /// change queues its rebuild.
    void ensureRigidbodyCompatibility();
    /// Sweeps the capsule down from `position`; true with the ground's normal in
    /// `outNormal` (a walkable one preferred over a steep closer one).
    bool probeGround(PhysicsWorld* world, const Math::Vector3& position, Math::Vector3& outNormal) const;
    /// Tries to climb over an obstacle: up, forward, down; true with the landing
    /// point in `outPosition`.
    bool tryStep(PhysicsWorld* world, const Math::Vector3& position, const Math::Vector3& direction, float distance,
        Math::Vector3& outPosition);

    /// One capsule sweep of the controller: its layers without 31, no triggers, never
    /// its own entity; a surface the capsule already touches counts only when the
    /// move goes into it.
    bool sweep(PhysicsWorld* world, const Math::Vector3& from, const Math::Vector3& direction, float distance,
        PhysicsRaycastHit& hit) const;

private:
    /// max(hit distance - skin, 0).
    float travel(const PhysicsRaycastHit& hit) const;
};

} // namespace Solvarin
