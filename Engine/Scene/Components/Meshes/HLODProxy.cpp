#include "Scene/Components/Meshes/HLODProxy.h"

#include "Scene/Entity.h"
#include "Scene/Components/Meshes/MeshRenderer.h"

namespace Solvarin {

namespace {

// An end within this margin of the start is treated as no range at all.
constexpr float kRangeEpsilon = 0.01f;

} // namespace

float HLODProxy::switchDistance() const
{
    return lodEnd > lodStart + kRangeEpsilon ? lodEnd : lodStart;
}

bool HLODProxy::showsAt(float distance) const
{
    return enabled && distance >= switchDistance();
}

bool HLODProxy::isShownFrom(const Math::Vector3& viewPosition) const
{
    const Entity* entity = getEntity();
    if (!enabled || !entity || !entity->isActiveInHierarchy())
        return false;
    const auto* renderer = entity->getComponent<MeshRenderer>();
    if (!renderer || !renderer->isEnabled() || !renderer->getRenderMesh())
        return false;
    return showsAt((renderer->getBoundsCenter() - viewPosition).length());
}

} // namespace Solvarin
