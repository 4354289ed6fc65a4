/*
 * Answers the editor's questions about animation on an entity and applies its edits, with JSON
 * dictionaries going in and out. Each bridge method hands a lambda to performSyncObject or
 * performSyncBool; inside it a uuid is resolved to an Animator or to skinned renderers in the
 * active scene, then read or changed. The lambdas capture arguments by reference, so they must
 * finish before the call returns. Incoming JSON passes through tolerant readers that replace
 * missing or mistyped values, while outgoing JSON uses matching key names. Clip and state numbers
 * are positions in vectors, so adding or removing clips must keep the animator's indices in step.
 */
#include "Bridge/SolvarinEngineBridge.h"

#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Assets/AssetDatabase.h"
#include "Assets/AssetRecord.h"
#include "Host/ActiveScene.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/SceneCommands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace Solvarin {

namespace {

using nlohmann::json;

// Null when there is no active scene, when the uuid is empty, or when the lookup finds nothing, so
// callers test one pointer for these cases.
Entity* animEntityByUUID(const std::string& uuid)
{
    Scene* scene = activeScene();
    return scene && !uuid.empty() ? SceneCommands::getEntityByUUID(scene, uuid) : nullptr;
}

// Looks at the named entity alone and does not climb to its parents, unlike animAnimatorUpChain.
// For a skinned child of a rig this gives null even though the rig has an animator; callers must
// pass the uuid of the animator's own entity.
Animator* GetAnimatorByUUID(const std::string& uuid)
{
    Entity* entity = animEntityByUUID(uuid);
    return entity ? entity->getComponent<Animator>() : nullptr;
}

// Takes the first renderer collected, so when there are several the result depends on the order in
// which CollectSkinnedTargets fills the vector.
SkinnedMeshRenderer* FindSkinnedInHierarchy(Entity* entity, const Animator* animator)
{
    std::vector<SkinnedMeshRenderer*> found;
    CollectSkinnedTargets(entity, animator, found);
    return found.empty() ? nullptr : found.front();
}

void CollectSkinnedInHierarchy(Entity* entity, const Animator* animator, std::vector<SkinnedMeshRenderer*>& list)
{
    CollectSkinnedTargets(entity, animator, list);
}

/// The entity's own animator, else the first one up its parent chain; null for a null entity.
Animator* animAnimatorUpChain(Entity* entity)
{
    for (Entity* at = entity; at; at = at->getParent())
        if (Animator* animator = at->getComponent<Animator>())
            return animator;
    return nullptr;
}

// Picks one renderer, preferring the one on the named entity itself and searching from the
// animator's entity only when it has none. ResolveAnimatorAndSkinnedTargets has the opposite
// preference, so on a rig with several skinned meshes the two may settle on different renderers,
// and a clip index from one need not fit the other. The animator may be set even when the result
// is false, and may be null when it is true.
bool ResolveAnimatorAndSkinned(const std::string& uuid, Animator*& animator, SkinnedMeshRenderer*& renderer)
{
    animator = nullptr;
    renderer = nullptr;
    Entity* entity = animEntityByUUID(uuid);
    if (!entity)
        return false;
    animator = animAnimatorUpChain(entity);
    renderer = entity->getComponent<SkinnedMeshRenderer>();
    if (!renderer)
        renderer = animator ? FindSkinnedInHierarchy(animator->getEntity(), animator)
                            : FindSkinnedInHierarchy(entity, nullptr);
    return renderer != nullptr;
}

// Gathers the renderers an edit should reach, starting at the animator's entity when the chain has
// one and at the named entity otherwise. `primary` is the front of that list, not necessarily the
// renderer on the named entity. The outputs are cleared first, so a failed lookup leaves no
// pointers from an earlier call.
bool ResolveAnimatorAndSkinnedTargets(const std::string& uuid, Animator*& animator, SkinnedMeshRenderer*& primary,
    std::vector<SkinnedMeshRenderer*>& list)
{
    list.clear();
    animator = nullptr;
    primary = nullptr;
    Entity* entity = animEntityByUUID(uuid);
    if (!entity)
        return false;
    animator = animAnimatorUpChain(entity);
    if (animator)
        CollectSkinnedInHierarchy(animator->getEntity(), animator, list);
    else
        CollectSkinnedInHierarchy(entity, nullptr, list);
    // The entity's own renderer is a fallback for an empty collection only; adding it
    // unconditionally could list it twice and apply edits to it twice.
    if (list.empty())
        if (SkinnedMeshRenderer* own = entity->getComponent<SkinnedMeshRenderer>())
            list.push_back(own);
    primary = list.empty() ? nullptr : list.front();
    return primary != nullptr;
}

// --- Reading dictionary entries: a missing key or one of another kind reads 0, false or "". ---------------

bool animHasNumber(const json& entry, const char* key)
{
    const auto it = entry.find(key);
    return it != entry.end() && (it->is_number() || it->is_boolean());
}

// true reads as 1 and false as 0. A number is returned as it stands, including NaN or infinity, so
// callers that store the result must check it themselves or go through animFloat.
double animNumber(const json& entry, const char* key, double fallback = 0.0)
{
    const auto it = entry.find(key);
    if (it == entry.end())
        return fallback;
    if (it->is_boolean())
        return it->get<bool>() ? 1.0 : 0.0;
    if (!it->is_number())
        return fallback;
    return it->get<double>();
}

/// A float that never carries a non-finite value into the engine: `fallback` instead.
float animFloat(const json& entry, const char* key, float fallback = 0.0f)
{
    // The range test comes before the cast because converting a double beyond the float range is
    // undefined. A value of 1e300 is finite as a double yet still gives the fallback, not the
    // largest float.
    const double value = animNumber(entry, key, fallback);
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
        return fallback;
    return static_cast<float>(value);
}

// Integers saturate instead of wrapping, and fractions are cut toward zero: 3000000000 gives
// 2147483647, 2.9 gives 2 and -2.9 gives -2. NaN and infinity give the fallback rather than a
// limit.
int32_t animInt(const json& entry, const char* key, int32_t fallback = 0)
{
    const auto it = entry.find(key);
    if (it == entry.end())
        return fallback;
    if (it->is_number_integer()) {
        // Unsigned values are handled apart because a uint64 above the int64 range would turn
        // negative if read as signed, and would then clamp to the wrong end.
        if (it->is_number_unsigned())
            return static_cast<int32_t>(std::min<uint64_t>(it->get<uint64_t>(), INT32_MAX));
        return static_cast<int32_t>(std::clamp<int64_t>(it->get<int64_t>(), INT32_MIN, INT32_MAX));
    }
    const double value = animNumber(entry, key, fallback);
    if (!std::isfinite(value))
        return fallback;
    // Clamping is done in double, before the cast, since casting an out-of-range double to int32_t
    // is undefined. Both limits are exactly representable as doubles.
    return static_cast<int32_t>(std::clamp(std::trunc(value), double(INT32_MIN), double(INT32_MAX)));
}

// Any nonzero number is true, so 0.5 gives true although animInt would read it as 0. Strings are
// not interpreted: "true" gives the fallback.
bool animBool(const json& entry, const char* key, bool fallback = false)
{
    const auto it = entry.find(key);
    if (it == entry.end())
        return fallback;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number())
        return it->get<double>() != 0.0;
    return fallback;
}

