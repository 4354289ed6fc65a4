/*
 * Resolves entity id text, finds usable doors and tests points against visibility cell boxes.
 * doorLeaves walks the scene and leaves it to availableDoor to decide which entities count as
 * doors. contains and footprint both read the cell's local size, but only contains takes the
 * entity's transform into account.
 */
#include "Gameplay/Creatures/CreatureCells.h"

#include "Core/UUID.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Entity.h"
#include "Scene/NavigationDoor.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <cmath>

namespace Solvarin::CreatureCells {

Entity* entityNamed(const Scene& scene, const std::string& uuidText)
{
    UUID id;
    if (uuidText.empty() || !UUID::TryParse(uuidText, id))
        return nullptr;
    Entity* entity = scene.findEntity(id);
    // An entity that is found but already marked destroyed counts as missing.
    return entity && !entity->isDestroyed() ? entity : nullptr;
}

NavigationDoor* availableDoor(Entity* entity)
{
    if (!entity)
        return nullptr;
    for (const auto& component : entity->getComponents()) {
        auto* door = dynamic_cast<NavigationDoor*>(component.get());
        if (door && door->navigationAvailable())
            return door;
    }
    return nullptr;
}

std::unordered_map<std::string, std::string> doorLeaves(const Scene& scene)
{
    std::unordered_map<std::string, std::string> leaves;
    for (const auto& entity : scene.getEntities()) {
        NavigationDoor* door = entity ? availableDoor(entity.get()) : nullptr;
        if (!door)
            continue;
        const auto [first, second] = door->navigationLeaves();
        // Both leaves of a double door lead to the same door entity, and either may be null.
        for (Entity* leaf : {first, second}) {
            if (leaf)
                leaves[leaf->getUUIDString()] = entity->getUUIDString();
        }
    }
    return leaves;
}

bool contains(const Entity& entity, const VisibilityCell& cell, const Math::Vector3& position)
{
    // The point is brought into the cell's local space, so a rotated cell needs no special case.
    // Faces count as inside: with size.x 4 an offset of 2 passes.
    const Math::Vector3 local = entity.getTransform()->getWorldMatrix().inversed().transformPoint(position);
    const Math::Vector3 offset = local - cell.center;
    return std::abs(offset.x) <= cell.size.x * 0.5f && std::abs(offset.y) <= cell.size.y * 0.5f
        && std::abs(offset.z) <= cell.size.z * 0.5f;
}

float footprint(const VisibilityCell& cell)
{
    // A product of half sizes, so a 4 by 6 cell gives 2 * 3 = 6. That ranks cells as the full area
    // would, but it is not the area.
    return cell.size.x * 0.5f * cell.size.z * 0.5f;
}

} // namespace Solvarin::CreatureCells
