/*
 * Serves a constant table of functions through which a module defines, inspects and drives the
 * animator of its own entity. Each slot runs its body through `run` and answers 1 for success or 0
 * for refusal. A definition is checked in two stages, first the header and then the contents by
 * `DefinitionBuilder`, and the animator is touched only once both have passed. Reading slots hand
 * out references made of revision, index and kind, and the slots that take one compare all three
 * with the animator's present state before using the index. Definition checks, parameter reads and
 * parameter writes share the same name and value rules.
 */
#include "Modules/Services/Animation/ModuleAnimator.h"

#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Modules/Services/Animation/ModuleAnimatorAccess.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Solvarin {

namespace {

using Modules::Host::run;

// Ceilings for the separate arrays, checked in `validHeader` before the builder reserves memory
// from the counts or walks the arrays.
constexpr uint32_t kMaxParameters = 256;
constexpr uint32_t kMaxStates = 1024;
constexpr uint32_t kMaxBlendTrees = 256;
constexpr uint32_t kMaxTransitions = 4096;
// Parameters, states, transitions, blend trees, motions and conditions of one definition together.
constexpr size_t kMaxElements = 16384;
// Inclusive upper bound for the default blend, for transition durations and for the blend time
// given to `playState`.
constexpr float kMaxSeconds = 600.0f;
// Applied to both signs: a state speed of -100 is accepted, so states may carry negative speeds.
constexpr float kMaxSpeed = 100.0f;
constexpr uint32_t kStateRef = SV_ANIMATOR_CLIP_STATE_REF;

using Modules::Host::flag;
using Modules::Host::within;

// The caller-buffer copy of a name; the record it names is filled before this runs.
int32_t copyAnimatorName(const std::string& text, char* buffer, size_t capacity, size_t& length)
{
    // The length counts the terminating zero, so "Run" needs a capacity of 4. A null buffer with
    // capacity 0 is a size query and succeeds; a null buffer with any other capacity is refused.
    length = text.size() + 1;
    if (!buffer)
        return capacity == 0 ? 1 : 0;
    // A short buffer receives nothing at all, so a truncated name, possibly cut inside a UTF-8
    // sequence, is never handed out.
    if (capacity < length)
        return 0;
    std::memcpy(buffer, text.c_str(), length);
    return 1;
}

// Rebuilt from the animator's present fields, not from the flags of the last definition. The
// position and rotation bits are reported even when root motion itself is off.
uint32_t infoFlags(const Animator& a)
{
    uint32_t flags = 0;
    if (a.autoPlay)
        flags |= SV_ANIMATOR_AUTO_PLAY;
    if (a.rootMotion.enabled)
        flags |= SV_ANIMATOR_ROOT_MOTION;
    if (a.rootMotion.applyPosition)
        flags |= SV_ANIMATOR_ROOT_MOTION_POSITION;
    if (a.rootMotion.applyRotation)
        flags |= SV_ANIMATOR_ROOT_MOTION_ROTATION;
    return flags;
}

// Bit 0 separates blend tree states from clip states. `describeState` hands this value out and
// `playState` computes it again for comparison, so both must go on using this one function.
uint32_t stateKind(const AnimatorState& state)
{
    return kStateRef | (state.type == AnimatorState::BlendTreeState ? 1u : 0u);
}

// Type and current value of a parameter; false when the value breaks the value rule (a non-finite float).
bool readValue(const AnimatorParameter& p, SVAnimatorValue& out)
{
    // Clearing first leaves the fields of other types at zero, which is the form `validValue`
    // demands, so a value read here can be passed back to a write unchanged.
    out = {};
    out.type = uint32_t(p.type);
    switch (p.type) {
    case AnimatorParameterType::Float:
        out.floatValue = p.floatValue;
        break;
    case AnimatorParameterType::Int:
        out.intValue = p.intValue;
        break;
    case AnimatorParameterType::Bool:
        out.boolValue = p.boolValue ? 1 : 0;
        break;
    // A trigger has no field of its own in the value: its pending state travels in `boolValue`.
    case AnimatorParameterType::Trigger:
        out.boolValue = p.triggerSet ? 1 : 0;
        break;
    }
    // `floatValue` is still zero for the other types, so only a Float parameter can fail here.
    return std::isfinite(out.floatValue);
}

// The value rule: only the field of its type is set, the float finite, the bool 0 or 1.
bool validValue(const SVAnimatorValue& v)
{
    // The type is bounded here, which leaves only Bool and Trigger for the default branch below.
    if (v.type > SV_ANIMATOR_TRIGGER || !std::isfinite(v.floatValue))
        return false;
    switch (v.type) {
    case SV_ANIMATOR_FLOAT:
        return v.intValue == 0 && v.boolValue == 0;
    case SV_ANIMATOR_INT:
        return v.floatValue == 0.0f && v.boolValue == 0;
    default:
        return v.floatValue == 0.0f && v.intValue == 0 && flag(v.boolValue);
    }
}

// The parameter a reference names in this animator's current definition, or null.
AnimatorParameter* referencedParameter(Animator& a, const SVAnimatorRef& ref)
{
    // Revision 0 is refused even if the animator's own revision is 0. A reference taken at
    // revision 4 stops answering once the animator holds revision 5, because its index could then
    // name another parameter.
    if (ref.revision == 0 || ref.revision != a.definitionRevision || ref.index >= a.parameters.size())
        return nullptr;
    AnimatorParameter& p = a.parameters[ref.index];
    // The kind must repeat the parameter's type, so a reference with the right index but another
    // kind is refused.
    return ref.kind == uint32_t(p.type) ? &p : nullptr;
}

// Decides which comparisons suit a parameter type. True and false tests take Bool and Trigger,
// equality takes Float, Int and Bool but not Trigger, and the remaining modes take numbers only.
bool modeAccepted(uint32_t mode, AnimatorParameterType type)
{
    const bool flagType = type == AnimatorParameterType::Bool || type == AnimatorParameterType::Trigger;
    const bool numberType = type == AnimatorParameterType::Float || type == AnimatorParameterType::Int;
    switch (mode) {
    case SV_ANIMATOR_IF_TRUE:
    case SV_ANIMATOR_IF_FALSE:
        return flagType;
    case SV_ANIMATOR_EQUAL:
    case SV_ANIMATOR_NOT_EQUAL:
        return numberType || type == AnimatorParameterType::Bool;
    default:
        // The upper bound keeps a mode beyond the known ones from passing as a numeric comparison.
        return mode <= SV_ANIMATOR_NOT_EQUAL && numberType;
    }
}

// A null array is acceptable only with a count of zero; a non-null pointer with a count of zero
// passes too.
template<class T> bool array(const T* items, uint32_t count)
{
    return items || count == 0;
}

// A definition checked and built before anything changes.
struct Definition {
    std::vector<AnimatorParameter> parameters;
    std::vector<AnimatorState> states;
    std::vector<AnimatorTransition> transitions;
    std::vector<AnimatorBlendTree> blendTrees;
};

// Turns a description into a `Definition`, stopping at the first broken rule. Use one builder for
// one build: the parameter names gathered by a run stay in the map, so the same names would count
// as duplicates in a second run.
class DefinitionBuilder {
public:
    explicit DefinitionBuilder(const std::vector<std::shared_ptr<AnimationClip>>& clips)
        : m_clips(clips)
    {
    }

