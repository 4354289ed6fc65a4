#pragma once

#include "Animation/AnimationClip.h"
#include "Animation/AnimationEventJournal.h"
#include "Animation/SkinnedAnimation.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

/// Kind of an animator parameter; the value decides which field conditions read.
enum class AnimatorParameterType : uint8_t { Float = 0, Int = 1, Bool = 2, Trigger = 3 };

/// Comparison of a transition condition.
enum class AnimatorConditionOp : uint8_t {
    IfTrue = 0,
    IfFalse = 1,
    Greater = 2,
    Less = 3,
    GreaterEqual = 4,
    LessEqual = 5,
    Equal = 6,
    NotEqual = 7,
};

/// A named input of the state machine; every parameter carries all values.
struct AnimatorParameter {
    std::string name;
    AnimatorParameterType type = AnimatorParameterType::Float;
    float floatValue = 0.0f;
    int32_t intValue = 0;
    bool boolValue = false;
    /// Set by `setTrigger`; never stored in scenes.
    bool triggerSet = false;
};

/// One state: a clip of the driven renderer's clip list, or a blend tree.
struct AnimatorState {
    static constexpr uint8_t ClipState = 0;
    static constexpr uint8_t BlendTreeState = 1;

    std::string name;
    int32_t clipIndex = -1;
    float speed = 1.0f;
    bool loop = true;
    uint8_t type = ClipState;
    /// Index into the blend trees, used by blend-tree states.
    int32_t blendTree = -1;
};

/// One clip of a blend tree and the parameter value at which it shows alone.
struct AnimatorBlendMotion {
    int32_t clipIndex = -1;
    float threshold = 0.0f;
};

/// A one-dimensional blend of clips positioned by one parameter.
struct AnimatorBlendTree {
    static constexpr uint8_t Blend1D = 0;

    std::string name;
    /// One-dimensional is the only kind.
    uint8_t type = Blend1D;
    /// Name of the driving parameter.
    std::string parameter;
    std::vector<AnimatorBlendMotion> motions;
};

/// A test of one parameter; all of a transition's conditions must hold.
struct AnimatorCondition {
    std::string parameter;
    AnimatorConditionOp op = AnimatorConditionOp::IfTrue;
    float threshold = 0.0f;
    int32_t intThreshold = 0;
    bool boolThreshold = false;
};

/// A cross-fade from one state (-1: any) to another, in priority order.
struct AnimatorTransition {
    int32_t from = -1;
    int32_t to = -1;
    /// Seconds with `fixedDuration`, else a fraction of the source state.
    float duration = 0.25f;
    bool hasExitTime = false;
    /// Normalised source-state time.
    float exitTime = 0.9f;
    bool fixedDuration = true;
    std::vector<AnimatorCondition> conditions;
};

/// Root-motion switches of an animator.
using AnimatorRootMotion = RootMotionSwitches;

/// What a state shows at a parameter value: `clipA` alone, or, when `mixes`
/// is set, `clipA` blended towards `clipB` by `weight`. A clip index that
/// names no clip stands for the bind pose.
struct AnimatorBlendSample {
    int32_t clipA = -1;
    int32_t clipB = -1;
    float weight = 0.0f;
    bool mixes = false;
};

/// The rig a state machine poses: where root motion moves, the IK chains,
/// and the hand-off of matrices to every driven renderer.
class AnimatorPoseTargets {
public:
    /// Root motion moves the animator's own placement; IK chains come in the
    /// first driven renderer's model space. Its output layers are not used.
    virtual AnimationPoseHost& host() = 0;
    /// Skinning matrices of a step pose before IK, so that what follows a
    /// bone sees this step while IK targets are resolved.
    virtual void setStepMatrices(const std::vector<Math::Matrix4x4>& matrices) = 0;
    /// The frame's skinning matrices.
    virtual void applyBoneMatrices(const std::vector<Math::Matrix4x4>& matrices) = 0;

protected:
    ~AnimatorPoseTargets() = default;
};

/// Animation state machine: parameters, states and blend trees over a clip
/// list, prioritised transitions with cross-fades, marker events. It makes
/// the pose itself at a fixed step rate (blend trees mixed, cross-fades
/// blended, root motion, IK and grip applied) and hands the frame's skinning
/// matrices to the renderers it drives; it also writes the time and the
/// clip that weighs most into the first one, for readers that name what
/// plays. One thread at a time, except that definition revisions are unique
/// across threads.
class AnimatorStateMachine {
public:
    /// Most markers one track, and all tracks together, may hold.
    static constexpr size_t MaxEventMarkers = 1024;
    /// Most clips that may have a track.
    static constexpr size_t MaxEventTracks = 256;
    /// Most events kept for the editor while nobody drains them; the oldest go first.
    static constexpr size_t MaxPendingEvents = 4096;

