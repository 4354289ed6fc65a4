// The scene sweeps a game component takes part in, from what its module type offers.
#include "Modules/Components/GameComponent.h"

namespace Solvarin {

uint32_t GameComponent::frameHooks() const
{
    uint32_t hooks = AllFrameHooks;
    if (!m_type)
        return hooks;
    const SVComponentDescriptor& d = m_type->descriptor;
    if (!d.fixedUpdate)
        hooks &= ~HookFixedUpdate;
    if (!d.lateUpdate)
        hooks &= ~HookLateUpdate;
    if (!d.postAnimationUpdate && !m_type->actorDriver.size)
        hooks &= ~HookPostAnimation;
    if (!d.endOfFrameUpdate)
        hooks &= ~HookEndFrame;
    return hooks;
}

} // namespace Solvarin