    bool build(const SVAnimatorDescription& d, Definition& out)
    {
        // The budget starts with the four top-level counts, widened to `size_t` before adding. At
        // the header's ceilings they come to 256 + 1024 + 4096 + 256 = 5632, which leaves 10752
        // for motions and conditions.
        m_budget = size_t(d.parameterCount) + d.stateCount + d.transitionCount + d.blendTreeCount;
        // Parameters must come first, because blend trees and transitions look up their types in
        // the map that step fills. The chain stops at the first failure and leaves `out` partly
        // filled, so the caller must discard it.
        return parameters(d, out) && blendTrees(d, out) && states(d, out) && transitions(d, out)
            && m_budget <= kMaxElements;
    }

private:
    bool validClip(int32_t index) const
    {
        // The sign is tested before the cast, since a negative index would turn into a huge
        // unsigned one. An empty clip slot counts as missing.
        return index >= 0 && size_t(index) < m_clips.size() && m_clips[size_t(index)];
    }

    // Adds an element count to the budget when it keeps within it.
    bool spend(uint32_t count)
    {
        // Tested before adding, so a refused count leaves the budget as it was. With 16000 spent,
        // 384 more is accepted and 385 is not.
        if (m_budget + count > kMaxElements)
            return false;
        m_budget += count;
        return true;
    }

