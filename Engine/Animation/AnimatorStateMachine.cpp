/*
 * Plays animation states, turning the frame time passed to advance() into fixed-rate steps that
 * each pose a skeleton, then shows a blend of the last two step poses. A step moves the state
 * clock, continues a cross-fade or looks for a transition, poses the state, applies root motion
 * and IK, and fires the markers passed on the way. Fade progress, state clocks and the root-motion
 * baseline are shared by these phases, so their order within a step matters. Definition edits take
 * a new revision and reset the event journal. Scratch poses are reused across calls, even const
 * ones, so calls on one machine must not overlap.
 */
#include "Animation/AnimatorStateMachine.h"

#include "Animation/BoneNames.h"
#include "Animation/Skeleton.h"
#include "Core/Math/MatrixDecomposition.h"
#include "Core/Math/Finite.h"
#include "Core/Time.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace Solvarin {

namespace {

// Applies to a marker's name, type and tag separately. The payload has no limit of its own: with
// the three strings at 160 bytes each, 4096 - 480 - 4 leaves it 3612 bytes.
constexpr size_t kMaxNameBytes = 160;
constexpr size_t kMaxMarkerBytes = 4096;
// Budget for the tracks of all clips together: setEventTrack adds the bytes of the other clips'
// tracks before it counts the new markers.
constexpr size_t kMaxTrackBytes = 262144;

// Starts at 1 so that 0 can mean "no revision", which openEventStream refuses.
std::atomic<uint64_t> s_nextDefinitionRevision {1};

// Hands out each number once, even to machines built on different threads. If two threads both
// read 7, one stores 8 and returns 7; the other's exchange fails, which reloads its value as 8, so
// it stores 9 and returns 8. Relaxed order is enough because only the number itself is shared.
uint64_t takeDefinitionRevision()
{
    uint64_t value = s_nextDefinitionRevision.load(std::memory_order_relaxed);
    while (!s_nextDefinitionRevision.compare_exchange_weak(value, value + 1, std::memory_order_relaxed)) { }
    return value;
}

size_t markerBytes(const AnimationEvent& e)
{
    return e.name.size() + e.eventType.size() + e.eventTag.size() + e.payload.size() + 4;
}

// Takes the time of the marker before it, so a track must come sorted; equal times pass. The pitch
// tests together enforce 0 < pitchMin <= pitchMax <= 8, which bounds pitchMin from above without a
// test of its own.
bool validMarker(const AnimationEvent& e, float previousTime)
{
    if (e.name.empty() || e.name.size() > kMaxNameBytes || e.eventType.size() > kMaxNameBytes
        || e.eventTag.size() > kMaxNameBytes || markerBytes(e) > kMaxMarkerBytes)
        return false;
    if (!Math::finite(e.time) || e.time < 0.0f || e.time < previousTime)
        return false;
    if (!Math::finite(e.volume) || e.volume < 0.0f || e.volume > 16.0f)
        return false;
    if (!Math::finite(e.pitchMin) || e.pitchMin <= 0.0f)
        return false;
    return Math::finite(e.pitchMax) && e.pitchMax <= 8.0f && e.pitchMax >= e.pitchMin;
}

// Gives null both for an index outside the list and for an empty slot within it, so callers need
// one test. The pointer does not own the clip; the list must outlive its use.
const AnimationClip* clipAt(const std::vector<std::shared_ptr<AnimationClip>>& clips, int32_t index)
{
    return index >= 0 && size_t(index) < clips.size() ? clips[size_t(index)].get() : nullptr;
}

// Moves a state time by delta: wrapped into [0, duration] when looping, else clamped.
float advanceTime(float time, float delta, float duration, bool loop)
{
    float t = time + delta;
    if (loop) {
        // fmod of an infinite or NaN time would give NaN, which would then stay in the state clock
        // for good.
        if (!std::isfinite(t))
            return 0.0f;
        // A time equal to the duration is kept, so a loop can rest exactly on its last moment.
        // With duration 1.0, 1.2 becomes 0.2. fmod keeps the sign, so -0.2 stays -0.2 and needs
        // the added duration to become 0.8.
        if (t > duration || t < 0.0f) {
            t = std::fmod(t, duration);
            if (t < 0.0f)
                t += duration;
        }
        return t;
    }
    return std::clamp(t, 0.0f, duration);
}

} // namespace

AnimatorStateMachine::AnimatorStateMachine()
    : definitionRevision(takeDefinitionRevision())
{
}

AnimatorStateMachine::~AnimatorStateMachine() = default;

