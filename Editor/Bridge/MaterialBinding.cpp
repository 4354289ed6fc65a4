/*
 * Resolves which material an entity shows in its selected slot and gives the entity its own copy
 * before an edit would reach others. The lookup by uuid text yields a binding of renderers, slot
 * number and material, and slot selection, slot count and copy-before-edit work from that binding.
 * Selected slots live in two file-level variables that belong to one scene at a time; the lookup
 * clears them after a scene change. Sharing is judged by object identity, so two equal but
 * separate materials do not count as shared.
 */
#include "Bridge/MaterialBinding.h"

#include "Rendering/Materials/Material.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneCommands.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>
#include <vector>

namespace Solvarin {

namespace {

using Slots = std::vector<std::shared_ptr<Material>>;

// Editor state, not scene data: forgotten as a whole when a binding is resolved in another scene.
std::string g_materialSlotScene;
// Keyed by the uuid text exactly as the caller passed it. A value may exceed the current slot
// count, so it is limited on reading.
std::unordered_map<std::string, uint32_t> g_materialSlots;

const Slots* slotsOf(const MeshRenderer* r) { return r ? &r->getMaterials() : nullptr; }
const Slots* slotsOf(const SkinnedMeshRenderer* r) { return r ? &r->materials : nullptr; }
const Slots* slotsOf(const InstancedMeshRenderer* r) { return r ? &r->getMaterials() : nullptr; }

/// The three renderers' slot lists in the order mesh, skinned, instanced; absent renderers give null.
std::array<const Slots*, 3> slotLists(const Entity* entity)
{
    if (!entity)
        return {nullptr, nullptr, nullptr};
    return {slotsOf(entity->getComponent<MeshRenderer>()), slotsOf(entity->getComponent<SkinnedMeshRenderer>()),
        slotsOf(entity->getComponent<InstancedMeshRenderer>())};
}

bool holds(const Slots* slots, const Material* material)
{
    return slots && std::any_of(slots->begin(), slots->end(), [&](const auto& m) { return m.get() == material; });
}

const Slots* firstSlots(const MaterialBinding& b)
{
    if (b.meshRenderer)
        return slotsOf(b.meshRenderer);
    if (b.skinnedMeshRenderer)
        return slotsOf(b.skinnedMeshRenderer);
    return slotsOf(b.instancedMeshRenderer);
}

/// Puts the material into the slot of the first renderer present.
void setFirstSlot(const MaterialBinding& b, uint32_t slot, std::shared_ptr<Material> material)
{
    if (b.meshRenderer)
        b.meshRenderer->setMaterial(slot, std::move(material));
    else if (b.skinnedMeshRenderer)
        b.skinnedMeshRenderer->setMaterial(slot, std::move(material));
    else if (b.instancedMeshRenderer)
        b.instancedMeshRenderer->setMaterial(slot, std::move(material));
}

MaterialBinding bindingOf(Entity* entity)
{
    MaterialBinding b;
    b.entity = entity;
    b.meshRenderer = entity->getComponent<MeshRenderer>();
    b.skinnedMeshRenderer = entity->getComponent<SkinnedMeshRenderer>();
    b.instancedMeshRenderer = entity->getComponent<InstancedMeshRenderer>();
    return b;
}

template<typename R> void copySharedSlots(Scene* scene, Entity* entity, R* renderer, const Slots& slots)
{
    // With A shared and B not, slots [A, B, A] become [A', B, A']: the map hands the second A the
    // copy made for the first.
    std::map<const Material*, std::shared_ptr<Material>> copies;
    for (uint32_t i = 0; i < slots.size(); ++i) {
        // Held by a copied pointer, since setMaterial below replaces the entry in the very list
        // this loop reads.
        const std::shared_ptr<Material> source = slots[i];
        if (!source || !IsMaterialShared(scene, source.get(), entity))
            continue;
        std::shared_ptr<Material>& copy = copies[source.get()];
        if (!copy)
            copy = CloneMaterial(source);
        if (copy)
            renderer->setMaterial(i, copy);
    }
}

} // namespace

const Slots* FirstMaterialSlots(const MaterialBinding& binding)
{
    return firstSlots(binding);
}

uint32_t MaterialSlotCount(const MaterialBinding& binding)
{
    const Slots* slots = firstSlots(binding);
    return slots ? static_cast<uint32_t>(slots->size()) : 0;
}

MaterialBinding GetMaterialBindingForEntityUUID(const std::string& uuidText)
{
    Scene* scene = SceneManager::getInstance().getActiveScene();
    if (!scene)
        return {};
    Entity* entity = SceneCommands::getEntityByUUID(scene, uuidText);
    if (!entity)
        return {};
    MaterialBinding b = bindingOf(entity);
    const Slots* slots = firstSlots(b);
    if (!slots || slots->empty())
        return b;
    const std::string sceneText = scene->getUUID().toString();
    if (sceneText != g_materialSlotScene) {
        g_materialSlots.clear();
        g_materialSlotScene = sceneText;
    }
    const auto stored = g_materialSlots.find(uuidText);
    // The list is not empty here, so size minus one cannot wrap. A remembered slot 5 on a renderer
    // with 3 slots gives min(5, 2) = 2; the stored 5 stays and counts again if the list grows.
    b.slot = std::min(stored == g_materialSlots.end() ? 0u : stored->second, uint32_t(slots->size() - 1));
    if (b.meshRenderer)
        b.material = b.meshRenderer->getMaterial(b.slot);
    // An empty slot in the mesh renderer lets the next renderer supply the material under the same
    // slot number.
    if (!b.material && b.skinnedMeshRenderer)
        b.material = b.skinnedMeshRenderer->getMaterial(b.slot);
    if (!b.material && b.instancedMeshRenderer)
        b.material = b.instancedMeshRenderer->getMaterial(b.slot);
    return b;
}

bool SelectMaterialSlotForEntityUUID(const std::string& uuidText, uint32_t slot)
{
    // The lookup runs before the store because it drops the selections of the previous scene; an
    // entry stored first would be wiped with them.
    const MaterialBinding b = GetMaterialBindingForEntityUUID(uuidText);
    if (!b.entity || !firstSlots(b) || slot >= MaterialSlotCount(b))
        return false;
    g_materialSlots[uuidText] = slot;
    return true;
}

bool IsMaterialShared(Scene* scene, const Material* material, const Entity* entity)
{
    // A null material has to be turned away here: the pointer comparison in `holds` would
    // otherwise find it in every empty slot.
    if (!scene || !material)
        return false;
    for (const std::unique_ptr<Entity>& other : scene->getEntities()) {
        if (!other || other.get() == entity)
            continue;
        for (const Slots* slots : slotLists(other.get()))
            if (holds(slots, material))
                return true;
    }
    return false;
}

std::shared_ptr<Material> CloneMaterial(const std::shared_ptr<Material>& material)
{
    if (!material)
        return nullptr;
    auto copy = std::make_shared<Material>(*material);
    if (!copy->name.empty())
        copy->name += " (Instance)";
    return copy;
}

std::shared_ptr<Material> EnsureUniqueMaterialForEntity(MaterialBinding& binding)
{
    if (!binding.material || !binding.entity)
        return binding.material;
    const Material* bound = binding.material.get();
    // Other entities are checked first, then this entity's remaining slots. With slots [A, B, A]
    // and slot 0 bound, index 2 also holds A, so an edit in place would change both and a copy is
    // made.
    bool copy = IsMaterialShared(SceneManager::getInstance().getActiveScene(), bound, binding.entity);
    for (const Slots* slots : slotLists(binding.entity)) {
        if (!slots || copy)
            continue;
        for (uint32_t i = 0; i < slots->size() && !copy; ++i)
            copy = i != binding.slot && (*slots)[i].get() == bound;
    }
    if (!copy)
        return binding.material;
    std::shared_ptr<Material> clone = CloneMaterial(binding.material);
    if (!clone)
        return binding.material;
    // Renderer and binding both move to the clone, so the caller's next edit through the binding
    // reaches the material now in the slot.
    setFirstSlot(binding, binding.slot, clone);
    binding.material = clone;
    return clone;
}

void EnsureUniqueMaterialsForEntity(Entity* entity)
{
    Scene* scene = SceneManager::getInstance().getActiveScene();
    if (!scene || !entity)
        return;
    // Only sharing with other entities counts here, since the sharing test skips `entity`. Each
    // renderer gets its own map of copies, so a shared material held by both the mesh and the
    // skinned renderer ends as two copies.
    const MaterialBinding b = bindingOf(entity);
    if (b.meshRenderer)
        copySharedSlots(scene, entity, b.meshRenderer, b.meshRenderer->getMaterials());
    if (b.skinnedMeshRenderer)
        copySharedSlots(scene, entity, b.skinnedMeshRenderer, b.skinnedMeshRenderer->materials);
    if (b.instancedMeshRenderer)
        copySharedSlots(scene, entity, b.instancedMeshRenderer, b.instancedMeshRenderer->getMaterials());
}

void ForEachEntityMaterial(Entity* entity, const std::function<void(Material&)>& visit)
{
    for (const Slots* slots : slotLists(entity)) {
        if (!slots)
            continue;
        // A material that sits in several slots is visited once per slot, so `visit` has to
        // tolerate repeats.
        for (size_t i = 0; i < slots->size(); ++i)
            if (Material* material = (*slots)[i].get())
                visit(*material);
    }
}

} // namespace Solvarin