    bool parameters(const SVAnimatorDescription& d, Definition& out)
    {
        out.parameters.reserve(d.parameterCount);
        for (uint32_t i = 0; i < d.parameterCount; ++i) {
            const SVAnimatorParameterDescription& p = d.parameters[i];
            std::string_view name;
            // The map insertion doubles as the duplicate test: a second parameter with the same
            // name is not inserted and ends the build.
            if (!ModuleAnimation::animatorName(p.name, name) || !validValue(p.value)
                || !m_parameterTypes.emplace(name, AnimatorParameterType(p.value.type)).second)
                return false;
            AnimatorParameter& made = out.parameters.emplace_back();
            made.name = name;
            made.type = AnimatorParameterType(p.value.type);
            made.floatValue = p.value.floatValue;
            made.intValue = p.value.intValue;
            made.boolValue = p.value.boolValue != 0;
            // A trigger described with `boolValue` 1 starts out set; for other types the flag
            // stays false.
            made.triggerSet = made.type == AnimatorParameterType::Trigger && made.boolValue;
        }
        return true;
    }

    bool blendTrees(const SVAnimatorDescription& d, Definition& out)
    {
        std::unordered_set<std::string_view> names;
        out.blendTrees.reserve(d.blendTreeCount);
        for (uint32_t i = 0; i < d.blendTreeCount; ++i) {
            const SVAnimatorBlendTreeDescription& tree = d.blendTrees[i];
            std::string_view name;
            std::string_view parameter;
            // The count and pointer are tested before `spend`, so the motions are charged to the
            // budget only for a tree whose array can be walked.
            if (!ModuleAnimation::animatorName(tree.name, name)
                || !ModuleAnimation::animatorName(tree.parameter, parameter) || !names.insert(name).second
                || tree.motionCount < 1 || tree.motionCount > kMaxElements || !tree.motions
                || !spend(tree.motionCount))
                return false;
            // A tree blends over a declared Float parameter; an undeclared name or one of another
            // type refuses the whole definition.
            const auto type = m_parameterTypes.find(parameter);
            if (type == m_parameterTypes.end() || type->second != AnimatorParameterType::Float)
                return false;
            AnimatorBlendTree& made = out.blendTrees.emplace_back();
            made.name = name;
            made.parameter = parameter;
            made.motions.reserve(tree.motionCount);
            for (uint32_t m = 0; m < tree.motionCount; ++m) {
                const SVAnimatorBlendMotionDescription& motion = tree.motions[m];
                // Thresholds must rise strictly: 0, 0.5, 1 passes, while 0, 0.5, 0.5 fails at the
                // third motion. The finite test comes first so that the comparison never meets a
                // NaN.
                if (!validClip(motion.clipIndex) || !std::isfinite(motion.threshold)
                    || (m > 0 && !(motion.threshold > tree.motions[m - 1].threshold)))
                    return false;
                made.motions.push_back({motion.clipIndex, motion.threshold});
            }
        }
        return true;
    }

    bool states(const SVAnimatorDescription& d, Definition& out)
    {
        std::unordered_set<std::string_view> names;
        out.states.reserve(d.stateCount);
        for (uint32_t i = 0; i < d.stateCount; ++i) {
            const SVAnimatorStateDescription& state = d.states[i];
            std::string_view name;
            if (!ModuleAnimation::animatorName(state.name, name) || !names.insert(name).second
                || !within(state.speed, -kMaxSpeed, kMaxSpeed) || !flag(state.loop) || !flag(state.kind))
                return false;
            // The kind decides which index is checked: a clip index against the renderer's clips,
            // a tree index against the description's own tree count. That count also fits the
            // built trees, since the earlier step adds one for each description entry or fails.
            const bool shows = state.kind == SV_ANIMATOR_CLIP_STATE
                ? validClip(state.clipIndex)
                : state.blendTreeIndex >= 0 && uint32_t(state.blendTreeIndex) < d.blendTreeCount;
            if (!shows)
                return false;
            // The braces fill `AnimatorState` by position, so this list has to follow the order of
            // its fields.
            out.states.push_back({std::string(name), state.clipIndex, state.speed, state.loop != 0,
                uint8_t(state.kind), state.blendTreeIndex});
        }
        return true;
    }

