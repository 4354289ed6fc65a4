#pragma once

#include "Scene/Component.h"

#include <cstdint>

namespace Solvarin {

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
    bool useGravity = true;
    bool enableStep = true;
    bool enableSlopeLimit = true;
    bool snapToGround = true;
    /// Layers the capsule collides with; bit 31 is always removed before use.
    uint32_t collisionMask = 0xFFFFFFFFu;

    float getRadius() const { return radius; }
    void setRadius(float value) { radius = value; }
};

} // namespace Solvarin