// Every definition change goes through here. Journal entries are appended with a clip index and a
// state index, and both may mean something else after an edit, so the entries are dropped while
// the journal itself stays open.
void AnimatorStateMachine::takeRevisionAndResetJournal()
{
    definitionRevision = takeDefinitionRevision();
    if (m_journal)
        m_journal->reset();
}

void AnimatorStateMachine::invalidateDefinition()
{
    takeRevisionAndResetJournal();
}

void AnimatorStateMachine::replaceDefinition(std::vector<AnimatorState> newStates,
    std::vector<AnimatorParameter> newParameters, std::vector<AnimatorTransition> newTransitions,
    std::vector<AnimatorBlendTree> newBlendTrees, int32_t newStateIndex, float defaultBlendDuration,
    bool newAutoPlay, bool rootMotionEnabled, bool rootMotionApplyPosition, bool rootMotionApplyRotation)
{
    // The old lists move into the by-value arguments and are freed on return, so pointers and
    // references into them must not be kept across this call.
    states.swap(newStates);
    parameters.swap(newParameters);
    transitions.swap(newTransitions);
    blendTrees.swap(newBlendTrees);
    stateIndex = newStateIndex;
    m_nextStateIndex = -1;
    blendDuration = defaultBlendDuration;
    autoPlay = newAutoPlay;
    rootMotion = {rootMotionEnabled, rootMotionApplyPosition, rootMotionApplyRotation};
    m_crossFading = false;
    m_crossFadeElapsed = 0.0f;
    m_crossFadeDuration = 0.0f;
    m_stateTime = 0.0f;
    m_nextStateTime = 0.0f;
    m_previousStateTime = 0.0f;
    // Clearing the flag is enough: the stored position, rotation and time are not read until a
    // step has written new ones.
    m_rootMotionBaselineValid = false;
    m_smoothedDeltaTime = 0.0f;
    m_stepAccumulator = 0.0f;
    m_hasPose = false;
    m_pendingEvents.clear();
    eventTracks.clear();
    takeRevisionAndResetJournal();
}

// A current index that still fits keeps its state time, even if another state now sits there. A
// running cross-fade is left alone; step() drops it once its target index is out of range.
void AnimatorStateMachine::setStates(const std::vector<AnimatorState>& newStates)
{
    states = newStates;
    takeRevisionAndResetJournal();
    if (states.empty()) {
        stateIndex = -1;
    } else if (stateIndex < 0 || size_t(stateIndex) >= states.size()) {
        stateIndex = 0;
        m_stateTime = 0.0f;
        m_previousStateTime = 0.0f;
    }
}

bool AnimatorStateMachine::setCurrentStateIndex(int32_t index, float blendDurationSeconds, bool restart)
{
    if (index < 0 || size_t(index) >= states.size())
        return false;
    // Written as a negated comparison so that NaN, which fails every comparison, takes the default
    // just as a negative value does.
    if (!(blendDurationSeconds >= 0.0f))
        blendDurationSeconds = blendDuration;
    if (blendDurationSeconds > 0.0f && index != stateIndex) {
        startCrossFade(index, blendDurationSeconds, restart);
    } else if (restart) {
        m_stateTime = 0.0f;
        m_previousStateTime = 0.0f;
        m_rootMotionBaselineValid = false;
    }
    stateIndex = index;
    return true;
}

void AnimatorStateMachine::setDefaultBlendDuration(float seconds)
{
    // NaN needs its own test, because std::max(NaN, 0.0f) returns its first argument and would
    // store the NaN.
    blendDuration = std::isnan(seconds) ? 0.0f : std::max(seconds, 0.0f);
}

// Checks everything before the one assignment, so a refused call leaves the old track in place. An
// empty list is accepted and stored: it silences the clip's own events, and restoreEventTrack
// brings them back.
bool AnimatorStateMachine::setEventTrack(int32_t clipIndex, std::vector<AnimationEvent> markers)
{
    if (clipIndex < 0 || markers.size() > MaxEventMarkers)
        return false;
    // Replacing an existing track adds no entry to the map, so it is allowed even when the map is
    // full.
    const bool isNew = !eventTracks.count(clipIndex);
    if (isNew && eventTracks.size() >= MaxEventTracks)
        return false;
    // The clip's present track is left out of both sums because the new one takes its place. With
    // 1000 markers on other clips, 24 more fit under the limit of 1024, however many this clip
    // had.
    size_t otherMarkers = 0;
    size_t bytes = 0;
    for (const auto& [clip, track] : eventTracks) {
        if (clip == clipIndex)
            continue;
        otherMarkers += track.size();
        for (const AnimationEvent& e : track)
            bytes += markerBytes(e);
    }
    if (otherMarkers + markers.size() > MaxEventMarkers)
        return false;
    float previousTime = 0.0f;
    for (const AnimationEvent& e : markers) {
        if (!validMarker(e, previousTime))
            return false;
        previousTime = e.time;
        bytes += markerBytes(e);
        if (bytes > kMaxTrackBytes)
            return false;
    }
    eventTracks[clipIndex] = std::move(markers);
    takeRevisionAndResetJournal();
    return true;
}

