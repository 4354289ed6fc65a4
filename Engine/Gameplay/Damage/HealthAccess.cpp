/*
 * Looks up an entity's health through one process-wide resolver function, and falls back to the
 * entity's own `Health` component while no resolver is installed.
 */
#include "Gameplay/Damage/HealthAccess.h"

#include "Gameplay/Damage/Health.h"
#include "Scene/Entity.h"

namespace Solvarin {

namespace {

HealthAccess::Resolver s_resolver = nullptr;

} // namespace

Health* HealthAccess::direct(const Entity* entity)
{
    if (!entity)
        return nullptr;
    return s_resolver ? s_resolver(entity) : entity->getComponent<Health>();
}

void HealthAccess::installResolver(Resolver resolver)
{
    s_resolver = resolver;
}

} // namespace Solvarin
