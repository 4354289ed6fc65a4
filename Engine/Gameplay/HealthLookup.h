#pragma once

#include "Gameplay/Health.h"
#include "Scene/Entity.h"

namespace Solvarin {

/// The health the damage runtimes bind to; null for a null entity or one without health.
inline Health* healthLookup(const Entity* entity)
{
    return entity ? entity->getComponent<Health>() : nullptr;
}

} // namespace Solvarin
