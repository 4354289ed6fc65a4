/*
 * Keeps one refresh function for the whole program in a static pointer; installing swaps it, so
 * the former one can be put back.
 */
#include "Gameplay/Player/FirstPersonViewBinding.h"

#include <utility>

namespace Solvarin {

namespace {

FirstPersonViewBinding::Refresh s_refresh = nullptr;

} // namespace

void FirstPersonViewBinding::refresh(Entity* entity)
{
    if (entity && s_refresh)
        s_refresh(entity);
}

FirstPersonViewBinding::Refresh FirstPersonViewBinding::installRefresh(Refresh refresh)
{
    return std::exchange(s_refresh, refresh);
}

} // namespace Solvarin