    bool transitions(const SVAnimatorDescription& d, Definition& out)
    {
        // Compares with the description's count, which equals the number of states already built.
        const auto stateIndex = [&](int32_t index) { return index >= 0 && uint32_t(index) < d.stateCount; };
        out.transitions.reserve(d.transitionCount);
        for (uint32_t i = 0; i < d.transitionCount; ++i) {
            const SVAnimatorTransitionDescription& t = d.transitions[i];
            // `from` may be -1, which names no state, while `to` must always name one. The exit
            // time has to lie within 0 to 1 even when `hasExitTime` is 0.
            if (!(t.from == -1 || stateIndex(t.from)) || !stateIndex(t.to)
                || !within(t.duration, 0.0f, kMaxSeconds) || !within(t.exitTime, 0.0f, 1.0f)
                || !flag(t.hasExitTime) || !flag(t.fixedDuration) || t.conditionCount > kMaxElements
                || !array(t.conditions, t.conditionCount) || !spend(t.conditionCount))
                return false;
            AnimatorTransition& made = out.transitions.emplace_back();
            made.from = t.from;
            made.to = t.to;
            made.duration = t.duration;
            made.hasExitTime = t.hasExitTime != 0;
            made.exitTime = t.exitTime;
            made.fixedDuration = t.fixedDuration != 0;
            made.conditions.reserve(t.conditionCount);
            for (uint32_t c = 0; c < t.conditionCount; ++c) {
                const SVAnimatorConditionDescription& condition = t.conditions[c];
                std::string_view parameter;
                if (!ModuleAnimation::animatorName(condition.parameter, parameter)
                    || condition.mode > SV_ANIMATOR_NOT_EQUAL || !std::isfinite(condition.threshold)
                    || !flag(condition.boolValue))
                    return false;
                // The type found here decides the allowed modes, so a trigger tested with an
                // equality mode refuses the definition.
                const auto type = m_parameterTypes.find(parameter);
                if (type == m_parameterTypes.end() || !modeAccepted(condition.mode, type->second))
                    return false;
                made.conditions.push_back({std::string(parameter), AnimatorConditionOp(condition.mode),
                    condition.threshold, condition.intThreshold, condition.boolValue != 0});
            }
        }
        return true;
    }