bool AnimatorStateMachine::restoreEventTrack(int32_t clipIndex)
{
    if (!eventTracks.erase(clipIndex))
        return false;
    takeRevisionAndResetJournal();
    return true;
}

// Parameters ------------------------------------------------------------------

const AnimatorParameter* AnimatorStateMachine::findParameter(const std::string& name) const
{
    for (const AnimatorParameter& p : parameters)
        if (p.name == name)
            return &p;
    return nullptr;
}

// Reuses the const search; casting const away is valid because this overload runs on a non-const
// object. The pointer leads into `parameters` and dies when that list grows or is replaced.
AnimatorParameter* AnimatorStateMachine::findParameter(const std::string& name)
{
    return const_cast<AnimatorParameter*>(std::as_const(*this).findParameter(name));
}

// Success means the name was found, not that the value will count: on an Int parameter this
// returns true, yet GetParameterFloat still reads intValue.
bool AnimatorStateMachine::setParameterFloat(const std::string& name, float value)
{
    AnimatorParameter* p = findParameter(name);
    if (p)
        p->floatValue = value;
    return p != nullptr;
}

bool AnimatorStateMachine::setParameterInt(const std::string& name, int32_t value)
{
    AnimatorParameter* p = findParameter(name);
    if (p)
        p->intValue = value;
    return p != nullptr;
}

bool AnimatorStateMachine::setParameterBool(const std::string& name, bool value)
{
    AnimatorParameter* p = findParameter(name);
    if (p)
        p->boolValue = value;
    return p != nullptr;
}

bool AnimatorStateMachine::setTrigger(const std::string& name)
{
    AnimatorParameter* p = findParameter(name);
    if (p)
        p->triggerSet = true;
    return p != nullptr;
}

// Unlike the setters by name, this one insists on the parameter's type, so an index that now
// points at a parameter of another type writes nothing.
bool AnimatorStateMachine::setParameterValue(
    uint32_t index, AnimatorParameterType type, float floatValue, int32_t intValue, bool boolValue)
{
    if (index >= parameters.size() || parameters[index].type != type)
        return false;
    AnimatorParameter& p = parameters[index];
    switch (type) {
    case AnimatorParameterType::Float:
        p.floatValue = floatValue;
        break;
    case AnimatorParameterType::Int:
        p.intValue = intValue;
        break;
    case AnimatorParameterType::Bool:
        p.boolValue = boolValue;
        break;
    case AnimatorParameterType::Trigger:
        p.triggerSet = boolValue;
        break;
    }
    return true;
}

void AnimatorStateMachine::ResetTriggers()
{
    for (AnimatorParameter& p : parameters)
        if (p.type == AnimatorParameterType::Trigger)
            p.triggerSet = false;
}

float AnimatorStateMachine::GetParameterFloat(const std::string& name, float fallback) const
{
    const AnimatorParameter* p = findParameter(name);
    if (!p)
        return fallback;
    switch (p->type) {
    case AnimatorParameterType::Float:
        return p->floatValue;
    case AnimatorParameterType::Int:
        return float(p->intValue);
    case AnimatorParameterType::Bool:
        return p->boolValue ? 1.0f : 0.0f;
    case AnimatorParameterType::Trigger:
        return p->triggerSet ? 1.0f : 0.0f;
    }
    // Reached only when the stored type is none of the enum's values.
    return fallback;
}

// Current state ---------------------------------------------------------------

void AnimatorStateMachine::startCrossFade(int32_t index, float duration, bool restart)
{
    m_crossFading = true;
    m_nextStateIndex = index;
    m_crossFadeDuration = duration;
    m_crossFadeElapsed = 0.0f;
    // Without a restart the incoming state begins at the current state's seconds, so two cycles of
    // equal length stay in step during the fade.
    m_nextStateTime = restart ? 0.0f : m_stateTime;
    // The next step then only records a new baseline, so the change of state does not move the
    // host.
    m_rootMotionBaselineValid = false;
}

bool AnimatorStateMachine::setCurrentStateByName(
    const std::string& name, float blendDurationSeconds, bool restart)
{
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].name == name)
            return setCurrentStateIndex(int32_t(i), blendDurationSeconds, restart);
    return false;
}