    AnimatorStateMachine();
    ~AnimatorStateMachine();
    AnimatorStateMachine(const AnimatorStateMachine&) = delete;
    AnimatorStateMachine& operator=(const AnimatorStateMachine&) = delete;

    // Definition.
    /// Swaps in a whole definition and resets all playback state, the pending
    /// events and the event tracks. The state index is stored unchecked.
    void replaceDefinition(std::vector<AnimatorState> newStates, std::vector<AnimatorParameter> newParameters,
        std::vector<AnimatorTransition> newTransitions, std::vector<AnimatorBlendTree> newBlendTrees,
        int32_t newStateIndex, float defaultBlendDuration, bool newAutoPlay, bool rootMotionEnabled,
        bool rootMotionApplyPosition, bool rootMotionApplyRotation);

    /// Takes a new definition revision; callers that edit the lists in place
    /// call it afterwards.
    void invalidateDefinition();
    /// Replaces the states; an empty list makes the current state -1, a
    /// current index the list does not fit makes state 0 current.
    void setStates(const std::vector<AnimatorState>& newStates);
    /// False for an index outside the states. A positive duration towards
    /// another state starts a cross-fade; otherwise `restart` zeroes the state
    /// time. The index becomes current at once. A negative or NaN duration
    /// means `blendDuration`.
    bool setCurrentStateIndex(int32_t index, float blendDurationSeconds, bool restart);
    /// `blendDuration` = max(value, 0).
    void setDefaultBlendDuration(float seconds);
    /// Replaces (or adds) the markers that override one clip's events for this
    /// animator; all or nothing: false, and nothing changed, when any limit or
    /// marker rule fails.
    bool setEventTrack(int32_t clipIndex, std::vector<AnimationEvent> markers);
    /// Removes a clip's override; false when it had none.
    bool restoreEventTrack(int32_t clipIndex);

    // Parameters: names match exactly, first in list order wins; false when absent.
    /// Writes the float field whatever the parameter's type.
    bool setParameterFloat(const std::string& name, float value);
    /// Writes the int field whatever the parameter's type.
    bool setParameterInt(const std::string& name, int32_t value);
    /// Writes the bool field whatever the parameter's type.
    bool setParameterBool(const std::string& name, bool value);
    /// Sets the trigger flag; it stays set until the end of the next update
    /// that runs with a skeleton.
    bool setTrigger(const std::string& name);
    /// Writes the field of `type` (Trigger: the trigger flag from `boolValue`);
    /// false for an index out of range or a parameter of another type.
    bool setParameterValue(
        uint32_t index, AnimatorParameterType type, float floatValue, int32_t intValue, bool boolValue);
    /// Clears the trigger flag of every Trigger parameter.
    void ResetTriggers();
    /// The parameter read as a float by its type; `fallback` when absent.
    float GetParameterFloat(const std::string& name, float fallback) const;

    // Current state.
    /// `setCurrentStateIndex` on the first state of that exact name.
    bool setCurrentStateByName(const std::string& name, float blendDurationSeconds, bool restart);
    /// Used by transitions: a positive duration towards another state starts a
    /// cross-fade and keeps the source current until it completes; otherwise
    /// switches at once, ending a cross-fade that runs. False for an invalid index.
    bool ApplyState(int32_t index, float durationSeconds, bool restart);
    /// Whether the transition may fire at this normalised source-state time.
    bool CheckTransition(const AnimatorTransition& transition, float normalizedTime) const;
    /// Takes the first transition that holds, timing the current state over
    /// `clips`; false when none was taken (and always while a cross-fade runs).
    bool evaluateTransitionsOver(const std::vector<std::shared_ptr<AnimationClip>>& clips);
    /// Seconds of a state over a clip list; 0 when it has no playable clip.
    float ResolveStateDuration(
        const AnimatorState& state, const std::vector<std::shared_ptr<AnimationClip>>& clips) const;
    /// Which blend-tree motions show, and how much, at the tree parameter's
    /// current value.
    AnimatorBlendSample ResolveBlendTreeSample(const AnimatorState& state) const;
    /// The pose of a state at `time` seconds: its clip, or a blend tree's two
    /// motions around the parameter sampled at that same time and mixed.
    void EvaluateStatePose(const AnimatorState& state, const std::vector<std::shared_ptr<AnimationClip>>& clips,
        const Skeleton& skeleton, float time, AnimationLocalPose& outPose) const;