    // Held by reference, so the clip list must outlive the builder and stay unchanged during the
    // build.
    const std::vector<std::shared_ptr<AnimationClip>>& m_clips;
    // The keys are views into the caller's own text, not copies; the description's strings must
    // stay in place until the build ends.
    std::unordered_map<std::string_view, AnimatorParameterType> m_parameterTypes;
    size_t m_budget = 0;
};

bool validHeader(const SVAnimatorDescription& d)
{
    // The size is compared before other fields are read and must match exactly, so a caller built
    // with a different layout is refused. At least one state is required, which gives
    // `defaultState` something to name.
    return d.size == sizeof(SVAnimatorDescription) && d.flags <= 15
        && within(d.defaultBlendSeconds, 0.0f, kMaxSeconds) && d.stateCount >= 1 && d.stateCount <= kMaxStates
        && d.states && d.parameterCount <= kMaxParameters && array(d.parameters, d.parameterCount)
        && d.blendTreeCount <= kMaxBlendTrees && array(d.blendTrees, d.blendTreeCount)
        && d.transitionCount <= kMaxTransitions && array(d.transitions, d.transitionCount)
        && d.defaultState >= 0 && uint32_t(d.defaultState) < d.stateCount;
}

// An animator that is not attached, answering for the entity it would drive.
class StandIn : public Animator {
public:
    explicit StandIn(Entity* entity) { bindEntity(entity); }
};

// Refuses a renderer that is leaving, either itself or with its entity. An entity without a scene
// is still accepted.
bool drivable(const SkinnedMeshRenderer* renderer)
{
    if (!renderer || renderer->isRemovalPending())
        return false;
    const Entity* entity = renderer->getEntity();
    const Scene* scene = entity ? entity->getScene() : nullptr;
    return entity && !(scene && scene->isPendingDestroy(entity));
}

// Creates or replaces the owner's animator in one step. The refusals all come before
// `replaceDefinition`, so a rejected description leaves the existing animator and its renderers as
// they were.
int32_t defineAnimator(uint64_t owner, const SVAnimatorDescription* description)
{
    return run<int32_t>(0, [&] {
        Entity* entity = ModuleHost::resolveWritable(owner);
        if (!entity || !description || !validHeader(*description))
            return 0;
        Animator* existing = entity->getComponent<Animator>();
        if (existing && existing->isRemovalPending())
            return 0;
        std::vector<SkinnedMeshRenderer*> driven;
        SkinnedMeshRenderer* primary = existing ? existing->ResolveSkinnedWithTargets(driven)
                                                : StandIn(entity).ResolveSkinnedWithTargets(driven);
        if (!primary || !primary->skeleton || primary->skeleton->bones.empty())
            return 0;
        // One renderer that cannot be driven refuses the whole definition, so the targets are
        // never switched over in part.
        for (const SkinnedMeshRenderer* renderer : driven) {
            if (!drivable(renderer))
                return 0;
        }
        Definition definition;
        if (!DefinitionBuilder(primary->clips).build(*description, definition))
            return 0;

        // `made` is set only when the entity has no animator yet, and it later marks the need to
        // attach one.
        std::unique_ptr<Animator> made = existing ? nullptr : std::make_unique<Animator>();
        Animator& target = existing ? *existing : *made;
        const uint32_t flags = description->flags;
        target.replaceDefinition(std::move(definition.states), std::move(definition.parameters),
            std::move(definition.transitions), std::move(definition.blendTrees), description->defaultState,
            description->defaultBlendSeconds, flags & SV_ANIMATOR_AUTO_PLAY, flags & SV_ANIMATOR_ROOT_MOTION,
            flags & SV_ANIMATOR_ROOT_MOTION_POSITION, flags & SV_ANIMATOR_ROOT_MOTION_ROTATION);
        // Each driven renderer is handed to the animator and loses its external pose override.
        for (SkinnedMeshRenderer* renderer : driven) {
            renderer->setDrivenByAnimator(true);
            renderer->setExternalPoseOverrideEnabled(false);
        }
        // Only the primary renderer is started. Without the flag its playing state is left alone,
        // not stopped.
        if (flags & SV_ANIMATOR_AUTO_PLAY)
            primary->setPlaying(true);
        // Attached last, so the entity receives an animator that already holds its definition.
        if (made)
            entity->attachComponent(std::move(made));
        return 1;
    });
}

int32_t readAnimatorInfo(uint64_t owner, SVAnimatorInfo* info)
{
    return run<int32_t>(
        0,
        [&] {
            const Animator* a = ModuleAnimation::animator(owner);
            if (!a || !info)
                return 0;
            // This is the revision that references must carry to be accepted by the other slots.
            info->revision = a->definitionRevision;
            info->flags = infoFlags(*a);
            info->parameterCount = uint32_t(a->parameters.size());
            info->stateCount = uint32_t(a->states.size());
            info->blendTreeCount = uint32_t(a->blendTrees.size());
            info->transitionCount = uint32_t(a->transitions.size());
            info->currentState = a->stateIndex;
            // The same value that `playState` uses when it is given -1.
            info->defaultBlendSeconds = a->blendDuration;
            return 1;
        },
        info);
}

int32_t describeParameter(uint64_t owner, uint32_t index, SVAnimatorRef* ref, SVAnimatorValue* value,
    char* name, size_t capacity, size_t* length)
{
    return run<int32_t>(
        0,
        [&] {
            // Required even for a bare size query, because `copyAnimatorName` takes the length by
            // reference.
            if (!length)
                return 0;
            const Animator* a = ModuleAnimation::animator(owner);
            if (!a || !ref || !value || index >= a->parameters.size())
                return 0;
            const AnimatorParameter& p = a->parameters[index];
            // A stored float that is not finite refuses the whole answer, before the reference and
            // the name are written.
            if (!readValue(p, *value))
                return 0;
            *ref = {a->definitionRevision, index, uint32_t(p.type)};
            return copyAnimatorName(p.name, name, capacity, *length);
        },
        ref, value, length);
}

int32_t describeState(
    uint64_t owner, uint32_t index, SVAnimatorStateInfo* info, char* name, size_t capacity, size_t* length)
{
    return run<int32_t>(
        0,
        [&] {
            if (!length)
                return 0;
            const Animator* a = ModuleAnimation::animator(owner);
            if (!a || !info || index >= a->states.size())
                return 0;
            // Both the clip index and the tree index are reported whatever the kind; the caller
            // must use the kind to tell which one applies.
            const AnimatorState& state = a->states[index];
            *info = {{a->definitionRevision, index, stateKind(state)}, state.clipIndex, state.blendTree,
                state.speed, state.loop ? 1u : 0u};
            return copyAnimatorName(state.name, name, capacity, *length);
        },
        info, length);
}

int32_t findParameter(uint64_t owner, const char* name, SVAnimatorRef* ref)
{
    return run<int32_t>(
        0,
        [&] {
            const Animator* a = ModuleAnimation::animator(owner);
            std::string_view wanted;
            if (!a || !ref || !ModuleAnimation::animatorName(name, wanted))
                return 0;
            // A linear search with exact byte comparison, so case matters. The result is worth
            // keeping for as long as the revision holds.
            for (size_t i = 0; i < a->parameters.size(); ++i) {
                if (a->parameters[i].name == wanted) {
                    *ref = {a->definitionRevision, uint32_t(i), uint32_t(a->parameters[i].type)};
                    return 1;
                }
            }
            return 0;
        },
        ref);
}

int32_t readAnimatorParameter(uint64_t owner, SVAnimatorRef ref, SVAnimatorValue* value)
{
    return run<int32_t>(
        0,
        [&] {
            Animator* a = ModuleAnimation::animator(owner);
            const AnimatorParameter* p = a && value ? referencedParameter(*a, ref) : nullptr;
            return p && readValue(*p, *value) ? 1 : 0;
        },
        value);
}

int32_t writeAnimatorParameter(uint64_t owner, SVAnimatorRef ref, const SVAnimatorValue* value)
{
    return run<int32_t>(0, [&] {
        Animator* a = ModuleAnimation::animator(owner);
        // The value's type must equal the reference's kind, which already equals the parameter's
        // type, so a write cannot change a type. `validValue` then ensures that the unused fields
        // passed on below are zero.
        if (!a || !value || !referencedParameter(*a, ref) || value->type != ref.kind || !validValue(*value))
            return 0;
        return a->setParameterValue(ref.index, AnimatorParameterType(value->type), value->floatValue,
                   value->intValue, value->boolValue != 0)
            ? 1
            : 0;
    });
}

int32_t playState(uint64_t owner, SVAnimatorRef ref, float blendSeconds, int32_t restart)
{
    return run<int32_t>(0, [&] {
        Animator* a = ModuleAnimation::animator(owner);
        // The revision and index rules of parameters, applied to states. The kind must also match,
        // so a clip state reference fails on a blend tree state.
        if (!a || ref.revision == 0 || ref.revision != a->definitionRevision || ref.index >= a->states.size()
            || ref.kind != stateKind(a->states[ref.index]))
            return 0;
        // Exactly -1 asks for the animator's default; other negative times are refused. With a
        // default of 0.25, -1 blends over 0.25 seconds, 0 is passed on as 0, and -0.5 is refused.
        if (!(blendSeconds == -1.0f || within(blendSeconds, 0.0f, kMaxSeconds))
            || (restart != 0 && restart != 1))
            return 0;
        const float seconds = blendSeconds == -1.0f ? a->blendDuration : blendSeconds;
        return a->ApplyState(int32_t(ref.index), seconds, restart == 1) ? 1 : 0;
    });
}

// Filled by position, so the order must follow the fields of `SVAnimatorService`.
constexpr SVAnimatorService animatorTable {sizeof(SVAnimatorService), 1, defineAnimator, readAnimatorInfo,
    describeParameter, describeState, findParameter, readAnimatorParameter, writeAnimatorParameter,
    playState};

} // namespace

// On success `out` views the caller's text without copying it, so it is valid only as long as that
// text.
bool ModuleAnimation::animatorName(const char* text, std::string_view& out)
{
    return Modules::Animation::name(text, out);
}

Animator* ModuleAnimation::animator(uint64_t owner)
{
    return Modules::Animation::ownerAnimator(owner);
}

const SVAnimatorService* ModuleAnimation::animators()
{
    return &animatorTable;
}

} // namespace Solvarin