std::string animText(const json& entry, const char* key)
{
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// --- Names --------------------------------------------------------------------------------------------------

const char* parameterTypeName(AnimatorParameterType type)
{
    switch (type) {
    case AnimatorParameterType::Int: return "Int";
    case AnimatorParameterType::Bool: return "Bool";
    case AnimatorParameterType::Trigger: return "Trigger";
    default: return "Float";
    }
}

// The match is exact and case-sensitive, and anything unknown, including an empty string, becomes
// Float. This pairs with parameterTypeName, which also falls back to "Float".
AnimatorParameterType parameterTypeFromName(const std::string& name)
{
    if (name == "Int")
        return AnimatorParameterType::Int;
    if (name == "Bool")
        return AnimatorParameterType::Bool;
    if (name == "Trigger")
        return AnimatorParameterType::Trigger;
    return AnimatorParameterType::Float;
}

// An entry's position is the numeric value of the matching AnimatorConditionOp: "Less" at position
// 3 is cast to the operator with value 3, and back. The order must therefore follow the enum, and
// a new operator also needs the bounds in the two functions below raised.
constexpr const char* kConditionOpNames[]
    = {"IfTrue", "IfFalse", "Greater", "Less", "GreaterEqual", "LessEqual", "Equal", "NotEqual"};

const char* conditionOpName(AnimatorConditionOp op)
{
    const auto code = static_cast<uint8_t>(op);
    // Values outside 1 to 7 share the first name, which covers both the legitimate 0 and anything
    // out of range, so the array is never read past its end.
    return code >= 1 && code <= 7 ? kConditionOpNames[code] : kConditionOpNames[0];
}

AnimatorConditionOp conditionOpFromName(const std::string& name)
{
    for (uint8_t code = 0; code < 8; ++code)
        if (name == kConditionOpNames[code])
            return static_cast<AnimatorConditionOp>(code);
    return AnimatorConditionOp::IfTrue;
}

// `index` must be below clips.size(); it is not checked here. A null or unnamed clip still gets a
// label, such as "Clip 3" for index 3, so lists built from this keep one row per slot.
std::string clipName(const std::vector<std::shared_ptr<AnimationClip>>& clips, size_t index)
{
    const auto& clip = clips[index];
    return clip && !clip->name.empty() ? clip->name : "Clip " + std::to_string(index);
}

// "Models/Hero/run.fbx" shows as "run.fbx". A path ending in a slash has nothing after it, so the
// whole path is shown instead of a blank. Only forward slashes split.
std::string sourceDisplayName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    return last.empty() ? path : last;
}