bool AnimatorStateMachine::ApplyState(int32_t index, float durationSeconds, bool restart)
{
    if (!validState(index))
        return false;
    // stateIndex stays on the source here; step() changes it when the fade completes.
    if (durationSeconds > 0.0f && index != stateIndex) {
        startCrossFade(index, durationSeconds, restart);
        return true;
    }
    // A blend still running would otherwise take the state back when it completes.
    if (m_crossFading)
        stopCrossFade();
    stateIndex = index;
    // A switch to the state that already plays also lands here, since the fade test excludes it;
    // `restart` then rewinds that state.
    if (restart) {
        m_stateTime = 0.0f;
        m_previousStateTime = 0.0f;
        m_rootMotionBaselineValid = false;
    }
    return true;
}

// Leaves stateIndex and the state time as they are, so the source state simply plays on. The
// duration must be zeroed too, because step() decides whether to blend by it and not by
// m_crossFading.
void AnimatorStateMachine::stopCrossFade()
{
    m_crossFading = false;
    m_crossFadeElapsed = 0.0f;
    m_crossFadeDuration = 0.0f;
    m_nextStateIndex = -1;
}

// Exit time and conditions must all agree. A transition with no conditions and no exit time holds
// at once; an unknown parameter name makes it fail. Triggers are only read here, and ResetTriggers
// clears them later.
bool AnimatorStateMachine::CheckTransition(const AnimatorTransition& transition, float normalizedTime) const
{
    if (transition.hasExitTime && normalizedTime < transition.exitTime)
        return false;
    for (const AnimatorCondition& c : transition.conditions) {
        const AnimatorParameter* p = findParameter(c.parameter);
        if (!p)
            return false;
        // IfTrue and IfFalse use this flag alone and ignore the condition's boolThreshold.
        const bool flag = p->type == AnimatorParameterType::Trigger ? p->triggerSet : p->boolValue;
        // A double holds every int32 and every float exactly, so large ints keep their order: as
        // floats, 16777217 and 16777216 would compare equal.
        double left = 0.0;
        double right = 0.0;
        switch (p->type) {
        case AnimatorParameterType::Trigger:
            left = p->triggerSet ? 1.0 : 0.0;
            right = c.boolThreshold ? 1.0 : 0.0;
            break;
        case AnimatorParameterType::Bool:
            left = p->boolValue ? 1.0 : 0.0;
            right = c.boolThreshold ? 1.0 : 0.0;
            break;
        case AnimatorParameterType::Int:
            left = double(p->intValue);
            right = double(c.intThreshold);
            break;
        case AnimatorParameterType::Float:
            left = double(p->floatValue);
            right = double(c.threshold);
            break;
        }
        // Ints must match exactly, while floats may differ by 1e-4. The ordering operators have no
        // such tolerance, so a float of 0.50005 is both Equal to and Greater than a threshold of
        // 0.5.
        bool equal = false;
        if (p->type == AnimatorParameterType::Bool)
            equal = p->boolValue == c.boolThreshold;
        else if (p->type == AnimatorParameterType::Int)
            equal = p->intValue == c.intThreshold;
        else
            equal = std::fabs(double(p->floatValue) - double(c.threshold)) <= 1e-4;

        bool holds = true;
        switch (c.op) {
        case AnimatorConditionOp::IfTrue:
            holds = flag;
            break;
        case AnimatorConditionOp::IfFalse:
            holds = !flag;
            break;
        case AnimatorConditionOp::Greater:
            holds = left > right;
            break;
        case AnimatorConditionOp::Less:
            holds = left < right;
            break;
        case AnimatorConditionOp::GreaterEqual:
            holds = left >= right;
            break;
        case AnimatorConditionOp::LessEqual:
            holds = left <= right;
            break;
        case AnimatorConditionOp::Equal:
            holds = equal;
            break;
        case AnimatorConditionOp::NotEqual:
            holds = !equal;
            break;
        }
        if (!holds)
            return false;
    }
    return true;
}

