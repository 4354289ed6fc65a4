#pragma once

#include "Scene/Component.h"
#include "Physics/RigidbodyType.h"
#include "Core/Math/Vector3.h"

#include <cstdint>

namespace Solvarin {


/// How an entity's body moves. Every setter clamps, and only an actual change
/// queues the entity's body for rebuild in the scene's physics world; no body
/// is touched here.
class Rigidbody : public Component {
    SOLVARIN_COMPONENT_TYPE(Rigidbody)

public:
    Rigidbody() = default;

    RigidbodyType getType() const { return m_type; }
    void setType(RigidbodyType type);
    /// Kilograms, used by dynamic bodies.
    float getMass() const { return m_mass; }
    /// Kept at least 0.01.
    void setMass(float mass);
    /// Shift of the centre of mass in body space (dynamic bodies only).
    const Math::Vector3& getCenterOfMassOffset() const { return m_centerOfMassOffset; }
    /// Ignores a vector with a non-finite component and a change whose squared
    /// length is under 1e-12.
    void setCenterOfMassOffset(const Math::Vector3& offset);
    float getLinearDamping() const { return m_linearDamping; }
    /// Kept at least 0.
    void setLinearDamping(float damping);
    float getAngularDamping() const { return m_angularDamping; }
    /// Kept at least 0.
    void setAngularDamping(float damping);
    bool getUseGravity() const { return m_useGravity; }
    void setUseGravity(bool useGravity);
    /// Swept motion instead of discrete.
    bool getContinuousCollision() const { return m_continuousCollision; }
    void setContinuousCollision(bool continuous);
    bool getAllowSleep() const { return m_allowSleep; }
    void setAllowSleep(bool allowSleep);
    /// Queues a rebuild whatever changed.
    void notifyChanged();

    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;
    /// Removes the body; the collider queues a new one on its next change.
    void OnDestroy() override;

private:
    RigidbodyType m_type = RigidbodyType::Dynamic;
    float m_mass = 1.0f;
    Math::Vector3 m_centerOfMassOffset;
    float m_linearDamping = 0.05f;
    float m_angularDamping = 0.05f;
    bool m_useGravity = true;
    bool m_continuousCollision = false;
    bool m_allowSleep = true;
};

} // namespace Solvarin