// --- Events ------------------------------------------------------------------------------------------------

json eventDictionary(const AnimationEvent& event)
{
    return {{"time", event.time}, {"name", event.name}, {"eventType", event.eventType},
        {"eventTag", event.eventTag}, {"payload", event.payload}, {"volume", event.volume},
        {"pitchMin", event.pitchMin}, {"pitchMax", event.pitchMax}, {"spatial", event.spatial}};
}

json eventArray(const std::vector<AnimationEvent>& events)
{
    json list = json::array();
    for (const AnimationEvent& event : events)
        list.push_back(eventDictionary(event));
    return list;
}

/// The event an entry describes, or nothing for an entry that is no dictionary or has no name.
std::optional<AnimationEvent> eventFromEntry(const json& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    AnimationEvent event;
    event.name = animText(entry, "name");
    if (event.name.empty())
        return std::nullopt;
    // Time falls back to 0, whereas volume and both pitch bounds fall back to 1 and spatial to
    // true, so an entry holding just a name is heard at unchanged level and pitch if it is a
    // sound.
    event.time = animFloat(entry, "time");
    event.eventType = animText(entry, "eventType");
    event.eventTag = animText(entry, "eventTag");
    event.payload = animText(entry, "payload");
    event.volume = animFloat(entry, "volume", 1.0f);
    event.pitchMin = animFloat(entry, "pitchMin", 1.0f);
    event.pitchMax = animFloat(entry, "pitchMax", 1.0f);
    event.spatial = animBool(entry, "spatial", true);
    // The defaults depend on fields already read. An entry with name "Step" and payload "step.wav"
    // but no tag or type becomes tag "Step", type "audio"; without the payload its type stays
    // empty.
    if (event.eventTag.empty())
        event.eventTag = event.name;
    if (event.eventType.empty() && !event.payload.empty())
        event.eventType = "audio";
    return event;
}

// --- Graph lists ---------------------------------------------------------------------------------------------

/// The list under `key` when every element is a dictionary; nothing (the list stays as it was) otherwise.
const json* dictionaryList(const json& graph, const char* key)
{
    // The pointer returned refers into `graph`, so it is usable only while that document lives
    // unchanged. An empty array passes the test and is a real list, which lets a caller clear a
    // section; a single element that is no dictionary rejects the list as a whole.
    const auto it = graph.find(key);
    if (it == graph.end() || !it->is_array())
        return nullptr;
    for (const json& entry : *it)
        if (!entry.is_object())
            return nullptr;
    return &*it;
}

// Entries without a name are dropped, so the result can be shorter than the list. Values for all
// three kinds are read whatever the type says, and triggers start unset, so loading a graph does
// not arm one.
std::vector<AnimatorParameter> parametersFromList(const json& list)
{
    std::vector<AnimatorParameter> parameters;
    for (const json& entry : list) {
        AnimatorParameter parameter;
        parameter.name = animText(entry, "name");
        if (parameter.name.empty())
            continue;
        parameter.type = parameterTypeFromName(animText(entry, "type"));
        parameter.floatValue = animFloat(entry, "float");
        parameter.intValue = animInt(entry, "int");
        parameter.boolValue = animBool(entry, "bool");
        parameter.triggerSet = false;
        parameters.push_back(std::move(parameter));
    }
    return parameters;
}

// Each entry yields a tree, even without a name, because states refer to trees by number and
// dropping one would shift those after it. Inside a tree, motions that are no dictionaries are
// skipped.
std::vector<AnimatorBlendTree> blendTreesFromList(const json& list)
{
    std::vector<AnimatorBlendTree> trees;
    trees.reserve(list.size());
    for (const json& entry : list) {
        AnimatorBlendTree tree;
        tree.name = animText(entry, "name");
        tree.parameter = animText(entry, "parameter");
        if (const auto motions = entry.find("motions"); motions != entry.end() && motions->is_array())
            for (const json& motion : *motions)
                if (motion.is_object())
                    tree.motions.push_back({animInt(motion, "clipIndex"), animFloat(motion, "threshold")});
        trees.push_back(std::move(tree));
    }
    return trees;
}

// Positions are preserved, since transitions and the current state index name states by number.
// Missing fields read as zero, not as a useful default: without "speed" a state gets speed 0, and
// without "clipIndex" it gets clip 0, not -1. Senders should pass complete entries like those
// graphDictionary writes.
std::vector<AnimatorState> statesFromList(const json& list)
{
    std::vector<AnimatorState> states;
    states.reserve(list.size());
    for (const json& entry : list) {
        AnimatorState state;
        state.name = animText(entry, "name");
        state.type = animText(entry, "type") == "BlendTree" ? AnimatorState::BlendTreeState : AnimatorState::ClipState;
        state.clipIndex = animInt(entry, "clipIndex");
        state.blendTree = animInt(entry, "blendTree");
        state.speed = animFloat(entry, "speed");
        state.loop = animBool(entry, "loop");
        states.push_back(std::move(state));
    }
    return states;
}