bool AnimatorStateMachine::evaluateTransitionsOver(const std::vector<std::shared_ptr<AnimationClip>>& clips)
{
    if (transitions.empty() || !validState(stateIndex) || m_crossFading)
        return false;
    const float duration = ResolveStateDuration(states[size_t(stateIndex)], clips);
    // A state without a playable clip counts as being at 0, so a transition with a positive exit
    // time does not leave it.
    const float normalized = duration > 0.0f ? m_stateTime / duration : 0.0f;
    for (const AnimatorTransition& t : transitions) {
        // Invalid targets are passed over, so a later transition in the list still gets its
        // chance.
        if (!validState(t.to) || (t.from != -1 && t.from != stateIndex))
            continue;
        if (!CheckTransition(t, normalized))
            continue;
        // For a source state of 2 s and a `duration` of 0.25, the fade lasts 0.5 s, or 0.25 s with
        // `fixedDuration`. A source without length has nothing to take a fraction of, so the value
        // is then used as seconds.
        const float fadeSeconds = duration > 0.0f && !t.fixedDuration ? duration * t.duration : t.duration;
        return ApplyState(t.to, fadeSeconds, true);
    }
    return false;
}

// Durations --------------------------------------------------------------------

float AnimatorStateMachine::ResolveStateDuration(
    const AnimatorState& state, const std::vector<std::shared_ptr<AnimationClip>>& clips) const
{
    const auto clipSeconds = [&](int32_t index) {
        const AnimationClip* clip = clipAt(clips, index);
        return clip && clip->ticksPerSecond > 0.0f ? clip->getDurationSeconds() : 0.0f;
    };
    if (state.type != AnimatorState::BlendTreeState)
        return clipSeconds(state.clipIndex);
    if (state.blendTree < 0 || size_t(state.blendTree) >= blendTrees.size())
        return 0.0f;
    // All motions count, whatever their current weight, so the length does not jump as the
    // parameter moves. With motions of 1.0 s and 0.6 s the state lasts 1.0 s.
    float longest = 0.0f;
    for (const AnimatorBlendMotion& m : blendTrees[size_t(state.blendTree)].motions)
        longest = std::max(longest, clipSeconds(m.clipIndex));
    return longest;
}

AnimatorBlendSample AnimatorStateMachine::ResolveBlendTreeSample(const AnimatorState& state) const
{
    AnimatorBlendSample sample;
    if (state.type != AnimatorState::BlendTreeState) {
        sample.clipA = state.clipIndex;
        return sample;
    }
    if (state.blendTree < 0 || size_t(state.blendTree) >= blendTrees.size())
        return sample;
    const AnimatorBlendTree& tree = blendTrees[size_t(state.blendTree)];
    if (tree.motions.empty())
        return sample;
    // A tree whose parameter is missing is evaluated at 0.
    const float p = GetParameterFloat(tree.parameter, 0.0f);
    // A kept copy: sorting the tree's own list would reorder what the editor shows.
    std::vector<AnimatorBlendMotion>& motions = m_sortedMotions;
    motions.assign(tree.motions.begin(), tree.motions.end());
    // The search below needs ascending thresholds. std::sort promises no order among equal ones.
    std::sort(motions.begin(), motions.end(),
        [](const AnimatorBlendMotion& a, const AnimatorBlendMotion& b) { return a.threshold < b.threshold; });
    if (motions.size() == 1) {
        sample.clipA = motions[0].clipIndex;
        return sample;
    }
    // Finds the first threshold not below the parameter. For thresholds 0, 2 and 5, a value of 3
    // stops at 5 and mixes the clips of 2 and 5 with weight (3 - 2) / 3 = 0.33; a value of -1
    // stops at once and shows the first clip alone.
    size_t i = 0;
    while (i < motions.size() && !(motions[i].threshold >= p))
        ++i;
    // Beyond the last threshold the last pair is used and the weight clamps to 1: a value of 7
    // gives (7 - 2) / 3, cut to 1.
    if (i == motions.size())
        i = motions.size() - 1;
    if (i == 0) {
        sample.clipA = motions[0].clipIndex;
        return sample;
    }
    const float a = motions[i - 1].threshold;
    const float b = motions[i].threshold;
    sample.clipA = motions[i - 1].clipIndex;
    sample.clipB = motions[i].clipIndex;
    // The guard matters when the last two thresholds are equal and the parameter lies beyond them;
    // the division would be by zero, so the earlier of the two shows.
    sample.weight = b - a > 0.0f ? std::clamp((p - a) / (b - a), 0.0f, 1.0f) : 0.0f;
    sample.mixes = true;
    return sample;
}

// The second motion goes through the shared m_motionPose, so outPose must be a different pose. The
// blend then writes over its own first input.
void AnimatorStateMachine::EvaluateStatePose(const AnimatorState& state,
    const std::vector<std::shared_ptr<AnimationClip>>& clips, const Skeleton& skeleton, float time,
    AnimationLocalPose& outPose) const
{
    const AnimatorBlendSample sample = ResolveBlendTreeSample(state);
    SampleLocalPose(skeleton, clipAt(clips, sample.clipA), time, state.loop, outPose);
    if (!sample.mixes)
        return;
    // Both motions at the same seconds, not at the same share of their lengths.
    SampleLocalPose(skeleton, clipAt(clips, sample.clipB), time, state.loop, m_motionPose);
    BlendLocalPose(outPose, m_motionPose, sample.weight, outPose);
}

