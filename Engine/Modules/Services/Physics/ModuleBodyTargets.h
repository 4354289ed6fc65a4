#pragma once

// Shared by the body, character and mesh-collider slots; internal to Modules.

#include "Core/Math/Vector3.h"
#include "Modules/Services/Physics/ModulePhysicsValues.h"
#include "Modules/SDK/SolvarinModule.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Solvarin {

class CollisionMesh;
class Component;
class Entity;
class Mesh;
class PhysicsCollider;
class PhysicsWorld;

namespace Modules::Physics {

using Modules::Physics::toRecord;
using Modules::Physics::toVector;
using Modules::Physics::worldOf;
/// Every component finite and the squared length finite.
inline bool finiteVector(const SVVec3& v)
{
    return Modules::Physics::finiteLength(toVector(v));
}
/// Finite and not negative (-0 included).
bool notNegative(float value);

/// The entity behind a handle module code may change now (resolved once more after the check);
/// null otherwise.
Entity* liveTarget(uint64_t handle);
/// The removal flag is set while the component's entity is still in a scene.
bool pendingRemoval(const Component* component);
/// The collider of a live target (`entity` gets the target, or null).
PhysicsCollider* colliderOf(uint64_t handle, Entity*& entity);

/// Every field of a body description is acceptable; shape 5 only when `allowMesh`.
bool validBody(const SVBodyDescription* description, bool allowMesh);
/// The checks of a body configure that need the entity (world, pending removals, character,
/// vehicle rig, the ignored entity); `ignored` gets the resolved ignored entity or null.
bool bodyAllowed(Entity& entity, const SVBodyDescription& description, bool withMesh, Entity*& ignored);
/// Validates and applies a description to the entity's collider and rigid body, adding missing
/// ones, and queues the body's rebuild. Every check runs before the first write.
bool configureBody(
    uint64_t handle, const SVBodyDescription* description, std::shared_ptr<const CollisionMesh> mesh);

/// Copies the positions (and, unless `hull`, the indices) of a render mesh for cooking, so later
/// edits of the mesh leave the collider as cooked. False for a skinned mesh, more than 262144
/// vertices or 786432 indices, or a hull of more than 4096 vertices.
bool renderMeshGeometry(
    const Mesh& mesh, bool hull, std::vector<Math::Vector3>& vertices, std::vector<uint32_t>& indices);

} // namespace Modules::Physics

} // namespace Solvarin