std::vector<AnimatorTransition> transitionsFromList(const json& list)
{
    std::vector<AnimatorTransition> transitions;
    transitions.reserve(list.size());
    for (const json& entry : list) {
        AnimatorTransition transition;
        transition.from = animInt(entry, "from");
        transition.to = animInt(entry, "to");
        transition.duration = animFloat(entry, "duration");
        transition.hasExitTime = animBool(entry, "hasExitTime");
        transition.exitTime = animFloat(entry, "exitTime");
        transition.fixedDuration = animBool(entry, "fixedDuration");
        // A condition that is no dictionary or names no parameter is left out by itself; the
        // transition and its remaining conditions are kept.
        if (const auto conditions = entry.find("conditions"); conditions != entry.end() && conditions->is_array())
            for (const json& item : *conditions) {
                if (!item.is_object())
                    continue;
                AnimatorCondition condition;
                condition.parameter = animText(item, "parameter");
                if (condition.parameter.empty())
                    continue;
                condition.op = conditionOpFromName(animText(item, "op"));
                condition.threshold = animFloat(item, "threshold");
                condition.intThreshold = animInt(item, "intThreshold");
                condition.boolThreshold = animBool(item, "boolThreshold");
                transition.conditions.push_back(std::move(condition));
            }
        transitions.push_back(std::move(transition));
    }
    return transitions;
}

// Writes the keys that the four FromList functions read, so a graph can be fetched, edited and
// sent back. A key renamed here must be renamed there, or it silently reads as 0, false or empty.
// Two things do not make the round trip: a trigger's set flag is not written, and a tree's "type"
// is written but not read.
json graphDictionary(const Animator& animator)
{
    json parameters = json::array();
    for (const AnimatorParameter& parameter : animator.parameters)
        parameters.push_back({{"name", parameter.name}, {"type", parameterTypeName(parameter.type)},
            {"float", parameter.floatValue}, {"int", parameter.intValue}, {"bool", parameter.boolValue}});
    json states = json::array();
    for (const AnimatorState& state : animator.states)
        states.push_back({{"name", state.name},
            {"type", state.type == AnimatorState::BlendTreeState ? "BlendTree" : "Clip"},
            {"clipIndex", state.clipIndex}, {"blendTree", state.blendTree}, {"speed", state.speed},
            {"loop", state.loop}});
    json trees = json::array();
    for (const AnimatorBlendTree& tree : animator.blendTrees) {
        json motions = json::array();
        for (const AnimatorBlendMotion& motion : tree.motions)
            motions.push_back({{"clipIndex", motion.clipIndex}, {"threshold", motion.threshold}});
        trees.push_back(
            {{"name", tree.name}, {"type", "Blend1D"}, {"parameter", tree.parameter}, {"motions", std::move(motions)}});
    }
    json transitions = json::array();
    for (const AnimatorTransition& transition : animator.transitions) {
        json conditions = json::array();
        for (const AnimatorCondition& condition : transition.conditions)
            conditions.push_back({{"parameter", condition.parameter}, {"op", conditionOpName(condition.op)},
                {"threshold", condition.threshold}, {"intThreshold", condition.intThreshold},
                {"boolThreshold", condition.boolThreshold}});
        transitions.push_back({{"from", transition.from}, {"to", transition.to}, {"duration", transition.duration},
            {"hasExitTime", transition.hasExitTime}, {"exitTime", transition.exitTime},
            {"fixedDuration", transition.fixedDuration}, {"conditions", std::move(conditions)}});
    }
    return {{"parameters", std::move(parameters)}, {"states", std::move(states)}, {"blendTrees", std::move(trees)},
        {"transitions", std::move(transitions)}};
}

} // namespace

// --- Skinned mesh playback ------------------------------------------------------------------------------------

