#include "Scene/Components/Animation/Animator.h"

#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Animation/Skeleton.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"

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

namespace {

/// The animator's rig as its pose path places it: root motion moves the
/// animator's own entity, whichever entity carries the meshes; IK chains are
/// the animator's passes in the first driven renderer's model space.
class AnimatorRigHost final : public AnimationPoseHost {
public:
    AnimatorRigHost(Animator& animator, SkinnedMeshRenderer& first)
        : m_animator(animator)
        , m_first(first)
        , m_transform(animator.getEntity() ? animator.getEntity()->getTransform() : nullptr)
    {
    }

    bool getWorldMatrix(Math::Matrix4x4& out) const override
    {
        const Entity* entity = m_first.getEntity();
        if (!entity || !entity->getTransform())
            return false;
        out = entity->getTransform()->getWorldMatrix();
        return true;
    }
    void translateByRootMotion(const Math::Vector3& delta) override
    {
        if (m_transform)
            m_transform->translate(delta, true);
    }
    void rotateByRootMotion(const Math::Quaternion& delta) override
    {
        if (m_transform)
            m_transform->rotate(delta, true);
    }
    void collectIKChains(const Skeleton& skeleton, std::vector<TwoBoneIKChain>& out) override
    {
        CollectAnimatorIKChains(m_animator, m_first, skeleton, out);
    }
    void applyOutputLayers(SkinnedAnimation&, AnimationLocalPose&, float) override { }

private:
    Animator& m_animator;
    SkinnedMeshRenderer& m_first;
    Transform* m_transform;
};

/// The renderers an animator drives, as its pose path reaches them. One
/// whose matrices an outside party supplies, or whose skeleton has another
/// bone count than the first's, is passed over.
class DrivenRenderers final : public AnimatorPoseTargets {
public:
    DrivenRenderers(Animator& animator, const std::vector<SkinnedMeshRenderer*>& renderers, float dt)
        : m_renderers(renderers)
        , m_host(animator, *renderers.front())
        , m_bones(renderers.front()->skeleton ? renderers.front()->skeleton->bones.size() : 0)
        , m_dt(dt)
    {
    }

    AnimationPoseHost& host() override { return m_host; }

    void setStepMatrices(const std::vector<Math::Matrix4x4>& matrices) override
    {
        for (SkinnedMeshRenderer* renderer : m_renderers)
            if (takes(*renderer))
                renderer->animationBoneMatrices = matrices;
    }

    void applyBoneMatrices(const std::vector<Math::Matrix4x4>& matrices) override
    {
        for (SkinnedMeshRenderer* renderer : m_renderers) {
            if (!takes(*renderer))
                continue;
            renderer->applyBoneMatrices(matrices);
            // Here rather than in the renderer's update, whose order against
            // this one is the scene's: the callback must see this frame's pose.
            if (renderer->poseCallback) {
                renderer->poseCallback(m_dt);
                renderer->updateDynamicBounds();
            }
        }
    }

private:
    bool takes(const SkinnedMeshRenderer& renderer) const
    {
        return !renderer.externalPoseOverrideEnabled && renderer.skeleton
            && renderer.skeleton->bones.size() == m_bones;
    }

    const std::vector<SkinnedMeshRenderer*>& m_renderers;
    AnimatorRigHost m_host;
    size_t m_bones;
    float m_dt;
};

} // namespace

void Animator::OnUpdate(float dt)
{
    SkinnedMeshRenderer* first = ResolveSkinnedWithTargets(m_driven);
    if (!first)
        return;
    DrivenRenderers targets(*this, m_driven, dt);
    advance(*first, dt, targets);
}

} // namespace Solvarin