// Update ------------------------------------------------------------------------

void AnimatorStateMachine::restartStateTime()
{
    // Only the current state rewinds; a running cross-fade and its incoming clock carry on.
    m_stateTime = 0.0f;
    m_previousStateTime = 0.0f;
    m_rootMotionBaselineValid = false;
}

void AnimatorStateMachine::advance(SkinnedAnimation& target, float dt, AnimatorPoseTargets& targets)
{
    if (states.empty() || !target.skeleton)
        return;
    // Step poses of another skeleton cannot be blended with this one's.
    if (m_hasPose && m_currentStepPose.translations.size() != target.skeleton->bones.size())
        m_hasPose = false;

    // A long stall counts as 0.05 s at most, and a non-finite or negative delta as no time at all.
    dt = std::isfinite(dt) ? std::clamp(dt, 0.0f, 0.05f) : 0.0f;
    // Moves a fifth of the way to each new delta, and the first one is taken whole: from 0.016, a
    // delta of 0.026 gives 0.018.
    m_smoothedDeltaTime
        = m_smoothedDeltaTime <= 0.0f ? dt : m_smoothedDeltaTime + (dt - m_smoothedDeltaTime) * 0.2f;
    // The floor keeps the loop and the later division away from a zero step.
    const float fixedStep = std::max(Time::s_FixedDeltaTime, 1e-4f);
    // Time beyond five steps is dropped, so a slow frame cannot leave a backlog for the frames
    // after it.
    m_stepAccumulator = std::min(m_stepAccumulator + m_smoothedDeltaTime, 5.0f * fixedStep);
    for (int i = 0; i < 5 && m_stepAccumulator >= fixedStep; ++i) {
        m_stepAccumulator -= fixedStep;
        step(target, fixedStep, targets);
    }
    // When too little time has gathered for a step, one of zero length makes a first pose to show.
    if (!m_hasPose)
        step(target, 0.0f, targets);

    // The shown pose trails the newest step by less than a step. With a step of 0.02 and 0.05
    // gathered, two steps run, 0.01 remains, and the two poses mix at 0.5. IK is already part of
    // both.
    if (m_hasPose) {
        BlendLocalPose(m_previousStepPose, m_currentStepPose, m_stepAccumulator / fixedStep, m_outputPose);
        BuildSkinMatrices(*target.skeleton, m_outputPose, m_skinningMatrices);
        targets.applyBoneMatrices(m_skinningMatrices);
    }

    ResetTriggers();
    target.time = m_stateTime;
    publishPlayback(target);
}

