/*
 * Turns an entity's Animator into the "Animator" entry of a components document and back. Writing
 * builds one object from the scalar settings, the non-empty state machine lists and the event
 * tracks, with small functions each making the JSON for one item. Reading adds the component, then
 * applies the settings, parameters, blend trees, states, transitions, event tracks and lastly the
 * current state, which needs the states to be in place. Enum values travel as names from two
 * tables shared by both directions. Nothing is rolled back on an exception, so whatever was
 * applied before it stays on the component.
 */
#include "Serialization/Records/AnimatorRecord.h"

#include "Core/Json/DocumentValues.h"

#include "Serialization/SceneRecordTable.h"
#include "Scene/Entity.h"
#include "Scene/Components/Animation/Animator.h"
#include "Serialization/Records/SkinnedMeshRecords.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>

namespace Solvarin {

using json = nlohmann::json;

namespace {

// Position is meaning in both tables: an enum's numeric value picks its name, and a name's index
// is cast back to the enum. Inserting or reordering entries without changing the enum alike would
// alter what existing documents mean.
constexpr const char* kParameterTypes[] = {"Float", "Int", "Bool", "Trigger"};
constexpr const char* kConditionOps[]
    = {"IfTrue", "IfFalse", "Greater", "Less", "GreaterEqual", "LessEqual", "Equal", "NotEqual"};

// N is deduced from the table, so the bounds check follows its length.
template<size_t N> const char* nameOf(const char* const (&names)[N], size_t value)
{
    // A value past the end is written as the first name: 4 in the four-entry parameter table gives
    // "Float".
    return value < N ? names[value] : names[0];
}

// Linear, case-sensitive search that inverts nameOf: "Less" in the condition table gives 3. The
// index is returned as uint8_t, so a table must not outgrow 256 names.
template<size_t N> uint8_t valueOf(const char* const (&names)[N], const std::string& name)
{
    for (size_t i = 0; i < N; ++i)
        if (name == names[i])
            return static_cast<uint8_t>(i);
    // An unknown name is not an error; it reads as entry 0, which is "Float" for a parameter and
    // "IfTrue" for a condition.
    return 0;
}

// --- writer ---------------------------------------------------------------------

json parameterRecord(const AnimatorParameter& p)
{
    return {{"name", p.name}, {"type", nameOf(kParameterTypes, size_t(p.type))},
        {"float", double(p.floatValue)}, {"int", p.intValue}, {"bool", p.boolValue}};
}

// Both clipIndex and blendTree are written whatever the state's type, so the one not in use also
// survives a round trip.
json stateRecord(const AnimatorState& s)
{
    return {{"name", s.name}, {"type", s.type == AnimatorState::BlendTreeState ? "BlendTree" : "Clip"},
        {"clipIndex", s.clipIndex}, {"blendTree", s.blendTree}, {"speed", double(s.speed)}, {"loop", s.loop}};
}

json blendTreeRecord(const AnimatorBlendTree& t)
{
    // Built before the object so it can be moved in; a tree without motions still gets an empty
    // "motions" array.
    json motions = json::array();
    for (const AnimatorBlendMotion& m : t.motions)
        motions.push_back({{"clipIndex", m.clipIndex}, {"threshold", double(m.threshold)}});
    return {
        {"name", t.name}, {"type", "Blend1D"}, {"parameter", t.parameter}, {"motions", std::move(motions)}};
}

json transitionRecord(const AnimatorTransition& t)
{
    json conditions = json::array();
    for (const AnimatorCondition& c : t.conditions)
        conditions.push_back({{"parameter", c.parameter}, {"op", nameOf(kConditionOps, size_t(c.op))},
            {"threshold", double(c.threshold)}, {"intThreshold", c.intThreshold},
            {"boolThreshold", c.boolThreshold}});
    return {{"from", t.from}, {"to", t.to}, {"duration", double(t.duration)}, {"hasExitTime", t.hasExitTime},
        {"exitTime", double(t.exitTime)}, {"fixedDuration", t.fixedDuration},
        {"conditions", std::move(conditions)}};
}

// Keeps the order of the items, which matters because "stateIndex" refers to a state by its
// position. An empty vector gives an empty array, not null.
template<typename T, typename F> json listRecord(const std::vector<T>& items, F&& record)
{
    json out = json::array();
    for (const T& item : items)
        out.push_back(record(item));
    return out;
}

// --- reader ---------------------------------------------------------------------

AnimatorParameter readParameter(const json& v)
{
    AnimatorParameter p;
    p.name = v.value("name", std::string());
    p.type
        = static_cast<AnimatorParameterType>(valueOf(kParameterTypes, v.value("type", std::string("Float"))));
    p.floatValue = DocumentValues::readConverted(v, "float", 0.0f);
    p.intValue = DocumentValues::readConverted(v, "int", 0);
    p.boolValue = v.value("bool", false);
    return p;
}

// Absent keys take the defaults given here, such as -1 for both indices. The plain `value` calls
// still throw when a key is present with the wrong kind, or when the item is not an object.
AnimatorState readState(const json& v)
{
    AnimatorState s;
    s.name = v.value("name", std::string());
    // Exactly "BlendTree" selects a blend tree state; other text falls back to a clip state.
    s.type = v.value("type", std::string("Clip")) == "BlendTree" ? AnimatorState::BlendTreeState
                                                                 : AnimatorState::ClipState;
    s.clipIndex = DocumentValues::readConverted(v, "clipIndex", -1);
    s.blendTree = DocumentValues::readConverted(v, "blendTree", -1);
    s.speed = DocumentValues::readConverted(v, "speed", 1.0f);
    s.loop = v.value("loop", true);
    return s;
}

AnimatorBlendTree readBlendTree(const json& v)
{
    AnimatorBlendTree t;
    t.name = v.value("name", std::string());
    // Read for its kind only: every tree is a one-dimensional blend.
    (void)v.value("type", std::string("Blend1D"));
    t.parameter = v.value("parameter", std::string());
    // A missing or non-array "motions" leaves the tree with no motions rather than failing the
    // read.
    if (const auto it = v.find("motions"); it != v.end() && it->is_array())
        for (const json& m : *it)
            t.motions.push_back({DocumentValues::readConverted(m, "clipIndex", -1),
                DocumentValues::readConverted(m, "threshold", 0.0f)});
    return t;
}

// The transition itself is always returned, even if none of its conditions survive, so callers see
// as many transitions as the document lists.
AnimatorTransition readTransition(const json& v)
{
    AnimatorTransition t;
    t.from = DocumentValues::readConverted(v, "from", -1);
    t.to = DocumentValues::readConverted(v, "to", -1);
    t.duration = DocumentValues::readConverted(v, "duration", 0.25f);
    t.hasExitTime = v.value("hasExitTime", false);
    t.exitTime = DocumentValues::readConverted(v, "exitTime", 0.9f);
    t.fixedDuration = v.value("fixedDuration", true);
    if (const auto it = v.find("conditions"); it != v.end() && it->is_array())
        for (const json& c : *it) {
            AnimatorCondition condition;
            condition.parameter = c.value("parameter", std::string());
            condition.op = static_cast<AnimatorConditionOp>(
                valueOf(kConditionOps, c.value("op", std::string("IfTrue"))));
            condition.threshold = DocumentValues::readConverted(c, "threshold", 0.0f);
            condition.intThreshold = DocumentValues::readConverted(c, "intThreshold", 0);
            condition.boolThreshold = c.value("boolThreshold", false);
            // A condition that names no parameter is dropped: of two conditions where one has an
            // empty "parameter", the transition keeps one.
            if (!condition.parameter.empty())
                t.conditions.push_back(std::move(condition));
        }
    return t;
}

/// The array under `key`, or null when absent or of another kind.
const json* arrayAt(const json& record, const char* key)
{
    // On a record that is not an object `find` gives the end iterator, so that case returns null
    // too. The pointer refers into `record` and must not outlive it.
    const auto it = record.find(key);
    return it != record.end() && it->is_array() ? &*it : nullptr;
}

// Stricter than the state machine readers: "time" and "name" go through `at`, which throws when
// they are absent. The remaining keys are optional and have defaults.
AnimationEvent readMarker(const json& v)
{
    AnimationEvent e;
    e.time = DocumentValues::requireFloat(v.at("time"), "An animation event time");
    e.name = v.at("name").get<std::string>();
    e.eventType = v.value("eventType", std::string());
    e.eventTag = v.value("eventTag", std::string());
    e.payload = v.value("payload", std::string());
    e.volume = DocumentValues::readConverted(v, "volume", 1.0f);
    e.pitchMin = DocumentValues::readConverted(v, "pitchMin", 1.0f);
    e.pitchMax = DocumentValues::readConverted(v, "pitchMax", 1.0f);
    e.spatial = v.value("spatial", true);
    return e;
}

// Checks and applies one track at a time. If the third track is invalid, the first two have
// already been set on the animator when the exception leaves.
void readEventTracks(Animator& animator, const json& tracks)
{
    if (!tracks.is_array() || tracks.size() > Animator::MaxEventTracks)
        throw std::runtime_error("Invalid Animator event tracks");
    // Clip numbers met so far in this document; it does not look at tracks the animator already
    // holds.
    std::set<int32_t> seen;
    for (const json& entry : tracks) {
        const auto clipValue = DocumentValues::requireConverted<int32_t>(entry.at("clip"));
        if (!clipValue)
            throw std::runtime_error("Invalid Animator event track");
        const int32_t clip = *clipValue;
        const json& markers = entry.at("markers");
        // `insert` reports false for a repeated clip, so two entries with "clip" 3 are refused
        // instead of the later one replacing the earlier. The size limit is tested before space is
        // reserved for the markers.
        if (!seen.insert(clip).second || !markers.is_array() || markers.size() > Animator::MaxEventMarkers)
            throw std::runtime_error("Invalid Animator event track");
        std::vector<AnimationEvent> list;
        list.reserve(markers.size());
        for (const json& marker : markers)
            list.push_back(readMarker(marker));
        // The animator has the last word on a marker list; its refusal becomes an exception.
        if (!animator.setEventTrack(clip, std::move(list)))
            throw std::runtime_error("Invalid Animator event markers");
    }
}

} // namespace

void WriteAnimatorRecord(Entity& entity, json& components)
{
    const auto* animator = entity.getComponent<Animator>();
    if (!animator)
        return;
    const Animator& a = *animator;
    json record
        = {{"stateIndex", a.stateIndex}, {"blendDuration", double(a.blendDuration)}, {"autoPlay", a.autoPlay},
            {"rootMotion",
                {{"enabled", a.rootMotion.enabled}, {"applyPosition", a.rootMotion.applyPosition},
                    {"applyRotation", a.rootMotion.applyRotation}}}};
    // Empty lists are left out altogether. On reading, an absent key leaves the component's list
    // as it is, whereas an empty array replaces it with an empty one.
    if (!a.parameters.empty())
        record["parameters"] = listRecord(a.parameters, parameterRecord);
    if (!a.states.empty())
        record["states"] = listRecord(a.states, stateRecord);
    if (!a.blendTrees.empty())
        record["blendTrees"] = listRecord(a.blendTrees, blendTreeRecord);
    if (!a.transitions.empty())
        record["transitions"] = listRecord(a.transitions, transitionRecord);
    if (!a.eventTracks.empty()) {
        json tracks = json::array();
        for (const auto& [clip, markers] : a.eventTracks)
            tracks.push_back({{"clip", clip}, {"markers", listRecord(markers, SerializeAnimationEvent)}});
        record["eventTracks"] = std::move(tracks);
    }
    components["Animator"] = std::move(record);
}

void ApplyAnimatorRecord(Entity& entity, const json& components)
{
    // A components value of another kind, like a missing "Animator" key, means there is nothing to
    // read, and no component is added.
    if (!components.is_object())
        return;
    const auto it = components.find("Animator");
    if (it == components.end())
        return;
    const json& record = *it;
    Animator& a = *entity.addComponent<Animator>();

    a.setDefaultBlendDuration(DocumentValues::readConverted(record, "blendDuration", a.blendDuration));
    a.autoPlay = DocumentValues::readConverted(record, "autoPlay", a.autoPlay);
    // Each flag falls back to its present value, so a partial "rootMotion" object changes just the
    // flags it names. A value that is not an object makes `value` throw.
    if (const auto rm = record.find("rootMotion"); rm != record.end()) {
        a.rootMotion.enabled = rm->value("enabled", a.rootMotion.enabled);
        a.rootMotion.applyPosition = rm->value("applyPosition", a.rootMotion.applyPosition);
        a.rootMotion.applyRotation = rm->value("applyRotation", a.rootMotion.applyRotation);
    }
    if (const json* list = arrayAt(record, "parameters")) {
        // Lists are built aside and then moved in, so an item that throws leaves the animator's
        // previous list whole.
        std::vector<AnimatorParameter> parameters;
        // Parameters without a name are skipped; the later ones move up to fill the gap.
        for (const json& v : *list)
            if (AnimatorParameter p = readParameter(v); !p.name.empty())
                parameters.push_back(std::move(p));
        a.parameters = std::move(parameters);
        // The lists assigned directly to the component are each followed by this call; states go
        // through `setStates` instead.
        a.invalidateDefinition();
    }
    if (const json* list = arrayAt(record, "blendTrees")) {
        std::vector<AnimatorBlendTree> trees;
        // Trees are kept even when nameless, so their positions match the document.
        for (const json& v : *list)
            trees.push_back(readBlendTree(v));
        a.blendTrees = std::move(trees);
        a.invalidateDefinition();
    }
    if (const json* list = arrayAt(record, "states")) {
        std::vector<AnimatorState> states;
        for (const json& v : *list)
            states.push_back(readState(v));
        a.setStates(states);
    }
    if (const json* list = arrayAt(record, "transitions")) {
        std::vector<AnimatorTransition> transitions;
        for (const json& v : *list)
            transitions.push_back(readTransition(v));
        a.transitions = std::move(transitions);
        a.invalidateDefinition();
    }
    if (const auto tracks = record.find("eventTracks"); tracks != record.end())
        readEventTracks(a, *tracks);
    // Must follow the states, since the index is checked against the list now in place. With three
    // states, 0 to 2 are accepted, while 3 or -1 leaves the current state alone.
    const int32_t index = DocumentValues::readConverted(record, "stateIndex", a.stateIndex);
    if (index >= 0 && size_t(index) < a.states.size())
        a.setCurrentStateIndex(index, 0.0f, true);
}

namespace {

const SceneRecordType kAnimatorRows[] = {
    {"Animator", SceneRecordWriteSlot::Animator,
        [](SceneRecordWriter& w) { WriteAnimatorRecord(w.entity, w.components); },
        SceneRecordReadSlot::Animator,
        [](SceneRecordReader& r) { ApplyAnimatorRecord(r.entity, r.components); }},
};

// Constructed during static initialisation, handing the row above to the record table without a
// call from elsewhere in this file.
const SceneRecordTable::Registrar s_animatorRows(kAnimatorRows);

} // namespace

} // namespace Solvarin
