#pragma once

#include "Core/Component.h"
#include "Rendering/AnimationClip.h"

#include <cstdint>
#include <map>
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
struct AnimatorRootMotion {
    bool enabled = false;
    bool applyPosition = true;
    bool applyRotation = false;
};

/// State-machine animation component: drives the skinned mesh renderers on
/// its entity or below it. Scene execution thread only, except that
/// definition revisions are unique across threads.
class Animator : public Component {
    SOLVARIN_COMPONENT_TYPE(Animator)

public:
    /// Most markers one track, and all tracks together, may hold.
    static constexpr size_t MaxEventMarkers = 1024;
    /// Most clips that may have a track.
    static constexpr size_t MaxEventTracks = 256;

    Animator();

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

    /// Next state index of a running cross-fade, -1 when none.
    int32_t getNextStateIndex() const { return m_nextStateIndex; }
    bool isCrossFading() const { return m_crossFading; }
    float getStateTime() const { return m_stateTime; }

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
    int32_t m_nextStateIndex = -1;
    bool m_crossFading = false;
    float m_crossFadeElapsed = 0.0f;
    float m_crossFadeDuration = 0.0f;
    float m_stateTime = 0.0f;
    float m_nextStateTime = 0.0f;
    float m_previousStateTime = 0.0f;
    bool m_rootMotionBaselineValid = false;
};

} // namespace Solvarin
