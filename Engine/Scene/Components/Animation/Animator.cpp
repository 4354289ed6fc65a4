#include "Scene/Components/Animation/Animator.h"

#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"

#include <vector>

namespace Solvarin {

Animator::Animator() = default;

Animator::~Animator() = default;

bool Animator::EvaluateTransitions(float /*stepDelta*/)
{
    if (transitions.empty() || stateIndex < 0 || size_t(stateIndex) >= states.size() || isCrossFading())
        return false;
    const SkinnedMeshRenderer* renderer = ResolveSkinnedWithTargets(m_driven);
    if (!renderer)
        return false;
    return evaluateTransitionsOver(renderer->clips);
}

// An explicit stack, so a deep hierarchy cannot exhaust the call stack; children are pushed in reverse
// so they come off in child order.
void CollectSkinnedTargets(Entity* entity, const Animator* animator, std::vector<SkinnedMeshRenderer*>& out)
{
    std::vector<Entity*> pending {entity};
    while (!pending.empty()) {
        Entity* current = pending.back();
        pending.pop_back();
        if (!current)
            continue;
        const Animator* own = current->getComponent<Animator>();
        if (own && own != animator)
            continue;
        if (auto* renderer = current->getComponent<SkinnedMeshRenderer>())
            out.push_back(renderer);
        const std::vector<Entity*> children = current->getChildren();
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

SkinnedMeshRenderer* Animator::ResolveSkinnedWithTargets(std::vector<SkinnedMeshRenderer*>& out) const
{
    out.clear();
    const Entity* entity = getEntity();
    if (!entity)
        return nullptr;
    if (auto* own = entity->getComponent<SkinnedMeshRenderer>()) {
        out.push_back(own);
        return own;
    }
    CollectSkinnedTargets(const_cast<Entity*>(entity), this, out);
    return out.empty() ? nullptr : out.front();
}

SkinnedMeshRenderer* Animator::ResolveSkinned() const
{
    std::vector<SkinnedMeshRenderer*> list;
    return ResolveSkinnedWithTargets(list);
}

void Animator::OnCreate()
{
    SkinnedMeshRenderer* first = ResolveSkinnedWithTargets(m_driven);
    for (SkinnedMeshRenderer* renderer : m_driven)
        renderer->drivenByAnimator = true;
    if (autoPlay && stateIndex >= 0 && first) {
        first->playing = true;
        if (size_t(stateIndex) < states.size())
            restartStateTime();
    }
}

void Animator::OnUpdate(float dt)
{
    if (SkinnedMeshRenderer* renderer = ResolveSkinnedWithTargets(m_driven))
        advance(*renderer, dt);
}

} // namespace Solvarin