nlohmann::json SolvarinEngineBridge::getSkinnedMeshInfo(const std::string& uuid)
{
    return performSyncObject([&]() -> json {
        Animator* animator = nullptr;
        SkinnedMeshRenderer* primary = nullptr;
        std::vector<SkinnedMeshRenderer*> list;
        if (!ResolveAnimatorAndSkinnedTargets(uuid, animator, primary, list))
            return json::object();
        json clips = json::array();
        for (size_t i = 0; i < primary->clips.size(); ++i)
            clips.push_back(clipName(primary->clips, i));
        const int32_t active = primary->clipIndex;
        // The active index may be negative or stale, and its slot may hold a null clip, so all
        // three are tested before the duration is asked for. The index itself is still reported as
        // it is, with duration 0.
        const bool inList = active >= 0 && size_t(active) < primary->clips.size() && primary->clips[active];
        json sources = json::array();
        for (size_t i = 0; i < primary->animationSources.size(); ++i) {
            const AnimationClipSource& source = primary->animationSources[i];
            sources.push_back({{"index", i}, {"name", sourceDisplayName(source.path)}, {"path", source.path},
                {"guid", source.guid}, {"clipCount", source.clips.size()}});
        }
        json info = {{"clips", std::move(clips)}, {"clipIndex", active}, {"playing", primary->playing},
            {"looping", primary->looping}, {"speed", primary->speed}, {"time", primary->time},
            {"duration", inList ? primary->clips[active]->getDurationSeconds() : 0.0f},
            {"clipSources", std::move(sources)}};
        if (animator) {
            json states = json::array();
            for (size_t i = 0; i < animator->states.size(); ++i)
                states.push_back(
                    animator->states[i].name.empty() ? "State " + std::to_string(i) : animator->states[i].name);
            json parameters = json::array();
            for (const AnimatorParameter& parameter : animator->parameters)
                parameters.push_back({{"name", parameter.name}, {"type", parameterTypeName(parameter.type)},
                    {"float", parameter.floatValue}, {"int", parameter.intValue}, {"bool", parameter.boolValue},
                    {"trigger", parameter.triggerSet}});
            info["states"] = std::move(states);
            // The inspector's animator operations name this entity, so they reach the animator shown here.
            info["animatorEntity"] = animator->getEntity() ? animator->getEntity()->getUUIDString() : uuid;
            info["stateIndex"] = animator->stateIndex;
            info["blendDuration"] = animator->blendDuration;
            info["rootMotionEnabled"] = animator->rootMotion.enabled;
            info["rootMotionPosition"] = animator->rootMotion.applyPosition;
            info["rootMotionRotation"] = animator->rootMotion.applyRotation;
            info["parameters"] = std::move(parameters);
        } else {
            // With no animator the root motion flags come from the primary renderer, and keys such
            // as "states", "parameters" and "stateIndex" are absent, not empty. A reader can tell
            // the two cases apart by that.
            info["rootMotionEnabled"] = primary->rootMotionEnabled;
            info["rootMotionPosition"] = primary->rootMotionPosition;
            info["rootMotionRotation"] = primary->rootMotionRotation;
        }
        return info;
    });
}

bool SolvarinEngineBridge::setSkinnedMeshInfo(const std::string& uuid, const nlohmann::json& info)
{
    return performSyncBool([&] {
        markSceneDirty();
        Animator* animator = nullptr;
        SkinnedMeshRenderer* primary = nullptr;
        std::vector<SkinnedMeshRenderer*> list;
        if (!info.is_object() || !ResolveAnimatorAndSkinnedTargets(uuid, animator, primary, list))
            return false;
        // A blend time must be finite to count as given. A negative one counts and becomes 0, so
        // -0.5 asks for an immediate change, while a missing one leaves the animator's default in
        // use below.
        const bool hasBlend = animHasNumber(info, "blendDuration")
            && std::isfinite(animNumber(info, "blendDuration"));
        const float blend = std::max(animFloat(info, "blendDuration"), 0.0f);
        bool stateSet = false;
        if (animator) {
            if (hasBlend)
                animator->setDefaultBlendDuration(blend);
            if (animHasNumber(info, "stateIndex")) {
                animator->setCurrentStateIndex(
                    animInt(info, "stateIndex"), hasBlend ? blend : animator->blendDuration, true);
                stateSet = true;
            }
        }
        // A state index that was applied takes precedence, and "clipIndex" is then ignored.
        // Without an animator the state index has no effect and the clip index is used even if
        // both were sent.
        if (!stateSet && animHasNumber(info, "clipIndex")) {
            const int32_t index = animInt(info, "clipIndex");
            for (SkinnedMeshRenderer* renderer : list)
                renderer->setActiveClipIndex(index);
        }
        // Runs after the clip or state change, so values sent in the same dictionary have the last
        // word on these fields. Absent keys leave a renderer's field alone; a negative speed or
        // time is stored as 0.
        for (SkinnedMeshRenderer* renderer : list) {
            if (animHasNumber(info, "playing"))
                renderer->playing = animBool(info, "playing");
            if (animHasNumber(info, "looping"))
                renderer->looping = animBool(info, "looping");
            // A non-finite speed or time is refused: it would stop or break the playback clock.
            if (animHasNumber(info, "speed") && std::isfinite(animNumber(info, "speed")))
                renderer->speed = std::max(animFloat(info, "speed"), 0.0f);
            if (animHasNumber(info, "time") && std::isfinite(animNumber(info, "time")))
                renderer->time = std::max(animFloat(info, "time"), 0.0f);
        }
        return true;
    });
}

// --- Clip sources, parameters and root motion ------------------------------------------------------------------