// Needs a non-empty state list, which advance() has checked; the fallback to state 0 relies on it.
void AnimatorStateMachine::step(SkinnedAnimation& target, float dt, AnimatorPoseTargets& targets)
{
    if (!validState(stateIndex))
        stateIndex = 0;
    // Copied because a transition or a finished fade can change stateIndex below, while the pose
    // and the markers belong to the state the step began with.
    const int32_t reference = stateIndex;
    const AnimatorState& state = states[size_t(reference)];

    m_previousStateTime = m_stateTime;
    const float duration = ResolveStateDuration(state, target.clips);
    // Looping needs the consent of both the state and the renderer, and their speeds multiply: a
    // step of 0.02 at speeds 1.5 and 2 moves the clock by 0.06.
    if (target.playing && duration > 0.0f)
        m_stateTime = advanceTime(
            m_stateTime, dt * state.speed * target.speed, duration, state.loop && target.looping);

    if (m_crossFading && !validState(m_nextStateIndex)) {
        // The target vanished with a definition edit; a fade that can never
        // finish would block every transition.
        stopCrossFade();
    }
    if (m_crossFading) {
        const AnimatorState& next = states[size_t(m_nextStateIndex)];
        const float nextDuration = ResolveStateDuration(next, target.clips);
        if (target.playing && nextDuration > 0.0f)
            m_nextStateTime = advanceTime(
                m_nextStateTime, dt * next.speed * target.speed, nextDuration, next.loop && target.looping);
        // The fade runs on plain step time: speeds do not scale it, and it goes on while the
        // target is paused.
        m_crossFadeElapsed = std::min(m_crossFadeElapsed + dt, m_crossFadeDuration);
    } else {
        // A fade that starts here has elapsed 0, so this step still shows the source alone and the
        // mix begins with the next one.
        evaluateTransitionsOver(target.clips);
    }

    const Skeleton& skeleton = *target.skeleton;
    EvaluateStatePose(state, target.clips, skeleton, m_stateTime, m_statePose);
    AnimationLocalPose* result = &m_statePose;
    if (m_crossFadeDuration > 0.0f && validState(m_nextStateIndex)) {
        // At 0.1 s into a fade of 0.25 s the incoming state weighs 0.4.
        const float w = std::clamp(m_crossFadeElapsed / m_crossFadeDuration, 0.0f, 1.0f);
        EvaluateStatePose(
            states[size_t(m_nextStateIndex)], target.clips, skeleton, m_nextStateTime, m_nextStatePose);
        BlendLocalPose(m_statePose, m_nextStatePose, w, m_blendedPose);
        result = &m_blendedPose;
        // The margin below 1 lets rounding in the division still end the fade. The incoming clock
        // and index must be copied before m_nextStateIndex is cleared.
        if (w >= 0.999f) {
            m_stateTime = m_nextStateTime;
            m_crossFading = false;
            m_crossFadeElapsed = 0.0f;
            m_crossFadeDuration = 0.0f;
            stateIndex = m_nextStateIndex;
            m_nextStateIndex = -1;
            m_rootMotionBaselineValid = false;
        }
    }

    // Root motion comes first because it edits the pose. The matrices are then built before IK, so
    // that IK targets attached to bones resolve against this step, and only the finished pose is
    // stored for blending.
    applyRootMotion(skeleton, *result, targets.host());
    BuildSkinMatrices(skeleton, *result, m_ikSkinningMatrices);
    targets.setStepMatrices(m_ikSkinningMatrices);
    target.applyIKLayer(*result, targets.host());

    PushStepPose(*result, m_previousStepPose, m_currentStepPose, m_hasPose);

    // Blend-tree states fire no markers. The clip test also covers fireMarkers, which dereferences
    // the clip unchecked.
    if (state.type == AnimatorState::ClipState && clipAt(target.clips, state.clipIndex))
        fireMarkers(state, reference, target, dt);
}

// The animator's own rule, not the renderer's: the motion bone follows the
// root's name alone, there is no height keeping, and the baseline is this
// machine's, so a state change restarts it whatever the renderer did.
void AnimatorStateMachine::applyRootMotion(
    const Skeleton& skeleton, AnimationLocalPose& pose, AnimationPoseHost& host)
{
    if (!rootMotion.enabled && (rootMotion.applyPosition || rootMotion.applyRotation))
        return;
    const std::vector<Bone>& bones = skeleton.bones;
    const int32_t root = skeleton.rootIndex;
    if (root < 0 || size_t(root) >= bones.size())
        return;
    // Under a root with a container-like name, a hip bone is preferred as the source of motion.
    // Two searches are tried, the second with -1 in place of the root, before the root itself is
    // used.
    int32_t bone = root;
    if (BoneNameContainsAny(bones[size_t(root)].name, {"root", "armature", "scene"})) {
        const std::vector<std::string> hipTokens {"hips", "pelvis", "hip"};
        bone = FindBoneByTokens(bones, hipTokens, root);
        if (bone < 0)
            bone = FindBoneByTokens(bones, hipTokens, -1);
        if (bone < 0)
            bone = root;
    }
    if (size_t(bone) >= pose.translations.size())
        return;
    if (rootMotion.enabled) {
        Math::Vector3 position, scale;
        Math::Quaternion rotation;
        Math::DecomposeTRS(BuildGlobalPose(skeleton, pose, bone), position, rotation, scale);
        // When a loop wraps, say from 0.95 to 0.05, the time goes down and this step only renews
        // the baseline; the difference would otherwise carry the host back over the whole clip.
        if (m_rootMotionBaselineValid && m_stateTime >= m_rootMotionLastTime) {
            if (rootMotion.applyPosition)
                host.translateByRootMotion(position - m_rootMotionLastPosition);
            // The change since the last step: applied on top of the old rotation, it gives the new
            // one.
            if (rootMotion.applyRotation)
                host.rotateByRootMotion(rotation * m_rootMotionLastRotation.inverse());
        }
        m_rootMotionBaselineValid = true;
        m_rootMotionLastPosition = position;
        m_rootMotionLastRotation = rotation;
        m_rootMotionLastTime = m_stateTime;
    }
    // Must follow the reading of the global pose above, which needs the bone's animated
    // translation.
    PinBindTranslations(skeleton, pose, bone);
    for (size_t i = 0; i < bones.size() && i < pose.translations.size(); ++i)
        if (bones[i].parentIndex >= 0
            && BoneNameContainsAny(bones[i].name, {"root", "armature", "scene", "hips", "pelvis", "hip"}))
            PinBindTranslations(skeleton, pose, int32_t(i));
}

