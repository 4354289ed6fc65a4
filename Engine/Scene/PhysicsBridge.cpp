/*
 * Answers the physics world's questions about entities by copying colliders, bodies, transforms
 * and meshes into plain descriptions, and carries poses and contacts back to the entities. The
 * bridge object has no fields, so one constant instance serves all scenes; the replaceable
 * eye-height lookup is the state kept beside it. Most queries signal an entity that lacks the
 * needed component through false, null or a status value. Contacts are meant to be delivered
 * inside a contact batch, which holds back entity creation and deletion until the deliveries are
 * done.
 */
#include "Scene/PhysicsBridge.h"

#include "Physics/PhysicsSceneBridge.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Component.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cctype>

namespace Solvarin {

namespace {

bool hasColliderToken(const std::string& name)
{
    if (name.empty())
        return false;
    std::string lower(name);
    // The name is compared in lower case, so "Door_COL" matches through "_col". The parameter is
    // unsigned char because std::tolower is undefined for the negative values a plain char can
    // hold.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower.find("collider") != std::string::npos || lower.find("collision") != std::string::npos
        || lower.find("_col") != std::string::npos;
}

// The entity's own renderer, else the first in its subtree (depth first, children
// last-first), preferring one whose entity or mesh is named as a collider.
MeshRenderer* findMeshRendererForCollider(const Entity* entity)
{
    if (!entity)
        return nullptr;
    // Without a transform there is no subtree to walk, so only the entity's own renderer can
    // answer.
    if (!entity->getTransform()) {
        MeshRenderer* own = entity->getComponent<MeshRenderer>();
        return own && own->getMesh() ? own : nullptr;
    }
    MeshRenderer* fallback = nullptr;
    MeshRenderer* preferred = nullptr;
    std::vector<const Entity*> stack {entity};
    while (!stack.empty()) {
        const Entity* current = stack.back();
        stack.pop_back();
        MeshRenderer* renderer = current->getComponent<MeshRenderer>();
        if (renderer && renderer->getMesh()) {
            // The entity is visited first, so its own renderer becomes the fallback, yet a
            // descendant with a collider name still wins: an entity "Rock" with a mesh and a child
            // "Rock_col" with another yields the child's renderer. Renderers without a mesh count
            // for neither.
            if (!fallback)
                fallback = renderer;
            if (!preferred && (hasColliderToken(current->getName()) || hasColliderToken(renderer->getMesh()->name)))
                preferred = renderer;
        }
        for (Entity* child : current->getChildren())
            stack.push_back(child);
    }
    return preferred ? preferred : fallback;
}

// Shared by the whole process, not kept per scene: installing a lookup affects the characters of
// all scenes at once.
CharacterEyeLookup s_eyeLookup = nullptr;

class SceneBridge final : public PhysicsSceneBridge {
public:
    Entity* findEntity(Scene& scene, UUID id) const override { return scene.findEntity(id); }
    UUID uuidOf(const Entity& entity) const override { return entity.getUUID(); }
    std::string nameOf(const Entity& entity) const override { return entity.getName(); }
    bool isActiveInHierarchy(const Entity& entity) const override { return entity.isActiveInHierarchy(); }

    // Adds the test for an enabled collider on an active entity to describeCollider. When it
    // refuses, `out` has not been touched.
    bool describeBody(Entity& entity, PhysicsBodyDescription& out) const override
    {
        const PhysicsCollider* collider = entity.getComponent<PhysicsCollider>();
        if (!collider || !collider->isEnabled() || !entity.isActiveInHierarchy())
            return false;
        return describeCollider(entity, out);
    }

    // Describes the collider even when it is disabled or its entity inactive; describeBody is the
    // stricter query. Without a Rigidbody the body fields, `hasRigidbody` among them, keep the
    // values they came in with, so pass a freshly initialised description.
    bool describeCollider(const Entity& entity, PhysicsBodyDescription& out) const override
    {
        const PhysicsCollider* collider = entity.getComponent<PhysicsCollider>();
        if (!collider)
            return false;
        out.shapeType = int32_t(collider->getShapeType());
        out.size = collider->getSize();
        out.radius = collider->getRadius();
        out.height = collider->getHeight();
        out.center = collider->getCenter();
        out.rotation = collider->getRotation();
        out.trigger = collider->isTrigger();
        out.friction = collider->getFriction();
        out.restitution = collider->getRestitution();
        out.frictionCombine = int32_t(collider->getFrictionCombine());
        out.restitutionCombine = int32_t(collider->getRestitutionCombine());
        out.surfaceId = int32_t(collider->surfaceId);
        out.collisionLayer = collider->getCollisionLayer();
        out.collisionMask = collider->getCollisionMask();
        out.ignoredEntity = collider->ignoredEntity;
        out.collisionMesh = collider->getCollisionMesh();
        // A disabled rigid body still decides how the body moves.
        if (const Rigidbody* body = entity.getComponent<Rigidbody>()) {
            out.hasRigidbody = true;
            out.type = body->getType();
            out.mass = body->getMass();
            out.centerOfMassOffset = body->getCenterOfMassOffset();
            out.linearDamping = body->getLinearDamping();
            out.angularDamping = body->getAngularDamping();
            out.useGravity = body->getUseGravity();
            out.continuousCollision = body->getContinuousCollision();
            out.allowSleep = body->getAllowSleep();
        }
        return true;
    }

    bool readWorldTransform(const Entity& entity, Math::Vector3& position, Math::Quaternion& rotation,
        Math::Vector3& scale) const override
    {
        const Transform* transform = entity.getTransform();
        if (!transform)
            return false;
        position = transform->getPosition();
        rotation = transform->getRotation();
        scale = transform->getScale();
        return true;
    }

