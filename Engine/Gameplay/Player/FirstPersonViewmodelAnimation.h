#pragma once

#include "Gameplay/Player/FirstPersonController.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Solvarin {

class AnimationClip;
class Animator;
class SkinnedMeshRenderer;
class Transform;
struct AnimatorState;

/// The arms and weapon seen by the first-person camera, animated either through an `Animator` under
/// the player (its states switched by role, its parameters driven) or, without one, by playing clips
/// on the skinned meshes named "fps viewmodel". Roles are mapped by the equipment policy's `clipMap`
/// and `graphMap` answers, else by name tokens. Owned by one controller; scene execution thread only.
class FirstPersonViewmodelAnimation {
public:
    /// Map slots, in the order of the module records.
    enum Slot : int32_t {
        Idle = 0,
        Walk,
        Run,
        LeftStrafe,
        RightStrafe,
        LeftStrafeWalk,
        RightStrafeWalk,
        Fire,
        Reload,
        SlotCount
    };
    /// Role number of each slot (strafes and strafe walks share theirs).
    static constexpr std::array<int32_t, SlotCount> kRoleOfSlot {1, 2, 3, 4, 5, 4, 5, 6, 7};
    static constexpr int32_t kFireRole = 6;
    static constexpr int32_t kReloadRole = 7;

    /// A clip or state index per slot; -1 for none.
    using Slots = std::array<int32_t, SlotCount>;
    using Clips = std::vector<std::shared_ptr<AnimationClip>>;
    using Tokens = std::initializer_list<std::string_view>;

    explicit FirstPersonViewmodelAnimation(FirstPersonController& owner);

    // Name matching (lower-case, substring tokens; empty tokens are ignored, null clips never match).
    /// The first clip whose name holds every required token and none of the excluded; -1 without.
    static int32_t FindClipIndexFiltered(const Clips& clips, Tokens required, Tokens excluded);
    /// The first clip whose name holds any token; -1 without.
    static int32_t FindClipIndexAny(const Clips& clips, Tokens tokens);
    /// Clip roles by name; fire and reload stay -1.
    static Slots mapClipsByName(const Clips& clips);
    /// Animator state roles by name; fire and reload stay -1.
    static Slots mapStatesByName(const std::vector<AnimatorState>& states);

    /// The `Animator` of t's entity, else the first in t's subtree (depth-first, children in order).
    static Animator* findAnimatorInHierarchy(Transform* t);
    /// The same for `SkinnedMeshRenderer`.
    static SkinnedMeshRenderer* findSkinnedInHierarchy(Transform* t);
    /// Appends, depth-first, the skinned mesh of every entity whose lower-case name holds "fps viewmodel".
    static void collectSkinnedMeshes(Transform* t, std::vector<SkinnedMeshRenderer*>& out);

    /// Forgets every target and finds them again under the controller's entity: the arms animator
    /// with its binding, else the viewmodel meshes with their clip mapping. Marks the targets bound.
    void refreshAnimationTargets();
    /// Records the animator's graph revision and maps its states and parameters again.
    void refreshAnimatorBinding();
    /// Asks `graphMap` with the animator's state and parameter names; true with an accepted map stored.
    bool mapEquipmentGraph(const Animator& animator);
    /// Speed and moving parameters by name, once per binding.
    void resolveAnimatorParameters();
    /// Clip roles of the viewmodel meshes: the policy's accepted answer, else names unless armed.
    void resolveClipMapping();
    /// Asks `clipMap` with `clips`; true with an accepted map stored.
    bool mapEquipmentClips(const Clips& clips, bool armed);
    /// Role 0, no clip and no state.
    void resetClipState();
    /// Plays forward again when the playback was reversed for walking backwards.
    void makeForward();
    /// The next `refreshAnimationTargets` runs on the next frame.
    void markUnbound() { m_bound = false; }

    /// Frame steps before the equipment actions: targets and their rebinding, one-shot time and the
    /// armed re-mapping. False when there is nothing to animate.
    bool prepareFrame(float dt, bool armed);
    /// Frame steps after the equipment actions (`actions`: bit 1 fire, 2 reload); `animated` is
    /// `prepareFrame`'s answer.
    void animate(const SVFirstPersonLocomotionResult& motion, uint32_t actions, bool animated);
    /// Crouch weight (clamped to 0..1) and leg drop of every viewmodel mesh.
    void applyCrouchPose(float weight, float drop);

    Animator* animator() const;
    SkinnedMeshRenderer* primaryMesh() const;
    /// The viewmodel meshes that are still in the scene.
    std::vector<SkinnedMeshRenderer*> meshes() const;
    bool targetsBound() const { return m_bound; }
    bool graphMapped() const { return m_graphMapped; }
    const Slots& clipSlots() const { return m_clipSlots; }
    const Slots& stateSlots() const { return m_stateSlots; }
    /// Speed, moving, fire trigger and reload trigger; empty for none.
    const std::array<std::string, 4>& parameterNames() const { return m_parameters; }
    int32_t role() const { return m_role; }
    int32_t clipIndex() const { return m_clip; }
    int32_t stateIndex() const { return m_state; }
    float clipTime() const { return m_clipTime; }
    float clipLength() const { return m_clipLength; }
    bool reversed() const { return m_reversed; }

private:
    const Scene* scene() const;
    void setReversed(bool reversed);
    float lengthOf(int32_t clip) const;
    /// Stores the role; true when role, clip or state changed.
    bool store(int32_t role, int32_t clip, int32_t state);
    void playOneShot(Slot slot);
    void chooseLocomotion(const SVFirstPersonLocomotionResult& motion, uint32_t actions);
    void switchAnimatorState(Animator& animator, int32_t state);

    FirstPersonController& m_owner;
    SceneComponentRef<Animator> m_animator;
    std::vector<SceneComponentRef<SkinnedMeshRenderer>> m_meshes;
    SceneComponentRef<SkinnedMeshRenderer> m_primary;
    uint64_t m_graphRevision = 0;
    bool m_bound = false;
    bool m_graphMapped = false;
    std::array<std::string, 4> m_parameters;
    bool m_drivenByParameters = false;
    bool m_fireTrigger = false;
    bool m_reloadTrigger = false;

    Slots m_clipSlots {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    Slots m_stateSlots {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    /// The clip index of each mapped state.
    Slots m_stateClips {-1, -1, -1, -1, -1, -1, -1, -1, -1};

    int32_t m_role = 0;
    int32_t m_clip = -1;
    int32_t m_state = -1;
    float m_clipTime = 0.0f;
    float m_clipLength = 0.0f;
    bool m_armed = false;
    bool m_reversed = false;
};

} // namespace Solvarin
