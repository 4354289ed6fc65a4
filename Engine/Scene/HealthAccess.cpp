/*
 * Passes entity health lookups to one replaceable function pointer; answers null for a null entity
 * or while no resolver is installed.
 */
#include "Scene/HealthAccess.h"

namespace Solvarin {

namespace {

HealthAccess::Resolver s_resolver = nullptr;

} // namespace

const HealthView* HealthAccess::direct(const Entity* entity)
{
    if (!entity || !s_resolver)
        return nullptr;
    return s_resolver(entity);
}

void HealthAccess::installResolver(Resolver resolver)
{
    s_resolver = resolver;
}

} // namespace Solvarin
