#include "Gameplay/Player/ThirdPersonGripAccess.h"

namespace Solvarin {

namespace {

ThirdPersonGripAccess::Resolver s_gripResolver = nullptr;

} // namespace

const ThirdPersonGripSettings* ThirdPersonGripAccess::direct(const Entity* entity)
{
    return entity && s_gripResolver ? s_gripResolver(entity) : nullptr;
}

ThirdPersonGripAccess::Resolver ThirdPersonGripAccess::installResolver(Resolver resolver)
{
    const Resolver previous = s_gripResolver;
    s_gripResolver = resolver;
    return previous;
}

} // namespace Solvarin