bool SolvarinEngineBridge::addAnimationSource(const std::string& uuid, const std::string& path)
{
    return performSyncBool([&] {
        if (path.empty())
            return false;
        Animator* animator = nullptr;
        SkinnedMeshRenderer* primary = nullptr;
        std::vector<SkinnedMeshRenderer*> list;
        if (!ResolveAnimatorAndSkinnedTargets(uuid, animator, primary, list))
            return false;
        AssetDatabase& assets = AssetDatabase::getInstance();
        const std::string guid = assets.registerAsset(path, "model");
        ModelImportSettings settings;
        AssetRecord record;
        // The record is looked up by guid first and by path if that fails. With no record, or one
        // of another type, the default-constructed import settings are used.
        bool found = !guid.empty() && assets.getRecordForGuid(guid, record);
        if (!found)
            found = assets.getRecordForPath(path, record);
        if (found && record.type == "model")
            settings = record.model;
        // Taken before the import so that the new clips can be told from the old ones by position
        // afterwards.
        const size_t before = primary->clips.size();
        bool added = false;
        for (SkinnedMeshRenderer* renderer : list) {
            // Clips are imported anew for each renderer because they are matched to its own
            // skeleton. One without a skeleton, or for which the import yields nothing, is passed
            // over, and the call succeeds if at least one renderer took the source.
            if (!renderer->skeleton)
                continue;
            auto clips = SceneCommands::importAnimationClipsForSkeleton(path, *renderer->skeleton, settings);
            if (clips.empty())
                continue;
            renderer->addAnimationClipSource({path, guid, std::move(clips)});
            added = true;
        }
        if (added && animator) {
            std::vector<AnimatorState> states = animator->states;
            // Each clip the primary gained becomes a looping state at normal speed. With 3 clips
            // before and 2 imported, the new states get clip indices 3 and 4. They go at the end,
            // so existing state numbers stay valid, and if only other renderers gained clips no
            // state is added.
            for (size_t i = before; i < primary->clips.size(); ++i) {
                AnimatorState state;
                state.name = clipName(primary->clips, i);
                state.clipIndex = static_cast<int32_t>(i);
                state.speed = 1.0f;
                state.loop = true;
                state.type = AnimatorState::ClipState;
                state.blendTree = -1;
                states.push_back(std::move(state));
            }
            animator->setStates(states);
        }
        return added;
    });
}

bool SolvarinEngineBridge::removeAnimationSource(const std::string& uuid, int32_t index)
{
    return performSyncBool([&] {
        Animator* animator = nullptr;
        SkinnedMeshRenderer* primary = nullptr;
        std::vector<SkinnedMeshRenderer*> list;
        if (!ResolveAnimatorAndSkinnedTargets(uuid, animator, primary, list) || index < 0
            || size_t(index) >= primary->animationSources.size())
            return false;
        // The removed source occupies one run of the clip list: the renderer's own clips come
        // first, then each source's clips in order. With 2 own clips and sources of 3 and 4 clips,
        // removing source 1 gives first = 2 + 3 = 5 and count = 4. Both must be worked out before
        // the removal below changes those lists.
        int32_t first = static_cast<int32_t>(primary->animationClips.size());
        for (int32_t i = 0; i < index; ++i)
            first += static_cast<int32_t>(primary->animationSources[i].clips.size());
        const int32_t count = static_cast<int32_t>(primary->animationSources[index].clips.size());
        bool removed = false;
        // The call stands left of `||` on purpose: the other way round, the first success would
        // short-circuit and the remaining renderers would keep the source.
        for (SkinnedMeshRenderer* renderer : list)
            removed = renderer->removeAnimationClipSource(size_t(index)) || removed;
        if (count < 1 || !animator || !removed)
            return removed;
        // Clips in the removed run become -1, later ones move down and earlier ones stay. With
        // first = 5 and count = 4, clip 6 gives -1, clip 9 gives 5 and clip 1 stays 1.
        const auto remap = [&](int32_t clip) {
            return clip >= first && clip < first + count ? -1 : clip >= first + count ? clip - count : clip;
        };
        std::vector<AnimatorState> states = animator->states;
        // A state whose clip is gone stays in the list with clip -1, so the numbers used by
        // transitions do not shift.
        for (AnimatorState& state : states)
            state.clipIndex = remap(state.clipIndex);
        animator->setStates(states);
        for (AnimatorBlendTree& tree : animator->blendTrees) {
            std::vector<AnimatorBlendMotion> kept;
            // Unlike states, motions that used a removed clip are dropped from their tree; the
            // survivors only need their index moved.
            for (AnimatorBlendMotion motion : tree.motions)
                if (motion.clipIndex < first || motion.clipIndex >= first + count) {
                    motion.clipIndex = remap(motion.clipIndex);
                    kept.push_back(motion);
                }
            tree.motions = std::move(kept);
        }
        // The trees were changed in place, not through a setter, so the animator has to be told
        // that its definition changed.
        animator->invalidateDefinition();
        return true;
    });
}

