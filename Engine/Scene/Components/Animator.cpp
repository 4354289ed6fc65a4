#include "Scene/Components/Animator.h"

#include "Scene/Entity.h"
#include "Core/Time.h"
#include "Animation/Skeleton.h"
#include "Scene/Components/SkinnedMeshRenderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace Solvarin {

namespace {

constexpr size_t kMaxNameBytes = 160;
constexpr size_t kMaxMarkerBytes = 4096;
constexpr size_t kMaxTrackBytes = 262144;

std::atomic<uint64_t> s_nextDefinitionRevision {1};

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

bool finite(float v)
{
    return std::isfinite(v);
}

bool validMarker(const AnimationEvent& e, float previousTime)
{
    if (e.name.empty() || e.name.size() > kMaxNameBytes || e.eventType.size() > kMaxNameBytes
        || e.eventTag.size() > kMaxNameBytes || markerBytes(e) > kMaxMarkerBytes)
        return false;
    if (!finite(e.time) || e.time < 0.0f || e.time < previousTime)
        return false;
    if (!finite(e.volume) || e.volume < 0.0f || e.volume > 16.0f)
        return false;
    if (!finite(e.pitchMin) || e.pitchMin <= 0.0f)
        return false;
    return finite(e.pitchMax) && e.pitchMax <= 8.0f && e.pitchMax >= e.pitchMin;
}

const AnimationClip* clipAt(const std::vector<std::shared_ptr<AnimationClip>>& clips, int32_t index)
{
    return index >= 0 && size_t(index) < clips.size() ? clips[size_t(index)].get() : nullptr;
}

// Moves a state time by delta: wrapped into [0, duration] when looping, else clamped.
float advanceTime(float time, float delta, float duration, bool loop)
{
    float t = time + delta;
    if (loop) {
        if (!std::isfinite(t))
            return 0.0f;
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

Animator::Animator()
    : definitionRevision(takeDefinitionRevision())
{
}

Animator::~Animator() = default;

void Animator::takeRevisionAndResetJournal()
{
    definitionRevision = takeDefinitionRevision();
    if (m_journal)
        m_journal->reset();
}

void Animator::invalidateDefinition()
{
    takeRevisionAndResetJournal();
}

void Animator::replaceDefinition(std::vector<AnimatorState> newStates,
    std::vector<AnimatorParameter> newParameters, std::vector<AnimatorTransition> newTransitions,
    std::vector<AnimatorBlendTree> newBlendTrees, int32_t newStateIndex, float defaultBlendDuration,
    bool newAutoPlay, bool rootMotionEnabled, bool rootMotionApplyPosition, bool rootMotionApplyRotation)
{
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
    m_rootMotionBaselineValid = false;
    m_rootMotionLastTime = 0.0f;
    m_smoothedDeltaTime = 0.0f;
    m_stepAccumulator = 0.0f;
    m_hasPose = false;
    m_pendingEvents.clear();
    eventTracks.clear();
    takeRevisionAndResetJournal();
}

void Animator::setStates(const std::vector<AnimatorState>& newStates)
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

bool Animator::setCurrentStateIndex(int32_t index, float blendDurationSeconds, bool restart)
{
    if (index < 0 || size_t(index) >= states.size())
        return false;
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

void Animator::setDefaultBlendDuration(float seconds)
{
    blendDuration = std::isnan(seconds) ? 0.0f : std::max(seconds, 0.0f);
}

bool Animator::setEventTrack(int32_t clipIndex, std::vector<AnimationEvent> markers)
{
    if (clipIndex < 0 || markers.size() > MaxEventMarkers)
        return false;
    const bool isNew = !eventTracks.count(clipIndex);
    if (isNew && eventTracks.size() >= MaxEventTracks)
        return false;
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

bool Animator::restoreEventTrack(int32_t clipIndex)
{
    if (!eventTracks.erase(clipIndex))
        return false;
    takeRevisionAndResetJournal();
    return true;
}

// Parameters ------------------------------------------------------------------

const AnimatorParameter* Animator::findParameter(const std::string& name) const
{
    for (const AnimatorParameter& p : parameters)
        if (p.name == name)
            return &p;
    return nullptr;
}

AnimatorParameter* Animator::findParameter(const std::string& name)
{
    return const_cast<AnimatorParameter*>(std::as_const(*this).findParameter(name));
}

bool Animator::setParameterFloat(const std::string& name, float value)
{
    AnimatorParameter* p = findParameter(name);
    if (p)
        p->floatValue = value;
    return p != nullptr;
}

bool Animator::setParameterInt(const std::string& name, int32_t value)
{
    AnimatorParameter* p = findParameter(name);
    if (p)
        p->intValue = value;
    return p != nullptr;
}

bool Animator::setParameterBool(const std::string& name, bool value)
{
    AnimatorParameter* p = findParameter(name);
    if (p)
        p->boolValue = value;
    return p != nullptr;
}

bool Animator::setTrigger(const std::string& name)
{
    AnimatorParameter* p = findParameter(name);
    if (p)
        p->triggerSet = true;
    return p != nullptr;
}

bool Animator::setParameterValue(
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

void Animator::ResetTriggers()
{
    for (AnimatorParameter& p : parameters)
        if (p.type == AnimatorParameterType::Trigger)
            p.triggerSet = false;
}

float Animator::GetParameterFloat(const std::string& name, float fallback) const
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
    return fallback;
}

// Current state ---------------------------------------------------------------

void Animator::startCrossFade(int32_t index, float duration, bool restart)
{
    m_crossFading = true;
    m_nextStateIndex = index;
    m_crossFadeDuration = duration;
    m_crossFadeElapsed = 0.0f;
    m_nextStateTime = restart ? 0.0f : m_stateTime;
    m_rootMotionBaselineValid = false;
}

bool Animator::setCurrentStateByName(const std::string& name, float blendDurationSeconds, bool restart)
{
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].name == name)
            return setCurrentStateIndex(int32_t(i), blendDurationSeconds, restart);
    return false;
}

bool Animator::ApplyState(int32_t index, float durationSeconds, bool restart)
{
    if (!validState(index))
        return false;
    if (durationSeconds > 0.0f && index != stateIndex) {
        startCrossFade(index, durationSeconds, restart);
        return true;
    }
    stateIndex = index;
    if (restart) {
        m_stateTime = 0.0f;
        m_previousStateTime = 0.0f;
        m_rootMotionBaselineValid = false;
    }
    return true;
}

bool Animator::CheckTransition(const AnimatorTransition& transition, float normalizedTime) const
{
    if (transition.hasExitTime && normalizedTime < transition.exitTime)
        return false;
    for (const AnimatorCondition& c : transition.conditions) {
        const AnimatorParameter* p = findParameter(c.parameter);
        if (!p)
            return false;
        const bool flag = p->type == AnimatorParameterType::Trigger ? p->triggerSet : p->boolValue;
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

bool Animator::EvaluateTransitions(float /*stepDelta*/)
{
    if (transitions.empty() || !validState(stateIndex) || m_crossFading)
        return false;
    const SkinnedMeshRenderer* renderer = ResolveSkinnedWithTargets(m_driven);
    if (!renderer)
        return false;
    const float duration = ResolveStateDuration(states[size_t(stateIndex)], renderer->clips);
    const float normalized = duration > 0.0f ? m_stateTime / duration : 0.0f;
    for (const AnimatorTransition& t : transitions) {
        if (!validState(t.to) || (t.from != -1 && t.from != stateIndex))
            continue;
        if (!CheckTransition(t, normalized))
            continue;
        const float fadeSeconds = duration > 0.0f && !t.fixedDuration ? duration * t.duration : t.duration;
        return ApplyState(t.to, fadeSeconds, true);
    }
    return false;
}

// Driven renderers and durations ----------------------------------------------

namespace {

void collectSkinnedTargets(const Entity& entity, std::vector<SkinnedMeshRenderer*>& out)
{
    for (Entity* child : entity.getChildren()) {
        if (!child || child->getComponent<Animator>())
            continue;
        if (auto* renderer = child->getComponent<SkinnedMeshRenderer>())
            out.push_back(renderer);
        collectSkinnedTargets(*child, out);
    }
}

} // namespace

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
    collectSkinnedTargets(*entity, out);
    return out.empty() ? nullptr : out.front();
}

SkinnedMeshRenderer* Animator::ResolveSkinned() const
{
    std::vector<SkinnedMeshRenderer*> list;
    return ResolveSkinnedWithTargets(list);
}

float Animator::ResolveStateDuration(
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
    float longest = 0.0f;
    for (const AnimatorBlendMotion& m : blendTrees[size_t(state.blendTree)].motions)
        longest = std::max(longest, clipSeconds(m.clipIndex));
    return longest;
}

AnimatorBlendSample Animator::ResolveBlendTreeSample(const AnimatorState& state) const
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
    const float p = GetParameterFloat(tree.parameter, 0.0f);
    std::vector<AnimatorBlendMotion> motions = tree.motions;
    std::sort(motions.begin(), motions.end(),
        [](const AnimatorBlendMotion& a, const AnimatorBlendMotion& b) { return a.threshold < b.threshold; });
    if (motions.size() == 1) {
        sample.clipA = motions[0].clipIndex;
        return sample;
    }
    size_t i = 0;
    while (i < motions.size() && !(motions[i].threshold >= p))
        ++i;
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
    sample.weight = b - a > 0.0f ? std::clamp((p - a) / (b - a), 0.0f, 1.0f) : 0.0f;
    return sample;
}

// Update ------------------------------------------------------------------------

void Animator::OnCreate()
{
    SkinnedMeshRenderer* first = ResolveSkinnedWithTargets(m_driven);
    for (SkinnedMeshRenderer* renderer : m_driven)
        renderer->drivenByAnimator = true;
    if (autoPlay && stateIndex >= 0 && first) {
        first->playing = true;
        if (size_t(stateIndex) < states.size()) {
            m_stateTime = 0.0f;
            m_previousStateTime = 0.0f;
            m_rootMotionBaselineValid = false;
        }
    }
}

void Animator::OnUpdate(float dt)
{
    SkinnedMeshRenderer* renderer = ResolveSkinnedWithTargets(m_driven);
    if (!renderer || states.empty() || !renderer->skeleton)
        return;

    dt = std::isfinite(dt) ? std::clamp(dt, 0.0f, 0.05f) : 0.0f;
    m_smoothedDeltaTime
        = m_smoothedDeltaTime <= 0.0f ? dt : m_smoothedDeltaTime + (dt - m_smoothedDeltaTime) * 0.2f;
    const float fixedStep = std::max(Time::s_FixedDeltaTime, 1e-4f);
    m_stepAccumulator = std::min(m_stepAccumulator + m_smoothedDeltaTime, 5.0f * fixedStep);
    for (int i = 0; i < 5 && m_stepAccumulator >= fixedStep; ++i) {
        m_stepAccumulator -= fixedStep;
        step(*renderer, fixedStep);
    }
    if (!m_hasPose)
        step(*renderer, 0.0f);

    ResetTriggers();
    renderer->time = m_stateTime;
    publishPlayback(*renderer);
}

void Animator::step(SkinnedMeshRenderer& renderer, float dt)
{
    if (!validState(stateIndex))
        stateIndex = 0;
    const int32_t reference = stateIndex;
    const AnimatorState& state = states[size_t(reference)];

    m_previousStateTime = m_stateTime;
    const float duration = ResolveStateDuration(state, renderer.clips);
    if (renderer.playing && duration > 0.0f)
        m_stateTime = advanceTime(
            m_stateTime, dt * state.speed * renderer.speed, duration, state.loop && renderer.looping);

    if (m_crossFading && !validState(m_nextStateIndex)) {
        // The target vanished with a definition edit; a fade that can never
        // finish would block every transition.
        m_crossFading = false;
        m_crossFadeElapsed = 0.0f;
        m_crossFadeDuration = 0.0f;
        m_nextStateIndex = -1;
    }
    if (m_crossFading) {
        const AnimatorState& next = states[size_t(m_nextStateIndex)];
        const float nextDuration = ResolveStateDuration(next, renderer.clips);
        if (renderer.playing && nextDuration > 0.0f)
            m_nextStateTime = advanceTime(m_nextStateTime, dt * next.speed * renderer.speed, nextDuration,
                next.loop && renderer.looping);
        m_crossFadeElapsed = std::min(m_crossFadeElapsed + dt, m_crossFadeDuration);
    } else {
        EvaluateTransitions(dt);
    }

    if (m_crossFadeDuration > 0.0f && validState(m_nextStateIndex)) {
        const float w = std::clamp(m_crossFadeElapsed / m_crossFadeDuration, 0.0f, 1.0f);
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
    m_hasPose = true;

    if (state.type == AnimatorState::ClipState && clipAt(renderer.clips, state.clipIndex))
        fireMarkers(state, reference, renderer, dt);
}

void Animator::fireMarkers(
    const AnimatorState& state, int32_t reference, const SkinnedMeshRenderer& renderer, float dt)
{
    const AnimationClip& clip = *renderer.clips[size_t(state.clipIndex)];
    const auto track = eventTracks.find(state.clipIndex);
    const std::vector<AnimationEvent>& markers = track != eventTracks.end() ? track->second : clip.events;
    const float clipSeconds = clip.getDurationSeconds();
    if (!(clipSeconds > 0.0f) || markers.empty())
        return;
    const bool looping = state.loop && renderer.looping;
    const float rate = state.speed * renderer.speed;
    if (m_journal) {
        if (!renderer.playing || !(rate > 0.0f))
            return;
        if (looping && !(dt * rate < clipSeconds))
            return;
    }
    const float from = m_previousStateTime;
    const float to = m_stateTime;
    const bool wrapped = looping && from > to;
    for (const AnimationEvent& marker : markers) {
        const bool fires
            = wrapped ? (marker.time > from || marker.time <= to) : (marker.time > from && marker.time <= to);
        if (!fires)
            continue;
        if (m_journal) {
            m_journal->append(marker, state.clipIndex, reference);
        } else {
            if (m_pendingEvents.size() >= MaxPendingEvents)
                m_pendingEvents.erase(m_pendingEvents.begin());
            m_pendingEvents.push_back(marker);
        }
    }
}

void Animator::publishPlayback(SkinnedMeshRenderer& renderer)
{
    renderer.drivenRootMotion = {rootMotion.enabled, rootMotion.applyPosition, rootMotion.applyRotation};
    // A state change or restart starts the motion over instead of jumping
    // the entity by the distance between two unrelated poses.
    if (!m_rootMotionBaselineValid) {
        renderer.rootMotionSampled = false;
        m_rootMotionBaselineValid = true;
    }
    // The pose producer reads what to show from the renderer's clip and fade fields.
    const auto shownClip = [&](const AnimatorState& state) {
        const AnimatorBlendSample sample = ResolveBlendTreeSample(state);
        return sample.clipB >= 0 && sample.weight >= 0.5f ? sample.clipB : sample.clipA;
    };
    if (!validState(stateIndex))
        return;
    const int32_t current = shownClip(states[size_t(stateIndex)]);
    renderer.clipIndex = clipAt(renderer.clips, current) ? current : -1;
    renderer.currentClip = renderer.clipIndex >= 0 ? renderer.clips[size_t(current)] : nullptr;
    if (m_crossFading && validState(m_nextStateIndex)) {
        const int32_t next = shownClip(states[size_t(m_nextStateIndex)]);
        renderer.fadeClipIndex = clipAt(renderer.clips, next) ? next : -1;
        renderer.fadeClip = renderer.fadeClipIndex >= 0 ? renderer.clips[size_t(next)] : nullptr;
        renderer.fadeClipTime = m_nextStateTime;
        renderer.fadeDuration = m_crossFadeDuration;
        renderer.fadeElapsed = m_crossFadeElapsed;
    } else {
        renderer.fadeClip.reset();
        renderer.fadeClipIndex = -1;
        renderer.fadeClipTime = 0.0f;
        renderer.fadeDuration = 0.0f;
        renderer.fadeElapsed = 0.0f;
    }
}

// Events ------------------------------------------------------------------------

bool Animator::openEventStream()
{
    if (definitionRevision == 0)
        return false;
    if (!m_journal) {
        m_journal = std::make_unique<AnimationEventJournal>();
        m_pendingEvents.clear();
    }
    return true;
}

std::vector<AnimationEvent> Animator::takePendingEvents()
{
    std::vector<AnimationEvent> out;
    out.swap(m_pendingEvents);
    return out;
}

} // namespace Solvarin
