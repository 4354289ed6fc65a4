#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

class Entity;
class InstancedMeshRenderer;
class Material;
class MeshRenderer;
class Scene;
class SkinnedMeshRenderer;

/// The material of an entity's selected slot. Plain value; the pointers do not own and stay valid only on the
/// engine queue while the scene is unchanged. An empty binding has every pointer null and slot 0.
struct MaterialBinding {
    Entity* entity = nullptr;
    MeshRenderer* meshRenderer = nullptr;
    SkinnedMeshRenderer* skinnedMeshRenderer = nullptr;
    InstancedMeshRenderer* instancedMeshRenderer = nullptr;
    std::shared_ptr<Material> material;
    uint32_t slot = 0;
};

/// Resolves the entity's selected slot in the active scene (the remembered slot limited to the last one of the
/// first renderer present: mesh, skinned, instanced). Empty without a scene or entity. Engine queue only.
MaterialBinding GetMaterialBindingForEntityUUID(const std::string& uuidText);

/// Stores the selected slot for the entity when it is below the slot count of its first renderer; false (and
/// nothing stored) otherwise. Engine queue only.
bool SelectMaterialSlotForEntityUUID(const std::string& uuidText, uint32_t slot);

/// The number of slots of the first renderer present; 0 without one.
uint32_t MaterialSlotCount(const MaterialBinding& binding);

/// True when another entity of the scene has a renderer holding that very material object in any slot.
bool IsMaterialShared(Scene* scene, const Material* material, const Entity* entity);

/// A member-wise copy sharing textures and the project-shader record; a non-empty name gains " (Instance)".
/// Null for null.
std::shared_ptr<Material> CloneMaterial(const std::shared_ptr<Material>& material);

/// The material to edit: a copy put into the binding's slot of the first renderer when the bound material is
/// shared with another entity or sits in another slot of this entity; the bound material otherwise.
std::shared_ptr<Material> EnsureUniqueMaterialForEntity(MaterialBinding& binding);

/// Copies every shared material of every renderer of the entity; slots of one renderer that shared a
/// material keep sharing one copy.
void EnsureUniqueMaterialsForEntity(Entity* entity);

/// Calls `visit` with every non-null slot material of the mesh, skinned and instanced renderer, in that order.
void ForEachEntityMaterial(Entity* entity, const std::function<void(Material&)>& visit);

/// The material list of the binding's first renderer present (mesh, skinned, instanced); null without one.
const std::vector<std::shared_ptr<Material>>* FirstMaterialSlots(const MaterialBinding& binding);

} // namespace Solvarin
