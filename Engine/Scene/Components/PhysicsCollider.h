#pragma once

#include "Core/Component.h"
#include "Core/Math/Vector3.h"

#include <cstdint>

namespace Solvarin {

/// The solid of an entity. Shape edits queue a body rebuild in the scene's
/// physics world.
class PhysicsCollider : public Component {
    SOLVARIN_COMPONENT_TYPE(PhysicsCollider)

public:
    enum class ShapeType : int32_t { Box = 0, Sphere = 1, Capsule = 2, Ramp = 3, Mesh = 4 };

    PhysicsCollider() = default;

    ShapeType getShapeType() const { return m_shapeType; }
    void setShapeType(ShapeType type);
    /// Full box extents in local units, before the entity's scale.
    const Math::Vector3& getSize() const { return m_size; }
    /// Each component raised to at least 0.001; a change queues a rebuild.
    void setSize(const Math::Vector3& size);
    /// Offset in the entity's unscaled local space.
    const Math::Vector3& getCenter() const { return m_center; }
    void setCenter(const Math::Vector3& center);
    /// Euler angles in degrees.
    const Math::Vector3& getRotation() const { return m_rotation; }
    void setRotation(const Math::Vector3& degrees);

private:
    void queueRebuild();

    ShapeType m_shapeType = ShapeType::Box;
    Math::Vector3 m_size {1.0f, 1.0f, 1.0f};
    Math::Vector3 m_center;
    Math::Vector3 m_rotation;
};

} // namespace Solvarin
