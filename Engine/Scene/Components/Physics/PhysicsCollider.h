#pragma once

#include "Scene/Component.h"
#include "Core/Math/Vector3.h"
#include "Core/UUID.h"

#include <cstdint>
#include <memory>

namespace Solvarin {

class CollisionMesh;

/// The solid of an entity. Shape edits queue a body rebuild in the scene's
/// physics world; only an actual change queues one.
class PhysicsCollider : public Component {
    SOLVARIN_COMPONENT_TYPE(PhysicsCollider)

public:
    /// Any other value builds a box.
    enum class ShapeType : int32_t { Box = 0, Sphere = 1, Capsule = 2, Ramp = 3, Mesh = 4 };
    /// How the friction or restitution of two touching colliders combine.
    enum class CombineMode : int32_t { Average = 0, Min = 1, Multiply = 2, Max = 3 };
    /// Named surfaces; values above `WetGrass` are project-defined surface ids.
    enum class SurfaceType : int32_t {
        Default = 0,
        Wood = 1,
        Stone = 2,
        Carpet = 3,
        Metal = 4,
        Flesh = 5,
        Glass = 6,
        WetGrass = 7
    };

    PhysicsCollider() = default;

    /// Contacts with this entity's body are rejected; 0 for none. Written
    /// directly; takes effect at the next rebuild.
    UUID ignoredEntity {0};
    /// Fit the dimensions to the render mesh when the component is created.
    bool autoFitOnCreate = true;
    /// Written directly; takes effect at the next rebuild.
    SurfaceType surfaceId = SurfaceType::Default;

    ShapeType getShapeType() const { return m_shapeType; }
    /// Any shape other than Mesh drops the collision mesh, even when unchanged.
    void setShapeType(ShapeType type);
    /// Cooked geometry for the Mesh shape; null when none.
    const std::shared_ptr<const CollisionMesh>& getCollisionMesh() const { return m_collisionMesh; }
    /// Stores the mesh, makes the shape Mesh, turns auto-fit off and always queues.
    void setCollisionMesh(std::shared_ptr<const CollisionMesh> mesh);
    /// Full box extents in local units, before the entity's scale.
    const Math::Vector3& getSize() const { return m_size; }
    /// Each component raised to at least 0.001; a change queues a rebuild.
    void setSize(const Math::Vector3& size);
    float getRadius() const { return m_radius; }
    /// At least 0.001.
    void setRadius(float radius);
    /// Capsule height, end cap to end cap.
    float getHeight() const { return m_height; }
    /// At least 0.001.
    void setHeight(float height);
    /// Offset in the entity's unscaled local space.
    const Math::Vector3& getCenter() const { return m_center; }
    void setCenter(const Math::Vector3& center);
    /// Euler angles in degrees.
    const Math::Vector3& getRotation() const { return m_rotation; }
    void setRotation(const Math::Vector3& degrees);
    bool isTrigger() const { return m_trigger; }
    void setTrigger(bool trigger);
    float getFriction() const { return m_friction; }
    /// At least 0.
    void setFriction(float friction);
    float getRestitution() const { return m_restitution; }
    /// At least 0.
    void setRestitution(float restitution);
    CombineMode getFrictionCombine() const { return m_frictionCombine; }
    void setFrictionCombine(CombineMode mode);
    CombineMode getRestitutionCombine() const { return m_restitutionCombine; }
    void setRestitutionCombine(CombineMode mode);
    uint32_t getCollisionLayer() const { return m_collisionLayer; }
    /// Values above 31 become 31.
    void setCollisionLayer(uint32_t layer);
    /// Bit i set: collides with colliders of layer i.
    uint32_t getCollisionMask() const { return m_collisionMask; }
    void setCollisionMask(uint32_t mask);
    /// Queues a rebuild whatever changed.
    void notifyChanged();

    /// Fits default dimensions to the entity's render mesh (when `autoFitOnCreate`),
    /// then queues the body.
    void OnCreate() override;
    void OnEnable() override;
    /// Removes the body at once.
    void OnDisable() override;
    void OnDestroy() override;

private:
    std::shared_ptr<const CollisionMesh> m_collisionMesh;
    ShapeType m_shapeType = ShapeType::Box;
    Math::Vector3 m_size {1.0f, 1.0f, 1.0f};
    float m_radius = 0.5f;
    float m_height = 1.0f;
    Math::Vector3 m_center;
    Math::Vector3 m_rotation;
    bool m_trigger = false;
    float m_friction = 0.5f;
    float m_restitution = 0.0f;
    CombineMode m_frictionCombine = CombineMode::Average;
    CombineMode m_restitutionCombine = CombineMode::Average;
    uint32_t m_collisionLayer = 0;
    uint32_t m_collisionMask = 0xFFFFFFFFu;
};

} // namespace Solvarin