    // Leaves the scale alone, and drops the pose when the entity has no transform.
    void writeWorldPose(Entity& entity, const Math::Vector3& position, const Math::Quaternion& rotation) const override
    {
        if (Transform* transform = entity.getTransform()) {
            transform->setPosition(position);
            transform->setRotation(rotation);
        }
    }

    RenderMeshStatus findRenderMesh(
        const Entity& entity, const Math::Vector3& absScale, PhysicsRenderMesh& out) const override
    {
        MeshRenderer* renderer = findMeshRendererForCollider(&entity);
        if (!renderer || !renderer->getMesh())
            return RenderMeshStatus::Missing;
        const Entity* owner = renderer->getEntity();
        // A mesh was found but cannot be placed relative to the collider, which is reported apart
        // from having no mesh.
        if (!owner || !entity.getTransform() || !owner->getTransform())
            return RenderMeshStatus::TransformFailed;
        const Mesh& mesh = *renderer->getMesh();
        // Read from right to left: mesh space to world, world to the collider's local space, then
        // the collider's scale put back. If the mesh sits on the collider's own entity the two
        // world matrices cancel and only the scale remains: at scale 2, a vertex at x = 1 lands at
        // x = 2, free of the entity's position and rotation.
        out.toCollider = Math::Matrix4x4::Scale(absScale) * entity.getTransform()->getWorldMatrix().inversed()
            * owner->getTransform()->getWorldMatrix();
        // Positions are appended whereas indices and edges are assigned, so `out.positions` has to
        // arrive empty or the indices would refer to the wrong vertices.
        out.positions.reserve(mesh.vertices.size());
        for (const Vertex& v : mesh.vertices)
            out.positions.push_back(v.position);
        out.indices = mesh.indices;
        out.edges = renderer->getMesh()->getWireframeEdges();
        out.boundsMin = mesh.bounds.min;
        out.boundsMax = mesh.bounds.max;
        return RenderMeshStatus::Found;
    }

    bool describeCharacterController(const Entity& entity, PhysicsCharacterDescription& out) const override
    {
        const CharacterController* controller = entity.getComponent<CharacterController>();
        const Transform* transform = entity.getTransform();
        if (!controller || !transform)
            return false;
        out.radius = controller->radius;
        out.height = controller->height;
        out.skinWidth = controller->skinWidth;
        out.stepOffset = controller->stepOffset;
        out.groundCheckDistance = controller->groundCheckDistance;
        out.enableStep = controller->enableStep;
        out.grounded = controller->grounded;
        out.position = transform->getPosition();
        float eyeHeight = 0.0f;
        // The lookup pointer is tested before the call, and `out.eye` is written only when it
        // reports a height. The point goes through the full world matrix, so scale counts: a
        // height of 1.6 on an upright character scaled by 2 lies 3.2 above its origin.
        out.hasEye = s_eyeLookup && s_eyeLookup(entity, eyeHeight);
        if (out.hasEye)
            out.eye = transform->getWorldMatrix().transformPoint({0.0f, eyeHeight, 0.0f});
        return true;
    }

    bool carries(const Entity& owner, const Entity& part) const override
    {
        // The walk begins at the parent, so an entity does not carry itself.
        for (const Entity* current = part.getParent(); current; current = current->getParent()) {
            if (current == &owner)
                return true;
        }
        return false;
    }

    Entity* characterControllerOwner(Entity& entity) const override
    {
        // The walk begins at the entity itself, so its own controller comes before an ancestor's,
        // and the nearest one wins.
        for (Entity* current = &entity; current; current = current->getParent()) {
            if (current->getComponent<CharacterController>())
                return current;
        }
        return nullptr;
    }

    std::vector<Entity*> characterControllerEntities(Scene& scene) const override
    {
        std::vector<Entity*> out;
        for (const auto& entity : scene.getEntities()) {
            if (entity->getComponent<CharacterController>())
                out.push_back(entity.get());
        }
        return out;
    }

    bool editorIdle() const override
    {
        const SceneManager& manager = SceneManager::getInstance();
        return manager.isEditorMode() && !manager.isPlaying();
    }

    void runContactBatch(Scene& scene, const std::function<void()>& deliveries) const override
    {
        // An entity destroyed by one contact callback stays allocated for the rest of the batch,
        // since deletion waits until the outermost iteration ends. The scope closes even when a
        // callback throws.
        Scene::IterationScope scope(scene);
        deliveries();
    }

    void deliverContact(Entity& receiver, int hook, const PhysicsContact& contact) const override
    {
        // The position in this table is the hook number, so 0 is OnCollisionEnter and 4 is
        // OnTriggerStay. The order has to agree with the numbers the physics side passes; numbers
        // outside 0 to 5 are ignored.
        static constexpr Entity::ContactHook hooks[]
            = {&Component::OnCollisionEnter, &Component::OnCollisionStay, &Component::OnCollisionExit,
                &Component::OnTriggerEnter, &Component::OnTriggerStay, &Component::OnTriggerExit};
        if (hook >= 0 && hook < 6)
            receiver.dispatchContact(contact, hooks[hook]);
    }

    bool hearsContacts(const Entity& entity) const override
    {
        return (entity.getFrameHooks() & Component::HookContacts) != 0;
    }
};

} // namespace

void setCharacterEyeLookup(CharacterEyeLookup lookup)
{
    s_eyeLookup = lookup;
}

const PhysicsSceneBridge& scenePhysicsBridge()
{
    // Built on the first call, so a scene constructed during static initialisation already finds
    // it.
    static const SceneBridge bridge;
    return bridge;
}

} // namespace Solvarin
