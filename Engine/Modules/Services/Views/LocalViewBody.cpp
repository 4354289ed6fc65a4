#include "Modules/Services/Views/LocalViewBody.h"

#include "Gameplay/Player/FirstPersonController.h"
#include "Scene/Entity.h"

namespace Solvarin {

namespace {

// The entity itself and eleven ancestors: deep enough for a skeleton's bone entities under the controller.
constexpr int kLocalViewBodyDepth = 12;

} // namespace

bool isLocalViewBody(const Entity* entity)
{
    for (int depth = 0; entity && depth < kLocalViewBodyDepth; ++depth, entity = entity->getParent()) {
        if (entity->getComponent<FirstPersonController>())
            return true;
    }
    return false;
}

} // namespace Solvarin
