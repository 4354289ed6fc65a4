// Gives the renderer's texture prewarm the entity subtrees it cannot see from its own floor.
#include "Rendering/Renderer.h"
#include "Rendering/RendererQuality.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"

#include <string>
#include <vector>

namespace Solvarin {
namespace {

// Depth first from the entity's own transform, inactive entities included. Iterative: hierarchies may be
// deeper than the stack allows for recursion.
const Scene* collectSubtree(const Entity& entity, std::vector<std::string>& entityIds)
{
    const Scene* scene = entity.getScene();
    if (!scene || !entity.getTransform())
        return scene;
    std::vector<const Transform*> pending {entity.getTransform()};
    while (!pending.empty()) {
        const Transform* transform = pending.back();
        pending.pop_back();
        if (const Entity* owner = transform->getEntity())
            entityIds.push_back(owner->getUUIDString());
        const auto& children = transform->getChildren();
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            if (*child)
                pending.push_back(*child);
        }
    }
    return scene;
}

[[maybe_unused]] const bool s_subtreeSourceInstalled = [] {
    RendererQuality::installEntitySubtreeSource(collectSubtree);
    return true;
}();

} // namespace
} // namespace Solvarin
