/*
 * Answers the per-entity questions asked before drawing: does it belong to a first-person
 * viewmodel or a door, did it move since the previous frame, and which world box is it culled
 * with. The hierarchy tests all walk from the entity up through its parents, at most eight levels,
 * and stop at the first match. Repeated work is saved in tables the caller passes in and may leave
 * null: viewmodel answers by UUID, door answers by component type.
 */
#include "Rendering/Visibility/EntityClassification.h"

#include "Core/Math/Matrix4x4.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Visibility/MaterialClassification.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/NavigationDoor.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

namespace {

// The entity and seven ancestors: a viewmodel or door rig is never deeper than that below its named root.
constexpr int kHierarchyDepth = 8;
// Applied to each matrix element by itself: a shift of 0.00005 along one axis stays below it, a
// shift of 0.001 counts as movement.
constexpr float kMoveThreshold = 1e-4f;
constexpr float kWindThreshold = 1e-4f;

bool computeViewmodel(const Entity* entity)
{
    static const char* const kTokens[]
        = {"fps viewmodel", "fps arms", "fps main", "fps attachments", "viewmodel"};
    // Depth 0 is the entity itself, so the last name tested is the seventh ancestor's; null skips
    // the loop and gives false.
    for (int depth = 0; entity && depth < kHierarchyDepth; ++depth, entity = entity->getParent()) {
        for (const char* token : kTokens) {
            if (ContainsIgnoreCase(entity->getName(), token))
                return true;
        }
    }
    return false;
}

} // namespace

bool IsFirstPersonViewmodelEntity(const Entity* entity, FirstPersonViewmodelCache* cache)
{
    if (!entity)
        return false;
    if (cache) {
        const auto found = cache->find(entity->getUUID());
        if (found != cache->end())
            return found->second;
    }
    const bool viewmodel = computeViewmodel(entity);
    // False answers are stored as well, so ordinary entities also skip the walk next time. Only
    // the entity asked about gets an entry, not the ancestors visited on the way.
    if (cache)
        cache->emplace(entity->getUUID(), viewmodel);
    return viewmodel;
}

const NavigationDoor* DoorComponentTypes::door(const Component& component)
{
    // On a reference to a polymorphic object `typeid` gives the dynamic type, so a derived
    // component gets an entry of its own. The `type_info` object lives until the program ends,
    // which is why its address can be kept.
    const std::type_info* type = &typeid(component);
    for (const auto& [known, isDoor] : m_types) {
        if (known == type)
            return isDoor ? dynamic_cast<const NavigationDoor*>(&component) : nullptr;
    }
    // First meeting with this type: cast once and remember the outcome. Later non-doors return
    // without a cast, while doors still need one to obtain the pointer.
    const auto* door = dynamic_cast<const NavigationDoor*>(&component);
    m_types.emplace_back(type, door != nullptr);
    return door;
}

bool IsDoorHierarchyEntity(const Entity* entity, DoorComponentTypes* types)
{
    for (int depth = 0; entity && depth < kHierarchyDepth; ++depth, entity = entity->getParent()) {
        for (const auto& component : entity->getComponents()) {
            const NavigationDoor* door = !component ? nullptr
                : types                            ? types->door(*component)
                                                   : dynamic_cast<const NavigationDoor*>(component.get());
            // A door that reports no state does not end the walk; a later component or ancestor
            // may still answer true.
            if (door && (door->passageVisibility() & NavigationDoor::kPassageReportsState))
                return true;
        }
    }
    return false;
}

bool HasDoorInHierarchy(const Entity* entity, DoorComponentTypes* types)
{
    // Must reach as far up as the walk in `IsDoorHierarchyEntity`, or a door could be found there
    // and missed here.
    for (int depth = 0; entity && depth < kHierarchyDepth; ++depth, entity = entity->getParent()) {
        for (const auto& component : entity->getComponents()) {
            const NavigationDoor* door = !component ? nullptr
                : types                            ? types->door(*component)
                                                   : dynamic_cast<const NavigationDoor*>(component.get());
            if (door && door->actsAsDoor())
                return true;
        }
    }
    return false;
}

bool TransformMovedSinceFrameStart(const Transform* transform)
{
    if (!transform)
        return false;
    // Before the first capture the previous matrix is the current one, so nothing counts as moved.
    const Math::Matrix4x4 previous = transform->getPreviousWorldMatrix();
    const Math::Matrix4x4& current = transform->getWorldMatrix();
    for (int i = 0; i < 16; ++i) {
        if (std::fabs(current[i] - previous[i]) > kMoveThreshold)
            return true;
    }
    return false;
}

void ResolveRendererBounds(
    const Entity* entity, const MeshRenderer* meshRenderer, Math::Vector3& center, Math::Vector3& size)
{
    // The order of the steps matters: mesh box first, then the wind margin on its size, and last
    // the skinned box, which overwrites both and so carries no wind margin.
    center = Math::Vector3::Zero;
    size = Math::Vector3::Zero;
    if (!meshRenderer)
        return;

    const Mesh* mesh = meshRenderer->getMesh().get();
    const Entity* owner = meshRenderer->getEntity();
    // A mesh without vertices keeps its inverted bounds; it has no box.
    if (mesh && owner && mesh->bounds.min.x <= mesh->bounds.max.x) {
        Math::Vector3 min = mesh->bounds.min;
        Math::Vector3 max = mesh->bounds.max;
        if (const Transform* transform = owner->getTransform())
            transform->getWorldMatrix().transformAABB(mesh->bounds.min, mesh->bounds.max, min, max);
        center = (min + max) * 0.5f;
        size = max - min;
    }

    // The widest material decides; margins are not summed. Strength 0.2 with gust 0.1 gives (0.2 +
    // 0.1) * 1.5 * 2 = 0.9, so the box reaches 0.45 further on each side. A negative gust counts
    // as zero.
    float margin = 0.0f;
    for (const auto& material : meshRenderer->getMaterials()) {
        if (material && material->windEnabled && material->windStrength > kWindThreshold)
            margin = std::max(
                margin, (material->windStrength + std::max(material->windGust, 0.0f)) * 1.5f * 2.0f);
    }
    size = {size.x + margin, size.y + margin, size.z + margin};

    const Mesh* renderMesh = meshRenderer->getRenderMesh().get();
    const auto* skinned = entity ? entity->getComponent<SkinnedMeshRenderer>() : nullptr;
    if (skinned && skinned->isEnabled() && !skinned->boneMatrices.empty() && renderMesh
        && renderMesh->hasSkinWeights) {
        Math::Vector3 min, max;
        skinned->getWorldBounds(min, max);
        center = (min + max) * 0.5f;
        size = max - min;
    }
}

} // namespace Solvarin