bool SolvarinEngineBridge::setAnimatorParameter(
    const std::string& uuid, const std::string& name, const std::string& typeName, const nlohmann::json& value)
{
    return performSyncBool([&] {
        markSceneDirty();
        Animator* animator = GetAnimatorByUUID(uuid);
        if (!animator || name.empty())
            return false;
        const AnimatorParameterType type = parameterTypeFromName(typeName);
        // Wraps the bare value under a key so that the same readers can check and convert it as
        // for dictionary entries.
        const json holder = {{"v", value}};
        // A value that is no number, or a non-finite float, is refused before anything changes.
        if (!animHasNumber(holder, "v"))
            return false;
        if (type == AnimatorParameterType::Float && !std::isfinite(animNumber(holder, "v")))
            return false;
        std::vector<AnimatorParameter> parameters = animator->parameters;
        auto it = std::find_if(parameters.begin(), parameters.end(),
            [&](const AnimatorParameter& parameter) { return parameter.name == name; });
        // An unknown name is not an error: the parameter is created at the end of the list. `it`
        // has to be set again because push_back may move the vector's storage.
        if (it == parameters.end()) {
            AnimatorParameter parameter;
            parameter.name = name;
            parameters.push_back(parameter);
            it = parameters.end() - 1;
        }
        // An existing parameter takes on the type passed in, and only the field for that type is
        // written; the others keep their values. Sending 2.7 as "Int" stores 2, and a misspelt
        // type name turns the parameter into a Float.
        it->type = type;
        switch (type) {
        case AnimatorParameterType::Int: it->intValue = animInt(holder, "v"); break;
        case AnimatorParameterType::Bool: it->boolValue = animBool(holder, "v"); break;
        case AnimatorParameterType::Trigger: it->triggerSet = animBool(holder, "v"); break;
        default: it->floatValue = animFloat(holder, "v"); break;
        }
        animator->parameters = std::move(parameters);
        animator->invalidateDefinition();
        return true;
    });
}

bool SolvarinEngineBridge::fireAnimatorTrigger(const std::string& uuid, const std::string& name)
{
    return performSyncBool([&] {
        Animator* animator = GetAnimatorByUUID(uuid);
        // False covers both an entity without its own animator and a trigger that setTrigger did
        // not accept.
        return animator && animator->setTrigger(name);
    });
}

bool SolvarinEngineBridge::setAnimatorRootMotion(
    const std::string& uuid, bool enabled, bool applyPosition, bool applyRotation)
{
    return performSyncBool([&] {
        markSceneDirty();
        // Only an animator on the entity itself is considered. For a mesh below a rig the flags go
        // to the renderers instead, so to change the rig's setting pass the "animatorEntity"
        // reported by getSkinnedMeshInfo.
        if (Animator* animator = GetAnimatorByUUID(uuid)) {
            animator->rootMotion = {enabled, applyPosition, applyRotation};
            return true;
        }
        Entity* entity = animEntityByUUID(uuid);
        if (!entity)
            return false;
        std::vector<SkinnedMeshRenderer*> list;
        CollectSkinnedInHierarchy(entity, nullptr, list);
        for (SkinnedMeshRenderer* renderer : list) {
            renderer->rootMotionEnabled = enabled;
            renderer->rootMotionPosition = applyPosition;
            renderer->rootMotionRotation = applyRotation;
            renderer->rootMotionSampled = false;
        }
        return !list.empty();
    });
}

// --- Animator graph ------------------------------------------------------------------------------------------

nlohmann::json SolvarinEngineBridge::getAnimatorGraph(const std::string& uuid)
{
    return performSyncObject([&]() -> json {
        const Animator* animator = animAnimatorUpChain(animEntityByUUID(uuid));
        return animator ? graphDictionary(*animator) : json::object();
    });
}

bool SolvarinEngineBridge::setAnimatorGraph(const std::string& uuid, const nlohmann::json& graph)
{
    return performSyncBool([&] {
        markSceneDirty();
        // The rig's animator, as the animation document names rigs by their skinned entity.
        Animator* animator = animAnimatorUpChain(animEntityByUUID(uuid));
        if (!animator || !graph.is_object())
            return false;
        // Each section is replaced on its own: one that is missing or malformed leaves the current
        // data, and the call still returns true. Sending only "transitions" keeps parameters,
        // trees and states, while "states" as an empty array clears the states. Parameters and
        // trees go in first, so they are in place when setStates runs.
        if (const json* list = dictionaryList(graph, "parameters")) {
            animator->parameters = parametersFromList(*list);
            animator->invalidateDefinition();
        }
        if (const json* list = dictionaryList(graph, "blendTrees")) {
            animator->blendTrees = blendTreesFromList(*list);
            animator->invalidateDefinition();
        }
        if (const json* list = dictionaryList(graph, "states"))
            animator->setStates(statesFromList(*list));
        if (const json* list = dictionaryList(graph, "transitions")) {
            animator->transitions = transitionsFromList(*list);
            animator->invalidateDefinition();
        }
        return true;
    });
}

