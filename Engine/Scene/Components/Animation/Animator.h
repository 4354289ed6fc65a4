#pragma once

#include "Scene/Component.h"
#include "Core/Math/Vector3.h"
#include "Animation/AnimatorStateMachine.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Solvarin {

class Entity;
class Skeleton;
class SkinnedMeshRenderer;
class Animator;

/// Appends the skinned renderers of `entity`'s subtree that `animator` drives, in pre-order: a subtree
/// with an animator of its own other than `animator` is left out. Nothing for a null entity.
void CollectSkinnedTargets(Entity* entity, const Animator* animator, std::vector<SkinnedMeshRenderer*>& out);

/// State-machine animation component: drives the skinned mesh renderers on
/// its entity or below it. The machine itself is the `AnimatorStateMachine`
/// it is; this component finds the renderers it drives. Scene execution
/// thread only, except that definition revisions are unique across threads.
class Animator : public Component, public AnimatorStateMachine {
    SOLVARIN_COMPONENT_TYPE(Animator)

public:
    /// Two-bone reach published by a character controller and read by the
    /// update; indices refer to `skeleton`.
    struct GripPose {
        std::shared_ptr<Skeleton> skeleton;
        int32_t rootBone = -1;
        int32_t midBone = -1;
        int32_t endBone = -1;
        /// World space.
        Math::Vector3 target;
        float weight = 0.0f;

        GripPose() = default;
        GripPose(const GripPose&) = default;
        GripPose& operator=(const GripPose&) = default;
        GripPose& operator=(GripPose&& other) noexcept
        {
            skeleton = std::move(other.skeleton);
            rootBone = other.rootBone;
            midBone = other.midBone;
            endBone = other.endBone;
            target = other.target;
            weight = other.weight;
            return *this;
        }
    };

    Animator();
    ~Animator() override;

    /// Takes the first transition that holds, timed over the first driven
    /// renderer's clips; false when none was taken (and always while a
    /// cross-fade runs or no renderer is driven).
    bool EvaluateTransitions(float stepDelta);

    // Update.
    void OnCreate() override;
    void OnUpdate(float dt) override;
    /// Fills `out` with the renderers this animator drives; returns the first or null.
    SkinnedMeshRenderer* ResolveSkinnedWithTargets(std::vector<SkinnedMeshRenderer*>& out) const;
    /// The first driven renderer or null.
    SkinnedMeshRenderer* ResolveSkinned() const;

    /// Published by a character controller; not owned.
    std::weak_ptr<GripPose> gripPose;

private:
    std::vector<SkinnedMeshRenderer*> m_driven;
};

} // namespace Solvarin
