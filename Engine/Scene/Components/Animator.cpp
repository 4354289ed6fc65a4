/*
 * Finds the skinned mesh renderers an animator drives, marks them when the component is created
 * and advances the state machine through the first of them on update. Transition tests, creation
 * and updates refill the shared m_driven list through the same lookup, so it follows changes in
 * the hierarchy. The first entry acts as the lead: its clips are the ones transitions are judged
 * against.
 */
#include "Scene/Components/Animator.h"

#include "Scene/Components/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"

#include <vector>

namespace Solvarin {

Animator::Animator() = default;

Animator::~Animator() = default;

bool Animator::EvaluateTransitions(float /*stepDelta*/)
{
    // A running cross-fade blocks new transitions until it ends. The sign test comes before the
    // cast because -1 as size_t would be a huge index.
    if (transitions.empty() || stateIndex < 0 || size_t(stateIndex) >= states.size() || isCrossFading())
        return false;
    const SkinnedMeshRenderer* renderer = ResolveSkinnedWithTargets(m_driven);
    if (!renderer)
        return false;
    return evaluateTransitionsOver(renderer->clips);
}

namespace {

// The descendants in pre-order, a nested animator's subtree left out; an
// explicit stack, so a deep hierarchy cannot exhaust the call stack.
void collectSkinnedTargets(const Entity& entity, std::vector<SkinnedMeshRenderer*>& out)
{
    std::vector<Entity*> pending;
    auto pushChildren = [&pending](const Entity& parent) {
        const std::vector<Entity*> children = parent.getChildren();
        // Pushed in reverse because the stack pops from the back: children A, B go in as B, A, so
        // A and its whole subtree come out before B.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    };
    pushChildren(entity);
    while (!pending.empty()) {
        Entity* child = pending.back();
        pending.pop_back();
        // Skipping before pushChildren leaves out the nested animator's own renderer and
        // everything below it.
        if (!child || child->getComponent<Animator>())
            continue;
        if (auto* renderer = child->getComponent<SkinnedMeshRenderer>())
            out.push_back(renderer);
        pushChildren(*child);
    }
}

} // namespace

SkinnedMeshRenderer* Animator::ResolveSkinnedWithTargets(std::vector<SkinnedMeshRenderer*>& out) const
{
    out.clear();
    const Entity* entity = getEntity();
    if (!entity)
        return nullptr;
    // A renderer on the animator's own entity ends the search, so descendants are driven only when
    // there is none.
    if (auto* own = entity->getComponent<SkinnedMeshRenderer>()) {
        out.push_back(own);
        return own;
    }
    collectSkinnedTargets(*entity, out);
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