// --- Events, clips and skeleton --------------------------------------------------------------------------------

nlohmann::json SolvarinEngineBridge::getAnimationEvents(const std::string& uuid, int32_t clipIndex)
{
    json answer = performSyncObject([&]() -> json {
        Animator* animator = nullptr;
        SkinnedMeshRenderer* renderer = nullptr;
        // The index counts within the single renderer chosen by ResolveAnimatorAndSkinned, the
        // same numbering getAnimationClipsInfo reports. A bad index or a null clip gives an empty
        // list, the same answer as a clip without events.
        if (!ResolveAnimatorAndSkinned(uuid, animator, renderer) || clipIndex < 0
            || size_t(clipIndex) >= renderer->clips.size() || !renderer->clips[clipIndex])
            return json::array();
        return eventArray(renderer->clips[clipIndex]->events);
    });
    // Guarantees callers an array even if performSyncObject hands back something else, such as an
    // object.
    return answer.is_array() ? answer : json::array();
}

bool SolvarinEngineBridge::setAnimationEvents(const std::string& uuid, int32_t clipIndex, const nlohmann::json& events)
{
    return performSyncBool([&] {
        markSceneDirty();
        Animator* animator = nullptr;
        SkinnedMeshRenderer* renderer = nullptr;
        if (!ResolveAnimatorAndSkinned(uuid, animator, renderer) || clipIndex < 0
            || size_t(clipIndex) >= renderer->clips.size() || !renderer->clips[clipIndex])
            return false;
        // The clip is held by shared pointer and edited in place, so anything else holding the
        // same clip sees the new events too.
        AnimationClip& clip = *renderer->clips[clipIndex];
        // This replaces the events, it does not merge them. Nameless entries are skipped without
        // failing the call, and a value that is no array leaves the clip with no events and still
        // returns true.
        clip.events.clear();
        if (events.is_array())
            for (const json& entry : events)
                if (auto event = eventFromEntry(entry))
                    clip.addEvent(*event);
        return true;
    });
}

nlohmann::json SolvarinEngineBridge::pollAnimatorEvents(const std::string& uuid)
{
    json answer = performSyncObject([&]() -> json {
        // Does not climb the parent chain, so a caller that knows only the skinned entity should
        // first get the right uuid from rigAnimatorEntityUUID.
        Animator* animator = GetAnimatorByUUID(uuid);
        return animator ? eventArray(animator->takePendingEvents()) : json::array();
    });
    return answer.is_array() ? answer : json::array();
}

// Turns the uuid of an entity within a rig into that of the nearest entity, itself or an ancestor,
// that carries an animator. The result is empty when there is none. It bridges to the methods that
// look only at the entity they are given.
std::string SolvarinEngineBridge::rigAnimatorEntityUUID(const std::string& uuid)
{
    const json answer = performSyncObject([&]() -> json {
        const Animator* animator = animAnimatorUpChain(animEntityByUUID(uuid));
        return animator && animator->getEntity() ? animator->getEntity()->getUUIDString() : std::string();
    });
    return answer.is_string() ? answer.get<std::string>() : std::string();
}

nlohmann::json SolvarinEngineBridge::getAnimationClipsInfo(const std::string& uuid)
{
    json answer = performSyncObject([&]() -> json {
        Animator* animator = nullptr;
        SkinnedMeshRenderer* renderer = nullptr;
        json clips = json::array();
        if (!ResolveAnimatorAndSkinned(uuid, animator, renderer))
            return clips;
        // Null slots are listed as well, with a made-up name and duration 0, so a row's index can
        // be passed straight to getAnimationEvents and setAnimationEvents.
        for (size_t i = 0; i < renderer->clips.size(); ++i) {
            const auto& clip = renderer->clips[i];
            clips.push_back({{"index", i}, {"name", clipName(renderer->clips, i)},
                {"duration", clip ? clip->getDurationSeconds() : 0.0f}});
        }
        return clips;
    });
    return answer.is_array() ? answer : json::array();
}

nlohmann::json SolvarinEngineBridge::getSkeletonInfo(const std::string& uuid)
{
    return performSyncObject([&]() -> json {
        Animator* animator = nullptr;
        SkinnedMeshRenderer* renderer = nullptr;
        // No renderer and a renderer without a skeleton both give an empty object, whereas a
        // skeleton with no bones gives an empty "bones" array plus its root index.
        if (!ResolveAnimatorAndSkinned(uuid, animator, renderer) || !renderer->skeleton)
            return json::object();
        json bones = json::array();
        const Skeleton& skeleton = *renderer->skeleton;
        for (size_t i = 0; i < skeleton.bones.size(); ++i)
            bones.push_back({{"index", i}, {"name", skeleton.bones[i].name}, {"parent", skeleton.bones[i].parentIndex}});
        return {{"bones", std::move(bones)}, {"rootIndex", skeleton.rootIndex}};
    });
}

} // namespace Solvarin
