#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Core/UUID.h"
#include "Physics/PhysicsContact.h"
#include "Physics/RigidbodyType.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Solvarin {

class CollisionMesh;
class Entity;
class Scene;

/// An entity's collider and rigid body as the world builds its body from them.
struct PhysicsBodyDescription {
    // Collider.
    int32_t shapeType = 0;
    Math::Vector3 size {1.0f, 1.0f, 1.0f};
    float radius = 0.5f;
    float height = 1.0f;
    Math::Vector3 center;
    /// Euler degrees, composed Z·Y·X.
    Math::Vector3 rotation;
    bool trigger = false;
    float friction = 0.5f;
    float restitution = 0.0f;
    int32_t frictionCombine = 0;
    int32_t restitutionCombine = 0;
    int32_t surfaceId = 0;
    uint32_t collisionLayer = 0;
    uint32_t collisionMask = 0xFFFFFFFFu;
    UUID ignoredEntity {0};
    std::shared_ptr<const CollisionMesh> collisionMesh;
    // Rigid body; the defaults stand for an entity without one.
    bool hasRigidbody = false;
    RigidbodyType type = RigidbodyType::Static;
    float mass = 1.0f;
    Math::Vector3 centerOfMassOffset;
    float linearDamping = 0.05f;
    float angularDamping = 0.05f;
    bool useGravity = true;
    bool continuousCollision = false;
    bool allowSleep = true;
};

/// A render mesh found for a mesh collider, in the collider entity's scaled local frame.
struct PhysicsRenderMesh {
    std::vector<Math::Vector3> positions;
    /// Three per triangle; empty for a plain triangle list.
    std::vector<uint32_t> indices;
    Math::Vector3 boundsMin;
    Math::Vector3 boundsMax;
    /// Render-mesh space into the collider entity's scaled local frame.
    Math::Matrix4x4 toCollider;
    /// Wireframe edges of the mesh (vertex index pairs).
    std::vector<std::pair<uint32_t, uint32_t>> edges;
};

/// An entity's character controller as the debug drawing shows it.
struct PhysicsCharacterDescription {
    float radius = 0.5f;
    /// Total capsule height, both caps included.
    float height = 2.0f;
    float skinWidth = 0.02f;
    float stepOffset = 0.4f;
    float groundCheckDistance = 0.08f;
    bool enableStep = true;
    bool grounded = false;
    /// The entity's world position.
    Math::Vector3 position;
    /// The world eye point of the character's first-person controller, when it uses an eye height.
    bool hasEye = false;
    Math::Vector3 eye;
};

/// What the physics world needs of the scene it serves: entities, their components and
/// transforms, and contact delivery. The object model implements it; the world calls
/// it on the scene thread only.
class PhysicsSceneBridge {
public:
    enum class RenderMeshStatus { Found, Missing, TransformFailed };

    virtual ~PhysicsSceneBridge() = default;
    /// The live entity with that UUID in the scene, or null.
    virtual Entity* findEntity(Scene& scene, UUID id) const = 0;
    virtual UUID uuidOf(const Entity& entity) const = 0;
    virtual std::string nameOf(const Entity& entity) const = 0;
    /// The entity and every ancestor are active.
    virtual bool isActiveInHierarchy(const Entity& entity) const = 0;
    /// Fills `out` from an enabled collider of an active entity; false when the entity
    /// must have no body.
    virtual bool describeBody(Entity& entity, PhysicsBodyDescription& out) const = 0;
    /// The entity's collider whether enabled or not (and its rigid body); false without one.
    virtual bool describeCollider(const Entity& entity, PhysicsBodyDescription& out) const = 0;
    /// World position, rotation and scale; false without a transform.
    virtual bool readWorldTransform(
        const Entity& entity, Math::Vector3& position, Math::Quaternion& rotation, Math::Vector3& scale) const
        = 0;
    /// Writes a world pose through the parent's inverse.
    virtual void writeWorldPose(Entity& entity, const Math::Vector3& position, const Math::Quaternion& rotation) const
        = 0;
    /// The render mesh a mesh collider is built from at the absolute world scale.
    virtual RenderMeshStatus findRenderMesh(
        const Entity& entity, const Math::Vector3& absScale, PhysicsRenderMesh& out) const
        = 0;
    /// Fills `out` from the entity's character controller (enabled or not); false without one or
    /// without a transform.
    virtual bool describeCharacterController(
        const Entity& entity, PhysicsCharacterDescription& out) const = 0;
    /// The entity itself or its nearest ancestor that has a character controller; null when none.
    virtual Entity* characterControllerOwner(Entity& entity) const = 0;
    /// Every entity of the scene with a character controller, in the scene's order.
    virtual std::vector<Entity*> characterControllerEntities(Scene& scene) const = 0;
    /// True while an editor outside play mode drives the scene.
    virtual bool editorIdle() const = 0;
    /// Runs `deliveries` inside one iteration of the scene, so destruction requested by
    /// the hooks waits until they all ran (also when one throws).
    virtual void runContactBatch(Scene& scene, const std::function<void()>& deliveries) const = 0;
    /// Calls the contact hook on the entity's enabled components.
    virtual void deliverContact(Entity& receiver, int hook, const PhysicsContact& contact) const = 0;
    /// False only when no component of the entity overrides a contact hook, so delivering
    /// to it would call nothing.
    virtual bool hearsContacts(const Entity& entity) const
    {
        (void)entity;
        return true;
    }
    /// True when `part` sits under `owner` in the hierarchy: a query made for the owner passes over
    /// the parts it carries (hit zones on its bones, held items), which move with it.
    virtual bool carries(const Entity& owner, const Entity& part) const
    {
        (void)owner;
        (void)part;
        return false;
    }
};

} // namespace Solvarin
