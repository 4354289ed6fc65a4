#pragma once

#include "Core/Component.h"

namespace Solvarin {

/// Capsule-shaped kinematic character body.
class CharacterController : public Component {
    SOLVARIN_COMPONENT_TYPE(CharacterController)

public:
    CharacterController() = default;

    float getRadius() const { return m_radius; }
    void setRadius(float radius) { m_radius = radius; }
    /// Total capsule height in metres; the first-person crouch step writes it directly.
    float height = 2.0f;

private:
    float m_radius = 0.5f;
};

} // namespace Solvarin