void AnimatorStateMachine::fireMarkers(
    const AnimatorState& state, int32_t reference, const SkinnedAnimation& target, float dt)
{
    const AnimationClip& clip = *target.clips[size_t(state.clipIndex)];
    // A track replaces the clip's own events as a whole, even when it is empty; the two are not
    // merged.
    const auto track = eventTracks.find(state.clipIndex);
    const std::vector<AnimationEvent>& markers = track != eventTracks.end() ? track->second : clip.events;
    const float clipSeconds = clip.getDurationSeconds();
    if (!(clipSeconds > 0.0f) || markers.empty())
        return;
    const bool looping = state.loop && target.looping;
    const float rate = state.speed * target.speed;
    // With a journal open, only forward playback reports markers. A looping step as long as the
    // clip is skipped, since its two end times no longer tell which markers were passed.
    if (m_journal) {
        if (!target.playing || !(rate > 0.0f))
            return;
        if (looping && !(dt * rate < clipSeconds))
            return;
    }
    const float from = m_previousStateTime;
    const float to = m_stateTime;
    const bool wrapped = looping && from > to;
    for (const AnimationEvent& marker : markers) {
        // The start is excluded and the end included, so a marker on the border of two steps fires
        // once. Going from 0.9 to 0.1 across a wrap fires markers at 0.95 and 0.05 but not one at
        // 0.5.
        const bool fires
            = wrapped ? (marker.time > from || marker.time <= to) : (marker.time > from && marker.time <= to);
        if (!fires)
            continue;
        if (m_journal) {
            m_journal->append(marker, state.clipIndex, reference);
        } else {
            // Events go either to the journal or to this list, not both. When full, it gives up
            // its oldest entry for the new one.
            if (m_pendingEvents.size() >= MaxPendingEvents)
                m_pendingEvents.erase(m_pendingEvents.begin());
            m_pendingEvents.push_back(marker);
        }
    }
}

void AnimatorStateMachine::publishPlayback(SkinnedAnimation& target)
{
    // The pose is made here; these fields only name what plays (the clip that
    // weighs most in each state) for readers such as the creature code.
    const auto shownClip = [&](const AnimatorState& state) {
        const AnimatorBlendSample sample = ResolveBlendTreeSample(state);
        // placeholder
        return sample.mixes && sample.weight >= 0.5f ? sample.clipB : sample.clipA;
    };
    if (!validState(stateIndex))
        return;
    const int32_t current = shownClip(states[size_t(stateIndex)]);
    target.clipIndex = clipAt(target.clips, current) ? current : -1;
    target.currentClip = target.clipIndex >= 0 ? target.clips[size_t(current)] : nullptr;
    // Runs after the frame's steps, so a fade that finished in them is no longer published, and
    // the fields below are cleared instead of keeping its last values.
    if (m_crossFading && validState(m_nextStateIndex)) {
        const int32_t next = shownClip(states[size_t(m_nextStateIndex)]);
        target.fadeClipIndex = clipAt(target.clips, next) ? next : -1;
        target.fadeClip = target.fadeClipIndex >= 0 ? target.clips[size_t(next)] : nullptr;
        target.fadeClipTime = m_nextStateTime;
        target.fadeDuration = m_crossFadeDuration;
        target.fadeElapsed = m_crossFadeElapsed;
    } else {
        target.fadeClip.reset();
        target.fadeClipIndex = -1;
        target.fadeClipTime = 0.0f;
        target.fadeDuration = 0.0f;
        target.fadeElapsed = 0.0f;
    }
}

// Events ------------------------------------------------------------------------

bool AnimatorStateMachine::openEventStream()
{
    if (definitionRevision == 0)
        return false;
    if (!m_journal) {
        // Opening again keeps the existing journal and its entries. Pending events are discarded
        // only at creation, because from then on fireMarkers no longer adds to them.
        m_journal = std::make_unique<AnimationEventJournal>();
        m_pendingEvents.clear();
    }
    return true;
}

std::vector<AnimationEvent> AnimatorStateMachine::takePendingEvents()
{
    // The swap hands the events over without copying them and leaves the member empty.
    std::vector<AnimationEvent> out;
    out.swap(m_pendingEvents);
    return out;
}

} // namespace Solvarin