    // Update.
    /// One frame for `target`, the first driven renderer: fixed-rate steps
    /// over its clip list (timed by its playing flag, speed and loop mode),
    /// each posing the state or cross-fade with root motion and IK; the frame
    /// shows the last two step poses blended by the accumulator's share of a
    /// step, handed to `targets` (no procedural layer: those are the
    /// renderer's own playback's). Then trigger reset
    /// and the time written into `target`. Does nothing without states or a
    /// skeleton on `target`.
    void advance(SkinnedAnimation& target, float dt, AnimatorPoseTargets& targets);
    /// Zeroes the state times and restarts root motion.
    void restartStateTime();

    // Events.
    /// Opens the event journal (discarding pending events when it is created);
    /// false while the definition revision is 0.
    bool openEventStream();
    /// The journal, or null until it is opened.
    const AnimationEventJournal* getEventJournal() const { return m_journal.get(); }
    /// Markers fired while no journal was open, oldest first.
    const std::vector<AnimationEvent>& getPendingEvents() const { return m_pendingEvents; }
    /// Hands over and clears the pending markers (the editor drains them).
    std::vector<AnimationEvent> takePendingEvents();

    /// Next state index of a running cross-fade, -1 when none.
    int32_t getNextStateIndex() const { return m_nextStateIndex; }
    bool isCrossFading() const { return m_crossFading; }
    float getStateTime() const { return m_stateTime; }
    float getNextStateTime() const { return m_nextStateTime; }
    float getPreviousStateTime() const { return m_previousStateTime; }
    float getCrossFadeElapsed() const { return m_crossFadeElapsed; }
    float getCrossFadeDuration() const { return m_crossFadeDuration; }
    float getStepAccumulator() const { return m_stepAccumulator; }
    float getSmoothedDeltaTime() const { return m_smoothedDeltaTime; }
    /// At least one animation step has run since the last reset.
    bool hasPose() const { return m_hasPose; }
    /// The pose the last frame showed.
    const AnimationLocalPose& getOutputPose() const { return m_outputPose; }

    /// New with construction and every definition change; never 0.
    uint64_t definitionRevision = 0;
    std::vector<AnimatorState> states;
    /// In priority order.
    std::vector<AnimatorTransition> transitions;
    std::vector<AnimatorBlendTree> blendTrees;
    std::vector<AnimatorParameter> parameters;
    int32_t stateIndex = -1;
    bool autoPlay = false;
    /// Default cross-fade duration in seconds.
    float blendDuration = 0.25f;
    AnimatorRootMotion rootMotion;
    /// Clip index -> markers that replace that clip's events for this animator.
    std::map<int32_t, std::vector<AnimationEvent>> eventTracks;

private:
    void takeRevisionAndResetJournal();
    void startCrossFade(int32_t index, float duration, bool restart);
    void stopCrossFade();
    void step(SkinnedAnimation& target, float dt, AnimatorPoseTargets& targets);
    void fireMarkers(const AnimatorState& state, int32_t reference, const SkinnedAnimation& target, float dt);
    void publishPlayback(SkinnedAnimation& target);
    void applyRootMotion(const Skeleton& skeleton, AnimationLocalPose& pose, AnimationPoseHost& host);
    const AnimatorParameter* findParameter(const std::string& name) const;
    AnimatorParameter* findParameter(const std::string& name);
    bool validState(int32_t index) const { return index >= 0 && size_t(index) < states.size(); }

    int32_t m_nextStateIndex = -1;
    bool m_crossFading = false;
    float m_crossFadeElapsed = 0.0f;
    float m_crossFadeDuration = 0.0f;
    float m_stateTime = 0.0f;
    float m_nextStateTime = 0.0f;
    float m_previousStateTime = 0.0f;
    bool m_rootMotionBaselineValid = false;
    float m_rootMotionLastTime = 0.0f;
    Math::Vector3 m_rootMotionLastPosition;
    Math::Quaternion m_rootMotionLastRotation;
    float m_smoothedDeltaTime = 0.0f;
    float m_stepAccumulator = 0.0f;
    bool m_hasPose = false;
    std::vector<AnimationEvent> m_pendingEvents;
    std::unique_ptr<AnimationEventJournal> m_journal;

    // Kept between steps so that a steady step allocates nothing.
    AnimationLocalPose m_previousStepPose;
    AnimationLocalPose m_currentStepPose;
    AnimationLocalPose m_outputPose;
    AnimationLocalPose m_statePose;
    AnimationLocalPose m_nextStatePose;
    AnimationLocalPose m_blendedPose;
    /// The second motion of a blend tree.
    mutable AnimationLocalPose m_motionPose;
    mutable std::vector<AnimatorBlendMotion> m_sortedMotions;
    std::vector<Math::Matrix4x4> m_skinningMatrices;
    std::vector<Math::Matrix4x4> m_ikSkinningMatrices;
};

} // namespace Solvarin
